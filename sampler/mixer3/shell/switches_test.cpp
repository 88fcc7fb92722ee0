/*
 * Checks how switches become flags, names and paths, and what openCommandLine does with an item or
 * with the program's own command line. The code under test works on globals such as logAll,
 * userName, settingsDir, players and programCommandLine, so the tests set the ones they depend on
 * before each check. The script and opening tests create empty files in a temporary folder,
 * because the results depend on which files exist.
 */
#include "shell/switches.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "decks/deck_state.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/open_command_line.h"
#include "shell/shell_test_support.h"

namespace turnova {
namespace {

CommandLine line(QStringList args) { return CommandLine{std::move(args)}; }

TEST(Switches, FirstGroupSetsFlagsFromArgvSwitchesOnly) {
  testing::testApp();
  struct Case {
    QStringList args;
    bool debug, all, fx, bg, pl, web;
  };
  // Columns after the arguments are debug, all, fx, bg, pl and web. The empty row gives the
  // defaults: the three show flags are true and the rest false, so "-NOFX" turns fx to false.
  const Case cases[] = {
      {{}, false, false, true, true, true, false},
      {{"-debug", "-NOFX", "-nobg"}, true, false, false, false, true, false},
      {{"-LogAll", "-nopl", "-webserver"}, false, true, true, true, false, true},
      {{"-debugger"}, true, false, true, true, true, false},            // a longer word counts
      {{"/music/-debug/-nofx.mp3"}, false, false, true, true, true, false},  // file names never
  };
  for (const Case& c : cases) {
    // applyFirstSwitchGroup never clears logAll, so the "-LogAll" row would otherwise leak into
    // the rows after it. The other flags checked here are assigned on every call.
    logAll = false;
    applyFirstSwitchGroup(line(c.args));
    SCOPED_TRACE(c.args.join(' ').toStdString());
    EXPECT_EQ(debugMode, c.debug);
    EXPECT_EQ(logAll, c.all);
    EXPECT_EQ(showEffectWindows, c.fx);
    EXPECT_EQ(showBackground, c.bg);
    EXPECT_EQ(showPlaylistWindow, c.pl);
    EXPECT_EQ(webServerOnStart, c.web);
  }
  // Leaves the global off for whatever test runs next in this process.
  logAll = false;
}

// hasExact() compares the element as written, while has() lower-cases it first; the last line
// shows the contrast with an upper-case "-NOFX".
TEST(Switches, NodxCountsOnlyInLowerCase) {
  EXPECT_TRUE(line({"-nodx"}).hasExact("-nodx"));
  EXPECT_FALSE(line({"-NODX"}).hasExact("-nodx"));
  EXPECT_TRUE(line({"-NOFX"}).has("-nofx"));
}

TEST(Switches, ValuesKeepTheirCaseAndAreMadeSafe) {
  struct Case {
    QStringList args;
    QString user, playlists;
  };
  // User names lose dots and slashes, so "../../etc" becomes "etc" and cannot climb out of its
  // folder; an empty value becomes "Default". Playlist paths keep their blanks but lose the quotes
  // or the last slash.
  const Case cases[] = {
      {{"-user:Anna", "-logall"}, "Anna", "/default"},
      {{"-USER:j.doe"}, "jdoe", "/default"},
      {{"-user:../../etc"}, "etc", "/default"},
      {{"-user:"}, "Default", "/default"},
      {{"-playlistsdir:/home/a/My Lists/"}, "sys", "/home/a/My Lists"},
      {{"-playlistsdir:\"/home/a/Lists\""}, "sys", "/home/a/Lists"},
  };
  for (const Case& c : cases) {
    // Both functions run on every row, so these start values also prove that a switch which is
    // absent leaves its global alone: "sys" or "/default" must survive.
    userName = "sys";
    playlistsDir = "/default";
    applyUserSwitch(line(c.args));
    applyPlaylistsDirSwitch(line(c.args));
    EXPECT_EQ(userName, c.user) << c.args.join(' ').toStdString();
    EXPECT_EQ(playlistsDir, c.playlists) << c.args.join(' ').toStdString();
  }
}

TEST(Switches, ScriptIsFoundInTheUserFolderFirstAndMustBeAPlainName) {
  QTemporaryDir dir;
  settingsDir = dir.path() + "/settings";
  userSettingsDir = settingsDir + "/anna";
  QDir().mkpath(userSettingsDir);
  // party.djscript exists in both folders and shared.djscript only in the outer one, which
  // separates the order of the search from its fall-back.
  for (const QString& p : {settingsDir + "/party.djscript", userSettingsDir + "/party.djscript", settingsDir + "/shared.djscript"}) {
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  EXPECT_EQ(commandLineScriptPath(line({"-script:party.djscript"})), userSettingsDir + "/party.djscript");
  EXPECT_EQ(commandLineScriptPath(line({"-script:shared.djscript"})), settingsDir + "/shared.djscript");
  EXPECT_EQ(commandLineScriptPath(line({"-script:none.djscript"})), QString());
  // From the user folder, "../anna/party.djscript" would lead to an existing file, so it must be
  // refused for its form and not because nothing is there.
  for (const char* bad : {"-script:../anna/party.djscript", "-script:/etc/passwd", "-script:..", "-script:"})
    EXPECT_EQ(commandLineScriptName(line({bad})), QString()) << bad;
}

// Gives each test fresh decks and a folder of empty files. The decks are global, so a track or
// play state left by one test would change which deck the next one gets.
class OpenCommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (DeckState& p : players) p = DeckState{};
    for (const char* name : {"a b.mp3", "list.m3u", "notes.txt", "set.WPL"}) {
      QFile f(dir.path() + "/" + name);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
  }
  QString path(const char* name) const { return dir.path() + "/" + name; }
  QTemporaryDir dir;
};

TEST_F(OpenCommandLineTest, ItemsOpenByKind) {
  struct Case {
    QString item;
    CommandLineOpen expected;
  };
  // Kind is decided before existence in places: a missing .spl still goes to the browser and a
  // missing .mp3 to a deck. "set.WPL" shows that the extension's case does not matter.
  const Case cases[] = {
      {path("list.m3u"), CommandLineOpen::Playlist},
      {path("set.WPL"), CommandLineOpen::Playlist},
      {dir.path() + "/", CommandLineOpen::Browser},
      {"SEARCH:house", CommandLineOpen::Browser},
      {"recurse:/music", CommandLineOpen::Browser},
      {path("missing.spl"), CommandLineOpen::Browser},
      {path("missing.mp3"), CommandLineOpen::FirstDeck},  // its load fails on the deck
      {path("notes.txt"), CommandLineOpen::Nothing},
      {"-logall", CommandLineOpen::Nothing},
  };
  for (const Case& c : cases) EXPECT_EQ(openCommandLine(c.item), c.expected) << c.item.toStdString();
}

// A second start's track that is gone, or whose name is not valid UTF-8 (so it arrives with
// U+FFFD and cannot be reached), goes to a deck whose failed load the user sees.
TEST_F(OpenCommandLineTest, AMissingTrackIsToldByTheDecksFailedLoad) {
  for (const QString& missing : {path("gone.mp3"), dir.path() + "/caf" + QChar(0xFFFD) + ".wav"}) {
    // Without this reset the second round would start with the first round's failed load still on
    // the deck.
    for (DeckState& p : players) p = DeckState{};
    EXPECT_EQ(openCommandLine(missing), CommandLineOpen::FirstDeck) << missing.toStdString();
    const QString why = missing.contains(QChar(0xFFFD)) ? "its name cannot be read" : "no such file";
    EXPECT_EQ(players[0].trackInfo, "Error opening stream (" + missing + "): " + why);
  }
}

TEST_F(OpenCommandLineTest, AnAudioFileLoadsTheFirstFreeDeck) {
  const QString song = path("a b.mp3");  // a blank in the name is kept
  EXPECT_EQ(openCommandLine(song), CommandLineOpen::FirstDeck);
  EXPECT_EQ(players[0].fileName, song);
  // A playing deck is not free, so the same song moves on to the second deck, and with both
  // playing it reaches no deck at all.
  players[0].paused = false;  // the first deck plays
  EXPECT_EQ(openCommandLine(song), CommandLineOpen::SecondDeck);
  EXPECT_EQ(players[1].fileName, song);
  players[1].paused = false;
  EXPECT_EQ(openCommandLine(song), CommandLineOpen::PlaylistOnly);
  players[0].paused = players[1].paused = true;  // both paused: the first deck takes it
  EXPECT_EQ(openCommandLine(song), CommandLineOpen::FirstDeck);
}

// An empty item makes openCommandLine fall back to programCommandLine. With "-logall" in front
// nothing opens, although a track follows; with the track in front it loads.
TEST_F(OpenCommandLineTest, TheProgramsOwnCommandLineOpensOnlyWhenItStartsWithAnItem) {
  programCommandLine = line({"-logall", path("a b.mp3")});
  EXPECT_EQ(openCommandLine(QString()), CommandLineOpen::Nothing);
  programCommandLine = line({path("a b.mp3"), "-logall"});
  EXPECT_EQ(openCommandLine(QString()), CommandLineOpen::FirstDeck);
  programCommandLine = CommandLine{};
}

}  // namespace
}  // namespace turnova
