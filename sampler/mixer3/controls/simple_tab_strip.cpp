/*
 * Lays out, paints and hit-tests a row of text tabs. Each draw first picks a font in which the row
 * fits, then stores every tab's left and right edge, and handleMouseDown looks clicks up in those
 * stored edges, so a tab can be hit only once it has been drawn. Pointer moves just record the
 * position and redraw, because the raised tab is worked out while painting. Mouse and keyboard
 * both change selectedTab, redraw, and only then raise itemClick.
 */
#include "controls/simple_tab_strip.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

#include "bindings/virtual_keys.h"
#include "controls/control_engine.h"
#include "shell/log.h"

namespace turnova::controls {
namespace {

namespace gdi = tnv::gdi;

constexpr std::int32_t kWhite = 0xFFFFFF, kGrey = 0x808080, kSunken = 0xF0F0F0;
constexpr int kLeft = 37, kRight = 39;

}  // namespace

SimpleTabStrip::SimpleTabStrip(QWidget* parent) : OwnerDrawnControl(parent) { setFocusPolicy(Qt::StrongFocus); }

SimpleTabStrip::~SimpleTabStrip() {
  if (fitted_) gdi::DeleteObject(fitted_);
}

// Measures with whatever font is selected at the time, so callers select one first. A tab takes
// its text width plus 21: 10 for the box and 11 up to the next tab. The last separator ends 4
// pixels short of that, hence the final subtraction: captions of 30 and 40 pixels give 51 + 61 - 4
// = 108. These numbers must match the steps in draw.
int SimpleTabStrip::rowWidth() const {
  int x = 0;
  for (int i = 1; i <= tabCount(); ++i) {
    const gdi::Rect m = measure(tabs_[static_cast<std::size_t>(i)].caption, {0, 0, 0, 0}, gdi::DT_SINGLELINE);
    x += m.right - m.left + 21;
  }
  return x > 0 ? x - 4 : 0;
}

int SimpleTabStrip::ownFontRowWidth() const {
  if (!hdc()) {
    // Not drawn yet: the same face and size.
    const QFontMetrics metrics(drawnFont());
    int x = 0;
    for (int i = 1; i <= tabCount(); ++i) x += metrics.horizontalAdvance(tabs_[static_cast<std::size_t>(i)].caption) + 21;
    return x > 0 ? x - 4 : 0;
  }
  selectFont();
  const int w = rowWidth();
  // Puts the smaller font back after measuring in the control's own, so the device context is left
  // as drawing had set it.
  if (fitted_) dc::visSelectObject(hdc(), fitted_);
  return w;
}

// Where the host's face is missing, a wider one stands in (Tahoma is narrow; the faces fontconfig
// gives for it on Linux are not), and the last tabs would be cut off at the right edge where no click reaches
// them. The row is then drawn in the largest size of the font that fits, never below 7 pixels.
void SimpleTabStrip::selectFittingFont() {
  if (!hdc()) return;
  // Everything the fitted size depends on goes into one key. Redraws come with every pointer move,
  // and the search below measures all captions for each size, so it runs only when the key
  // changes.
  QString key = QString::number(width()) + u'|' + font().key();
  for (int i = 1; i <= tabCount(); ++i) key += u'|' + tabs_[static_cast<std::size_t>(i)].caption;
  if (key != fittedFor_) {
    fittedFor_ = key;
    if (fitted_) gdi::DeleteObject(fitted_);
    fitted_ = nullptr;
    if (rowWidth() > width()) {
      const QFont f = font();
      const QByteArray face = f.family().toUtf8();
      // The control's own size, as its font is made.
      const int own = f.pixelSize() > 0 ? f.pixelSize()
                                        : gdi::MulDiv(static_cast<int>(std::lround(f.pointSizeF())),
                                                      gdi::GetDeviceCaps(nullptr, gdi::LOGPIXELSY), 72);
      // Tries one pixel less each time and keeps the first size that fits; from 12 pixels it tries
      // 11, 10 and so on. If even 7 is too wide, the 7 pixel font is kept.
      for (int pixels = own - 1; pixels >= 7; --pixels) {
        if (fitted_) gdi::DeleteObject(fitted_);
        // A negative height asks for the character height, not the taller cell height, which
        // matches a pixel size.
        fitted_ = gdi::CreateFontA(-pixels, 0, 0, 0, f.bold() ? 700 : 400, f.italic(), false, false, gdi::ANSI_CHARSET,
                                   0, gdi::CLIP_DEFAULT_PRECIS, gdi::CLEARTYPE_QUALITY,
                                   gdi::DEFAULT_PITCH | gdi::FF_DONTCARE, face.constData());
        if (!fitted_) break;
        dc::visSelectObject(hdc(), fitted_);
        if (rowWidth() <= width()) break;
      }
      selectFont();
    }
  }
  if (fitted_) dc::visSelectObject(hdc(), fitted_);
}

// Does not redraw. The new tab's edges are both 0 until the next draw, so no click can match it
// before then.
void SimpleTabStrip::addTab(const QString& Caption) { tabs_.push_back(Tab{Caption}); }

// Element 0 is a placeholder that must stay, since tabCount is the size less one and tabs are
// numbered from 1. selectedTab is left as it was.
void SimpleTabStrip::clearTabs() { tabs_.resize(1); }

QString SimpleTabStrip::getCaption(int itemNr) const {
  return itemNr >= 1 && itemNr <= tabCount() ? tabs_[static_cast<std::size_t>(itemNr)].caption : QString();
}

void SimpleTabStrip::draw() {
  try {
    const int H = height();
    fill(0, 0, width(), H, translateColor(BackColor()));
    selectFittingFont();
    const std::int32_t fore = translateColor(ForeColor());
    int x = 0;
    for (int i = 1; i <= tabCount(); ++i) {
      Tab& t = tabs_[static_cast<std::size_t>(i)];
      const gdi::Rect m = measure(t.caption, {0, 0, 0, 0}, gdi::DT_SINGLELINE);
      const int w = m.right - m.left, h = m.bottom - m.top;
      const int left = x, right = x + w + 10;
      // Centres the text box vertically: a height of 24 with text 13 high gives 12 - 6.5 = 5.5,
      // rounded to 6.
      const int top = static_cast<int>(std::lround(H / 2.0 - h / 2.0)), bottom = top + h;
      t.left = left;
      t.right = right;
      gdi::Rect box{left, top, right, bottom};
      const auto edges = [&](std::int32_t topLeft, std::int32_t bottomRight) {
        fill(left, top - 3, right, top - 2, topLeft);
        fill(left, top - 3, left + 1, bottom + 4, topLeft);
        fill(left, bottom + 3, right + 1, bottom + 4, bottomRight);
        fill(right, top - 3, right + 1, bottom + 4, bottomRight);
      };
      if (i == selectedTab) {
        fill(left, top - 3, right, bottom + 3, kSunken);
        edges(kGrey, kWhite);
        // Moves the caption 2 pixels right and 1 down, so the chosen tab looks pressed in.
        box = {left + 2, top + 1, right + 2, bottom + 1};
      } else if (left < mouseX_ && mouseX_ < right && top - 2 <= mouseY_ && mouseY_ <= bottom + 2) {
        edges(kWhite, kGrey);
      }
      text(t.caption, box, gdi::DT_CENTER | gdi::DT_NOCLIP, fore);
      // The separator is a grey and a white column side by side, in the gap between this box and
      // the next.
      fill(right + 5, top - 4, right + 6, bottom + 5, kGrey);
      fill(right + 6, top - 4, right + 7, bottom + 5, kWhite);
      x = right + 11;
    }
  } catch (const std::exception& e) {
    writeLog(QStringLiteral("Error in drawSimpleTabStrip: ") + QString::fromUtf8(e.what()), true);
  }
}

void SimpleTabStrip::handleMouseDown(int x, int) {
  try {
    for (int i = 1; i <= tabCount(); ++i) {
      const Tab& t = tabs_[static_cast<std::size_t>(i)];
      // Only x decides, with both edges excluded; a click in the gap between two tabs matches
      // none.
      if (!(t.left < x && x < t.right)) continue;
      if (i == selectedTab) return;
      selectedTab = i;
      redraw();
      if (itemClick) itemClick(t.caption, i);
      return;
    }
  } catch (const std::exception& e) {
    writeLog(QStringLiteral("Error in SimpleTabStrip mousedown: ") + QString::fromUtf8(e.what()), true);
  }
}

void SimpleTabStrip::handleMouseMove(int x, int y) {
  mouseX_ = x;
  mouseY_ = y;
  redraw();
}

void SimpleTabStrip::handleKeyUp(int keyCode) {
  if (keyCode != kLeft && keyCode != kRight) return;
  const int previous = selectedTab;
  // The upper bound is never below 0, because element 0 always remains. Right on the last tab
  // gives the same number again, which the test below keeps from being reported.
  selectedTab = std::clamp(selectedTab + (keyCode == kRight ? 1 : -1), 0, tabCount());
  if (tabCount() == 0) return;
  if (selectedTab >= 1 && selectedTab != previous) {
    redraw();
    if (itemClick) itemClick(getCaption(selectedTab), selectedTab);
  }
}

void SimpleTabStrip::handleExitFocus() {
  // No box starts left of 0, so -1 lies in none of them and no tab is drawn raised.
  mouseX_ = mouseY_ = -1;
  redraw();
}

void SimpleTabStrip::mousePressEvent(QMouseEvent* e) {
  const QPoint at = e->position().toPoint();
  handleMouseDown(at.x(), at.y());
}

void SimpleTabStrip::mouseMoveEvent(QMouseEvent* e) {
  const QPoint at = e->position().toPoint();
  handleMouseMove(at.x(), at.y());
}

void SimpleTabStrip::keyPressEvent(QKeyEvent* e) {
  presses_.pressed(virtualKeyCode(*e));
  OwnerDrawnControl::keyPressEvent(e);
}

void SimpleTabStrip::keyReleaseEvent(QKeyEvent* e) {
  // Auto-repeat releases are dropped before presses_ is asked, so holding an arrow key moves the
  // choice once, at the real release.
  if (!e->isAutoRepeat() && presses_.released(virtualKeyCode(*e))) handleKeyUp(virtualKeyCode(*e));
}

void SimpleTabStrip::focusOutEvent(QFocusEvent* e) {
  OwnerDrawnControl::focusOutEvent(e);
  presses_.clear();
  handleExitFocus();
}

}  // namespace turnova::controls
