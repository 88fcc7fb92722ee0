// The shared popup menu: its items, its window and the choice of an item. The items are kept
// as a list of their own beside the window's rows, so the menu works (and tests read it)
// where no window can be made.
#include "menus/menu_window.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QScreen>

#include <cmath>
#include <exception>
#include <memory>

#include "controls/custom_list_box.h"
#include "controls/list_engine.h"
#include "menus/menu_placement.h"
#include "menus/popup_menus.h"
#include "platform/forms/twips.h"
#include "platform/gdi/gdi.h"
#include "shell/log.h"
#include "shell/main_loop.h"
#include "skin/picture.h"
#include "skin/playlist_controls.h"

// Fills, sizes, shows and answers a popup menu out of one process-wide state object. A caller
// clears the list, adds items, may set a colour, icon or bold row, and then calls
// SysMenPopup_Show, which places the window and shows it. A mouse press or the release of Enter
// ends in chooseItem, which hands the item's caption, category and extra to SysMen_Click and hides
// the menu afterwards. Each show raises a generation number, and chooseItem compares it to tell
// whether another menu has come up meanwhile. Item numbers start at 1, while the vectors behind
// them start at 0.
TNV_DECKCORE_IMPORT(GetTextWidth)

namespace turnova {

namespace {

constexpr int kMinWidthPx = 100;
constexpr int kEmptyHeightPx = 18;
constexpr int kCaptionMarginPx = 33;
constexpr int kHideDelayMs = 50;
constexpr int kIcons = 64;

struct MenuState {
  std::vector<PopupMenuItem> items;
  std::vector<QString> icons;  // beside items: each one's icon column
  ShownPopupMenu shown;
  QString category;
  bool closeBeforeAction = false;
  int player = -1;
  // Raised by SysMenPopup_Show and left alone by ClearList and AddItem, so refilling the list
  // without showing it does not count as a new menu.
  int generation = 0;
  int choosingGeneration = -1;  // the menu whose item is being carried out
  int widthPx = kMinWidthPx, heightPx = kEmptyHeightPx;
  // Kept apart from the widget's own visibility, so a shown menu counts as visible even where no
  // window can be made.
  bool visible = false;
  MenuWindow* window = nullptr;
  int lineHeight = 0;
  CPicture measure;  // a device context with the list's font, for caption widths
};

MenuState& state() {
  static MenuState s;
  return s;
}

bool canMakeWindow() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

// Makes the window on first need and returns null without a QApplication. A constructor that
// throws is logged and leaves the pointer null, so the next call tries again.
MenuWindow* menuWindow() {
  MenuState& s = state();
  if (!s.window && canMakeWindow()) {
    try {
      s.window = new MenuWindow;  // lives for the whole run
    } catch (const std::exception& e) {
      writeLog(QStringLiteral("Error in Menu-Load: ") + QString::fromUtf8(e.what()), true);
    }
  }
  return s.window;
}

tnv::gdi::HDC measuringDc() {
  MenuState& s = state();
  if (!s.measure.hdc) {
    s.measure.createPicture(1, 1);
    if (!s.measure.hdc) return nullptr;
    namespace gdi = tnv::gdi;
    // 9 points at 96 dots per inch give 9 * 96 / 72 = 12 pixels. The minus sign below asks for
    // that character height; a positive number would mean the whole cell with its leading.
    const int height = gdi::MulDiv(9, gdi::GetDeviceCaps(nullptr, gdi::LOGPIXELSY), 72);
    gdi::HFONT font = gdi::CreateFontA(-height, 0, 0, 0, 400, false, false, false, gdi::ANSI_CHARSET, 0,
                                       gdi::CLIP_DEFAULT_PRECIS, gdi::CLEARTYPE_QUALITY,
                                       gdi::DEFAULT_PITCH | gdi::FF_DONTCARE, "Tahoma");
    dc::visSelectObject(static_cast<gdi::HDC>(s.measure.hdc), font);
    gdi::DeleteObject(font);  // freed once the device context lets go of it
  }
  return static_cast<tnv::gdi::HDC>(s.measure.hdc);
}

// The text height of the list's font, measured once.
int lineHeight() {
  MenuState& s = state();
  if (s.lineHeight <= 0) {
    if (MenuWindow* w = menuWindow())
      s.lineHeight = w->list().textHeight();
    else if (tnv::gdi::HDC dc = measuringDc())
      s.lineHeight = dc::GetTextHeight(dc, "T");
    // The fallback is kept like a measured height, so later items use the same line height as the
    // first.
    if (s.lineHeight <= 0) s.lineHeight = 16;
  }
  return s.lineHeight;
}

// Without a QApplication or a device context a character counts as 7 pixels: "Options" gives 49,
// and with the 33-pixel margin 82, still under the minimum of 100.
int captionWidth(const QString& text) {
  tnv::gdi::HDC dc = canMakeWindow() ? measuringDc() : nullptr;
  if (!dc) return static_cast<int>(text.size()) * 7;
  return dc::GetTextWidth(dc, text.toUtf8().constData());
}

// Does not create the window; without one the size stays in the state, where widthPixels and
// heightPixels read it.
void applySize() {
  MenuState& s = state();
  if (s.window) s.window->resize(s.widthPx, s.heightPx);
}

void hideWindow() {
  MenuState& s = state();
  s.visible = false;
  if (s.window) s.window->hide();
}

void recordShown(int x, int y, bool toTop, int player) {
  MenuState& s = state();
  // A copy, so filling the next menu does not change what lastShownPopupMenu reports.
  s.shown.items = s.items;
  s.shown.x = x;
  s.shown.y = y;
  s.shown.toTop = toTop;
  s.shown.player = player;
  ++s.shown.timesShown;
}

}  // namespace

MenuWindow::MenuWindow() : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint) {
  setWindowTitle(QStringLiteral("SystemMenu"));
  setAttribute(Qt::WA_X11NetWmWindowTypePopupMenu);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(0xE0, 0xE0, 0xE0));
  setPalette(p);
  setAutoFillBackground(true);
  list_ = new CustomListBox(this);
  CustomListBox& l = *list_;
  // Icons the skin loaded before the window existed come along.
  CustomListBox& plain = frmMenus::LB1();
  for (int i = 0; i < kIcons; ++i)
    if (plain.icon(i)) plain.copyPicIcon(i, i, l);
  l.ShowIcons = plain.ShowIcons;
  l.setFontByName(QStringLiteral("Tahoma"), 9);
  l.SetNumberOfColumns(3);
  l.SetColumnName(0, QStringLiteral("ShowName"));
  l.SetColumnName(1, QStringLiteral("Category"));
  l.SetColumnName(2, QStringLiteral("Icon"));
  l.SetColumnName(3, QStringLiteral("Extra"));
  l.PrintString = QStringLiteral("%0");
  l.ForeColor = 0;
  l.BackColor = 0xFFFFFF;
  l.SelectForeColor = 0xFFFFFF;
  l.SelectBackColor = 0xFF0000;
  // Colours hold red in the low byte and blue in the third: this one is red 80, green 140, blue
  // 250, and 0xFF0000 above is plain blue.
  l.MouseOverBackColor1 = 80 | (140 << 8) | (250 << 16);
  l.MouseOverBackColor2 = 55 | (155 << 8) | (255 << 16);
  l.MouseOverForeColor = 0xFFFFFF;
  l.SystemMenuMode = true;
  // Other buttons choose nothing. The button is passed on, so an action can tell the two apart.
  l.mouseDown = [](int item, short& button) {
    if (button == 1 || button == 2) frmMenus::chooseItem(item, button);
  };
  l.onDoEvents = [] { ProgEvents(false); };
  l.installEventFilter(this);
  // From here on LB1 hands out this list, so icons and ShowIcons must have been taken from the
  // plain one before.
  frmMenus::setLB1(&l);
  setFocusProxy(&l);
  resize(kMinWidthPx, kEmptyHeightPx);
}

void MenuWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  list_->setGeometry(0, 0, width(), height());
  list_->resizeTo(width(), height());
}

void MenuWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  state().visible = false;  // a click elsewhere closes the popup
  // A press without its release must not carry over, or Enter held while this menu closes could
  // choose an item of the next one when it is let go.
  presses_.clear();
}

bool MenuWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool press = event->type() == QEvent::KeyPress;
    switch (key->key()) {
      // A key that was pressed in another window before the menu came up (the binding that
      // opened it) chooses nothing when it lets go here.
      case Qt::Key_Return:
      case Qt::Key_Enter:
        // A held key can repeat its press and release; taken as real ones, they would choose
        // without the key being let go.
        if (key->isAutoRepeat()) return true;
        if (press) presses_.pressed(13);
        else if (presses_.released(13)) frmMenus::keyUp(13);
        return true;
      case Qt::Key_Escape:
        if (key->isAutoRepeat()) return true;
        if (press) presses_.pressed(27);
        else if (presses_.released(27)) frmMenus::keyUp(27);
        return true;
      case Qt::Key_Down:
      case Qt::Key_Up:
        if (press) {
          // The list has no keys of its own yet: move the selection one item.
          const int n = list_->NumberOfItems;
          int item = list_->getSelectedItem(1);
          // With 3 items, Down goes from no selection to 1 and stops at 3, and Up stops at 1. An
          // empty list yields a number too, so n is tested before anything is selected.
          item = key->key() == Qt::Key_Down ? (item < 1 ? 1 : std::min(n, item + 1)) : std::max(1, item - 1);
          if (n > 0) {
            list_->setSelectedItem(item);
            list_->RedrawListbox(true);
          }
        }
        return true;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

namespace frmMenus {

// Leaves visibility, player and generation as they are. closeBeforeAction falls back to false, so
// a caller must set it after clearing.
void ClearList() {
  MenuState& s = state();
  try {
    s.items.clear();
    s.icons.clear();
    s.closeBeforeAction = false;
    s.widthPx = kMinWidthPx;
    s.heightPx = kEmptyHeightPx;
    if (MenuWindow* w = menuWindow()) {
      w->list().ClearList();
      w->list().SetBold(0);
      w->list().MouseOverItem = -1;
      applySize();
    }
  } catch (const std::exception& e) {
    writeLog(QStringLiteral("Error in Menu-ClearList: ") + QString::fromUtf8(e.what()), true);
  }
}

void AddItem(const QString& caption, const QString& category, const QString& extra, bool noHeightRecalculation) {
  MenuState& s = state();
  try {
    MenuWindow* w = menuWindow();
    // Stays on while items come in, until setReady or SysMenPopup_Show switches it off.
    if (w) w->list().Working = true;
    s.category = category;
    s.items.push_back({caption, category, extra});
    // A trailing backslash marks a folder: "C:\music\" gets icon 1, while "/music/" and a lone
    // backslash get none.
    const QString icon = extra.size() > 1 && extra.endsWith(u'\\') ? QStringLiteral("1") : QString();
    s.icons.push_back(icon);
    if (w) w->list().AddItem({caption, category, icon, extra});
    // Three items of 16 pixels give 3 * 16 + 4 = 52. A caller that skips this step needs setReady
    // to get the height.
    if (!noHeightRecalculation) s.heightPx = NumberOfItems() * lineHeight() + 4;
    // Grows until the next ClearList, so the widest caption decides.
    s.widthPx = std::max(s.widthPx, captionWidth(caption) + kCaptionMarginPx);
    applySize();
    if (w) w->list().MouseOverItem = -1;
  } catch (const std::exception& e) {
    writeLog(QStringLiteral("Error in Menu-AddItem: ") + QString::fromUtf8(e.what()), true);
  }
}

void setReady() {
  MenuState& s = state();
  s.heightPx = NumberOfItems() * lineHeight() + 4;
  applySize();
  if (s.window) s.window->list().Working = false;
}

int NumberOfItems() { return static_cast<int>(state().items.size()); }

void SetBold(int item) {
  MenuState& s = state();
  // At most one item is bold: each call clears the others, and a number outside the list, such as
  // 0, clears them all.
  for (size_t i = 0; i < s.items.size(); ++i) s.items[i].bold = static_cast<int>(i) + 1 == item;
  if (s.window) s.window->list().SetBold(item);
}

void setItemColor(int item, int color) {
  MenuState& s = state();
  if (item < 1 || item > NumberOfItems()) return;
  s.items[static_cast<size_t>(item - 1)].color = color;
  if (s.window) s.window->list().setItemColor(item, color);
}

void setItemIcon(int item, const QString& icon) {
  MenuState& s = state();
  if (item < 1 || item > NumberOfItems()) return;
  s.icons[static_cast<size_t>(item - 1)] = icon;
  if (s.window) s.window->list().setItemByColumnName(item, QStringLiteral("Icon"), icon);
}

QString itemIcon(int item) {
  const MenuState& s = state();
  return item >= 1 && item <= NumberOfItems() ? s.icons[static_cast<size_t>(item - 1)] : QString();
}

// The plain list carries the switch while no window exists: a window made later takes it over.
void showIcons(bool on) { LB1().ShowIcons = on; }

const std::vector<PopupMenuItem>& items() { return state().items; }
void Hide() { hideWindow(); }
const QString& Category() { return state().category; }
void setCloseBeforeAction(bool on) { state().closeBeforeAction = on; }
bool CloseBeforeAction() { return state().closeBeforeAction; }
int player() { return state().player; }
bool Visible() { return state().visible; }
QWidget* window() { return menuWindow(); }
int widthPixels() { return state().window ? state().window->width() : state().widthPx; }
// The window can be lower than the state says, because SysMenPopup_Show applies the height that
// placeMenu returns.
int heightPixels() { return state().window ? state().window->height() : state().heightPx; }
int generation() { return state().generation; }

void chooseItem(int item, int button) {
  MenuState& s = state();
  const int generation = s.generation;
  // One choice at a time from a menu: the wait below runs window messages.
  if (s.choosingGeneration == generation) return;
  s.choosingGeneration = generation;
  // Read before the action runs, since the action may clear the list for a new menu and reset the
  // flag.
  const bool closeBefore = s.closeBeforeAction;
  if (closeBefore) {
    hideWindow();
    processMessages();
  }
  MenuChoice c;
  // A number below 1 hands over the list's column names instead of a row; one past the end leaves
  // caption, category and extra empty.
  if (item <= 0) {
    c.caption = QStringLiteral("ShowName");
    c.category = QStringLiteral("Category");
    c.extra = QStringLiteral("Extra");
  } else if (item <= NumberOfItems()) {
    const PopupMenuItem& it = s.items[static_cast<size_t>(item - 1)];
    // Copied out of the vector, because the action may clear or refill the items while it still
    // uses the choice.
    c = MenuChoice{it.caption, it.category, 0, 0, it.extra};
  }
  SysMen_Click(c.caption, c.category, s.player, button, c.extra);
  // The generation is compared before and after the wait: a new menu may come up in the action or
  // during the 50 ms, and it must stay open.
  if (s.generation == generation && !closeBefore) {
    waitMs(kHideDelayMs, false);
    if (s.generation == generation) hideWindow();
  }
  // A choice from a menu opened meanwhile may have taken over this mark, so it is cleared only if
  // it is still this call's own.
  if (s.choosingGeneration == generation) s.choosingGeneration = -1;
}

void keyUp(int keyCode) {
  MenuState& s = state();
  if (keyCode == 13) {
    if (s.closeBeforeAction) hideWindow();
    // Without a window the number is 0, which takes chooseItem's column-name path. Enter counts as
    // mouse button 1.
    chooseItem(s.window ? s.window->list().getSelectedItem(1) : 0, 1);
  } else if (keyCode == 27) {
    hideWindow();
  }
}

}  // namespace frmMenus

void SysMenPopup_Show(int x, int y, bool toTop, int player) {
  MenuState& s = state();
  // Raised first, so a chooseItem still at work sees that its menu has been replaced.
  ++s.generation;
  s.player = player;
  recordShown(x, y, toTop, player);
  MenuWindow* w = menuWindow();
  s.visible = true;
  if (!w) return;
  const double tx = tnv::platform::twipsPerPixelX(), ty = tnv::platform::twipsPerPixelY();
  QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect all = screen->geometry(), work = screen->availableGeometry();
  const QPoint cursor = QCursor::pos();
  MenuPlacementRequest r;
  r.screenWidth = static_cast<int>(std::lround(all.width() * tx));
  r.screenHeight = static_cast<int>(std::lround(all.height() * ty));
  r.workTop = static_cast<int>(std::lround(work.top() * ty));
  // QRect::bottom is the last row inside, so 1 is added to get the edge: rows 0 to 1039 at 15
  // twips end at 1040 * 15 = 15600.
  r.workBottom = static_cast<int>(std::lround((work.bottom() + 1) * ty));
  r.cursorX = static_cast<int>(std::lround(cursor.x() * tx));
  r.cursorY = static_cast<int>(std::lround(cursor.y() * ty));
  r.width = static_cast<int>(std::lround(s.widthPx * tx));
  r.height = static_cast<int>(std::lround(s.heightPx * ty));
  r.left = x;
  r.top = y;
  r.upward = toTop;
  const MenuPlacement p = placeMenu(r);
  CustomListBox& l = w->list();
  l.setSelectedItem(-1);
  // Items may have been added without setReady, so the list is released here before it is redrawn.
  l.Working = false;
  w->setGeometry(static_cast<int>(std::lround(p.left / tx)), static_cast<int>(std::lround(p.top / ty)), s.widthPx,
                 static_cast<int>(std::lround(p.height / ty)));
  l.RedrawListbox(true);
  w->show();
  w->activateWindow();
  l.setFocus(Qt::PopupFocusReason);
}

const ShownPopupMenu& lastShownPopupMenu() { return state().shown; }

void hidePopupMenu() { hideWindow(); }

}  // namespace turnova
