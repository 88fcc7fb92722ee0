#pragma once
// Test support: a control surface for the skin engine's tests. Its words come from small .lst
// fixture files ("word","id" a line), every action, drag, key, drop and list notification is
// logged as one text line, and each object is drawn as a flat colour of its own, so a test can
// tell from the pixels which object covers a point.
#include <string>
#include <vector>

#include "devices/skin_interface.h"

namespace deckcore::testing {

class FakeSkinInterface : public SkinInterface {
 public:
  // Reads types.lst, values.lst and specifiers.lst of the folder (missing files: no words).
  explicit FakeSkinInterface(const std::string& vocabularyFolder);

  // The flat colour (0x00BBGGRR) the object is drawn in: made from its name, else its address.
  static unsigned colourOf(const SkinObject* object);

  int getObjectTypeId(const std::string& word) override;
  int getValueId(const std::string& word) override;
  int getValueSpecifierId(const std::string& word) override;
  // Objects bound to a value are the action objects.
  bool isActionObject(SkinObject* object) override;
  void executeAction(SkinObject* object, float x, float y, int kind, int button, int keyFlags, SkinWindow* window,
                     int playerIndex, int released) override;
  void executeActionByName(int valueId, const std::string& specifier, int player, int released, int button) override;
  void handleDrag(SkinObject* object, float x, float y, float lastX, float lastY, int kind, int buttons, int keyFlags,
                  SkinWindow* window, int playerIndex) override;
  bool handleKeyInput(SkinObject* focused, int keyCode, int data, bool keyUp, int playerIndex) override;
  void filesDropped(SkinObject* object, const std::vector<std::string>& texts, int player, float x, float y) override;
  void clickListColumn(SkinObject* object, int column, int button) override;
  void selectFromPopupList(SkinObject* list, const std::vector<SkinListItem*>& chosen, int button, int unused) override;
  void dragListItems(SkinObject* object, const std::vector<SkinListItem*>& selected) override;
  void removeListItem(SkinObject* object, SkinListItem* item, bool& keep) override;
  // A list object's widget, made on first use in the state of its player (players below 0: 0).
  SkinListBox* createListBox(SkinObject* object) override;
  void drawObject(Picture* target, SkinObject* object, int index, SkinWindow* window) override;
  void scrollListBox(SkinObject* object, float x, float y, int keyFlags, float delta) override;
  // Counted, then drawn as the base draws them.
  void blit(Picture* target, int x, int y, int width, int height, Picture* source, int sourceX, int sourceY) override;
  void fillRect(Picture* target, int x1, int y1, int x2, int y2, unsigned color) override;
  void log(const std::string& text) override { events.push_back("log " + text); }

  // Lines of the given kind ("action", "drag", "key", "drop", "list", "log").
  std::vector<std::string> eventsOf(const std::string& kind) const;

  std::vector<std::string> events;
  int blits = 0, fills = 0, drawn = 0;

 private:
  struct Word {
    std::string word;
    int id;
  };
  static std::vector<Word> readList(const std::string& path);
  static int idOf(const std::vector<Word>& words, const std::string& word);
  std::vector<Word> types_, values_, specifiers_;
};

}  // namespace deckcore::testing
