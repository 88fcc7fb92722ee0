// The front end's vocabulary, player counts and list boxes, and the vocabulary files the build
// writes from the same table.
#include <gtest/gtest.h>

#include <map>

#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova_skin_interface.h"
#include "skin/skin_list_box.h"
#include "skin/skin_object.h"

namespace deckcore {
namespace {

// The null owner means these lookups must work from the word tables alone. They ignore case and
// accept a word with or without its "button_" prefix, so "Play", "PLAY" and "button_play" give 46.
// Spaces are not trimmed, so " play" gives 0, the same answer as an unknown word.
TEST(FrontEndVocabulary, WordsGiveTheirIds) {
  TurnovaSkinInterface surface(nullptr);
  const std::pair<const char*, int> values[] = {
      {"Play", 46},           {"PLAY", 46},          {"button_play", 46},    {"Constant", 1},
      {"cuerec", 49},         {"button_cuerec", 49}, {"loop_storemode", 49}, {"vinylcontrol", 178},
      {"finalscratch", 178},  {"mspinky", 178},      {"vinyl_modeinfo", 178}, {" play", 0},
      {"play ", 0},           {"searchfield", 25},   {"button_showfxonedeck", 233}, {"quit", 16},
      {"nonsense", 0},
  };
  for (const auto& [word, id] : values) EXPECT_EQ(surface.getValueId(word), id) << word;
  const std::pair<const char*, int> specifiers[] = {
      {"SELECT", 11}, {"kill", 1}, {"reset", 2}, {"bend", 3}, {"Default", 1}, {"other", 0}};
  for (const auto& [word, id] : specifiers) EXPECT_EQ(surface.getValueSpecifierId(word), id) << word;
  EXPECT_EQ(surface.getObjectTypeId("PlayList"), 15);
  EXPECT_EQ(surface.getObjectTypeId("knob"), 6);
  EXPECT_EQ(surface.getPlayerCount(162), 8);
  EXPECT_EQ(surface.getPlayerCount(225), 8);
  EXPECT_EQ(surface.getPlayerCount(59), 4);
}

// Checks the match in both directions: listed words must be unique with a nonzero id, and the
// words of both tables must appear among them.
TEST(FrontEndVocabulary, TheBuiltListFilesHoldExactlyTheTable) {
  TurnovaSkinInterface surface(nullptr);
  surface.loadVocabulary(TNV_FRONTEND_SETTINGS_DIR);
  std::map<std::string, int> listed;
  for (const VocabularyEntry& e : surface.valueList) {
    EXPECT_NE(e.id, 0) << e.word << " is in no table";
    EXPECT_TRUE(listed.emplace(e.word, e.id).second) << e.word << " listed twice";
  }
  for (const fe::ValueWord& w : fe::kValueWords) {
    const auto found = listed.find(std::string(w.word));
    // An assertion that stops the test is needed here, because the next line dereferences the
    // iterator.
    ASSERT_NE(found, listed.end()) << w.word;
    EXPECT_EQ(found->second, w.id) << w.word;
  }
  for (const auto& [word, id] : skinBaseValueWords()) EXPECT_EQ(listed.count(std::string(word)), 1u) << word;
  // With duplicates refused and the table words found above, equal sizes show that the files hold
  // no further word.
  EXPECT_EQ(listed.size(), std::size(fe::kValueWords) + skinBaseValueWords().size());
  EXPECT_EQ(surface.typeList.size(), skinBaseTypeWords().size());
  EXPECT_EQ(surface.specifierList.size(), 3 + std::size(fe::kSpecifierWords));
}

TEST(FrontEndVocabulary, BrowserListsComeOnlyFromTheBrowser) {
  TurnovaSkinInterface surface(nullptr);
  SkinObject files, other;
  files.valueId = kValueFiles;
  other.valueId = kValuePopupMenu;
  int asked = 0;
  SkinListBox* offered = nullptr;
  // The lambda captures by reference, so assigning offered later changes what the same callback
  // returns.
  surface.browserListBox = [&](SkinObject*, int, const SkinRect&) {
    ++asked;
    return offered;
  };
  EXPECT_EQ(surface.createListBox(&files), nullptr);  // declined: no list, not the engine's
  EXPECT_EQ(surface.createListBox(&other), nullptr);  // the engine's needs a skin
  // Both calls reached the callback, so it is asked for the popup menu too before the engine's own
  // list is considered.
  EXPECT_EQ(asked, 2);
  SkinListBox list(&surface, &files, files.rect);
  offered = &list;
  EXPECT_EQ(surface.createListBox(&files), &list);
}

}  // namespace
}  // namespace deckcore
