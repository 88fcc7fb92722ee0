#pragma once
// The script variables as far as the shell and the value engine use them. Placeholder bodies
// until the scripting issue lands: the persistent variables are kept as the text they were
// given.
#include <QString>

#include <array>
#include <vector>

namespace turnova {

// One script variable, in search order; reading it through the value engine counts its uses,
// and an often-read variable moves forward (the search is linear).
struct ScriptVar {
  QString name;   // compared without regard to case
  QString value;  // read as its leading number
  int useCount = 0;
  bool fromSkin = false;
};
inline std::vector<ScriptVar> scriptVars;

// Sets the variable of that name (such as "vstnb", the plug-in slot of a preset; found without
// regard to case), adding it at the end when new; fromSkin marks a variable set by the skin or
// a controller.
void setScriptVar(const QString& name, const QString& value, bool fromSkin = false);

// A script trigger: runs its script text when the watched control changes (kind 0 its state,
// 1 its value, 2 its text), counting down a run count; a count that starts below 1 never runs
// out. The list is used from index 1; a removed trigger takes the last one's place.
struct ScriptTrigger {
  int runCount = 0;
  QString scriptText;
  int valueId = 0;
  QString specifier;
  int player = 0;
  int kind = 0;
  bool lastState = false;
  QString lastText;
  double lastValue = 0.0;
  bool fromSkin = false;
};
inline std::vector<ScriptTrigger> scriptTriggers{ScriptTrigger{}};

// A script's run state for one player: running (run count above 0) and, while it waits, its
// wake-up time on the exact clock and where it resumes.
struct ScriptPlayerState {
  int runCount = 0;
  int resumeLine = 0;
  double wakeUpTime = 0.0;
  bool accurate = false;
  int sectionState = 0;
  int player = 0;
  int pressRelease = 0;
  double value = 0.0;
};
struct ScriptRecord {
  QString name;
  std::array<ScriptPlayerState, 5> players{};
};
inline std::vector<ScriptRecord> scripts{ScriptRecord{}};  // from index 1
// Some script waits; the frame jobs look for the one to wake.
inline bool scriptsWaiting = false;

// Runs a script (a name or a "script:" text) for a player, or resumes it at a line after a wait.
void runScript(const QString& nameOrText, int sectionState, int player, int flag, int pressRelease, double value,
               int resumeLine);

// The persistent script variables as <VAR> elements, each followed by CR LF.
QString getPersistentVarsXML();
// Adds the variables of such elements.
void loadScriptVars(const QString& xml);

}  // namespace turnova
