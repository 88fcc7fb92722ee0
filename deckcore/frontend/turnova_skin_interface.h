#pragma once
// The second front end's control surface: the engine's SkinInterface with the front end's value
// vocabulary (frontend_vocabulary.h), its player counts and its browser list boxes. Operations it
// does not replace stay the engine's, and every case it does not know goes to the base.
//
// Threads: the window thread only, as its base.
#include <functional>
#include <optional>
#include <string>

#include "devices/skin_interface.h"

namespace deckcore {

class Skin;
class SkinListBox;
class SkinObject;
struct SkinRect;
class Turnova;
class TurnovaPlayer;
class EffectGroup;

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

  // ---- Values: numbers, states and typed text (turnova_values.cpp, turnova_states.cpp,
  // turnova_text_input.cpp). Player 8 or more, and 4 to 7 but for the sampler's ids, set nothing.
  double getValue(int valueId, const std::string& specifier, int player) override;
  double getMinimum(int valueId, const std::string& specifier, int player) override;
  double getMaximum(int valueId, const std::string& specifier, int player) override;
  double getRelative(int valueId, const std::string& specifier, int player) override;
  void setValue(int valueId, const std::string& specifier, int player, double value) override;
  void setRelative(int valueId, const std::string& specifier, int player, double fraction) override;
  void resetValue(int valueId, const std::string& specifier, int player) override;
  bool getState(int valueId, const std::string& specifier, int player, SkinWindow* window) override;
  // The specifier is the object's own: the search field and the purchase form change it.
  void setText(int valueId, std::string& specifier, int player, const std::string& text) override;
  // ---- end of values

  // The browser's list-box factory (the application's by default; none when it declines).
  std::function<SkinListBox*(SkinObject*, int player, const SkinRect&)> browserListBox;

  Turnova* const owner;
  void* dragCursor = nullptr;
  void* instanceHandle = nullptr;  // the launcher's
  // A skin the skin-change action has loaded; the frame loop swaps it in between two frames.
  Skin* pendingSkin = nullptr;

  // ---- Values (turnova_values.cpp, turnova_states.cpp, turnova_text_input.cpp) ----
 private:
  std::optional<double> deckValue(TurnovaPlayer& d, int valueId, const std::string& specifier, int player);
  std::optional<double> effectValue(TurnovaPlayer& d, const std::string& specifier);
  bool setDeckValue(TurnovaPlayer& d, int valueId, const std::string& specifier, int player, double v);
  void setEffectValue(TurnovaPlayer& d, const std::string& specifier, double v);
  void setSurroundValue(TurnovaPlayer& d, const std::string& specifier, double v);
  bool bounds(int valueId, const std::string& specifier, int player, double& low, double& high);
  bool heldInBounds(int valueId, const std::string& specifier);
  double remainingTime(TurnovaPlayer& d, const std::string& specifier);
  double beatPhaseOffset();
  bool tempoControlOn(TurnovaPlayer& d, int player);
  bool pluginAddress(TurnovaPlayer& d, const std::string& specifier, EffectGroup*& chain, int& slot, int& parameter);
  // The decks' clock (the mixer's), which blinking and seek times follow.
  double deckClock();
  // A controller's pitch display told a new speed: the platter follow resynchronises.
  void reportSpeed(TurnovaPlayer& d, double s);
  bool deckState(TurnovaPlayer& d, int valueId, const std::string& specifier, int player, SkinWindow* window,
                 bool& state);
  // ---- end of values ----
};

// The three vocabulary list files' texts, made from the front end's table and the engine's base
// words: objectvalues.lst, objecttypes.lst and objectspecifiers.lst.
std::string frontEndValueList();
std::string frontEndTypeList();
std::string frontEndSpecifierList();

}  // namespace deckcore
