/*
 * Writes errors to the log, asks the user whether to go on when the settings say so, and keeps a
 * short list of files that could not be written. reportError logs before it asks, so the line is
 * there whatever the answer. The failed writes gather in one unlocked list until takeFailedWrites
 * empties it.
 */
#include "shell/error_report.h"

#include <utility>

#include "platform/forms/prompter.h"
#include "shell/app_globals.h"
#include "shell/exit_app.h"
#include "shell/log.h"
#include "shell/settings.h"

namespace turnova {

using tnv::platform::PromptAnswer;
using tnv::platform::PromptButtons;
using tnv::platform::PromptIcon;

namespace {

QStringList failedWrites;
constexpr qsizetype kKeptFailedWrites = 8;

}  // namespace

void noteFailedWrite(const QString& path, const QString& reason) {
  // The oldest entry makes room first, so a ninth failure pushes out the first and eight remain.
  if (failedWrites.size() >= kKeptFailedWrites) failedWrites.removeFirst();
  failedWrites << path + QStringLiteral(" (") + reason + u')';
}

QStringList takeFailedWrites() { return std::exchange(failedWrites, {}); }

QString currentErrorDescription() {
  try {
    // Rethrows the exception in flight to sort it by type. Call it only inside a catch block: with
    // no exception active, a bare throw ends the program.
    throw;
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}

bool reportError(const QString& description, const QString& location, OnNo onNo) {
  try {
    writeLog(QStringLiteral("ERROR in ") + location + QStringLiteral(": ") + description, true);
    if (!settings.askOnError) return true;
    const QString text = QStringLiteral("The following error occured in ") + location + u'\n' + description +
                         u'\n' + QStringLiteral("Do you wish to continue?");
    const PromptAnswer answer = tnv::platform::prompter().message(
        text.toStdString(), appName.toStdString(), PromptButtons::YesNo, PromptIcon::Critical);
    // Only an explicit No stops; other answers count as going on.
    if (answer != PromptAnswer::No) return true;
    if (onNo == OnNo::Quit) ExitApp();
    return false;
  } catch (...) {
    // The prompter itself may be what failed, so this message has its own guard. A second failure
    // is swallowed, and the caller is told to go on.
    try {
      tnv::platform::prompter().message(
          (QStringLiteral("Error Controlled... ") + currentErrorDescription()).toStdString(),
          appName.toStdString(), PromptButtons::Ok, PromptIcon::None);
    } catch (...) {
    }
  }
  return true;
}

void logError(const QString& procedure, const QString& description, bool force) {
  writeLog(QStringLiteral("Error in ") + procedure + QStringLiteral(": ") + description, force);
}

}  // namespace turnova
