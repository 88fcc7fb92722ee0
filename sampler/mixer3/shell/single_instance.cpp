/*
 * Decides whether this process carries on beside a running instance, and passes command lines
 * between the two. Every function goes through one process-wide InstanceChannel, so lock, socket
 * and listener share their state until releaseInstance. A start first runs secondStartTest; the
 * instance that stays calls markFirstInstance to receive lines.
 */
#include "shell/single_instance.h"

#include <QPointer>

#include "platform/forms/prompter.h"
#include "platform/system/instance_channel.h"
#include "platform/window/console_window.h"
#include "shell/app_globals.h"

namespace turnova {
namespace {

tnv::platform::InstanceChannel& channel() {
  static tnv::platform::InstanceChannel instance(QStringLiteral("turnova-instance"));
  return instance;
}

}  // namespace

HandOverLine takeHandOverLine(const QByteArray& received, QString& commandLine) {
  return tnv::platform::takeHandOverLine(received, commandLine);
}

QString instanceFolder() { return channel().folder(); }

QString instanceSocketPath() { return channel().socketPath(); }

bool anotherInstanceRuns() { return channel().anotherRuns(); }

bool markFirstInstance(tnv::platform::ConsoleWindow* window) {
  // The listener can outlive the window. The QPointer turns null when the window is deleted, and
  // lines arriving after that are dropped.
  QPointer<tnv::platform::ConsoleWindow> target(window);
  return channel().listen([target](const QString& commandLine) {
    if (target) target->handOver(commandLine);
  });
}

bool handOverCommandLine(const QString& commandLine) { return channel().handOver(commandLine); }

SecondStart secondStartTest(const CommandLine& cmd) {
  using namespace tnv::platform;
  if (!anotherInstanceRuns()) return SecondStart::GoOn;
  // Only the first argument is handed over, and no question is asked on this path.
  if (!cmd.isEmpty()) {
    // No listening instance (it may not have got that far): run as a normal instance.
    if (!handOverCommandLine(cmd.args.front())) return SecondStart::GoOn;
    return SecondStart::End;
  }
  const std::string name = appName.toStdString();
  // This notice has a single button, so its answer is ignored; only the following question
  // decides.
  prompter().message("Another copy of " + name + " is already running.\r\nYou can only run one instance of " +
                         name + " at a time.",
                     name, PromptButtons::Ok, PromptIcon::Information);
  const PromptAnswer answer = prompter().message("Are you sure you want to start another copy?", name,
                                                 PromptButtons::YesNo, PromptIcon::Question);
  return answer == PromptAnswer::Yes ? SecondStart::GoOn : SecondStart::End;
}

void releaseInstance() { channel().release(); }

}  // namespace turnova
