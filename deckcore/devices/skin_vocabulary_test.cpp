// The control surface's own words and ids, the vocabulary list files and the panel-skin
// translation file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "devices/skin_interface.h"
#include "devices/testing/recording_skin_interface.h"
#include "skin/skin.h"
#include "skin/skin_object.h"

namespace deckcore {
namespace {

namespace fs = std::filesystem;
using testing::FakeSurfaceSystem;
using testing::RecordingSkinInterface;

// A folder of its own for each test that needs files, removed with its content when the object
// goes out of scope.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/surface_vocab_XXXXXX";
    path = mkdtemp(pattern);
  }
  ~TempFolder() { fs::remove_all(path); }
  void write(const std::string& name, const std::string& bytes) const {
    // Creates the folders in between, so that a name such as "support/dict.lst" can be written
    // directly.
    fs::create_directories(fs::path(path + "/" + name).parent_path());
    std::ofstream(path + "/" + name, std::ios::binary) << bytes;
  }
  std::string path;
};

// Each row goes through all three lookups, because one word can have a meaning in several:
// "playlist" is type 15 and value 26, but no specifier. The row with a leading space shows that
// words are not trimmed.
TEST(SkinVocabulary, WordsGiveTheBaseIds) {
  struct Case {
    const char* word;
    int type, value, specifier;
  } cases[] = {
      {"TitleBar", 11, 38, 0}, {"playlist", 15, 26, 0}, {"moveable", 9, 20, 0}, {" button", 0, 0, 0},
      {"option", 0, 21, 0},    {"showinexplorer", 0, 21, 0}, {"Default", 0, 0, 1}, {"kill", 0, 0, 1},
      {"reset", 0, 0, 2},      {"none", 0, 0, 0},         {"button", 2, 0, 0},   {"FPS", 0, 45, 0},
  };
  FakeSurfaceSystem system;
  SkinInterface surface(&system);
  for (const Case& c : cases) {
    EXPECT_EQ(surface.getObjectTypeId(c.word), c.type) << c.word;
    EXPECT_EQ(surface.getValueId(c.word), c.value) << c.word;
    EXPECT_EQ(surface.getValueSpecifierId(c.word), c.specifier) << c.word;
  }
}

// Until a list is loaded, a name lookup answers with the id as text, so 9 gives "9". After
// loading, the same id gives its word.
TEST(SkinVocabulary, ValueNamesComeFromTheShippedListOnceRead) {
  FakeSurfaceSystem system;
  SkinInterface surface(&system);
  EXPECT_EQ(surface.lookupValueName(9), "9");
  EXPECT_EQ(surface.lookupTypeName(2), "2");
  // The program folder of the build holds the shipped lists.
  surface.loadVocabulary(surface.applicationFolder + "/settings");
  EXPECT_EQ(surface.lookupValueName(9), "executescript");
  EXPECT_EQ(surface.lookupTypeName(2), "button");
  EXPECT_GT(surface.specifierList.size(), 0u);
}

TEST(SkinVocabulary, ListLinesAreThreeQuotedFields) {
  // 1 << 20 is 1048576 bytes, well over the parser's limit of 65536.
  const std::string big(1 << 20, 'x');
  const std::string text =
      "\"executescript\",\"Button Slider\",\"runs a script\"\r\n"
      "\"'executescript\",\"button\",\"comment\"\r\n"
      "\"two\",\"fields\"\r\n"
      "\"four\",\"a\",\"b\",\"c\"\r\n"
      "\"" + big + "\",\"button\",\"x\"\r\n"
      "\"bad\xff\xfe\",\"button\",\"x\"\r\n"
      "\"quit\",\"button\",\"ends\"";
  // Of the seven lines only the first and the last survive. The others fail in turn for a leading
  // apostrophe, two fields, four fields, excess length and bytes that are not UTF-8.
  const std::vector<VocabularyEntry> entries = parseVocabularyList(text);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].word, "executescript");
  EXPECT_EQ(entries[0].keywords, " button slider ");
  EXPECT_EQ(entries[0].description, "runs a script\r");  // the carriage return stays
  // The last line has no line ending, so there is no carriage return to keep.
  EXPECT_EQ(entries[1].description, "ends");
}

TEST(SkinVocabulary, WindowNamesBecomeShowWindowSpecifiers) {
  TempFolder folder;
  folder.write("objectspecifiers.lst", "\"left\",\"windowposleft\",\"x\"\n");
  FakeSurfaceSystem system;
  SkinInterface surface(&system);
  Skin skin(&surface);
  skin.addWindow(std::make_unique<SkinWindow>())->name = "browser";
  skin.addWindow(std::make_unique<SkinWindow>());  // no name: adds nothing
  surface.loadVocabulary(folder.path);
  // One entry comes from the file and one from the named window. The window's entry is expected
  // last, which the back() checks below rely on.
  ASSERT_EQ(surface.specifierList.size(), 2u);
  EXPECT_EQ(surface.specifierList.back().word, "browser");
  EXPECT_EQ(surface.specifierList.back().keywords, " showwindow ");
  EXPECT_EQ(surface.specifierList.back().id, -1);
}

TEST(SkinVocabulary, DictionaryMapsPanelTextsToValues) {
  TempFolder folder;
  // The three lines cover a quoted entry, an unquoted one with the %n pattern, and a single field,
  // which the parser drops.
  folder.write("support/dict.lst", "\"play_a\",\"play\",\"1\"\r\nhotcue,hotcue,%n\r\nlonely\r\n");
  FakeSurfaceSystem system;
  RecordingSkinInterface surface(&system);
  surface.applicationFolder = folder.path;
  SkinObject object;
  // Panel texts are matched with their case, unlike vocabulary words, so "Play_a" finds nothing.
  EXPECT_FALSE(surface.translateObjectText("Play_a", &object));
  EXPECT_TRUE(surface.translateObjectText("play_a", &object));
  EXPECT_EQ(object.valueId, surface.getValueId("play"));
  EXPECT_EQ(object.valueSpecifier, "1");

  SkinObject cue;
  // The call returns false and still fills in the specifier, with the 3 taking the place of %n. A
  // false result therefore does not mean that the object is unchanged.
  EXPECT_FALSE(surface.translateObjectText("hotcue 3", &cue));
  EXPECT_EQ(cue.valueSpecifier, "3");
  SkinObject other;
  other.valueSpecifier = "kept";
  // A second number no longer fits the pattern, and here the object keeps what it had.
  EXPECT_FALSE(surface.translateObjectText("hotcue 3 4", &other));
  EXPECT_EQ(other.valueSpecifier, "kept");
  EXPECT_EQ(other.valueId, 0);
}

// Vocabulary and dict.lst are found from the library's own place, never the current directory.
TEST(SkinVocabulary, FilesPlantedInTheCurrentDirectoryAreNeverRead) {
  TempFolder planted;
  planted.write("objectvalues.lst", "\"planted\",\"button\",\"x\"\n");
  planted.write("support/dict.lst", "\"planted\",\"play\",\"1\"\n");
  const fs::path before = fs::current_path();
  // The current directory belongs to the whole process, so it is put back at the end, before the
  // planted folder is removed. The checks in between are EXPECT, which carry on after a failure
  // and so still reach that line.
  fs::current_path(planted.path);
  FakeSurfaceSystem system;
  // Built after the directory change, so that an application folder taken from the current
  // directory would show up in the checks below.
  RecordingSkinInterface surface(&system);
  EXPECT_NE(surface.applicationFolder, planted.path);
  EXPECT_EQ(surface.applicationFolder.front(), '/');
  // A relative folder and an empty one must both load nothing and leave vocabularyLoaded false.
  surface.loadVocabulary(".");
  surface.loadVocabulary("");
  EXPECT_TRUE(surface.valueList.empty());
  EXPECT_FALSE(surface.vocabularyLoaded);
  SkinObject object;
  EXPECT_FALSE(surface.translateObjectText("planted", &object));
  fs::current_path(before);
}

TEST(SkinVocabulary, TheLatestInterfaceIsTheCurrentOne) {
  FakeSurfaceSystem system;
  SkinInterface first(&system);
  EXPECT_EQ(currentSkinInterface(), &first);
  {
    SkinInterface second(&system);
    EXPECT_EQ(currentSkinInterface(), &second);
  }
  // Built after the second interface is gone, it must take over although the first one still
  // exists.
  SkinInterface third(&system);
  EXPECT_EQ(currentSkinInterface(), &third);
}

}  // namespace
}  // namespace deckcore
