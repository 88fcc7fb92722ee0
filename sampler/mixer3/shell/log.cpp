#include "shell/log.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QPointer>

#include <utility>

#include "bindings/key_bindings.h"
#include "platform/forms/progress_strip.h"
#include "platform/window/console_window.h"
#include "shell/app_globals.h"
#include "shell/folders.h"
#include "shell/pending_neighbours.h"
#include "shell/switches.h"

namespace turnova {
namespace {

QString logFolder;
bool logFolderKnown = false;
// Lines due for the file before its folder is known; start-up logs only a handful.
QByteArray pendingFileLines;
constexpr qsizetype kMaxPendingBytes = 1 << 20;
// Console lines logged before the user interface exists (a second start's early steps).
QStringList pendingConsoleLines;
constexpr qsizetype kMaxPendingConsoleLines = 10000;

QByteArray fileLines(const QString& text) {
  const QString header = QStringLiteral("--- %1 --- %2.%3 #%4 --- %5")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                             .arg(programVersion.major)
                             .arg(programVersion.minor)
                             .arg(programVersion.revision)
                             .arg(userName);
  return (header + QStringLiteral("\r\n") + text + QStringLiteral("\r\n")).toUtf8();
}

bool appendToFile(const QByteArray& bytes) {
  QFile file(logFilePath());
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
  return file.write(bytes) == bytes.size();
}

}  // namespace

tnv::platform::ConsoleWindow* frmConsole() {
  static QPointer<tnv::platform::ConsoleWindow> window;
  if (!window && qobject_cast<QApplication*>(QCoreApplication::instance())) {
    window = new tnv::platform::ConsoleWindow();
    for (const QString& line : std::exchange(pendingConsoleLines, {})) window->addLine(line);
  }
  return window;
}

tnv::platform::ProgressStrip* frmMenuBar() {
  static QPointer<tnv::platform::ProgressStrip> strip;
  if (!strip && qobject_cast<QApplication*>(QCoreApplication::instance())) {
    strip = new tnv::platform::ProgressStrip();
    strip->setKeyHandlers(KeyDown, KeyUp);
    strip->setResizeHandler([](int width, int height) {
      menuBarWidth = width;
      menuBarHeight = height;
    });
  }
  return strip;
}

void RedrawMenuBar() {
  auto* strip = frmMenuBar();
  if (!strip) return;
  if (progressState == kProgressShowing) {
    strip->showProgress(progressText + QStringLiteral(" - ") + lastLogLine, progressPercent);
    // Start-up and shutdown run without the event loop: let the strip be exposed and drawn.
    if (strip->isVisible()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  } else
    strip->showProgress(lastLogLine, progressPercent);
}

void setProgress(const QString& text, float percent) {
  progressText = text;
  progressPercent = percent;
  RedrawMenuBar();
}

void writeLog(const QString& text, bool force) {
  try {
    if (auto* console = frmConsole())
      console->addLine(QStringLiteral(">") + text);
    else if (pendingConsoleLines.size() < kMaxPendingConsoleLines)
      pendingConsoleLines << QStringLiteral(">") + text;
    lastLogLine = text;
    if (progressState == kProgressShowing) RedrawMenuBar();
    if (!force && !logAll) return;
    const QByteArray lines = fileLines(text);
    if (!logFolderKnown) {
      if (pendingFileLines.size() + lines.size() <= kMaxPendingBytes) pendingFileLines += lines;
      return;
    }
    appendToFile(lines);
  } catch (...) {
    // A log line never stops its caller.
  }
}

void setLogFolder(const QString& dataDir) {
  logFolder = dataDir;
  logFolderKnown = !dataDir.isEmpty();
  if (!logFolderKnown) return;
  if (!pendingFileLines.isEmpty() && appendToFile(pendingFileLines)) pendingFileLines.clear();
}

QString logFilePath() {
  return logFolderKnown ? logFolder + QStringLiteral("/log.txt") : QString();
}

}  // namespace turnova
