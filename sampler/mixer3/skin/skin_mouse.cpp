#include "skin/skin_mouse.h"

#include <QCursor>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

#include "bindings/midi_bindings.h"
#include "decks/deck_state.h"
#include "options/options_dialog.h"
#include "shell/exact_time.h"
#include "shell/log.h"
#include "shell/number_text.h"
#include "shell/settings.h"
#include "shell/shell_windows.h"
#include "shell/switches.h"
#include "skin/object_ids.h"
#include "skin/skin.h"
#include "skin/skin_actions.h"
#include "skin/skin_errors.h"

namespace turnova {
namespace {

// ---- walking the objects ----

// Calls f(group number, tab number, object number, object) for every object on the current tab
// of each tab group of the instance, in drawing order. The tab and its count are taken once per
// group, so an action that switches tabs does not change the walk it is part of.
template <class F>
void walkObjects(CSkinWindow& window, int instance, F&& f) {
  for (int g = 0; g <= window.getNbTabGroups(); ++g) {
    const std::shared_ptr<CSkinTabGroup> group = window.getTabGroup(g);
    if (!group) continue;
    const std::shared_ptr<CSkinTab> tab = group->getCurrentTab(instance);
    if (!tab) continue;
    const int tabNumber = group->getCurTab(instance);
    const int count = tab->getNbObjs();
    for (int i = 1; i <= count; ++i)
      if (const std::shared_ptr<CSkinObject> obj = tab->getObj(i)) f(g, tabNumber, i, obj);
  }
}

// Strictly inside, as the window layer's hit test.
bool hits(const CSkinObject& obj, int x, int y) {
  const CExtendedRect& r = *obj.position;
  return x > r.left && x < r.right && y > r.top && y < r.bottom;
}

const QString& actionFor(const CSkinObject& obj, int button) {
  static const QString none;
  if (button & 1) return obj.leftButtonAction;
  if (button & 2) return obj.rightButtonAction;
  if (button & 4) return obj.centerButtonAction;
  return none;
}

bool isDefault(const QString& action) { return action == u"default" || action == u"value"; }

// The remembered object of a press, when its group, tab and number still name one.
std::shared_ptr<CSkinObject> rememberedObject(CSkinWindow& window, const CSkinWindowStateData& ws) {
  if (ws.curUseTabGroup < 0 || ws.curUseTabGroup > window.getNbTabGroups()) return nullptr;
  const std::shared_ptr<CSkinTabGroup> group = window.getTabGroup(ws.curUseTabGroup);
  if (!group || ws.curUseTab < 0 || ws.curUseTab > group->getNbTabs()) return nullptr;
  const std::shared_ptr<CSkinTab> tab = group->getTab(ws.curUseTab);
  if (!tab || ws.curUse < 1 || ws.curUse > tab->getNbObjs()) return nullptr;
  return tab->getObj(ws.curUse);
}

// A knob's specifier: the value's own part, and the sensitivity after "|" when there are
// exactly two parts. A sensitivity of 0 or one that is no number counts as 1.
struct KnobSpecifier {
  QString specifier;
  double factor = 1;
};
KnobSpecifier splitKnobSpecifier(const QString& text) {
  const QStringList parts = text.split(u'|');
  KnobSpecifier k{parts.value(0).trimmed(), 1};
  if (parts.size() == 2) {
    const double f = valOf(parts[1]);
    if (f > 0) k.factor = f;
  }
  return k;
}

void logWarning(const char* handler, const std::exception& e) {
  writeLog(QStringLiteral("Warning: %1: %2").arg(QLatin1String(handler), QString::fromUtf8(e.what())), true);
}

// ---- the title-bar drag ----

std::function<QPoint()>& cursorSource() {
  static std::function<QPoint()> source;
  return source;
}
std::optional<QPoint>& eventPointer() {
  static std::optional<QPoint> at;
  return at;
}
QPoint cursorPos() {
  if (cursorSource()) return cursorSource()();
  return eventPointer() ? *eventPointer() : QCursor::pos();
}

struct TitleBarDrag {
  QPointer<QWidget> host;
  CSkinWindow* window = nullptr;
  int instance = 0;
  bool snap = true;
  double startMs = 0;
  QPoint cursor;  // where the pointer was pressed
  QPoint start;   // where the window was then
  QPoint placed;  // where the drag last put it
};
std::optional<TitleBarDrag>& titleBarDrag() {
  static std::optional<TitleBarDrag> drag;
  return drag;
}

// p: where the drag put the window. Not host.pos(): on X11 that is the place the server last
// confirmed, which can still be an earlier step's.
void snapWindow(QWidget& host, QPoint p) {
  const QScreen* screen = host.screen();
  if (!screen) return;
  const QRect s = screen->geometry();
  const int w = host.width(), h = host.height();
  const auto near = [](int a, int b) { return std::abs(a - b) < kSnapDistance; };
  if (near(p.x(), s.left())) p.setX(s.left());
  if (near(p.y(), s.top())) p.setY(s.top());
  if (near(p.x() + w, s.left() + s.width())) p.setX(s.left() + s.width() - w);
  if (near(p.y() + h, s.top() + s.height())) p.setY(s.top() + s.height() - h);
  // Below another window only.
  for (QWidget* other : programWindowsInOrder()) {
    if (!other || other == &host || !other->isVisible()) continue;
    const QRect f = other->geometry();
    const int bottom = f.top() + f.height();
    const auto between = [&](int edge) { return edge > f.left() && edge < f.left() + f.width(); };
    if (near(p.y(), bottom) && (between(p.x()) || between(p.x() + w))) p.setY(bottom);
    if (near(p.x(), f.left()) && near(p.y(), bottom)) p.setX(f.left());
  }
  host.move(p);
}

void endTitleBarDrag() {
  std::optional<TitleBarDrag>& drag = titleBarDrag();
  if (!drag) return;
  const TitleBarDrag ended = *drag;
  drag.reset();
  if (ended.window && ended.instance < ended.window->getNbStateInfos())
    ended.window->getStateInfo(ended.instance).Resizing = false;
  if (ended.host && ended.snap) snapWindow(*ended.host, ended.placed);
}

void startTitleBarDrag(QWidget* host, CSkinWindow& window, int instance, int shift) {
  window.getStateInfo(instance).Resizing = true;
  titleBarDrag() = TitleBarDrag{host, &window, instance, (shift & 1) == 0, exactTimeMs(), cursorPos(), host->pos(), host->pos()};
}

// The host follows the pointer; after the time limit the drag ends where it is.
void stepTitleBarDrag() {
  std::optional<TitleBarDrag>& drag = titleBarDrag();
  if (!drag) return;
  if (exactTimeMs() - drag->startMs > kTitleBarDragLimitMs) {
    endTitleBarDrag();
    return;
  }
  // From where the drag started, not from the window's place now: the server confirms each
  // move later, and until then the window reports an earlier step's place.
  drag->placed = drag->start + (cursorPos() - drag->cursor);
  if (drag->host) drag->host->move(drag->placed);
}

// ---- hover ----

// Clears the hover of the objects other skin windows last showed under the pointer; the
// instances of this window are left alone.
void clearHoverElsewhere(const CSkinWindow& here) {
  if (!appSkin) return;
  const auto clear = [&](CSkinWindow* w, int instance) {
    if (!w || w == &here || instance >= w->getNbStateInfos()) return;
    const std::shared_ptr<CSkinObject>& obj = w->getStateInfo(instance).mouseOverObject;
    if (!obj || instance >= obj->getNbStateInfos()) return;
    CSkinObjectStateData& s = obj->getStateInfo(instance);
    if (s.mouseover) s.dirty = true;
    s.mouseover = false;
  };
  for (int i = 0; i <= 3; ++i) {
    clear(&appSkin->player, i);
    clear(&appSkin->Main, 0);
    clear(&appSkin->fx, i);
    clear(&appSkin->playlist, 0);
    for (int n = 1; n <= appSkin->getNbWindows(); ++n) clear(appSkin->getWindow(n), i);
  }
}

void releaseObject(CSkinObject& obj, int x, int y, int button, int shift, CSkinWindow& window, int instance) {
  skinObjectAction(obj, x, y, button, shift, true, window, instance);
  CSkinObjectStateData& s = obj.getStateInfo(instance);
  s.mouseDown = false;
  s.dirty = true;
}

}  // namespace

void setSkinCursorSource(std::function<QPoint()> source) { cursorSource() = std::move(source); }

SkinPointerEvent::SkinPointerEvent(QPoint global) : outer_(eventPointer()) { eventPointer() = global; }
SkinPointerEvent::~SkinPointerEvent() { eventPointer() = outer_; }

std::vector<QWidget*> programWindowsInOrder() {
  std::vector<QWidget*> windows{frmMain()};
  for (QWidget* w : deckForms) windows.push_back(w);
  for (QWidget* w : fxForms) windows.push_back(w);
  windows.push_back(frmPlaylistWindow());
  return windows;
}

void skinMouseDown(CSkinWindow& window, int x, int y, int button, int shift, QWidget* host, int instance) {
  CSkinWindowStateData& ws = window.getStateInfo(instance);
  bool learned = false;
  walkObjects(window, instance, [&](int g, int tabNumber, int i, const std::shared_ptr<CSkinObject>& obj) {
    if (learned || !hits(*obj, x, y)) return;
    if (obj->value == kValueTitlebar && !settings.lockWindows && !ws.Resizing && host)
      startTitleBarDrag(host, window, instance, shift);
    if (obj->objtype == kTypeButton && actionFor(*obj, button).isEmpty()) return;
    ws.curUsed = true;
    ws.curUseTabGroup = g;
    ws.curUseTab = tabNumber;
    ws.curUse = i;
    CSkinObjectStateData& s = obj->getStateInfo(instance);
    s.mouseDown = true;
    s.dirty = true;
    if (learnMode && obj->value != kValueDropbox && obj->value != kValueTouchpad) {
      // The press binds instead of acting, when the button has an action to bind.
      if (((button & 1) && !obj->leftButtonAction.isEmpty()) || ((button & 2) && !obj->rightButtonAction.isEmpty())) {
        if (learnToKeyboard) frmOptions::learnFromObject(obj->objtype, obj->value, obj->valueSpecifier, obj->player, instance);
        else frmMidi::learnFromObject(obj->objtype, obj->value, obj->valueSpecifier, obj->player, instance);
        learned = true;
      }
      return;
    }
    skinObjectAction(*obj, x, y, button, shift, false, window, instance);
  });
  if (learned) return;
  ws.mouseX = x;
  ws.mouseY = y;
}

void skinMouseUp(CSkinWindow& window, int x, int y, int button, int shift, int instance) {
  CSkinWindowStateData& ws = window.getStateInfo(instance);
  if (titleBarDrag() && titleBarDrag()->window == &window && titleBarDrag()->instance == instance) {
    // The window ends where the pointer was let go, also when its last move was not seen.
    stepTitleBarDrag();
    endTitleBarDrag();
  }
  ws.Resizing = false;
  walkObjects(window, instance, [&](int, int, int i, const std::shared_ptr<CSkinObject>& obj) {
    if (!obj->getStateInfo(instance).mouseDown) return;
    releaseObject(*obj, x, y, button, shift, window, instance);
    if (ws.curUsed && ws.curUse == i) ws.curUsed = false;
  });
  // The remembered object left the current tabs while the button was held.
  if (ws.curUsed && ws.curUseTabGroup >= 1)
    if (const std::shared_ptr<CSkinObject> obj = rememberedObject(window, ws))
      releaseObject(*obj, x, y, button, shift, window, instance);
  ws.curUsed = false;
}

void skinMouseMove(CSkinWindow& window, int x, int y, int button, int shift, int instance) {
  if (titleBarDrag() && titleBarDrag()->window == &window && titleBarDrag()->instance == instance) stepTitleBarDrag();
  clearHoverElsewhere(window);
  CSkinWindowStateData& ws = window.getStateInfo(instance);
  walkObjects(window, instance, [&](int, int, int i, const std::shared_ptr<CSkinObject>& obj) {
    CSkinObjectStateData& s = obj->getStateInfo(instance);
    if (s.mouseDown && i != ws.curUse) skinMouseDrag(*obj, x, y, ws.mouseX, ws.mouseY, button, shift, window, instance);
    if (hits(*obj, x, y)) {
      if ((!ws.curUsed || button == 0) && !s.mouseover) {
        s.mouseover = true;
        s.dirty = true;
        ws.mouseOverObject = obj;
      }
      if (button != 0) s.dirty = true;
    } else if (s.mouseover) {
      s.mouseover = false;
      s.dirty = true;
    }
  });
  // The held object follows the pointer even when its tab is no longer current.
  if (ws.curUsed)
    if (const std::shared_ptr<CSkinObject> obj = rememberedObject(window, ws))
      skinMouseDrag(*obj, x, y, ws.mouseX, ws.mouseY, button, shift, window, instance);
  ws.mouseX = x;
  ws.mouseY = y;
}

void skinMouseLeave(CSkinWindow& window, int instance) {
  if (instance >= window.getNbStateInfos()) return;
  walkObjects(window, instance, [&](int, int, int, const std::shared_ptr<CSkinObject>& obj) {
    CSkinObjectStateData& s = obj->getStateInfo(instance);
    if (!s.mouseover) return;
    s.mouseover = false;
    s.dirty = true;
  });
}

void skinMouseDrag(CSkinObject& obj, int x, int y, int previousX, int previousY, int button, int shift,
                   CSkinWindow& window, int player) {
  if ((button & 7) == 0) return;
  const QString& action = actionFor(obj, button);
  const bool ownPlayer = objectKeepsItsPlayer(obj);
  const int p = ownPlayer ? obj.player : player;
  const int record = ownPlayer ? 0 : player;
  if (obj.objtype == kTypeSlider || obj.value == kValueTouchpad || obj.value == kValueWaveformcomplete) {
    skinObjectAction(obj, x, y, button, shift, false, window, player);
  } else if (obj.value == kValueDisc && (action == u"bend" || isDefault(action))) {
    // The hand's height on the disc; the deck's jog step turns its changes into movement.
    checkedAt(players, p).jogValue = static_cast<float>(y);
  } else if (obj.objtype == kTypeKnob && isDefault(action)) {
    const KnobSpecifier k = splitKnobSpecifier(obj.valueSpecifier);
    const double position = skinGetValueRel(obj.value, k.specifier, p) + (previousY - y) / (k.factor * 60);
    skinSetValueRel(obj.value, k.specifier, std::clamp(position, 0.0, 1.0), p);
  } else if (obj.objtype == kTypeText && obj.drawType == 3 && isDefault(action)) {
    obj.getStateInfo(record).param += previousX - x;
  }
}

void skinObjectDblClick(CSkinObject& obj, int x, int y, int shift, CSkinWindow& window, int player) {
  const int p = objectActionPlayer(obj, player);
  if (!obj.doubleClickAction.isEmpty()) {
    skinObjectAction(obj, x, y, 8, shift, false, window, p);
    skinObjectAction(obj, x, y, 8, shift, true, window, p);
    return;
  }
  int& last = window.getStateInfo(0).lastMouseButton;
  if (last == 0) last = 1;
  skinObjectAction(obj, x, y, last, shift, false, window, p);
}

void skinMouseDblClick(CSkinWindow& window, int x, int y, int, int shift, QWidget*, int instance) {
  try {
    CSkinWindowStateData& ws = window.getStateInfo(instance);
    ws.curUsed = false;
    walkObjects(window, instance, [&](int g, int tabNumber, int i, const std::shared_ptr<CSkinObject>& obj) {
      if (!hits(*obj, x, y)) return;
      ws.curUsed = true;
      ws.curUseTabGroup = g;
      ws.curUseTab = tabNumber;
      ws.curUse = i;
      CSkinObjectStateData& s = obj->getStateInfo(instance);
      s.mouseDown = true;
      s.dirty = true;
      skinObjectDblClick(*obj, x, y, shift, window, instance);
    });
    ws.mouseX = x;
    ws.mouseY = y;
  } catch (const std::exception& e) {
    if (debugMode) throw;
    logWarning("skinMouseDblClick", e);
  }
}

namespace {
SkinWheelHandler& wheelHandler() {
  static SkinWheelHandler handler;
  return handler;
}
}  // namespace

void setSkinWheelHandler(SkinWheelHandler handler) { wheelHandler() = std::move(handler); }

void skinMouseWheelMove(CSkinWindow& window, int x, int y, int steps, int keyState, int instance) {
  if (const auto& handler = wheelHandler()) return handler(window, x, y, steps, keyState, instance);
  try {
    double step = steps / 30.0;
    if (keyState == 4) step /= 10;
    walkObjects(window, instance, [&](int, int, int, const std::shared_ptr<CSkinObject>& obj) {
      if (!hits(*obj, x, y) || obj->value == kValuePause) return;
      const int p = objectActionPlayer(*obj, instance);
      QString specifier = obj->valueSpecifier;
      double objectStep = step;
      if (obj->objtype == kTypeKnob) {
        const KnobSpecifier k = splitKnobSpecifier(specifier);
        specifier = k.specifier;
        objectStep /= k.factor;
      }
      const double position = skinGetValueRel(obj->value, specifier, p) + objectStep;
      skinSetValueRel(obj->value, specifier, std::clamp(position, 0.0, 1.0), p);
    });
  } catch (const std::exception& e) {
    logWarning("skinMouseWheelMove", e);
  }
}

}  // namespace turnova
