/*
 * Checks the written map and description, the round trip through a file, failed saves and loads,
 * and the device and command lookups. The map, the folders and the device table are globals, so
 * the fixture points the folders at a temporary directory and resets the rest before each test.
 * Tests then push entries straight into actionMap and compare exact bytes, stored fields or log
 * text. The failure cases also check that the file already on disk survives.
 */
#include "bindings/action_map.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <csignal>

#include "shell/defaults.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/shell_test_support.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

class ActionMapFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::testApp();
    programFolder = QString::fromUtf8(TNV_BIN_DIR);  // the shipped vocabulary lists
    userSettingsDir = xdg_.path();
    setLogFolder(xdg_.path());
    clearActionMap();
    // Keeps the placeholder entry 0, so devices added by a test are numbered from 1.
    settings.midiDevices.assign(1, MidiDeviceEntry{});
  }
  QString logText() const { return QString::fromUtf8(testing::readAll(xdg_.path() + QStringLiteral("/log.txt"))); }
  // Returns void because ASSERT_TRUE needs that. A failed open leaves only this helper; the
  // calling test runs on.
  static void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QString mapPath() const { return xdg_.path() + QStringLiteral("/actionmap.cfg"); }
  testing::TempXdg xdg_;
};

// Port and player stay 0 and invert false. Multiplier is set to 1 because the field's default is
// 0, which would be written as 0.
ActionMapEntry binding(int command, int channel, int controller, int type, int value, QString specifier = {}) {
  ActionMapEntry e;
  e.inputKind = 1;
  e.midiCommand = command;
  e.midiChannel = channel;
  e.controller = controller;
  e.objType = type;
  e.objValue = value;
  e.objValSpecifier = std::move(specifier);
  e.multiplier = 1;
  return e;
}

TEST_F(ActionMapFiles, TheExampleBindingIsWrittenByteForByte) {
  actionMap.push_back(binding(11, 1, 7, 3, 57));  // pitch, as a slider
  EXPECT_EQ(actionMapText(),
            QByteArray("1,11,1,7,\"slider\",\"pitch\",\"\",0,#FALSE#,1,0,\"Reserved 1\",\"Reserved 2\",\"Reserved 3\"\r\n"));
}

TEST_F(ActionMapFiles, SavedAndLoadedBackGivesEqualStoredFields) {
  actionMap.push_back(binding(11, 1, 7, 3, 57));
  // The quotes and the comma in the specifier would split or end the item if it were not escaped
  // on writing and unescaped on reading.
  actionMap.push_back(binding(9, 10, 36, 2, 122, QStringLiteral("a \"b\", c")));
  ActionMapEntry odd = binding(14, 16, -2, 13, 7);  // value 7 has no word
  // Replaces type 13 from the line above, so that neither the type nor the value has a word and
  // both travel as numbers.
  odd.objType = 15;
  odd.multiplier = 0.123456789;
  odd.player = -1;
  odd.invert = true;
  odd.port = 3;
  actionMap.push_back(odd);
  const auto saved = actionMap;
  actionMap_Save(QString());
  EXPECT_TRUE(actionMapText().contains("\"15\",\"7\""));  // ids without a word, as quoted numbers
  // Added after the save, so the size check below fails if a load appends to the map instead of
  // replacing it.
  actionMap.push_back(binding(8, 1, 1, 2, 1));
  actionMap_Load(QString());
  ASSERT_EQ(actionMap.size(), saved.size());
  for (std::size_t i = 1; i < saved.size(); ++i) EXPECT_TRUE(actionMap[i].sameStoredFields(saved[i])) << i;
  EXPECT_TRUE(QFileInfo::exists(xdg_.path() + QStringLiteral("/actionmap.xml")));
  EXPECT_FALSE(logText().contains(QStringLiteral("WARNING")));
}

TEST_F(ActionMapFiles, TheDescriptionFileBesideTheMap) {
  actionMap.push_back(binding(9, 10, 36, 2, 122));
  const QString xml = QString::fromUtf8(actionMapDescriptionText());
  // Status 99 is command 9 on channel 10, and 24 is controller 36 in hex.
  EXPECT_TRUE(xml.contains(QStringLiteral("\t<bytes_down>99 24 7F</bytes_down>\r\n\t<bytes_up>99 24 00</bytes_up>\r\n")));
  EXPECT_TRUE(xml.startsWith(QStringLiteral("<device>\r\n\t<name>Unknown</name>\r\n")));
  EXPECT_TRUE(xml.endsWith(QStringLiteral("</device>\r\n")));
  EXPECT_EQ(actionMapDescriptionPath(QStringLiteral("/p/set.MIDIPRESET")), QStringLiteral("/p/set.xml"));
  EXPECT_EQ(actionMapDescriptionPath(QStringLiteral("/p/actionmap.cfg")), QStringLiteral("/p/actionmap.xml"));
  clearActionMap();
  // A note mode is negative, so it shows as eight hex digits, which the padding to two leaves
  // alone.
  actionMap.push_back(binding(11, 1, -1, 7, 57));
  EXPECT_TRUE(QString::fromUtf8(actionMapDescriptionText()).contains(QStringLiteral("<bytes>B0 FFFFFFFF VS</bytes>")));
}

TEST_F(ActionMapFiles, AnEmptyMapWithTheDefaultPathWritesNothing) {
  write(mapPath(), "old map\r\n");
  write(xdg_.path() + QStringLiteral("/actionmap.xml"), "old xml");
  actionMap_Save(QString());
  EXPECT_EQ(testing::readAll(mapPath()), QByteArray("old map\r\n"));
  EXPECT_EQ(testing::readAll(xdg_.path() + QStringLiteral("/actionmap.xml")), QByteArray("old xml"));
  const QString preset = xdg_.path() + QStringLiteral("/empty.midipreset");
  actionMap_Save(preset);  // Save As: always written
  // No bindings means a map file of zero bytes, while the description still has its head and
  // closing tag.
  EXPECT_EQ(testing::readAll(preset), QByteArray());
  EXPECT_TRUE(testing::readAll(xdg_.path() + QStringLiteral("/empty.xml")).endsWith("</descriptor>\r\n\r\n</device>\r\n"));
}

TEST_F(ActionMapFiles, ASaveThatFailsHalfWayLeavesThePreviousFile) {
  write(mapPath(), "previous\r\n");
  // Each line takes at least 83 bytes, so the map comes to over 16,000 bytes, well past the limit
  // of 4096 set below.
  for (int i = 0; i < 200; ++i) actionMap.push_back(binding(11, 1, i % 128, 3, 57));
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  // By default SIGXFSZ ends the process. Ignored, it lets the oversized write fail with an error
  // that the save can log.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 4096;  // the write stops part of the way through
  setrlimit(RLIMIT_FSIZE, &small);
  actionMap_Save(QString());
  // The limit holds for the whole process, so it is lifted before the checks and the tests that
  // follow.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(testing::readAll(mapPath()), QByteArray("previous\r\n"));
  EXPECT_TRUE(logText().contains(QStringLiteral("Error in actionMap_Save: ")));
}

TEST_F(ActionMapFiles, DeviceIndexByNameAppendsOnTheNextFreePort) {
  // The highest port sits in the middle, which tells one past the highest (4) from one past the
  // last (2).
  for (int port : {0, 3, 1}) {
    MidiDeviceEntry e;
    e.deviceName = QStringLiteral("dev%1").arg(port);
    e.port = port;
    settings.midiDevices.push_back(e);
  }
  // Entry 0 is the placeholder, so dev0, dev3 and dev1 are numbers 1, 2 and 3.
  EXPECT_EQ(getMidiDeviceIndex(QStringLiteral("dev3")), 2);
  EXPECT_EQ(getMidiDeviceIndex(QStringLiteral("DEV3")), 4);  // names match with case
  EXPECT_EQ(settings.midiDevices[4].port, 4);
  EXPECT_EQ(getMidiCommandName(11), QStringLiteral("CC"));
  EXPECT_EQ(getMidiCommandName(12), QStringLiteral("12"));
  EXPECT_EQ(padLeft(QStringLiteral("7"), 3, QStringLiteral("0")), QStringLiteral("007"));
}

TEST_F(ActionMapFiles, InitDefaultsEmptiesTheMap) {
  // SetUp already empties the map, so a binding is needed for the check to show that InitDefaults
  // clears it.
  actionMap.push_back(binding(11, 1, 7, 3, 57));
  InitDefaults();
  EXPECT_EQ(actionMapCount(), 0);
}

TEST_F(ActionMapFiles, BadFilesWarnOnceAndLeaveTheMapEmptyAndTheFileAlone) {
  const QByteArray good = "1,11,1,7,\"slider\",\"pitch\",\"\",0,#FALSE#,1,0,\"Reserved 1\",\"Reserved 2\",\"Reserved 3\"\r\n";
  QByteArray many;
  // About 8.3 MB of valid lines, more than the 4 MiB limit a load passes to readRegularFile.
  for (int i = 0; i < 100000; ++i) many += good;
  many += "1,11,1\r\n";
  // The first case opens with a valid line, so a count of 0 also shows that bindings read before
  // the failure are dropped.
  const std::pair<const char*, QByteArray> cases[] = {
      {"cut short", good + "1,11,1,7,\"slider\"\r\n"},
      {"text for a number", "1,11,one,7,\"slider\",\"pitch\",\"\",0,#FALSE#,1,0,\"R\",\"R\",\"R\"\r\n"},
      {"an object type past what an int holds", "1,11,1,7,\"7e71\",\"pitch\",\"\",0,#FALSE#,1,0,\"R\",\"R\",\"R\"\r\n"},
      {"a port past what an int holds", "1,11,1,7,\"slider\",\"pitch\",\"\",0,#FALSE#,1,2222222222220,\"R\",\"R\",\"R\"\r\n"},
      {"line break inside a quoted number", "1,\"1\r\n1\",1,7,\"slider\",\"pitch\",\"\",0,#FALSE#,1,0,\"R\",\"R\",\"R\"\r\n"},
      {"100,000 lines", many},
  };
  for (const auto& [name, bytes] : cases) {
    write(mapPath(), bytes);
    // A fresh log for each case, so the count of 1 below covers this load alone.
    QFile::remove(xdg_.path() + QStringLiteral("/log.txt"));
    QElapsedTimer timer;
    timer.start();
    actionMap_Load(QString());
    EXPECT_EQ(actionMapCount(), 0) << name;
    EXPECT_EQ(logText().count(QStringLiteral("WARNING: There was a problem reading ") + mapPath() +
                              QStringLiteral(". Possibly due to older file format (Error:")),
              1)
        << name;
    // The failed load left the map empty, so this save returns before writing and the bad file
    // keeps its bytes.
    actionMap_Save(QString());  // the exit's save
    EXPECT_EQ(testing::readAll(mapPath()), bytes) << name;
  }
}

}  // namespace
}  // namespace turnova
