#pragma once
// The second front end's control surface: the engine's SkinInterface with the front end's value
// vocabulary (frontend_vocabulary.h), its player counts and its browser list boxes. Operations it
// does not replace stay the engine's, and every case it does not know goes to the base.
//
// Threads: the window thread only, as its base.
#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "devices/skin_interface.h"

namespace deckcore {

class Skin;
class SkinListBox;
class SkinListItem;
class SkinObject;
struct SkinRect;
class Turnova;

class TurnovaSkinInterface : public SkinInterface {
 public:
  // owner: the application object (none in tests that need no application).
  explicit TurnovaSkinInterface(Turnova* owner);

  int getPlayerCount(int valueId) override;
  int getObjectTypeId(const std::string& word) override;
  int getValueId(const std::string& word) override;
  int getValueSpecifierId(const std::string& word) override;
  // The product name is the application's title; other texts are the engine's for now.
  std::string getText(int valueId, const std::string& specifier, int player) override;
  // The browser's list box for a list object; other objects fall back to the engine's.
  SkinListBox* createListBox(SkinObject* object) override;
  // A command line handed over by a second start.
  void commandLine(const std::string& text) override;
  // The front end's actions; loadsong and forceloadsong load their specifier, a path, as it is.
  void executeAction(SkinObject* object, float x, float y, int kind, int button, int keyFlags, SkinWindow* window,
                     int playerIndex, int released) override;
  void log(const std::string& text) override;

  // ---- Action dispatcher (action_dispatcher.cpp, actions_*.cpp) ----
  // One choice of a popup list: a header row has no value and takes the header colour.
  struct PopupRow {
    std::string text, specifier;
    bool current = false;
    bool header = false;
  };
  // Fills the list of the skin window "_popupwindow" with rows of (text, value, specifier,
  // player) and opens it at the pointer in the object's window; the last current row is made
  // current. Choosing a row runs its value word with its specifier. Nothing without that window.
  void openPopupList(SkinObject* object, float x, float y, int player, const std::string& value,
                     const std::vector<PopupRow>& rows, unsigned headerColor = 0x808080);
  // Default-kind presses and releases of buttons, by group; false: not this group's value.
  bool runTransportAction(SkinObject* object, int valueId, int player, int keyFlags, bool released);
  bool runLoopEffectAction(SkinObject* object, float x, float y, int valueId, int player, bool released);
  bool runInputVideoAction(SkinObject* object, float x, float y, int valueId, int player, SkinWindow* window);
  // A skin window's picture aspect ratio for a player, by window name (0: the picture's own).
  double windowAspectRatio(const std::string& windowName, int player) const;
  std::map<std::string, std::array<double, 4>> aspectRatios;
  // Movements of jog wheels, platters and encoders (actions_jog_input.cpp): deck nudges, bends,
  // scratches and platter following, loop moves and steps, list scrolling; a factor of 0 is 1.
  void addScaled(int valueId, const std::string& specifier, int player, double input, double factor, int timeMs,
                 int unused) override;
  void addRelative(int valueId, const std::string& specifier, int player, double delta) override;
  // A named command of the value "keyboard" (actions_named_commands.cpp), pressed and released.
  void runNamedCommand(SkinObject* object, int player, bool released);
  // The list box of the skin window "_popupwindow", or none.
  SkinListBox* popupListBox();
  // Drags on the disc, a special title bar and the touchpad; rows dragged out of file and
  // playlist lists; keys for the search field and the keyboard mapping (actions_keys_drags.cpp).
  void handleDrag(SkinObject* object, float x, float y, float lastX, float lastY, int kind, int buttons,
                  int keyFlags, SkinWindow* window, int playerIndex) override;
  void dragListItems(SkinObject* object, const std::vector<SkinListItem*>& selected) override;
  bool handleKeyInput(SkinObject* focused, int keyCode, int data, bool keyUp, int playerIndex) override;
  std::string keyTextBefore_;  // the focused object's text when its last key went down
  // ---- end of action dispatcher ----

  // The browser's list-box factory (the application's by default; none when it declines).
  std::function<SkinListBox*(SkinObject*, int player, const SkinRect&)> browserListBox;

  Turnova* const owner;
  void* dragCursor = nullptr;
  void* instanceHandle = nullptr;  // the launcher's
  // A skin the skin-change action has loaded; the frame loop swaps it in between two frames.
  Skin* pendingSkin = nullptr;
};

// The three vocabulary list files' texts, made from the front end's table and the engine's base
// words: objectvalues.lst, objecttypes.lst and objectspecifiers.lst.
std::string frontEndValueList();
std::string frontEndTypeList();
std::string frontEndSpecifierList();

}  // namespace deckcore
