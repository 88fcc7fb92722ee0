#pragma once
// The program as a new user meets it, for checks that play it from JACK MIDI clients of their
// own: a home of the test's own, a private JACK server (dummy back end), a first start's dj.ini
// with the output on that server, turnova on an Xvfb server of the test's own with its default
// skin, and a capture of its master output. Scratch files live in the home, removed at the end.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "decks/jack_test_clients.h"
#include "platform/audio/testing/jack_test_server.h"
#include "shell/null_output_settings_test_support.h"
#include "shell/program_test_support.h"
#include "shell/settings.h"
#include "shell/settings_file.h"
#include "tests/support/build_paths.h"

namespace turnova::testing {

class ProgramOnJack {
 public:
  static constexpr int kPeriod = 256;
  static constexpr int kRate = 48000;

  explicit ProgramOnJack(tnv::testing::JackTestServer::Mode mode = tnv::testing::JackTestServer::Mode::Asynchronous)
      : server(kPeriod, kRate, mode) {}

  // A two-minute 440 Hz tone at the server's rate in the home; empty when sox failed.
  QString toneTrack() const {
    const QString track = home.root() + QStringLiteral("/tone.wav");
    const bool made = runTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QString::number(kRate),
                                                      QStringLiteral("-c"), QStringLiteral("2"), track,
                                                      QStringLiteral("synth"), QStringLiteral("120"),
                                                      QStringLiteral("sine"), QStringLiteral("440"),
                                                      QStringLiteral("vol"), QStringLiteral("0.5")});
    return made ? track : QString();
  }
  // A three-minute 440 Hz tone as an MP3 in the home, as a user's track; empty when sox failed.
  QString threeMinuteMp3() const {
    const QString track = home.root() + QStringLiteral("/three minutes.mp3");
    const bool made = runTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                                      QStringLiteral("-c"), QStringLiteral("2"), track,
                                                      QStringLiteral("synth"), QStringLiteral("180"),
                                                      QStringLiteral("sine"), QStringLiteral("440"),
                                                      QStringLiteral("vol"), QStringLiteral("0.5")},
                              120000);
    return made ? track : QString();
  }

  // Writes dj.ini of a first start with the output on the server: `adjust` adds the check's own
  // settings, and the items up to number `lastItem` are written (later ones keep the start's
  // defaults; the earlier ones the start's defaults of a machine of 2 GHz).
  bool writeSettings(int lastItem, const std::function<void(Settings&)>& adjust) {
    const Settings saved = settings;
    settings = Settings{};
    chooseOutputOnJack(QString::fromStdString(server.name()), kRate);
    settings.bpmAlternativeMethod = true;
    adjust(settings);
    const QByteArray text = djIniText(lastItem);
    settings = saved;
    if (!QDir().mkpath(home.userFolder())) return false;
    QFile ini(home.userFolder() + QStringLiteral("/dj.ini"));
    return ini.open(QIODevice::WriteOnly) && ini.write(text) == text.size();
  }

  // Starts an Xvfb server and turnova on it with the arguments (and "-logall"), then waits
  // for "Ready for use." and, when asked, the main window on screen. Empty when it came up,
  // else what did not.
  QString start(const QStringList& args, bool waitForMainWindow = false) {
    xvfb.emplace(QStringLiteral("1280x800"));
    if (xvfb->display().isEmpty()) return QStringLiteral("Xvfb did not start");
    env = home.environment(xvfb->display());
    // The JACK server by name; the runtime folder stays the home's own, so the program's
    // single-instance check never meets another program running on this machine.
    env.insert(QStringLiteral("JACK_DEFAULT_SERVER"), QString::fromStdString(server.name()));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QString::fromUtf8(TNV_BIN_PATH("/turnova")), args + QStringList{QStringLiteral("-logall")});
    if (!program.waitForStarted(10000)) return QStringLiteral("turnova did not start");
    stop_.reset(new StopProgram{program});  // aggregate: no temporary that would stop it at once
    const bool up = waitFor(
        [&] {
          // The command line (a track for deck 1) is opened after "Ready for use.".
          return home.logText().contains(QStringLiteral("Command line opened.")) &&
                 (!waitForMainWindow || !mainWindow().isEmpty());
        },
        120000);
    if (up) return QString();
    return QStringLiteral("not ready:\n") + home.logText() + QString::fromLocal8Bit(program.readAll()) + windowTitles();
  }

  // The main window's place while it is on screen.
  QRect mainWindow() const {
    const auto all = topLevelWindows(xvfb->display());
    const auto w = all.find(QStringLiteral("Turnova"));
    return w != all.end() && w->second.viewable ? w->second.rect : QRect();
  }
  QString windowTitles() const {
    QStringList titles;
    for (const auto& [title, place] : topLevelWindows(xvfb->display()))
      if (place.viewable) titles << title;
    return titles.join(QStringLiteral(" | "));
  }
  // Connects the capture to the program's master output and lets half a second pass.
  bool listenToMaster(JackLevelCapture& sound) const {
    if (!sound.ok()) return false;
    const auto master = jackPortsEndingIn(sound.client(), ":out_[12]$", JackPortIsOutput);
    return master.size() == 2 && sound.connectFrom(master[0], master[1]) && sound.waitFrames(kRate / 2);
  }
  // The orderly shutdown a window manager's close asks for; true when the program then ended
  // by itself with status 0.
  bool quitInOrder() {
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    return program.waitForFinished(60000) && program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0;
  }
  // Runs xdotool on the program's display; true when it ended with 0.
  bool xdotool(const QStringList& arguments) const {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), arguments);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }

  ProgramHome home;
  tnv::testing::JackTestServer server;
  std::optional<XvfbServer> xvfb;
  QProcessEnvironment env;
  QProcess program;

 private:
  std::unique_ptr<StopProgram> stop_;  // last: stops the program before anything it used goes
};

}  // namespace turnova::testing
