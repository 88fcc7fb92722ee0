#pragma once
// The main program itself for end-to-end tests: what every program check shares
// (tests/support/program_on_screen.h: an Xvfb server of the test's own, a home of temporary XDG
// folders, the top-level windows as the server has them), and the program's own files in that
// home: its settings file and its log.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QString>

#include <memory>
#include <optional>

#include "../../../tests/support/ci_skip.h"
#include "../../../tests/support/program_on_screen.h"
#include "../../../tests/support/xvfb_server.h"
#include "shell/folders.h"
#include "shell/null_output_settings_test_support.h"

// Skips the test when a tool the check needs is missing; fails instead under CI, where the
// install script has installed it.
#define TNV_REQUIRE_TOOLS(...)                                                                          \
  if (const QString tool = ::turnova::testing::missingTool({__VA_ARGS__}); !tool.isEmpty()) {           \
    if (::turnova::testing::underCi())                                                                  \
      FAIL() << tool.toStdString() << " is missing although the install script installs it";          \
    GTEST_SKIP() << tool.toStdString() << " is not installed";                                          \
  }

namespace turnova::testing {

using tnv::testing::missingTool;
using tnv::testing::pointerMoveTo;
using tnv::testing::runTool;
using tnv::testing::StopProgram;
using tnv::testing::threadStacks;
using tnv::testing::topLevelWindowList;
using tnv::testing::topLevelWindows;
using tnv::testing::underCi;
using tnv::testing::waitFor;
using tnv::testing::WindowPlace;
using tnv::testing::XvfbServer;

// The home with the main program's files.
class ProgramHome : public tnv::testing::ScreenHome {
 public:
  // The user's settings folder, where dj.ini lives.
  QString userFolder() const {
    return root() + QStringLiteral("/data/Turnova/settings/") + cleanUserName(systemUserName());
  }
  // A first start's settings file on the null output.
  bool writeFirstStartSettings() const { return writeSettings(firstStartSettingsOnNullOutput()); }
  // The user's dj.ini with the text; true when all of it was written.
  bool writeSettings(const QByteArray& text) const {
    if (!QDir().mkpath(userFolder())) return false;
    QFile ini(userFolder() + QStringLiteral("/dj.ini"));
    return ini.open(QIODevice::WriteOnly) && ini.write(text) == text.size();
  }
  QString logText() const {
    QFile f(root() + QStringLiteral("/data/Turnova/log.txt"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
};

// What a check of the program on a screen of its own holds: the home, the Xvfb server, the
// program's process, and the tools that look at the screen and drive it.
struct ProgramOnXvfb {
  // Starts a 1280x800 server and points the program at it and at the home; false when the
  // server gave no display.
  bool startXvfb() {
    xvfb = std::make_unique<XvfbServer>(QStringLiteral("1280x800"));
    if (xvfb->display().isEmpty()) return false;
    program.setProcessEnvironment(home.environment(xvfb->display()));
    program.setProcessChannelMode(QProcess::MergedChannels);
    return true;
  }
  // Starts the program with "-logall"; true once it logged "Ready for use." and its main
  // window is on screen.
  bool startProgram(const QString& binary) {
    program.start(binary, {QStringLiteral("-logall")});
    if (!program.waitForStarted(10000)) return false;
    // The command line is opened after "Ready for use.", as the start's last step.
    return waitFor([&] { return home.logText().contains(QStringLiteral("Command line opened.")) && shown(QStringLiteral("Turnova")); },
                   90000);
  }
  // The window with the title while it is on screen.
  std::optional<WindowPlace> shown(const QString& title) const {
    const auto all = topLevelWindows(xvfb->display());
    const auto w = all.find(title);
    if (w == all.end() || !w->second.viewable) return std::nullopt;
    return w->second;
  }
  // Every window with its place, for a failure's message.
  QString titles() const {
    QString out;
    for (const auto& [title, w] : topLevelWindows(xvfb->display()))
      out += QStringLiteral("'%1' %2,%3 %4x%5 %6; ")
                 .arg(title)
                 .arg(w.rect.x())
                 .arg(w.rect.y())
                 .arg(w.rect.width())
                 .arg(w.rect.height())
                 .arg(w.viewable ? "shown" : "hidden");
    return out;
  }
  // Runs a tool on the display to its end (30 s at most) and gives its output; *failed, when
  // asked, tells whether it did not end normally with 0.
  QByteArray output(const QString& tool, const QStringList& args, bool* failed = nullptr) const {
    QProcess p;
    p.setProcessEnvironment(home.environment(xvfb->display()));
    p.start(tool, args);
    const bool ended = p.waitForFinished(30000);
    if (failed) *failed = !ended || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0;
    if (!ended) {
      p.kill();
      p.waitForFinished();
    }
    return p.readAllStandardOutput();
  }
  bool xdotool(const QStringList& args) const {
    bool failed = true;
    output(QStringLiteral("xdotool"), args, &failed);
    return !failed;
  }
  bool click(QPoint at, int button = 1) const {
    return xdotool(pointerMoveTo(home.environment(xvfb->display()), at)
                   << QStringLiteral("click") << QString::number(button));
  }

  ProgramHome home;
  std::unique_ptr<XvfbServer> xvfb;
  QProcess program;
};

}  // namespace turnova::testing
