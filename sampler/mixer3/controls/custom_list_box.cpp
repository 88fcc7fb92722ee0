// The list's rows, columns, selection, icons, fonts, layout and the flash of new rows.
#include "controls/custom_list_box.h"

#include <QResizeEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "controls/list_engine.h"
#include "platform/window/gui_thread.h"
#include "shell/exact_time.h"
#include "shell/log.h"
#include "shell/number_text.h"
#include "shell/text_utils.h"

namespace turnova {
namespace {

namespace gdi = tnv::gdi;

// Widgets need the process's application; make it before the widget base is built.
Qt::WindowFlags childWidget() {
  tnv::platform::ensureGuiApplication();
  return Qt::Widget;
}

std::int32_t nowMs() { return static_cast<std::int32_t>(exactTimeMs()); }

// UpdateAnimation looks at the new rows only when more than this has passed since its last look,
// however often it is called.
constexpr int kAnimationTickMs = 40;
constexpr int kNewFlagMs = 1000;
constexpr int kSearchBarMs = 2000;

}  // namespace

CustomListBox::CustomListBox(QWidget* parent) : DcWindow(childWidget(), parent) {
  // Record 0 is the header and its texts are the column names; items run from 1 to NumberOfItems.
  // Other methods read rows_[0] without a test, so it must exist at all times.
  rows_.resize(1);
  rows_[0].texts.resize(1);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAcceptDrops(true);  // drops are the host's (OLEDragDrop)
  textAreaWidth_ = width() - 15;
  stepTimer_ = new QTimer(this);
  stepTimer_->setTimerType(Qt::PreciseTimer);
  stepTimer_->setInterval(1);
  QObject::connect(stepTimer_, &QTimer::timeout, this, [this] { advanceSteps(); });
}

CustomListBox::~CustomListBox() = default;

// --- columns ---

void CustomListBox::resizeRowTexts(ListRow& r) const { r.texts.resize(static_cast<std::size_t>(columnCount_) + 1); }

// Columns are numbered from 0 to columnCount_, so a row holds one text more than that:
// SetNumberOfColumns(3) gives four texts, and this returns 3.
int CustomListBox::GetNumberOfColumns() const { return static_cast<int>(rows_[0].texts.size()) - 1; }

int CustomListBox::columnType(int column) const {
  return column >= 0 && column <= columnCount_ ? columnTypes_[static_cast<std::size_t>(column)] : 0;
}

void CustomListBox::SetNumberOfColumns(short nr) {
  if (nr == columnCount_ || nr < 0) return;
  columnCount_ = nr;
  const auto n = static_cast<std::size_t>(nr) + 1;
  columnTypes_.resize(n, 0);
  // The types of surviving columns are kept, but widths and shown flags start afresh. The zero
  // widths make RefreshColumnWidth deal out equal shares.
  columnWidths_.assign(n, 0);
  columnShown_.assign(n, false);
  for (ListRow& r : rows_) resizeRowTexts(r);
  // Must come after the resizing above, as it indexes the header's texts and the column arrays up
  // to columnCount_.
  RefreshColumnWidth();
}

void CustomListBox::SetColumnName(short ColumnNumber, const QString& ColumnName, int Column_Type) {
  if (ColumnNumber < 0 || ColumnNumber > columnCount_) return;
  rows_[0].texts[static_cast<std::size_t>(ColumnNumber)] = ColumnName;
  columnTypes_[static_cast<std::size_t>(ColumnNumber)] = Column_Type;
}

int CustomListBox::updateShownColumns() {
  int shown = 0;
  for (int i = 0; i <= columnCount_; ++i) {
    const QString& name = rows_[0].texts[static_cast<std::size_t>(i)];
    // A column is shown when the print string names it or gives its number: for column 2 called
    // Title, either "%[Title]" or "%2".
    const bool on = PrintString.contains(QStringLiteral("%[") + name + u']') ||
                    PrintString.contains(u'%' + QString::number(i));
    columnShown_[static_cast<std::size_t>(i)] = on;
    shown += on;
  }
  return shown;
}

void CustomListBox::RefreshColumnWidth() {
  const int shown = updateShownColumns();
  // The old widths are summed before the second loop overwrites them.
  double sum = 0;
  for (int i = 0; i <= columnCount_; ++i)
    if (columnShown_[static_cast<std::size_t>(i)]) sum += columnWidths_[static_cast<std::size_t>(i)];
  const int scaleWidth = width() - 2 * borderWidth();
  for (int i = 0; i <= columnCount_; ++i) {
    // Shown columns that already have a width keep their proportions and together fill the inner
    // width less 15: 100 and 300 in an inner width of 215 become 50 and 150. Hidden columns and
    // those still without a width get the inner width divided by the number shown, where max()
    // prevents a division by zero.
    auto& w = columnWidths_[static_cast<std::size_t>(i)];
    if (columnShown_[static_cast<std::size_t>(i)] && w > 1 && sum > 0)
      w = static_cast<std::int32_t>(std::lround(w / sum * (scaleWidth - 15)));
    else
      w = static_cast<std::int32_t>(std::lround(double(scaleWidth) / std::max(shown, 1)));
  }
}

void CustomListBox::getColumnWidth(std::vector<std::int32_t>& colWidth, std::vector<bool>& colShown) const {
  colWidth = columnWidths_;
  colShown = columnShown_;
}

void CustomListBox::setColumnWidth(const std::vector<std::int32_t>& colWidth, const std::vector<bool>& colShown) {
  // Widths kept for another number of columns are ignored as a whole.
  if (colWidth.size() != columnWidths_.size()) return;
  columnWidths_ = colWidth;
  for (std::size_t i = 0; i < columnShown_.size() && i < colShown.size(); ++i) columnShown_[i] = colShown[i];
}

// Ignores case, and the first of several equal names wins; GetItemNr compares names exactly.
int CustomListBox::columnByName(const QString& name) const {
  for (int i = 0; i <= columnCount_; ++i)
    if (rows_[0].texts[static_cast<std::size_t>(i)].compare(name, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

// --- rows ---

void CustomListBox::growRows(int upperBound) {
  const auto old = rows_.size();
  // The argument is the highest row number, so the header needs one record more.
  rows_.resize(static_cast<std::size_t>(upperBound) + 1);
  for (auto i = old; i < rows_.size(); ++i) resizeRowTexts(rows_[i]);
}

void CustomListBox::markNew(ListRow& r) {
  r.isNew = true;
  r.animation = 0.0f;
  r.addedTime = nowMs();
  // Without this flag UpdateAnimation would not scan the rows, and the new row would keep its
  // isNew mark.
  animationPending_ = true;
}

// A full list of 100 rows grows to 150, and one of 10 to 20, as the fixed step of 10 is then the
// larger.
void CustomListBox::AddItem(const QStringList& item) {
  // Rows grow geometrically: hosts add large listings one row at a time.
  if (rowCapacity() < NumberOfItems + 1) growRows(std::max(NumberOfItems + 10, rowCapacity() * 3 / 2));
  ListRow& r = rows_[static_cast<std::size_t>(NumberOfItems) + 1];
  // Columns the item has no text for are emptied, since a spare record may hold old texts; texts
  // beyond the last column are dropped.
  const int last = std::min<int>(columnCount_, static_cast<int>(item.size()) - 1);
  for (int i = 0; i <= columnCount_; ++i) r.texts[static_cast<std::size_t>(i)] = i <= last ? item[i] : QString();
  markNew(r);
  MouseOverItem = NumberOfItems + 1;
  ++NumberOfItems;
}

// Each row stores its number within this batch, from 0, in unmade. When the row is first read,
// made() passes that number to the maker, which must therefore stay usable until the rows are made
// or the list is cleared.
void CustomListBox::AddUnmadeItems(int count, RowMaker make) {
  if (count <= 0 || !make) return;
  // Rows still waiting are made by their own maker first: a list holds one maker at a time.
  if (unmadeCount_ > 0 && rowMaker_) makeAllRows();
  rowMaker_ = std::move(make);
  // The rows get no texts here (made rows get theirs when made): adding costs no allocation a row.
  const int first = NumberOfItems + 1;
  if (rowCapacity() < NumberOfItems + count) rows_.resize(static_cast<std::size_t>(NumberOfItems + count) + 1);
  const std::int32_t now = nowMs();
  for (int i = 0; i < count; ++i) {
    ListRow& r = rows_[static_cast<std::size_t>(first + i)];
    r.unmade = i;
    r.isNew = true;
    r.animation = 0.0f;
    r.addedTime = now;
  }
  animationPending_ = true;
  unmadeCount_ += count;
  NumberOfItems += count;
  MouseOverItem = NumberOfItems;
}

// Fills in a waiting row at its first reading, even from const methods. The header, spare records
// and finished rows come back unchanged. The maker must not add or remove rows, because r points
// into rows_ and would be left dangling if the vector moved.
ListRow& CustomListBox::made(int i) const {
  ListRow& r = rows_[static_cast<std::size_t>(i)];
  if (r.unmade < 0 || i < 1 || i > NumberOfItems) return r;
  const int n = r.unmade;
  r.unmade = -1;
  --unmadeCount_;
  r.texts.assign(static_cast<std::size_t>(columnCount_) + 1, QString());  // a spare record may hold old texts
  // The maker may call the list back (SetBold, NumberOfItems): the row is marked made first.
  if (rowMaker_) rowMaker_(n, i, r);
  // The maker may have replaced the texts; callers index them by column, so the full count is
  // restored.
  if (static_cast<int>(r.texts.size()) != columnCount_ + 1) resizeRowTexts(r);
  return r;
}

void CustomListBox::makeAllRows() {
  // Stops as soon as no row is waiting, which depends on unmadeCount_ being kept exact.
  for (int i = 1; i <= NumberOfItems && unmadeCount_ > 0; ++i) made(i);
}

int CustomListBox::unmadeCount() const { return unmadeCount_; }

void CustomListBox::SetNewItem(int itemNr) {
  if (itemNr >= 1 && itemNr <= rowCapacity()) markNew(rows_[static_cast<std::size_t>(itemNr)]);
}

void CustomListBox::Preparelist(int expecteditems) {
  // Only makes room; NumberOfItems does not change.
  if (rowCapacity() < expecteditems) growRows(expecteditems);
}

void CustomListBox::setItemPicture(int item, std::shared_ptr<CPicture> pic) {
  if (item >= 1 && item <= NumberOfItems) rows_[static_cast<std::size_t>(item)].picture = std::move(pic);
}

void CustomListBox::setItemColor(int item, std::int32_t color) {
  if (item >= 1 && item <= NumberOfItems) rows_[static_cast<std::size_t>(item)].color = color;
}

QString CustomListBox::GetItemByColumnNr(int item, short column) const {
  // Item 0 is allowed and gives the column's name.
  if (item < 0 || item > NumberOfItems || column < 0 || column > columnCount_) return {};
  return made(item).texts[static_cast<std::size_t>(column)];
}

QString CustomListBox::GetItemByColumnName(int item, const QString& column) const {
  const int c = columnByName(column);
  return c < 0 ? QString() : GetItemByColumnNr(item, static_cast<short>(c));
}

void CustomListBox::setItemByColumnName(int item, const QString& column, const QString& content) {
  if (const int c = columnByName(column); c >= 0) setItemByColumnNr(item, c, content);
}

void CustomListBox::setItemByColumnNr(int item, int column, const QString& content) {
  // Writing to item 0 renames the column, which changes what columnByName finds.
  if (item < 0 || item > NumberOfItems || column < 0 || column > columnCount_) return;
  made(item).texts[static_cast<std::size_t>(column)] = content;
}

int CustomListBox::GetItemNr(const QString& column, const QString& content) const {
  // A column name that is not found leaves the search on column 0. The search makes waiting rows
  // up to the match, and 0 means no row matched.
  int c = 0;
  for (int i = 0; i <= columnCount_; ++i)
    if (rows_[0].texts[static_cast<std::size_t>(i)] == column) {
      c = i;
      break;
    }
  for (int r = 1; r <= NumberOfItems; ++r)
    if (made(r).texts[static_cast<std::size_t>(c)] == content) return r;
  return 0;
}

void CustomListBox::GetItem(int item, QStringList& it) const {
  // On a bad number the caller's list keeps its old content; it is not emptied.
  if (item < 1 || item > NumberOfItems) return;
  it.clear();
  for (const QString& t : made(item).texts) it << t;
}

void CustomListBox::SetBold(int item) { BoldItem = item; }

void CustomListBox::MoveItem(int item, int after) {
  // Spare records hold no row: a move is kept within the rows.
  if (item < 1 || after < 1 || item > NumberOfItems || after > NumberOfItems) return;
  const auto from = rows_.begin() + item, to = rows_.begin() + after;
  // Moving row 5 to 2 pushes rows 2 to 4 down by one; moving 2 to 5 pulls rows 3 to 5 up.
  if (after < item) std::rotate(to, from, from + 1);
  else if (item < after) std::rotate(from, from + 1, to + 1);
  // Gives a row's number after the move. For 5 to 2, old 5 becomes 2, old 3 becomes 4 and old 6
  // stays, so the selection keeps pointing at the same rows.
  const auto follow = [&](int n) {
    if (n == item) return after;
    if (after < item && n >= after && n < item) return n + 1;
    if (item < after && n > item && n <= after) return n - 1;
    return n;
  };
  if (currentItem_ == item) currentItem_ = after;
  if (BoldItem == item) BoldItem = after;
  for (std::size_t i = 1; i < selectedItems_.size(); ++i) selectedItems_[i] = follow(selectedItems_[i]);
  // The records took their old tops and bottoms with them, so these are worked out again before
  // the redraw.
  updateItemPositions();
  RedrawListbox(true);
}

void CustomListBox::RemoveItem(int item) {
  if (item < 1 || item > NumberOfItems) return;
  // A waiting row that goes away must leave the count, or makeAllRows would run on to the end
  // looking for it.
  if (rows_[static_cast<std::size_t>(item)].unmade >= 0) --unmadeCount_;
  rows_.erase(rows_.begin() + item);
  // A blank record at the end makes up for the erased one, so the capacity stays the same until
  // the check below.
  rows_.emplace_back();
  resizeRowTexts(rows_.back());
  if (BoldItem > item) --BoldItem;
  const int lastEntry = selectedItems_.size() > 1 ? selectedItems_.back() : 0;
  for (std::size_t i = 1; i < selectedItems_.size(); ++i) {
    if (selectedItems_[i] == item) {
      if (i + 1 < selectedItems_.size()) selectedItems_[i] = lastEntry;
    } else if (selectedItems_[i] > item) {
      --selectedItems_[i];
    }
  }
  --NumberOfItems;
  // Once 10 or more records are spare, the vector is cut back to the header and the rows in use.
  if (NumberOfItems + 9 < rowCapacity()) rows_.resize(static_cast<std::size_t>(NumberOfItems) + 1);
  updateItemPositions();
  RedrawListbox(true);
}

void CustomListBox::ClearList() {
  // The header record stays, and with it the column names.
  rows_.resize(1);
  rowMaker_ = nullptr;
  unmadeCount_ = 0;
  // Entry 0 is a placeholder: selected rows are counted from entry 1, so an empty selection has
  // size 1.
  selectedItems_.assign(1, 0);
  TopY = 0.0f;
  currentItem_ = 0;
  NumberOfItems = 0;
  // No row count equals -1, so the next SetTopItem lays the rows out again.
  layoutCount_ = -1;
  BoldItem = -1;
  if (!Working) RedrawListbox(true);
}

QString CustomListBox::GetFilePath(const QString& filename) const {
  // The backslash is kept: "C:\Music\a.mp3" gives "C:\Music\", and a name without one gives an
  // empty text.
  const auto p = filename.lastIndexOf(u'\\');
  return p < 0 ? QString() : filename.left(p + 1);
}

void CustomListBox::setBorderStyle(short borderStyle) {
  if (borderStyle == borderStyle_) return;
  // Taken before the style changes, because two styles may have the same width and then no new
  // layout is needed.
  const int before = borderWidth();
  borderStyle_ = borderStyle;
  // The border takes its pixel from each edge: the rows are laid out in what is left.
  if (borderWidth() != before) resized();
  RedrawListbox(true);
}

// --- selection ---

int CustomListBox::getNbSelectedItems() const { return static_cast<int>(selectedItems_.size()) - 1; }

int CustomListBox::getSelectedItem(int i) const {
  return i >= 1 && i <= getNbSelectedItems() ? selectedItems_[static_cast<std::size_t>(i)] : 0;
}

void CustomListBox::setSelectedItem(int item, bool addToSelection) {
  // -1 clears the selection. Other numbers are brought into the list: with 10 rows, 0 selects row
  // 1 and 15 selects row 10.
  if (item == -1) {
    selectedItems_.assign(1, 0);
    currentItem_ = -1;
    return;
  }
  if (item <= 0) item = 1;
  else if (item > NumberOfItems) item = NumberOfItems;
  // Adding a row that is already selected does not list it twice, but still makes it the current
  // one.
  if (!addToSelection) selectedItems_.assign({0, item});
  else if (std::find(selectedItems_.begin() + 1, selectedItems_.end(), item) == selectedItems_.end())
    selectedItems_.push_back(item);
  currentItem_ = item;
}

bool CustomListBox::isVisible(int item) const { return item >= firstVisible_ && item <= lastVisible_; }

// --- scrolling ---

void CustomListBox::SetTopItem(int a) {
  // Row tops are only good for the count they were laid out for, so rows added since then need a
  // new layout first.
  if (NumberOfItems != layoutCount_) {
    updateItemPositions();
    layoutCount_ = NumberOfItems;
  }
  // Callers pass rows above the first ("row - 3" after a sort): they mean the top.
  a = std::clamp(a, 1, std::max(NumberOfItems, 1));
  if (a <= NumberOfItems) TopY = static_cast<float>(rows_[static_cast<std::size_t>(a)].top);
  // In ColumnMode row 1 starts below the header, so its own top would scroll the list by one line.
  if (a == 1) TopY = 0.0f;
}

void CustomListBox::MoveDown() {
  // Moves by one line of text, even in GraphicalMode where rows are higher, and sets no limit on
  // TopY here.
  TopY += static_cast<float>(textHeight());
  RedrawListbox(true);
}

void CustomListBox::MoveUp() {
  TopY -= static_cast<float>(textHeight());
  RedrawListbox(true);
}

// --- icons, arrows and fonts ---

void CustomListBox::LoadIcon2(int Index, std::shared_ptr<CPicture> pic) {
  if (Index < 0) return;
  // Slots skipped by growing stay null, so users of a slot must test it, as copyPicIcon does.
  if (static_cast<int>(icons_.size()) <= Index) icons_.resize(static_cast<std::size_t>(Index) + 1);
  icons_[static_cast<std::size_t>(Index)] = std::move(pic);
}

void CustomListBox::LoadIcon(void* picHdc, int left, int top, int right, int bottom, int Index,
                             std::int32_t TransParentColor, std::int32_t TransParentAccuracy) {
  try {
    const int w = right - left, h = bottom - top;
    if (Index < 0 || !picHdc || w < 1 || h < 1) return;
    auto icon = std::make_shared<CPicture>();
    icon->createPicture(w, h);
    auto* dst = static_cast<gdi::HDC>(icon->hdc);
    auto* src = static_cast<gdi::HDC>(picHdc);
    if (!dst) return;
    // A negative colour means a plain copy. Otherwise pixels close enough to the transparent
    // colour are replaced by the present BackColor, so an icon loaded before BackColor changes
    // keeps the old background.
    if (TransParentColor < 0) {
      dc::visBitBlt(dst, 0, 0, w, h, src, left, top, gdi::SRCCOPY);
    } else {
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const gdi::Colour c = dc::visGetPixel(src, left + x, top + y);
          const bool clear = dc::ColorEqual(c, static_cast<std::uint32_t>(TransParentColor), TransParentAccuracy);
          dc::vLineStraightSimple(dst, x, y, x, y, clear ? static_cast<gdi::Colour>(BackColor) : c);
        }
    }
    LoadIcon2(Index, std::move(icon));
  } catch (const std::exception&) {
    // A broken source leaves the slot as it was.
  }
}

void CustomListBox::copyPicIcon(int iSrc, int iDst, CustomListBox& dst) {
  if (iSrc < 0 || iSrc >= static_cast<int>(icons_.size()) || !icons_[static_cast<std::size_t>(iSrc)]) return;
  const CPicture& p = *icons_[static_cast<std::size_t>(iSrc)];
  // LoadIcon draws into a new picture, so the two lists do not share the icon.
  dst.LoadIcon(p.hdc, 0, 0, p.right, p.bottom, iDst);
}

void CustomListBox::setUpDownArrows(int arrowNb, void* arrHdc) {
  if (arrowNb < 0 || arrowNb > 3 || !arrHdc) return;
  auto pic = std::make_shared<CPicture>();
  pic->createPicture(15, 15);
  if (!pic->hdc) return;
  // The pixels are copied, so the caller's device context is not needed afterwards.
  dc::visBitBlt(static_cast<gdi::HDC>(pic->hdc), 0, 0, 15, 15, static_cast<gdi::HDC>(arrHdc), 0, 0, gdi::SRCCOPY);
  arrows_[arrowNb] = std::move(pic);
}

void CustomListBox::setFontByName(const QString& fontFace, int fontSize) {
  // Converts points to pixels: 12 points at 96 pixels per inch give 16.
  const int height = gdi::MulDiv(fontSize, gdi::GetDeviceCaps(nullptr, gdi::LOGPIXELSY), 72);
  const auto make = [&](int weight) {
    auto font = std::make_shared<CSkinFont>();
    font->face = fontFace;
    // In GDI a negative height asks for the height of the characters; a positive one would be that
    // of the whole cell and give smaller text.
    font->height = -height;
    font->weight = weight;
    font->quality = gdi::CLEARTYPE_QUALITY;
    font->makeFont();
    return font;
  };
  setRowFont(make(400));
  setBoldRowFont(make(700));
}

void CustomListBox::setRowFont(std::shared_ptr<const CSkinFont> font) {
  rowFont_ = std::move(font);
  // An existing buffer gets the new font at once; without a buffer, textHeight selects it when
  // measuring.
  if (backBuffer_.hdc && rowFontHandle()) dc::visSelectObject(static_cast<gdi::HDC>(backBuffer_.hdc), rowFontHandle());
}

void CustomListBox::setBoldRowFont(std::shared_ptr<const CSkinFont> font) { boldRowFont_ = std::move(font); }

int CustomListBox::textHeight() const {
  auto* buffer = static_cast<gdi::HDC>(backBuffer_.hdc);
  if (buffer) {
    // The measure depends on the selected font, so the row font is put in first, and it stays
    // selected in the buffer.
    if (rowFontHandle()) dc::visSelectObject(buffer, rowFontHandle());
    return dc::GetTextHeight(buffer, "T");
  }
  // Before the first resize there is no buffer: measure in a scratch picture.
  CPicture scratch;
  scratch.createPicture(1, 1);
  auto* dcScratch = static_cast<gdi::HDC>(scratch.hdc);
  // A fixed height keeps the layout from working with rows of no height when no device context can
  // be had.
  if (!dcScratch) return 16;
  if (rowFontHandle()) dc::visSelectObject(dcScratch, rowFontHandle());
  const int th = dc::GetTextHeight(dcScratch, "T");
  dc::visSelectObject(dcScratch, nullptr);
  return th;
}

// --- layout ---

int CustomListBox::rowHeight(int th) const {
  // With a text height of 16 and a GraphicsSize of 32, a graphical row is 24 + 32 = 56 high.
  return GraphicalMode ? static_cast<int>(std::lround(th * 1.5 + GraphicsSize)) : th;
}

// Places the rows in lines of m. n is the place within the line, lineStart its first row, and y
// moves down only when a line ends. Five rows, two to a line, 16 high and without a header, get
// the tops 0, 0, 16, 16 and 32.
void CustomListBox::updateItemPositions() {
  // Declared outside the try so that the log can tell which row the layout had reached.
  int row = 0;
  try {
    const int th = textHeight();
    const int h = rowHeight(th);
    rows_[0].top = 0;
    rows_[0].bottom = th;
    int y = ColumnMode ? th : 0;
    const int m = NumberOfItemColumns;
    const int depthColumn = columnByName(QStringLiteral("PathDepth"));
    // Reading a depth goes through made(), so with a PathDepth column a DirMode layout makes the
    // waiting rows too.
    const auto depth = [&](int r) {
      return depthColumn < 0 ? 0.0 : leadingNumber(made(r).texts[static_cast<std::size_t>(depthColumn)]);
    };
    int n = 0, lineStart = 1;
    bool linePicture = false;
    for (row = 1; row <= NumberOfItems; ++row) {
      // Picture rows are as high as their pictures: in that mode the layout makes the rows.
      ListRow& r = GraphicalMode ? made(row) : rows_[static_cast<std::size_t>(row)];
      r.slotInRow = n;
      r.top = y;
      r.bottom = y + h;
      // SystemMenuMode takes precedence. In DirMode each level adds 8 pixels: depth 0 is indented
      // by 8, depth 2 by 24.
      r.indent = SystemMenuMode ? 22 : DirMode ? static_cast<int>(std::lround((depth(row) + 1) * 8)) : 0;
      if (GraphicalMode && r.picture && r.picture->hdc) linePicture = true;
      // The last row fails this test, so n becomes 0 and an incomplete line is still closed.
      if (m >= 2 && row < NumberOfItems) {
        n = (n + 1) % m;
        // A row followed by a deeper one gets a line to itself. If it was not first in its line,
        // it moves down to the next, and y is advanced so that its children start below it.
        if (DirMode && depth(row + 1) > depth(row)) {
          if (r.slotInRow > 0) {
            r.slotInRow = 0;
            r.top = y + h;
            r.bottom = y + 2 * h;
            y += h;
          }
          lineStart = row;
          n = 0;
        }
      } else {
        n = 0;
      }
      if (n == 0) {
        // A graphical line without any picture shrinks to two text lines, so the bottoms set with
        // the full height are corrected back to lineStart.
        if (GraphicalMode && !linePicture) {
          for (int k = lineStart; k <= row; ++k)
            rows_[static_cast<std::size_t>(k)].bottom = rows_[static_cast<std::size_t>(k)].top + 2 * th;
          y += 2 * th;
        } else {
          y += h;
        }
        lineStart = row + 1;
        linePicture = false;
      }
    }
  } catch (const std::exception& e) {
    writeLog(QStringLiteral("Error in updateItemPositions (%1 of %2): ").arg(row).arg(NumberOfItems) +
                 QString::fromUtf8(e.what()),
             true);
  }
}

// --- animation ---

void CustomListBox::UpdateAnimation() {
  if (Working || sorting_) return;
  bool anyNew = false, searchClosed = false;
  const std::int32_t now = nowMs();
  if (AnimateItems && animationPending_ && now - lastAnimationTick_ > kAnimationTickMs) {
    // Cleared first and set again by any row still marked new, so the scans end by themselves.
    animationPending_ = false;
    for (int i = 1; i <= NumberOfItems; ++i) {
      ListRow& r = rows_[static_cast<std::size_t>(i)];
      if (!r.isNew) continue;
      anyNew = true;
      animationPending_ = true;
      // A row whose time runs out still counts as new in this pass, which gives the redraw that
      // removes its mark; the next pass finds nothing and stops.
      if (now - r.addedTime > kNewFlagMs) r.isNew = false;
    }
    lastAnimationTick_ = now;
    // Animation is switched off only when no new row is left, and the request for it is used up
    // with it.
    if (!animationPending_ && AnimateItemsDisableAfterCurrent) AnimateItems = AnimateItemsDisableAfterCurrent = false;
  }
  if (SearchMode && now - SearchTime > kSearchBarMs) {
    SearchMode = false;
    searchClosed = true;
  }
  // Both causes share one redraw, and a call with neither draws nothing.
  if (anyNew || searchClosed) RedrawListbox(true);
}

// --- cell values ---

double CustomListBox::leadingNumber(const QString& text) { return valOf(text); }

QString CustomListBox::displayValue(const QString& text, int type) {
  if (type == 1) return formatTime(leadingNumber(text), false, QStringLiteral("00"));
  // Rounded before formatting: 127.6 is shown as 128.
  if (type == 6) return formatNumber(std::round(leadingNumber(text)), QStringLiteral("000"));
  return text;
}

// --- size ---

void CustomListBox::resizeTo(int width, int height) {
  const QSize old = size();
  resize(width, height);
  // Qt holds back the resize event of a hidden widget until it is shown. Calling the base handler
  // directly brings it to the new size now, and the old size has to be read before resize() for
  // that.
  QResizeEvent event(QSize(width, height), old);
  DcWindow::resizeEvent(&event);
}

}  // namespace turnova
