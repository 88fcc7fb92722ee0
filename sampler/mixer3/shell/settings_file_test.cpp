/*
 * Checks SaveIni and OpenINI against real files in a temporary folder: defaults, round trips,
 * hand-edited files, files cut short and writes that fail. Most cases set values, save, call
 * resetRun so nothing survives in memory, and then read the file back. The state under test is
 * global (settings, the frmPlaylist statics, the windows and the load flags), so SetUp and
 * resetRun must put it back before a case can trust what it reads. Items are handled in written
 * form, quotes included, and item number N sits at index N - 1 of such a list.
 */
#include "shell/settings_file.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <QDir>
#include <QFile>
#include <QWidget>

#include <bit>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>

#include "decks/deck_state.h"
#include "library/playlist_window.h"
#include "platform/audio/testing/jack_test_server.h"
#include "platform/forms/prompter.h"
#include "platform/forms/twips.h"
#include "shell/app_globals.h"
#include "shell/defaults.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/machine_facts.h"
#include "shell/main_loop.h"
#include "shell/settings.h"
#include "shell/settings_items.h"
#include "shell/shell_test_support.h"
#include "shell/shell_windows.h"
#include "shell/switches.h"
#include "skin/object_lists.h"
#include "skin/scripting.h"
#include "skin/skin.h"
#include "tags/id3v2_tag.h"
#include "tags/tag_files.h"
#include "ci_skip.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

// The expected text of a save of the defaults. It holds the mark @MUSIC@ where the music folder
// goes, because that path differs between users.
const QString kGolden = QString::fromUtf8(TNV_SOURCE_PATH("/tests/fixtures/settings/dj.ini"));

// A value of any item's form, compared bit for bit.
using ItemValue = std::variant<std::monostate, int, float, double, bool, QString>;

// Items without a ref have no storage in the program and give the empty alternative. For the
// others, ref() gives a typed pointer and the value is copied out, so a later reset does not
// change a snapshot.
ItemValue valueOf(const SettingsItem& item) {
  if (!item.ref) return {};
  return std::visit([](auto p) -> ItemValue {
    if constexpr (std::is_same_v<decltype(p), std::monostate>) return {};
    else return *p;
  }, item.ref());
}

// A value other than the default, made from the item's number.
void setOtherValue(const SettingsItem& item) {
  // The numbers differ per item, so a value read into a neighbour's place shows up: item 59 as an
  // int gets 59 * 7 + 3 = 416, item 60 gets 423.
  const int n = item.number;
  std::visit([n](auto p) {
    using P = decltype(p);
    // The tiny floats and doubles have no short decimal form, so digits lost in writing show up.
    // The text holds the characters a written item has to protect: quotes, a comma, CR LF, a lone
    // LF and a backslash.
    if constexpr (std::is_same_v<P, int*>) *p = n * 7 + 3;
    else if constexpr (std::is_same_v<P, float*>) *p = (n + 0.1f) * 1e-7f;
    else if constexpr (std::is_same_v<P, double*>) *p = (n + 1.0 / 3.0) * 1e-12;
    else if constexpr (std::is_same_v<P, bool*>) *p = !*p;
    else if constexpr (std::is_same_v<P, QString*>) *p = QStringLiteral("v%1 \"q\", a,b\r\nnext\nline \\").arg(n);
  }, item.ref());
}

// Floats and doubles are compared as bit patterns, since == would take 0.0 and -0.0 for equal and
// a NaN for different from itself. The index check comes first because std::get throws when b
// holds another type.
bool sameBits(const ItemValue& a, const ItemValue& b) {
  if (a.index() != b.index()) return false;
  if (auto* f = std::get_if<float>(&a)) return std::bit_cast<std::uint32_t>(*f) == std::bit_cast<std::uint32_t>(std::get<float>(b));
  if (auto* d = std::get_if<double>(&a)) return std::bit_cast<std::uint64_t>(*d) == std::bit_cast<std::uint64_t>(std::get<double>(b));
  return a == b;
}

// Splits a settings file into its items in written form (quotes kept).
QStringList writtenItems(const QString& text) {
  // A quote flips the quoted state, and separators count only outside quotes. The text 1,"a,b"
  // followed by CR LF gives two items: 1 and "a,b" with its quotes.
  QStringList items;
  QString current;
  bool quoted = false, any = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'"') quoted = !quoted;
    if (!quoted && (c == u',' || c == u'\r' || c == u'\n')) {
      // CR LF counts as one separator; taken as two it would add an empty item at each line end
      // and shift the numbers of all items after it.
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      items << current;
      current.clear();
      any = false;
      continue;
    }
    current += c;
    any = true;
  }
  // Keeps a last item that no separator follows. After a closing line end nothing is pending, so
  // no empty item is added.
  if (any) items << current;
  return items;
}

// Writes items (written form) on the table's lines.
// The forced log lines written so far.
QString loggedText() { return QString::fromUtf8(testing::readAll(logFilePath())); }

// Lays the items out as djIniText does, moving to a new line when the table's line number rises. A
// list shorter than the table is allowed: writing stops at the first item number past its end.
QByteArray onTableLines(const QStringList& items) {
  QString text;
  int line = 1;
  bool first = true;
  for (const SettingsItem& item : settingsItems()) {
    if (item.number > items.size()) break;
    while (line < item.line) {
      text += QStringLiteral("\r\n");
      ++line;
      first = true;
    }
    if (!first) text += u',';
    text += items[item.number - 1];
    first = false;
  }
  return (text + QStringLiteral("\r\n")).toUtf8();
}

// Gives each case its own settings folders and log, and a program state equal to a fresh start.
class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::testApp();
    userSettingsDir = xdg.path() + "/settings/tester";
    settingsDir = xdg.path() + "/settings";
    ASSERT_TRUE(QDir().mkpath(userSettingsDir));
    setLogFolder(xdg.path());
    // Fixed machine facts, set before resetRun calls InitDefaults, so defaults that depend on them
    // do not vary with the computer running the tests.
    cpuMHz = 2400;
    ramMB = 4096;
    processorCount = 4;
    logAll = false;
    currentSkin.clear();
    useCDMP700 = useME701 = false;
    resetRun();
  }
  void TearDown() override {
    // With settingsLoaded cleared, a SaveIni in a later case writes nothing until that case loads
    // the settings or sets the flag itself. programFolder is cleared because the controller case
    // points it at the source tree.
    settingsLoaded = settingsFileFound = false;
    programFolder.clear();
    setLogFolder(QString());
  }

  // A fresh start: defaults, and no window or subsystem holding anything.
  void resetRun() {
    // InitDefaults is not enough on its own: SaveIni copies the playlist's statics, the script
    // variables and the favourite folders into the settings. Left over from the previous run, they
    // would hide an item that OpenINI failed to apply.
    InitDefaults();
    frmPlaylist::Left = frmPlaylist::Top = frmPlaylist::Width = frmPlaylist::Height = 0.0f;
    frmPlaylist::playListDivider = 0.0f;
    frmPlaylist::SortHeader = 0;
    frmPlaylist::CurrentPath.clear();
    frmPlaylist::PreviousPath.clear();
    frmPlaylist::setFavoriteDirectoriesFromXML(QString());
    loadScriptVars(QString());
    logAll = false;
    frameInterval = 25;
    fasterGraphics = false;
    currentSkin.clear();
    useCDMP700 = useME701 = false;
    settingsLoaded = settingsFileFound = false;
  }

  QString djIni() const { return userSettingsDir + "/dj.ini"; }
  QString midiCfg() const { return settingsDir + "/mididevices.cfg"; }
  // The QFile closes as the function returns, so the bytes are in the file before the caller reads
  // it. Opening for writing empties an existing file first.
  void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QStringList savedItems() { return writtenItems(QString::fromUtf8(testing::readAll(djIni()))); }
  // Saves, then reads the edited file in a fresh start.
  void reloadWith(const std::function<void(QStringList&)>& edit) {
    // SaveIni returns at once while this flag is false, and resetRun leaves it false.
    settingsLoaded = true;
    SaveIni();
    QStringList items = savedItems();
    // The edits index the list directly, so it must be whole. A failed ASSERT here leaves just
    // this helper; the calling test goes on.
    ASSERT_EQ(items.size(), kSettingsItemCount);
    edit(items);
    writeFile(djIni(), onTableLines(items));
    // The reset stands between the save and the read, so an item the file does not deliver shows
    // its default and not the value saved a moment ago.
    resetRun();
    OpenINI();
  }
  testing::TempXdg xdg;
  // A skin load that misses its skin asks through the prompter.
  tnv::platform::ScriptedPrompter prompter;
  // Holds a reference to prompter, so it must stay declared after it: members are built in order
  // of declaration and destroyed in reverse.
  tnv::platform::ScopedPrompter scoped{prompter};
};

TEST_F(SettingsFileTest, DefaultsSaveAsTheGoldenFile) {
  settingsLoaded = true;
  SaveIni();
  const QByteArray saved = testing::readAll(djIni());
  QByteArray golden = testing::readAll(kGolden);
  ASSERT_FALSE(golden.isEmpty());
  golden.replace("@MUSIC@", getDefaultMusicFolder().toUtf8());
  // Equal counts of CR LF and of LF mean that no line ends in a bare LF, and both must match the
  // table's number of lines.
  EXPECT_EQ(saved.count("\r\n"), kSettingsLineCount);
  EXPECT_EQ(saved.count('\n'), kSettingsLineCount);
  EXPECT_EQ(QString::fromUtf8(saved), QString::fromUtf8(golden));
  ASSERT_TRUE(QFile::exists(midiCfg()));
  // A table without devices still gives a file, with no bytes in it, because midiDevicesText
  // starts at element 1 and finds nothing there.
  EXPECT_TRUE(testing::readAll(midiCfg()).isEmpty());
}

// A value other than the default for every item, set where the program keeps it.
void setEveryItem(std::map<int, ItemValue>& expected) {
  // This pass must come first. The lines after it replace values that SaveIni takes from windows
  // and other subsystems, or that need a particular value.
  for (const SettingsItem& item : settingsItems())
    if (item.ref) setOtherValue(item);
  Settings& s = settings;
  // Items kept by windows and other subsystems are set there.
  frmPlaylist::SortHeader = 4;
  // These fractions are exact in binary, so the comparison does not depend on how a decimal was
  // rounded.
  frmPlaylist::Left = 1500.5f;
  frmPlaylist::Top = 300.25f;
  frmPlaylist::Height = 4000.0f;
  frmPlaylist::Width = 6000.0f;
  frmPlaylist::playListDivider = 0.375f;
  frmPlaylist::CurrentPath = QStringLiteral("/music/\"house\", deep");
  frmPlaylist::PreviousPath = QStringLiteral("/music/prev");
  for (int d = 0; d < 4; ++d) deckForms[d]->move(10 * d + 1, 20 * d + 2);
  frmMain()->move(150, 30);
  s.vinylMinDifference[1] = 12;
  // The values hold a quote, a comma, a line break and angle brackets, so they must survive the
  // XML and then the quoting of the item around it.
  scriptVars = {{"a", "1, \"x\"", 0, false, true}, {"b", "2\r\n<3>", 0, true, true}};
  frmPlaylist::setFavoriteDirectoriesFromXML(QStringLiteral("<FAVOURITEFOLDER>/m/\"a\",b</FAVOURITEFOLDER>"));
  // Id 0 is written as an empty word, so these items need no vocabulary lists. Any other id would
  // be looked up by name.
  s.controllerValue = {0, 0, 0, 0};
  expected.clear();
  // Taken once the values above are in place. Items whose stored value comes from elsewhere, or is
  // forced on reading, are corrected below.
  for (const SettingsItem& item : settingsItems()) expected[item.number] = valueOf(item);
  // Values the program sets as it stores them, and items taken from elsewhere when written.
  const double tx = tnv::platform::twipsPerPixelX(), ty = tnv::platform::twipsPerPixelY();
  // Positions are stored in twips. The product is made in double and then narrowed to float, as
  // collectItemsToWrite does, so that the bits agree. Deck index 3 stands at 10 * 3 + 1 = 31
  // across and 20 * 3 + 2 = 62 down.
  const float deckPlaces[8] = {float(1 * tx), float(2 * ty), float(11 * tx), float(22 * ty),
                               float(21 * tx), float(42 * ty), float(31 * tx), float(62 * ty)};
  // Left and top alternate in the same order as deckPlaces.
  const int deckItems[8] = {51, 52, 53, 54, 192, 193, 247, 248};
  for (int i = 0; i < 8; ++i) expected[deckItems[i]] = deckPlaces[i];
  expected[12] = 4;
  expected[21] = 1500.5f;
  expected[22] = 300.25f;
  expected[23] = 4000.0f;
  expected[24] = 6000.0f;
  // This path does not begin with "search:", so it is saved as it is and not replaced by the
  // previous path.
  expected[26] = frmPlaylist::CurrentPath;
  expected[55] = float(150 * tx);
  expected[56] = float(30 * ty);
  expected[108] = 0.375f;
  // SaveIni clears the old device number, so it never reaches the file.
  expected[128] = QString();
  // Items 16 and 206 do not come back as saved: applyReadItems turns automix off and scratching on
  // after each read.
  expected[16] = false;
  expected[206] = true;
  expected[254] = getPersistentVarsXML();
  expected[255] = frmPlaylist::getFavouriteDirectoriesXML();
  expected[281] = frmPlaylist::PreviousPath;
  for (int i = 223; i <= 226; ++i) expected[i] = QString();
}

TEST_F(SettingsFileTest, EveryItemComesBackBitEqual) {
  std::map<int, ItemValue> expected;
  setEveryItem(expected);
  settingsLoaded = true;
  SaveIni();
  resetRun();
  OpenINI();
  EXPECT_TRUE(settingsFileFound);
  EXPECT_TRUE(settingsLoaded);
  for (const SettingsItem& item : settingsItems()) {
    if (!item.ref) continue;
    EXPECT_TRUE(sameBits(valueOf(item), expected[item.number])) << "item " << item.number;
  }
  // Pixels survive the trip through twips because the division is rounded: at 15 twips a pixel, 31
  // becomes 465 and then 31 again.
  for (int d = 0; d < 4; ++d) EXPECT_EQ(deckForms[d]->pos(), QPoint(10 * d + 1, 20 * d + 2));
  EXPECT_EQ(frmMain()->pos(), QPoint(150, 30));
  EXPECT_EQ(frmPlaylist::CurrentPath, QStringLiteral("/music/\"house\", deep"));
  // Persistent variables come back as plain ones, with their values and origins.
  ASSERT_EQ(scriptVars.size(), 2u);
  EXPECT_EQ(scriptVars[0].value, "1, \"x\"");
  EXPECT_FALSE(scriptVars[0].fromSkin);
  EXPECT_EQ(scriptVars[1].value, "2\r\n<3>");
  EXPECT_TRUE(scriptVars[1].fromSkin);
  EXPECT_EQ(frmPlaylist::getFavouriteDirectoriesXML(), std::get<QString>(expected[255]));
  // For these settings the file holds fewer values than there are decks, and applyReadItems copies
  // the stored one to the other elements. The checks look at elements that are filled that way.
  EXPECT_EQ(settings.vinylSpeedMultiplier[3], settings.vinylSpeedMultiplier[0]);
  EXPECT_EQ(settings.superRelativeMode[2], settings.superRelativeMode[0]);
  EXPECT_EQ(settings.vinylMinDifference[2], settings.vinylMinDifference[0]);
  EXPECT_EQ(settings.waveformResolution[1], settings.waveformStripesPerSecond);
  EXPECT_EQ(settings.vinylRelative[2], settings.vinylRelativeDefault);
}

// Each case edits the written items of a saved file, reads the result and checks one rule. The
// indexes are one below the item numbers, so items[54] is item 55.
TEST_F(SettingsFileTest, ReadingRulesOfEditedFiles) {
  struct Case {
    const char* what;
    std::function<void(QStringList&)> edit;
    std::function<void()> check;
  };
  const float defaultMixerLeft = 0.0f;
  const Case cases[] = {
      {"a search path is written as the previous path",
       [](QStringList&) {},
       [] { EXPECT_EQ(settings.playlistCurrentPath, QStringLiteral("/music/prev")); }},
      {"mixer window at -20 is kept",
       [](QStringList& items) { items[54] = "-20"; items[55] = "-20"; },
       [] {
         // -20 is the lowest place placeMixerWindow accepts, in twips. At 15 twips a pixel the
         // window moves to -20 / 15 = -1.33, rounded to -1.
         EXPECT_EQ(settings.mixerWindowLeft, -20.0f);
         EXPECT_EQ(settings.mixerWindowTop, -20.0f);
         // and the mixer window is put there
         EXPECT_EQ(frmMain()->pos(), QPoint(int(std::lround(-20 / tnv::platform::twipsPerPixelX())),
                                            int(std::lround(-20 / tnv::platform::twipsPerPixelY()))));
       }},
      {"mixer window at -21 takes the skin's start position",
       [](QStringList& items) { items[54] = "-21"; items[55] = "300"; },
       [=] {
         // One coordinate out of range is enough: the top of 300 was acceptable, yet left and top
         // are both replaced.
         EXPECT_EQ(settings.mixerWindowLeft, defaultMixerLeft);
         EXPECT_TRUE(loggedText().contains(QStringLiteral("Warning: Mixer window had wrong position!")));
       }},
      {"item 145 at 0 takes deck A's value",
       [](QStringList& items) { items[143] = "333"; items[144] = "0"; },
       [] { EXPECT_EQ(settings.vinylMinDifference[1], 333); EXPECT_EQ(settings.vinylMinDifference[2], 333); }},
      {"item 170 at 0 reads 1", [](QStringList& items) { items[169] = "0"; }, [] { EXPECT_EQ(settings.playlistTab, 1); }},
      {"item 170 below 0 reads 1", [](QStringList& items) { items[169] = "-4"; }, [] { EXPECT_EQ(settings.playlistTab, 1); }},
      {"automix is off and scratching on after every read",
       [](QStringList& items) { items[15] = "#TRUE#"; items[205] = "#FALSE#"; },
       [] { EXPECT_FALSE(settings.automixActive); EXPECT_TRUE(settings.scratchWhenStopped); }},
      {"a text holding the quote escape comes back with a quote",
       [](QStringList& items) { items[219] = "\"Echo \\\\'Big\\\\' one\""; },
       [] { EXPECT_EQ(settings.controllerDefaultEffect, QStringLiteral("Echo \"Big\" one")); }},
      {"raw line breaks inside a quoted text read",
       [](QStringList& items) {
         items[253] = "\"<VAR><NAME>a</NAME><VALUE>1</VALUE></VAR>\r\n<VAR><NAME>b</NAME><VALUE>2</VALUE></VAR>\r\n\"";
       },
       [] {
         ASSERT_EQ(scriptVars.size(), 2u);
         EXPECT_EQ(scriptVars[1].name + scriptVars[1].value, "b2");
       }},
      {"numbers and flags in other forms",
       [](QStringList& items) { items[58] = " 44100.5 "; items[9] = "1"; items[13] = "false"; items[134] = "-.25"; },
       [] {
         // An int item accepts surrounding spaces and a fraction, a flag accepts 1 and false
         // beside the #TRUE# form, and a float needs no zero before its point.
         EXPECT_EQ(settings.sampleRate, 44100);
         EXPECT_TRUE(settings.preferId3v1);
         EXPECT_FALSE(settings.saveTags);
         EXPECT_EQ(settings.autoGainPreAmp, -0.25f);
       }},
      {"ID3v1 values preferred: an MP3's ID3v1 title replaces the title a tag holds",
       [](QStringList& items) { items[9] = "#TRUE#"; },
       [this] {
         // 200 bytes of no tag, then an ID3v1 tag titled "Old Song" by "Band".
         QByteArray bytes(200, '\0'), v1(128, '\0');
         // An ID3v1 tag is the last 128 bytes of a file: the letters TAG, the title from byte 3
         // and the artist from byte 33.
         v1.replace(0, 3, "TAG");
         v1.replace(3, 8, "Old Song");
         v1.replace(33, 4, "Band");
         const QString file = xdg.path() + QStringLiteral("/v1.mp3");
         writeFile(file, bytes + v1);
         CID3v2Tag tag;
         tag.setFrameID3v2("TIT2", "Newer Title", 0);
         // The tag already holds a newer title. It gives way because OpenINI copied preferId3v1
         // into id3v1Overrides, which is the link this case checks.
         EXPECT_TRUE(readID3v1(file, tag));
         EXPECT_EQ(tag.getFrameID3v2("TIT2"), "Old Song");
       }},
      {"an unreadable item keeps its default and shifts nothing",
       [](QStringList& items) { items[58] = "fast"; items[59] = "\"Low Quality\""; },
       [] {
         // An earlier case left 44100 in the settings. Getting 48000 shows that the value comes
         // from the defaults, and the next item still lands in its own place.
         EXPECT_EQ(settings.sampleRate, 48000);
         EXPECT_EQ(settings.mixerQuality, QStringLiteral("Low Quality"));
         EXPECT_TRUE(loggedText().contains(QStringLiteral("Warning: 13: Type mismatch")));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this a case could find a warning logged by the case before it.
    QFile::remove(logFilePath());
    // Set again for each case because resetRun clears both paths. SaveIni does not store a search
    // as the current path but the previous path instead, which is what the first case expects.
    frmPlaylist::CurrentPath = QStringLiteral("search:deep house");
    frmPlaylist::PreviousPath = QStringLiteral("/music/prev");
    // Nothing is reset before this save, so the file also carries settings left by earlier cases.
    // A case must therefore edit each item it depends on.
    reloadWith(c.edit);
    c.check();
  }
}

TEST_F(SettingsFileTest, ControllerValuesAreStoredAsWordsAndReadAsIds) {
  // The vocabulary lists from the sources, read afresh: the build copies them beside the
  // program only with the program's data, and the lists are read once a process, so an earlier
  // case may have read them from another folder.
  programFolder = QString::fromUtf8(TNV_SOURCE_PATH("/data"));
  readObjectLists(objectValueList, objectTypeList, objectSpecifierList);
  settings.controllerValue = {31, 124, 185, 0};
  settingsLoaded = true;
  SaveIni();
  const QStringList items = savedItems();
  ASSERT_EQ(items.size(), kSettingsItemCount);
  bool isNumber = true;
  // The slice drops the surrounding quotes. isNumber starts true, so the check passes only when
  // toInt reports failure, meaning a word was stored and not the id.
  items[222].mid(1, items[222].size() - 2).toInt(&isNumber);
  EXPECT_FALSE(isNumber) << items[222].toStdString();
  EXPECT_EQ(items[225], QStringLiteral("\"\""));
  resetRun();
  OpenINI();
  // The words are turned back into ids by applyReadItems, and the empty fourth one gives 0 again.
  EXPECT_EQ(settings.controllerValue, (std::array<int, 4>{31, 124, 185, 0}));
}

TEST_F(SettingsFileTest, LinesJoinedOrSplitReadTheSame) {
  std::map<int, ItemValue> expected;
  setEveryItem(expected);
  settingsLoaded = true;
  SaveIni();
  const QString saved = QString::fromUtf8(testing::readAll(djIni()));
  const QStringList items = writtenItems(saved);
  ASSERT_EQ(items.size(), kSettingsItemCount);
  // Items are found by their order and not by their line, so a file on one long line and a file
  // with one item a line must read alike. The items keep their quotes, so joining them anew leaves
  // their content unchanged.
  for (const QString& separator : {QStringLiteral(","), QStringLiteral("\r\n"), QStringLiteral("\n")}) {
    SCOPED_TRACE(separator.toStdString());
    writeFile(djIni(), (items.join(separator) + "\r\n").toUtf8());
    resetRun();
    OpenINI();
    for (const SettingsItem& item : settingsItems()) {
      if (!item.ref) continue;
      EXPECT_TRUE(sameBits(valueOf(item), expected[item.number])) << "item " << item.number;
    }
  }
}

TEST_F(SettingsFileTest, AFileCutShortKeepsTheLaterDefaultsAndTheNextSaveIsWhole) {
  std::map<int, ItemValue> expected;
  setEveryItem(expected);
  settingsLoaded = true;
  SaveIni();
  QByteArray text = testing::readAll(djIni());
  qsizetype end = 0;
  for (int line = 0; line < 80; ++line) end = text.indexOf("\r\n", end) + 2;  // item 100 ends line 80
  writeFile(djIni(), text.left(end));
  resetRun();
  std::map<int, ItemValue> defaults;
  // Taken between the reset and the read, while the settings hold nothing but defaults.
  for (const SettingsItem& item : settingsItems()) defaults[item.number] = valueOf(item);
  OpenINI();
  EXPECT_TRUE(loggedText().contains(QStringLiteral("Warning: 62: Input past end of file")));
  for (const SettingsItem& item : settingsItems()) {
    // Items 16 and 206 are set after each read, however far the file reached, so neither the saved
    // value nor the default can be expected.
    if (!item.ref || item.number == 16 || item.number == 206) continue;
    const ItemValue& want = item.number <= 100 ? expected[item.number] : defaults[item.number];
    EXPECT_TRUE(sameBits(valueOf(item), want)) << "item " << item.number;
  }
  EXPECT_TRUE(settingsLoaded);
  SaveIni();
  // A short file does not count as refused: djIniIntact stays true, so the save replaces it with a
  // complete one.
  EXPECT_EQ(writtenItems(QString::fromUtf8(testing::readAll(djIni()))).size(), kSettingsItemCount);
}

TEST_F(SettingsFileTest, MidiDeviceTable) {
  auto& table = settings.midiDevices;
  // The fields are in use, name, device number, port, mapping file, send to VST and LED status.
  // The device number is not written to the file.
  table.push_back({true, QStringLiteral("Pult \"MK2\", USB"), -1, 2, QStringLiteral("pult.xml"), false, 1});
  table.push_back({false, QStringLiteral("Keys"), -1, 0, QString(), true, 0});
  settingsLoaded = true;
  SaveIni();
  const QByteArray saved = testing::readAll(midiCfg());
  EXPECT_EQ(saved.count("\r\n"), 2);
  // A copy, because resetRun restores the defaults before the comparison.
  const std::vector<MidiDeviceEntry> written(table.begin(), table.end());

  // Lines that are not "IN" are skipped; the older layout's "Reserved 2" is no mapping file.
  writeFile(midiCfg(), saved + "\"OUT\",\"x\",#TRUE#,#TRUE#,1,1,\"y\",\"\",\"\"\r\n"
                               "\"IN\",\"Old\",#TRUE#,#FALSE#,3,1,\"Reserved 2\",\"Reserved 3\",\"Reserved 4\"\r\n");
  resetRun();
  OpenINI();
  // Element 0 is never written or read, so two saved devices and the added "IN" record make four;
  // the "OUT" record is not taken.
  ASSERT_EQ(settings.midiDevices.size(), 4u);
  EXPECT_EQ(settings.midiDevices[1].deviceName, written[1].deviceName);
  EXPECT_EQ(settings.midiDevices[1].mapFile, QStringLiteral("pult.xml"));
  EXPECT_EQ(settings.midiDevices[1].port, 2);
  EXPECT_TRUE(settings.midiDevices[2].sendToVst);
  EXPECT_EQ(settings.midiDevices[3].deviceName, QStringLiteral("Old"));
  EXPECT_EQ(settings.midiDevices[3].mapFile, QString());
  EXPECT_EQ(settings.midiDevices[3].port, 3);
}

TEST_F(SettingsFileTest, ALegacyDeviceNumberComesAheadOfTheTable) {
  tnv::testing::JackTestServer server;
  if (!server.running()) TNV_SKIP_UNLESS_CI() << "jackd could not be started";
  jack_status_t status{};
  jack_client_t* client = jack_client_open("tnvpult", JackNoStartServer, &status);
  ASSERT_NE(client, nullptr);
  // A port that sends MIDI is an input from the program's side. It makes the input list non-empty,
  // so device number 0 is in range.
  ASSERT_NE(jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0), nullptr);
  ASSERT_EQ(jack_activate(client), 0);
  settings.midiDevices.push_back({true, QStringLiteral("Keys"), -1, 0, QString(), false, 0});
  // The number has to be edited into the file, since SaveIni always writes item 128 empty.
  reloadWith([](QStringList& items) { items[127] = "\"0\""; });
  ASSERT_EQ(settings.midiDevices.size(), 3u);
  EXPECT_FALSE(settings.midiDevices[1].deviceName.isEmpty());
  EXPECT_TRUE(settings.midiDevices[1].inUse);
  EXPECT_EQ(settings.midiDevices[1].inDeviceNumber, 0);
  // OpenINI handles the old number before it reads the table, so that device takes element 1 and
  // the records from the file are appended behind it.
  EXPECT_EQ(settings.midiDevices[2].deviceName, QStringLiteral("Keys"));
  jack_client_close(client);
}

TEST_F(SettingsFileTest, FailuresLeaveTheStoredFilesAlone) {
  // An exit before the settings were read writes nothing.
  SaveIni();
  EXPECT_FALSE(QFile::exists(djIni()));
  EXPECT_FALSE(QFile::exists(midiCfg()));

  // A good device table survives a dj.ini that cannot be read.
  settings.midiDevices.push_back({true, QStringLiteral("Keys"), -1, 1, QStringLiteral("k.xml"), false, 1});
  settingsLoaded = true;
  SaveIni();
  const QByteArray goodTable = testing::readAll(midiCfg());
  // Ends inside an open quote at the third item. OpenINI must still read the device table, or the
  // next save would replace it with an empty one.
  writeFile(djIni(), "0\r\n0,\"");
  resetRun();
  OpenINI();
  SaveIni();
  EXPECT_EQ(testing::readAll(midiCfg()), goodTable);

  // A device table cut inside a record is not written over.
  writeFile(midiCfg(), goodTable + "\"IN\",\"Cut\",#TRUE#");
  resetRun();
  OpenINI();
  // Element 0 and the whole record before the cut; the partial record adds nothing.
  EXPECT_EQ(settings.midiDevices.size(), 2u);
  SaveIni();
  EXPECT_EQ(testing::readAll(midiCfg()), goodTable + "\"IN\",\"Cut\",#TRUE#");
}

TEST_F(SettingsFileTest, AFailedWriteKeepsThePreviousFile) {
  OpenINI();
  SaveIni();
  const QByteArray before = testing::readAll(djIni());
  // Makes the new text differ from the stored one, so a write that went through by mistake would
  // be noticed.
  settings.sampleRate = 96000;
  // Root is not held back by permission bits, so this half would prove nothing there.
  if (geteuid() != 0) {
    // Without write permission on the folder the temporary file cannot be created. The permission
    // is given back before the checks, so the folder can be used and removed again.
    QFile::setPermissions(userSettingsDir, QFile::ReadOwner | QFile::ExeOwner);
    SaveIni();
    QFile::setPermissions(userSettingsDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The device table lies in another folder and is written after dj.ini without an error, so the
    // dj.ini failure is still the last line logged.
    EXPECT_TRUE(lastLogLine.startsWith(QStringLiteral("SaveIni ERROR: "))) << lastLogLine.toStdString();
    EXPECT_EQ(testing::readAll(djIni()), before);
  }
  // The disk fills half way through the write (a file size limit stands in for it, even for
  // root). A limit on open files would starve the sanitizers' runtime, which opens files too.
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with an
  // error that the program can report.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Half the size of dj.ini stops the write part way. Just the soft limit is lowered, because an
  // ordinary user could not raise a lowered hard limit again.
  small.rlim_cur = static_cast<rlim_t>(before.size() / 2);
  setrlimit(RLIMIT_FSIZE, &small);
  SaveIni();
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(lastLogLine.startsWith(QStringLiteral("SaveIni ERROR: "))) << lastLogLine.toStdString();
  EXPECT_EQ(testing::readAll(djIni()), before);
  // Nothing left behind beside dj.ini but the engine's tag-cache database.
  QStringList left = QDir(userSettingsDir).entryList(QDir::Files);
  left.removeIf([](const QString& f) { return f.startsWith(QLatin1String("tagcache2.db")); });
  EXPECT_EQ(left, QStringList{QStringLiteral("dj.ini")});
}

// Needs no fixture, as LoadMenuBar touches no files. Element 0 is empty, so the eight names have
// the indexes 1 to 8.
TEST(LoadMenuBar, NineFieldsWithAnEmptyFirst) {
  LoadMenuBar();
  EXPECT_EQ(settings.statusBarFields.size(), 9);
  EXPECT_EQ(settings.statusBarFields[0], QString());
  EXPECT_EQ(settings.statusBarFields[1], QStringLiteral("VersionInfo"));
  EXPECT_EQ(settings.statusBarFields[8], QStringLiteral("BPM"));
  EXPECT_EQ(currentLocation, QStringLiteral("LoadMenuBar"));
}

}  // namespace
}  // namespace turnova
