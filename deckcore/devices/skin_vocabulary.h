#pragma once
// The control surface's own vocabulary: object type words, value words and the action kinds of
// a mouse button, with their ids, and the list files that describe a vocabulary to authors.
// These ids are the engine's; the main program's vocabulary has ids of its own and the two
// meet only at the bridge.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace deckcore {

enum SkinObjectTypeId : int {
  kTypeNone = 0,
  kTypeText = 1,
  kTypeButton = 2,
  kTypeSlider = 3,
  kTypeSliderRelative = 4,
  kTypeJogWheel = 5,
  kTypeKnob = 6,
  kTypeRotary = 7,
  kTypeListBox = 8,
  kTypeMoveable = 9,
  kTypeResizeWindow = 10,
  kTypeMoveWindow = 11,
  kTypeTextBox = 12,
  kTypeOnLoad = 13,
  kTypeTextPercentage = 14,
  kTypePlaylist = 15,
  kTypeSlider2 = 16,
  kTypeJogWheel2 = 17,
  kTypeSpecial = 18,
  kTypeOnUnload = 19,
};

enum SkinValueId : int {
  kValueNone = 0,
  kValueConstant = 1,
  kValueTabSelect = 2,
  kValueShowWindow = 3,
  kValueWindowPosLeft = 4,
  kValueWindowPosTop = 5,
  kValueWindowHeight = 6,
  kValueWindowWidth = 7,
  kValueCurrentDeck = 8,
  kValueExecuteScript = 9,
  kValueVariable = 10,
  kValueCurrentTime = 11,
  kValueTimeUsed = 12,
  kValueBatteryStatus = 13,
  kValuePopupMenu = 14,
  kValueOpenUrl = 15,
  kValueQuit = 16,
  kValueMinimize = 17,
  kValueDeviceConnect = 18,
  kValueDevicePlayerMap = 19,
  kValueMoveable = 20,
  kValueOption = 21,
  kValueMainMenu = 22,
  kValueTabSelectTemporary = 23,
  kValueTabOrderSelect = 24,
  kValuePlaylist = 26,
  kValueFoldersAndCases = 27,
  kValueFolders = 28,
  kValueFiles = 29,
  kValueAddToPlaylistMenu = 30,
  kValuePlaylistMenu = 31,
  kValueCases = 32,
  kValueAutoAdvance = 33,
  kValueModeMenu = 34,
  kValueSelectDrive = 35,
  kValueFavouriteDirectories = 36,
  kValueSortMenu = 37,
  kValueTitleBar = 38,
  kValueProductName = 39,
  kValueActiveDeck = 41,
  kValueLockWindows = 42,
  kValueHasWindow = 43,
  kValueHasFeature = 44,
  kValueFps = 45,
};

enum SkinValueSpecifierId : int { kSpecifierNone = 0, kSpecifierDefault = 1, kSpecifierReset = 2 };

// The base vocabulary's answers; the word is lower-cased, never trimmed.
int skinObjectTypeIdOf(std::string_view word);
int skinValueIdOf(std::string_view word);
int skinValueSpecifierIdOf(std::string_view word);
// The base vocabulary's type and value words with their ids, in table order (for hosts that
// write their vocabulary lists from their own tables).
std::vector<std::pair<std::string_view, int>> skinBaseTypeWords();
std::vector<std::pair<std::string_view, int>> skinBaseValueWords();

// One line of a vocabulary list file.
struct VocabularyEntry {
  std::string word;
  int id = 0;            // type id, value id, or -1 for specifiers
  std::string keywords;  // " " + second column lower-cased + " ", searched for " word "
  std::string description;
};

// One line of the panel-skin translation file.
struct DictionaryEntry {
  std::string alias;
  std::string valueWord;
  std::string specifier;
};

// The entries of a list file's text, ids still 0: lines of exactly three quoted fields
// separated by `","`; a word beginning with an apostrophe makes the line a comment.
std::vector<VocabularyEntry> parseVocabularyList(std::string_view text);
// The entries of dict.lst's text: comma-separated fields, quoted ones kept whole, at least two.
std::vector<DictionaryEntry> parseDictionary(std::string_view text);

}  // namespace deckcore
