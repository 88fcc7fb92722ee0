#pragma once
// The engine skin as the control surface uses it: windows, folders, the screen origin, the
// active window, and the scripts, triggers, variables, colours and fonts the skin owns.
//
// Threads: the thread that owns the skin (the host's user-interface thread) only.
#include <memory>
#include <string>
#include <vector>

#include "skin/skin_color.h"
#include "skin/skin_font.h"
#include "skin/skin_variable.h"
#include "skin/skin_window.h"

namespace deckcore {

class SkinInterface;
class SkinScript;
class SkinScriptTrigger;

class Skin {
 public:
  // The interface then refers to this skin as its skin; the skin never belongs to it.
  explicit Skin(SkinInterface* owner);
  virtual ~Skin();
  Skin(const Skin&) = delete;
  Skin& operator=(const Skin&) = delete;

  // The window of that name (exact case), or none.
  SkinWindow* getWindow(const std::string& windowName) const;
  SkinWindow* addWindow(std::unique_ptr<SkinWindow> window);

  // The script of that name, found again or made: a file of the skin folder, an inline
  // "script:" text, or a file inside the skin or settings folder. None for anything else.
  SkinScript* getScript(const std::string& scriptName);
  // The script of that name, or a new one made from the text.
  SkinScript* getInlineScript(const std::string& scriptName, const std::string& text);
  // Stops the player's run of every script of that name (a pending wait is dropped).
  void cancelScriptRun(const std::string& scriptName, int player);
  // Resumes the waits that are due and polls the triggers; the host calls it once a frame.
  void runTimedScripts();

  // Value of the variable (name ignoring case); empty when there is none.
  std::string getVariable(const std::string& variableName);
  void setVariable(const std::string& variableName, const std::string& value);
  // Marks the variable as saved with the skin state, adding it with the value when new.
  void keepVariable(const std::string& variableName, const std::string& value);

  // Takes the trigger over.
  void addTrigger(std::unique_ptr<SkinScriptTrigger> trigger);
  // Deletes every trigger of that name (ignoring case).
  void removeTriggers(const std::string& triggerName);

  // 0x00BBGGRR from r/g/b elements, a skin colour's name, or "#" and hexadecimal digits.
  unsigned parseColor(const std::string& definition) const;
  // The font of that name; unknown names give "default", which is made when missing.
  SkinFont* getFont(const std::string& fontName);

  SkinInterface* owner;
  std::vector<std::unique_ptr<SkinWindow>> windows;
  std::string folder;          // the skin's folder
  std::string settingsFolder;  // the other folder scripts may be read from
  float originX = 0, originY = 0;  // where window position 0,0 lies on the screen
  SkinWindow* activeWindow = nullptr;
  int activePlayer = 0;
  std::vector<std::unique_ptr<SkinScript>> scripts;
  std::vector<std::unique_ptr<SkinScriptTrigger>> triggers;
  std::vector<SkinVariable> variables;
  std::vector<SkinColor> colors;
  std::vector<std::unique_ptr<SkinFont>> fonts;

 private:
  SkinScript* addScript(std::unique_ptr<SkinScript> script);
  // The file a script name stands for, when it lies inside the skin or settings folder.
  std::string resolveScriptFile(const std::string& scriptName) const;

  std::size_t lastVariable_ = 0;
  bool pollingTriggers_ = false;
};

}  // namespace deckcore
