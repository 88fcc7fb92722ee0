/*
 * Stands in for the real control surface by answering the engine's calls with bookkeeping instead
 * of effects. Word lists loaded at construction turn words into ids, and input callbacks append a
 * line to the shared events vector, which eventsOf filters by its leading word. Drawing fills an
 * object's rectangle with colourOf and counts it, while blit and fillRect count and then pass on
 * to the base class. The wording of the lines is what tests compare, so changing it changes their
 * expected results.
 */
#include "fake_skin_interface.h"

#include <functional>

#include "devices/skin_vocabulary.h"
#include "skin/skin_list_box.h"
#include "skin/skin_object.h"
#include "skin/skin_window.h"
#include "utils/files.h"
#include "utils/imaging/picture.h"
#include "utils/numbers.h"
#include "utils/paths.h"
#include "utils/text.h"

namespace deckcore::testing {
namespace {

// Keeps a missing object apart from one without a name, so a null pointer can be logged without
// being dereferenced.
std::string objectName(const SkinObject* o) { return o ? (o->name.empty() ? "(unnamed)" : o->name) : "(none)"; }

}  // namespace

FakeSkinInterface::FakeSkinInterface(const std::string& folder)
    : types_(readList(joinPath(folder, "types.lst"))),
      values_(readList(joinPath(folder, "values.lst"))),
      specifiers_(readList(joinPath(folder, "specifiers.lst"))) {}

// Words are lowered here and again in idOf, which makes lookups ignore case.
std::vector<FakeSkinInterface::Word> FakeSkinInterface::readList(const std::string& path) {
  std::vector<Word> words;
  for (const std::string& line : split(readFileToString(path), "\n")) {
    const std::vector<std::string> fields = splitQuoted(trim(line), ",", "\"", true);
    // Skips lines with fewer than two fields, with an empty word, or starting with an apostrophe,
    // which serves as a comment mark.
    if (fields.size() < 2 || fields[0].empty() || fields[0][0] == '\'') continue;
    words.push_back({toLower(fields[0]), toInt(fields[1])});
  }
  return words;
}

// The first match wins when a word is listed twice. An unknown word gives 0, the same id that
// isActionObject takes as not bound, so an entry listed with id 0 looks like a missing one.
int FakeSkinInterface::idOf(const std::vector<Word>& words, const std::string& word) {
  const std::string lower = toLower(trim(word));
  for (const Word& w : words)
    if (w.word == lower) return w.id;
  return 0;
}

// Compare pixels with this function's result, not with a fixed number: an unnamed object's colour
// comes from its address and can change between runs.
unsigned FakeSkinInterface::colourOf(const SkinObject* object) {
  const std::size_t h = object && !object->name.empty() ? std::hash<std::string>{}(object->name)
                                                        : std::hash<const void*>{}(object);
  // Each channel is at least 0x40; low hash bits of 0x010203, for example, become 0x414243.
  // Different objects can still end up with the same colour.
  return static_cast<unsigned>(h & 0xFFFFFFu) | 0x404040u;  // never black, the empty background
}

int FakeSkinInterface::getObjectTypeId(const std::string& word) { return idOf(types_, word); }
int FakeSkinInterface::getValueId(const std::string& word) { return idOf(values_, word); }
int FakeSkinInterface::getValueSpecifierId(const std::string& word) { return idOf(specifiers_, word); }

bool FakeSkinInterface::isActionObject(SkinObject* object) { return object && object->valueId != 0; }

void FakeSkinInterface::executeAction(SkinObject* object, float x, float y, int kind, int button, int keyFlags,
                                      SkinWindow*, int playerIndex, int released) {
  // Coordinates are cut toward zero, so 12.9 is logged as 12. The keys part appears only when
  // flags are set.
  events.push_back("action " + objectName(object) + " at " + intToString(static_cast<int>(x)) + "," +
                   intToString(static_cast<int>(y)) + " kind " + intToString(kind) + " button " +
                   intToString(button) + " player " + intToString(playerIndex) + " released " +
                   intToString(released) + (keyFlags != 0 ? " keys " + intToString(keyFlags) : std::string()));
}

void FakeSkinInterface::executeActionByName(int valueId, const std::string& specifier, int player, int released,
                                            int button) {
  // Starts with "action" too, so eventsOf("action") returns these lines together with those of
  // executeAction.
  events.push_back("action value " + intToString(valueId) + " " + specifier + " player " + intToString(player) +
                   " released " + intToString(released) + " button " + intToString(button));
}

void FakeSkinInterface::handleDrag(SkinObject* object, float x, float y, float lastX, float lastY, int kind,
                                   int buttons, int, SkinWindow*, int playerIndex) {
  // The previous position is written first, the reverse of the parameter order, so the line reads
  // from start to end.
  events.push_back("drag " + objectName(object) + " " + intToString(static_cast<int>(lastX)) + "," +
                   intToString(static_cast<int>(lastY)) + " to " + intToString(static_cast<int>(x)) + "," +
                   intToString(static_cast<int>(y)) + " kind " + intToString(kind) + " buttons " +
                   intToString(buttons) + " player " + intToString(playerIndex));
}

bool FakeSkinInterface::handleKeyInput(SkinObject* focused, int keyCode, int data, bool keyUp, int playerIndex) {
  events.push_back("key " + intToString(keyCode) + " data " + intToString(data) + (keyUp ? " up" : " down") + " on " +
                   objectName(focused) + " player " + intToString(playerIndex));
  return false;
}

void FakeSkinInterface::filesDropped(SkinObject* object, const std::vector<std::string>& texts, int player, float x,
                                     float y) {
  std::string line = "drop on " + objectName(object) + " player " + intToString(player) + " at " +
                     intToString(static_cast<int>(x)) + "," + intToString(static_cast<int>(y)) + ":";
  // Texts are joined by single spaces, so one text containing a space reads like two.
  for (const std::string& t : texts) line += " " + t;
  events.push_back(line);
}

void FakeSkinInterface::clickListColumn(SkinObject* object, int column, int button) {
  events.push_back("list column " + intToString(column) + " of " + objectName(object) + " button " +
                   intToString(button));
}

void FakeSkinInterface::selectFromPopupList(SkinObject* list, const std::vector<SkinListItem*>& chosen, int button,
                                            int) {
  // Only the number of chosen items is logged, not which ones.
  events.push_back("list chosen " + intToString(static_cast<int>(chosen.size())) + " in " + objectName(list) +
                   " button " + intToString(button));
}

void FakeSkinInterface::dragListItems(SkinObject* object, const std::vector<SkinListItem*>& selected) {
  events.push_back("list drag " + intToString(static_cast<int>(selected.size())) + " from " + objectName(object));
}

void FakeSkinInterface::removeListItem(SkinObject* object, SkinListItem*, bool& keep) {
  events.push_back("list remove from " + objectName(object));
  keep = false;
}

SkinListBox* FakeSkinInterface::createListBox(SkinObject* object) {
  // Null objects, other types and popup menus are left to the base class.
  if (!object || object->type != kTypeListBox || object->valueId == kValuePopupMenu)
    return SkinInterface::createListBox(object);
  SkinObjectState* state = object->state(object->player < 0 ? 0 : object->player);
  if (!state) return nullptr;
  // The state owns the widget and callers get a borrowed pointer. Later calls for the same player
  // return it without a second "list made" line.
  if (!state->listBox) {
    state->listBox = std::make_unique<SkinListBox>(this, object, object->rect);
    events.push_back("list made for " + objectName(object));
  }
  return state->listBox.get();
}

void FakeSkinInterface::drawObject(Picture* target, SkinObject* object, int index, SkinWindow*) {
  if (!target || !object) return;
  const SkinRect& r = object->rect;
  // Fills the picture directly rather than through fillRect, so drawing an object raises drawn but
  // not fills.
  target->fillRectangle(static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right),
                        static_cast<int>(r.bottom), colourOf(object));
  object->markDrawn(index);
  ++drawn;
}

void FakeSkinInterface::scrollListBox(SkinObject* object, float x, float y, int, float delta) {
  // The wheel movement is cut to a whole number: a delta of 0.5 is logged as 0.
  events.push_back("wheel " + objectName(object) + " at " + intToString(static_cast<int>(x)) + "," +
                   intToString(static_cast<int>(y)) + " notches " + intToString(static_cast<int>(delta)));
}

void FakeSkinInterface::blit(Picture* target, int x, int y, int width, int height, Picture* source, int sourceX,
                             int sourceY) {
  ++blits;
  SkinInterface::blit(target, x, y, width, height, source, sourceX, sourceY);
}

void FakeSkinInterface::fillRect(Picture* target, int x1, int y1, int x2, int y2, unsigned color) {
  ++fills;
  SkinInterface::fillRect(target, x1, y1, x2, y2, color);
}

std::vector<std::string> FakeSkinInterface::eventsOf(const std::string& kind) const {
  std::vector<std::string> out;
  // The added space makes the kind match as a whole first word, so "drag" does not pick up "list
  // drag" lines.
  for (const std::string& e : events)
    if (hasPrefix(e, kind + " ")) out.push_back(e);
  return out;
}

}  // namespace deckcore::testing
