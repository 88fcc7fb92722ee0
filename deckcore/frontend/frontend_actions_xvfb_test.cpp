// The deck's buttons as a new user meets them: build/bin/turnova-fe given a click track on its
// command line, with its default skin on an X server of the test's own, fresh XDG folders and its
// output on a private JACK dummy server. An independent JACK client records the master while
// xdotool clicks deck 1's play, cue and loop "4" buttons and drags its pitch slider; the recording
// says what was heard.
//
// The click track, made with sox, has a beat every 0.5 s (120 BPM); beat k is a burst of
// 400 + 200 k frames, so the length of a burst tells which beat was heard.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <unistd.h>

#include "platform/audio/testing/named_jack_server.h"
#include "front_end_program_test_support.h"
#include "tests/support/build_paths.h"
#include "tests/support/judged_pace.h"

namespace {

using tnv::testing::kJudgePace;

using namespace turnova::testing;

const QString kBin = QString::fromUtf8(TNV_BIN_DIR);
constexpr int kRate = 48000;

bool writeConfig(const FrontEndOnXvfb& run) {
  const ProgramHome& home = run.home;
  if (!run.writeConfig(outputConfig(run.output(),
                                    QStringLiteral("<HIDCONFIG4><DEVICENAME>Keyboard</DEVICENAME><DEVICENUMBER>0</DEVICENUMBER>"
                                                   "<PLAYEROFFSET>0</PLAYEROFFSET><CONFIGNAME>keys.xml</CONFIGNAME>"
                                                   "</HIDCONFIG4>\n"))))
    return false;
  // The keyboard mapping: the space bar plays deck 1.
  if (!QDir().mkpath(dataFolder(home) + QStringLiteral("/devices"))) return false;
  QFile keys(dataFolder(home) + QStringLiteral("/devices/keys.xml"));
  if (!keys.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return keys.write("<device>\n<name>Keys</name>\n<type>keyboard</type>\n<TABS>\n<TAB>\n<NAME>kb_default</NAME>\n"
                    "<input><bytes>SPACE</bytes><type>Button</type><player>0</player><value>play</value></input>\n"
                    "</TAB>\n<TAB><NAME>kb_shift</NAME></TAB>\n<TAB><NAME>kb_ctrl</NAME></TAB>\n"
                    "<TAB><NAME>kb_alt</NAME></TAB>\n</TABS>\n</device>\n") > 0;
}

// 60 beats of the click track as raw floats, made into a WAV file by sox.
bool makeClickTrack(const QString& folder, QString* wav) {
  std::vector<float> samples(static_cast<size_t>(kRate) * 30, 0.0f);
  for (int k = 0; k < 60; ++k)
    for (int i = 0; i < 400 + 200 * k && k * kRate / 2 + i < static_cast<int>(samples.size()); ++i)
      samples[static_cast<size_t>(k * kRate / 2 + i)] = 0.5f * static_cast<float>(std::sin(i * 2 * M_PI * 1000 / kRate));
  const QString raw = folder + QStringLiteral("/click.f32");
  QFile f(raw);
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.write(reinterpret_cast<const char*>(samples.data()), static_cast<qint64>(samples.size() * sizeof(float)));
  f.close();
  *wav = folder + QStringLiteral("/click.wav");
  QProcess sox;
  sox.start(QStringLiteral("sox"), {QStringLiteral("-t"), QStringLiteral("f32"), QStringLiteral("-r"),
                                    QString::number(kRate), QStringLiteral("-c"), QStringLiteral("1"), raw,
                                    QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-c"),
                                    QStringLiteral("2"), *wav});
  return sox.waitForFinished(60000) && sox.exitCode() == 0;
}

// A burst heard: where it starts in the recording and how many frames it lasts.
struct Burst {
  size_t start = 0, length = 0;
};

// The bursts of the left channel from frame `from` to `to`: runs of sound, where a gap of
// under 40 frames (the sine's zero crossings) does not end a run.
std::vector<Burst> burstsIn(const std::vector<float>& left, size_t from, size_t to) {
  std::vector<Burst> found;
  size_t quiet = 1000;
  for (size_t i = from; i < to && i < left.size(); ++i) {
    if (std::abs(left[i]) > 0.01f) {
      if (quiet >= 40) found.push_back({i, 0});
      quiet = 0;
      found.back().length = i + 1 - found.back().start;
    } else {
      ++quiet;
    }
  }
  return found;
}

TEST(FrontEndActionsOnXvfb, PlayCueAndLoopButtonsAreHeardOnJack) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo", "jackd", "sox");
  FrontEndOnXvfb run("tnvfeactions");
  ASSERT_TRUE(run.ready()) << run.problem();
  const std::string& name = run.jackName;
  ProgramHome& home = run.home;
  QProcessEnvironment& env = run.env;
  QProcess& fe = run.fe;
  ASSERT_TRUE(writeConfig(run));
  QString wav;
  ASSERT_TRUE(makeClickTrack(home.root(), &wav));

  ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {wav}));
  ASSERT_TRUE(run.showsMainWindow(180000)) << fe.readAll().toStdString();
  ASSERT_TRUE(waitFor([&] { return frontEndLog(home).contains(QStringLiteral("Loaded ") + wav); }, 180000))
      << frontEndLog(home).toStdString();

  tnv::testing::JackRecorder listener(name, 1, static_cast<size_t>(kRate) * 120);
  ASSERT_TRUE(listener.valid());
  ASSERT_TRUE(waitFor([&] { return listener.connect("Turnova:out_1", 0); }, 30000));
  listener.record(true);
  const std::vector<float>& left = listener.channel(0);
  const auto heardFrom = [&](size_t from) {
    return waitFor([&] { return !burstsIn(left, from, listener.frames()).empty(); }, 10000);
  };
  // Nothing plays yet.
  ASSERT_TRUE(waitFor([&] { return listener.frames() >= static_cast<size_t>(kRate); }, 30000));
  EXPECT_TRUE(burstsIn(left, 0, listener.frames()).empty());

  // Deck 1's play button (the deck window stands at 0,0): the first beat is heard.
  size_t clicked = listener.frames();
  ASSERT_TRUE(clickOn(env, 40, 174));
  ASSERT_TRUE(heardFrom(clicked)) << frontEndLog(home).toStdString();
  const Burst first = burstsIn(left, clicked, listener.frames()).front();
  std::printf("play: first sound %.1f ms after the click was sent\n",
              (static_cast<double>(first.start) - static_cast<double>(clicked)) * 1000.0 / kRate);

  // Cue while playing: back to the cue point (the start), silent; play again hears beat 0.
  ASSERT_TRUE(waitFor([&] { return listener.frames() > first.start + kRate * 2; }, 30000));
  ASSERT_TRUE(clickOn(env, 110, 174));
  size_t settled = listener.frames() + kRate / 2;
  ASSERT_TRUE(waitFor([&] { return listener.frames() > settled + kRate; }, 30000));
  EXPECT_TRUE(burstsIn(left, settled, listener.frames()).empty()) << "the deck still plays after cue";
  clicked = listener.frames();
  ASSERT_TRUE(clickOn(env, 40, 174));
  ASSERT_TRUE(heardFrom(clicked));
  ASSERT_TRUE(waitFor([&] { return listener.frames() > clicked + kRate * 3 / 2; }, 30000));
  const std::vector<Burst> again = burstsIn(left, clicked, listener.frames());
  ASSERT_GE(again.size(), 3u);
  // Beat 0 and the two after it: a cycle the listener missed, or the first period of the deck's
  // start, can only take frames out of a burst, never add them, so the first is at most beat 0's
  // length and at least one of the next two is whole.
  EXPECT_LE(static_cast<double>(again[0].length), 460) << "the first burst after cue is not beat 0";
  EXPECT_TRUE(std::abs(static_cast<double>(again[1].length) - 600) < 60 ||
              std::abs(static_cast<double>(again[2].length) - 800) < 60)
      << "after cue: bursts of " << again[0].length << ", " << again[1].length << " and " << again[2].length
      << " frames, not beats 0, 1 and 2";
  if (kJudgePace) {
    EXPECT_NEAR(static_cast<double>(again[0].length), 400, 60);
    EXPECT_NEAR(static_cast<double>(again[1].length), 600, 60);
  }

  // Loop "4" (the loop row, third button): the same four bursts come again and again.
  ASSERT_TRUE(waitFor([&] { return listener.frames() > clicked + kRate * 3; }, 30000));
  const QRect loopButton(200, 230, 14, 12);
  const QString shotPath = home.root() + QStringLiteral("/loop.png");
  const QImage unlit = screenShot(env, shotPath).copy(loopButton);
  ASSERT_FALSE(unlit.isNull());
  ASSERT_TRUE(clickOn(env, 207, 236));
  ASSERT_TRUE(xdotoolOn(env, {QStringLiteral("mousemove"), QStringLiteral("40"), QStringLiteral("174")}));
  const size_t looping = listener.frames() + kRate / 2;
  ASSERT_TRUE(waitFor([&] { return listener.frames() > looping + kRate * 8; }, 30000));
  const std::vector<Burst> looped = burstsIn(left, looping, listener.frames());
  ASSERT_GE(looped.size(), 14u);
  std::vector<size_t> lengths;
  for (const Burst& b : looped) lengths.push_back(b.length);
  // Unlooped, 12 beats on the longest burst would be 2400 frames longer than the first heard.
  // The last whole period must equal the one before it; the first bursts may still come before
  // the loop took hold, or be cut by its jump, when the click reaches a loaded machine late.
  // A burst is the same beat as another when their lengths agree, or differ by one period of the
  // server (256 frames): a cycle the listener missed takes that much out of what it heard.
  const auto sameBeat = [](size_t a, size_t b) {
    const double apart = std::abs(static_cast<double>(a) - static_cast<double>(b));
    return apart < 60 || std::abs(apart - 256) < 30;
  };
  bool repeats = false;
  for (size_t period : {4u, 5u}) {
    bool same = true;
    for (size_t i = lengths.size() - 1 - 2 * period; i + period + 1 < lengths.size(); ++i)
      same &= sameBeat(lengths[i], lengths[i + period]);
    repeats |= same;
  }
  std::string seen;
  for (size_t l : lengths) seen += std::to_string(l) + " ";
  if (kJudgePace) {
    EXPECT_TRUE(repeats) << "burst lengths while looping: " << seen;
  }
  std::printf("burst lengths while looping: %s\n", seen.c_str());
  // The button is lit while its loop plays; pressing it again leaves the loop, and the button
  // goes dark (the loop was resized to the tempo found meanwhile and stayed lit).
  EXPECT_NE(screenShot(env, shotPath).copy(loopButton), unlit) << "the loop button is not lit while looping";
  ASSERT_TRUE(clickOn(env, 207, 236));
  // The pointer leaves the button: over it, the button shows its hover picture.
  ASSERT_TRUE(xdotoolOn(env, {QStringLiteral("mousemove"), QStringLiteral("40"), QStringLiteral("174")}));
  EXPECT_TRUE(waitFor([&] { return screenShot(env, shotPath).copy(loopButton) == unlit; }, 10000))
      << "the loop button stays lit after leaving the loop";

  // Cue stops the deck again; the space bar, through the keyboard mapping, plays it.
  ASSERT_TRUE(clickOn(env, 110, 174));
  settled = listener.frames() + kRate / 2;
  ASSERT_TRUE(waitFor([&] { return listener.frames() > settled + kRate; }, 30000));
  EXPECT_TRUE(burstsIn(left, settled, listener.frames()).empty()) << "the deck still plays after cue";
  ASSERT_TRUE(xdotoolOn(env, {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                            QStringLiteral("^Turnova$"), QStringLiteral("windowfocus"), QStringLiteral("%1")}));
  clicked = listener.frames();
  ASSERT_TRUE(xdotoolOn(env, {QStringLiteral("key"), QStringLiteral("space")}));
  EXPECT_TRUE(heardFrom(clicked)) << "the space bar did not play the deck\n" << frontEndLog(home).toStdString();

  // The pitch slider (386..402 x 196..292) dragged past its bottom, +8 % on the inverted
  // vertical pitch slider: the bursts come 8 % sooner, 22,222 frames apart instead of 24,000.
  ASSERT_TRUE(xdotoolOn(env, {QStringLiteral("mousemove"), QStringLiteral("394"), QStringLiteral("244"),
                            QStringLiteral("mousedown"), QStringLiteral("1")}));
  for (int y = 254; y <= 340; y += 12) {
    ASSERT_TRUE(xdotoolOn(env, {QStringLiteral("mousemove"), QStringLiteral("394"), QString::number(y)}));
    QThread::msleep(60);
  }
  ASSERT_TRUE(xdotoolOn(env, {QStringLiteral("mouseup"), QStringLiteral("1")}));
  const size_t pitched = listener.frames() + kRate / 4;
  ASSERT_TRUE(waitFor([&] { return listener.frames() > pitched + kRate * 4; }, 30000));
  const std::vector<Burst> faster = burstsIn(left, pitched, listener.frames());
  ASSERT_GE(faster.size(), 5u);
  std::vector<double> gaps;
  for (size_t i = 1; i < faster.size(); ++i)
    gaps.push_back(static_cast<double>(faster[i].start) - static_cast<double>(faster[i - 1].start));
  std::nth_element(gaps.begin(), gaps.begin() + static_cast<long>(gaps.size() / 2), gaps.end());
  const double gap = gaps[gaps.size() / 2];
  std::printf("onsets after the pitch move: %.0f frames apart (%.2f %% faster)\n", gap, (24000.0 / gap - 1) * 100);
  if (kJudgePace) {
    EXPECT_NEAR(gap, 24000.0 / 1.08, 120);
  }

  ASSERT_TRUE(clickOn(env, 785, 10));  // quit
  // The deck is heard: quit asks first, and Yes ends the program.
  ASSERT_TRUE(answerQuitWithYes(env, fe, 60000));
  EXPECT_EQ(fe.exitCode(), 0);
}

// The middle lines of the bands of consecutive pixel lines of the area holding light text (the
// rows' default colour): the column header and one band a row, whatever the font.
std::vector<int> textBands(const QImage& shot, const QRect& area) {
  std::vector<int> middles;
  int start = -1;
  for (int y = area.top(); y <= area.bottom() + 1; ++y) {
    bool text = false;
    for (int x = area.left(); y <= area.bottom() && x <= area.right() && !text; ++x) {
      const QRgb p = shot.pixel(x, y);
      text = qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200;
    }
    if (text && start < 0) start = y;
    if (!text && start >= 0) {
      middles.push_back((start + y - 1) / 2);
      start = -1;
    }
  }
  return middles;
}

// The pointer's picture as the X server shows it (XFixes, through python3's ctypes): its width,
// height and how many of its pixels are opaque, as "w h n"; empty when it cannot be read.
QString pointerPicture(const QProcessEnvironment& env) {
  const QString script = QStringLiteral(
      "import ctypes\n"
      "x11 = ctypes.CDLL('libX11.so.6'); xf = ctypes.CDLL('libXfixes.so.3')\n"
      "class Img(ctypes.Structure):\n"
      "  _fields_ = [('x', ctypes.c_short), ('y', ctypes.c_short), ('width', ctypes.c_ushort),\n"
      "              ('height', ctypes.c_ushort), ('xhot', ctypes.c_ushort), ('yhot', ctypes.c_ushort),\n"
      "              ('serial', ctypes.c_ulong), ('pixels', ctypes.POINTER(ctypes.c_ulong))]\n"
      "x11.XOpenDisplay.restype = ctypes.c_void_p\n"
      "xf.XFixesGetCursorImage.restype = ctypes.POINTER(Img)\n"
      "xf.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]\n"
      "xf.XFixesQueryVersion.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]\n"
      "d = x11.XOpenDisplay(None)\n"
      "major, minor = ctypes.c_int(4), ctypes.c_int(0)\n"
      "xf.XFixesQueryVersion(d, ctypes.byref(major), ctypes.byref(minor))\n"
      "i = xf.XFixesGetCursorImage(d).contents\n"
      "n = sum(1 for k in range(i.width * i.height) if (i.pixels[k] >> 24) & 0xff > 128)\n"
      "print(i.width, i.height, n)\n");
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QStringLiteral("python3"), {QStringLiteral("-c"), script});
  if (!p.waitForFinished(20000) || p.exitCode() != 0) return {};
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// F5 over the library window's file list reads its folder again: a file added to the Music
// folder after the list was shown appears only once F5 is pressed there. A row dragged out of
// the list shows the multiple-files cursor (the picture in the program's support folder) until
// the drag ends.
TEST(FrontEndActionsOnXvfb, TheFileListTakesF5AndDragsFilesUnderTheirCursor) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo", "jackd", "sox", "import");
  FrontEndOnXvfb run("tnvfef5");
  ASSERT_TRUE(run.ready()) << run.problem();
  ProgramHome& home = run.home;
  QProcessEnvironment& env = run.env;
  QProcess& fe = run.fe;
  ASSERT_TRUE(writeConfig(run));
  const QString music = home.root() + QStringLiteral("/Music");
  ASSERT_TRUE(QDir().mkpath(music));
  const auto tone = [&](const QString& file, int hz) {
    return runTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                           QStringLiteral("-c"), QStringLiteral("2"), music + QLatin1Char('/') + file,
                                           QStringLiteral("synth"), QStringLiteral("2"), QStringLiteral("sine"),
                                           QString::number(hz)});
  };
  ASSERT_TRUE(tone(QStringLiteral("alpha.wav"), 1000));
  ASSERT_TRUE(tone(QStringLiteral("bravo.wav"), 2000));

  run.start(kBin + QStringLiteral("/turnova-fe"), {});
  ASSERT_TRUE(run.showsMainWindow(180000)) << fe.readAll().toStdString();
  QRect library;
  ASSERT_TRUE(waitFor([&] {
    for (const auto& [title, place] : topLevelWindowList(run.display()))
      if (place.viewable && title == QStringLiteral("playlist")) library = place.rect;
    return !library.isNull();
  }, 30000)) << "the library window is shown";
  // The file list stands at 314,24 (958 x 268) in the library window.
  const QRect files(library.left() + 314 + 24, library.top() + 24, 958 - 24 - 20, 268);
  const QString shotPath = home.root() + QStringLiteral("/shot.png");
  std::vector<int> rows;
  const auto bands = [&] {
    QProcess importer;
    importer.setProcessEnvironment(env);
    importer.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shotPath});
    QImage shot;
    if (!importer.waitForFinished(20000) || !shot.load(shotPath)) return -1;
    rows = textBands(shot.convertToFormat(QImage::Format_RGB32), files);
    return static_cast<int>(rows.size());
  };
  int shown = -1;
  ASSERT_TRUE(waitFor([&] { return (shown = bands()) == 3; }, 60000))
      << "text bands in the file list: " << shown << "\n" << frontEndLog(home).toStdString();

  ASSERT_TRUE(tone(QStringLiteral("charlie.wav"), 3000));
  // The list takes the keys: a click in its empty part below the rows.
  ASSERT_TRUE(clickOn(env, files.center().x(), files.bottom() - 20));
  QThread::msleep(3000);
  EXPECT_EQ(bands(), 3) << "the list was read again without F5";
  ASSERT_TRUE(xdotoolOn(env, {QStringLiteral("key"), QStringLiteral("F5")}));
  EXPECT_TRUE(waitFor([&] { return (shown = bands()) == 4; }, 60000))
      << "text bands in the file list after F5: " << shown << "\n" << frontEndLog(home).toStdString();

  // The first row pressed and dragged: the pointer shows the picture while the drag runs, and
  // Escape ends the drag with it.
  ASSERT_GE(rows.size(), 2u);
  QImage picture(kBin + QStringLiteral("/frontend/support/multiplefiles.png"));
  ASSERT_FALSE(picture.isNull());
  picture = picture.convertToFormat(QImage::Format_ARGB32);
  int opaque = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) opaque += qAlpha(picture.pixel(x, y)) > 128;
  const QString expected = QStringLiteral("%1 %2 %3").arg(picture.width()).arg(picture.height()).arg(opaque);
  const QString before = pointerPicture(env);
  EXPECT_NE(before, expected) << "the pointer shows the picture before any drag";
  const int rowX = files.left() + 40, rowY = rows[1];
  ASSERT_TRUE(xdotoolOn(env, {QStringLiteral("mousemove"), QString::number(rowX), QString::number(rowY),
                            QStringLiteral("mousedown"), QStringLiteral("1")}));
  for (int step = 1; step <= 8; ++step) {
    ASSERT_TRUE(xdotoolOn(env, {QStringLiteral("mousemove"), QString::number(rowX + 8 * step), QString::number(rowY - 6 * step)}));
    QThread::msleep(100);
  }
  QString during;
  EXPECT_TRUE(waitFor([&] { return (during = pointerPicture(env)) == expected; }, 10000))
      << "the pointer during the drag: " << during.toStdString() << ", the picture: " << expected.toStdString();
  std::printf("pointer (width height opaque pixels) before the drag: %s, during it: %s\n", before.toUtf8().constData(),
              during.toUtf8().constData());
  ASSERT_TRUE(xdotoolOn(env, {QStringLiteral("key"), QStringLiteral("Escape")}));
  ASSERT_TRUE(xdotoolOn(env, {QStringLiteral("mouseup"), QStringLiteral("1")}));
  ASSERT_TRUE(xdotoolOn(env, {QStringLiteral("mousemove"), QString::number(files.center().x()),
                            QString::number(files.bottom() - 20)}));
  QString after;
  EXPECT_TRUE(waitFor([&] { return (after = pointerPicture(env)) != expected && !after.isEmpty(); }, 10000))
      << "the pointer after the drag: " << after.toStdString();
  EXPECT_TRUE(quitAnsweringYes(env, fe, 60000));
  EXPECT_EQ(fe.exitCode(), 0);
}

}  // namespace
