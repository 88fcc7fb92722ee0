#pragma once
// What the script engine and its commands share of one run: the run's own state (each call of
// runScript has one; re-entrant calls never share it) and the engine's services the commands
// use. Not for other units: they go through scripting.h.
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>

#include "skin/scripting.h"

namespace turnova {

class CSkinObject;

struct ScriptRun {
  int index = 0;           // the record in `scripts`
  int givenPlayer = 0;     // as asked for; %player% shows it
  int slot = 0;            // the per-player slot (the player clamped to at least 0)
  bool released = false;
  bool oneShot = false;
  bool statusOnly = false;
  bool wantValue = false;
  double value = 0;
  double startTime = 0;    // base of the waits, ms
  int section = -1;        // -1 none, 0 press, 1 release
  bool accurate = false;
  double lastWait = 0;
  int currentPlayer = 0;
  int line = 0;
  double result = 0;
  ScriptOrigin origin = ScriptOrigin::User;
  std::shared_ptr<CSkinObject> clickButton;  // made at the first click command of the call

  // Gated commands act in the press run before any "keyup:", or in the release run after one.
  bool gateOpen() const { return (section < 1 && !released) || (section == 1 && released); }
  // The run's own pass of a sectioned script: the press run in the press section, the release
  // run in the release section.
  bool ownSection() const { return (section == 0 && !released) || (section == 1 && released); }
};

enum class ScriptFlow { Next, End, Deferred };

// Carries out one command line (tokens after conditions); unknown words do nothing.
ScriptFlow runScriptCommand(QStringList& tokens, ScriptRun& run);
// The wait of the command `wait` for amount milliseconds from the run's start time: in place
// when accurate and close, else the run is deferred.
ScriptFlow scriptWait(ScriptRun& run, double amountMs);

// The leading decimal number of a text (blanks ignored, 0 when none), and a player number read
// from it (halves to even).
double readScriptNumber(QStringView text);
int readScriptPlayer(QStringView text);
// Whether the text is written as a number ("-1", "0.5", ".5"), or as an expression whose every
// operand is one ("0.5*2"): what reads as 0 for want of a number ("nan", "inf", "") is neither.
bool scriptNumberWritten(QStringView text);
bool scriptExpressionWritten(QStringView text);
// A number rounded to that many decimals in its shortest form with "." ("0.123457", "1").
QString roundedNumberText(int decimals, double v);

// Logs a command that the run's origin may not use.
void refuseScriptCommand(const ScriptRun& run, const QString& what);

}  // namespace turnova
