#pragma once
// Error reporting. Procedures guard their own bodies: a failure is reported with the
// procedure's name as the location and the procedure returns its result's default value.
// Frame, redraw, mouse and key procedures report through reportError (logged, and with
// "Show Error Messages" on, the user is asked whether to go on); other procedures log
// "Error in <name>: <description>" themselves through logError.
#include <QString>
#include <QStringList>

#include <exception>
#include <type_traits>

#include "shell/switches.h"

namespace turnova {

// What the question's No does: end the program, or abandon the one operation that failed (a
// deck's load: the program goes on). False when the user answered No.
enum class OnNo { Quit, Abandon };
bool reportError(const QString& description, const QString& location, OnNo onNo = OnNo::Quit);
void logError(const QString& procedure, const QString& description, bool force = true);
// The description of the exception being handled.
QString currentErrorDescription();

// A file that could not be written, with why; its writer logs it as it always did. The last few
// are kept for the shutdown, which tells the user which files it could not save.
void noteFailedWrite(const QString& path, const QString& reason);
// The failed writes noted since the last call, each "path (reason)".
QStringList takeFailedWrites();

// Runs body; an error is reported at location and the default value returned. A hot-path
// guard (the frame procedure, the per-frame jobs, the skin windows' mouse handlers) is left
// out under -debug, so the error travels on to the caller.
template <typename F>
std::invoke_result_t<F> guardReport(const QString& location, F&& body, bool hotPath = false) {
  using R = std::invoke_result_t<F>;
  if (hotPath && debugMode) return body();
  try {
    return body();
  } catch (...) {
    reportError(currentErrorDescription(), location);
    if constexpr (!std::is_void_v<R>) return R{};
  }
}

// As guardReport, for procedures that log their own error line and never ask.
template <typename F>
std::invoke_result_t<F> guardLog(const QString& procedure, F&& body, bool force = true) {
  using R = std::invoke_result_t<F>;
  try {
    return body();
  } catch (...) {
    logError(procedure, currentErrorDescription(), force);
    if constexpr (!std::is_void_v<R>) return R{};
  }
}

}  // namespace turnova
