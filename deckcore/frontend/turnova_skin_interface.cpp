/*
 * Turns the words of a skin into the ids the front end works with, and supplies its list boxes.
 * Each lookup tries the front end's own words first and passes the rest to the engine's base
 * class, so a word found in both takes the front end's meaning. The vocabulary list texts at the
 * end are built from the same word tables as the value and specifier lookups, so a word added
 * there appears in both. The application may be absent, and the calls that need it then do nothing
 * or fall back to the base.
 */
#include "frontend/turnova_skin_interface.h"

#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "skin/skin_object.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace deckcore {

TurnovaSkinInterface::TurnovaSkinInterface(Turnova* application, SurfaceSystem* system)
    : SkinInterface(system), owner(application) {
  // Without an application the factory stays empty, and createListBox tests for that. The lambda
  // keeps this object's address, so it must not be called after the surface is gone.
  if (owner)
    browserListBox = [this](SkinObject* object, int player, const SkinRect& rect) {
      return owner->createBrowserListBox(object, player, rect);
    };
}

int TurnovaSkinInterface::getPlayerCount(int valueId) {
  switch (valueId) {
    // These ids address eight slots; the others address the four decks.
    case fe::kWaveformcompleteSampler:
    case fe::kSampler:
    case fe::kSamplercc:
    case fe::kSamplertext:
    case fe::kDropbox:
      return 8;
    default:
      return 4;
  }
}

int TurnovaSkinInterface::getObjectTypeId(const std::string& word) {
  if (toLower(word) == "playlist") return kTypePlaylist;
  return SkinInterface::getObjectTypeId(word);
}

int TurnovaSkinInterface::getValueId(const std::string& word) {
  const std::string lower = toLower(word);
  // Only the incoming word is lowered, so a table entry containing a capital would never match. If
  // a word stood twice, the first entry would win.
  for (const fe::ValueWord& w : fe::kValueWords)
    if (lower == w.word) return w.id;
  return SkinInterface::getValueId(word);
}

int TurnovaSkinInterface::getValueSpecifierId(const std::string& word) {
  const std::string lower = toLower(word);
  for (const fe::SpecifierWord& w : fe::kSpecifierWords)
    if (lower == w.word) return w.id;
  return SkinInterface::getValueSpecifierId(word);
}

SkinListBox* TurnovaSkinInterface::createListBox(SkinObject* object) {
  if (!object) return nullptr;
  // The factory is asked for every list object, whatever its value, and a null result means it
  // declines.
  SkinListBox* list = browserListBox ? browserListBox(object, object->player, object->rect) : nullptr;
  if (list) return list;
  switch (object->valueId) {
    case kValuePlaylist:
    case kValueFoldersAndCases:
    case kValueFolders:
    case kValueFiles:
      return nullptr;  // the browser's own lists: none when it declines
    default:
      return SkinInterface::createListBox(object);
  }
}

void TurnovaSkinInterface::commandLine(const std::string& text) {
  if (owner) owner->handleCommandLine(text, true);
}

void TurnovaSkinInterface::log(const std::string& text) {
  if (owner) owner->writeLog(text);
}

namespace {

// One list line: "word","object types","help text".
std::string listLine(std::string_view word, std::string_view types, std::string_view help) {
  // The parts are put between the quotes unescaped, so a word or help text must not itself contain
  // a double quote.
  return "\"" + std::string(word) + "\",\"" + std::string(types) + "\",\"" + std::string(help) + "\"\n";
}

constexpr std::string_view kValueCarriers = "button slider sliderrelative knob rotary text textbox textpercentage";

}  // namespace

std::string frontEndValueList() {
  std::string text = listLine("'Value word", "Object types that can carry it", "Help text");
  // The engine's base words come first, then the front end's, all with the same carriers.
  for (const auto& [word, id] : skinBaseValueWords()) text += listLine(word, kValueCarriers, "Value " + std::string(word));
  for (const fe::ValueWord& w : fe::kValueWords) text += listLine(w.word, kValueCarriers, "Value " + std::string(w.word));
  return text;
}

std::string frontEndTypeList() {
  std::string text = listLine("'Type word", "Keywords", "Help text");
  // The types a controller's mapped control can take say so (the mapping editor offers them).
  const auto controllerKinds = [](std::string_view word) {
    // Compares the whole word exactly: "knob" becomes "knob midi keyboard hid", while a type
    // outside the list is returned unchanged.
    for (std::string_view w : {"text", "button", "slider", "sliderrelative", "jogwheel", "knob", "rotary", "onload",
                               "onunload", "special"})
      if (word == w) return std::string(word) + " midi keyboard hid";
    return std::string(word);
  };
  for (const auto& [word, id] : skinBaseTypeWords())
    text += listLine(word, controllerKinds(word), "Object type " + intToString(id));
  return text;
}

std::string frontEndSpecifierList() {
  std::string text = listLine("'Specifier word", "Value words it goes with", "Help text");
  // These three are written out here because they are not read from a table as the others are.
  for (std::string_view word : {"default", "kill", "reset"}) text += listLine(word, "", "Specifier");
  for (const fe::SpecifierWord& w : fe::kSpecifierWords) text += listLine(w.word, "", "Specifier");
  return text;
}

}  // namespace deckcore
