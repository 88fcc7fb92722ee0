// The control vocabulary: the two closed word tables, the list files and their reader.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <set>

#include "bindings/object_names.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "skin/control_vocabulary.h"
#include "skin/object_lists.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

// Each word goes through both lookups, and 0 in a column means that this table does not hold it.
// Outer blanks and letter case do not matter, so "  Button " gives type 2, while a partial or
// extended word such as "button_" gives nothing. The Kelvin sign counts as a k in Unicode case
// folding, so its row fails if the lookup folds more than plain letters.
TEST(ControlVocabulary, WordsGiveTheirIds) {
  struct Case {
    const char* word;
    int type, value;
  } cases[] = {
      {"  Button ", 2, 0}, {"TEXTBOX", 1, 0},   {"rotary 2", 0, 0},    {"", 0, 0},
      {"BPM", 0, 31},      {"bpmsong", 0, 31},  {"cue", 0, 124},       {"button_cue", 0, 124},
      {"playlist", 12, 185}, {"57", 0, 0},      {"\tbutton", 0, 0},    {"button_", 0, 0},
      {"Effect_PFL", 0, 88}, {"cueprefx", 0, 88}, {"\u212Anob", 0, 0},  // Kelvin sign is not "k"
  };
  for (const Case& c : cases) {
    // The Kelvin sign takes three bytes in UTF-8, which a Latin-1 conversion would turn into three
    // unrelated characters.
    const QString word = QString::fromUtf8(c.word);
    EXPECT_EQ(objectTypeFromName(word), c.type) << c.word;
    EXPECT_EQ(valueIdFromName(word), c.value) << c.word;
  }
}

// 224 words over 197 ids means that 27 words are synonyms of another one. Adding a word or an id
// to the table means changing these numbers too.
TEST(ControlVocabulary, ValueTableHolds224WordsOver197Ids) {
  std::set<int> ids;
  std::set<std::string> words;
  for (const VocabularyWord& w : valueWordTable()) {
    ids.insert(w.id);
    words.insert(w.word);
    // The table holds lower case, so looking up the upper-case form also checks that case is
    // ignored.
    EXPECT_EQ(valueIdFromName(QString::fromLatin1(w.word).toUpper()), w.id) << w.word;
  }
  EXPECT_EQ(valueWordTable().size(), 224u);
  // As many distinct words as rows: no word is listed twice, which would leave its id open.
  EXPECT_EQ(words.size(), 224u);
  EXPECT_EQ(ids.size(), 197u);
  // Ids 0 to 200 are 201 numbers; without these four, 197 remain. Together with the highest id
  // below, and as long as no id is negative, every other number up to 200 has a word.
  for (int missing : {0, 6, 7, 15}) EXPECT_EQ(ids.count(missing), 0u) << missing;
  EXPECT_EQ(*ids.rbegin(), 200);
}

// Points the global folder variables at a temporary tree, so that a test writes its own list and
// script files and then reads them into the three vectors.
class ObjectListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    programFolder = root.filePath("program");
    settingsDir = root.filePath("data/settings");
    userSettingsDir = settingsDir + "/someone";
    // Making the user's folder also makes the settings folder above it, where tests write scripts.
    for (const QString& d : {programFolder + "/settings", userSettingsDir}) ASSERT_TRUE(QDir().mkpath(d));
  }
  // The folders are globals that outlive the fixture, while the temporary tree is deleted with it;
  // later tests must not inherit those paths.
  void TearDown() override { programFolder = settingsDir = userSettingsDir = QString(); }

  void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  void writeList(const char* name, const QByteArray& bytes) { write(programFolder + "/settings/" + name, bytes); }
  void read() { readObjectLists(values, types, specifiers); }

  QTemporaryDir root;
  std::vector<ObjectListEntry> values, types, specifiers;
};

// The rows cover a comment (an apostrophe first inside the quotes), a comma within quotes, blanks
// around fields, unquoted fields and both line endings. The comment takes no index, so "pitch" is
// entry 1.
TEST_F(ObjectListsTest, EntriesFollowEntryZeroWithCommentsLeftOut) {
  writeList("objectvalues.lst",
            "\"'comment\",\"x\",\"y\"\r\n"
            "\"pitch\",\"slider knob\",\"Speed, in per cent\"\r\n"
            "  \"cue\" , \"button\",\"\"\n"
            "plain,text textbox ,free help\n");
  read();
  ASSERT_EQ(values.size(), 4u);
  EXPECT_TRUE(values[0].name.isEmpty() && values[0].appliesTo.isEmpty());
  EXPECT_EQ(values[1].name, "pitch");
  EXPECT_EQ(values[1].helpText, "Speed, in per cent");
  EXPECT_EQ(values[2].name, "cue");
  EXPECT_EQ(values[2].appliesTo, "button");
  EXPECT_EQ(values[3].appliesTo, "text textbox");
  // With no file of their own, the other two lists hold just the empty entry zero.
  EXPECT_EQ(types.size(), 1u);
  EXPECT_EQ(specifiers.size(), 1u);
}

// The second entry has two of its three fields when the file ends. It is dropped, the complete
// first entry stays and the error is logged.
TEST_F(ObjectListsTest, AFileEndingInsideAnEntryKeepsWhatWasReadInEveryFile) {
  for (const char* name : {"objectvalues.lst", "objecttypes.lst", "objectspecifiers.lst"}) {
    SCOPED_TRACE(name);
    // All rounds share one temporary tree, so the file of the round before has to go first.
    for (const char* other : {"objectvalues.lst", "objecttypes.lst", "objectspecifiers.lst"})
      QFile::remove(programFolder + "/settings/" + other);
    writeList(name, "\"a\",\"b\",\"c\"\n\"d\",\"e\"\n");
    write(settingsDir + "/intro.djscript", "");
    // Cleared in each round, so the message checked below cannot come from an earlier one.
    lastLogLine.clear();
    read();
    std::vector<ObjectListEntry>& list = QString(name) == "objectvalues.lst"  ? values
                                         : QString(name) == "objecttypes.lst" ? types
                                                                              : specifiers;
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(list[1].name, "a");
    EXPECT_TRUE(lastLogLine.startsWith("Error while opening lists: ")) << lastLogLine.toStdString();
    // Scripts are still added after a list failed to read, and they come behind the entries of the
    // file.
    EXPECT_EQ(specifiers.back().name, "intro.djscript");
    EXPECT_EQ(specifiers.back().appliesTo, "ExecuteScript");
    // Entry zero and "a" make two; the specifiers have the script as a third.
    EXPECT_EQ(list.size(), QString(name) == "objectspecifiers.lst" ? 3u : 2u);
  }
}

// The same file name in both folders gives two entries, not one. Another ending and a folder named
// like a script are left out.
TEST_F(ObjectListsTest, ScriptFilesOfBothSettingsFoldersBecomeSpecifiers) {
  write(settingsDir + "/fade.djscript", "");
  write(userSettingsDir + "/fade.djscript", "");
  write(userSettingsDir + "/notes.txt", "");
  ASSERT_TRUE(QDir().mkpath(settingsDir + "/x.djscript"));
  read();
  ASSERT_EQ(specifiers.size(), 3u);
  EXPECT_EQ(specifiers[1].name, "fade.djscript");
  EXPECT_EQ(specifiers[2].name, "fade.djscript");
  EXPECT_EQ(values.size(), 1u);
}

TEST_F(ObjectListsTest, ShippedListsNameEveryValueWordAndIdsGoBackToWords) {
  // Reads the real lists of the source tree instead of files made by the test.
  programFolder = QString::fromUtf8(TNV_SOURCE_PATH("/data"));
  lastLogLine.clear();
  read();
  EXPECT_FALSE(lastLogLine.startsWith("Error")) << lastLogLine.toStdString();
  std::set<QString> listed;
  // Starts at 1 because entry zero is empty by design and would fail the check.
  for (std::size_t i = 1; i < values.size(); ++i) {
    listed.insert(values[i].name);
    EXPECT_FALSE(values[i].appliesTo.isEmpty()) << values[i].name.toStdString();
  }
  for (const VocabularyWord& w : valueWordTable()) EXPECT_EQ(listed.count(w.word), 1u) << w.word;
  for (const VocabularyWord& w : typeWordTable())
    EXPECT_TRUE(std::any_of(types.begin(), types.end(), [&](auto& e) { return e.name == w.word; })) << w.word;
  EXPECT_GT(specifiers.size(), 1u);

  ensureObjectLists();
  // Both "cue" and "button_cue" have id 124, and this is the one given back. An id without a word,
  // such as 6, comes back as its digits.
  EXPECT_EQ(getValueName(124), "button_cue");
  EXPECT_EQ(getValueName(6), "6");
  EXPECT_EQ(getTypeName(12), "playlist");
  EXPECT_EQ(getTypeName(99), "99");
}

}  // namespace
}  // namespace turnova
