// config.xml and playlistcolumns.xml: round trips, the golden file, hand-edited files, names that
// look like markup, damaged files and secrets.
#include "frontend/front_end_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "frontend/playlist_columns.h"
#include "utils/files.h"
#include "utils/test_support.h"
#include "utils/text.h"
#include "tests/support/build_paths.h"

namespace deckcore {
namespace {

using test::ScratchDir;

// Starts from default settings, so any key the text lacks shows its default in the result. The
// returned state is dropped: a text in which no key is found looks just like an empty
// configuration here.
FrontEndSettings readBack(const std::string& text) {
  FrontEndSettings s;
  readSettingsText(text, s);
  return s;
}

// The body goes in unescaped, so a case can pass markup that is not well-formed as easily as valid
// elements.
std::string wrap(const std::string& body) { return "<TURNOVACONFIG>\n" + body + "</TURNOVACONFIG>\n"; }

// Keeps only the nine permission bits, so a private file gives exactly 0600. A path that cannot be
// examined gives -1, which matches no mode and fails the comparison.
int fileMode(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// Twenty changes of every kind, markup-like names among them.
FrontEndSettings changedSettings() {
  FrontEndSettings s;
  s.useExternalMixer = true;
  s.decks[2].inputDevice = "WaveIn - Line";
  s.decks[3].outputDevice = "ASIO - Card";
  s.decks[1].inputChannels[0] = 4;
  s.decks[1].inputChannels[1] = 5;
  s.decks[0].defaultVinyl = 6;
  s.decks[0].vcGain = 1.25;
  s.decks[3].vcSuperRelative = true;
  s.vcLoopBehavior = 2;
  s.vcMpThreshold = -12.5;
  // Written without escaping, this name would close its own element after "/m/x" and open a
  // VSTFOLDER holding "/x/evil". The real vstFolder set further down lets the test see whether
  // that happened.
  s.tabs[0].currentFolder = "/m/x</CURRENTFOLDER0><VSTFOLDER>/x/evil</VSTFOLDER>";
  // The flag has to be set for the column text to be written at all; without it the next line's
  // value would be lost on the way to the file.
  s.tabs[1].hasFileList = true;
  s.tabs[1].fileListColumns = "<NB>2</NB><W0>10</W0>";
  s.tabs[1].sortOrder = "TIT2";
  s.folderHistory = {"/a", "/b & c"};
  s.favoriteFolders = {"/music/Drum & Bass <live>", "/x"};
  s.tagCacheThreadPriority = -15;
  s.streamingMode = 1;
  s.cueMode = 3;  // a number no cue mode has goes back to the default on reading
  // The leading blank must survive, since values are never trimmed on reading.
  s.skin = " dark";
  s.skinResize = 0.8;
  s.crossfaderCurve = 0.1234;
  // A value that is itself markup and already holds entities. It needs a second level of escaping
  // on write and exactly one level undone on read, or "&lt;" would come back as "<".
  s.variables = "<VARIABLE><NAME>v</NAME><VALUE>&lt;/VALUE&gt;</VALUE></VARIABLE>";
  s.controllers = {{"Keyboard", "0", -1, "keys.xml"}, {"HID - Pad", "2", 2, "/d/pad <1>.xml"}};
  s.hidSeekMode = 3;
  // One name is the tail of another and one contains a blank, so neither a substring search for
  // duplicates nor splitting at blanks would bring back these three entries.
  s.copiedSongs = {"aa.mp3", "a.mp3", "with blank.mp3"};
  s.purchaseCity = "Zürich";
  // The second closing src tag has no partner, so this text is not well-formed by itself. It must
  // travel as plain text; embedding it as elements would spoil the whole file.
  s.backgroundWorkerTasks = "<task><kind>convertsong</kind><src>/a</src></src></task>";
  s.shoutcastServer = "radio.example";
  s.shoutcastPassword = "hunter2";
  s.vstFolder = "/usr/lib/vst";
  s.lightShowPort = 9000;
  return s;
}

// Defaults are checked through the text alone, changes through a real file. The golden comparison
// is byte for byte, so a new key, a changed default or a different order needs the golden file
// changed with it.
TEST(SettingsFile, DefaultsAndChangesReadBackAndTheDefaultsMatchTheGoldenFile) {
  const FrontEndSettings defaults;
  const std::string text = settingsFileText(defaults);
  EXPECT_TRUE(sameStoredSettings(readBack(text), defaults));
  std::ifstream golden(std::string(TNV_SOURCE_DIR) + "/deckcore/frontend/testdata/config_defaults.xml",
                       std::ios::binary);
  // A golden file that cannot be opened gives an empty string, so the comparison below fails
  // instead of being skipped.
  const std::string goldenText((std::istreambuf_iterator<char>(golden)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, goldenText);

  ScratchDir dir;
  const std::string path = dir / "config.xml";
  const FrontEndSettings changed = changedSettings();
  ASSERT_TRUE(writeSettingsFile(path, changed));
  // A parser independent of the code under test judges the file. The result is 0 only if xmllint
  // ran and accepted it, so a machine without the tool fails here too.
  EXPECT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0);
  FrontEndSettings back;
  EXPECT_EQ(readSettingsFile(path, back, {}), SettingsFileState::Read);
  back.tabs[1].hasFileList = true;  // the list exists while the browser shows it, not in the file
  EXPECT_TRUE(sameStoredSettings(back, changed)) << settingsFileText(changed) << "\n---\n" << settingsFileText(back);
  // These fields are compared directly as well, so one that sameStoredSettings failed to look at
  // would still be noticed.
  EXPECT_EQ(back.tabs[0].currentFolder, changed.tabs[0].currentFolder);
  EXPECT_EQ(back.vstFolder, "/usr/lib/vst");
  EXPECT_EQ(back.favoriteFolders, changed.favoriteFolders);
  EXPECT_EQ(back.variables, changed.variables);
  EXPECT_EQ(back.backgroundWorkerTasks, changed.backgroundWorkerTasks);
  EXPECT_EQ(back.copiedSongs, changed.copiedSongs);
  EXPECT_EQ(back.skin, " dark");
  ASSERT_TRUE(writeSettingsFile(path, defaults));
  EXPECT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0);
}

// Each body is read into fresh defaults. Where the expected value equals the default, as with cue
// mode 1 or priority 0, the case shows that the odd text left the setting alone.
TEST(SettingsFile, HandEditedFilesReadByTheirRules) {
  struct Case {
    const char* name;
    std::string body;
    std::function<void(const FrontEndSettings&)> check;
  };
  const std::vector<Case> cases = {
      {"mixed-case names", "<useExternalMixer>yes</useExternalMixer><Skin>Blue</Skin>",
       [](const FrontEndSettings& s) {
         EXPECT_TRUE(s.useExternalMixer);
         EXPECT_EQ(s.skin, "Blue");
       }},
      {"first in document order wins", "<SKIN>one</SKIN><skin>two</skin>",
       [](const FrontEndSettings& s) { EXPECT_EQ(s.skin, "one"); }},
      {"favourites stop at the first empty folder",
       "<FAVORITEFOLDERS><FOLDER>/a</FOLDER><FOLDER></FOLDER><FOLDER>/c</FOLDER></FAVORITEFOLDERS>",
       [](const FrontEndSettings& s) { EXPECT_EQ(s.favoriteFolders, std::vector<std::string>{"/a"}); }},
      {"cue mode in small letters keeps CDJ", "<CUEMODE>cdj</CUEMODE>",
       [](const FrontEndSettings& s) { EXPECT_EQ(s.cueMode, 1); }},
      {"a priority with a capital changes nothing", "<TAGCACHETHREADPRIORITY>High</TAGCACHETHREADPRIORITY>",
       [](const FrontEndSettings& s) { EXPECT_EQ(s.tagCacheThreadPriority, 0); }},
      {"channel pairs", "<INPUTCHANNELS0>2/3</INPUTCHANNELS0><INPUTCHANNELS1> 2 / 3</INPUTCHANNELS1>"
                        "<OUTPUTCHANNELS0>2-3</OUTPUTCHANNELS0><OUTPUTCHANNELS1>2/</OUTPUTCHANNELS1>"
                        "<OUTPUTCHANNELS2>/3</OUTPUTCHANNELS2>",
       [](const FrontEndSettings& s) {
         // "2/3" gives 2 and 3, and the blanks in " 2 / 3" make no difference to deck 1.
         EXPECT_EQ(s.decks[0].inputChannels[0], 2);
         EXPECT_EQ(s.decks[0].inputChannels[1], 3);
         EXPECT_EQ(s.decks[1].inputChannels[0], 2);
         EXPECT_EQ(s.decks[1].inputChannels[1], 3);
         // "2-3" has no slash, so neither number is taken and the pair becomes 0 and 1, not the
         // default -1 and -1.
         EXPECT_EQ(s.decks[0].outputChannels[0], 0);
         EXPECT_EQ(s.decks[0].outputChannels[1], 1);
         // With "2/" the first number stands and the second becomes the channel after it, 3.
         EXPECT_EQ(s.decks[1].outputChannels[0], 2);
         EXPECT_EQ(s.decks[1].outputChannels[1], 3);
         // With "/3" the absent first number counts as 0 while the second is kept.
         EXPECT_EQ(s.decks[2].outputChannels[0], 0);
         EXPECT_EQ(s.decks[2].outputChannels[1], 3);
       }},
      {"an empty buffer size is 0", "<BUFFERSIZE></BUFFERSIZE>",
       [](const FrontEndSettings& s) { EXPECT_EQ(s.bufferSize, 0); }},
      {"two records of one device make one entry",
       "<HIDCONFIG4><DEVICENAME>Pad</DEVICENAME><DEVICENUMBER>1</DEVICENUMBER><PLAYEROFFSET>1</PLAYEROFFSET>"
       "<CONFIGNAME>a.xml</CONFIGNAME></HIDCONFIG4>\n"
       "<HIDCONFIG4><DEVICENAME>Pad</DEVICENAME><DEVICENUMBER>1</DEVICENUMBER><PLAYEROFFSET>3</PLAYEROFFSET>"
       "<CONFIGNAME>b.xml</CONFIGNAME></HIDCONFIG4>",
       [](const FrontEndSettings& s) {
         // Asserted first because the next lines index the entry. Records are matched by name and
         // number, and the later one overwrites the earlier, the reverse of plain keys, where the
         // first wins.
         ASSERT_EQ(s.controllers.size(), 1u);
         EXPECT_EQ(s.controllers[0].descriptionFile, "b.xml");
         EXPECT_EQ(s.controllers[0].playerOffset, 3);
       }},
      {"unknown loop behaviour and a word for the server type", "<VC_LOOPBEHAVIOR>xyz</VC_LOOPBEHAVIOR>"
                                                                "<SHOUTCASTTYPE>Icecast</SHOUTCASTTYPE>",
       [](const FrontEndSettings& s) {
         EXPECT_EQ(s.vcLoopBehavior, 1);
         EXPECT_EQ(s.shoutcastType, 0);
         // The fallback value 1 is written as its word, so the unknown "xyz" does not survive the
         // next save.
         EXPECT_NE(settingsFileText(s).find("<VC_LOOPBEHAVIOR>switchtorelativemode</VC_LOOPBEHAVIOR>"),
                   std::string::npos);
       }},
      {"an old file's copied songs, each followed by a blank", "<COPIEDSONGS>aa.mp3 a.mp3 </COPIEDSONGS>",
       [](const FrontEndSettings& s) { EXPECT_EQ(s.copiedSongs, (std::vector<std::string>{"aa.mp3", "a.mp3"})); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(readBack(wrap(c.body)));
  }

  // No INPUTDEVICEn at all empties every input name.
  FrontEndSettings named;
  // Filled beforehand because the default name is already empty, which would hide whether reading
  // cleared anything.
  for (DeckSettings& d : named.decks) d.inputDevice = "x";
  readSettingsText(wrap("<SKIN>s</SKIN>"), named);
  for (const DeckSettings& d : named.decks) EXPECT_EQ(d.inputDevice, "");
}

TEST(SettingsFile, WrittenFormsOfWordsNumbersAndHistory) {
  FrontEndSettings s;
  s.defaultMatchMode = 2;
  s.replayGainPreamp = 6.5;
  // Ten folders, of which only the newest four are kept: "/h6" to "/h9", with the newest under
  // number 4 and no number 0.
  for (int k = 0; k < 10; ++k) s.folderHistory.push_back("/h" + std::to_string(k));
  std::string text = settingsFileText(s);
  // The match mode is not written at all, so the 2 set above comes back as the default 0.
  EXPECT_EQ(text.find("DEFAULTMATCHMODE"), std::string::npos);
  // The preamp is written as a whole number: 6.5 becomes 6, which rules out rounding a half
  // upwards.
  EXPECT_NE(text.find("<REPLAYGAIN_PREAMP>6</REPLAYGAIN_PREAMP>"), std::string::npos);
  EXPECT_NE(text.find("<FOLDERHISTORY4>/h9</FOLDERHISTORY4>"), std::string::npos);
  EXPECT_EQ(text.find("FOLDERHISTORY0"), std::string::npos);
  const FrontEndSettings back = readBack(text);
  EXPECT_EQ(back.defaultMatchMode, 0);
  EXPECT_EQ(back.folderHistory, (std::vector<std::string>{"/h6", "/h7", "/h8", "/h9"}));
  // The negative value becomes -2, so the fraction is not rounded down either, which would give
  // -3.
  s.replayGainPreamp = -2.5;
  EXPECT_NE(settingsFileText(s).find("<REPLAYGAIN_PREAMP>-2</REPLAYGAIN_PREAMP>"), std::string::npos);
}

TEST(SettingsFile, AnOldFileWithARawAmpersandStillGivesEveryOtherKey) {
  const std::string old = wrap(
      "<CURRENTFOLDER0>/music/Rock & Roll/</CURRENTFOLDER0>\n<CURRENTFOLDER1>/m/a<b</CURRENTFOLDER1>\n<SKIN>Blue</SKIN>\n<VSTFOLDER>/vst</VSTFOLDER>\n"
      "<SHOUTCASTPASSWORD>pw</SHOUTCASTPASSWORD>\n");
  FrontEndSettings s;
  // The raw "<" in "/m/a<b" must be taken as part of the value, with the element ending only at
  // its own closing tag; otherwise the keys after it would be lost.
  EXPECT_EQ(readSettingsText(old, s), SettingsFileState::ReadAsTags);  // the raw "<" is not XML
  EXPECT_EQ(s.tabs[0].currentFolder, "/music/Rock & Roll/");
  EXPECT_EQ(s.tabs[1].currentFolder, "/m/a<b");
  EXPECT_EQ(s.skin, "Blue");
  EXPECT_EQ(s.vstFolder, "/vst");
  // A password found in config.xml is still read, although writing puts it only in its own file.
  // Dropping this key would lose the password of whoever still has such a file.
  EXPECT_EQ(s.shoutcastPassword, "pw");
}

TEST(SettingsFile, DamagedFilesAreKeptAsBadAndTheStartGoesOnWithTheDefaults) {
  ScratchDir dir;
  const std::string path = dir / "config.xml";
  std::string random(4096, '\0');
  // A fixed formula, so every run sees the same bytes. It steps through all values from 0 to 250,
  // zero bytes included, and repeats after 251 bytes.
  for (std::size_t k = 0; k < random.size(); ++k) random[k] = static_cast<char>((k * 7919 + 13) % 251);
  const std::vector<std::pair<const char*, std::string>> damaged = {
      {"random bytes", random}, {"zero length", ""}, {"cut inside its first element", "<TURNOVACONFIG>\n<USEEXTER"}};
  for (const auto& [name, bytes] : damaged) {
    SCOPED_TRACE(name);
    { std::ofstream(path, std::ios::binary) << bytes; }
    FrontEndSettings s;
    // A value that is not the default shows that a damaged file leaves the settings untouched
    // instead of resetting them.
    s.skin = "kept before reading";
    std::vector<std::string> lines;
    EXPECT_EQ(readSettingsFile(path, s, [&](const std::string& l) { lines.push_back(l); }), SettingsFileState::Damaged);
    EXPECT_EQ(s.skin, "kept before reading");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(path), std::string::npos);
    // The file must be moved, not copied. Each round then writes a new one at the same path, and
    // its move has to replace the .bad left by the round before.
    EXPECT_FALSE(fileOrFolderExists(path));
    EXPECT_EQ(readFileToString(path + ".bad"), bytes);
  }
  // The .bad in place is still a regular file, and a directory cannot be renamed over one, so the
  // older .bad has to be removed first. The empty log function passed below must also be
  // tolerated.
  std::filesystem::create_directory(path);
  FrontEndSettings s;
  EXPECT_EQ(readSettingsFile(path, s, {}), SettingsFileState::Damaged);
  EXPECT_TRUE(std::filesystem::is_directory(path + ".bad"));
  // Once the folder has been moved away the path is free, so saving works at once and the result
  // reads normally.
  EXPECT_TRUE(writeSettingsFile(path, s));
  EXPECT_EQ(readSettingsFile(path, s, {}), SettingsFileState::Read);
  // A FIFO in its place (no writer: an open would wait for good) is never opened to read.
  std::filesystem::remove(path);
  // Now .bad is a directory, the opposite obstacle: a FIFO cannot be renamed over it without
  // clearing it first.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(readSettingsFile(path, s, {}), SettingsFileState::Damaged);
  EXPECT_EQ(std::filesystem::status(path + ".bad").type(), std::filesystem::file_type::fifo);
}

TEST(SettingsFile, WritesAreWholeOrNothingAndSecretsStayOutOfTheFile) {
  ScratchDir dir;
  const std::string path = dir / "config.xml";
  FrontEndSettings s = changedSettings();
  s.purchaseCreditCardNumber = "4111111111111111";
  s.purchaseCreditExpireMonth = "12";
  s.purchaseCreditExpireYear = "2031";
  ASSERT_TRUE(writeSettingsFile(path, s));
  const std::string before = readFileToString(path);
  EXPECT_EQ(fileMode(path), 0600);
  EXPECT_EQ(fileMode(broadcastPasswordPath(path)), 0600);
  EXPECT_EQ(readFileToString(broadcastPasswordPath(path)), "hunter2");
  EXPECT_EQ(before.find("hunter2"), std::string::npos);
  EXPECT_EQ(before.find("4111111111111111"), std::string::npos);
  // The year is distinctive enough to search for. The month is not: "12" also occurs in the
  // threshold -12.5, so finding it would prove nothing.
  EXPECT_EQ(before.find("2031"), std::string::npos);

  // A write that stops half way, before the rename, leaves the previous file as it was.
  s.skin = "other";
  EXPECT_FALSE(writeSettingsFile(path, s, [](const std::string& p, std::string_view bytes) {
    std::ofstream(p + ".partial", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    return false;
  }));
  EXPECT_EQ(readFileToString(path), before);

  FrontEndSettings back;
  EXPECT_EQ(readSettingsFile(path, back, {}), SettingsFileState::Read);
  // The password comes from the file beside config.xml, since the check above showed that
  // config.xml does not contain it.
  EXPECT_EQ(back.shoutcastPassword, "hunter2");
  EXPECT_TRUE(back.purchaseCreditCardNumber.empty());
}

TEST(SettingsFile, NumbersKeepTheirPointUnderAGermanLocaleWithQtAlive) {
  // Must come before the application object: on Unix its constructor adopts the locale named by
  // the environment, which is what switches the decimal point to a comma.
  ASSERT_EQ(setenv("LC_ALL", "de_DE.UTF-8", 1), 0);
  int argc = 1;
  char name[] = "settings_test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  ASSERT_NE(std::setlocale(LC_NUMERIC, nullptr), nullptr);
  // Without the German locale installed the process would stay in "C" and the number checks would
  // pass without testing anything, so this fails instead.
  EXPECT_EQ(std::string(std::setlocale(LC_NUMERIC, nullptr)), "de_DE.UTF-8");
  FrontEndSettings s;
  s.decks[0].vcGain = 1.5;
  s.crossfaderSpeed = 2.25;
  const std::string text = settingsFileText(s);
  // The C library's printf would give "1,5" here.
  EXPECT_NE(text.find("<VC_GAIN0>1.5</VC_GAIN0>"), std::string::npos);
  EXPECT_NE(text.find("<CROSSFADERSPEED>2.25</CROSSFADERSPEED>"), std::string::npos);
  const FrontEndSettings back = readBack(text);
  EXPECT_DOUBLE_EQ(back.decks[0].vcGain, 1.5);
  EXPECT_DOUBLE_EQ(back.crossfaderSpeed, 2.25);
  // Locale and environment belong to the whole process, so both are put back for the tests that
  // run after this one.
  std::setlocale(LC_ALL, "C");
  unsetenv("LC_ALL");
}

TEST(PlaylistColumnsFile, ReadsFlagsTypesAndFormatsAndWritesToTheDataFolder) {
  const std::string text =
      "<playlistcolumns>\n"
      "<col><id>TPE1</id><name>Artist</name><visbr>true</visbr><load>true</load></col>\n"
      "<col><id>TBPM</id><name>BPM</name><type>Float</type><visbr>yes</visbr><visbr2>false</visbr2>"
      "<vispl1>true</vispl1><load>true</load><defaultlength>000.00</defaultlength></col>\n"
      "<col><id>TALB</id><name>Album &amp; more</name><load>false</load><vispl>true</vispl></col>\n"
      "<col></col>\n<col><id>never</id><load>true</load></col>\n"
      "<plformat>%[Artist]///%[Title]</plformat><brformat>b</brformat></playlistcolumns>\n";
  PlaylistColumns c;
  readPlaylistColumnsText(text, c);
  // The built-in file name column comes first, then TPE1, TBPM and TALB. The empty col element
  // ends the list, so the column called "never" is not read.
  ASSERT_EQ(c.columns.size(), 4u);
  EXPECT_EQ(c.columns[0], builtInFileNameColumn());
  // A plain visbr applies to all four file lists.
  for (int n = 0; n < 4; ++n) EXPECT_TRUE(c.columns[1].visibleInFileList[n]) << n;
  EXPECT_EQ(c.columns[2].type, 2);
  // The numbered visbr2 overrides the general "yes" for index 2 only; suffixes count from 0. In
  // the same way vispl1 turns on playlist list 1 and leaves 0 off.
  const bool expected[4] = {true, true, false, true};
  for (int n = 0; n < 4; ++n) EXPECT_EQ(c.columns[2].visibleInFileList[n], expected[n]) << n;
  EXPECT_TRUE(c.columns[2].visibleInPlaylistList[1]);
  EXPECT_FALSE(c.columns[2].visibleInPlaylistList[0]);
  // A column marked as not loaded still keeps its place in the list, and is written again below.
  EXPECT_FALSE(c.columns[3].load);
  EXPECT_EQ(c.columns[3].name, "Album & more");
  EXPECT_EQ(split(c.playlistFormat, "///").size(), 2u);
  EXPECT_EQ(c.browserFormat, "b");

  const std::string written = playlistColumnsText(c);
  // The built-in column is left out of the file because reading adds it itself; writing it would
  // give it twice after the next read.
  EXPECT_EQ(written.find("FileName"), std::string::npos);
  EXPECT_NE(written.find("<load>false</load>"), std::string::npos);
  PlaylistColumns back;
  readPlaylistColumnsText(written, back);
  EXPECT_EQ(back.columns, c.columns);
  EXPECT_EQ(back.playlistFormat, c.playlistFormat);

  ScratchDir dir;
  std::filesystem::create_directories(dir / "support");
  { std::ofstream(dir / "support/playlistcolumns.xml") << text; }
  PlaylistColumns fromSupport;
  // Only the support file exists at this point, so its columns are used. Later it is removed,
  // which proves the second read takes the copy in the data folder.
  readPlaylistColumnsFile(dir / "playlistcolumns.xml", dir / "support/playlistcolumns.xml", fromSupport);
  EXPECT_EQ(fromSupport.columns.size(), 4u);
  ASSERT_TRUE(writePlaylistColumnsFile(dir / "playlistcolumns.xml", fromSupport));
  EXPECT_EQ(std::system(("xmllint --noout '" + (dir / "playlistcolumns.xml") + "'").c_str()), 0);
  std::filesystem::remove(dir / "support/playlistcolumns.xml");
  PlaylistColumns fromData;
  readPlaylistColumnsFile(dir / "playlistcolumns.xml", dir / "support/playlistcolumns.xml", fromData);
  EXPECT_EQ(fromData.columns, fromSupport.columns);

  std::string random(512, '\0');
  // 131 is odd, so the formula reaches every byte value once in each 256 bytes, again the same on
  // every run.
  for (std::size_t k = 0; k < random.size(); ++k) random[k] = static_cast<char>((k * 131 + 7) % 256);
  PlaylistColumns fromRandom;
  readPlaylistColumnsText(random, fromRandom);
  // Unreadable text still leaves the built-in column, so the list is never empty.
  ASSERT_EQ(fromRandom.columns.size(), 1u);
}

// The broadcast's mount and format as config.xml or the broadcast window give them, and as the
// plug-in is handed them.
TEST(SettingsFile, ABroadcastMountStartsWithASlashAndTheFormatIsOneThePlugInEncodes) {
  // A lone "/" counts as empty and gets the default. Blanks are removed inside the name as well as
  // around it, so " /a b " becomes "/ab", and "live.ogg" only gains its slash.
  const std::pair<const char*, const char*> mounts[] = {
      {"", "/turnova"}, {"/", "/turnova"}, {" \t", "/turnova"}, {"live.ogg", "/live.ogg"}, {"/live", "/live"}, {" /a b ", "/ab"}};
  for (const auto& [given, taken] : mounts) EXPECT_EQ(broadcastMount(given), taken) << "'" << given << "'";
  // A format outside the two, such as "flac", falls back to mp3 just as an empty text does.
  const std::pair<const char*, const char*> formats[] = {{"ogg", "ogg"}, {"OGG", "ogg"}, {"mp3", "mp3"}, {"", "mp3"}, {"flac", "mp3"}};
  for (const auto& [given, taken] : formats) EXPECT_EQ(broadcastFormat(given), taken) << "'" << given << "'";
}

}  // namespace
}  // namespace deckcore
