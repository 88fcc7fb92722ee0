// The main menu in the program itself, as a new user finds it: turnova with its default skin
// on an Xvfb of the test's own, the menu button of the main window clicked with the pointer
// (and the backdrop's right press), Down and Return choose "Console", and the console
// window appears; Escape closes the menu.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <functional>
#include <memory>

#include "shell/program_test_support.h"

namespace turnova {
namespace {

using testing::ProgramHome;
using testing::XvfbServer;
using testing::waitFor;

const QString kBinDir = QStringLiteral(TNV_BIN_DIR);
// From data/skins/orvane.xml: the middle of the main window's menu button.
const QPoint kMenuButton(245, 10);


class MainMenuOnXvfb : public ::testing::Test {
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
  bool shown(const QString& title) const {
    const auto all = testing::topLevelWindows(xvfb->display());
    const auto w = all.find(title);
    return w != all.end() && w->second.viewable;
  }
  QRect place(const QString& title) const {
    const auto all = testing::topLevelWindows(xvfb->display());
    const auto w = all.find(title);
    return w == all.end() ? QRect() : w->second.rect;
  }
  QString titles() const {
    QString out;
    for (const auto& [title, w] : testing::topLevelWindows(xvfb->display()))
      out += QStringLiteral("'%1' %2,%3 %4x%5 %6; ")
                 .arg(title)
                 .arg(w.rect.x())
                 .arg(w.rect.y())
                 .arg(w.rect.width())
                 .arg(w.rect.height())
                 .arg(w.viewable ? "shown" : "hidden");
    return out;
  }
  bool xdotool(const QStringList& args) const {
    QProcess p;
    p.setProcessEnvironment(home.environment(xvfb->display()));
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(30000) && p.exitCode() == 0;
  }

  ProgramHome home;
  std::unique_ptr<XvfbServer> xvfb;
  QProcess program;
};

TEST_F(MainMenuOnXvfb, TheMenuButtonOpensTheMenuAndConsoleShowsTheConsole) {
  testing::StopProgram stop{program};
  program.start(kBinDir + QStringLiteral("/turnova"), {QStringLiteral("-logall")});
  ASSERT_TRUE(program.waitForStarted(10000));
  ASSERT_TRUE(waitFor([&] { return home.logText().contains("Ready for use.") && shown("Turnova"); }, 90000))
      << QString::fromUtf8(program.readAll()).toStdString();
  EXPECT_FALSE(shown("Console"));
  const QPoint at = place("Turnova").topLeft() + kMenuButton;
  ASSERT_TRUE(xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"}));
  ASSERT_TRUE(waitFor([&] { return shown("SystemMenu"); }, 20000))
      << "no menu window after the button at " << at.x() << "," << at.y() << "; windows: " << titles().toStdString()
      << "\n" << home.logText().right(1500).toStdString();
  // The menu opens below the button, left-aligned with it.
  EXPECT_EQ(place("SystemMenu").left(), place("Turnova").left() + 232);
  ASSERT_TRUE(xdotool({"key", "Down"}));
  ASSERT_TRUE(xdotool({"key", "Return"}));
  EXPECT_TRUE(waitFor([&] { return shown("Console"); }, 20000)) << "Console was not shown";
  EXPECT_TRUE(waitFor([&] { return !shown("SystemMenu"); }, 20000)) << "the menu stayed open";

  // A right press on the backdrop opens the menu too, at the pointer; Escape closes it
  // without choosing. Right of the playlist and below the second deck only the backdrop is.
  const QPoint bg(1220, 478);
  ASSERT_TRUE(shown("Form1")) << titles().toStdString();
  ASSERT_TRUE(xdotool({"mousemove", "--sync", QString::number(bg.x()), QString::number(bg.y()), "click", "3"}));
  ASSERT_TRUE(waitFor([&] { return shown("SystemMenu"); }, 20000)) << titles().toStdString();
  // Too wide for the room to the screen's right edge: it opens to the left of the pointer.
  EXPECT_EQ(place("SystemMenu").right() + 1, bg.x());
  EXPECT_EQ(place("SystemMenu").top(), bg.y());
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  EXPECT_TRUE(waitFor([&] { return !shown("SystemMenu"); }, 20000));
  EXPECT_EQ(program.state(), QProcess::Running);
}

}  // namespace
}  // namespace turnova
