#pragma once
// The default actions of skin buttons, by value id. A button whose action text is "value" or
// "default" acts through two tables: its press runs the press handler of its value id, its
// release the release handler. Each table holds at most one handler per id, so the order in
// which ids are tested never matters; an id without a handler does nothing and leaves the
// dispatcher's handled flag cleared, so its fallback words get their turn.
//
// Each unit that carries out default actions has one registration function that puts its
// handlers into the tables; registerObjectActionHandlers (action_registry.cpp) calls them all
// once, before the first lookup. A unit adds its function there.
//
// User-interface thread only. Handlers trap no errors: an error ends the call and reaches the
// caller of skinObjectAction.
#include <QString>

#include <functional>

namespace turnova {

class CSkinObject;
class CSkinWindow;

// One event on one skin object as the dispatcher hands it on.
struct ObjectAction {
  CSkinObject& object;
  CSkinWindow& window;  // the object's window; a handler that acts on another window keeps that local
  QString action;       // the action text chosen by the mouse button ("value" reads as "default")
  int x = 0, y = 0;     // window pixels; 0, 0 when not from the mouse
  int buttons = 0;      // 1 left, 2 right, 4 middle, 8 double click
  int shift = 0;        // 1 Shift, 2 Ctrl, 4 Alt
  bool released = false;
  int player = 0;    // deck 0-3, 4 the preview player, or a sampler slot: the object's own when it keeps one
  int instance = 0;  // the window instance the event came from
  bool handled = true;  // cleared by a handler that finds nothing to do

  int valueId() const;
  const QString& specifier() const;
  // The number the specifier begins with (0 when none): "4|1" gives 4, "-2" gives -2.
  double number() const;
};

using ObjectActionHandler = std::function<void(ObjectAction&)>;

// Sets the handler of a value id in the press or release table and gives back the one it
// replaced (empty when none), so a test can put it back.
ObjectActionHandler setPressAction(int valueId, ObjectActionHandler handler);
ObjectActionHandler setReleaseAction(int valueId, ObjectActionHandler handler);

// Runs the handler of the action's value id; without one, clears handled and gives false.
bool runPressChain(ObjectAction& action);
bool runReleaseChain(ObjectAction& action);

// Calls every unit's registration function; run once by the first lookup.
void registerObjectActionHandlers();

}  // namespace turnova
