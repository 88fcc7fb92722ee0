// The sampler window's owner-drawn controls on a real screen, tried as a new user would: the
// program itself on an Xvfb server of the test's own (temporary XDG folders, the null output,
// the default skin) with a script that opens the sampler window. The window is photographed with
// ImageMagick's import; xdotool presses slot 1's Play and lets go outside it, turns slot 1's
// headphone knob ("Out 2") and ticks "Load Sample Set On Startup", which the mixer's exit button
// writes to dj.ini.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QThread>

#include <functional>

#include "shell/program_test_support.h"
#include "skin/orvane_test_support.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

using testing::ProgramHome;
using testing::XvfbServer;
using testing::waitFor;

const QString kBinDir = QString::fromUtf8(TNV_BIN_DIR);
// Places in the sampler window (pixels at 96 DPI): slot 1's Play button and "Out 2" (headphones)
// knob, which starts at 0 (the main volume beside it starts full), whose face is centred 8.5 px
// from its left and halfway down, and the start-up check box.
const QRect kPlay(152, 8, 57, 17);
const QRect kKnob(336, 8, 49, 17);
const QRect kCheck(304, 248, 201, 25);


bool greenish(QRgb c) { return qGreen(c) > qRed(c) + 60 && qGreen(c) > qBlue(c) + 60; }

TEST(SamplerControlsOnScreen, KnobTurnsByDragCheckBoxTicksAndIsSavedOnExit) {
  if (const QString tool = testing::missingTool({"Xvfb", "import", "xwininfo", "xdotool"}); !tool.isEmpty()) {
    if (testing::underCi()) FAIL() << tool.toStdString() << " is not installed";
    GTEST_SKIP() << tool.toStdString() << " is not installed";
  }
  ProgramHome home;
  ASSERT_TRUE(home.valid());
  ASSERT_TRUE(home.writeFirstStartSettings());
  QFile script(home.userFolder() + QStringLiteral("/sampler.txt"));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write("click sampler,opensampler\r\n");
  script.close();

  XvfbServer xvfb(QStringLiteral("1280x800"));
  ASSERT_FALSE(xvfb.display().isEmpty()) << "Xvfb did not start";
  const QProcessEnvironment env = home.environment(xvfb.display());
  QProcess program;
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::MergedChannels);
  program.start(kBinDir + QStringLiteral("/turnova"), {QStringLiteral("-logall"), QStringLiteral("-script:sampler.txt")});
  ASSERT_TRUE(program.waitForStarted(10000));
  testing::StopProgram stop{program};

  // Lower on the screen, so that the knob can be dragged far up. The program places the window
  // itself at its first showing, which on a busy machine may come after a move made too early,
  // so the window is moved until it sits there, and each photograph checks that it still does.
  const QPoint place(200, 400);
  const auto run = [&](const QString& tool, const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(tool, args);
    p.waitForFinished(20000);
  };
  const auto placed = [&] {
    const auto windows = testing::topLevelWindows(xvfb.display());
    const auto it = windows.find(QStringLiteral("Sampler"));
    if (it != windows.end() && it->second.viewable && it->second.rect.topLeft() == place) return true;
    run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Sampler$"),
                                    QStringLiteral("windowmove"), QString::number(place.x()),
                                    QString::number(place.y())});
    return false;
  };
  const auto windowList = [&] {
    std::string list;
    for (const auto& [title, w] : testing::topLevelWindowList(xvfb.display()))
      list += title.toStdString() + " " + std::to_string(w.rect.x()) + "," + std::to_string(w.rect.y()) + " " +
              std::to_string(w.rect.width()) + "x" + std::to_string(w.rect.height()) +
              (w.viewable ? "" : " (not viewable)") + "\n";
    return list;
  };
  ASSERT_TRUE(waitFor(placed, 60000)) << "no sampler window at " << place.x() << "," << place.y() << "\n"
                                      << windowList() << home.logText().right(3000).toStdString();

  const QString shotPath = home.root() + QStringLiteral("/screen.png");
  // A photograph of the screen with the sampler window raised where it was placed; a null picture
  // while it is elsewhere (then moved back), so that a wait for a state asks again.
  const auto photograph = [&] {
    if (!placed()) return QImage();
    run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Sampler$"),
                                    QStringLiteral("windowraise")});
    run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shotPath});
    return QImage(shotPath).convertToFormat(QImage::Format_RGB32);
  };
  // A photograph taken with the window in its place, for a reading that is not waited for.
  const auto placedPhotograph = [&] {
    QImage shot;
    EXPECT_TRUE(waitFor([&] { return !(shot = photograph()).isNull(); }, 20000)) << "the sampler window left its place\n"
                                                                                  << windowList();
    return shot;
  };
  const QPoint origin = place;
  const QPoint threeOClock = origin + kKnob.topLeft() + QPoint(12, kKnob.height() / 2);
  const QPoint sixOClock = origin + kKnob.topLeft() + QPoint(8, kKnob.height() / 2 + 4);
  const QPoint knobFace = origin + kKnob.topLeft() + QPoint(8, kKnob.height() / 2);

  // The drawn controls: Play's face darkens towards its top, the knob shows an empty pie.
  QImage shot;
  ASSERT_TRUE(waitFor(
      [&] {
        shot = photograph();
        return !shot.isNull() && shot.pixel(origin + kPlay.topLeft() + QPoint(kPlay.width() / 2, kPlay.height() - 5)) !=
                                     shot.pixel(origin + kPlay.topLeft() + QPoint(kPlay.width() / 2, 2));
      },
      20000))
      << "the Play button shows no gradient\n" << windowList();
  const QRgb faceBottom = shot.pixel(origin + kPlay.topLeft() + QPoint(2, kPlay.height() - 5));
  const QRgb faceTop = shot.pixel(origin + kPlay.topLeft() + QPoint(2, 2));
  EXPECT_GT(qGreen(faceBottom), qGreen(faceTop)) << "the face should darken towards the top";
  // Every row's headphone knob: a face with an empty pie (rows are 720 twips, 48 px, apart); the
  // main volume beside it starts full.
  for (int row = 0; row < 5; ++row) {
    const QPoint down(0, 48 * row);
    EXPECT_FALSE(greenish(shot.pixel(threeOClock + down))) << "row " << row + 1 << "'s knob at 0 shows a pie";
    EXPECT_GT(qRed(shot.pixel(knobFace + down)), 200) << "no knob face in row " << row + 1;
  }

  // A press on Play taken back outside the button leaves it as it was (a press that acted
  // would show "Pause").
  const QRect playOnScreen = kPlay.translated(origin);
  const auto playFace = [&] { return placedPhotograph().copy(playOnScreen); };
  const QImage playBefore = playFace();
  const QPoint playCentre = playOnScreen.center(), away = playCentre + QPoint(120, 90);
  run(QStringLiteral("xdotool"),
      {QStringLiteral("mousemove"), QString::number(playCentre.x()), QString::number(playCentre.y()),
       QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("sleep"), QStringLiteral("0.1"),
       QStringLiteral("mousemove"), QString::number(away.x()), QString::number(away.y()),
       QStringLiteral("sleep"), QStringLiteral("0.1"), QStringLiteral("mouseup"), QStringLiteral("1")});
  // The program redraws the released button on its next frame, after xdotool returned.
  EXPECT_TRUE(waitFor([&] { return playFace() == playBefore; }, 10000)) << "the press released outside changed Play";

  // Drag the knob 40 px up in steps: the pie reaches 3 o'clock; 200 px more: a full circle.
  const auto drag = [&](int fromY, int toY) {
    QStringList args{QStringLiteral("mousemove"), QString::number(knobFace.x()), QString::number(fromY),
                     QStringLiteral("mousedown"), QStringLiteral("1")};
    for (int y = fromY - 10; y >= toY; y -= 10)
      args << QStringLiteral("mousemove") << QString::number(knobFace.x()) << QString::number(y) << QStringLiteral("sleep")
           << QStringLiteral("0.05");
    args << QStringLiteral("mouseup") << QStringLiteral("1");
    run(QStringLiteral("xdotool"), args);
  };
  drag(knobFace.y(), knobFace.y() - 40);
  EXPECT_TRUE(waitFor([&] { return greenish(photograph().pixel(threeOClock)); }, 10000))
      << "the pie does not reach 3 o'clock after 40 px";
  EXPECT_FALSE(greenish(placedPhotograph().pixel(sixOClock))) << "the pie went past 3 o'clock";
  drag(knobFace.y(), knobFace.y() - 200);
  EXPECT_TRUE(waitFor([&] { return greenish(photograph().pixel(sixOClock)); }, 10000)) << "no full circle";

  // The check box draws its check when clicked.
  const QPoint tick = origin + kCheck.topLeft() + QPoint(8, kCheck.height() / 2);
  EXPECT_FALSE(greenish(placedPhotograph().pixel(tick)));
  run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(tick.x()), QString::number(tick.y()),
                                  QStringLiteral("click"), QStringLiteral("1")});
  EXPECT_TRUE(waitFor([&] { return greenish(photograph().pixel(tick)); }, 10000)) << "no check drawn";

  // The exit button saves the settings: item 277, the start-up load, begins line 209. Nothing
  // plays, so the program ends without asking; the mixer is raised over the sampler window.
  const auto windows = testing::topLevelWindows(xvfb.display());
  const auto mixer = windows.find(QStringLiteral("Turnova"));
  ASSERT_NE(mixer, windows.end()) << "no mixer window";
  const QPoint exitButton = mixer->second.rect.topLeft() +
                            testing::orvanePlace(QStringLiteral("main"), QStringLiteral("exit")).center();
  run(QStringLiteral("xdotool"), {QStringLiteral("windowraise"), mixer->second.id, QStringLiteral("mousemove"),
                                  QStringLiteral("--sync"), QString::number(exitButton.x()),
                                  QString::number(exitButton.y()), QStringLiteral("click"), QStringLiteral("1")});
  ASSERT_TRUE(program.waitForFinished(60000)) << "the exit button did not end the program";
  QFile ini(home.userFolder() + QStringLiteral("/dj.ini"));
  ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromLatin1(ini.readAll()).split(QStringLiteral("\r\n"));
  ASSERT_GT(lines.size(), 208);
  EXPECT_TRUE(lines[208].startsWith(QStringLiteral("#TRUE#,"))) << lines[208].toStdString();
}

}  // namespace
}  // namespace turnova
