/*
 * Lets a test feed the widgets through the surface they already talk to, and then read back what
 * they did. Texts go in and out through one map keyed by value, specifier and player, while writes
 * and notifications are appended to plain lists in the order they came. The drawing calls are
 * noted and then passed on to SkinInterface, so pictures are still produced.
 */
#pragma once
// Shared by the list and text widget tests: a control surface over an injected clock that keeps
// value texts, records the list notifications, and measures text with fixed metrics (7 pixels
// a byte, 17 high) unless asked to use the real fonts.
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "devices/skin_interface.h"
#include "devices/testing/recording_skin_interface.h"
#include "skin/skin_list_box.h"
#include "utils/numbers.h"

namespace deckcore::testing {

// Made before the interface, which reads the clock when it is built.
struct WidgetClock {
  FakeSurfaceSystem clock;
};

// Bases are built in the order listed, so the clock exists before SkinInterface receives its
// address. As a member of this class it would be built too late.
class WidgetSurface : public WidgetClock, public SkinInterface {
 public:
  WidgetSurface() : SkinInterface(&clock) {}

  std::string getText(int valueId, const std::string& specifier, int player) override {
    // An unknown key reads as empty text, and the lookup adds it to the map.
    return texts[{valueId, specifier, player}];
  }
  void setText(int valueId, std::string& specifier, int player, const std::string& text) override {
    texts[{valueId, specifier, player}] = text;
    // Keeps every write in order, including repeated ones, where the map holds only the latest.
    written.push_back(text);
  }
  void measureText(Picture* target, const std::string& text, float* width, float* height, SkinFont* font) override {
    if (realFonts) return SkinInterface::measureText(target, text, width, height, font);
    // Counts bytes, not characters: "abc" is 21 wide, and a two-byte UTF-8 letter is 14. Either
    // result pointer may be null.
    if (width) *width = 7.0f * static_cast<float>(text.size());
    if (height) *height = 17;
  }
  void drawText(Picture* target, const std::string& text, float x, float y, float width, float height, unsigned color,
                SkinFont* font, int unused, int ellipsis, int alignment) override {
    ++textsDrawn;
    SkinInterface::drawText(target, text, x, y, width, height, color, font, unused, ellipsis, alignment);
  }
  void drawObjectText(Picture* target, const std::string& text, SkinObject* object, int index, unsigned color,
                      SkinFont* font) override {
    objectTexts.push_back(text);
    SkinInterface::drawObjectText(target, text, object, index, color, font);
  }
  void clickListColumn(SkinObject*, int column, int button) override {
    events.push_back("column " + intToString(column) + " button " + intToString(button));
  }
  void selectFromPopupList(SkinObject*, const std::vector<SkinListItem*>& chosen, int button, int x) override {
    // Rows 2 and 3 chosen with button 1 at x 40 give "click 1 x 40: 2 3"; with no rows the line
    // ends at the colon.
    std::string line = "click " + intToString(button) + " x " + intToString(x) + ":";
    for (SkinListItem* r : chosen) line += " " + intToString(r->index);
    events.push_back(line);
  }
  void dragListItems(SkinObject*, const std::vector<SkinListItem*>& selected) override {
    events.push_back("drag " + intToString(static_cast<int>(selected.size())));
  }
  void removeListItem(SkinObject*, SkinListItem* item, bool& keep) override {
    // An item whose first text is exactly "keep" refuses its removal. The emptiness check comes
    // first, so an item without texts is never indexed.
    keep = !item->texts.empty() && item->texts[0] == "keep";
    events.push_back(std::string(keep ? "keep " : "remove ") + intToString(item->index));
  }
  void log(const std::string& text) override { events.push_back("log " + text); }

  bool realFonts = false;
  std::map<std::tuple<int, std::string, int>, std::string> texts;
  std::vector<std::string> written;
  std::vector<std::string> events;
  int textsDrawn = 0;
  std::vector<std::string> objectTexts;
};

}  // namespace deckcore::testing
