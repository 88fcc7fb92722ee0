// A hostile library browsed as a user would: build/bin/turnova-fe with its default skin on an X
// server of the test's own and a library folder whose tracks are named with a line break, `<b>`,
// `&`, `"`, "||", "Pad:=x", bytes that are not UTF-8 and 255 bytes, beside a symlink to the folder
// itself, an .m3u of 100,000 lines of garbage and missing paths and a smart list whose rules do
// not parse (both favourites). With xdotool every row is double-clicked and must load exactly its
// own file; a header click sorts, a search types, the two playlists are opened from the tree.
// Nothing crashes or hangs (CI runs this check against the address and undefined-behaviour
// build's turnova-fe too, where any report fails it).
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "front_end_program_test_support.h"
#include "tests/support/build_paths.h"

namespace {

using namespace turnova::testing;

// The program under test: this build's, or that of the build folder TNV_FE_BIN_DIR names (CI
// points it at the address-checked build's).
const QString kBin = qEnvironmentVariableIsEmpty("TNV_FE_BIN_DIR") ? QString::fromUtf8(TNV_BIN_DIR)
                                                                   : qEnvironmentVariable("TNV_FE_BIN_DIR");

// Writes bytes to a path given as bytes (names that are not UTF-8 cannot pass through QString).
bool writeRaw(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return ::close(fd) == 0 && ok;
}

std::string readRaw(const std::string& path) {
  QFile f(QString::fromUtf8(path.c_str()));
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(FrontEndBrowserHostileOnXvfb, AHostileLibraryIsBrowsedAndEachOddNameLoadsItsOwnFile) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo", "sox", "import");
  FrontEndOnXvfb run;
  ASSERT_TRUE(run.ready()) << run.problem();
  const ProgramHome& home = run.home;
  const QProcessEnvironment& env = run.env;
  QProcess& fe = run.fe;

  const std::string library = home.root().toStdString() + "/Hostile/";
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(library)));
  const std::string tone = home.root().toStdString() + "/tone.wav";
  ASSERT_TRUE(runTool(QProcessEnvironment::systemEnvironment(), QStringLiteral("sox"),
                      {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                       QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), QString::fromStdString(tone),
                       QStringLiteral("synth"), QStringLiteral("1"), QStringLiteral("sine"), QStringLiteral("440")}));
  const std::string wav = readRaw(tone);
  ASSERT_GT(wav.size(), 1000u);
  const std::vector<std::string> names = {"line\nbreak.wav",  "<b>bold.wav", "rock & roll.wav",
                                          "say \"hi\".wav",   "a||b.wav",        "Pad:=x.wav",
                                          "caf\xE9 latin.wav", std::string(251, 'n') + ".wav"};
  for (const std::string& name : names) ASSERT_TRUE(writeRaw(library + name, wav)) << name;
  ASSERT_EQ(::symlink(".", (library + "loop").c_str()), 0);

  // 100,000 lines: garbage, missing files and, now and then, a real track.
  std::string m3u = "#EXTM3U\n";
  std::mt19937 random(7);
  for (int line = 0; line < 100000; ++line) {
    if (line % 12500 == 0) {
      m3u += library + names[static_cast<std::size_t>(line / 12500)] + "\n";
    } else if (line % 2) {
      for (int k = 0; k < 40; ++k) {
        const char c = static_cast<char>(random() % 256);
        m3u += c == '\n' ? ' ' : c;
      }
      m3u += "\n";
    } else {
      m3u += library + "missing/" + std::to_string(line) + ".mp3\n";
    }
  }
  ASSERT_TRUE(writeRaw(library + "huge.m3u", m3u));
  ASSERT_TRUE(writeRaw(library + "bad.spl", "<SMARTLIST><RULE>(((<<<&#xFFFF;</RULE><RULE field=\"\x01\x02\" "
                                            "operator=\"'; DROP TABLE files; --\"></SMARTLIST"));

  ASSERT_TRUE(run.writeConfig(QStringLiteral("<TURNOVACONFIG>\n<CURRENTFOLDER0>%1</CURRENTFOLDER0>\n"
                                             "<FAVORITEFOLDERS><FOLDER>%1</FOLDER><FOLDER>%1huge.m3u</FOLDER>"
                                             "<FOLDER>%1bad.spl</FOLDER></FAVORITEFOLDERS>\n</TURNOVACONFIG>\n")
                                  .arg(QString::fromStdString(library))));

  // The program starts no JACK server of its own.
  run.env.insert(QStringLiteral("JACK_NO_START_SERVER"), QStringLiteral("1"));
  ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {QStringLiteral("-logall")}));
  // The address-checked build starts slowly on a busy machine.
  ASSERT_TRUE(run.showsMainWindow(300000)) << fe.readAll().toStdString();
  const QRect window = shownWindow(run.display(), QStringLiteral("playlist"), 60000);
  ASSERT_FALSE(window.isNull()) << "the library window is shown";
  const QRect files = QRect(window.left() + 314 + 24, window.top() + 24, 958 - 24 - 20, 268);
  const QRect tree = QRect(window.left() + 8 + 24, window.top() + 24, 300 - 24 - 20, 268);
  const QString shotPath = home.root() + QStringLiteral("/shot.png");
  std::vector<std::pair<int, int>> fileRows, treeRows;
  const auto look = [&] {
    const QImage shot = screenShot(env, shotPath);
    if (shot.isNull()) return false;
    fileRows = textBandSpans(shot, files);
    treeRows = textBandSpans(shot, tree);
    return true;
  };
  // Two looks a second apart that agree: the list has settled.
  const auto settled = [&](const std::function<bool()>& wanted, int ms) {
    std::size_t before = 0;
    return waitFor([&] {
      if (!look()) return false;
      const bool same = fileRows.size() == before;
      before = fileRows.size();
      QThread::msleep(1000);
      return same && wanted();
    }, ms);
  };
  const auto click = [&](int px, int py, int times) {
    return runTool(env, QStringLiteral("xdotool"),
                   {QStringLiteral("mousemove"), QString::number(px), QString::number(py), QStringLiteral("sleep"),
                    QStringLiteral("0.2"), QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(times),
                    QStringLiteral("--delay"), QStringLiteral("120"), QStringLiteral("1")});
  };
  const std::string logPath = dataFolder(home).toStdString() + "/log_dx.txt";

  // Every track listed: the header and at least one band a track; the tree holds the folder,
  // its symlink, the two favourite playlists and the three roots.
  ASSERT_TRUE(settled([&] { return fileRows.size() >= names.size() + 1 && treeRows.size() >= 7; }, 120000))
      << "file bands " << fileRows.size() << ", tree bands " << treeRows.size() << "\n"
      << frontEndLog(home).toStdString();

  // Each row's double click loads exactly its own file.
  const std::vector<std::pair<int, int>> rows(fileRows.begin() + 1, fileRows.end());
  for (const auto& [top, bottom] : rows) {
    const std::size_t loads = occurrences(readRaw(logPath), "Loaded ");
    ASSERT_TRUE(click(files.left() + 100, (top + bottom) / 2, 2));
    EXPECT_TRUE(waitFor([&] { return occurrences(readRaw(logPath), "Loaded ") > loads; }, 30000))
        << "the row at " << top << " loaded nothing";
  }
  const std::string log = readRaw(logPath);
  for (const std::string& name : names)
    EXPECT_NE(log.find("Loaded " + library + name + " on deck 0"), std::string::npos) << name << "\n" << log;
  EXPECT_EQ(occurrences(log, "Loaded "), rows.size());

  // A header click sorts; the rows stay.
  ASSERT_TRUE(click(files.left() + 150, (fileRows[0].first + fileRows[0].second) / 2, 1));
  EXPECT_TRUE(settled([&] { return fileRows.size() == rows.size() + 1; }, 60000)) << fileRows.size();

  // A search while typing finds the one track.
  ASSERT_TRUE(click(window.left() + 960, window.top() + 12, 1));
  ASSERT_TRUE(runTool(env, QStringLiteral("xdotool"),
                      {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("150"), QStringLiteral("roll")}));
  EXPECT_TRUE(settled([&] { return fileRows.size() == 2; }, 60000)) << fileRows.size();

  // The broken smart list (the tree's fourth row: the search keeps the tree at the folder it
  // started from) opens to whatever it can list; then the huge playlist (the third) is opened.
  ASSERT_TRUE(click(tree.left() + 40, (treeRows[3].first + treeRows[3].second) / 2, 1));
  EXPECT_TRUE(settled([] { return true; }, 60000));
  ASSERT_TRUE(look());
  ASSERT_GE(treeRows.size(), 4u);
  ASSERT_TRUE(click(tree.left() + 40, (treeRows[2].first + treeRows[2].second) / 2, 1));
  // Every line is a row, so its first lines fill the list's view (about eighteen rows): the
  // header and at least nine row bands (the bound only guards against a hang).
  EXPECT_TRUE(settled([&] { return fileRows.size() >= 10; }, 120000)) << "file bands " << fileRows.size();

  ASSERT_TRUE(quitAnsweringYes(env, fe, 120000)) << frontEndLog(home).right(4000).toStdString();
  const QString output = QString::fromUtf8(fe.readAll());
  EXPECT_EQ(fe.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(fe.exitCode(), 0) << output.toStdString();
  EXPECT_FALSE(output.contains(QStringLiteral("runtime error:"))) << output.toStdString();
  EXPECT_FALSE(output.contains(QStringLiteral("Sanitizer"))) << output.toStdString();
}

}  // namespace
