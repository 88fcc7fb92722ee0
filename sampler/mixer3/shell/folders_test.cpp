/*
 * Runs the start-up folder steps in temporary XDG folders and checks the resulting paths, files
 * and log lines. The steps communicate through globals such as userName, programFolder and
 * playlistsDir, so each test sets the ones it relies on before calling them in start-up order.
 */
#include "shell/folders.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <stdexcept>

#include "shell/app_globals.h"
#include "shell/log.h"
#include "shell/shell_test_support.h"
#include "shell/switches.h"

namespace turnova {
namespace {

// Covers removal inside a name, a name made only of removed characters (".@." becomes "Default"),
// an empty one and one that needs no change.
TEST(Folders, UserNamesAreCleaned) {
  const std::pair<QString, QString> cases[] = {
      {"j.doe", "jdoe"}, {"a+b", "ab"}, {"x,/\\?@:\"y", "xy"}, {".@.", "Default"}, {"", "Default"}, {"Anna", "Anna"},
  };
  for (const auto& [raw, clean] : cases) EXPECT_EQ(cleanUserName(raw), clean) << raw.toStdString();
}

TEST(Folders, AFirstStartCreatesTheDataFoldersAndCopiesThePresets) {
  testing::testApp();
  testing::TempXdg xdg;
  QTemporaryDir program;
  programFolder = program.path();
  QDir().mkpath(programFolder + "/settings");
  // Each file holds its own name, so the copy's content tells which source it came from. One is in
  // upper case to exercise the case-insensitive search, and the third preset is left out.
  for (const char* name : {"turnova.keyb", "ZORB_AMBER.keyb"}) {
    QFile f(programFolder + "/settings/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(name);
  }
  // With general logging off, the lines checked below must come from forced log calls.
  logAll = false;
  userName = "anna";
  initDataLocation();
  initPlaylistsDir();
  InitDirectories();
  copyShippedKeyboardPresets();

  const QString data = xdg.path() + "/data/Turnova";
  EXPECT_EQ(dataDir, data);
  EXPECT_EQ(userSettingsDir, data + "/settings/anna");
  for (const QString& dir : {data + "/settings/anna/fxpresets", data + "/settings/anna/playlists",
                             xdg.path() + "/cache/Turnova/skincache", xdg.path() + "/cache/Turnova/piccache"})
    EXPECT_TRUE(QFileInfo(dir).isDir()) << dir.toStdString();
  EXPECT_EQ(testing::readAll(data + "/settings/turnova.keyb"), "turnova.keyb");
  // The copy has the lower-case name but the content of the upper-case source.
  EXPECT_EQ(testing::readAll(data + "/settings/zorb_amber.keyb"), "ZORB_AMBER.keyb");
  EXPECT_FALSE(QFile::exists(data + "/settings/zorb_decks.keyb"));

  const QString log = QString::fromUtf8(testing::readAll(data + "/log.txt"));
  int at = 0;
  for (const char* line : {"Creating settings directory", "Creating user directory for anna", "Creating fxpresets directory",
                           "Creating piccache directory", "Creating playlist directory for anna"}) {
    // Each search starts where the previous line was found, so the messages must appear in this
    // order as well as be present. A missing line gives -1, which fails the comparison with at -
    // 1.
    const int found = log.indexOf(QString::fromLatin1(line), at);
    EXPECT_GT(found, at - 1) << line;
    at = found;
  }

  // A second start finds everything in place and logs nothing more.
  InitDirectories();
  EXPECT_EQ(QString::fromUtf8(testing::readAll(data + "/log.txt")), log);
}

TEST(Folders, APlaylistsFolderWithAMissingParentStopsTheStart) {
  testing::testApp();
  testing::TempXdg xdg;
  userName = "anna";
  initDataLocation();
  initPlaylistsDir();
  // Replaces the default after initPlaylistsDir, which would otherwise overwrite it. The earlier
  // folders can be made; only this last step fails, because single-level creation does not supply
  // "no/such".
  playlistsDir = xdg.path() + "/no/such/lists";
  EXPECT_THROW(InitDirectories(), std::runtime_error);
  // The location stays set after the exception, so an error report can still tell which step
  // failed.
  EXPECT_EQ(currentLocation, QStringLiteral("InitDirectories"));
}

}  // namespace
}  // namespace turnova
