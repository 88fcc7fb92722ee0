// The list's repaint: working, empty, about and row views, line and column rows, header,
// scroll bar, search bar and extended info box, drawn into the back buffer and copied to the
// control's device context in one blit.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "controls/custom_list_box.h"
#include "controls/list_engine.h"
#include "shell/exact_time.h"
#include "shell/log.h"
#include "shell/number_text.h"

namespace turnova {
namespace {

namespace gdi = tnv::gdi;

// Packs a colour with red in the low byte, then green, then blue, and the top byte zero: rgb(87,
// 142, 225) is 0xE18E57.
constexpr gdi::Colour rgb(int r, int g, int b) { return gdi::Colour(r) | gdi::Colour(g) << 8 | gdi::Colour(b) << 16; }
constexpr gdi::Colour kWhite = rgb(255, 255, 255);
constexpr gdi::Colour kBorderColour = 0;  // the classic window-frame colour, black
constexpr int kFlashMs = 800;
constexpr int kSearchBarMs = 2000;
const QString kSeparator = QStringLiteral("\\\\\\");

// The list's colour fields are signed and some use a negative value for "not set". The mask drops
// the top byte, so -1 would come out as white; callers test the sign first, as drawItem does with
// BackColor2 and MouseOverBackColor1.
gdi::Colour colourOf(std::int32_t c) { return static_cast<gdi::Colour>(c) & 0x00FFFFFFu; }
// Halves round away from zero: 2.5 gives 3 and -0.5 gives -1. Positions derived from TopY all go
// through this, so a row lands on the same pixels whether the whole list or a single row is drawn.
int rounded(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

// Drawing helpers over one device context.
class CustomListBox::Painter {
 public:
  // The device context handle is copied here, so a Painter built before a createPicture on the
  // same picture would go on using the earlier handle. Painters are made per drawing call and not
  // kept.
  Painter(CustomListBox& list, CPicture& pic) : l(list), pic(pic), dc(static_cast<gdi::HDC>(pic.hdc)) {}

  // The right and bottom edges are exclusive, so a fill from y to y + 1 is one pixel high. An
  // empty or inverted rectangle draws nothing, which lets callers pass computed edges unchecked,
  // such as a progress bar that rounds to zero width.
  void fill(int x1, int y1, int x2, int y2, std::int32_t colour) const {
    if (x2 > x1 && y2 > y1) dc::vLine(dc, x1, y1, x2, y2, colourOf(colour), false, 1, -1, 0);
  }
  // Same edge rules as fill; the line is laid along the inside of the rectangle's bounds with the
  // given thickness.
  void outline(int x1, int y1, int x2, int y2, std::int32_t colour, int thickness = 1) const {
    if (x2 > x1 && y2 > y1) dc::vLine(dc, x1, y1, x2, y2, colourOf(colour), true, thickness, -1, 0);
  }
  // Left colour at x1 to right colour at x2. A gradient is one fill per pixel column, so the
  // hover row's is drawn once for its size and colours and copied from then on.
  void gradient(int x1, int y1, int x2, int y2, std::int32_t left, std::int32_t right) const {
    const int w = x2 - x1, h = y2 - y1;
    if (w <= 0 || h <= 0) return;
    GradientStrip& strip = l.hoverStrip_;
    // The strip lives in the list, not in the Painter, so it survives from one repaint to the
    // next. A change in width, height or either colour rebuilds it; moving the mouse between rows
    // of equal size just copies it.
    if (!strip.picture.pic || strip.width != w || strip.height != h || strip.left != left || strip.right != right) {
      strip.picture.createPicture(w, h);
      if (!strip.picture.hdc) return;
      dc::vLine(static_cast<gdi::HDC>(strip.picture.hdc), 0, 0, w, h, colourOf(left), false, 1,
                static_cast<std::int32_t>(colourOf(right)), 0);
      // The size and colours are recorded after the strip is painted, so the comparison above
      // describes what the picture holds.
      strip.width = w;
      strip.height = h;
      strip.left = left;
      strip.right = right;
    }
    blit(x1, y1, w, h, strip.picture);
  }
  // The rectangle is passed by value, so changes the drawing call makes to it do not reach the
  // caller; use measure when the resulting size is wanted.
  int text(const QString& t, gdi::Rect r, std::uint32_t flags) const {
    if (t.isEmpty()) {
      if (flags & gdi::DT_CALCRECT) r.right = r.left, r.bottom = r.top;
      return 0;
    }
    return dc::visDrawTextW(dc, reinterpret_cast<const char16_t*>(t.utf16()), static_cast<int>(t.size()), &r, flags);
  }
  // DT_CALCRECT makes the call work out the rectangle without drawing. An empty string gives a
  // rectangle of zero width and height at the top left corner, so callers can subtract edges
  // without a special case.
  gdi::Rect measure(const QString& t, gdi::Rect r, std::uint32_t flags) const {
    if (t.isEmpty()) return {r.left, r.top, r.left, r.top};
    dc::visDrawTextW(dc, reinterpret_cast<const char16_t*>(t.utf16()), static_cast<int>(t.size()), &r,
                     flags | gdi::DT_CALCRECT);
    return r;
  }
  void textColour(std::int32_t c) const { dc::visSetTextColor(dc, colourOf(c)); }
  // A null font leaves the one already selected in place.
  void font(gdi::HFONT f) const {
    if (f) dc::visSelectObject(dc, f);
  }
  void blit(int x, int y, int w, int h, const CPicture& src) const {
    if (src.pic) dc::cpic_bitblt(pic.pic, x, y, w, h, src.pic, 0, 0);
  }
  // Line height in the font selected at this moment, so the row font has to be selected before
  // asking. The row, header and panel layouts are all built on this value.
  int th() const { return dc::GetTextHeight(dc, "T"); }

  CustomListBox& l;
  CPicture& pic;
  gdi::HDC dc;
};

// W_ and H_ are the area inside the border and stay at zero or above even when the control is
// smaller than its border. Column widths are refreshed after both are set and before the repaint
// that uses them.
void CustomListBox::resized() {
  const int border = borderWidth();
  W_ = std::max(0, width() - 2 * border);
  H_ = std::max(0, height() - 2 * border);
  if (ColumnMode) RefreshColumnWidth();
  // The buffer is rebuilt when its size differs from the inner area. A new picture starts without
  // the list's font, so the font is selected again before anything is measured or drawn in it.
  if (backBuffer_.right != W_ || backBuffer_.bottom != H_) {
    backBuffer_.createPicture(W_, H_);
    if (rowFontHandle() && backBuffer_.hdc) dc::visSelectObject(static_cast<gdi::HDC>(backBuffer_.hdc), rowFontHandle());
    RedrawListbox(false);
  }
}

// The buffer holds the area inside the border, so it is copied one border width in: with a
// one-pixel border its pixel (0, 0) shows at (1, 1). Does nothing until both device contexts
// exist.
void CustomListBox::copyToScreen() {
  if (!hdc() || !backBuffer_.hdc) return;
  const int border = borderWidth();
  if (border > 0) {
    // Fixed single: a one-pixel line in the window-frame colour around the rows.
    const int w = width(), h = height();
    for (const gdi::Rect& edge : {gdi::Rect{0, 0, w, 1}, gdi::Rect{0, h - 1, w, h}, gdi::Rect{0, 0, 1, h}, gdi::Rect{w - 1, 0, w, h}})
      if (edge.right > edge.left && edge.bottom > edge.top)
        dc::vLine(hdc(), edge.left, edge.top, edge.right, edge.bottom, kBorderColour, false, 1, -1, 0);
  }
  dc::visBitBlt(hdc(), border, border, W_, H_, static_cast<gdi::HDC>(backBuffer_.hdc), 0, 0, gdi::SRCCOPY);
  refresh();
}

// The last row's bottom is the height of the whole content. With content 1000 high and a view of
// 240, TopY is held to 0..760; content shorter than the view puts it back to 0. The row positions
// must be current, which is why RedrawListbox lays rows out first.
void CustomListBox::clampTopY(int height) {
  const int lastBottom = rows_[static_cast<std::size_t>(NumberOfItems)].bottom;
  if (TopY < 0) TopY = 0;
  if (TopY > lastBottom - height && lastBottom - height > 0) TopY = static_cast<float>(lastBottom - height);
  if (lastBottom < height) TopY = 0;
}

namespace {

// The row's texts put into the print string's placeholders, left and right of "\\\".
struct RowTexts {
  QString left, right;
};

}  // namespace

// Picks one view (working or empty, about, or rows), draws it into the back buffer and copies the
// buffer to the screen. MustDraw bypasses the comparisons with the remembered state; without it an
// unchanged view may be copied again without being redrawn.
void CustomListBox::RedrawListbox(bool MustDraw) {
  if (!backBuffer_.hdc || W_ < 1 || H_ < 1) return;
  // Names the step in progress so that the log line in the catch block can tell where a repaint
  // failed.
  QString stage = QStringLiteral("start");
  try {
    const double started = exactTimeMs();
    Painter p(*this, backBuffer_);
    p.font(rowFontHandle());
    const int th = p.th();
    p.textColour(ForeColor);
    dc::visSetBkColor(p.dc, colourOf(BackColor));
    bool drewRows = false;

    if (Working || NumberOfItems < 1) {
      stage = QStringLiteral("working");
      if (NumberOfItems < 1 && !Working) {
        // An empty list overwrites the host's progress and text. The value -1 keeps the progress
        // bar off, since the bar needs a percentage above 0.
        Working_Prcnt = -1;
        Working_Txt = QStringLiteral("Empty");
      }
      // The percentage is compared rounded, so going from 50.1 to 50.4 redraws nothing. The empty
      // view stores rememberedWorking_ as false, so the call after it is not skipped.
      const bool skip = !MustDraw && rememberedWorking_ && rounded(Working_Prcnt) == rememberedPrcnt_ &&
                        Working_Txt == rememberedWorkingTxt_;
      if (!skip) {
        p.fill(0, 0, W_, H_, BackColor);
        if (Working_Prcnt > 0) {
          // In a view of 360 by 240 the frame runs from x 122 to 238 and from y 115 to 127.
          const int x1 = rounded(0.34 * W_), x2 = rounded(0.66 * W_);
          const int y1 = rounded(0.5 * H_ - 5), y2 = y1 + 12;
          p.outline(x1, y1, x2, y2, static_cast<std::int32_t>(dc::getColorMix(colourOf(ForeColor), colourOf(BackColor), 0.5f)));
          // The filled part sits two pixels inside the frame on each side. For the 360-pixel view
          // that leaves 112 pixels, so 50 percent fills 56 of them, from x 124 to 180. The cap at
          // 100 stops a larger percentage from running past the frame.
          const int inner = x2 - x1 - 4;
          p.fill(x1 + 2, y1 + 2, x1 + 2 + rounded(inner * std::min(Working_Prcnt, 100.0f) / 100.0), y2 - 2,
                 static_cast<std::int32_t>(rgb(87, 142, 225)));
          // The default caption is written back to the field, so a host reading it after the
          // repaint sees "Loading..." too.
          if (Working_SimpleTxt.isEmpty()) Working_SimpleTxt = QStringLiteral("Loading...");
          const int top = rounded(0.5 * H_ - th - 7);
          p.text(Working_SimpleTxt, {0, top, W_, top + th}, gdi::DT_CENTER | gdi::DT_NOCLIP | gdi::DT_NOPREFIX);
        }
        QString status = Working_Txt;
        // The text itself selects the grey look and the added list name, so a working list whose
        // text is set to "Empty" is shown the same way.
        if (Working_Txt == QStringLiteral("Empty")) {
          p.textColour(static_cast<std::int32_t>(rgb(128, 128, 128)));
          status = QStringLiteral("Empty\r\n") + ListBoxName;
        }
        // The text is measured with wrapping at the width it will be drawn in, and its height then
        // sets the top, so the last line ends 5 pixels above the bottom edge. Two lines of 15 in a
        // view of 240 start at 205.
        const gdi::Rect box{2, H_ - 3 * th - 5, W_ - 15, H_ - 5};
        const gdi::Rect measured = p.measure(status, box, gdi::DT_WORDBREAK);
        const int height = measured.bottom - measured.top;
        p.text(status, {2, H_ - height - 5, W_ - 15, H_ - 5}, gdi::DT_WORDBREAK | gdi::DT_NOCLIP | gdi::DT_NOPREFIX);
        p.textColour(ForeColor);
      }
      rememberedWorkingTxt_ = Working_Txt;
      rememberedPrcnt_ = rounded(Working_Prcnt);
      rememberedWorking_ = Working;
      if (SearchMode) {
        stage = QStringLiteral("drawSearchMode");
        DrawSearchMode(backBuffer_);
      }
    } else if (aboutShown_) {
      p.fill(0, 0, W_, H_, BackColor);
      DrawAbout(backBuffer_);
    } else {
      const bool skip = !MustDraw && rememberedWorking_ && rounded(TopY) == rememberedTop_ &&
                        currentItem_ == rememberedCurrent_ && BoldItem == rememberedBold_;
      if (!skip) {
        drewRows = true;
        stage = QStringLiteral("drawingCalculations");
        p.fill(0, 0, W_, H_, BackColor);
        const ListRow& last = rows_[static_cast<std::size_t>(NumberOfItems)];
        // A last row without height, or a count that differs from the one last laid out, means the
        // stored positions are out of date. They are renewed before clampTopY, which reads the
        // last row's bottom.
        if (last.bottom - last.top < 1 || NumberOfItems != layoutCount_) {
          updateItemPositions();
          layoutCount_ = NumberOfItems;
        }
        clampTopY(H_);
        const int N = NumberOfItems;
        // Both edges count, so a TopY exactly on the line between two rows matches either of them;
        // the loops after the search settle which one is first.
        const auto within = [&](int r) {
          const ListRow& row = rows_[static_cast<std::size_t>(r)];
          return row.top <= TopY && TopY <= row.bottom;
        };
        // With 200 rows the search starts at 100 and moves by 50, 25, 13, 7, 4, 2 and then 1. The
        // step is kept from falling below 1 so the search can still walk the last rows, and the
        // guard bounds it if no row matches.
        int mid = rounded(N / 2.0), step = rounded(N / 4.0);
        // The rows are ordered by their tops: bisect for the one TopY falls in.
        for (int guard = 0; mid >= 0 && mid <= N && guard < 64; ++guard) {
          if (within(mid)) break;
          mid += TopY < rows_[static_cast<std::size_t>(mid)].top ? -step : step;
          step = std::max(rounded(step / 2.0), 1);
        }
        // The search can stop on the header row or outside the list. After the clamp, the first
        // loop goes back over neighbours that also contain TopY, such as items side by side, and
        // the second passes rows that end exactly at TopY.
        mid = std::clamp(mid, 1, N);
        while (mid > 1 && within(mid - 1)) --mid;
        while (mid < N && rows_[static_cast<std::size_t>(mid)].bottom <= TopY) ++mid;
        firstVisible_ = mid;
        lastVisible_ = N;
        for (int r = firstVisible_; r <= N; ++r)
          if (rows_[static_cast<std::size_t>(r)].top - TopY > H_) {
            // The first row that starts more than a view's height below TopY is still included, so
            // the range reaches one row past the lower edge.
            lastVisible_ = r;
            break;
          }
        // The minimum of 1 keeps the divisions below from dividing by zero.
        const float lastBottom = static_cast<float>(std::max(rows_[static_cast<std::size_t>(N)].bottom, 1));
        // The track is the height less two arrows of 15 pixels. With a view of 240 and content of
        // 2100 the track is 210 and the thumb 24 high; at TopY 1050 it starts at 120.
        thumbHeight_ = std::min(H_ / lastBottom * (H_ - 30), static_cast<float>(H_ - 30));
        thumbTop_ = TopY / lastBottom * (H_ - 30) + 15;
        // Very long lists still get a thumb of 6 pixels. Raising it can push it over the lower
        // arrow, so the position is corrected afterwards: with content of 21000 scrolled to its
        // end, the top moves from 222.6 to 219 in a view of 240.
        thumbHeight_ = std::max(thumbHeight_, 6.0f);
        if (thumbTop_ + thumbHeight_ > H_ - 15) thumbTop_ = H_ - 15 - thumbHeight_;
        if (SystemMenuMode) p.fill(0, 0, 20, H_, static_cast<std::int32_t>(rgb(192, 192, 192)));
        // A menu drops the scroll bar when the thumb would fill the track, meaning all rows fit;
        // an ordinary list keeps it. The text area width has to be set before drawItem, which
        // takes each row's right edge from it.
        const bool scrollBar = !(SystemMenuMode && thumbHeight_ >= H_ - 30);
        textAreaWidth_ = scrollBar ? W_ - 15 : W_;

        stage = QStringLiteral("drawItems");
        // The order is also the stacking order: the scroll bar, column header and search bar are
        // painted after the rows and cover those that reach under them.
        for (int r = firstVisible_; r <= lastVisible_; ++r) drawItem(p, r, th);
        if (scrollBar) drawScrollBar(p);
        if (ColumnMode) {
          stage = QStringLiteral("drawTopColumn");
          drawTopColumn(backBuffer_);
        }
        if (SearchMode) {
          stage = QStringLiteral("drawSearchMode");
          DrawSearchMode(backBuffer_);
        }
        if (SystemMenuMode) p.outline(0, 0, W_, H_, static_cast<std::int32_t>(rgb(128, 128, 132)));
        rememberedWorking_ = false;
        rememberedCurrent_ = currentItem_;
        rememberedBold_ = BoldItem;
        rememberedTop_ = rounded(TopY);
      }
    }
    // The box is laid over whichever view was just drawn. The range check is needed because
    // drawExtended reads the current item's row without checking it.
    if (extendedShown_ && currentItem_ >= 1 && currentItem_ <= NumberOfItems) {
      stage = QStringLiteral("drawExtended");
      drawExtended(p, th);
    }
    stage = QStringLiteral("end");
    // The buffer is copied and the repaint counted on each call that gets this far, even if the
    // drawing was skipped.
    copyToScreen();
    ++repaints_;
    // Covers drawing and the copy to the screen, and is at least 0.1 ms. It changes when rows were
    // drawn, so the about panel reports the last row view and not its own painting.
    if (drewRows) drawMs_ = std::max(exactTimeMs() - started, 0.1);
  } catch (const std::exception& e) {
    // A failure is logged and goes no further. The copy to the screen comes after the drawing, so
    // when drawing fails the screen keeps its previous picture.
    writeLog(QStringLiteral("Error in RedrawListbox (") + stage + QStringLiteral("): ") + QString::fromUtf8(e.what()),
             true);
  }
}

void CustomListBox::drawScrollBar(Painter& p) const {
  // The pictures are stored as up, up pressed, down, down pressed; pressedArrow_ is 1 for the
  // upper arrow and 2 for the lower one.
  const std::shared_ptr<CPicture>& up = arrows_[pressedArrow_ == 1 ? 1 : 0];
  const std::shared_ptr<CPicture>& down = arrows_[pressedArrow_ == 2 ? 3 : 2];
  if (up) p.blit(W_ - 15, 0, 15, 15, *up);
  else drawDefaultArrow(p, 0, true);
  if (down) p.blit(W_ - 15, H_ - 15, 15, 15, *down);
  else drawDefaultArrow(p, H_ - 15, false);
  const int t = rounded(thumbTop_), h = rounded(thumbHeight_);
  // The first 15 pixels belong to the upper arrow, so holding the button with a drag position
  // there does not make the thumb look pressed.
  const bool pressed = leftDown_ && thumbDragY_ > 15;
  // A pressed thumb swaps its edges: the upper and left lines turn dark and the lower and right
  // ones white, so it looks sunken.
  const std::int32_t light = pressed ? static_cast<std::int32_t>(rgb(128, 128, 128)) : static_cast<std::int32_t>(kWhite);
  const std::int32_t shadow = pressed ? static_cast<std::int32_t>(kWhite) : static_cast<std::int32_t>(rgb(96, 96, 96));
  p.fill(W_ - 15, t, W_, t + h, pressed ? scrollBarPressedColor : scrollBarColor);
  p.fill(W_ - 14, t + 1, W_ - 2, t + 2, light);
  p.fill(W_ - 14, t + 1, W_ - 13, t + h - 1, light);
  p.fill(W_ - 14, t + h, W_ - 1, t + h + 1, shadow);
  p.fill(W_ - 1, t + 1, W_, t + h, shadow);
}

// Until a host gives arrow pictures: a grey square with a dark triangle.
void CustomListBox::drawDefaultArrow(Painter& p, int top, bool upwards) const {
  const int x = W_ - 15;
  p.fill(x, top, x + 15, top + 15, static_cast<std::int32_t>(rgb(205, 212, 225)));
  p.outline(x, top, x + 15, top + 15, static_cast<std::int32_t>(rgb(96, 96, 96)));
  // Each line is two pixels wider than the one before: 1, 3, 5 and 7. The upward arrow has its tip
  // at top + 5 and widens downwards; the other has its tip at top + 9 and widens upwards.
  for (int k = 0; k < 4; ++k) {
    const int y = upwards ? top + 5 + k : top + 9 - k;
    p.fill(x + 7 - k, y, x + 8 + k, y + 1, static_cast<std::int32_t>(rgb(32, 32, 32)));
  }
}

// A column can be named by number or by its header text, which is kept in row 0: if column 0 is
// called Artist, %0 and %[Artist] give the same value. Values pass through displayValue, so a time
// column appears as a time and not as its raw cell.
QString CustomListBox::fillPlaceholders(const QString& templ, int item) const {
  QString out = templ;
  const ListRow& r = made(item);
  for (int i = 0; i <= columnCount_; ++i) {
    const QString value = displayValue(r.texts[static_cast<std::size_t>(i)], columnTypes_[static_cast<std::size_t>(i)]);
    out.replace(u'%' + QString::number(i), value);
    out.replace(QStringLiteral("%[") + rows_[0].texts[static_cast<std::size_t>(i)] + u']', value);
  }
  return out;
}

// One column of type 5 is enough to switch the whole left text of a row to path shortening.
bool CustomListBox::hasPathColumn() const {
  return std::find(columnTypes_.begin(), columnTypes_.end(), 5) != columnTypes_.end();
}

// Returns null when icons are off, there is no column named Icon, or the cell's number has no
// picture. Numbers start at 1, so 0 means no icon. The picture still belongs to icons_; callers
// borrow it for drawing.
const CPicture* CustomListBox::iconOf(int item) const {
  if (!ShowIcons) return nullptr;
  const int c = columnByName(QStringLiteral("Icon"));
  if (c < 0) return nullptr;
  const int n = static_cast<int>(leadingNumber(made(item).texts[static_cast<std::size_t>(c)]));
  if (n < 1 || n >= static_cast<int>(icons_.size()) || !icons_[static_cast<std::size_t>(n)]) return nullptr;
  return icons_[static_cast<std::size_t>(n)].get();
}

// The current item counts as selected even when it is not in the list of selected items. The
// search begins at the second element, so selectedItems_ must hold at least one entry at all
// times.
bool CustomListBox::isSelected(int item) const {
  return item == currentItem_ || std::find(selectedItems_.begin() + 1, selectedItems_.end(), item) != selectedItems_.end();
}

// The flash of a new row over x1..x2: pale at first, the background after 800 ms.
void CustomListBox::drawFlash(Painter& p, ListRow& r, int x1, int y, int x2, int y2) {
  // With animation off nothing is drawn and the new flag is left as it is.
  if (!r.isNew || !AnimateItems) return;
  const int elapsed = static_cast<int>(exactTimeMs()) - r.addedTime;
  if (elapsed > kFlashMs) {
    r.isNew = false;
    return;
  }
  // The fill blends from pale to background over the whole time, while the frame keeps its colour
  // for the first half and fades in the second. At 200 ms the fill is a quarter of the way and the
  // frame unchanged; at 600 ms they stand at 0.75 and 0.5.
  float progress = static_cast<float>(elapsed) / kFlashMs;
  if (progress > 1) {
    progress = 1;
    r.isNew = false;
  }
  r.animation = progress;
  p.fill(x1, y, x2, y2, static_cast<std::int32_t>(dc::getColorMix(rgb(180, 185, 160), colourOf(BackColor), progress)));
  const gdi::Colour frame = progress < 0.5f ? rgb(245, 250, 222)
                                            : dc::getColorMix(rgb(245, 250, 222), colourOf(BackColor), (progress - 0.5f) * 2);
  p.outline(x1, y, x2, y2, static_cast<std::int32_t>(frame));
}

// Paints from back to front: stripe, band, selection or hover, flash, icon and then texts. It also
// stores the row's left and right edges, which redrawRows uses to clear the row. The caller must
// have set textAreaWidth_ and the row positions.
void CustomListBox::drawItem(Painter& p, int item, int th) {
  ListRow& r = made(item);
  const int y = r.top - rounded(TopY);
  const int h = r.bottom - r.top;
  int indent = GraphicalMode ? rounded(r.indent * 1.5) : r.indent;
  const int m = std::max(NumberOfItemColumns, 1);
  const int s = r.slotInRow;
  // Items side by side divide the text area. With three slots in 345 pixels they cover 0 to 115,
  // 115 to 229 and 229 to 344. The slot's left edge is added to the indent so the content moves
  // along with it.
  if (s == 0) {
    r.left = 0;
    r.right = rounded(double(textAreaWidth_) / m);
  } else {
    r.left = rounded(double(textAreaWidth_ - 1) * s / m);
    r.right = rounded(double(s + 1) * (textAreaWidth_ - 1) / m);
    indent += r.left;
  }
  if (BackColor2 >= 0 && item % 2 == 1) p.fill(r.left, y, r.right, y + h, BackColor2);
  // Column layout draws cells instead of the print string. When graphical mode is also on, the row
  // stays in the line layout below.
  if (ColumnMode && !GraphicalMode) {
    drawColumnRow(p, item, th);
    return;
  }
  const CPicture* icon = iconOf(item);
  int w = icon ? icon->right : 0;

  RowTexts texts;
  const qsizetype split = PrintString.indexOf(kSeparator);
  if (split > 0) {
    texts.left = fillPlaceholders(PrintString.left(split), item);
    texts.right = fillPlaceholders(PrintString.mid(split + 3), item);
  } else {
    texts.left = fillPlaceholders(PrintString, item);
  }
  // Selected anew for each row, because the row before may have left the bold font in the device
  // context.
  p.font(item == BoldItem && boldFontHandle() ? boldFontHandle() : rowFontHandle());
  if (SeperateColumn >= 0 && SeperateColumn <= GetNumberOfColumns())
    p.fill(0, y, textAreaWidth_, y + h, r.bandFlag ? SeperateBackColor2 : SeperateBackColor1);

  std::int32_t colour = ForeColor;
  if (isSelected(item)) {
    p.fill(r.left, y, r.right, y + h, SelectBackColor);
    const bool striped = BackColor2 >= 0 && item % (2 * m) == 1;
    p.outline(r.left, y, r.right, y + h,
              static_cast<std::int32_t>(dc::getColorMix(colourOf(striped ? BackColor2 : BackColor), colourOf(SelectBackColor), 0.5f)));
    // A row's own colour wins when it is above 0; 0 and below count as not set.
    colour = r.color > 0 ? r.color : SelectForeColor;
  } else if (item == MouseOverItem) {
    // With a second background colour the hovered row gets no gradient, just its text colour.
    // Otherwise a negative MouseOverBackColor1 asks for the gradient mixed from the selection and
    // background colours.
    if (BackColor2 < 0) {
      if (MouseOverBackColor1 < 0)
        p.gradient(r.left, y, r.right - 2, y + h,
                   static_cast<std::int32_t>(dc::getColorMix(colourOf(SelectBackColor), colourOf(BackColor), 0.7f)), BackColor);
      else
        p.gradient(r.left, y, r.right - 2, y + h, MouseOverBackColor1, MouseOverBackColor2);
    }
    colour = r.color > 0 ? r.color : MouseOverForeColor >= 1 ? MouseOverForeColor : ForeColor;
  } else {
    colour = r.color > 0 ? r.color : ForeColor;
  }
  // Comes after the selection and hover fills and before the texts, so a new row's flash hides
  // those fills but leaves the text readable.
  drawFlash(p, r, r.left, y, r.right, y + h);
  p.textColour(colour);

  int rw = 0;
  // In graphical mode a row at least two lines high puts the right text on its second line, so the
  // left text may use the full width.
  const bool twoLines = GraphicalMode && h >= 2 * th;
  if (!texts.right.isEmpty()) {
    // The right text's width is needed before the left text is drawn. In a row ending at 345 with
    // 40 pixels of right text, the left text is cut at 304.
    const gdi::Rect m2 = p.measure(texts.right, {0, 0, 0, 0}, gdi::DT_NOPREFIX);
    rw = m2.right - m2.left;
  }
  if (icon) {
    const int ix = SystemMenuMode ? 1 : indent + 1;
    p.blit(ix, y, w, w, *icon);
    // In a menu the icon stands in the strip at the left, so its width must not push the text
    // further in.
    if (SystemMenuMode) w = 0;
  }
  const std::uint32_t leftFlags =
      gdi::DT_VCENTER | gdi::DT_NOPREFIX | (hasPathColumn() ? gdi::DT_PATH_ELLIPSIS : gdi::DT_WORD_ELLIPSIS);
  p.text(texts.left, {indent + w + 1, y, twoLines ? r.right - 1 : r.right - rw - 1, y + h}, leftFlags);
  if (GraphicalMode && r.picture && r.picture->hdc)
    p.blit(indent + w + 5, y + th + 2, r.picture->right, r.picture->bottom, *r.picture);
  if (!texts.right.isEmpty())
    p.text(texts.right, {r.right - rw, twoLines ? y + th : y, r.right, y + h},
           gdi::DT_VCENTER | gdi::DT_NOCLIP | gdi::DT_NOPREFIX);
}

// Item 0 is the header: it stays at the top whatever TopY is and takes no selection, hover or
// flash. Rows here are one text line high, not the height of the stored row.
void CustomListBox::drawColumnRow(Painter& p, int item, int th) {
  ListRow& r = made(item);
  const bool header = item == 0;
  const int y = header ? 0 : r.top - rounded(TopY);
  // The header borrows the first item's icon for its width alone, so that the titles line up with
  // the cells beneath them; the icon is then dropped so it is not drawn in the header.
  const CPicture* icon = iconOf(header ? std::min(1, NumberOfItems) : item);
  const int w = icon ? icon->right : 0;
  if (header) icon = nullptr;
  p.font((header || item == BoldItem) && boldFontHandle() ? boldFontHandle() : rowFontHandle());
  if (SeperateColumn >= 0 && SeperateColumn <= GetNumberOfColumns())
    p.fill(0, y, textAreaWidth_, y + th, r.bandFlag ? SeperateBackColor2 : SeperateBackColor1);
  std::int32_t colour = ForeColor;
  if (header || !isSelected(item)) {
    if (!header && item == MouseOverItem)
      p.gradient(0, y, textAreaWidth_ - 2, y + th,
                 static_cast<std::int32_t>(dc::getColorMix(colourOf(SelectBackColor), colourOf(BackColor), 0.7f)), BackColor);
  } else {
    p.fill(0, y, textAreaWidth_, y + th, SelectBackColor);
    p.outline(0, y, textAreaWidth_, y + th,
              static_cast<std::int32_t>(dc::getColorMix(colourOf(BackColor), colourOf(SelectBackColor), 0.5f)));
    colour = SelectForeColor;
  }
  if (!header && r.color > 0) colour = r.color;
  if (!header) drawFlash(p, r, 0, y, textAreaWidth_, y + th);
  p.textColour(colour);
  const int indent = header ? 0 : r.indent;
  if (icon) p.blit(SystemMenuMode ? 1 : indent + 1, y, w, w, *icon);
  int x = (SystemMenuMode ? 1 : indent + w + 1);
  if (SystemMenuMode) x = indent + 1;
  // Columns run from 0 up to and including columnCount_. Hidden ones take no space, each cell is
  // cut at the text area's edge to stay off the scroll bar, and the loop ends once the next cell
  // would start beyond the view.
  for (int c = 0; c <= columnCount_; ++c) {
    if (!columnShown_[static_cast<std::size_t>(c)]) continue;
    const QString& t = r.texts[static_cast<std::size_t>(c)];
    // A time cell that is not a plain number shows its leading number (F30): never throws.
    const QString shown = header ? t : displayValue(t, columnTypes_[static_cast<std::size_t>(c)]);
    p.text(shown, {x, y, std::min(x + columnWidths_[static_cast<std::size_t>(c)], textAreaWidth_), y + th},
           gdi::DT_VCENTER | gdi::DT_NOPREFIX | gdi::DT_WORD_ELLIPSIS);
    x += columnWidths_[static_cast<std::size_t>(c)];
    if (x > W_) break;
  }
}

// Clears the header strip before drawing, because rows scrolled partly out of view may have
// painted there. The strip ends at the scroll bar.
void CustomListBox::drawTopColumn(CPicture& pic) {
  Painter p(*this, pic);
  p.font(rowFontHandle());
  p.textColour(ForeColor);
  const int th = p.th();
  p.fill(0, 0, W_ - 15, th, BackColor);
  drawColumnRow(p, 0, th);
}

void CustomListBox::DrawSearchMode(CPicture& pic) {
  // The bar has no timer of its own here: it is the first draw more than two seconds after
  // SearchTime that ends search mode.
  if (static_cast<std::int32_t>(exactTimeMs()) - SearchTime > kSearchBarMs) {
    SearchMode = false;
    return;
  }
  Painter p(*this, pic);
  const int th = p.th();
  p.fill(0, 0, W_ - 15, th, static_cast<std::int32_t>(rgb(0, 96, 128)));
  p.textColour(static_cast<std::int32_t>(kWhite));
  const QString label = QStringLiteral("Search ");
  // The label is measured so that the input box starts 3 pixels after it in whatever font is
  // selected.
  const gdi::Rect m = p.measure(label, {3, 0, W_ - 18, th}, gdi::DT_VCENTER | gdi::DT_SINGLELINE);
  p.text(label, {3, 0, W_ - 18, th}, gdi::DT_VCENTER | gdi::DT_SINGLELINE);
  const int boxLeft = m.right + 3;
  p.fill(boxLeft, 1, W_ - 32, th - 1, static_cast<std::int32_t>(rgb(0, 0, 32)));
  // The lower-case text is for display and searchString keeps its own case. DT_NOPREFIX shows a
  // typed ampersand instead of underlining the next letter.
  p.text(searchString.toLower(), {boxLeft + 1, 1, W_ - 32, th - 1}, gdi::DT_VCENTER | gdi::DT_SINGLELINE | gdi::DT_NOPREFIX);
  if (hdc() && rowFontHandle()) dc::visSelectObject(hdc(), rowFontHandle());
}

void CustomListBox::DrawAbout(CPicture& pic) {
  Painter p(*this, pic);
  const int th = p.th();
  // The panel takes the middle 80 percent of the view: in 360 by 240 it starts at (36, 24) and
  // measures 288 by 192.
  const int x = rounded(0.1 * W_), y = rounded(0.1 * H_), w = rounded(0.8 * W_), h = rounded(0.8 * H_);
  p.fill(x, y, x + w, y + h, static_cast<std::int32_t>(rgb(0, 64, 98)));
  p.outline(x, y, x + w, y + h, static_cast<std::int32_t>(kWhite), 2);
  const QString lines[8][2] = {
      {QStringLiteral("About"), QStringLiteral("OstikSoft listBox")},
      {},
      {QStringLiteral("Sort Algorithm Time"), formatNumber(sortMs_, QStringLiteral("0.0")) + QStringLiteral(" ms")},
      {QStringLiteral("Last Draw Time"), formatNumber(drawMs_, QStringLiteral("0.0")) + QStringLiteral(" ms")},
      {QStringLiteral("Number of Items"), QString::number(NumberOfItems)},
      {QStringLiteral("Number of Columns"), QString::number(GetNumberOfColumns())},
      {QStringLiteral("Drawn with the Turnova drawing layer"), {}},
      {{}, extraInfoText},
  };
  for (int i = 1; i <= 8; ++i) {
    // Lines are spaced at one and a quarter text heights. With a height of 16 they start 5, 25 and
    // 45 pixels below the panel's top; an empty pair leaves a gap.
    const int top = static_cast<int>(std::lround((i - 1) * th * 1.25 + y + 5));
    p.textColour(static_cast<std::int32_t>(rgb(192, 192, 192)));
    p.text(lines[i - 1][0], {x + 4, top, W_, top + th}, gdi::DT_VCENTER | gdi::DT_SINGLELINE);
    p.textColour(static_cast<std::int32_t>(kWhite));
    p.text(lines[i - 1][1], {0, top, x + w - 4, top + th}, gdi::DT_RIGHT | gdi::DT_VCENTER | gdi::DT_SINGLELINE);
  }
}

// The caller has already checked that currentItem_ is a real row.
void CustomListBox::drawExtended(Painter& p, int th) {
  const ListRow& r = made(currentItem_);
  const int u = static_cast<int>(r.texts.size()) - 1;
  // The height follows the number of cells: with four cells and a text height of 20 the box is 93
  // pixels high.
  int b = rounded((u * 1.05 + 1.5) * th);
  if (H_ < b + 10) b = rounded((u * 1.05 + 1.75) * th);
  p.fill(18, 10, W_ - 18, b + 10, static_cast<std::int32_t>(rgb(0, 32, 99)));
  p.outline(18, 10, W_ - 18, b + 10, static_cast<std::int32_t>(kWhite), 2);
  p.font(rowFontHandle());
  // The Icon column gets no line, and those after it move up by one. With a text height of 20,
  // column 2 after a skipped icon starts at 32.
  int skipped = 0;
  for (int i = 0; i <= u; ++i) {
    const QString& name = rows_[0].texts[static_cast<std::size_t>(i)];
    if (name == QStringLiteral("Icon")) {
      ++skipped;
      continue;
    }
    const int top = rounded((i - skipped + 0.05) * th * 1.05 + 10);
    if (i % 2 == 0) p.fill(20, top + 1, W_ - 22, top + th + 2, static_cast<std::int32_t>(rgb(0, 36, 110)));
    p.textColour(static_cast<std::int32_t>(rgb(192, 192, 192)));
    p.text(name, {22, top, W_, top + th}, gdi::DT_VCENTER | gdi::DT_SINGLELINE);
    const int type = columnTypes_[static_cast<std::size_t>(i)];
    // Time cells are formatted as in the rows; other types show the raw cell.
    const QString value = type == 1 ? displayValue(r.texts[static_cast<std::size_t>(i)], 1) : r.texts[static_cast<std::size_t>(i)];
    std::uint32_t flags = gdi::DT_RIGHT | gdi::DT_VCENTER | gdi::DT_SINGLELINE | gdi::DT_NOPREFIX;
    // Shortening a path in the middle keeps the file name at its end visible, where cutting the
    // end would lose it.
    if (type == 5 || name == QStringLiteral("FileName")) flags |= gdi::DT_PATH_ELLIPSIS;
    p.textColour(static_cast<std::int32_t>(kWhite));
    p.text(value, {70, top, W_ - 22, top + th}, flags);
  }
}

// Repaints two rows, for instance the one left and the one entered, without redrawing the list. It
// relies on the visible range, TopY and text area width from the last full repaint, and does
// nothing in views that show no rows.
void CustomListBox::redrawRows(int a, int b) {
  if (!backBuffer_.hdc || Working || NumberOfItems < 1 || aboutShown_) return;
  Painter p(*this, backBuffer_);
  p.font(rowFontHandle());
  const int th = p.th();
  const auto show = [&](int top, int bottom) {
    // A row partly outside the view is cut to the part inside it, and one with nothing left is not
    // copied.
    top = std::max(top, 0);
    bottom = std::min(bottom, H_);
    if (!hdc() || bottom <= top) return;
    dc::visBitBlt(hdc(), 0, top, W_, bottom - top, static_cast<gdi::HDC>(backBuffer_.hdc), 0, top, gdi::SRCCOPY);
    update(0, top, W_, bottom - top);
  };
  for (int item : {a, b}) {
    // Numbers below 1 are skipped, so a caller can pass 0 for "no item".
    if (item < firstVisible_ || item > lastVisible_ || item < 1) continue;
    const ListRow& r = rows_[static_cast<std::size_t>(item)];
    const int y = r.top - rounded(TopY);
    // A plain row has no fill of its own in drawItem, so without this clearing the old highlight
    // and text would show through the new ones.
    p.fill(r.left, y, ColumnMode ? textAreaWidth_ : r.right, r.bottom - rounded(TopY), BackColor);
    drawItem(p, item, th);
    show(y, r.bottom - rounded(TopY));
  }
  if (ColumnMode) {
    // A row at the top edge may just have painted over the header, so the header is drawn again
    // and copied as well.
    drawTopColumn(backBuffer_);
    show(0, th);
  }
  // Only the changed bands reach the screen (show() asks for them alone).
}

}  // namespace turnova
