// Tracks from the playlist window onto the decks, tried as a new user would on the program
// itself: `turnova` with the default skin on an Xvfb of the test's own, its output on a private
// JACK dummy server captured by a client of the test, started on a folder of two tone tracks
// with the playlist window open. A row of the file list dragged with the mouse onto deck 2's
// window is heard when deck 2 plays; a double click on a file-list row puts it in the playlist,
// and a double click on that playlist row loads it onto the free deck 1, heard when it plays.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QThread>

#include <cmath>
#include <vector>

#include "library/playlist_screen_test_support.h"
#include "shell/program_jack_test_support.h"

namespace turnova {
namespace {

using testing::toneLevel;
constexpr double kLowHz = 1000, kHighHz = 3000;

// The text lines of a list on a screen shot: the middle of each run of scan lines that hold
// bright letters.
std::vector<int> textLineMiddles(const QImage& shot, const QRect& list) {
  std::vector<int> middles;
  int start = -1;
  for (int y = list.top() + 1; y < list.bottom() - 1; ++y) {
    int n = 0;
    for (int x = list.left() + 2; x < list.right() - 20; ++x) n += qGray(shot.pixel(x, y)) > 170 ? 1 : 0;
    if (n >= 20 && start < 0) start = y;
    if (n < 20 && start >= 0) {
      middles.push_back((start + y) / 2);
      start = -1;
    }
  }
  return middles;
}

class TracksOntoDecks : public testing::ProgramOnJackTest {
 protected:
  void makeMusic() {
    music = home.root() + QStringLiteral("/music");
    ASSERT_TRUE(QDir().mkpath(music));
    for (const auto& [name, hz] : {std::pair{"a-low.wav", kLowHz}, std::pair{"b-high.wav", kHighHz}})
      ASSERT_TRUE(testing::writeWavTrack(music + u'/' + QLatin1String(name), 48000, 60,
                                         [hz = hz](int i) { return 0.3 * std::sin(2 * M_PI * hz * i / 48000.0); }));
    QDir().mkpath(home.userFolder());
    QFile script(home.userFolder() + QStringLiteral("/showpl.txt"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("click button_showpl\r\n");
  }
  QImage photograph() {
    const QString path = home.root() + QStringLiteral("/screen.png");
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    p.waitForFinished(20000);
    return QImage(path).convertToFormat(QImage::Format_RGB32);
  }
  // Waits for the playlist window with that many text lines in the list (0 LB1, 1 LB2).
  bool rowsShown(int list, std::size_t count, int ms = 60000) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms && program.state() == QProcess::Running) {
      QThread::msleep(300);
      window = testing::viewableWindow(env, QStringLiteral("Playlist"));
      if (window.isEmpty()) continue;
      lists = testing::orvaneLists(window);
      rows = textLineMiddles(photograph(), lists[static_cast<std::size_t>(list)]);
      if (rows.size() == count) return true;
    }
    return false;
  }
  double heard(double hz) { return toneLevel(settled({kLowHz, kHighHz}), hz, rate()); }

  QString music;
  QRect window;
  std::array<QRect, 3> lists;
  std::vector<int> rows;
};

TEST_F(TracksOntoDecks, ARowDraggedOntoADeckAndDoubleClickedIntoThePlaylistIsHeard) {
  ASSERT_NO_FATAL_FAILURE(makeMusic());
  ASSERT_NO_FATAL_FAILURE(prepare());
  ASSERT_NO_FATAL_FAILURE(launch({music, QStringLiteral("-logall"), QStringLiteral("-nopl"), QStringLiteral("-script:showpl.txt")}));
  // The file list shows the folder's two tracks.
  ASSERT_TRUE(rowsShown(1, 2)) << "window " << window.width() << "x" << window.height() << ", file list lines "
                               << rows.size() << "\n" << home.logText().right(3000).toStdString();

  // The second track dragged onto deck 2's window.
  const auto all = windows();
  const auto deck2 = all.find(QStringLiteral("Deck 2"));
  ASSERT_NE(deck2, all.end());
  const QPoint from(lists[1].left() + 60, rows[1]), to = deck2->second.rect.center();
  QStringList drag{QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                   QStringLiteral("click"), QStringLiteral("1"), QStringLiteral("sleep"), QStringLiteral("0.3"),
                   QStringLiteral("mousedown"), QStringLiteral("1")};
  for (int step = 1; step <= 20; ++step) {
    const QPoint at = from + (to - from) * step / 20;
    drag << QStringLiteral("mousemove") << QString::number(at.x()) << QString::number(at.y()) << QStringLiteral("sleep")
         << QStringLiteral("0.05");
  }
  drag << QStringLiteral("mouseup") << QStringLiteral("1");
  ASSERT_TRUE(xdotool(drag));
  // The load takes its time on a busy machine: play is pressed again until the deck has the
  // track (play on an empty deck does nothing, on a playing one nothing more).
  double high = 0;
  for (int attempt = 0; attempt < 10 && high <= 0.02; ++attempt) {
    QThread::msleep(1500);
    click(QStringLiteral("Deck 2"), "playerwindow", "play");
    high = heard(kHighHz);
  }
  EXPECT_GT(high, 0.02) << home.logText().right(3000).toStdString();
  EXPECT_LT(heard(kLowHz), 0.005);

  // The first track double-clicked into the playlist, then from there onto deck 1.
  ASSERT_TRUE(rowsShown(1, 2));
  ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(lists[1].left() + 60), QString::number(rows[0]),
                       QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("1")}));
  ASSERT_TRUE(rowsShown(0, 1)) << "playlist lines " << rows.size();
  ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(lists[0].left() + 60), QString::number(rows[0]),
                       QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("1")}));
  QThread::msleep(1500);
  click(QStringLiteral("Deck 1"), "playerwindow", "play");
  EXPECT_GT(heard(kLowHz), 0.02) << home.logText().right(3000).toStdString();
  EXPECT_EQ(program.state(), QProcess::Running);
}

}  // namespace
}  // namespace turnova
