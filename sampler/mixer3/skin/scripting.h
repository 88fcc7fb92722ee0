#pragma once
// The script engine: line scripts (files, or inline "script:" texts whose lines are separated by
// the two characters backslash and n) with placeholders, conditions, press and release sections,
// waits in place or deferred to a later frame, triggers on watched values and variables that may
// persist in the settings file. The command words are in script_commands.cpp.
//
// Everything runs on the user-interface thread. Runs re-enter: a run may start nested runs, and
// a blocking wait runs whole frames (which resume other scripts and poll triggers), so a run keeps
// its own state and the records are reached by index, never by a reference held across a call.
//
// Origins: every run carries where its text came from. The user's own scripts (settings folders,
// the command line, key bindings and menus the user made) run with every command; skins and
// device descriptions are downloaded by DJs, so their runs may not load plug-ins from outside the
// plug-in folders or name absolute paths or paths with ".."; the remote console may only set
// values, click, wait, send and ask for status. Nesting is capped. Every refusal is logged.
//
// For skin authors, expressions keep the program's historic precedence: a text is split at "*"
// first, then "/", then "+", then "-", and each part is evaluated the same way, so "*" binds
// loosest and "-" tightest: '1+2*3' is 9, '1/4+1/4' is 0.05 (1 / 5 / 4), '10-2-3' is 5, '2--3'
// is -1 and '1e-3' is -2 ('1e' reads as 1). A part without operators reads as its leading
// decimal number (blanks ignored, none gives 0). Division by zero ends the run with an error.
#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <stdexcept>
#include <vector>

namespace turnova {

class CSkinWindow;

// Where the text of a run came from; nested, deferred and triggered runs keep it.
enum class ScriptOrigin {
  User,     // the user's settings scripts, the command line, the user's bindings and menus
  Skin,     // start-up script, onload and inline actions, value 9, playlist double-click actions
  Device,   // a controller's device description
  Console,  // the remote console's status server
  SkinList,  // a custom menu list found only in the skin's folder: a skin script that may not end
             // the program
};
inline bool scriptOriginRestricted(ScriptOrigin o) { return o != ScriptOrigin::User; }
inline bool scriptOriginIsSkin(ScriptOrigin o) { return o == ScriptOrigin::Skin || o == ScriptOrigin::SkinList; }
const char* scriptOriginName(ScriptOrigin o);

// Deepest nesting of runs (a script running itself, two running each other, blocking waits).
inline constexpr int kScriptNestingLimit = 32;
// Inline records without a run are reused beyond this many, oldest use first.
inline constexpr int kInlineScriptCap = 512;

// One script variable, in search order (the list counts from 0); a placeholder replacement or a
// read through the value engine counts a use, and every hundredth use moves a variable before a
// less used neighbour.
struct ScriptVar {
  QString name;   // found without regard to case; placeholders match it exactly
  QString value;  // read as its leading number
  int useCount = 0;
  bool fromSkin = false;    // cleared at a skin change
  bool persistent = false;  // written to the settings file at exit
};
inline std::vector<ScriptVar> scriptVars;

// Sets every variable of that name (found without regard to case), keeping its flags; adds one
// at the end when there is none. An empty name does nothing.
void setScriptVar(const QString& name, const QString& value, bool fromSkin = false);

// A watched value that runs its script text when it changes (kind 0 its on/off state in the
// main window, 1 its number, 2 its display text), counting down `remaining`; a count that starts
// below 1 never runs out. The list counts from 1; a removed trigger takes the last one's place.
struct ScriptTrigger {
  QString name;
  int remaining = 0;
  QString scriptText;  // "\n"-separated lines without "script:"
  int valueId = 0;
  QString specifier;
  int player = 0;
  int kind = 0;
  bool lastState = false;
  QString lastText;
  double lastValue = 0.0;
  bool fromSkin = false;
  ScriptOrigin origin = ScriptOrigin::User;
};
inline std::vector<ScriptTrigger> scriptTriggers{ScriptTrigger{}};

// A script's state for one player slot (0-3 the decks, 4 the preview player).
struct ScriptSlot {
  int runCount = 0;      // runs started and not finished; a deferred run counts
  int resumeLine = 0;    // where a deferred run goes on; 0 when none waits
  double wakeTime = 0;   // exact clock (ms) when the deferred run is due; 0 when none
  bool accurate = false; // the deferred run wants a precise wake-up
  bool released = false; // kept for the resumption: release run
  int runPlayer = 0;
  bool oneShot = false;
  double value = 0;
  int section = -1;      // -1 no section, 0 press, 1 release
  bool stopRequested = false;
  ScriptOrigin origin = ScriptOrigin::User;
};

// One loaded script, read once and kept (inline records beyond kInlineScriptCap are reused).
struct ScriptRecord {
  QString name;        // as first asked for: a file name or path, or the whole "script:" text
  QString statusLine;  // the last line beginning with "status ", empty when none
  QStringList lines{QString()};  // lines 1..n, lower case; 0 is empty
  std::array<ScriptSlot, 5> runs{};
  bool isInline = false;
  unsigned long long lastUse = 0;
};
inline std::vector<ScriptRecord> scripts{ScriptRecord{}};  // from index 1
// Some run may be deferred; the frame's resumption clears it when none is.
inline bool scriptsWaiting = false;

// Folders from which skin, device and console scripts may load plug-ins; the first is also
// where a plug-in name is looked for. Empty: the program's and the data folder's "vstplugins".
inline QStringList scriptPluginFolders;
QStringList pluginFoldersForScripts();

// The index in `scripts` of that script (name compared without regard to case), read at the
// first request. An inline text is split at "\n" outside double quotes; a file is found by the
// name itself (user origin only), then under the user's settings folder, the settings folder,
// the current skin's folder, the loaded skin's folder and the program's settings folder, read as
// UTF-8 (else Windows-1252), CRLF or LF. Every line is trimmed and lower-cased, empty ones are
// dropped. A missing file logs "Script not found: " + name once and gives an empty script.
int loadScript(const QString& name, ScriptOrigin origin = ScriptOrigin::User);

// Runs, or resumes at resumeLine, a script for a player (-1: slot 0, shown as "-1" by
// %player%). released: a release run; oneShot: no release run follows (starts in the press
// section); statusOnly: only the status line (its value with wantValue, else its on/off state);
// startTime: the base of the waits (0: now). Returns the last status evaluated (0 when none).
// Errors of a command or an expression end the run and pass to the caller; the run is then
// no longer counted. A player above 4 is an error before any line runs.
double runScript(const QString& name, bool released, int player, bool statusOnly, bool oneShot, double value,
                 int resumeLine, double startTime, bool wantValue, ScriptOrigin origin);

// Runs a script file that came with a skin, with the script engine's restrictions for skin
// scripts, and its ten further run arguments.
void runScriptFromSkin(const QString& file, const std::array<int, 10>& arguments);

// Whether a name or path that a restricted origin gives may be used (not absolute, no ".."
// part); a refusal is logged with the command word.
bool scriptPathAllowed(const QString& path, ScriptOrigin origin, const QString& command);

// The arithmetic of script expressions (precedence as above).
double evalExpression(const QString& text);
class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Splits at sep outside double quotes, the quotes removed; pieces holding a protected separator
// are trimmed. Consecutive separators give empty pieces.
QStringList splitOutsideQuotes(const QString& text, const QString& sep);

// The once-a-frame jobs, in this order: deferred runs that are due resume (player slots 0-4), and
// triggers whose value changed fire.
void resumeWaitingScripts();
void pollScriptTriggers();

// Before a new skin loads: the skin's variables are emptied in place (no longer persistent), its
// triggers removed, and every run on decks 0-3 abandoned.
void resetScriptsForSkinChange();

// Persistent variables as "<VAR><NAME>..</NAME><VALUE>..</VALUE><FROMSKIN>True|False</FROMSKIN>
// </VAR>" lines ending in CR LF; names and values are escaped (&amp; &lt; &gt; &#13; &#10;), so
// no text forges an element or a settings line. Reading appends each VAR element as a
// variable, not persistent until a script declares it again, with its FROMSKIN flag as stored.
QString getPersistentVarsXML();
void loadScriptVars(const QString& xml);

// The three tables back to their start (start-up defaults).
void clearScriptTables();

}  // namespace turnova
