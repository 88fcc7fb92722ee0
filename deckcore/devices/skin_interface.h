#pragma once
// The engine's control surface: the one object through which skins, controller devices and
// scripts reach the application that hosts them. Everything controllable is addressed by a
// value id, a value-specifier text and a player. The class is a working base: it answers its
// own small vocabulary of window, tab, script and dialog values and leaves every application
// value to a subclass, which hands back to the base whatever it does not know.
//
// Threads: every operation runs on the thread that owns the skin (the host's user-interface
// thread); the interface takes no lock. The yes/no question is asked without blocking that
// thread, and its action runs there too.
#include <string>
#include <vector>

#include "devices/skin_vocabulary.h"
#include "devices/surface_system.h"

namespace deckcore {

class HIDDevice;
class HIDObject;
class Picture;
class Skin;
class SkinFont;
class SkinImageRef;
class SkinListBox;
class SkinListItem;
class SkinObject;
struct SkinObjectState;
class SkinWindow;

// The program's folder: the folder of the engine library (or of the program it is linked into),
// found from the library's own code, never from the current directory.
std::string getApplicationFolder();

class SkinInterface {
 public:
  // Becomes the current interface. system: the machine facts to read (none: the machine).
  explicit SkinInterface(SurfaceSystem* system = nullptr);
  SkinInterface(const SkinInterface&) = delete;
  SkinInterface& operator=(const SkinInterface&) = delete;

  // The virtual operations, in their fixed order.
  virtual SkinListBox* showPopupMenu(SkinWindow* window, int playerIndex, const std::string& menu, int player,
                                     const std::string& text, float x, float y, int unused, bool show);
  virtual ~SkinInterface();
  // Opens the skin's "_popupwindow" fitted into the work area; returns its first object.
  virtual SkinObject* showPopupWindow(SkinWindow* anchor, int playerIndex, float x, float y, float width,
                                      float height, bool relative);
  virtual void showInputBox(int valueId, const std::string& action, int player, const std::string& prompt,
                            const std::string& defaultText);
  // Returns at once; on Yes the action runs on the user-interface thread.
  virtual void askYesNo(int valueId, const std::string& action, int player, const std::string& question);
  // Always empty: the chosen folder reaches the caller only through the action.
  virtual std::string browseForFolder(int valueId, const std::string& action, int player, const std::string& title,
                                      const std::string& defaultFolder, const std::string& filter);
  virtual void browseForFile(int valueId, const std::string& action, int player, const std::string& title,
                             const std::string& fileName, const std::string& defaultFolder, bool open,
                             const std::string& filter);
  virtual int getPlayerCount(int valueId);
  virtual int getObjectTypeId(const std::string& word);
  virtual int getValueId(const std::string& word);
  virtual int getValueSpecifierId(const std::string& word);
  virtual std::string getText(int valueId, const std::string& specifier, int player);
  virtual bool getState(int valueId, const std::string& specifier, int player, SkinWindow* window);
  virtual double getValue(int valueId, const std::string& specifier, int player);
  virtual double getMinimum(int valueId, const std::string& specifier, int player);
  virtual double getMaximum(int valueId, const std::string& specifier, int player);
  virtual double getRelative(int valueId, const std::string& specifier, int player);
  virtual void setValue(int valueId, const std::string& specifier, int player, double value);
  virtual void setRelative(int valueId, const std::string& specifier, int player, double fraction);
  // specifier: the object's own, which an application may change (its text becomes the search).
  virtual void setText(int valueId, std::string& specifier, int player, const std::string& text);
  virtual void resetValue(int valueId, const std::string& specifier, int player);
  virtual SkinListBox* createListBox(SkinObject* object);
  virtual void beginDrag(SkinObject* source, int player, const std::vector<std::string>& texts);
  virtual void filesDropped(SkinObject* object, const std::vector<std::string>& texts, int player, float x, float y);
  virtual void applyInputBoxResult(const std::string& text);
  virtual void commandLine(const std::string& text);
  virtual void handleDrag(SkinObject* object, float x, float y, float lastX, float lastY, int kind, int buttons,
                          int keyFlags, SkinWindow* window, int playerIndex);
  virtual void executeAction(SkinObject* object, float x, float y, int kind, int button, int keyFlags,
                             SkinWindow* window, int playerIndex, int released);
  virtual void executeActionByName(int valueId, const std::string& specifier, int player, int released, int button);
  virtual void scrollListBox(SkinObject* object, float x, float y, int keyFlags, float delta);
  virtual void addScaled(int valueId, const std::string& specifier, int player, double step, double factor,
                         int unused1, int unused2);
  virtual bool handleKeyInput(SkinObject* focused, int keyCode, int data, bool keyUp, int playerIndex);
  virtual void addRelative(int valueId, const std::string& specifier, int player, double delta);
  virtual void clickListColumn(SkinObject* object, int column, int button);
  virtual void selectFromPopupList(SkinObject* list, const std::vector<SkinListItem*>& chosen, int button,
                                   int unused);
  virtual void dragListItems(SkinObject* object, const std::vector<SkinListItem*>& selected);
  virtual void removeListItem(SkinObject* object, SkinListItem* item, bool& keep);
  virtual void updateSpecialOutput(HIDDevice* device, HIDObject* output, int mappedPlayer, int playerIndex);
  virtual void drawObject(Picture* target, SkinObject* object, int index, SkinWindow* window);
  // Re-reads the object's text, state or value and marks it for redraw when it changed.
  virtual void updateObject(SkinObject* object, int playerIndex);
  virtual bool isActionObject(SkinObject* object);
  virtual void blit(Picture* target, int x, int y, int width, int height, Picture* source, int sourceX, int sourceY);
  virtual void fillRect(Picture* target, int x1, int y1, int x2, int y2, unsigned color);
  virtual void beginFill(Picture* target, int kind);
  virtual void endFill();
  virtual void fillGradient(Picture* target, int x1, int y1, int x2, int y2, unsigned colorA, unsigned colorB,
                            bool horizontal);
  virtual void fillRectTransparent(Picture* target, float x1, float y1, float x2, float y2, unsigned color,
                                   int transparency);
  virtual void drawLine(Picture* target, int x1, int y1, int x2, int y2, float width, unsigned color, float unused);
  virtual void beginLines(Picture* target, float width);
  virtual void endLines();
  virtual void log(const std::string& text);
  virtual void drawTextObject(Picture* target, SkinObject* object, int player, int index);
  virtual void drawButton(Picture* target, SkinObject* object, int player, int index, SkinWindow* window);
  virtual void drawSlider(Picture* target, SkinObject* object, int player, int index);
  virtual void drawKnob(Picture* target, SkinObject* object, int player, int index, double value);
  virtual void drawTextInRect(Picture* target, const std::string& text, float left, float top, float right,
                              float bottom, unsigned color, SkinFont* font, int alignment, SkinObjectState* state,
                              bool scroll);
  virtual void drawObjectText(Picture* target, const std::string& text, SkinObject* object, int index,
                              unsigned color, SkinFont* font);
  virtual void drawText(Picture* target, const std::string& text, float x, float y, float width, float height,
                        unsigned color, SkinFont* font, int unused, int ellipsis, int alignment);
  virtual void measureText(Picture* target, const std::string& text, float* width, float* height, SkinFont* font);
  virtual void drawImageRef(Picture* target, SkinImageRef* image, float x, float y, bool lit, int unused);

  // Reads the three vocabulary list files of the folder, once; a folder that is not an
  // absolute path is refused.
  void loadVocabulary(const std::string& folder);
  // The word of the first list entry with that id, else the id in decimal.
  std::string lookupTypeName(int typeId) const;
  std::string lookupValueName(int valueId) const;
  // Maps a panel-skin action text through support/dict.lst to the object's value id and
  // specifier; true for an exact alias.
  bool translateObjectText(const std::string& text, SkinObject* object);

  // The machine facts the interface reads.
  SurfaceSystem& system() const { return *system_; }
  double now() const { return system_->now(); }

  // Reports a refused input through log(), once for each distinct text.
  void logOnce(const std::string& text);

  // Members, in their declared order.
  std::string applicationFolder;
  Skin* skin = nullptr;  // not owned; set by the host (a Skin made over this interface sets it)
  double startTime = 0;
  std::string inputText;
  std::string inputPrompt;
  bool inputBoxOpen = false;
  int pendingValueId = 0;
  std::string pendingAction;
  int pendingPlayer = 0;
  int activeDeck = 0;
  bool windowsLocked = false;
  bool ctrlHeld = false, altHeld = false, shiftHeld = false;
  bool quitRequested = false;
  void* ownerWindow = nullptr;
  void* deviceChangeWindow = nullptr;
  double deviceChangeTime = 0;
  bool windowChanged = false;
  bool windowMoved = false;
  bool windowResized = false;
  float targetFrameRate = 30;
  double measuredFrameRate = 30.0;
  SkinObject* dragSource = nullptr;
  int dragPlayer = 0;
  std::vector<std::string> dragList;
  bool dragging = false;
  SkinObject* dragOverList = nullptr;
  bool fillBatch = false;
  bool lineBatch = false;
  bool partialRedraw = true;
  bool vocabularyLoaded = false;
  std::vector<VocabularyEntry> typeList, valueList, specifierList;
  bool dictionaryLoaded = false;
  std::vector<DictionaryEntry> dictionary;

  // Depth of script runs started inside other script runs, kept by the scripts.
  int scriptDepth = 0;
  // Rotated knobs drawn, and of those the ones whose picture had to be rotated anew.
  long knobDraws = 0;
  long knobRenders = 0;

 protected:
  // The player a control acts on: its own where it names one, else the window's.
  int actingPlayer(SkinObject* object, int playerIndex);

 private:
  // Runs the action of a dialog with the chosen text.
  void runDialogAction(int valueId, const std::string& action, int player, const std::string& chosen);
  // The window form of a specifier: windows named by it and the player it may name.
  std::vector<SkinWindow*> windowsNamed(const std::string& specifier, int& player);
  std::string tabName(const std::string& specifier);
  bool tabShown(const std::string& specifier, int player, SkinWindow* window);
  void setWindowGeometry(int valueId, const std::string& specifier, int player, double value);
  // The button actions (skin_interface_actions.cpp).
  void selectTab(const std::string& specifier, int player, SkinWindow* window);
  void toggleWindows(const std::string& specifier, int player);
  void runWindowCommand(SkinObject* object, int player);
  void minimizeWindows();
  void openAddress(const std::string& specifier);
  void showInExplorer(const std::string& specifier);
  void selectTabOrder(SkinObject* object, float x, float y, SkinWindow* window, int player, int playerIndex);
  void dragDivider(SkinObject* object, float x, float y, float lastX, float lastY, int buttons, SkinWindow* window);
  // The list object of the window "_popupwindow", none when the skin has none.
  SkinObject* popupListObject();

  SurfaceSystem* system_;
  std::vector<std::string> loggedOnce_;
};

// The most recently constructed interface (process-wide); none before the first.
SkinInterface* currentSkinInterface();

// The text a dialog inserts for "%value%": into a "script:" action as one quoted argument (its
// quotes doubled so the script reads them as a break within one argument, its line breaks
// turned into blanks), so chosen or typed text never becomes script code; elsewhere unchanged.
std::string insertDialogText(const std::string& action, const std::string& text);

}  // namespace deckcore
