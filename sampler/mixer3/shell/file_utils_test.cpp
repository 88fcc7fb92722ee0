/*
 * Checks the path tests, special folders, processor lookup and folder picker against temporary
 * folders and scripted answers. Files and a fake /proc and /sys tree are built first and then
 * queried, so the results do not depend on the machine's processors. The special-folder test
 * redirects HOME and the XDG variables and puts back the two it sets itself.
 */
#include "shell/file_utils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/forms/prompter.h"
#include "shell/shell_test_support.h"

namespace turnova {
namespace {

// An ASSERT returns only from this function. A failed creation is recorded, but the calling test
// carries on.
void touch(const QString& path) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

TEST(FileUtils, FilesAndFoldersWithWildcardsAndDotFiles) {
  QTemporaryDir dir;
  const QString d = dir.path();
  touch(d + "/song.mp3");
  touch(d + "/.hidden");
  QDir().mkpath(d + "/sub");
  struct Case {
    QString path;
    bool file;
    bool folder;
  };
  const Case cases[] = {
      {d + "/song.mp3", true, true},  {d + "/.hidden", true, true},   {d + "/sub", false, true},
      {d + "/*.mp3", true, true},     {d + "/.h*", true, true},       {d + "/so?g.mp3", true, true},
      {d + "/*.flac", false, false},  {d + "/s?b", false, true},      {d + "/missing", false, false},
      {QString(), false, false},      {d + "/nowhere/*.mp3", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fileExists(c.path), c.file) << c.path.toStdString();
    EXPECT_EQ(folderExists(c.path), c.folder) << c.path.toStdString();
  }
}

TEST(FileUtils, SpecialFoldersAreTheXdgFolders) {
  testing::TempXdg xdg;
  QTemporaryDir home;
  // Saved before the overrides below, so the last lines of the test can put them back.
  const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
  QDir().mkpath(home.path() + "/.config");
  QDir().mkpath(home.path() + "/Papers");
  QFile dirs(home.path() + "/.config/user-dirs.dirs");
  ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
  // Points the documents folder at a name other than the usual one, so the expected path can only
  // come from this file.
  dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
  // Closing flushes the buffered text to disk before the lookups read it.
  dirs.close();

  EXPECT_EQ(getSpecialFolder(5), home.path() + "/Papers/");
  // 12 is mapped to 5 before the lookup, so both numbers must give the same folder.
  EXPECT_EQ(getSpecialFolder(12), home.path() + "/Papers/");
  EXPECT_EQ(getSpecialFolder(28), xdg.path() + "/data/");
  EXPECT_EQ(getSpecialFolder(40), home.path() + "/");
  EXPECT_EQ(getSpecialFolder(36), QString());
  qputenv("HOME", oldHome);
  qputenv("XDG_CONFIG_HOME", oldConfig);
}

TEST(FileUtils, RegistryShimAnswersProcessorFacts) {
  QTemporaryDir root;
  const QString r = root.path();
  QDir().mkpath(r + "/proc");
  // cpu0 gets a frequency file and cpu1 only its bare folder, so the two take different routes to
  // their clock.
  QDir().mkpath(r + "/sys/devices/system/cpu/cpu0/cpufreq");
  QDir().mkpath(r + "/sys/devices/system/cpu/cpu1");
  QFile info(r + "/proc/cpuinfo");
  ASSERT_TRUE(info.open(QIODevice::WriteOnly));
  info.write("processor\t: 0\nmodel name\t: Test CPU 9000\ncpu MHz\t\t: 1200.000\n\n"
             "processor\t: 1\nmodel name\t: Test CPU 9000\ncpu MHz\t\t: 2560.4\n\n");
  info.close();
  QFile freq(r + "/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
  ASSERT_TRUE(freq.open(QIODevice::WriteOnly));
  freq.write("1800000\n");
  freq.close();

  const QString key = QStringLiteral("HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\");
  // The two sources disagree on purpose: cpuinfo says 1200 MHz, which would be "&h4B0", while the
  // frequency file says 1800 MHz. "&h708" shows that the frequency file wins.
  EXPECT_EQ(getRegistryValueUnder(r, HKEY_LOCAL_MACHINE, key + "0", "~Mhz"), QStringLiteral("&h708"));
  // Without a frequency file the cpuinfo value 2560.4 is used and rounded to 2560, hex A00. The
  // different spelling of the value name also checks that case is ignored.
  EXPECT_EQ(getRegistryValueUnder(r, HKEY_LOCAL_MACHINE, key + "1", "~MHz"), QStringLiteral("&hA00"));
  EXPECT_EQ(getRegistryValueUnder(r, HKEY_LOCAL_MACHINE, key + "0", "ProcessorNameString"), QStringLiteral("Test CPU 9000"));
  // Processor 7 has neither a folder nor a cpuinfo block.
  EXPECT_EQ(getRegistryValueUnder(r, HKEY_LOCAL_MACHINE, key + "7", "~Mhz"), QString());
  EXPECT_EQ(getRegistryValueUnder(r, HKEY_CURRENT_USER, "Control Panel\\Desktop", "FontSmoothingType"), QString());
}

TEST(FileUtils, BrowseForFolderAsksThePrompter) {
  tnv::platform::ScriptedPrompter prompter;
  tnv::platform::ScopedPrompter use(prompter);
  // The answers are used in the order they are queued: first a chosen folder, then a cancelled
  // dialog, which must come back as empty text.
  prompter.answerFile(std::string("/music/house"));
  prompter.answerFile(std::nullopt);
  EXPECT_EQ(browseForFolder(QStringLiteral("Add a folder")), QStringLiteral("/music/house"));
  EXPECT_EQ(browseForFolder(QStringLiteral("Add a folder")), QString());
  // Both calls must have reached the prompter, the cancelled one included, with the title passed
  // through as its text.
  ASSERT_EQ(prompter.asked().size(), 2u);
  EXPECT_EQ(prompter.asked()[0].text, "Add a folder");
}

}  // namespace
}  // namespace turnova
