// Quitting while a deck is heard, as a user meets it: build/bin/turnova-fe given a tone on its
// command line, its default skin on an X server of the test's own, fresh XDG folders and its
// output on a private JACK dummy server that an independent JACK client listens to. The quit
// button asks first; "No" keeps the program running and the tone playing, "Yes" ends it with 0.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRect>
#include <QProcess>
#include <QThread>

#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/audio/testing/named_jack_server.h"
#include "front_end_program_test_support.h"
#include "tests/support/build_paths.h"

namespace {

using namespace turnova::testing;

const QString kBin = QString::fromUtf8(TNV_BIN_DIR);
const QString kQuestion = QStringLiteral("A song is still playing, are you sure you want to quit?");
constexpr int kRate = 48000;

bool asks(const std::vector<std::pair<QString, WindowPlace>>& windows) {
  for (const auto& [title, place] : windows)
    if (title == kQuestion && place.viewable) return true;
  return false;
}
// The question on screen, or gone: an empty window list is a reading that failed (the
// program's own windows are always there) and counts as neither.
bool questionShown(const QString& display) { return asks(topLevelWindowList(display)); }
bool questionGone(const QString& display) {
  const auto windows = topLevelWindowList(display);
  return !windows.empty() && !asks(windows);
}

// The question gets the keyboard (no window manager runs), then Escape answers No; tried again
// until the question is gone (a focus change can be lost while the box maps).
bool answerNo(const QProcessEnvironment& env, const QString& display) {
  return waitFor([&] {
    pressOnWindow(env, QStringLiteral("^A song is still playing"), QStringLiteral("Escape"));
    return waitFor([&] { return questionGone(display); }, 3000);
  }, 45000);
}

bool heardSince(tnv::testing::JackRecorder& listener, size_t from) {
  const std::vector<float>& left = listener.channel(0);
  for (size_t i = from; i < listener.frames() && i < left.size(); ++i)
    if (std::abs(left[i]) > 0.05f) return true;
  return false;
}

TEST(FrontEndQuitOnXvfb, TheQuitButtonAsksWhileADeckIsHeard) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo", "jackd", "sox");
  FrontEndOnXvfb run("tnvfequit");
  ASSERT_TRUE(run.ready()) << run.problem();
  const std::string& name = run.jackName;
  const ProgramHome& home = run.home;
  const QProcessEnvironment& env = run.env;
  QProcess& fe = run.fe;
  ASSERT_TRUE(run.writeConfig(outputConfig(run.output())));
  const QString wav = home.root() + QStringLiteral("/song.wav");
  ASSERT_TRUE(runTool(QStringLiteral("sox"),
                      {QStringLiteral("-n"), QStringLiteral("-r"), QString::number(kRate), QStringLiteral("-c"),
                       QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), wav, QStringLiteral("synth"),
                       QStringLiteral("60"), QStringLiteral("sine"), QStringLiteral("440"), QStringLiteral("vol"),
                       QStringLiteral("0.5")}));

  ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {wav}));
  ASSERT_TRUE(run.showsMainWindow(180000)) << fe.readAll().toStdString();
  ASSERT_TRUE(waitFor([&] { return frontEndLog(home).contains(QStringLiteral("Loaded ") + wav); }, 180000))
      << frontEndLog(home).toStdString();

  tnv::testing::JackRecorder listener(name, 1, static_cast<size_t>(kRate) * 180);
  ASSERT_TRUE(listener.valid());
  ASSERT_TRUE(waitFor([&] { return listener.connect("Turnova:out_1", 0); }, 30000))
      << "no output port on the JACK server\n" << frontEndLog(home).toStdString() << fe.readAll().toStdString();
  listener.record(true);
  // Deck 1's play button (its window stands at 0,0): the tone is heard.
  size_t from = listener.frames();
  ASSERT_TRUE(clickOn(env, 40, 174));
  ASSERT_TRUE(waitFor([&] { return heardSince(listener, from); }, 30000)) << frontEndLog(home).toStdString();

  // The main window's quit button (it stands at 480,0) asks; No keeps the program and the tone.
  const auto clickQuit = [&] { return clickOn(env, 785, 10); };
  ASSERT_TRUE(clickQuit());
  ASSERT_TRUE(waitFor([&] { return questionShown(run.display()); }, 30000)) << frontEndLog(home).toStdString();
  EXPECT_EQ(fe.state(), QProcess::Running);
  ASSERT_TRUE(answerNo(env, run.display()));
  from = listener.frames();
  ASSERT_TRUE(waitFor([&] { return listener.frames() > from + kRate * 2; }, 30000));
  EXPECT_FALSE(fe.waitForFinished(10)) << "No ended the program";
  EXPECT_TRUE(heardSince(listener, from)) << "the tone stopped after No";

  // Yes ends it cleanly.
  ASSERT_TRUE(clickQuit());
  ASSERT_TRUE(waitFor([&] { return questionShown(run.display()); }, 30000));
  ASSERT_TRUE(answerQuitWithYes(env, fe, 60000))
      << (questionShown(run.display()) ? "the question is still asked\n" : "the question is gone\n")
      << frontEndLog(home).toStdString() << threadStacks(fe).toStdString();
  EXPECT_EQ(fe.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(fe.exitCode(), 0);
}

// The default skin's menu button (main window) and a deck's plug-in slot button (its effects
// window, under the deck at 0,300) each open the popup list: one more window is on screen. The
// main menu's "Automix", with no folder chosen for it, plays what the browser shows: the wait
// list, which holds a tone, is heard.
TEST(FrontEndQuitOnXvfb, TheMenuAndPlugInSlotButtonsOpenTheirPopups) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo", "jackd", "sox");
  FrontEndOnXvfb run("tnvfemenu");
  ASSERT_TRUE(run.ready()) << run.problem();
  const ProgramHome& home = run.home;
  const QProcessEnvironment& env = run.env;
  QProcess& fe = run.fe;
  ASSERT_TRUE(run.writeConfig(outputConfig(run.output())));
  const QString wav = home.root() + QStringLiteral("/queued.wav");
  ASSERT_TRUE(runTool(QStringLiteral("sox"),
                      {QStringLiteral("-n"), QStringLiteral("-r"), QString::number(kRate), QStringLiteral("-c"),
                       QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), wav, QStringLiteral("synth"),
                       QStringLiteral("60"), QStringLiteral("sine"), QStringLiteral("440"), QStringLiteral("vol"),
                       QStringLiteral("0.5")}));
  ASSERT_TRUE(QDir().mkpath(dataFolder(home) + QStringLiteral("/playlists")));
  ASSERT_TRUE(writeWhole(dataFolder(home) + QStringLiteral("/playlists/waitlist.m3u"), wav.toUtf8() + "\n"));
  ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {}));
  ASSERT_TRUE(run.showsMainWindow(180000)) << fe.readAll().toStdString();
  tnv::testing::JackRecorder listener(run.jackName, 1, static_cast<size_t>(kRate) * 180);
  ASSERT_TRUE(listener.valid());
  ASSERT_TRUE(waitFor([&] { return listener.connect("Turnova:out_1", 0); }, 30000))
      << "no output port on the JACK server\n" << frontEndLog(home).toStdString();
  listener.record(true);
  // The popup list opens at the pointer: a window on screen whose corner lies next to it.
  const auto popupAt = [&](int px, int py) {
    for (const auto& [title, place] : topLevelWindowList(run.display()))
      if (place.viewable && std::abs(place.rect.x() - px) < 40 && std::abs(place.rect.y() - py) < 40)
        return place.rect;
    return QRect();
  };
  QThread::msleep(1000);
  // The main window stands at 480,0; its menu button at 76,98 (26 x 16).
  ASSERT_TRUE(popupAt(569, 106).isNull());
  ASSERT_TRUE(clickOn(env, 569, 106));
  QRect menu;
  EXPECT_TRUE(waitFor([&] { return !(menu = popupAt(569, 106)).isNull(); }, 30000)) << "no main menu";
  // Its nine rows; the fifth is "Automix".
  if (!menu.isNull()) {
    const size_t from = listener.frames();
    ASSERT_TRUE(clickOn(env, menu.x() + 20, menu.y() + static_cast<int>(menu.height() / 9.0 * 4.5)));
    EXPECT_TRUE(waitFor([&] { return heardSince(listener, from); }, 60000))
        << "automix played nothing of the wait list\n" << frontEndLog(home).toStdString();
  }
  // Deck 1's effects window at 0,300: its plug-in slot button at 118,117 (40 x 28).
  ASSERT_TRUE(popupAt(138, 431).isNull());
  ASSERT_TRUE(clickOn(env, 138, 431));
  EXPECT_TRUE(waitFor([&] { return !popupAt(138, 431).isNull(); }, 30000)) << "no plug-in slot menu";
  ASSERT_TRUE(clickOn(env, 785, 10));  // quit: the question while a deck plays is answered Yes
  ASSERT_TRUE(waitFor([&] { return questionShown(run.display()); }, 30000));
  ASSERT_TRUE(answerQuitWithYes(env, fe, 60000));
  EXPECT_EQ(fe.exitCode(), 0);
}


// A playlist given on the command line is the one the library window's playlist list shows: a
// skin of the user's puts a playlist list in place of the folder tree, turnova-fe is started
// with an .m3u of three tracks, and the list shows a row for each (rows counted as bands of
// light text in a screenshot). Quit keeps that playlist in config.xml, not the one before.
TEST(FrontEndQuitOnXvfb, APlaylistOnTheCommandLineIsListedAndKept) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo", "sox", "import");
  FrontEndOnXvfb run;
  ASSERT_TRUE(run.ready()) << run.problem();
  const ProgramHome& home = run.home;
  const QProcessEnvironment& env = run.env;
  QProcess& fe = run.fe;
  const QString skins = dataFolder(home) + QStringLiteral("/skins");
  ASSERT_TRUE(QDir().mkpath(skins));
  QByteArray skin = fileText(QString::fromUtf8(TNV_SOURCE_PATH("/data/frontend/skins/orvane.xml"))).toUtf8();
  const QByteArray tree = "<type>playlist</type><value>folders</value>";
  ASSERT_GE(skin.count(tree), 1);  // the folder tree of every browser tab
  skin.replace(tree, "<type>playlist</type><value>playlist</value>");
  ASSERT_TRUE(writeWhole(skins + QStringLiteral("/listed.xml"), skin));
  ASSERT_TRUE(QFile::link(kBin + QStringLiteral("/frontend/skins/orvane"), skins + QStringLiteral("/listed")));
  ASSERT_TRUE(run.writeConfig(QStringLiteral("<TURNOVACONFIG>\n<SKIN>listed</SKIN>\n</TURNOVACONFIG>\n")));
  const QString music = home.root() + QStringLiteral("/music");
  ASSERT_TRUE(QDir().mkpath(music));
  QByteArray m3u;
  for (const char* name : {"one", "two", "three"}) {
    const QString song = music + QStringLiteral("/%1.wav").arg(QLatin1String(name));
    ASSERT_TRUE(runTool(QStringLiteral("sox"),
                        {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                         QStringLiteral("2"), song, QStringLiteral("synth"), QStringLiteral("2"), QStringLiteral("sine"),
                         QStringLiteral("440")}));
    m3u += song.toUtf8() + "\n";
  }
  const QString set = home.root() + QStringLiteral("/set.m3u");
  ASSERT_TRUE(writeWhole(set, m3u));

  ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {set}));
  ASSERT_TRUE(run.showsMainWindow(180000)) << fe.readAll().toStdString();
  const QRect window = shownWindow(run.display(), QStringLiteral("playlist"), 30000);
  ASSERT_FALSE(window.isNull()) << "the library window is shown";
  // The playlist list stands at 8,24 (300 x 268) in the library window, its rows below an 18
  // pixel column header; their text is light.
  const QRect list(window.left() + 8 + 24, window.top() + 24 + 18, 300 - 24 - 20, 268 - 18);
  const QString shotPath = home.root() + QStringLiteral("/shot.png");
  int bands = -1;
  const auto textBands = [&] {
    const QImage shot = screenShot(env, shotPath);
    if (shot.isNull()) return -1;
    if (const char* keep = std::getenv("TNV_PLAYLIST_SHOT")) shot.save(QString::fromLocal8Bit(keep));
    return static_cast<int>(textBandSpans(shot, list).size());
  };
  // A row for each of the three tracks.
  EXPECT_TRUE(waitFor([&] { return (bands = textBands()) == 3; }, 60000)) << "bands: " << bands;
  ASSERT_TRUE(clickOn(env, 785, 10));
  ASSERT_TRUE(fe.waitForFinished(60000));
  EXPECT_EQ(fe.exitCode(), 0);
  const QString saved = fileText(dataFolder(home) + QStringLiteral("/config.xml"));
  ASSERT_FALSE(saved.isEmpty());
  EXPECT_TRUE(saved.contains(QStringLiteral("<CURRENTPLAYLIST0>") + set + QStringLiteral("</CURRENTPLAYLIST0>")))
      << saved.toStdString();
}

}  // namespace
