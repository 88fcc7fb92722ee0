// The playlist window on a real screen, tried as a new user would: the program itself on an
// Xvfb server of the test's own (temporary XDG folders, the null output, the default skin), a
// tagged WAV on its command line and a script that shows the playlist window. The grab shows
// the drawn frame, the skin's three lists with the track's row, the search field and
// AutoAdvance at the skin's places; xdotool then ticks AutoAdvance, hides and shows the window
// with the mixer's LIST button (shown, it has the keyboard), drags the grip and drags the
// divider, each read back from the screen; the exit button keeps the window's place for the
// next start, with the divider where it was left and the playlist as it was; a cut layout file
// costs only the layout.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <cstdlib>
#include <functional>

#include "library/playlist_screen_test_support.h"
#include "shell/program_test_support.h"
#include "skin/orvane_test_support.h"
#include "../../../tests/support/ci_skip.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

const QString kBinDir = QString::fromUtf8(TNV_BIN_DIR);

QByteArray readBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool near(QRgb p, QRgb q, int by = 8) {
  return std::abs(qRed(p) - qRed(q)) <= by && std::abs(qGreen(p) - qGreen(q)) <= by && std::abs(qBlue(p) - qBlue(q)) <= by;
}

// Pixels of a band brighter than the list's text threshold.
TEST(PlaylistWindowOnScreen, ShowsItsFrameListsAndRowsAndFollowsTheGripTheDividerAndAutoAdvance) {
  if (const QString tool = testing::missingPlaylistScreenTool(); !tool.isEmpty())
    TNV_SKIP_UNLESS_CI() << tool.toStdString() << " is not installed";
  testing::PlaylistScreen screen(kBinDir);
  ASSERT_TRUE(screen.prepare());
  testing::ProgramHome& home = screen.home;
  const QString root = home.root();
  const QString track = root + QStringLiteral("/track.wav");
  ASSERT_TRUE(testing::makeTaggedWav(track, QStringLiteral("Artist A"), QStringLiteral("Title A")));

  ASSERT_TRUE(screen.useDisplay()) << "Xvfb did not start";
  QProcess& program = screen.program;
  const auto start = [&] { return screen.start({track}); };
  ASSERT_TRUE(start());

  const auto xdotool = [&](const QStringList& args) { screen.xdotool(args); };
  const QImage& shot = screen.shot;
  const QRect& window = screen.window;
  const auto waitFor = [&](const std::function<bool()>& done, int ms = 30000) { return screen.waitForLook(done, ms, true, 300); };
  const auto at = [&](int x, int y) { return shot.pixel(window.topLeft() + QPoint(x, y)); };
  const QRgb listBack = qRgb(0x19, 0x19, 0x19), windowBack = qRgb(34, 37, 43), caption = qRgb(150, 156, 168);
  // The folder tree holds what the machine's temporary folder holds, the test's home among it:
  // its rows, and how much of its scroll bar the thumb fills, differ from machine to machine.
  // Its place shows by its back colour, which most of it is whatever its rows.
  const auto mostlyListBack = [&](const QRect& list) {
    int back = 0;
    for (int y = list.top(); y <= list.bottom(); ++y)
      for (int x = list.left(); x <= list.right(); ++x) back += near(shot.pixel(x, y), listBack);
    return back * 2 > list.width() * list.height();
  };

  // The frame and the lists at the skin's places, with the track's row in the playlist.
  std::array<QRect, 3> lists;
  const auto laidOut = [&] {
    lists = testing::orvaneLists(window);
    const QRect row(lists[0].left() + 2, lists[0].top() + 1, lists[0].width() - 20, 12);
    // The search field is a line edit of its own, which may be drawn after the frame and the lists.
    return home.logText().contains(QStringLiteral("Ready for use.")) && testing::brightPixels(shot, row) > 20 &&
           near(at(200, 30), qRgb(18, 20, 24));
  };
  ASSERT_TRUE(waitFor(laidOut, 60000)) << "no playlist window with the track's row\n"
                                       << program.readAll().toStdString() << "\nlog:\n"
                                       << home.logText().right(3000).toStdString();
  if (const char* notes = std::getenv("TNV_SCREENSHOT_DIR")) shot.copy(window).save(QString::fromLocal8Bit(notes) + "/playlist_window.png");
  EXPECT_TRUE(near(at(2, 1), qRgb(44, 48, 56), 2)) << "no top-left frame piece";
  EXPECT_TRUE(near(at(window.width() - 4, window.height() - 4), caption, 2)) << "no grip in the corner";
  EXPECT_EQ(testing::brightPixels(shot, QRect(lists[0].left() + 2, lists[0].top() + 40, lists[0].width() - 20, 12)), 0)
      << "rows below the only track";
  // The file list shows the start folder's rows at its top: its back colour shows below them.
  EXPECT_TRUE(near(shot.pixel(lists[1].topLeft() + QPoint(3, lists[1].height() / 2)), listBack)) << "LB2";
  EXPECT_TRUE(mostlyListBack(lists[2])) << "LB3";
  const int dividerLeft = static_cast<int>(std::nearbyint(22.0 * window.width() / 100));
  EXPECT_TRUE(near(at(dividerLeft + 3, 100), windowBack)) << "the divider's gap is not the window's";
  EXPECT_TRUE(near(at(200, 30), qRgb(18, 20, 24))) << "no search field";
  const QPoint autoAdvance(lists[0].left() - window.left() + 55, window.height() - 40 + 8 + 11);
  EXPECT_TRUE(near(at(autoAdvance.x() - 50, autoAdvance.y()), qRgb(60, 64, 72))) << "AutoAdvance is not idle";

  // A click on AutoAdvance ticks it.
  const QPoint a = window.topLeft() + autoAdvance;
  xdotool({QStringLiteral("mousemove"), QString::number(a.x()), QString::number(a.y()), QStringLiteral("click"), QStringLiteral("1")});
  EXPECT_TRUE(waitFor([&] { return near(at(autoAdvance.x() - 50, autoAdvance.y()), qRgb(40, 150, 70)); }))
      << "AutoAdvance draws no tick";

  // The mixer's LIST button hides the window and, clicked again, shows it with the keyboard:
  // what the DJ types next goes to the library, not to the mixer the click was on.
  const auto focusedTitle = [&] {
    QProcess p;
    p.setProcessEnvironment(screen.env);
    p.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus"), QStringLiteral("getwindowname")});
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  };
  const auto clickList = [&] {
    const QRect mixer = testing::viewableWindow(screen.env, QStringLiteral("Turnova"));
    const QPoint list = mixer.topLeft() + testing::orvanePlace(QStringLiteral("main"), QStringLiteral("showlist")).center();
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(list.x()), QString::number(list.y()),
             QStringLiteral("click"), QStringLiteral("1")});
  };
  const auto waitUntil = [&](const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 30000) QThread::msleep(100);
    return done();
  };
  clickList();
  ASSERT_TRUE(waitUntil([&] { return testing::viewableWindow(screen.env, QStringLiteral("Playlist")).isEmpty(); }))
      << "LIST did not hide the playlist window";
  clickList();
  EXPECT_TRUE(waitUntil([&] { return focusedTitle() == QStringLiteral("Playlist"); }))
      << "the playlist window shown by LIST has no keyboard focus; the focus is on \"" << focusedTitle().toStdString()
      << "\"";
  ASSERT_TRUE(waitFor([&] { return laidOut(); })) << "the playlist window did not come back laid out";

  // Dragged by its top strip 200 pixels up, then by the grip 100 pixels left and down: it
  // follows the pointer, and its size changes by as much (it fills the screen's width, so a
  // wider window would be refused).
  const auto drag = [&](QPoint from, QPoint by) {
    xdotool({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()), QStringLiteral("mousedown"),
             QStringLiteral("1")});
    for (int step = 1; step <= 10; ++step) {
      const QPoint to = from + by * step / 10;
      xdotool({QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y())});
    }
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
  };
  const QRect placed = window;
  drag(placed.topLeft() + QPoint(300, 8), QPoint(0, -200));
  EXPECT_TRUE(waitFor([&] { return window == placed.translated(0, -200); }))
      << "the window is at " << window.x() << ", " << window.y() << " after the move";
  const QRect before = window;
  drag(before.bottomRight() - QPoint(4, 4), QPoint(-100, 100));
  EXPECT_TRUE(waitFor([&] { return window.size() == before.size() + QSize(-100, 100); }))
      << "the window is " << window.width() << " x " << window.height() << " after the drag from " << before.width()
      << " x " << before.height();
  EXPECT_EQ(window.topLeft(), before.topLeft());

  // The divider dragged 40 pixels right moves the folders' right edge and the files' left edge.
  const int from = static_cast<int>(std::nearbyint(22.0 * window.width() / 100));
  drag(window.topLeft() + QPoint(from + 3, 100), QPoint(40, 0));
  EXPECT_TRUE(waitFor([&] {
    lists = testing::orvaneLists(window, from + 40);
    return mostlyListBack(lists[2]) && near(at(from + 40 + 3, 100), windowBack) &&
           near(shot.pixel(lists[1].topLeft() + QPoint(1, 30)), listBack) && near(at(from + 3, 100), listBack);
  })) << "the lists' shared edge did not follow the divider";
  if (const char* notes = std::getenv("TNV_SCREENSHOT_DIR"))
    shot.copy(window).save(QString::fromLocal8Bit(notes) + "/playlist_window_dragged.png");
  EXPECT_FALSE(home.logText().contains(QStringLiteral("Error in moveControls"))) << home.logText().toStdString();

  // The exit button writes the window's place into the settings, the divider into the layout
  // file and the playlist into current.m3u; a second start, with nothing on its command line,
  // opens the window there with the divider where it was left and the track's row in the
  // playlist.
  const QRect left = window;
  // The automix may have started the deck: then the program asks first.
  const auto exitByButton = [&] {
    return screen.exitByButton(testing::orvanePlace(QStringLiteral("main"), QStringLiteral("exit")).center()) &&
           program.exitCode() == 0;
  };
  ASSERT_TRUE(exitByButton()) << "the exit button did not end the program";
  const QString layoutFile = home.userFolder() + QStringLiteral("/playlist2.cfg");
  const QByteArray layout = readBytes(layoutFile);
  EXPECT_TRUE(layout.contains("\"setmoveableposition\"")) << layout.constData();
  const auto dividerAt = [&](int x) {
    lists = testing::orvaneLists(window, x);
    return mostlyListBack(lists[2]) && near(at(x + 3, 100), windowBack) &&
           near(shot.pixel(lists[1].topLeft() + QPoint(1, 30)), listBack);
  };
  ASSERT_TRUE(screen.start({}));
  EXPECT_TRUE(waitFor([&] { return window == left && dividerAt(from + 40); }, 60000))
      << "the window opened at " << window.x() << "," << window.y() << " " << window.width() << " x " << window.height()
      << ", not at " << left.x() << "," << left.y() << " " << left.width() << " x " << left.height()
      << ", or without its divider";
  const auto firstRow = [&] {
    const QRect playlist = testing::orvaneLists(window, from + 40)[0];
    return QRect(playlist.left() + 2, playlist.top() + 1, playlist.width() - 20, 12);
  };
  EXPECT_TRUE(waitFor([&] { return testing::brightPixels(shot, firstRow()) > 20; }, 60000))
      << "the playlist saved at exit is not shown at the next start\n" << home.logText().right(3000).toStdString();
  ASSERT_TRUE(exitByButton()) << "the second run did not end";

  // A layout file cut after the playlist's widths: the start goes on, the window is laid out from
  // the skin, and the exit writes a whole file again.
  const QList<QByteArray> lines = readBytes(layoutFile).split('\n');
  ASSERT_GT(lines.size(), 3);
  const int widths = lines[1].trimmed().toInt() + 1;
  QFile cut(layoutFile);
  ASSERT_TRUE(cut.open(QIODevice::WriteOnly | QIODevice::Truncate));
  for (int i = 0; i < 3 + widths && i < lines.size(); ++i) cut.write(lines[i] + '\n');
  cut.close();
  ASSERT_TRUE(start());
  EXPECT_TRUE(waitFor([&] { return home.logText().contains(QStringLiteral("Ready for use.")) && dividerAt(from); }, 60000))
      << "no window laid out from the skin after a cut layout file\n" << home.logText().right(3000).toStdString();
  EXPECT_FALSE(home.logText().contains(QStringLiteral("Error in playlist load")));
  ASSERT_TRUE(exitByButton()) << "the third run did not end";
  EXPECT_TRUE(readBytes(layoutFile).contains("\"setmoveableposition\""));
}

}  // namespace
}  // namespace turnova
