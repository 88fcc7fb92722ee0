// A record case through the program, tried as a new user would: the program itself on an Xvfb
// server of the test's own (temporary XDG folders, the null output, the default skin, a 1 s
// automix fade), started with Set.m3u of its playlists folder on its command line. The list was
// written on Linux (LF only) and names three 6 s tracks: one relative ("Sub/b.wav"), one as a
// Windows-written relative line ("..\c.wav") and one by its absolute path. The playlist shows
// the three rows; a click on AutoAdvance plays them one after another, each loaded row drawn
// bold in turn, in list order and from the first again after the last; the exit writes Set.m3u
// back with the same three tracks. A second run whose list also names a track of another system
// and one in Windows-1252 bytes shows five rows and writes all five back, in UTF-8.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <cstdlib>
#include <algorithm>
#include <functional>
#include <vector>

#include "library/playlist_screen_test_support.h"
#include "shell/program_test_support.h"
#include "skin/orvane_test_support.h"
#include "../../../tests/support/ci_skip.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

const QString kBinDir = QString::fromUtf8(TNV_BIN_DIR);

using testing::lineWeights;

// The bold row (from 1) of each sample of the rows' weights, runs of the same row counted once:
// a bold row's text weighs a quarter more than the least that row weighed in any sample.
std::vector<int> boldRows(const std::vector<std::vector<int>>& samples) {
  std::vector<int> order;
  if (samples.empty()) return order;
  std::vector<int> least = samples.front();
  for (const auto& s : samples)
    for (size_t i = 0; i < least.size(); ++i) least[i] = std::min(least[i], s[i]);
  for (const auto& s : samples) {
    // A sample with more than one heavy row (a redraw caught half-way) names no bold row.
    int bold = 0, heavy = 0;
    for (size_t i = 0; i < s.size(); ++i)
      if (s[i] * 4 > least[i] * 5) {
        bold = static_cast<int>(i) + 1;
        ++heavy;
      }
    if (heavy == 1 && (order.empty() || order.back() != bold)) order.push_back(bold);
  }
  return order;
}

bool makeTone(const QString& path, double seconds, int hz) {
  return testing::runTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                                                  QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), path, QStringLiteral("synth"),
                                                  QString::number(seconds), QStringLiteral("sine"), QString::number(hz)});
}

TEST(RecordCaseOnScreen, ACaseOnTheCommandLinePlaysInListOrderAndIsWrittenBack) {
  if (const QString tool = testing::missingPlaylistScreenTool(); !tool.isEmpty())
    TNV_SKIP_UNLESS_CI() << tool.toStdString() << " is not installed";
  testing::PlaylistScreen screen(kBinDir);
  ASSERT_TRUE(screen.prepare());
  testing::ProgramHome& home = screen.home;
  const QString cases = home.userFolder() + QStringLiteral("/playlists");
  ASSERT_TRUE(QDir().mkpath(cases + QStringLiteral("/Sub")));
  ASSERT_TRUE(QDir().mkpath(home.root() + QStringLiteral("/music")));
  // Names of different widths, so each row's weight is its own.
  const QStringList tracks{cases + QStringLiteral("/Sub/b.wav"), home.userFolder() + QStringLiteral("/cc.wav"),
                           home.root() + QStringLiteral("/music/aaaa.wav")};
  for (int i = 0; i < tracks.size(); ++i) ASSERT_TRUE(makeTone(tracks[i], 6, 330 + 110 * i)) << tracks[i].toStdString();
  const QString set = cases + QStringLiteral("/Set.m3u");
  {
    QFile f(set);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Sub/b.wav\n..\\cc.wav\n" + tracks[2].toUtf8() + "\n");
  }

  ASSERT_TRUE(screen.useDisplay()) << "Xvfb did not start";
  const auto start = [&] { return screen.start({set}); };
  ASSERT_TRUE(start());

  const auto xdotool = [&](const QStringList& args) { screen.xdotool(args); };
  const QImage& shot = screen.shot;
  const QRect& window = screen.window;
  const std::array<QRect, 3>& lists = screen.lists;
  const auto waitFor = [&](const std::function<bool()>& done, int ms) { return screen.waitForLook(done, ms, true, 250); };
  const auto state = [&] { return screen.state(); };

  // The three rows, and each one's weight before any is drawn bold.
  std::vector<int> plain;
  const auto keepShot = [&](const char* name) {
    if (const char* notes = std::getenv("TNV_SCREENSHOT_DIR")) shot.save(QString::fromLocal8Bit(notes) + u'/' + QLatin1String(name));
  };
  const bool listed = waitFor(
      [&] {
        plain = lineWeights(shot, lists[0]);
        return home.logText().contains(QStringLiteral("Ready for use.")) && plain.size() == 3;
      },
      60000);
  keepShot("record_case_rows.png");
  ASSERT_TRUE(listed) << "rows " << plain.size() << "\n" << state();

  // AutoAdvance: the row of each track loaded turns bold, in list order, and after the last the
  // list starts again from the first.
  const QPoint autoAdvance = window.topLeft() + QPoint(lists[0].left() - window.left() + 55, window.height() - 40 + 8 + 11);
  xdotool({QStringLiteral("mousemove"), QString::number(autoAdvance.x()), QString::number(autoAdvance.y()), QStringLiteral("click"),
           QStringLiteral("1")});
  std::vector<std::vector<int>> samples;
  std::vector<int> boldOrder;
  waitFor(
      [&] {
        const std::vector<int> now = lineWeights(shot, lists[0]);
        if (now.size() == 3) samples.push_back(now);
        boldOrder = boldRows(samples);
        return boldOrder.size() >= 5;
      },
      90000);
  keepShot("record_case_automix.png");
  std::string seen;
  for (const auto& w : samples) seen += std::to_string(w[0]) + ' ' + std::to_string(w[1]) + ' ' + std::to_string(w[2]) + " | ";
  ASSERT_GE(boldOrder.size(), 4u) << seen;
  for (size_t i = 1; i < boldOrder.size(); ++i)
    EXPECT_EQ(boldOrder[i], boldOrder[i - 1] % 3 + 1) << "the bold row went from " << boldOrder[i - 1] << " to " << boldOrder[i] << ": " << seen;

  // The exit writes the case back: the same three tracks, by their absolute paths.
  // A deck still heard: the program asks first.
  const auto exitByButton = [&] {
    return screen.exitByButton(testing::orvanePlace(QStringLiteral("main"), QStringLiteral("exit")).center());
  };
  const auto writtenBack = [&] {
    QFile written(set);
    return written.open(QIODevice::ReadOnly)
               ? QString::fromUtf8(written.readAll()).split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts)
               : QStringList();
  };
  ASSERT_TRUE(exitByButton()) << state();
  EXPECT_EQ(writtenBack(), tracks);

  // A second run whose list ends with a drive-letter line of another system and a name in
  // Windows-1252 bytes: both show as rows, and the exit writes them back after the first three,
  // the name now in UTF-8. Nothing else in the playlists folder changes.
  const QString cafe = cases + QString::fromUtf8("/Caf\xc3\xa9.wav");
  ASSERT_TRUE(makeTone(cafe, 6, 660));
  {
    QFile f(set);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("E:\\w.mp3\nCaf\xe9.wav\n");
  }
  const QStringList before = QDir(cases).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
  ASSERT_TRUE(start());
  std::vector<int> rows;
  EXPECT_TRUE(waitFor(
      [&] {
        rows = lineWeights(shot, lists[0]);
        return rows.size() == 5;
      },
      60000))
      << "rows " << rows.size() << "\n" << state();
  keepShot("record_case_second_run.png");
  ASSERT_TRUE(exitByButton()) << state();
  EXPECT_EQ(writtenBack(), (tracks + QStringList{QStringLiteral("E:\\w.mp3"), cafe}));
  EXPECT_EQ(QDir(cases).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name), before);
}

}  // namespace
}  // namespace turnova
