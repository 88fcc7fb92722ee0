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

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "library/playlist_screen_test_support.h"
#include "shell/program_test_support.h"
#include "skin/orvane_test_support.h"
#include "../../../tests/support/ci_skip.h"
#include "tests/support/build_paths.h"
#include "tests/support/run_delay.h"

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

// Playlists made one after another, as a DJ makes them: twice the playlist menu's "Clear
// Playlist", the first 1 and 2 rows of the file list added through its menu's "Add to
// playlist", and "Save Playlist" as list1.m3u and list2.m3u of the playlists folder; then one
// more track added to the list shown, and the exit. Each file keeps the tracks it was saved
// with, the last one with the track added after it.
TEST(RecordCaseOnScreen, PlaylistsSavedInTurnKeepTheirTracksOverTheExit) {
  if (const QString tool = testing::missingPlaylistScreenTool(); !tool.isEmpty())
    TNV_SKIP_UNLESS_CI() << tool.toStdString() << " is not installed";
  testing::PlaylistScreen screen(kBinDir);
  ASSERT_TRUE(screen.prepare());
  testing::ProgramHome& home = screen.home;
  const QString cases = home.userFolder() + QStringLiteral("/playlists"), music = home.root() + QStringLiteral("/music");
  ASSERT_TRUE(QDir().mkpath(cases));
  ASSERT_TRUE(QDir().mkpath(music));
  QStringList tracks;
  for (int i = 1; i <= 3; ++i) {
    tracks << music + QStringLiteral("/%1.wav").arg(i);
    ASSERT_TRUE(testing::makeTaggedWav(tracks.back(), QStringLiteral("Artist %1").arg(i), QStringLiteral("Title %1").arg(i)));
  }
  ASSERT_TRUE(screen.useDisplay()) << "Xvfb did not start";
  ASSERT_TRUE(screen.start({music}));
  const auto xdotool = [&](const QStringList& args) { screen.xdotool(args); };
  const QRect& window = screen.window;
  const std::array<QRect, 3>& lists = screen.lists;
  const auto waitFor = [&](const std::function<bool()>& done, int ms) { return screen.waitForLook(done, ms, true, 250); };
  const auto state = [&] { return screen.state(); };
  const auto rows = [&](int list) { return static_cast<int>(lineWeights(screen.shot, lists[list]).size()); };
  ASSERT_TRUE(waitFor([&] { return home.logText().contains(QStringLiteral("Ready for use.")) && rows(1) == 3; }, 60000))
      << "files " << rows(1) << "\n" << state();

  const auto menuShown = [&] { return !testing::viewableWindow(screen.env, QStringLiteral("SystemMenu")).isEmpty(); };
  // The menu opens with no item chosen: the first Down chooses the first.
  const auto choose = [&](int item) {
    for (int i = 0; i < item; ++i) xdotool({QStringLiteral("key"), QStringLiteral("Down")});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
  };
  // The playlist button lies 8 pixels below the lists, 22 high, from x 70.
  const auto playlistMenu = [&](int item) {
    const QPoint p = window.topLeft() + QPoint(90, window.height() - 40 + 8 + 11);
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(p.x()), QString::number(p.y()),
             QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(waitFor(menuShown, 20000)) << state();
    choose(item);
  };
  const auto fileRow = [&](int row) { return lists[1].topLeft() + QPoint(40, 6 + 12 * (row - 1)); };
  const auto clickRow = [&](int row, const QStringList& before, const QString& button, const QStringList& after) {
    const QPoint p = fileRow(row);
    xdotool(QStringList{QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(p.x()), QString::number(p.y())} +
            before + QStringList{QStringLiteral("click"), button} + after);
  };
  // Rows `from` to `to` of the file list selected and added to the playlist through its menu.
  const auto addRows = [&](int from, int to) {
    clickRow(from, {}, QStringLiteral("1"), {});
    if (to > from) clickRow(to, {QStringLiteral("keydown"), QStringLiteral("shift")}, QStringLiteral("1"), {QStringLiteral("keyup"), QStringLiteral("shift")});
    clickRow(to, {}, QStringLiteral("3"), {});
    ASSERT_TRUE(waitFor(menuShown, 20000)) << state();
    choose(1);  // "Add to playlist", the first item
  };
  const auto saveAs = [&](const QString& file) {
    playlistMenu(3);  // "Save Playlist"
    QRect dialog;
    ASSERT_TRUE(testing::waitFor([&] { return !(dialog = testing::viewableWindow(screen.env, QStringLiteral("Save"))).isEmpty(); }, 20000))
        << "no save dialog\n" << state();
    xdotool({QStringLiteral("mousemove"), QString::number(dialog.center().x()), QString::number(dialog.center().y())});
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), file});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(testing::waitFor([&] { return home.logText().contains(QStringLiteral("Done saving M3U playlist - ") + file); }, 20000))
        << "not saved\n" << state();
  };
  const auto lines = [](const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly)
               ? QString::fromUtf8(f.readAll()).split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts)
               : QStringList{QStringLiteral("(unreadable)")};
  };
  const auto text = [](const QStringList& l) { return l.join(u'\n').toStdString(); };
  QStringList saved[3];
  for (int n = 1; n <= 2; ++n) {
    playlistMenu(1);  // "Clear Playlist"
    ASSERT_TRUE(waitFor([&] { return !menuShown() && rows(0) == 0; }, 20000)) << "the playlist was not cleared\n" << state();
    addRows(1, n);
    ASSERT_TRUE(waitFor([&] { return !menuShown() && rows(0) == n; }, 20000)) << "playlist rows " << rows(0) << "\n" << state();
    saveAs(cases + QStringLiteral("/list%1.m3u").arg(n));
    saved[n] = lines(cases + QStringLiteral("/list%1.m3u").arg(n));
    ASSERT_EQ(saved[n].size(), n) << text(saved[n]);
  }
  addRows(3, 3);
  ASSERT_TRUE(waitFor([&] { return !menuShown() && rows(0) == 3; }, 20000)) << "playlist rows " << rows(0) << "\n" << state();
  ASSERT_TRUE(screen.exitByButton(testing::orvanePlace(QStringLiteral("main"), QStringLiteral("exit")).center())) << state();
  EXPECT_EQ(text(lines(cases + QStringLiteral("/list1.m3u"))), text(saved[1]));
  const QStringList last = lines(cases + QStringLiteral("/list2.m3u"));
  EXPECT_EQ(text(last.mid(0, 2)), text(saved[2]));
  QStringList sorted = last;
  sorted.sort();
  EXPECT_EQ(text(sorted), text(tracks));
}

// A playlist naming a track whose file is gone: its row shows "Missing file" and the path in the
// missing-track colour, the present track's row does not, and a double click on it says why
// nothing loads.
// AutoAdvance on a list of three long tracks of names as wide: the first plays, the second waits
// on the paused deck, its row drawn bold. The DJ drags the waiting row onto the first: the track
// after it, the last one, is loaded to wait in its place, and its row turns bold.
TEST(RecordCaseOnScreen, DraggingTheWaitingTrackAwayReadiesTheOneAfterItEvenTheLast) {
  if (const QString tool = testing::missingPlaylistScreenTool(); !tool.isEmpty())
    TNV_SKIP_UNLESS_CI() << tool.toStdString() << " is not installed";
  testing::PlaylistScreen screen(kBinDir);
  ASSERT_TRUE(screen.prepare());
  testing::ProgramHome& home = screen.home;
  const QString cases = home.userFolder() + QStringLiteral("/playlists");
  ASSERT_TRUE(QDir().mkpath(cases));
  QByteArray lines;
  for (int i = 1; i <= 3; ++i) {
    const QString track = home.root() + QStringLiteral("/t%1.wav").arg(i);
    ASSERT_TRUE(makeTone(track, 120, 220 * i)) << track.toStdString();
    lines += track.toUtf8() + "\n";
  }
  const QString set = cases + QStringLiteral("/Set.m3u");
  {
    QFile f(set);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(lines);
  }
  ASSERT_TRUE(screen.useDisplay()) << "Xvfb did not start";
  ASSERT_TRUE(screen.start({set}));
  const QImage& shot = screen.shot;
  const QRect& window = screen.window;
  const std::array<QRect, 3>& lists = screen.lists;
  // The bold row (from 1) of the three, 0 when none stands out.
  const auto boldRow = [&] {
    const std::vector<int> w = lineWeights(shot, lists[0]);
    if (w.size() != 3) return -1;
    const int least = *std::min_element(w.begin(), w.end());
    int bold = 0;
    for (int i = 0; i < 3; ++i)
      if (w[static_cast<size_t>(i)] * 4 > least * 5) bold = bold == 0 ? i + 1 : -1;
    return bold;
  };
  ASSERT_TRUE(screen.waitForLook(
      [&] { return home.logText().contains(QStringLiteral("Ready for use.")) && lineWeights(shot, lists[0]).size() == 3; }, 60000,
      true, 250))
      << screen.state();
  const QPoint autoAdvance = window.topLeft() + QPoint(lists[0].left() - window.left() + 55, window.height() - 40 + 8 + 11);
  screen.xdotool({QStringLiteral("mousemove"), QString::number(autoAdvance.x()), QString::number(autoAdvance.y()),
                  QStringLiteral("click"), QStringLiteral("1")});
  ASSERT_TRUE(screen.waitForLook([&] { return boldRow() == 2; }, 30000, true, 250)) << "bold row " << boldRow() << "\n" << screen.state();
  const auto rowAt = [&](int row) { return QPoint(lists[0].left() + 40, lists[0].top() + 12 * (row - 1) + 6); };
  const QPoint from = rowAt(2), to = rowAt(1);
  screen.xdotool({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()), QStringLiteral("mousedown"),
                  QStringLiteral("1")});
  for (int step = 1; step <= 8; ++step) {
    const QPoint at = from + (to - from) * step / 8 + QPoint(step * 3, 0);
    screen.xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    QThread::msleep(60);
  }
  screen.xdotool({QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y())});
  QThread::msleep(200);
  screen.xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
  EXPECT_TRUE(screen.waitForLook([&] { return boldRow() == 3; }, 15000, true, 250)) << "bold row " << boldRow() << "\n" << screen.state();
  if (const char* notes = std::getenv("TNV_SCREENSHOT_DIR")) shot.save(QString::fromLocal8Bit(notes) + QStringLiteral("/waiting_moved.png"));
}

TEST(RecordCaseOnScreen, ATrackWhoseFileIsGoneShowsItsPathAndWhyItDoesNotLoad) {
  if (const QString tool = testing::missingPlaylistScreenTool(); !tool.isEmpty())
    TNV_SKIP_UNLESS_CI() << tool.toStdString() << " is not installed";
  testing::PlaylistScreen screen(kBinDir);
  ASSERT_TRUE(screen.prepare());
  testing::ProgramHome& home = screen.home;
  const QString cases = home.userFolder() + QStringLiteral("/playlists");
  ASSERT_TRUE(QDir().mkpath(cases));
  const QString present = home.root() + QStringLiteral("/present.wav"), gone = home.root() + QStringLiteral("/gone/track.wav");
  ASSERT_TRUE(testing::makeTaggedWav(present, QStringLiteral("Artist"), QStringLiteral("Here")));
  const QString set = cases + QStringLiteral("/Set.m3u");
  {
    QFile f(set);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write((present + QStringLiteral("\n") + gone + QStringLiteral("\n")).toUtf8());
  }
  ASSERT_TRUE(screen.useDisplay()) << "Xvfb did not start";
  ASSERT_TRUE(screen.start({set}));
  const std::array<QRect, 3>& lists = screen.lists;
  // Pixels of the missing-track colour (light red) in a row of the playlist.
  const auto missingPixels = [&](int row) {
    int n = 0;
    const QRect band(lists[0].left(), lists[0].top() + 12 * (row - 1), lists[0].width() - 20, 12);
    for (int y = band.top(); y <= band.bottom(); ++y)
      for (int x = band.left(); x <= band.right(); ++x) {
        const QRgb p = screen.shot.pixel(x, y);
        n += qRed(p) > 220 && qGreen(p) > 110 && qGreen(p) < 190 && std::abs(qGreen(p) - qBlue(p)) < 30;
      }
    return n;
  };
  EXPECT_TRUE(screen.waitForLook(
      [&] { return home.logText().contains(QStringLiteral("Ready for use.")) && missingPixels(2) > 100 && missingPixels(1) == 0; },
      60000, true, 250))
      << "missing-track pixels: row 1 " << missingPixels(1) << ", row 2 " << missingPixels(2) << "\n" << screen.state();
  const QPoint row = lists[0].topLeft() + QPoint(60, 6 + 12);
  screen.xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(row.x()), QString::number(row.y()),
                  QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("1")});
  EXPECT_TRUE(testing::waitFor(
      [&] { return home.logText().contains(QStringLiteral("Not loaded: ") + gone + QStringLiteral(" is missing (moved or deleted)")); },
      20000))
      << screen.state();
  EXPECT_EQ(screen.program.state(), QProcess::Running);
}

// A long list as DJs collect them: distinct tracks spread over 1,000 folders, taken in turn
// from each, a tenth of the folders gone (or all of them) and the tracks not (or no longer)
// there but for the first five, real tagged WAV files; or a few thousand real tracks of four
// folders named again and again. M3U with #EXTINF remarks, or WPL.
struct LongList {
  const char* name;
  int entries;
  bool wpl;
  bool noFolders;  // no folder of it is there
  bool wavs = true;  // the first five are real files
  int tracks = 0;    // else: this many short real tracks in four folders, named again and again
};

// A short silent WAV file the program reads as a track.
bool writeSilentWav(const QString& path) {
  constexpr quint32 kDataBytes = 4410 * 4;
  QByteArray wav("RIFF");
  const auto u32 = [&](quint32 v) { for (int i = 0; i < 4; ++i) wav += static_cast<char>((v >> (8 * i)) & 0xFF); };
  const auto u16 = [&](quint16 v) { wav += static_cast<char>(v & 0xFF); wav += static_cast<char>(v >> 8); };
  u32(36 + kDataBytes);
  wav += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(2);
  u32(44100);
  u32(44100 * 4);
  u16(4);
  u16(16);
  wav += "data";
  u32(kDataBytes);
  wav += QByteArray(kDataBytes, '\0');
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(wav) == wav.size();
}

QString writeLongList(const testing::ProgramHome& home, const LongList& shape, const QString& listFolder) {
  const QString music = home.root() + QStringLiteral("/music");
  constexpr int kFolders = 1000;
  const auto folder = [&](int f) { return music + QStringLiteral("/f%1").arg(f, 4, 10, QLatin1Char('0')); };
  if (!shape.noFolders && shape.tracks == 0) {
    for (int f = 0; f < kFolders; ++f)
      if (f % 10 != 9 && !QDir().mkpath(folder(f))) return {};
  }
  if (shape.tracks > 0) {
    for (int f = 0; f < 4; ++f)
      if (!QDir().mkpath(music + QStringLiteral("/set%1").arg(f))) return {};
    for (int t = 0; t < shape.tracks; ++t)
      if (!writeSilentWav(music + QStringLiteral("/set%1/track%2.wav").arg(t % 4).arg(t, 4, 10, QLatin1Char('0')))) return {};
  }
  QByteArray text = shape.wpl ? "<?wpl version=\"1.0\"?>\n<smil><head></head><body><seq>\n" : "#EXTM3U\n";
  for (int i = 0; i < shape.entries; ++i) {
    const QString file =
        shape.tracks > 0
            ? music + QStringLiteral("/set%1/track%2.wav").arg(i % shape.tracks % 4).arg(i % shape.tracks, 4, 10, QLatin1Char('0'))
            : folder(i % kFolders) + QStringLiteral("/t%1.wav").arg(i, 6, 10, QLatin1Char('0'));
    if (!shape.noFolders && shape.wavs && shape.tracks == 0 && i < 5 && !testing::makeTaggedWav(file, QStringLiteral("Artist %1").arg(i), QStringLiteral("Title %1").arg(i)))
      return {};
    if (shape.wpl) {
      text += "<media src=\"" + file.toUtf8() + "\"/>\n";
    } else {
      if (i % 3 == 0) text += "#EXTINF:120,Artist - Title " + QByteArray::number(i) + "\n";
      text += file.toUtf8() + "\n";
    }
  }
  if (shape.wpl) text += "</seq></body></smil>\n";
  const QString list = listFolder + u'/' + QLatin1String(shape.name);
  if (!QDir().mkpath(listFolder)) return {};
  QFile out(list);
  if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size()) return {};
  return list;
}

// The figure the program logs for the list (-logall): "<name>: first rows shown after N ms" or
// "<name>: N entries listed in M ms"; -1 while not logged.
double loggedMs(const QString& log, const QString& name, const QString& what) {
  const QRegularExpression line(QRegularExpression::escape(name) + QStringLiteral(": ") + what + QStringLiteral(" (\\d+) ms"));
  const auto m = line.match(log);
  return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

// A key the DJ's edited bindings give the search window, so that a key's effect can be seen.
bool bindSearchKey(const testing::ProgramHome& home) {
  QFile keys(home.userFolder() + QStringLiteral("/keyboard_edits.keyb"));
  return keys.open(QIODevice::WriteOnly) &&
         keys.write("79,#FALSE#,#FALSE#,#FALSE#,0,\"opensearchwindow\"\r\n0,0,0,0,0\r\n\"\",\"keyboard\",\"\",\"\",\"\"\r\n") > 0;
}

QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class LongListRun {
 public:
  // The list in the home's root, or among the DJ's own lists (which the exit writes back).
  bool prepare(const LongList& shape, bool ownList = false) {
    if (!screen.prepare() || !bindSearchKey(screen.home)) return false;
    list = writeLongList(screen.home, shape,
                         ownList ? screen.home.userFolder() + QStringLiteral("/playlists") : screen.home.root());
    name = QLatin1String(shape.name);
    return !list.isEmpty() && screen.useDisplay();
  }
  // Starts the program on the list; the log is read from here on.
  bool start() {
    logFrom = screen.home.logText().size();
    settingsBefore = fileBytes(screen.home.userFolder() + QStringLiteral("/dj.ini"));
    listBefore = fileBytes(list);
    return screen.start({list});
  }
  QString log() const { return screen.home.logText().mid(logFrom); }
  double logged(const char* what) const { return loggedMs(log(), name, QLatin1String(what)); }
  bool waitForLog(const char* what, int ms) {
    return testing::waitFor([&] { return logged(what) >= 0 || screen.program.state() != QProcess::Running; }, ms) &&
           logged(what) >= 0;
  }
  // The list's rows on the screen.
  int rowsShown() { return screen.look(true) ? static_cast<int>(testing::lineWeights(screen.shot, screen.lists[0]).size()) : 0; }
  // SIGTERM; true once the program ended with status 0 within the bound.
  bool terminate(int ms) {
    if (screen.program.state() != QProcess::Running) return false;
    ::kill(static_cast<pid_t>(screen.program.processId()), SIGTERM);
    const bool ended = screen.program.waitForFinished(ms);
    if (!ended || screen.program.exitStatus() != QProcess::NormalExit || screen.program.exitCode() != 0)
      std::printf("after SIGTERM: ended %d, status %d, code %d\n", ended, static_cast<int>(screen.program.exitStatus()),
                  screen.program.exitCode());
    return ended && screen.program.exitStatus() == QProcess::NormalExit && screen.program.exitCode() == 0;
  }
  // The exit kept the settings and left the list file as it was before the start.
  void expectIntact() {
    const QByteArray settings = fileBytes(screen.home.userFolder() + QStringLiteral("/dj.ini"));
    EXPECT_GE(settings.count('\n'), settingsBefore.count('\n')) << "dj.ini lost items";
    EXPECT_TRUE(fileBytes(list) == listBefore) << "the list file changed";
  }

  testing::PlaylistScreen screen{kBinDir};
  QString list, name;
  QByteArray settingsBefore, listBefore;
  qsizetype logFrom = 0;
};

constexpr LongList kMixedList{"Long.m3u", 100000, false, false};

// One of the DJ's own lists: its rows come while the rest is read; a key pressed as soon as they
// come is handled; the whole list arrives and a quit signal then ends the program normally,
// writing the list back whole. A second start, ended by SIGTERM while the list loads, stops the
// load (no list is logged as complete) and exits with status 0, its settings intact and the list
// file as it was, never written back in part.
TEST(LongListOnScreen, RowsComeWhileTheRestLoadsAndAQuitSignalStopsTheLoad) {
  if (const QString tool = testing::missingPlaylistScreenTool(); !tool.isEmpty())
    TNV_SKIP_UNLESS_CI() << tool.toStdString() << " is not installed";
  LongListRun run;
  ASSERT_TRUE(run.prepare(kMixedList, true));
  ASSERT_TRUE(run.start());
  ASSERT_TRUE(run.waitForLog("first rows shown after", 120000)) << run.screen.state();
  ASSERT_TRUE(run.screen.look(false));
  // Without a window manager keys go to the window under the pointer: the mixer's, off the
  // playlist window.
  const QRect mixer = testing::viewableWindow(run.screen.env, QStringLiteral("Turnova"));
  ASSERT_FALSE(mixer.isEmpty());
  QPoint keysAt(-1, -1);
  for (const QPoint at : {mixer.topLeft() + QPoint(8, 8), mixer.topRight() + QPoint(-8, 8), mixer.bottomLeft() + QPoint(8, -8),
                          mixer.bottomRight() + QPoint(-8, -8)})
    if (!run.screen.window.contains(at)) keysAt = at;
  ASSERT_GE(keysAt.x(), 0) << "the playlist window covers the mixer";
  run.screen.xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(keysAt.x()), QString::number(keysAt.y()),
                      QStringLiteral("key"), QStringLiteral("o")});
  EXPECT_TRUE(testing::waitFor([&] { return !testing::viewableWindow(run.screen.env, QStringLiteral("Search")).isEmpty(); }, 30000))
      << "the key was not handled\n" << run.screen.state();
  if (run.logged("100000 entries listed in") < 0) std::printf("the key was handled while the list loaded\n");
  int rows = 0;
  EXPECT_TRUE(testing::waitFor([&] { return (rows = run.rowsShown()) >= 10; }, 60000)) << rows << " rows shown";
  ASSERT_TRUE(run.waitForLog("100000 entries listed in", 180000)) << run.screen.state();
  EXPECT_TRUE(testing::waitFor([&] { return run.rowsShown() >= 10; }, 60000));
  EXPECT_TRUE(run.terminate(60000)) << run.screen.state();
  // The exit writes the DJ's list back whole, one path a line.
  EXPECT_EQ(fileBytes(run.list).count("\r\n"), kMixedList.entries);
  EXPECT_GE(fileBytes(run.screen.home.userFolder() + QStringLiteral("/dj.ini")).count('\n'), run.settingsBefore.count('\n'));

  ASSERT_TRUE(run.start());
  ASSERT_TRUE(run.waitForLog("first rows shown after", 120000)) << run.screen.state();
  QElapsedTimer answered;
  answered.start();
  EXPECT_TRUE(run.terminate(60000)) << run.screen.state();
  std::printf("SIGTERM during the load: the program ended after %lld ms\n", static_cast<long long>(answered.elapsed()));
  const QString log = run.log();
  EXPECT_TRUE(log.contains(QStringLiteral("Signal 15 received"))) << log.right(3000).toStdString();
  // The load stopped at the signal: no list is logged as complete.
  EXPECT_FALSE(log.contains(QStringLiteral("entries listed in"))) << "the load went on after the signal";
  run.expectIntact();
}

// The pace, on a quiet machine: the first screenful within 1 s of the open, the whole list
// within 5 s, whatever the mix of folders and missing files.
class LongListPaceOnScreen : public ::testing::TestWithParam<LongList> {};

TEST_P(LongListPaceOnScreen, FirstRowsWithinASecondWholeListWithinFive) {
  if (const QString tool = testing::missingPlaylistScreenTool(); !tool.isEmpty())
    TNV_SKIP_UNLESS_CI() << tool.toStdString() << " is not installed";
  const LongList& shape = GetParam();
  LongListRun run;
  ASSERT_TRUE(run.prepare(shape));
  ASSERT_TRUE(run.start());
  const QByteArray listed = QByteArray::number(shape.entries) + " entries listed in";
  // The time the program's main thread (which lists the rows) waited for a processor from its
  // first rows to its whole list is the machine's load, not the program's pace (close to none on
  // a quiet machine).
  const auto programWait = [&] { return tnv::testing::runDelayMs(static_cast<pid_t>(run.screen.program.processId())); };
  double waitAtFirstRows = -1, waitAtWhole = -1;
  ASSERT_TRUE(testing::waitFor(
      [&] {
        if (waitAtFirstRows < 0 && run.logged("first rows shown after") >= 0) waitAtFirstRows = programWait();
        if (run.logged(listed.constData()) >= 0) waitAtWhole = programWait();
        return waitAtWhole >= 0 || run.screen.program.state() != QProcess::Running;
      },
      180000))
      << run.screen.state();
  ASSERT_GE(run.logged(listed.constData()), 0) << run.screen.state();
  const double first = run.logged("first rows shown after"), whole = run.logged(listed.constData());
  const double machineWait = waitAtFirstRows >= 0 && waitAtWhole >= waitAtFirstRows ? waitAtWhole - waitAtFirstRows : 0;
  std::printf("%s: first rows after %.0f ms, %d entries after %.0f ms, %.0f ms of them waiting for a processor\n",
              shape.name, first, shape.entries, whole, machineWait);
  EXPECT_LE(first, 1000);
  EXPECT_LE(whole - machineWait, 5000);
  EXPECT_GE(run.rowsShown(), 10);
  EXPECT_TRUE(run.terminate(60000));
  run.expectIntact();
}

INSTANTIATE_TEST_SUITE_P(Lists, LongListPaceOnScreen,
                         ::testing::Values(kMixedList, LongList{"Missing.wpl", 20000, true, true},
                                           LongList{"Missing.m3u", 5000, false, false, false},
                                           LongList{"Repeats.m3u", 100000, false, false, false, 2000}),
                         [](const auto& info) {
                           return std::string(info.param.wpl ? "Wpl" : "M3u") + std::to_string(info.param.entries) +
                                  (info.param.tracks > 0 ? "Of" + std::to_string(info.param.tracks) : std::string());
                         });

}  // namespace
}  // namespace turnova
