#include "shell/log.h"

#include <unistd.h>

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <QThread>

#include <cstdio>
#include <utility>

#include "bindings/key_bindings.h"
#include "console/console_controls.h"
#include "platform/forms/progress_strip.h"
#include "platform/gdi/gdi.h"
#include "platform/system/file_replacement.h"
#include "platform/system/file_writer.h"
#include "platform/window/console_window.h"
#include "shell/app_globals.h"
#include "shell/error_report.h"
#include "shell/folders.h"
#include "shell/switches.h"
#include "skin/status_bar.h"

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
constexpr qsizetype kMaxShownLength = 2048;

QByteArray fileLines(const QString& text) {
  const QString header = QStringLiteral("--- %1 --- %2.%3 #%4 --- %5")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                             .arg(programVersion.major)
                             .arg(programVersion.minor)
                             .arg(programVersion.revision)
                             .arg(userName);
  return (header + QStringLiteral("\r\n") + text + QStringLiteral("\r\n")).toUtf8();
}

void logRefusedWriteLine(const std::string& line) {
  const QString text = QString::fromStdString(line);
  QCoreApplication* app = QCoreApplication::instance();
  if (app != nullptr && QThread::currentThread() != app->thread()) {
    QMetaObject::invokeMethod(app, [text] { writeLog(text, true); }, Qt::QueuedConnection);
    return;
  }
  writeLog(text, true);
}

// Only onto a regular file (file_writer.h). A log that cannot be written says so once, on
// standard error, not through itself.
bool appendToFile(const QByteArray& bytes) {
  std::string why;
  const int fd = tnv::platform::openFileForWriting(QFile::encodeName(logFilePath()).toStdString(),
                                                   tnv::platform::WriteOpen::Append, 0644, &why, true);
  if (fd < 0) {
    static bool told = false;
    if (!std::exchange(told, true))
      std::fprintf(stderr, "Turnova: %s not written: %s\n", QFile::encodeName(logFilePath()).constData(), why.c_str());
    return false;
  }
  const bool written = tnv::platform::writeAllToDescriptor(fd, bytes.constData(), static_cast<size_t>(bytes.size()));
  ::close(fd);
  return written;
}

// The status bar's drawing: a device context over a picture of the strip's client size,
// made again when the size changes.
class StatusBarDrawing {
 public:
  // The drawing of the present view at width x height.
  QImage draw(int width, int height) {
    if (width != width_ || height != height_) make(width, height);
    if (!dc_) return {};
    CExtendedRect r;
    r.right = r.Width = static_cast<std::int16_t>(width);
    r.bottom = r.Height = static_cast<std::int16_t>(height);
    DrawMenuBar(dc_, r, true, 0, nullptr, 0, 0, 0);
    return QImage(static_cast<const uchar*>(bits_), width, height, width * 4, QImage::Format_RGB32).copy();
  }

 private:
  void make(int width, int height) {
    namespace gdi = tnv::gdi;
    release();
    width_ = width;
    height_ = height;
    if (width < 1 || height < 1) return;
    gdi::BitmapInfoHeader header;
    header.width = width;
    header.height = -height;  // top-down, as QImage reads it
    bitmap_ = gdi::CreateDIBSection(nullptr, &header, nullptr, &bits_);
    if (!bitmap_) return;
    dc_ = gdi::CreateCompatibleDC(nullptr);
    if (dc_) previous_ = gdi::SelectObject(dc_, bitmap_);
  }
  void release() {
    namespace gdi = tnv::gdi;
    if (dc_) {
      gdi::SelectObject(dc_, previous_);
      gdi::DeleteDC(dc_);
    }
    if (bitmap_) gdi::DeleteObject(bitmap_);
    dc_ = nullptr;
    bitmap_ = nullptr;
    previous_ = nullptr;
    bits_ = nullptr;
    width_ = height_ = 0;
  }

  tnv::gdi::HDC dc_ = nullptr;
  tnv::gdi::HBITMAP bitmap_ = nullptr;
  tnv::gdi::HGDIOBJ previous_ = nullptr;
  void* bits_ = nullptr;
  int width_ = 0, height_ = 0;
};

}  // namespace

tnv::platform::ConsoleWindow* frmConsole() {
  static QPointer<tnv::platform::ConsoleWindow> window;
  if (!window && qobject_cast<QApplication*>(QCoreApplication::instance())) {
    window = new tnv::platform::ConsoleWindow();
    setUpConsoleWindow(*window);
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
  if (strip->isVisible())
    guardReport(QStringLiteral("RedrawMenuBar"), [&] {
      static auto* drawing = new StatusBarDrawing();  // kept to the end: no teardown order
      strip->showPicture(drawing->draw(strip->width(), strip->height()));
    });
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

void takeRefusedWrites() { tnv::platform::setFileWriteLog(&logRefusedWriteLine); }

void writeLog(const QString& text, bool force) {
  try {
    // The console and the status strip show a line's start: no window shows more.
    const QString shown = text.size() > kMaxShownLength ? text.left(kMaxShownLength) + QStringLiteral("...") : text;
    if (auto* console = frmConsole())
      console->addLine(QStringLiteral(">") + shown);
    else if (pendingConsoleLines.size() < kMaxPendingConsoleLines)
      pendingConsoleLines << QStringLiteral(">") + shown;
    lastLogLine = shown;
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
