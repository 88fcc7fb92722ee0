// The two MIDI setup windows in the program itself, as a new user finds them: turnova with its
// default skin on an Xvfb of the test's own; the main window's MIDI button opens the MIDI setup
// window, whose Learn button without a chosen message explains what to do first; OK unloads
// it; the CTRL button opens the description-file window, whose close box only hides it.
#include <gtest/gtest.h>

#include <QProcess>

#include <memory>

#include "shell/program_test_support.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

using testing::ProgramHome;
using testing::XvfbServer;
using testing::waitFor;

const QString kBinDir = QString::fromUtf8(TNV_BIN_DIR);
// From data/skins/orvane.xml: the middles of the main window's MIDI and CTRL buttons.
const QPoint kMidiButton(79, 106), kDevicesButton(111, 106);
const QString kTitle = QStringLiteral("Turnova Midi Setup");
// The windows' sizes in pixels at 15 twips a pixel: 10710 x 6420 and 5985 x 3855 twips.
const QSize kMidiSize(714, 428), kDevicesSize(399, 257);

class MidiSetupWindowsOnXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const QString tool = testing::missingTool({"Xvfb", "xwininfo", "xdotool"}); !tool.isEmpty()) {
      if (testing::underCi()) FAIL() << tool.toStdString() << " is missing although the install script installs it";
      GTEST_SKIP() << tool.toStdString() << " is not installed";
    }
    ASSERT_TRUE(home.valid() && home.writeFirstStartSettings());
    xvfb = std::make_unique<XvfbServer>(QStringLiteral("1280x800"));
    ASSERT_FALSE(xvfb->display().isEmpty());
    program.setProcessEnvironment(home.environment(xvfb->display()));
    program.setProcessChannelMode(QProcess::MergedChannels);
  }
  // The shown top-level window of that title, or an empty rectangle.
  QRect shownPlace(const QString& title) const {
    const auto all = testing::topLevelWindows(xvfb->display());
    const auto w = all.find(title);
    return w != all.end() && w->second.viewable ? w->second.rect : QRect();
  }
  QString titles() const {
    QString out;
    for (const auto& [title, w] : testing::topLevelWindows(xvfb->display()))
      out += QStringLiteral("'%1' %2x%3 %4; ").arg(title).arg(w.rect.width()).arg(w.rect.height()).arg(w.viewable);
    return out;
  }
  bool xdotool(const QStringList& args) const {
    QProcess p;
    p.setProcessEnvironment(home.environment(xvfb->display()));
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(30000) && p.exitCode() == 0;
  }
  bool click(QPoint at) const {
    return xdotool(testing::pointerMoveTo(home.environment(xvfb->display()), at) << "click" << "1");
  }

  ProgramHome home;
  std::unique_ptr<XvfbServer> xvfb;
  QProcess program;
};

TEST_F(MidiSetupWindowsOnXvfb, TheSkinButtonsOpenBothWindows) {
  testing::StopProgram stop{program};
  program.start(kBinDir + QStringLiteral("/turnova"), {QStringLiteral("-logall")});
  ASSERT_TRUE(program.waitForStarted(10000));
  ASSERT_TRUE(waitFor([&] { return home.logText().contains("Ready for use.") && !shownPlace("Turnova").isEmpty(); },
                      90000))
      << QString::fromUtf8(program.readAll()).toStdString();
  ASSERT_TRUE(shownPlace(kTitle).isEmpty());
  const QPoint main = shownPlace("Turnova").topLeft();

  // MIDI: the bindings window.
  ASSERT_TRUE(click(main + kMidiButton));
  ASSERT_TRUE(waitFor([&] { return shownPlace(kTitle).size() == kMidiSize; }, 30000)) << titles().toStdString();
  const QRect midi = shownPlace(kTitle);
  // "Learn Command..." with no message chosen explains the two steps first.
  ASSERT_TRUE(click(midi.topLeft() + QPoint(2040 / 15 + 60, 2880 / 15 + 12)));
  ASSERT_TRUE(waitFor([&] { return !shownPlace("No Midi message selected").isEmpty(); }, 30000)) << titles().toStdString();
  ASSERT_TRUE(xdotool({"key", "Return"}));
  ASSERT_TRUE(waitFor([&] { return shownPlace("No Midi message selected").isEmpty(); }, 30000));
  // OK unloads it.
  ASSERT_TRUE(click(midi.topLeft() + QPoint(9360 / 15 + 36, 5880 / 15 + 12)));
  ASSERT_TRUE(waitFor([&] { return shownPlace(kTitle).isEmpty() && !shownPlace("Turnova").isEmpty(); }, 30000))
      << titles().toStdString();

  // CTRL: the description-file window; its close box hides it and the button shows it again.
  ASSERT_TRUE(click(main + kDevicesButton));
  ASSERT_TRUE(waitFor([&] { return shownPlace(kTitle).size() == kDevicesSize; }, 30000))
      << titles().toStdString() << QString::fromUtf8(program.readAll()).right(3000).toStdString()
      << home.logText().right(2000).toStdString();
  QProcess close;
  close.setProcessEnvironment(home.environment(xvfb->display()));
  close.start(kBinDir + QStringLiteral("/turnova_send_window_close"), {kTitle});
  ASSERT_TRUE(close.waitForFinished(30000) && close.exitCode() == 0);
  ASSERT_TRUE(waitFor([&] { return shownPlace(kTitle).isEmpty(); }, 30000));
  ASSERT_TRUE(click(main + kDevicesButton));
  ASSERT_TRUE(waitFor([&] { return shownPlace(kTitle).size() == kDevicesSize; }, 30000)) << titles().toStdString();
  EXPECT_EQ(program.state(), QProcess::Running);
}

}  // namespace
}  // namespace turnova
