// The script engine: loading, runs with placeholders, conditions and sections, waits, the
// resumption of deferred runs, triggers and the skin change (see scripting.h).
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

#include "console/remote_prompts.h"
#include "shell/app_globals.h"
#include "shell/exact_time.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/main_loop.h"
#include "skin/console_values.h"
#include "skin/control_vocabulary.h"
#include "skin/legacy_text.h"
#include "skin/script_run.h"
#include "skin/scripting.h"
#include "skin/skin.h"
#include "skin/skin_errors.h"
#include "skin/skin_mouse.h"
#include "skin/value_engine.h"
#include "skin/value_engine_support.h"

namespace turnova {
namespace {

// Turns a script name or an inline "script:" text into a cached record of lower-case lines and
// interprets them one at a time. What one call needs sits in its own ScriptRun; what must outlive
// the call, such as run counts, stop requests and pending waits, sits in the record's slot for
// that player. A long wait stores its position in the slot and unwinds, and resumeWaitingScripts
// later enters runScript again from there. Triggers start inline scripts when a polled value
// changes. Entry 0 of the script and trigger tables is a dummy that must exist before anything is
// loaded, since index 0 means "not found".
int nestingDepth = 0;
// A counter, not a time: loadScript stamps it on a record at each use, and newRecord recycles the
// record with the smallest stamp.
unsigned long long useClock = 0;
QHash<QString, int> recordIndex;  // lower-case name -> index in `scripts`

// The static window lets conditions be evaluated while no skin is loaded. It is one shared object,
// not a fresh one per call.
CSkinWindow& deckSkinWindow() {
  static CSkinWindow none;
  return appSkin ? appSkin->player : none;
}

// Neither index is checked. Do not hold the reference across code that may load scripts or empty
// the table.
ScriptSlot& slotOf(int index, int slot) {
  return scripts[static_cast<size_t>(index)].runs[static_cast<size_t>(slot)];
}

int findRecord(const QString& name) {
  const QString key = name.toLower();
  const auto it = recordIndex.constFind(key);
  // The index is only a hint, so both range and name are checked: the position may be gone or hold
  // another script by now.
  if (it != recordIndex.constEnd() && *it < static_cast<int>(scripts.size()) &&
      scripts[static_cast<size_t>(*it)].name.compare(name, Qt::CaseInsensitive) == 0)
    return *it;
  // The tables may have been emptied behind the index's back (start-up defaults).
  for (size_t i = 1; i < scripts.size(); ++i)
    if (scripts[i].name.compare(name, Qt::CaseInsensitive) == 0) {
      // Repairs the index, so that the next lookup needs no scan.
      recordIndex.insert(key, static_cast<int>(i));
      return static_cast<int>(i);
    }
  return 0;
}

// A waiting run keeps its count and resume line, so its record is not idle. Recycling it would
// take away the lines it still has to run.
bool idle(const ScriptRecord& r) {
  return std::all_of(r.runs.begin(), r.runs.end(),
                     [](const ScriptSlot& s) { return s.runCount <= 0 && s.resumeLine <= 0; });
}

// A new record's place: at the end, or the longest unused idle inline record once there are
// kInlineScriptCap of them (console requests and menu texts would otherwise grow without end).
int newRecord(const QString& name, bool isInline) {
  if (isInline) {
    int count = 0, oldest = 0;
    for (size_t i = 1; i < scripts.size(); ++i) {
      const ScriptRecord& r = scripts[i];
      if (!r.isInline) continue;
      ++count;
      // Position 0 doubles as "no candidate yet", which works because the loop starts at 1. Of
      // idle records stamped 7 and 12, the one stamped 7 is chosen.
      if (idle(r) && (oldest == 0 || r.lastUse < scripts[static_cast<size_t>(oldest)].lastUse))
        oldest = static_cast<int>(i);
    }
    // When every inline record is busy, the code falls through and appends, so the cap can be
    // exceeded for a while.
    if (count >= kInlineScriptCap && oldest > 0) {
      // The old key has to go while the record still holds its old name.
      recordIndex.remove(scripts[static_cast<size_t>(oldest)].name.toLower());
      scripts[static_cast<size_t>(oldest)] = ScriptRecord{};
      scripts[static_cast<size_t>(oldest)].name = name;
      scripts[static_cast<size_t>(oldest)].isInline = true;
      recordIndex.insert(name.toLower(), oldest);
      return oldest;
    }
  }
  ScriptRecord r;
  r.name = name;
  r.isInline = isInline;
  scripts.push_back(std::move(r));
  const int index = static_cast<int>(scripts.size()) - 1;
  recordIndex.insert(name.toLower(), index);
  return index;
}

// Blank lines are dropped, so line numbers in runs count stored lines, not lines of the file.
// Lower-casing here lets the engine compare command words directly.
void addLine(ScriptRecord& r, const QString& raw) {
  const QString line = raw.trimmed().toLower();
  if (line.isEmpty()) return;
  r.lines << line;
  // The last status line wins. It also stays among the ordinary lines.
  if (line.startsWith(QLatin1String("status "))) r.statusLine = line;
}

QString findScriptFile(const QString& name, bool searchAsGiven) {
  if (searchAsGiven && QFileInfo(name).isFile()) return name;
  // The order is the priority: the first folder that has the file wins, so a user's copy hides one
  // in the program's settings.
  QStringList folders{userSettingsDir, settingsDir};
  if (!programFolder.isEmpty() && !currentSkin.isEmpty())
    folders << programFolder + QStringLiteral("/skins/") + currentSkin;
  if (appSkin && !appSkin->baseDir.isEmpty()) folders << appSkin->baseDir;
  if (!programFolder.isEmpty()) folders << programFolder + QStringLiteral("/settings");
  for (const QString& folder : folders) {
    if (folder.isEmpty()) continue;
    const QString found = findShippedFile(folder, name);
    if (!found.isEmpty() && QFileInfo(found).isFile()) return found;
  }
  return QString();
}

// Variables are replaced in table order, so a value that itself contains %name% is expanded only
// if that variable comes later in the table.
QString replacePlaceholders(QString line, const ScriptRun& run) {
  line.replace(QLatin1String("%player%"), QString::number(run.givenPlayer));
  if (line.contains(QLatin1String("%value%")))
    line.replace(QLatin1String("%value%"), roundedNumberText(6, run.value));
  if (!line.contains(u'%')) return line;
  for (size_t i = 0; i < scriptVars.size(); ++i) {
    if (scriptVars[i].name.isEmpty()) continue;
    const QString key = u'%' + scriptVars[i].name + u'%';
    if (!line.contains(key)) continue;
    line.replace(key, scriptVars[i].value);
    const int uses = ++scriptVars[i].useCount;
    // On every hundredth use a variable moves one place forward if its neighbour has fewer uses:
    // at 200 it passes one with 150. Frequent names drift to the front, where the loop can stop
    // sooner.
    if (uses % 100 == 0 && i > 0 && scriptVars[i - 1].useCount < uses) std::swap(scriptVars[i - 1], scriptVars[i]);
    if (!line.contains(u'%')) break;
  }
  return line;
}

// One condition token: value[,spec[,player]] with an optional operator and expression.
struct Condition {
  QString word, specifier, op, right;
  QStringList parts;
};
Condition readCondition(const QString& condition) {
  // The two-character operators must come first. With ">" ahead, "a>=5" would split into "a" and
  // "=5", and "=5" reads as 0.
  static const char* const operators[] = {">=", "<=", ">", "<", "="};
  Condition c;
  QString left = condition;
  for (const char* o : operators) {
    // The search starts at 1, so the value word before an operator is never empty.
    const qsizetype at = condition.indexOf(QLatin1String(o), 1);
    if (at >= 1) {
      left = condition.left(at);
      c.op = QLatin1String(o);
      c.right = condition.mid(at + c.op.size());
      break;
    }
  }
  c.parts = left.split(u',');
  c.word = c.parts[0].trimmed();
  c.specifier = c.parts.size() > 1 ? c.parts[1].trimmed() : QString();
  return c;
}

// A constant counts only without an operator; "1=2" is looked up and compared like any other
// value.
bool alwaysTrue(const Condition& c) {
  return c.op.isEmpty() && (c.word == QLatin1String("1") || c.word == QLatin1String("1.0"));
}

// A console's condition reads only what a status display shows: reading some values runs a
// script or a command.
bool consoleMayRead(const QString& condition) {
  // Only the left side needs the check, because evalExpression computes the right side from
  // numbers alone and reads no values.
  const Condition c = readCondition(condition);
  return alwaysTrue(c) || consoleValueAllowed(ConsoleUse::Read, valueIdFromName(c.word), c.specifier);
}

bool conditionHolds(const QString& condition, ScriptRun& run) {
  const Condition c = readCondition(condition);
  const QString& word = c.word;
  const QString& specifier = c.specifier;
  const QString& op = c.op;
  // The player stays set in the run, so later conditions without a player of their own use it too.
  // This happens even for a constant: "1,,2" holds and selects player 2.
  if (c.parts.size() > 2) run.currentPlayer = readScriptPlayer(c.parts[2]);
  if (alwaysTrue(c)) return true;
  // Without an operator the value is asked for as an on/off state, with one as a number.
  if (op.isEmpty()) return skinGetState(valueIdFromName(word), specifier, deckSkinWindow(), run.currentPlayer);
  const double v = skinGetValue(valueIdFromName(word), specifier, run.currentPlayer);
  const double r = evalExpression(c.right);
  if (op == QLatin1String(">")) return v > r;
  if (op == QLatin1String(">=")) return v >= r;
  if (op == QLatin1String("<")) return v < r;
  if (op == QLatin1String("<=")) return v <= r;
  // Only "=" is left here, and it compares the doubles exactly, without tolerance.
  return v == r;
}

// The next line at or after `from` that begins with the word; 0 when there is none.
int nextLineStarting(int index, int from, QLatin1String word) {
  const QStringList& lines = scripts[static_cast<size_t>(index)].lines;
  for (int i = from; i < lines.size(); ++i)
    if (lines[i].startsWith(word)) return i;
  return 0;
}

// As a destructor does the decrement, the depth is also restored on early returns and exceptions;
// otherwise errors would slowly use up the nesting limit.
struct DepthGuard {
  DepthGuard() { ++nestingDepth; }
  ~DepthGuard() { --nestingDepth; }
};

}  // namespace

const char* scriptOriginName(ScriptOrigin o) {
  switch (o) {
    case ScriptOrigin::User: return "user";
    case ScriptOrigin::Skin: return "skin";
    case ScriptOrigin::Device: return "device";
    case ScriptOrigin::Console: return "console";
    case ScriptOrigin::SkinList: return "skin list";
  }
  return "?";
}

QStringList pluginFoldersForScripts() {
  // A configured list replaces the default folders; it is not added to them.
  if (!scriptPluginFolders.isEmpty()) return scriptPluginFolders;
  QStringList folders;
  if (!dataDir.isEmpty()) folders << dataDir + QStringLiteral("/vstplugins");
  if (!programFolder.isEmpty()) folders << programFolder + QStringLiteral("/vstplugins");
  return folders;
}

// The texts are cut because the name of an inline record is its whole script.
void refuseScriptCommand(const ScriptRun& run, const QString& what) {
  writeLog(QStringLiteral("Warning: script command refused for a %1 script (%2): %3")
               .arg(QLatin1String(scriptOriginName(run.origin)), scripts[static_cast<size_t>(run.index)].name.left(200),
                    what.left(300)));
}

bool scriptPathAllowed(const QString& path, ScriptOrigin origin, const QString& command) {
  if (!scriptOriginRestricted(origin)) return true;
  if (path.startsWith(QLatin1String("script:"), Qt::CaseInsensitive)) return true;
  // Backslashes are unified first so that "..\a" is recognised as well. Whole path parts are
  // compared: "fx/../a" is refused, "fx/a..b" is not.
  const QString p = QString(path).replace(u'\\', u'/');
  const bool absolute = p.startsWith(u'/') || p.startsWith(u'~') || (p.size() > 1 && p[1] == u':');
  const bool parent = p.split(u'/').contains(QStringLiteral(".."));
  if (!absolute && !parent) return true;
  writeLog(QStringLiteral("Warning: script command refused for a %1 script: %2 %3")
               .arg(QLatin1String(scriptOriginName(origin)), command, path.left(300)));
  return false;
}

// Returns a usable index even when no file is found: the record then stays empty, running it does
// nothing, and later calls get it from the table without searching again.
int loadScript(const QString& name, ScriptOrigin origin) {
  if (const int found = findRecord(name)) {
    scripts[static_cast<size_t>(found)].lastUse = ++useClock;
    return found;
  }
  const bool isInline = name.startsWith(QLatin1String("script:"), Qt::CaseInsensitive);
  const int index = newRecord(name, isInline);
  scripts[static_cast<size_t>(index)].lastUse = ++useClock;
  if (isInline) {
    ScriptRecord& r = scripts[static_cast<size_t>(index)];
    // mid(7) drops "script:". The separator is a written backslash and n, not a line break; as
    // lower-casing comes first, "\N" separates too.
    for (const QString& piece : splitOutsideQuotes(name.mid(7).trimmed().toLower(), QStringLiteral("\\n")))
      addLine(r, piece);
    return index;
  }
  // A relative name from a skin, device or the console is looked for only in the known folders.
  const bool searchAsGiven = !scriptOriginRestricted(origin) || QDir::isAbsolutePath(name);
  const QString path = findScriptFile(name, searchAsGiven);
  if (path.isEmpty()) {
    writeLog(QStringLiteral("Script not found: ") + name);
    return index;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw ScriptError(QStringLiteral("Cannot read script %1: %2").arg(path, file.errorString()).toStdString());
  const QString text = decodeLegacyText(file.readAll());
  ScriptRecord& r = scripts[static_cast<size_t>(index)];
  for (const QString& line : text.split(u'\n')) addLine(r, line);
  return index;
}

// A resumeLine of 0 starts a fresh run; any other value continues the run deferred in the slot. A
// startTime of 0 means now. The result is whatever the commands left in run.result.
double runScript(const QString& name, bool released, int player, bool statusOnly, bool oneShot, double value,
                 int resumeLine, double startTime, bool wantValue, ScriptOrigin origin) {
  // Slots run from 0 to 4. A negative player is accepted and shares slot 0, while %player% still
  // shows the number given: -1 gives slot 0 and the text "-1".
  if (player > 4) throw RangeError();
  // Counts only runs on the call stack; a deferred run has returned and no longer adds to the
  // depth.
  if (nestingDepth >= kScriptNestingLimit) {
    writeLog(QStringLiteral("ERROR in runScript: scripts nested deeper than %1, not running %2")
                 .arg(kScriptNestingLimit)
                 .arg(name.left(200)));
    return 0;
  }
  DepthGuard depth;
  // What a remote client asks for never puts a dialog before the DJ.
  const RemoteCommandScope remote(origin == ScriptOrigin::Console);
  ScriptRun run;
  run.slot = std::max(player, 0);
  run.givenPlayer = player;
  run.released = released;
  run.oneShot = oneShot;
  run.statusOnly = statusOnly;
  run.wantValue = wantValue;
  run.value = value;
  run.origin = origin;
  // A one-shot press counts as being in the press section from its first line, so ownSection()
  // holds without a "keydown:" line.
  run.section = oneShot ? 0 : -1;
  run.index = loadScript(name, origin);
  if (statusOnly && scripts[static_cast<size_t>(run.index)].statusLine.isEmpty()) return 0;

  int first = 1;
  {
    ScriptSlot& s = slotOf(run.index, run.slot);
    if (resumeLine == 0) {
      ++s.runCount;
      // A nonzero wakeTime means that an earlier run is waiting in this slot. Its stored arguments
      // are needed to resume it and must not be overwritten.
      if (s.wakeTime == 0) {
        s.released = released;
        s.runPlayer = run.slot;
        s.oneShot = oneShot;
        s.value = value;
        s.section = run.section;
        s.origin = origin;
      }
      run.startTime = startTime != 0 ? startTime : exactTimeMs();
    } else {
      // The planned wake time becomes the new base, not the actual one, so lateness does not add
      // up: a run due at 1500 but resumed at 1512 still ends a further 500 ms wait at 2000.
      run.startTime = s.wakeTime > 0 ? s.wakeTime : startTime != 0 ? startTime : exactTimeMs();
      // Cleared before any line runs, so that a nested resumeWaitingScripts does not start the
      // same run twice. The count is not raised, since the deferred run is still counted.
      s.wakeTime = 0;
      s.resumeLine = 0;
      run.section = s.section;
      first = resumeLine;
    }
    // A skin change also marks slots whose run was only waiting; a leftover mark would end this
    // run at its first line.
    s.stopRequested = false;
  }
  // The run stops counting when it ends, also through an error; a deferred run goes on counting.
  bool deferred = false;
  struct CountGuard {
    const ScriptRun& run;
    // A reference, because the flag is set only just before the return and the destructor has to
    // see that.
    const bool& deferred;
    ~CountGuard() {
      // The tables may have been emptied during the run, and a skin change may already have zeroed
      // the count.
      if (deferred || run.index >= static_cast<int>(scripts.size())) return;
      ScriptSlot& s = slotOf(run.index, run.slot);
      if (s.runCount > 0) --s.runCount;
    }
  } countGuard{run, deferred};

  for (run.line = first; run.line < scripts[static_cast<size_t>(run.index)].lines.size(); ++run.line) {
    if (slotOf(run.index, run.slot).stopRequested) break;
    // A quit request (a signal caught during a wait's frames) ends a long run, at start-up too.
    if (exitRequested) break;
    const ScriptRecord& r = scripts[static_cast<size_t>(run.index)];
    // Placeholders are filled in before splitting, so a value "a b" becomes two tokens unless the
    // placeholder stands in quotes.
    QStringList tokens =
        splitOutsideQuotes(replacePlaceholders(statusOnly ? r.statusLine : r.lines[run.line], run), QStringLiteral(" "));
    bool dropped = false;
    // Conditions may be chained and must all pass. Three tokens are required so that a command
    // remains after the condition is removed.
    while (tokens.size() >= 3 && (tokens[0] == QLatin1String("if") || tokens[0] == QLatin1String("ifnot"))) {
      if (origin == ScriptOrigin::Console && !consoleMayRead(tokens[1])) {
        refuseScriptCommand(run, QStringLiteral("a value the remote console may not read: ") + tokens.join(u' '));
        dropped = true;
        break;
      }
      const bool holds = conditionHolds(tokens[1], run);
      // One comparison serves both words: a false condition after "ifnot" gives false != false, so
      // the line is kept.
      if (holds != (tokens[0] == QLatin1String("if"))) {
        dropped = true;
        break;
      }
      tokens.remove(0, 2);
    }
    if (!dropped) {
      const QString& word = tokens[0];
      if (word == QLatin1String("keydown:")) {
        run.section = 0;
        if (released) {
          const int next = nextLineStarting(run.index, run.line + 1, QLatin1String("keyup:"));
          if (next == 0) break;
          run.line = next - 1;
        }
      } else if (word == QLatin1String("keyup:")) {
        run.section = 1;
        // The mirror case: a press run skips to a later "keydown:" or ends. Lines before the first
        // label are reached by both kinds of run.
        if (!released) {
          const int next = nextLineStarting(run.index, run.line + 1, QLatin1String("keydown:"));
          if (next == 0) break;
          run.line = next - 1;
        }
      } else {
        const ScriptFlow flow = runScriptCommand(tokens, run);
        if (flow == ScriptFlow::Deferred) {
          // Must be set before returning, or the guard would drop the count that
          // resumeWaitingScripts requires.
          deferred = true;
          return run.result;
        }
        if (flow == ScriptFlow::End) break;
      }
    }
    if (statusOnly) break;
  }
  return run.result;
}

// The target counts from the run's base time, not from now, so time spent on commands is absorbed.
// With 38 ms left, an accurate run handles events until about 25 ms remain and then waits out the
// rest; other waits are deferred, even when already due.
ScriptFlow scriptWait(ScriptRun& run, double amountMs) {
  const double target = run.startTime + amountMs;
  if (run.accurate && target - exactTimeMs() < 40) {
    while (target - exactTimeMs() > 25) {
      ProgEvents(false);
      // Measured again because ProgEvents may itself have used up the time.
      if (target - exactTimeMs() > 25) accurateSleepMs(5);
    }
    const double rest = target - exactTimeMs();
    if (rest > 0) waitSeconds(rest / 1000.0);
    run.startTime = target;
    return ScriptFlow::Next;
  }
  ScriptSlot& s = slotOf(run.index, run.slot);
  // Only one run can be resumed from a slot. With an older run waiting and this one active the
  // count is 2; it drops to 1 here and to 0 when the resumed run ends.
  if (s.wakeTime > 0 && s.runCount > 0) --s.runCount;  // the newer deferral replaces the older
  // At least 2, so it cannot be mistaken for the 0 of a fresh run.
  s.resumeLine = run.line + 1;
  s.wakeTime = target;
  s.section = run.section;
  s.accurate = run.accurate;
  s.origin = run.origin;
  scriptsWaiting = true;
  return ScriptFlow::Deferred;
}

void resumeWaitingScripts() {
  if (!scriptsWaiting) return;
  bool anyWaiting = false;
  for (size_t i = 1; i < scripts.size(); ++i) {
    for (int slot = 0; slot < 5; ++slot) {
      // A script resumed in this loop may have emptied the table.
      if (i >= scripts.size()) break;
      // A copy, because runScript clears and rewrites the slot while these values are its
      // arguments.
      const ScriptSlot s = slotOf(static_cast<int>(i), slot);
      if (!(s.wakeTime > 0 && s.runCount > 0)) continue;
      anyWaiting = true;
      const double left = s.wakeTime - exactTimeMs();
      // An accurate run is taken up to 20 ms early and the rest is waited out here, so it does not
      // depend on when the next call comes.
      if (s.accurate) {
        if (left >= 20) continue;
        if (left > 0) waitSeconds(left / 1000.0);
      } else if (left > 0) {
        continue;
      }
      const QString name = scripts[i].name;
      runScript(name, s.released, s.runPlayer, false, s.oneShot, s.value, s.resumeLine, 0, false, s.origin);
    }
  }
  // Cleared only by a pass that found nothing waiting, so a wait set during this pass in a slot
  // already visited is not forgotten.
  if (!anyWaiting) scriptsWaiting = false;
}

// The last value is stored before the script runs, so a nested poll does not fire again for the
// same change.
void pollScriptTriggers() {
  for (size_t i = 1; i < scriptTriggers.size();) {
    ScriptTrigger& t = scriptTriggers[i];
    bool changed = false;
    if (t.kind == 0) {
      const bool state = skinGetState(t.valueId, t.specifier, value_engine::mainSkinWindow(), t.player);
      changed = state != t.lastState;
      t.lastState = state;
    } else if (t.kind == 2) {
      const QString text = skinGetText(t.valueId, t.specifier, t.player, QStringLiteral("0.0"));
      changed = text != t.lastText;
      t.lastText = text;
    } else {
      const double v = skinGetValue(t.valueId, t.specifier, t.player);
      changed = v != t.lastValue;
      t.lastValue = v;
    }
    if (!changed) {
      ++i;
      continue;
    }
    // Copied out because the removal below, or the script itself, may change the table under t.
    const QString text = QStringLiteral("script:") + t.scriptText;
    const int player = t.player;
    const ScriptOrigin origin = t.origin;
    bool removed = false;
    // A trigger that starts with 3 remaining fires three times. The last entry fills the gap, so i
    // stays put to examine it, and removal comes before the run so that the final run cannot fire
    // it again.
    if (--t.remaining == 0) {
      scriptTriggers[i] = scriptTriggers.back();
      scriptTriggers.pop_back();
      removed = true;
    }
    runScript(text, false, player, false, true, 0, 0, 0, false, origin);
    if (!removed) ++i;
  }
}

void resetScriptsForSkinChange() {
  for (ScriptVar& v : scriptVars)
    if (v.fromSkin) {
      // Blanked rather than erased, so the table keeps its size; replacePlaceholders skips empty
      // names.
      v.name.clear();
      v.value.clear();
      v.persistent = false;
    }
  for (size_t i = 1; i < scriptTriggers.size();) {
    if (scriptTriggers[i].fromSkin) {
      scriptTriggers[i] = scriptTriggers.back();
      scriptTriggers.pop_back();
    } else {
      ++i;
    }
  }
  for (size_t i = 1; i < scripts.size(); ++i)
    for (int slot = 0; slot < 4; ++slot) {
      ScriptSlot& s = slotOf(static_cast<int>(i), slot);
      // A run still on the call stack cannot be ended from here; the mark makes it stop before its
      // next line. Clearing wakeTime cancels a pending wait.
      if (s.runCount > 0) s.stopRequested = true;
      s.runCount = 0;
      s.resumeLine = 0;
      s.wakeTime = 0;
    }
}

void runScript(const QString& nameOrText, int player) {
  // An immediate one-shot press with User as its origin.
  runScript(nameOrText, false, player, false, true, 0, 0, 0, false, ScriptOrigin::User);
}

void runScriptFromSkin(const QString& file, const std::array<int, 10>& a) {
  // The array follows the parameter order of the full runScript, with flags as nonzero integers.
  // The Skin origin is what path checks and refusal messages go by.
  runScript(file, a[0] != 0, a[1], a[2] != 0, a[3] != 0, a[4], a[5], a[6], a[7] != 0, ScriptOrigin::Skin);
}

void clearScriptTables() {
  scriptVars.clear();
  // Puts the dummy entry 0 back. The name index has to be emptied together with the table it
  // points into.
  scripts.assign(1, ScriptRecord{});
  scriptTriggers.assign(1, ScriptTrigger{});
  scriptsWaiting = false;
  recordIndex.clear();
}

}  // namespace turnova
