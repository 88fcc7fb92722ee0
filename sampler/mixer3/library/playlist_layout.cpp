// Where the playlist window's controls go: from the skin's playlist objects when the skin
// describes the window, else by the built-in layout of the window mode; which controls show;
// the skin buttons' pressed look and mouse; the modes and AutoAdvance. UI thread only.
#include <QDir>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <stdexcept>

#include "automix/automix.h"
#include "bindings/key_bindings.h"
#include "controls/owner_drawn_control.h"
#include "decks/deck_operations.h"
#include "library/playlist_form.h"
#include "library/playlist_window.h"
#include "shell/app_globals.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "skin/object_ids.h"
#include "skin/skin.h"
#include "skin/skin_actions.h"
#include "skin/skin_mouse.h"
#include "skin/skin_numbers.h"
#include "skin/value_engine.h"

namespace turnova::frmPlaylist {

namespace {

// Every computed position and size passes through here, so fractions are rounded by roundHalfEven
// before the cast, which on its own would cut them off.
int whole(double v) { return static_cast<int>(roundHalfEven(v)); }

void setLeft(QWidget& c, double v) { c.move(whole(v), c.y()); }
void setTop(QWidget& c, double v) { c.move(c.x(), whole(v)); }
void setWidth(QWidget& c, double v) { c.resize(whole(v), c.height()); }
void setHeight(QWidget& c, double v) { c.resize(c.width(), whole(v)); }

// Null while no skin is loaded, so every caller tests the result before using it.
CSkinWindow* skinPlaylist() { return appSkin ? &appSkin->playlist : nullptr; }

// The object a control's tag "g/t/o" names, when the skin has it. A tag of fewer than three
// parts keeps the numbers before it (previous).
struct TagNumbers {
  int g = 0, t = 0, o = 0;
};
// Each part goes through toInt, which gives 0 for text that is no number, and parts after the
// third are ignored: "0/2/5" gives group 0, tab 2, object 5. Callers choose what a short tag means
// by what they pass as previous.
TagNumbers readTag(const QString& tag, TagNumbers previous) {
  const QStringList parts = tag.split(u'/');
  if (parts.size() < 3) return previous;
  return {parts[0].toInt(), parts[1].toInt(), parts[2].toInt()};
}
// Groups count from 0 up to and including getNbTabGroups(), while tabs and objects count from 1.
// The numbers {-1, -1, -1} therefore find nothing, which is how callers make a short tag mean "no
// object".
CSkinObject* objectOf(const TagNumbers& n) {
  CSkinWindow* pl = skinPlaylist();
  if (!pl || n.g < 0 || n.t < 0 || n.o < 0 || n.g > pl->getNbTabGroups()) return nullptr;
  const auto& group = pl->getTabGroup(n.g);
  if (!group || n.t > group->getNbTabs() || n.t < 1) return nullptr;
  const auto& tab = group->getTab(n.t);
  if (!tab || n.o > tab->getNbObjs() || n.o < 1) return nullptr;
  return tab->getObj(n.o).get();
}

// The skin buttons' mouse goes to the skin's actions on their objects.
void wireSkinButton(controls::Button& button, PlaylistForm& form) {
  // The tag is read again at each event, so a button given another tag acts on the new object
  // without being wired again. The handlers hold references to the button and the form, so both
  // must outlive them.
  button.MouseDown = [&button](int b, int shift, int x, int y) {
    if (CSkinObject* obj = objectOf(readTag(button.Tag, {-1, -1, -1})); obj && skinPlaylist())
      skinObjectAction(*obj, x, y, b, shift, false, *skinPlaylist(), 0);
    updateButtonStatus();
  };
  button.MouseUp = [&button](int b, int shift, int x, int y) {
    if (CSkinObject* obj = objectOf(readTag(button.Tag, {-1, -1, -1})); obj && skinPlaylist())
      skinObjectAction(*obj, x, y, b, shift, true, *skinPlaylist(), 0);
    updateButtonStatus();
  };
  // The last position is stored only after the drag call, which needs the previous point beside
  // the new one to tell the movement.
  button.MouseMove = [&button, &form](int b, int shift, int x, int y) {
    if (CSkinObject* obj = objectOf(readTag(button.Tag, {-1, -1, -1})); obj && skinPlaylist())
      skinMouseDrag(*obj, x, y, form.lastMouseX, form.lastMouseY, b, shift, *skinPlaylist(), 0);
    form.lastMouseX = x;
    form.lastMouseY = y;
  };
  button.KeyDown = [](int keyCode, int shift) {
    if (isGlobalKey(keyCode, shift)) KeyDown(keyCode, shift);
  };
  button.KeyUp = [](int keyCode, int shift) {
    if (isGlobalKey(keyCode, shift)) KeyUp(keyCode, shift);
  };
}

// Whether the skin gives the window a layout of its own.
bool skinLaysOut(const CSkinWindow& pl) {
  // A group beyond group 0 is enough by itself, even an empty one; with group 0 alone, its first
  // tab must hold at least one object.
  if (pl.getNbTabGroups() > 0) return true;
  const auto& group0 = pl.getTabGroup(0);
  return group0 && group0->getNbTabs() >= 1 && group0->getTab(1) && group0->getTab(1)->getNbObjs() > 0;
}

}  // namespace

// An injected size wins over the real screen; next come the window's own screen, the primary
// screen, and 1024 x 768 when Qt knows of no screen.
QSize screenSize(const QWidget* window) {
  if (injectedScreen.isValid()) return injectedScreen;
  const QScreen* screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->size() : QSize(1024, 768);
}

// The test for 0 must come before the lower limit: a divider of 0 becomes the middle, 0.5, whereas
// 0.05 becomes 0.1.
void keepDividerSound() {
  if (playListDivider == 0.0f) playListDivider = 0.5f;
  if (playListDivider < 0.1f) playListDivider = 0.1f;
  if (playListDivider > 0.9f) playListDivider = 0.9f;
}

// Negative numbers are percentages of the form's size, others are pixels. On a form 800 wide, left
// -25 and Width -50 give 200 to 600. Points on the edges count as outside, and without a form all
// percentages come to 0.
bool InSquare2(int x, int y, const CExtendedRect& r) {
  const QWidget* f = form();
  const int SW = f ? f->width() : 0, SH = f ? f->height() : 0;
  const int left = r.left < 0 ? whole(-r.left * SW / 100.0) : r.left;
  const int top = r.top < 0 ? whole(-r.top * SH / 100.0) : r.top;
  const int right = r.Width < 0 ? whole(left - r.Width * SW / 100.0) : left + r.Width;
  const int bottom = r.Height < 0 ? whole(top - r.Height * SH / 100.0) : top + r.Height;
  return left < x && x < right && top < y && y < bottom;
}

bool isGlobalKey(int keyCode, int shift) {
  // With any of the three low modifier bits set every key is global, except A with modifier 2
  // alone; A with modifier 3 is global again.
  if (shift & 7) return !(keyCode == 'A' && shift == 2);
  if (keyCode == 16 || keyCode == 17) return true;           // Shift and Ctrl themselves
  if (keyCode == 37 || keyCode == 39) return true;           // Left and Right
  if (keyCode >= 112 && keyCode <= 123) return keyCode != 116;  // F1 to F12 but F5
  return false;
}

// Text and button objects are found by their control's tag, the other controls by value number.
// The fallback at the end also moves Label1, so a lookup can change the layout and is not a plain
// query.
QWidget* getControlForObject(int valueId, const QString& specifier, const CSkinObject* obj) {
  PlaylistForm* f = form();
  if (!f) return nullptr;
  if (obj && (obj->objtype == kTypeText || obj->objtype == kTypeButton)) {
    const bool text = obj->objtype == kTypeText;
    const int count = text ? f->txtText.UBound() : f->btnButton.UBound();
    for (int i = 1; i <= count; ++i) {
      const QString tag = text ? f->txtText(i).Tag : f->btnButton(i).Tag;
      if (objectOf(readTag(tag, {-1, -1, -1})) == obj)
        return text ? static_cast<QWidget*>(&f->textField(i)) : &f->btnButton(i);
    }
    return nullptr;
  }
  switch (valueId) {
    case kValuePlaylist: return &f->LB1();
    case kValueFiles: return &f->LB2();
    // Both folder values share LB3, so hiding the control of one would also hide the other's.
    case kValueFolders:
    case kValueFoldersandcases: return &f->LB3();
    case kValueAddtoplaylistmenu: return &f->btnAdd;
    case kValuePlaylistmenu: return &f->btnPlaylist;
    case kValueSortmenu: return &f->btnSort;
    case kValueAutoadvance: return &f->Check2;
    case kValueModemenu: return &f->btnMode;
    case kValueSelectdrive: return &f->cmdDrives;
    case kValueFavouritedirectories: return &f->cmdFavDirs;
    case kValueCases: return &f->cmdSwitchPlaylist;
    default: break;
  }
  if (specifier == QLatin1String("horizontal")) return &f->Label2;
  if (!obj) return nullptr;
  const CExtendedRect& r = *obj->position;
  // The fractional percentage is preferred when it is negative, else the whole one serves. On a
  // form 1000 wide, left -22 with leftSng -22.5 gives 225; with leftSng 0 it gives 220.
  if (r.left < 0) {
    const double p = r.leftSng >= 0 ? -r.left : -r.leftSng;
    f->Label1.move(whole(f->width() * p / 100.0), f->Label1.y());
  } else {
    f->Label1.move(r.left, f->Label1.y());
  }
  return &f->Label1;
}

ControlRect getControlRect(const QWidget* c) {
  if (!c) return {};
  return {c->x(), c->y(), c->x() + c->width(), c->y() + c->height()};
}

// Works in three passes: a place from the object's own numbers, then corrections by its links,
// then lower limits. Links are measured on the other control's present geometry, so an object
// linked to a later one in the tab sees the place that control had before this round.
void moveControl(CSkinObject& obj, const CSkinTab& tab, int, int) {
  PlaylistForm* f = form();
  if (!f) return;
  const int SW = f->width(), SH = f->height();
  CExtendedRect& r = *obj.position;
  // A number outside the tab's objects throws, and moveControls catches it and gives up the
  // layout. An object that has no control yields a rectangle of zeros instead.
  const auto linked = [&](int n) {
    if (n < 1 || n > tab.getNbObjs()) throw std::out_of_range("link to a missing object");
    const auto& other = tab.getObj(n);
    return other ? getControlRect(getControlForObject(other->value, other->valueSpecifier, other.get())) : ControlRect{};
  };
  int left = r.left < 0 ? whole(-r.leftSng * SW / 100.0) : r.left;
  int top = r.top < 0 ? whole(-r.topSng * SH / 100.0) : r.top;
  // A negative Width is a percentage, a Width of 0 means the distance from left to r.right, and a
  // positive one is taken as pixels. Height follows the same pattern.
  int width = r.Width < 0 ? whole(-r.WidthSng * SW / 100.0) : r.Width < 1 ? r.right - left : r.Width;
  int height = r.Height < 0 ? whole(-r.HeightSng * SH / 100.0) : r.Height < 1 ? r.bottom - top : r.Height;
  // From here on -1 ties an edge to the window and a positive number ties it to another object.
  // Top is settled before height and left before width, because the sizes are what remains after
  // them.
  if (obj.linkTop == -1) top = r.top;
  if (obj.linkTop > 0) top = r.top + linked(obj.linkTop).bottom;
  if (obj.linkBottom == -1) height = SH - r.Height - top;
  if (obj.linkLeft == -1) left = r.left;
  // Measured from the right edge: with SW 1000, Width 100 and left 10 the control starts at 890.
  if (obj.linkLeft == -2) left = SW - r.Width - r.left;
  if (obj.linkLeft > 0) {
    // This rewrites the skin object itself, so the gap of 5 pixels stays for later layouts.
    if (r.left == -90) {
      r.left = 5;
      r.leftSng = 5;
    }
    left = r.left + linked(obj.linkLeft).right;
  }
  // With a right link, Width is the gap to keep free and not a size: SW 1000, Width 8 and left 600
  // give a width of 392.
  if (obj.linkRight == -1) width = SW - r.Width - left;
  if (obj.linkRight > 0) width = linked(obj.linkRight).left - r.Width - left;
  if (obj.linkBottom > 0) height = linked(obj.linkBottom).top - r.Height - top;
  // Links can leave no room or a negative size in a small window; the control then keeps 5 pixels.
  if (width < 1) width = 5;
  if (height < 1) height = 5;
  if (top < 0) top = 0;

  QWidget* control = nullptr;
  if (obj.objtype == kTypePlaylist) {
    control = getControlForObject(obj.value, obj.valueSpecifier, &obj);
    if (auto* list = dynamic_cast<CustomListBox*>(control)) list->setProperty("tag", obj.valueSpecifier);
    if (auto* button = dynamic_cast<controls::OwnerDrawnControl*>(control)) button->Tag = obj.valueSpecifier;
  } else if (obj.objtype == kTypeButton || obj.objtype == kTypeText) {
    control = getControlForObject(obj.value, obj.valueSpecifier, &obj);
  }
  if (control) control->setGeometry(std::max(left, 0), top, width, height);
}

// Only each group's current tab is placed. After an exception the controls already moved stay
// where they are, and false tells the caller that the skin did not lay out the window.
bool moveControls() {
  CSkinWindow* pl = skinPlaylist();
  if (!pl || !form()) return false;
  try {
    for (int g = 0; g <= pl->getNbTabGroups(); ++g) {
      const auto& group = pl->getTabGroup(g);
      if (!group || group->getNbTabs() < 1) continue;
      const auto& tab = group->getCurrentTab(0);
      if (!tab) continue;
      const int tabNumber = group->getCurTab(0);
      for (int o = 1; o <= tab->getNbObjs(); ++o)
        if (const auto& obj = tab->getObj(o)) moveControl(*obj, *tab, tabNumber, o);
    }
  } catch (const std::exception& e) {
    writeLog(QStringLiteral("Error in moveControls: ") + QString::fromUtf8(e.what()));
    return false;
  }
  return skinLaysOut(*pl);
}

void hideUnusedControls() {
  PlaylistForm* f = form();
  CSkinWindow* pl = skinPlaylist();
  if (!f || !pl) return;
  // Relies on the playlist values being numbered without gaps between these two. When several
  // objects carry the same value, the last one found decides.
  for (int v = kValuePlaylist; v <= kValueCases; ++v) {
    const CSkinObject* found = nullptr;
    for (int g = 0; g <= pl->getNbTabGroups(); ++g) {
      const auto& group = pl->getTabGroup(g);
      if (!group || group->getNbTabs() < 1 || !group->getCurrentTab(0)) continue;
      const CSkinTab& tab = *group->getCurrentTab(0);
      for (int o = 1; o <= tab.getNbObjs(); ++o)
        if (const auto& obj = tab.getObj(o); obj && obj->objtype == kTypePlaylist && obj->value == v) found = obj.get();
    }
    if (found) {
      if (QWidget* c = getControlForObject(v, found->valueSpecifier, found)) c->show();
      if (v == kValueAutoadvance) f->Check2.setForeColor(static_cast<std::uint32_t>(found->color));
    } else if (v != kValueFoldersandcases) {
      if (QWidget* c = getControlForObject(v, QString(), nullptr)) c->hide();
    }
  }
  TagNumbers n;
  for (int i = 1; i <= f->btnButton.UBound(); ++i) {
    controls::Button& b = f->btnButton(i);
    // The parent test makes the wiring happen once per button. setParent hides a widget in Qt, so
    // visibility has to be set afterwards.
    if (b.parentWidget() != f) {
      b.setParent(f);
      wireSkinButton(b, *f);
    }
    // Here a short tag takes the numbers of the button before it, unlike in the mouse handlers,
    // where it names no object.
    n = readTag(b.Tag, n);
    b.setVisible(n.g >= 0 && n.t >= 0 && n.o >= 0 && n.g <= pl->getNbTabGroups() && pl->getTabGroup(n.g) &&
                 pl->getTabGroup(n.g)->getCurTab(0) == n.t);
  }
  n = {};
  for (int i = 1; i <= f->txtText.UBound(); ++i) {
    const TextBox& box = f->txtText(i);
    QLineEdit& field = f->textField(i);
    // Filled only while empty, so text typed by the user survives later calls.
    if (field.text().isEmpty() && !box.Text.isEmpty()) field.setText(box.Text);
    // The colours hold red in the lowest byte, but a style sheet wants it first, so the outer
    // bytes are swapped: 0xC08040 becomes #4080c0. Padding to six digits keeps dark colours valid.
    field.setStyleSheet(QStringLiteral("QLineEdit { color: #%1; background: #%2; }")
                            .arg(QString::number(((box.ForeColor & 0xFF) << 16) | (box.ForeColor & 0xFF00) |
                                                     ((box.ForeColor >> 16) & 0xFF), 16).rightJustified(6, u'0'),
                                 QString::number(((box.BackColor & 0xFF) << 16) | (box.BackColor & 0xFF00) |
                                                     ((box.BackColor >> 16) & 0xFF), 16).rightJustified(6, u'0')));
    n = readTag(box.Tag, n);
    field.setVisible(n.g >= 0 && n.t >= 0 && n.o >= 0 && n.g <= pl->getNbTabGroups() && pl->getTabGroup(n.g) &&
                     pl->getTabGroup(n.g)->getCurTab(0) == n.t);
  }
  for (int i = f->txtText.UBound() + 1; i < f->textFieldCount(); ++i) f->textField(i).hide();
}

bool folderListVisible() {
  PlaylistForm* f = form();
  // isHidden looks at the list's own state, so the answer can be true while the window itself is
  // closed; isVisible would then say false.
  return f && !f->LB3().isHidden();
}

bool Visible() {
  const PlaylistForm* f = form();
  return f && f->isVisible();
}

void layOutBuiltIn(PlaylistWindowControls& w, int sw, int sh) {
  const double SW = sw, SH = sh;
  CustomListBox &lb1 = w.LB1(), &lb2 = w.LB2(), &lb3 = w.LB3();
  // LB1's own position serves as the margin for the whole layout, so it must be in place before
  // this runs.
  const double L = lb1.x(), T = lb1.y(), BH = w.btnAdd.height();
  const int mode = settings.playlistWindowMode;
  if (mode == 1 || mode == 2 || mode == 3) {
    if (SW - 3 * L > 0) {
      const double W = (SW - 3 * L) / 2;
      setWidth(lb1, W);
      if (mode == 1) {
        setWidth(lb2, W);
        if (W / 2 - 3 > 0) setWidth(w.cmdDrives, W / 2 - 3);
        setLeft(lb2, L + W + L);
        setLeft(lb3, lb2.x());
        setWidth(lb3, W);
        setLeft(w.cmdDrives, lb2.x());
      } else if (mode == 2) {
        // The divider is the folder list's share of both columns. With SW 1000, L 10 and a divider
        // of 0.2, W is 485: LB3 gets 194 and LB2 776, starting at 214 and ending at 990.
        const double d = playListDivider;
        setWidth(lb2, W * (1 - d) * 2);
        setWidth(lb3, W * d * 2);
        setLeft(lb3, L);
        setLeft(lb2, lb3.x() + lb3.width() + lb3.x());
        setLeft(w.cmdDrives, std::max(lb2.x(), w.btnMode.x() + w.btnMode.width() + 5));
        if ((SW - 16 - w.cmdDrives.x()) / 2 > 0) setWidth(w.cmdDrives, (SW - 16 - w.cmdDrives.x()) / 2);
      } else {
        setWidth(lb2, 2 * W);
        if (W / 2 - 3 > 0) setWidth(w.cmdDrives, std::max(1.0, W / 3 - 3));
        setLeft(lb2, L);
        setLeft(lb3, L);
        setWidth(lb3, lb2.width());
        setLeft(w.cmdDrives, w.btnMode.x() + w.btnMode.width() + 5);
      }
      setLeft(w.cmdFavDirs, w.cmdDrives.x() + w.cmdDrives.width() + 6);
      setWidth(w.cmdFavDirs, w.cmdDrives.width());
    }
    if (SH - 3 * T - BH > 0) {
      // Leaves one and a half button heights below the list for the button row. With SH 500, T 10
      // and buttons 24 high, H is 454, the row starts at 469 and ends at 493.
      const double H = SH - T - 1.5 * BH;
      setHeight(lb1, H);
      if (mode == 1) {
        setHeight(lb2, H / 2);
        if (H / 2 - 10 - w.cmdDrives.height() > 0) {
          setTop(lb3, lb2.y() + lb2.height() + 5);
          // Ends LB3 level with the bottom of LB1, whatever rounding did to LB2.
          setHeight(lb3, T + H - lb3.y());
        }
      } else if (mode == 2) {
        setHeight(lb2, H);
        setHeight(lb3, H);
        setTop(lb3, lb1.y());
      } else {
        setHeight(lb2, H / 2);
        if (H / 2 - 10 - w.cmdDrives.height() > 0) {
          setTop(lb3, lb2.y() + lb2.height() + 5);
          setHeight(lb3, lb2.height() - 5);
        }
      }
    }
    setTop(w.cmdDrives, lb3.y() + lb3.height() + 5);
    setTop(w.cmdFavDirs, w.cmdDrives.y());
  } else if (mode == 0) {
    if (SW - 2 * L > 0) setWidth(lb1, SW - 2 * L);
    if (SH - 3 * T - BH > 0) setHeight(lb1, SH - T - 1.5 * BH);
  }
  // The row hangs on LB1 even in modes 2 and 3, where updateMode hides it; that is why LB1 is
  // sized in every mode handled above.
  const int row = lb1.y() + lb1.height() + 5;
  for (QWidget* c : std::initializer_list<QWidget*>{&w.btnAdd, &w.btnSort, &w.btnPlaylist, &w.cmdSwitchPlaylist,
                                                    &w.btnMode, &w.Check2})
    setTop(*c, row);
  setLeft(w.btnMode, lb1.x() + lb1.width() - w.btnMode.width());
}

void updateMode() {
  keepDividerSound();
  PlaylistForm* f = form();
  if (!f) return;
  const int mode = settings.playlistWindowMode;
  const int screenWidth = screenSize(f).width();
  int width = f->width();
  if (mode != 1 && mode != 2 && mode != 3) {
    f->LB1().show();
    for (QWidget* c : std::initializer_list<QWidget*>{&f->cmdFavDirs, &f->LB2(), &f->cmdDrives, &f->LB3()}) c->hide();
    // Returning to the single list halves a window wider than two thirds of the screen: on 1920
    // pixels, 1600 becomes 800. The doubling for the other modes, below about 914 there, takes 800
    // back to 1600.
    if (width > screenWidth / 1.5) width /= 2;
    if (width > screenWidth) width = screenWidth;
    f->resize(width, f->height());
    // Called directly because Qt sends no resize event when the size stays the same, yet a new
    // mode needs a new layout.
    f->Form_Resize();
    return;
  }
  f->LB1().setVisible(mode == 1);
  for (QWidget* c : std::initializer_list<QWidget*>{&f->LB2(), &f->cmdDrives, &f->LB3(), &f->cmdFavDirs}) c->show();
  if (width < screenWidth / 2.1) width *= 2;
  if (width < screenWidth / 10) width = screenWidth / 10;
  f->resize(width, f->height());
  f->Form_Resize();
  // Only the modes with file and folder lists get here; without a current path they start in the
  // program's working directory.
  ChangeDirectory(CurrentPath.isEmpty() ? QDir::currentPath() : CurrentPath, 0);
}

void updateButtonStatus() {
  PlaylistForm* f = form();
  if (!f) return;
  f->Check2.setSelected(settings.automixActive);
  CSkinWindow* pl = skinPlaylist();
  if (!pl) return;
  TagNumbers n;
  for (int i = 1; i <= f->btnButton.UBound(); ++i) {
    n = readTag(f->btnButton(i).Tag, n);
    const CSkinObject* obj = objectOf(n);
    if (!obj) continue;
    // The window is instance 0: an object of "the window's own deck" asks for deck 0.
    try {
      // The try block surrounds a single button, so one failing value is logged and the remaining
      // buttons are still updated.
      f->btnButton(i).setActive(
          skinGetState(static_cast<ValueId>(obj->value), obj->valueSpecifier, *pl, std::max(obj->player, 0)));
    } catch (const std::exception& e) {
      writeLog(QStringLiteral("Error in updateButtonStatus: ") + QString::fromUtf8(e.what()));
    }
  }
}

// The setting and the global Check2 are kept equal. Only unticking goes further: it empties all
// stored states and, with the crossfader disabled or in output modes 3 and 4, puts it back at 0.5.
void autoAdvanceClicked(bool ticked) {
  settings.automixActive = ticked;
  Check2 = ticked;
  if (ticked) return;
  for (QString& state : autoAdvanceState) state.clear();
  if (settings.disableCrossfader || settings.outputMode == 3 || settings.outputMode == 4) SetCrossfader(0.5f, false);
}

// Lists are told apart by address; any list other than LB1 and LB2 keeps its name.
void restoreListName(CustomListBox& list) {
  if (&list == &LB1()) list.ListBoxName = QStringLiteral("Playlist - Press Add or Double-Click a file from the library to add files");
  else if (&list == &LB2()) list.ListBoxName = QStringLiteral("File listing");
}

void setUpLists() {
  CustomListBox& lb1 = LB1();
  lb1.SeperateBackColor1 = 12 | (12 << 8) | (25 << 16);
  lb1.SeperateBackColor2 = 60 | (50 << 8) | (100 << 16);
  restoreListName(lb1);
  lb1.AnimateItems = true;
  restoreListName(LB2());
  CustomListBox& lb3 = LB3();
  // Columns are set up only when there are none, so calling this again leaves an existing set
  // alone.
  if (lb3.GetNumberOfColumns() == 0) {
    lb3.SetNumberOfColumns(3);
    lb3.SetColumnName(0, QStringLiteral("PathName"), 5);
    lb3.SetColumnName(1, QStringLiteral("PathDepth"));
    lb3.SetColumnName(2, QStringLiteral("PrintName"), 5);
    lb3.SetColumnName(3, QStringLiteral("Icon"));
  }
  lb3.Column_Select = 2;
  lb3.ListBoxName = QStringLiteral("Directory Listing");
  lb3.PrintString = QStringLiteral("%[PrintName]");
  lb3.DirMode = true;
  connectListEvents();
}

// Only the sign of lines counts: 1 and 5 both make one scrollUp call, and 0 or less makes one
// scrollDown call.
void scrollActiveList(int lines) {
  if (!ActiveListBox) return;
  if (lines > 0)
    ActiveListBox->scrollUp();
  else
    ActiveListBox->scrollDown();
}

void UpdateAnimation() {
  for (CustomListBox* list : {&LB1(), &LB2(), &LB3()}) list->UpdateAnimation();
}

}  // namespace turnova::frmPlaylist
