#pragma once
// The second front end's control surface: the engine's SkinInterface with the front end's value
// vocabulary (frontend_vocabulary.h), its player counts and its browser list boxes. Operations it
// does not replace stay the engine's, and every case it does not know goes to the base.
//
// Threads: the window thread only, as its base.
#include <functional>
#include <string>

#include "devices/skin_interface.h"

namespace deckcore {

class Skin;
class SkinListBox;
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
  // The texts of the decks', chains' and application's values (turnova_texts.h); other ids
  // are the engine's.
  std::string getText(int valueId, const std::string& specifier, int player) override;
  // The browser's list box for a list object; other objects fall back to the engine's.
  SkinListBox* createListBox(SkinObject* object) override;
  // A command line handed over by a second start.
  void commandLine(const std::string& text) override;
  // The front end's actions; loadsong and forceloadsong load their specifier, a path, as it is.
  void executeAction(SkinObject* object, float x, float y, int kind, int button, int keyFlags, SkinWindow* window,
                     int playerIndex, int released) override;
  void log(const std::string& text) override;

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
