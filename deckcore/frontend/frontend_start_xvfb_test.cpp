// The second front end started as a user starts it: build/bin/turnova-fe on an X server of the
// test's own with fresh XDG folders. Its windows stand where the default skin puts them, show
// the skin's pictures there, the main window moves by its title strip, and its quit button ends
// the program with status 0. The video output window stays hidden at start until the main
// window's VIDEO button shows it over the whole monitor, where a click on it hides it again.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QThread>

#include <vector>

#include "front_end_program_test_support.h"
#include "tests/support/build_paths.h"
#include "tests/support/database_lock_holder.h"
#include "tests/support/pointer_under_grab.h"

namespace {

using namespace turnova::testing;

const QString kBin = QString::fromUtf8(TNV_BIN_DIR);

struct Shown {
  QString title;
  QRect rect;
};

// Every viewable top-level window, duplicates of a title included.
std::vector<Shown> shownWindows(const QString& display) {
  std::vector<Shown> shown;
  for (const auto& [title, place] : topLevelWindowList(display))
    if (place.viewable) shown.push_back({title, place.rect});
  return shown;
}

bool showsAt(const std::vector<Shown>& shown, const QString& title, QRect rect) {
  for (const Shown& s : shown)
    if (s.title == title && s.rect == rect) return true;
  return false;
}

QString describe(const std::vector<Shown>& shown) {
  QString text;
  for (const Shown& s : shown)
    text += QStringLiteral("%1 %2,%3 %4x%5; ").arg(s.title).arg(s.rect.x()).arg(s.rect.y()).arg(s.rect.width()).arg(s.rect.height());
  return text;
}

QByteArray readBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString readText(const QString& path) { return QString::fromUtf8(readBytes(path)); }

void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

bool wellFormed(const QString& path) {
  QProcess lint;
  lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
  return lint.waitForFinished(30000) && lint.exitStatus() == QProcess::NormalExit && lint.exitCode() == 0;
}

QProcess::ExitStatus waitExit(QProcess& p, int boundMs) {
  p.waitForFinished(boundMs);
  return p.exitStatus();
}

TEST(FrontEndStartOnXvfb, DefaultSkinShowsItsWindowsMovesAndQuits) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo", "import", "xmllint");
  FrontEndOnXvfb run;
  ASSERT_TRUE(run.ready()) << run.problem();
  ProgramHome& home = run.home;
  QProcessEnvironment& env = run.env;
  QProcess& fe = run.fe;

  ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {QStringLiteral("-logall")}));

  // Two decks with their effects under them, the mixer between, the browser along the bottom.
  const QRect main(480, 0, 320, 476);
  const std::vector<std::pair<QString, QRect>> places = {
      {QStringLiteral("Turnova"), main},
      {QStringLiteral("player"), QRect(0, 0, 480, 300)},
      {QStringLiteral("player"), QRect(800, 0, 480, 300)},
      {QStringLiteral("fx"), QRect(0, 300, 480, 176)},
      {QStringLiteral("fx"), QRect(800, 300, 480, 176)},
  };
  std::vector<Shown> shown;
  // The browser's window is shown after the others, so it is waited for as well.
  const auto playlistShown = [&] {
    for (const Shown& s : shown)
      if (s.title == QStringLiteral("playlist") && s.rect.topLeft() == QPoint(0, 476)) return true;
    return false;
  };
  const bool allShown = waitFor([&] {
    shown = shownWindows(run.display());
    for (const auto& [title, rect] : places)
      if (!showsAt(shown, title, rect)) return false;
    return playlistShown();
  }, 60000);
  ASSERT_TRUE(allShown) << describe(shown).toStdString() << "\n" << fe.readAll().toStdString();

  // A second start hands its command line over and ends without a window of its own.
  const auto start = [&](const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(kBin + QStringLiteral("/turnova-fe"), args);
    p.waitForFinished(60000);
    return p.state() == QProcess::NotRunning && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -100;
  };
  const size_t windowCount = shownWindows(run.display()).size();
  EXPECT_EQ(start({QStringLiteral("song.mp3"), QStringLiteral("-logall")}), 0);
  EXPECT_TRUE(waitFor([&] {
    return frontEndLog(home).contains(QStringLiteral("Command line handed over: ") + kBin +
                                      QStringLiteral("/turnova-fe song.mp3 -logall"));
  }, 30000)) << frontEndLog(home).toStdString();
  EXPECT_EQ(shownWindows(run.display()).size(), windowCount);

  // The screen shows each control's picture where the skin puts it (first state, unscaled).
  const QString shot = home.root() + QStringLiteral("/screen.png");
  QImage screen;
  const auto picture = [](const char* name) {
    return QImage(kBin + QStringLiteral("/frontend/skins/orvane/") + QLatin1String(name) + QStringLiteral(".png"));
  };
  struct Control {
    const char* picture;
    QPoint screenAt, pictureAt;  // the control's top left, and a point of its first state
  } controls[] = {
      {"play", {10, 160}, {30, 14}},   {"cue", {80, 160}, {30, 14}},  {"play", {810, 160}, {30, 14}},
      {"player", {0, 0}, {240, 120}}, {"main", {480, 0}, {290, 150}}, {"fx", {0, 300}, {200, 150}},
  };
  const bool picturesShown = waitFor([&] {
    QProcess grab;
    grab.setProcessEnvironment(env);
    grab.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot});
    if (!grab.waitForFinished(20000) || !screen.load(shot)) return false;
    for (const Control& c : controls)
      if (screen.pixel(c.screenAt + c.pictureAt) != picture(c.picture).pixel(c.pictureAt)) return false;
    return true;
  }, 30000);
  EXPECT_TRUE(picturesShown) << "screenshot in " << shot.toStdString();
  // Neither deck holds a track (song.mp3 is not there): neither shows a tempo in its text's place
  // (the skin's light text at 346, 24 of the deck, 64 x 16).
  for (const int left : {0, 800}) {
    int light = 0;
    for (int y = 24; y < 40; ++y)
      for (int x = left + 346; x < left + 410; ++x) light += qGray(screen.pixel(x, y)) > 200;
    EXPECT_EQ(light, 0) << "the empty deck at " << left << " shows a tempo; screenshot in " << shot.toStdString();
  }

  // Drag the main window by its title strip, then quit through its button.
  const auto xdotool = [&](const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(20000) && p.exitCode() == 0;
  };
  ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("600"), QStringLiteral("10"), QStringLiteral("mousedown"),
                       QStringLiteral("1")}));
  for (int step = 1; step <= 4; ++step)
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(600 + step * 10), QStringLiteral("10")}));
  // The rest in two motions, the second made before the server has moved the window after the
  // first (as a busy machine does): it still counts from where the pointer took the window. They
  // start from a window at rest, where the front end waits on the server for nothing.
  EXPECT_TRUE(waitFor([&] { return showsAt(shown = shownWindows(run.display()), QStringLiteral("Turnova"), main.translated(40, 0)); },
                      30000))
      << describe(shown).toStdString();
  ASSERT_TRUE(tnv::testing::movePointerTwiceUnderGrab(run.display().toLocal8Bit().constData(), 670, 10, 700, 10, 500));
  ASSERT_TRUE(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
  const QRect moved = main.translated(100, 0);
  EXPECT_TRUE(waitFor([&] { return showsAt(shown = shownWindows(run.display()), QStringLiteral("Turnova"), moved); }, 30000))
      << describe(shown).toStdString();
  ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(moved.x() + 305), QStringLiteral("10"),
                       QStringLiteral("click"), QStringLiteral("1")}));
  EXPECT_EQ(waitExit(fe, 60000), QProcess::NormalExit);
  EXPECT_EQ(start({QStringLiteral("-quit")}), 0);  // none runs now: nothing to end, no window
  EXPECT_EQ(fe.state(), QProcess::NotRunning);
  EXPECT_EQ(fe.exitCode(), 0);
  const QString log = QString::fromUtf8(fe.readAll()) + frontEndLog(home);
  EXPECT_TRUE(log.contains(QStringLiteral("Before tnv release"))) << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("Error initializing skin"))) << log.toStdString();
  // Shutdown in its order: the loop ends, audio stops, the windows go, then the application.
  const qsizetype ended = log.indexOf(QStringLiteral("After PostQuitMessage")),
                  windowsGo = log.indexOf(QStringLiteral("Before window releases")),
                  applicationGoes = log.indexOf(QStringLiteral("Before tnv release"));
  EXPECT_TRUE(ended >= 0 && ended < windowsGo && windowsGo < applicationGoes) << log.toStdString();

  // The end stored the settings, private and well-formed, with the main window's new place.
  const QString config = dataFolder(home) + QStringLiteral("/config.xml");
  EXPECT_EQ(QFile::permissions(config) & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
  EXPECT_TRUE(wellFormed(config));
  EXPECT_TRUE(readText(config).contains(QStringLiteral("<mainPLACE_0>580,0</mainPLACE_0>"))) << readText(config).toStdString();

  // A second run opens the main window where it was left, and quits from its button there.
  QProcess again;
  again.setProcessEnvironment(env);
  again.start(kBin + QStringLiteral("/turnova-fe"), {});
  StopProgram stopAgain{again};
  EXPECT_TRUE(waitFor([&] { return showsAt(shown = shownWindows(run.display()), QStringLiteral("Turnova"), moved); }, 60000))
      << describe(shown).toStdString();
  ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(moved.x() + 305), QStringLiteral("10"),
                       QStringLiteral("click"), QStringLiteral("1")}));
  EXPECT_EQ(waitExit(again, 60000), QProcess::NormalExit);
  EXPECT_EQ(again.exitCode(), 0);
}

// A skin that yields no window is reported through a message a user answers; the start ends with
// -1 and leaves the settings whole. Settings of random bytes are kept aside and the start runs on
// the defaults.
// A first start on a 1600 x 1000 screen enlarges the 1280 x 800 skin to fill it (by 1.25), as
// the main program does; it drew the skin unscaled in the top left corner.
TEST(FrontEndStartOnXvfb, AFirstStartOnALargerScreenEnlargesTheSkin) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo");
  FrontEndOnXvfb run(std::string(), QStringLiteral("1600x1000"));
  ASSERT_TRUE(run.ready()) << run.problem();
  ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {QStringLiteral("-logall")}));
  const std::vector<std::pair<QString, QRect>> places = {
      {QStringLiteral("Turnova"), QRect(600, 0, 400, 595)},
      {QStringLiteral("player"), QRect(0, 0, 600, 375)},
      {QStringLiteral("player"), QRect(1000, 0, 600, 375)},
  };
  std::vector<Shown> shown;
  const bool enlarged = waitFor([&] {
    shown = shownWindows(run.display());
    for (const auto& [title, rect] : places)
      if (!showsAt(shown, title, rect)) return false;
    return true;
  }, 60000);
  EXPECT_TRUE(enlarged) << describe(shown).toStdString();
}

TEST(FrontEndStartOnXvfb, ABrokenSkinIsReportedAndDamagedSettingsAreKeptAside) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo", "xmllint");
  FrontEndOnXvfb run;
  ASSERT_TRUE(run.ready()) << run.problem();
  ProgramHome& home = run.home;
  QProcessEnvironment& env = run.env;
  QProcess& fe = run.fe;
  const QString data = dataFolder(home);
  QByteArray random(4096, '\0');
  for (int k = 0; k < random.size(); ++k) random[k] = static_cast<char>((k * 40503 + 11) % 256);
  ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/skins")));
  writeBytes(data + QStringLiteral("/skins/broken.xml"), random);
  writeBytes(data + QStringLiteral("/config.xml"), "<TURNOVACONFIG>\n<SKIN>broken</SKIN>\n</TURNOVACONFIG>\n");

  run.start(kBin + QStringLiteral("/turnova-fe"), {});
  const auto xdotool = [&](const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(20000) && p.exitCode() == 0;
  };
  const bool answered = waitFor([&] {
    for (const Shown& s : shownWindows(run.display()))
      if (s.title == QStringLiteral("Error")) {
        xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Error$"), QStringLiteral("windowfocus"),
                 QStringLiteral("--sync")});
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
      }
    return fe.waitForFinished(200);
  }, 60000);
  ASSERT_TRUE(answered) << fe.readAll().toStdString();
  EXPECT_EQ(fe.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(fe.exitCode(), 255);  // -1
  EXPECT_TRUE(frontEndLog(home).contains(QStringLiteral("Error initializing skin (broken)"))) << frontEndLog(home).toStdString();
  EXPECT_TRUE(wellFormed(data + QStringLiteral("/config.xml")));

  // Settings of random bytes: kept as config.xml.bad, the start goes on with the default skin.
  writeBytes(data + QStringLiteral("/config.xml"), random);
  QProcess next;
  next.setProcessEnvironment(env);
  next.start(kBin + QStringLiteral("/turnova-fe"), {});
  StopProgram stopNext{next};
  EXPECT_TRUE(waitFor([&] {
    for (const Shown& s : shownWindows(run.display()))
      if (s.title == QStringLiteral("Turnova")) return true;
    return false;
  }, 60000));
  EXPECT_EQ(readBytes(data + QStringLiteral("/config.xml.bad")), random);
  QProcess quit;
  quit.setProcessEnvironment(env);
  quit.start(kBin + QStringLiteral("/turnova-fe"), {QStringLiteral("-quit")});
  EXPECT_TRUE(quit.waitForFinished(60000));
  EXPECT_EQ(waitExit(next, 60000), QProcess::NormalExit);
  EXPECT_EQ(next.exitCode(), 0);
  EXPECT_TRUE(wellFormed(data + QStringLiteral("/config.xml")));
}

TEST(FrontEndStartOnXvfb, ASecondStartWithQuitEndsTheFirst) {
  TNV_NEED_TOOLS("Xvfb", "xwininfo");
  XvfbServer x(QStringLiteral("1280x800"));
  ASSERT_FALSE(x.display().isEmpty());
  ProgramHome home;
  const QProcessEnvironment env = home.environment(x.display());
  QProcess first;
  first.setProcessEnvironment(env);
  first.start(kBin + QStringLiteral("/turnova-fe"), {});
  StopProgram stop{first};
  ASSERT_TRUE(waitFor([&] {
    for (const Shown& s : shownWindows(x.display()))
      if (s.title == QStringLiteral("Turnova")) return true;
    return false;
  }, 60000));
  QProcess second;
  second.setProcessEnvironment(env);
  second.start(kBin + QStringLiteral("/turnova-fe"), {QStringLiteral("-quit")});
  StopProgram stopSecond{second};
  ASSERT_TRUE(second.waitForFinished(60000));
  EXPECT_EQ(second.exitCode(), 0);
  ASSERT_TRUE(first.waitForFinished(60000));
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first.exitCode(), 0);
}

// The front end's library (tagcache.db in its data folder) held in an exclusive transaction by
// another program (sqlite3) through the start: the main window is on screen while the lock is
// still held, a notice line names the file, and the library opens once the lock goes.
TEST(FrontEndStartOnXvfb, ALibraryLockedByAnotherProgramLetsTheStartThroughAndOpensOnceFree) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo", "sqlite3");
  FrontEndOnXvfb run;
  ASSERT_TRUE(run.ready()) << run.problem();
  ASSERT_TRUE(QDir().mkpath(dataFolder(run.home)));
  const QString db = dataFolder(run.home) + QStringLiteral("/tagcache.db");
  tnv::testing::DatabaseLockHolder other(db);
  ASSERT_TRUE(other.held()) << "sqlite3 did not take the lock";
  ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {QStringLiteral("-logall")}));
  ASSERT_TRUE(run.showsMainWindow(90000)) << "the start waits for the lock";
  ASSERT_TRUE(other.running());
  const auto shownTitled = [&](const QString& title) {
    for (const Shown& s : shownWindows(run.display()))
      if (s.title == title) return true;
    return false;
  };
  EXPECT_TRUE(waitFor([&] { return shownTitled(QStringLiteral("Music library is in use by another program: ") + db); }, 30000))
      << describe(shownWindows(run.display())).toStdString();
  ASSERT_TRUE(other.release());
  EXPECT_TRUE(waitFor([&] { return shownTitled(QStringLiteral("Music library opened: ") + db); }, 60000))
      << describe(shownWindows(run.display())).toStdString();
}

TEST(FrontEndStartOnXvfb, QuitWithoutARunningFrontEndAndAMissingLibrary) {
  ProgramHome home;
  QProcessEnvironment env = home.environment(QStringLiteral(":none"));
  QProcess quit;
  quit.setProcessEnvironment(env);
  quit.start(kBin + QStringLiteral("/turnova-fe"), {QStringLiteral("-quit")});
  StopProgram stopQuit{quit};
  ASSERT_TRUE(quit.waitForFinished(60000));  // no display is needed: it opens nothing
  EXPECT_EQ(quit.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(quit.exitCode(), 0);

  // The launcher alone, with no engine library beside it.
  const QString alone = home.root() + QStringLiteral("/turnova-fe");
  ASSERT_TRUE(QFile::copy(kBin + QStringLiteral("/turnova-fe"), alone));
  QProcess launcher;
  launcher.setProcessEnvironment(env);
  launcher.start(alone, {});
  ASSERT_TRUE(launcher.waitForFinished(30000));
  EXPECT_EQ(launcher.exitCode(), 1);
  const QString err = QString::fromUtf8(launcher.readAllStandardError());
  EXPECT_TRUE(err.contains(home.root() + QStringLiteral("/libdeckcore.so"))) << err.toStdString();
}

}  // namespace

namespace {

void showAndHideTheVideoOutput(const QString& display, const QRect& monitor) {
  ProgramHome home;
  ASSERT_TRUE(home.valid());
  const QProcessEnvironment env = home.environment(display);
  QProcess fe;
  fe.setProcessEnvironment(env);
  fe.setProcessChannelMode(QProcess::MergedChannels);
  fe.start(kBin + QStringLiteral("/turnova-fe"), {QStringLiteral("-logall")});
  StopProgram stop{fe};
  const QRect main(480, 0, 320, 476);
  std::vector<Shown> shown;
  ASSERT_TRUE(waitFor([&] { return showsAt(shown = shownWindows(display), QStringLiteral("Turnova"), main); }, 60000))
      << describe(shown).toStdString() << fe.readAll().toStdString();
  const auto videoShown = [&] {
    for (const Shown& s : shown = shownWindows(display))
      if (s.title == QStringLiteral("_videooutput")) return true;
    return false;
  };
  // A few frames on, the decks are still uncovered.
  QThread::msleep(500);
  EXPECT_FALSE(videoShown()) << describe(shown).toStdString();

  const auto xdotool = [&](const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(20000) && p.exitCode() == 0;
  };
  // As a hand does: the pointer arrives, rests a moment (the window sees it over the object), and
  // clicks.
  const auto click = [&](QPoint at) {
    return xdotool(pointerMoveTo(env, at) << QStringLiteral("sleep") << QStringLiteral("0.3") << QStringLiteral("click")
                                          << QStringLiteral("1"));
  };
  ASSERT_TRUE(click(main.topLeft() + QPoint(34, 189)));  // VIDEO
  EXPECT_TRUE(waitFor([&] { return showsAt(shown = shownWindows(display), QStringLiteral("_videooutput"), monitor); }, 30000))
      << describe(shown).toStdString();
  // It lies above the decks, the main window included (xwininfo lists the topmost first): the
  // click that showed it must not raise its own window over it afterwards.
  const auto topmostAt = [&](QPoint at) {
    for (const Shown& s : shown = shownWindows(display))
      if (s.rect.contains(at)) return s.title;
    return QString();
  };
  EXPECT_EQ(topmostAt(monitor.center()), QStringLiteral("_videooutput")) << describe(shown).toStdString();
  // Covering the decks too, a click anywhere on it hides it, and VIDEO shows it again. A click
  // that is not taken is tried again, and the lost ones are counted.
  int lostClicks = 0;
  const auto clickUntil = [&](QPoint at, const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (!click(at)) return false;
      if (waitFor(done, 8000)) return true;
      ++lostClicks;
    }
    return false;
  };
  EXPECT_TRUE(clickUntil(monitor.center(), [&] { return !videoShown(); })) << describe(shown).toStdString();
  EXPECT_TRUE(clickUntil(main.topLeft() + QPoint(34, 189), videoShown)) << describe(shown).toStdString();
  EXPECT_EQ(topmostAt(monitor.center()), QStringLiteral("_videooutput")) << describe(shown).toStdString();
  EXPECT_TRUE(clickUntil(main.topLeft() + QPoint(34, 189), [&] { return !videoShown(); }))
      << describe(shown).toStdString();
  if (lostClicks) std::printf("lost clicks on the video output: %d\n", lostClicks);
  ASSERT_TRUE(click(main.topLeft() + QPoint(305, 10)));  // exit
  EXPECT_EQ(waitExit(fe, 60000), QProcess::NormalExit);
  EXPECT_EQ(fe.exitCode(), 0);
  EXPECT_FALSE(frontEndLog(home).contains(QStringLiteral("Error initializing skin"))) << frontEndLog(home).toStdString();
}

}  // namespace

TEST(FrontEndStartOnXvfb, TheVideoOutputStartsHiddenAndCoversTheMonitorWhenShown) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo");
  // Xvfb has one monitor (its RandR offers one output and keeps no monitors set on it, and its
  // Xinerama heads all lie at 0,0), so the second monitor's placement is checked offscreen with
  // the monitors injected.
  XvfbServer x(QStringLiteral("1280x800"));
  ASSERT_FALSE(x.display().isEmpty());
  showAndHideTheVideoOutput(x.display(), QRect(0, 0, 1280, 800));
}
