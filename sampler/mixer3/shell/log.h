#pragma once
// writeLog: the program's one log call. Every line goes to the console list; forced lines,
// and every line while everything is logged, also go to log.txt in the data folder. Lines
// due for the file before the data folder is known are kept and written once it is set.
// User-interface thread only.
#include <QString>

namespace tnv::platform {
class ConsoleWindow;
class ProgressStrip;
}

namespace turnova {

enum ProgressState : int { kProgressNone = 0, kProgressShowing = 1, kProgressRunning = 2 };

inline QString lastLogLine;
inline int progressState = kProgressNone;
inline QString progressText;
inline float progressPercent = 0.0f;
// The progress strip's client size in pixels after the user resized it.
inline int menuBarWidth = 0;
inline int menuBarHeight = 0;

void writeLog(const QString& text, bool force = false);
// Makes the log the place where refused and failed file writes of the whole process are told
// (platform/system/file_writer.h); lines from other threads are handed to this one.
void takeRefusedWrites();

// Names the folder of log.txt and writes the lines kept until now; an empty name makes the
// folder unknown again, so file lines are kept.
void setLogFolder(const QString& dataDir);
QString logFilePath();  // empty while the folder is unknown

// The console window, created on first use (null without a QApplication).
tnv::platform::ConsoleWindow* frmConsole();
// The progress strip window, created on first use (null without a QApplication). Its keys go
// to the keyboard bindings.
tnv::platform::ProgressStrip* frmMenuBar();
// Paints the visible strip with the status bar's present view: the progress view (progressText,
// progressPercent and lastLogLine) during start-up and shutdown, the field view after.
void RedrawMenuBar();
// Sets the start-up progress and redraws the strip.
void setProgress(const QString& text, float percent);

}  // namespace turnova
