#pragma once
// The skin's actions: one event on one skin object becomes a command (skinObjectAction), and
// every other input path (keys, controllers, menus, scripts) presses the default action of a
// value id as a skin button would (skinPressButton). The mouse handlers that feed them are in
// skin_mouse.h; the default actions by value id in action_chains.h.
// User-interface thread only. Nothing here traps errors: an error ends the call and reaches
// its caller.
#include <QString>

#include <functional>

namespace turnova {

class CSkinObject;
class CSkinWindow;
struct ProgramDragSource;

// Runs an object's action for a press (released false, also every drag step) or a release of
// the mouse buttons in buttons (1 left, 2 right, 4 middle, 8 double click) at x, y of the
// window, for player (the window instance, unless the object keeps its own player).
void skinObjectAction(CSkinObject& obj, int x, int y, int buttons, int shift, bool released, CSkinWindow& window,
                      int player);
// Who runs the object actions: the skin's own dispatch, unless a test watches them instead.
using SkinObjectActionHandler =
    std::function<void(CSkinObject& obj, int x, int y, int buttons, int shift, bool released, CSkinWindow& window,
                       int player)>;
void setSkinObjectActionHandler(SkinObjectActionHandler handler);  // empty: the skin's own again

// Runs the onload objects of the group's current tab (of the player, or of the window instance
// tabOf) for the player, as a left press at 0, 0 in the window (buttons/tab_buttons.cpp): what a
// tab does when it comes to the front.
class CSkinTabGroup;
void runOnloadObjects(CSkinWindow& window, CSkinTabGroup& group, int player);
void runOnloadObjects(CSkinWindow& window, CSkinTabGroup& group, int tabOf, int player);

// Presses (released 0) or releases (any other number, such as the controllers' -1) the default
// action of a value id for a player, through a passing button object on the deck window.
void skinPressButton(int released, int valueId, const QString& specifier, int player);

// The page boxes "C" and "S" of the console object: a click inside one chooses its page.
void skinConsoleClick(const CSkinObject& obj, int x, int y);
// The console object's page: 0 the log list, 1 the statistics.
inline int consolePage = 0;

// The one rule for which player an object acts on, whatever the gesture: its own player when
// the skin gives one of the decks 0-3, or slots 4-5 for the sampler's values (sampler,
// samplercc, samplertext, waveformcomplete_sampler); else the given one (the window instance).
int objectActionPlayer(const CSkinObject& obj, int player);
bool objectKeepsItsPlayer(const CSkinObject& obj);

// Starts a drag of a deck's track or a sampler slot's file. The default runs a QDrag with the
// program's drag data; tests put in their own.
using SkinDragStarter = std::function<void(const ProgramDragSource& source, const QString& file)>;
void setSkinDragStarter(SkinDragStarter starter);

}  // namespace turnova
