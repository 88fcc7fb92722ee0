// The command words of the script language. A line's tokens arrive with placeholders replaced
// and conditions removed; token 0 is the command word, compared exactly (script text is lower
// case). Too few tokens or an unknown word do nothing. Gated commands act only in the run's own
// press/release pass (ScriptRun::gateOpen).
#include <QDir>
#include <QFileInfo>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "decks/deck_engine.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "effects/vst_presets.h"
#include "menus/status_server.h"
#include "platform/forms/prompter.h"
#include "shell/app_globals.h"
#include "shell/exit_app.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/program_state.h"
#include "shell/shell_windows.h"
#include "shell/skin_hosts.h"
#include "skin/console_values.h"
#include "skin/control_vocabulary.h"
#include "skin/object_ids.h"
#include "skin/script_run.h"
#include "skin/skin.h"
#include "skin/skin_actions.h"
#include "skin/skin_object.h"
#include "skin/value_engine.h"
#include "skin/value_engine_support.h"

namespace turnova {
namespace {

using Tokens = QStringList;

// Without a skin the callers still get a reference, to one shared empty window. Any number other
// than 0 and 1 gives the effect window.
CSkinWindow& skinWindow(int which) {  // 0 main, 1 deck, 2 effect
  static CSkinWindow none;
  if (!appSkin) return none;
  return which == 0 ? appSkin->Main : which == 1 ? appSkin->player : appSkin->fx;
}

// "word[,specifier]": the value id and the trimmed specifier (all after the first comma).
struct ValueRef {
  int id = 0;
  QString specifier;
};
// Only the first comma splits: "word, a,b" gives the id of "word" and the specifier "a,b". Without
// a comma the specifier is empty.
ValueRef valueRef(const QString& token) {
  const qsizetype comma = token.indexOf(u',');
  if (comma < 0) return {valueIdFromName(token.trimmed()), QString()};
  return {valueIdFromName(token.left(comma).trimmed()), token.mid(comma + 1).trimmed()};
}

// Puts a name that was split into several tokens back together: "loadsong 1 my song" gives "my
// song" from token 2. Starting past the end gives an empty string.
QString tail(const Tokens& t, qsizetype from) { return t.mid(from).join(u' ').trimmed(); }

// The player of a value-setting command: the token when present (a negative one is the active
// deck, which the value engine expects resolved), else 0; it becomes the run's current player.
int commandPlayer(const Tokens& t, qsizetype at, ScriptRun& run) {
  int p = t.size() > at ? readScriptPlayer(t[at]) : 0;
  if (p < 0) p = activeDeck;
  run.currentPlayer = p;
  return p;
}

// The console may only set values, click, wait, send and ask for status.
bool consoleMay(const QString& word) {
  static const QStringList allowed{"status", "setabs", "setrel", "setdefault", "click", "clickdown",
                                   "clickup", "wait",   "send",   "nop",        "if",    "ifnot"};
  return allowed.contains(word);
}
// A console client's number that is none ("nan", "inf", "1e999", "") would read as 0 and, say,
// silence the master: such a command is refused. Scripts of other origins keep reading it as 0.
bool consoleNumberRefused(const QString& word, const Tokens& t, const ScriptRun& run) {
  if (run.origin != ScriptOrigin::Console) return false;
  // Positions of the tokens to check, with -1 for none. Position 0 is the command word, so the
  // tests below can ask for more than 0.
  qsizetype expression = -1, player = -1;
  if (word == QLatin1String("setabs") || word == QLatin1String("setrel")) {
    expression = 2;
    player = 3;
  } else if (word == QLatin1String("wait")) {
    // With any other unit waitCommand does not evaluate the number, so there is nothing to check.
    // For "wait 2 beats 1" the expression is token 1 and the player token 3.
    const bool counted = t.size() > 2 && (t[2] == QLatin1String("ms") || t[2] == QLatin1String("beats"));
    if (counted) expression = 1;
    if (counted && t[2] == QLatin1String("beats")) player = 3;
  } else if (word == QLatin1String("click") || word == QLatin1String("clickdown") ||
             word == QLatin1String("clickup") || word == QLatin1String("setdefault") ||
             word == QLatin1String("status")) {
    player = 2;
  }
  // A missing token is not refused here; the commands have their own defaults or minimum token
  // counts.
  const bool bad = (expression > 0 && expression < t.size() && !scriptExpressionWritten(t[expression])) ||
                   (player > 0 && player < t.size() && !scriptNumberWritten(t[player]));
  if (bad) refuseScriptCommand(run, QStringLiteral("a number that is none: ") + t.join(u' '));
  return bad;
}

// A console acts only on the values of its list and reads only those a status display shows,
// so a click reaches no window, dialog, menu, plug-in, script or the program's end.
bool consoleValueRefused(const QString& word, const Tokens& t, const ScriptRun& run) {
  // With no value token there is nothing to look up, and the commands concerned do nothing without
  // one.
  if (run.origin != ScriptOrigin::Console || t.size() < 2) return false;
  static const QStringList acting{"setabs", "setrel", "setdefault", "click", "clickdown", "clickup"};
  const bool acts = acting.contains(word);
  if (!acts && word != QLatin1String("status")) return false;
  const ValueRef v = valueRef(t[1]);
  if (consoleValueAllowed(acts ? ConsoleUse::Act : ConsoleUse::Read, v.id, v.specifier)) return false;
  refuseScriptCommand(run, (acts ? QStringLiteral("a value the remote console may not act on: ")
                                 : QStringLiteral("a value the remote console may not read: ")) +
                               t.join(u' '));
  return true;
}

// Used to tell a known command, which is refused with a report, from an unknown word, which just
// does nothing. A command added to runScriptCommand must be added here as well, or the console's
// word check will not cover it.
bool isCommandWord(const QString& word) {
  static const QStringList words{"status",        "setabs",  "setrel",     "click",   "clickdown",  "clickup",
                                 "setdefault",    "loadskin", "wait",      "stopscript", "executescript",
                                 "loadvst",       "loadsong", "setvar",    "setvar2", "setpersistent",
                                 "addtrigger",    "removetrigger", "hide", "show",    "send",       "exit"};
  return words.contains(word);
}

// Gives the number when the run wants a value, else the on/off state as 1 or 0. The relative value
// needs the player token before it, as in "status word 1 valuerel". Unlike commandPlayer, a
// negative player is passed on unresolved, and without a player token the run's current one stays.
double status(const Tokens& t, ScriptRun& run) {
  const ValueRef v = valueRef(t[1]);
  if (t.size() > 2) run.currentPlayer = readScriptPlayer(t[2]);
  const int p = run.currentPlayer;
  if (run.wantValue)
    return t.size() > 3 && t[3] == QLatin1String("valuerel") ? skinGetValueRel(v.id, v.specifier, p)
                                                             : skinGetValue(v.id, v.specifier, p);
  return skinGetState(v.id, v.specifier, value_engine::mainSkinWindow(), p) ? 1 : 0;
}

// Plays a click by filling in a button with the value and the action "default" and sending it
// through skinObjectAction. There is no gate test before it, because the branches below choose by
// section which passes act.
void clickCommand(const QString& word, const Tokens& t, ScriptRun& run) {
  const ValueRef v = valueRef(t[1]);
  const int player = commandPlayer(t, 2, run);
  // The run keeps the button, so a clickdown and a later clickup in the same run work on the same
  // object.
  if (!run.clickButton) run.clickButton = std::make_shared<CSkinObject>();
  CSkinObject& button = *run.clickButton;
  button.objtype = kTypeButton;
  button.value = v.id;
  button.valueSpecifier = v.specifier;
  button.player = player;
  button.leftButtonAction = QStringLiteral("default");
  auto act = [&](bool released, int window) {
    skinObjectAction(button, 0, 0, 1, 0, released, skinWindow(window), player);
  };
  // A tab selection without a colon in its specifier goes to all three windows as a single press,
  // on the press pass when section is 0 or less and on the release pass when section is 1. On
  // other passes it falls through to the ordinary branches.
  const bool tabPass = (!run.released && run.section <= 0) || (run.released && run.section == 1);
  if (v.id == kValueTabselect && !v.specifier.contains(u':') && tabPass) {
    for (int window = 0; window < 3; ++window) act(false, window);
    return;
  }
  if (word == QLatin1String("clickdown")) {
    if (run.ownSection()) act(false, 0);
  } else if (word == QLatin1String("clickup")) {
    if (run.ownSection()) act(true, 0);
  } else if (run.section == -1) {
    // With section -1 the click follows the run: the press pass presses and the release pass
    // releases. Otherwise the script's own section gives a whole click, press and release at once.
    act(run.released, 0);
  } else if (run.ownSection()) {
    act(false, 0);
    act(true, 0);
  }
}

void loadSkinCommand(const QString& name, ScriptRun& run) {
  if (!scriptPathAllowed(name, run.origin, QStringLiteral("loadskin"))) return;
  if (!findShippedFile(programFolder + QStringLiteral("/skins"), name + QStringLiteral(".xml")).isEmpty()) {
    // Only the name is noted. The skin is not switched here, so this command returns with the
    // present appSkin still in place.
    pendingSkin = name;
    return;
  }
  tnv::platform::prompter().message(("Warning: Skin " + name + " was not found!").toStdString(), appName.toStdString(),
                                    tnv::platform::PromptButtons::Ok, tnv::platform::PromptIcon::Warning);
}

ScriptFlow waitCommand(const Tokens& t, ScriptRun& run) {
  // An unknown unit leaves the amount as it is, so the command repeats the run's last wait.
  double amount = run.lastWait;
  if (t[2] == QLatin1String("ms")) {
    amount = evalExpression(t[1]);
  } else if (t[2] == QLatin1String("beats")) {
    const int player = t.size() > 3 ? readScriptPlayer(t[3]) : 0;
    run.currentPlayer = player;
    const double bpm = GetBPM(player, true, true);
    // Written as a negated test so that a NaN tempo is caught along with zero and negative ones.
    // The throw comes before lastWait changes.
    if (!(bpm > 0)) throw ScriptError("Division by zero");  // a deck without a tempo
    // A beat lasts 60000 / bpm milliseconds: 2 beats at 120 BPM are 2 * 60000 / 120 = 1000 ms.
    amount = evalExpression(t[1]) * 60000.0 / bpm;
  }
  // The word is looked for at token 4 whatever the unit, so a wait in ms also needs a token in the
  // player's place: "wait 500 ms 0 accurate". Nothing here turns the flag off again.
  if (t.size() > 4 && t[4] == QLatin1String("accurate")) run.accurate = true;
  run.lastWait = amount;
  return scriptWait(run, amount);
}

// Stops one script: the first record whose name contains the text, in any letter case, and that is
// running or waiting in the given slot, 0 to 4. Without a slot token the run's own slot is used.
void stopScriptCommand(const Tokens& t, const ScriptRun& run) {
  const QString part = t[1].toLower();
  const int slot = t.size() > 2 ? readScriptPlayer(t[2]) : run.slot;
  if (slot < 0 || slot > 4) return;
  for (ScriptRecord& r : scripts) {
    ScriptSlot& s = r.runs[static_cast<size_t>(slot)];
    if (r.name.isEmpty() || !(s.runCount >= 1 || s.resumeLine >= 1) || !r.name.toLower().contains(part)) continue;
    // A run with a resume line is waiting, so its count is taken off here and its resume line and
    // wake time are cleared. One that is not waiting keeps its count and only gets the stop
    // request.
    if (s.resumeLine >= 1 && s.runCount > 0) --s.runCount;
    s.resumeLine = 0;
    s.wakeTime = 0;
    s.stopRequested = true;
    return;
  }
}

void executeScriptCommand(const Tokens& t, ScriptRun& run) {
  const QString& name = t[1];
  if (!scriptPathAllowed(name, run.origin, QStringLiteral("executescript"))) return;
  // Falls back to givenPlayer and not to currentPlayer, which earlier commands such as setabs may
  // have changed.
  const int player = t.size() > 2 ? readScriptPlayer(t[2]) : run.givenPlayer;
  auto start = [&](bool released) {
    // The origin goes along, so the started script is held to the same limits as the one that
    // starts it.
    runScript(name, released, player, false, false, run.value, 0, run.startTime, false, run.origin);
  };
  // With section -1 the called script runs the same pass as the caller. In an own section it runs
  // both passes, press first.
  if (run.section == -1) {
    start(run.released);
  } else if (run.ownSection()) {
    start(false);
    start(true);
  }
}

// Compares canonical paths, in which links and ".." are resolved; a path that does not exist gives
// an empty one and so false. The added slash keeps "/plug2/a" from counting as inside "/plug".
bool insideFolder(const QString& file, const QString& folder) {
  const QString f = QFileInfo(file).canonicalFilePath();
  const QString d = QFileInfo(folder).canonicalFilePath();
  return !f.isEmpty() && !d.isEmpty() && f.startsWith(d + u'/');
}

void loadVstCommand(const Tokens& t, ScriptRun& run) {
  const int deck = readScriptPlayer(t[1]);
  run.currentPlayer = deck;
  const int slot = readScriptPlayer(t[2]);
  const QString given = tail(t, 3);
  if (!scriptPathAllowed(given, run.origin, QStringLiteral("loadvst"))) return;
  const QStringList folders = pluginFoldersForScripts();
  QString path;
  for (const QString& folder : folders) {
    // filePath returns an absolute name unchanged, so such a name can be found in this loop too.
    // For restricted origins the insideFolder test below then decides.
    const QString candidate = QDir(folder).filePath(given);
    if (QFileInfo(candidate).isFile()) {
      path = candidate;
      break;
    }
  }
  // Only unrestricted origins may fall back to the name as given, which for a relative one means
  // the program's working folder.
  if (path.isEmpty() && !scriptOriginRestricted(run.origin) && QFileInfo(given).isFile()) path = given;
  if (scriptOriginRestricted(run.origin)) {
    // A link inside a plug-in folder may still point elsewhere: the real file must lie inside.
    const bool inside = !path.isEmpty() && std::any_of(folders.begin(), folders.end(), [&](const QString& folder) {
      return insideFolder(path, folder);
    });
    if (!inside) {
      refuseScriptCommand(run, QStringLiteral("loadvst outside the plug-in folders: ") + given);
      return;
    }
  }
  // Four decks with four slots each. This must stand before deck is used as an index into players.
  if (deck < 0 || deck > 3 || slot < 0 || slot > 3) return;
  if (path.isEmpty()) {
    // A name is looked for in the plug-in folders; say where, so the user knows what to fix.
    writeLog(QStringLiteral("ERROR loading plug-in: cannot load plug-in \"%1\": %2")
                 .arg(given, QFileInfo(given).isAbsolute()
                                 ? QStringLiteral("no such file")
                                 : QStringLiteral("its path is not absolute and no plug-in folder holds it (%1)")
                                       .arg(folders.join(QStringLiteral(", ")))),
             true);
    return;
  }
  // Whatever the slot holds is disabled before the new plug-in is loaded into it.
  disableVSTEffect(deck, slot);
  // A deck with no file name is initialised before the effect is loaded into it.
  if (players[static_cast<size_t>(deck)].fileName.isEmpty()) deckEngine().dsp_asio_initPlayer(deck, deck, -1, 60.0);
  // The engine's number is the script's slot plus 100, so slot 2 becomes 102. The error query
  // below must use the same number.
  deckEngine().dsp_loadVSTEffect(deck, 100 + slot, QFileInfo(path).absoluteFilePath());
  if (const QString error = deckEngine().dsp_getVSTLoadError(deck, 100 + slot); !error.isEmpty())
    writeLog(QStringLiteral("ERROR loading plug-in: ") + error, true);
}

void loadSongCommand(const Tokens& t, ScriptRun& run) {
  const int deck = readScriptPlayer(t[1]);
  run.currentPlayer = deck;
  const QString file = tail(t, 2);
  const bool restricted = scriptOriginRestricted(run.origin);
  if (!scriptPathAllowed(file, run.origin, QStringLiteral("loadsong"))) return;
  // Each candidate with the folder it was looked for in.
  QList<std::pair<QString, QString>> candidates;
  // baseDir is joined without a separator, so it must already end in one, while userSettingsDir
  // gets its slash here. The order is the search order: the skin's folder wins over the settings
  // folder, and the bare name comes last.
  if (appSkin && !appSkin->baseDir.isEmpty()) candidates.append({appSkin->baseDir + file, appSkin->baseDir});
  if (!userSettingsDir.isEmpty()) candidates.append({userSettingsDir + u'/' + file, userSettingsDir});
  if (!restricted) candidates.append({file, QString()});
  QString path, folder;
  for (const auto& [c, in] : candidates)
    if (QFileInfo::exists(c)) {
      path = c;
      folder = in;
      break;
    }
  // When no candidate exists the path is empty, which is no file either, so a restricted origin
  // stops here.
  if (restricted && !QFileInfo(path).isFile()) {
    // Devices, pipes and missing names could hang or mislead the deck: only regular files.
    refuseScriptCommand(run, QStringLiteral("loadsong of no regular file: ") + file);
    return;
  }
  if (restricted && !insideFolder(path, folder)) {
    // A link in the folder may point anywhere: the real file must lie inside it.
    refuseScriptCommand(run, QStringLiteral("loadsong outside its folder: ") + file);
    return;
  }
  // Hands the deck the resolved file that was checked, not the link that led to it.
  if (restricted) path = QFileInfo(path).canonicalFilePath();
  // Reached only by unrestricted origins. After the warning the name as written still goes to the
  // deck.
  if (path.isEmpty()) {
    writeLog(QStringLiteral("Warning: ") + file + QStringLiteral(" not found."));
    path = file;
  }
  if (deck < 0 || deck > 3) return;
  // Must be set before LoadSong, which is given the deck number but no path.
  players[static_cast<size_t>(deck)].fileName = path;
  LoadSong(deck, 0, 1);
}

// Stores a value's present reading in the variable named by token 1. The mode is token 4, so it
// needs a player token before it; without a mode, or with an unknown one, the text form is stored.
// The boolean form asks for the state in the deck window, where the status command asks in the
// main one.
void setVar2Command(const Tokens& t, ScriptRun& run) {
  const ValueRef v = valueRef(t[2]);
  if (t.size() > 3) run.currentPlayer = readScriptPlayer(t[3]);
  const int p = run.currentPlayer;
  const QString mode = t.size() > 4 ? t[4] : QStringLiteral("text");
  QString text;
  if (mode == QLatin1String("value"))
    text = roundedNumberText(5, skinGetValue(v.id, v.specifier, p));
  else if (mode == QLatin1String("valuerel"))
    text = roundedNumberText(5, skinGetValueRel(v.id, v.specifier, p));
  else if (mode == QLatin1String("boolean"))
    text = skinGetState(v.id, v.specifier, skinWindow(1), p) ? QStringLiteral("1") : QStringLiteral("0");
  else
    text = skinGetText(v.id, v.specifier, p, QStringLiteral("0.0"));
  setScriptVar(t[1], text, true);
}

void setPersistentCommand(const Tokens& t) {
  const QString name = t[1].trimmed();
  bool found = false;
  // Runs through the whole list and marks each variable of that name in any letter case. An
  // existing one keeps its value; token 2 serves only as the starting text of a new one.
  for (ScriptVar& v : scriptVars)
    if (!v.name.isEmpty() && v.name.toLower() == name.toLower()) {
      v.persistent = true;
      v.fromSkin = false;  // declared persistent: a skin change must not wipe it
      found = true;
    }
  if (!found) scriptVars.push_back({name, t.size() > 2 ? t[2] : QString(), 0, false, true});
}

// Removes the first trigger with exactly this name by moving the last one into its place, so the
// order of the list can change and indexes held elsewhere may go stale. Entry 0 is passed over.
void removeTrigger(const QString& name) {
  for (size_t i = 1; i < scriptTriggers.size(); ++i)
    if (scriptTriggers[i].name == name) {
      scriptTriggers[i] = scriptTriggers.back();
      scriptTriggers.pop_back();
      return;
    }
}

void addTriggerCommand(const Tokens& t, ScriptRun& run) {
  // Taking out an earlier trigger of the same name makes a second addtrigger a replacement.
  removeTrigger(t[1]);
  ScriptTrigger trigger;
  trigger.name = t[1];
  trigger.remaining = readScriptPlayer(t[2]);
  // Split at every comma, unlike valueRef: "word,a,2" means specifier "a" and player 2, so a
  // specifier here cannot contain a comma. Without the third part the run's current player is
  // watched.
  const QStringList watched = t[4].split(u',');
  trigger.valueId = valueIdFromName(watched[0].trimmed());
  trigger.specifier = watched.size() > 1 ? watched[1].trimmed() : QString();
  trigger.player = watched.size() > 2 ? readScriptPlayer(watched[2]) : run.currentPlayer;
  trigger.scriptText = tail(t, 5);
  trigger.origin = run.origin;
  trigger.fromSkin = scriptOriginIsSkin(run.origin);  // a skin's triggers go with the skin
  // The present reading is stored in the field that fits the kind, so the trigger starts out from
  // the value as it is now. Any word other than "bool" and "string" makes it a number.
  if (t[3] == QLatin1String("bool")) {
    trigger.kind = 0;
    trigger.lastState = skinGetState(trigger.valueId, trigger.specifier, value_engine::mainSkinWindow(), trigger.player);
  } else if (t[3] == QLatin1String("string")) {
    trigger.kind = 2;
    trigger.lastText = skinGetText(trigger.valueId, trigger.specifier, trigger.player, QStringLiteral("0.0"));
  } else {
    trigger.kind = 1;
    trigger.lastValue = skinGetValue(trigger.valueId, trigger.specifier, trigger.player);
  }
  scriptTriggers.push_back(std::move(trigger));
}

// The status client reads records out of its stream: the payload may not start one.
QString consoleSafe(QString text) {
  // The ampersand must go first: "<a" becomes "&lt;a", but in the other order the new ampersand
  // would be replaced again, giving "&amp;lt;a".
  return text.replace(u'&', QLatin1String("&amp;")).replace(u'<', QLatin1String("&lt;"));
}

}  // namespace

// Runs one tokenised line, which must hold at least the command word. The refusals come before any
// command acts, and a refused line returns Next, so the script goes on with the line after it.
ScriptFlow runScriptCommand(QStringList& t, ScriptRun& run) {
  const QString word = t[0];
  const qsizetype n = t.size() - 1;  // tokens after the word
  // A menu list the skin brought may not end the program under the DJ's hands.
  if ((run.origin == ScriptOrigin::Console && isCommandWord(word) && !consoleMay(word)) ||
      (run.origin == ScriptOrigin::SkinList && word == QLatin1String("exit"))) {
    refuseScriptCommand(run, t.join(u' '));
    return ScriptFlow::Next;
  }
  if (consoleValueRefused(word, t, run) || consoleNumberRefused(word, t, run)) return ScriptFlow::Next;
  const bool gate = run.gateOpen();
  if (word == QLatin1String("status")) {
    if (n >= 1) run.result = status(t, run);
  } else if (word == QLatin1String("setabs") || word == QLatin1String("setrel")) {
    if (n < 2 || !gate) return ScriptFlow::Next;
    const ValueRef v = valueRef(t[1]);
    // Evaluated before commandPlayer, so an expression that throws leaves the run's current player
    // unchanged.
    const double x = evalExpression(t[2]);
    const int p = commandPlayer(t, 3, run);
    if (word == QLatin1String("setabs"))
      skinSetValue(v.id, v.specifier, x, p);
    else
      skinSetValueRel(v.id, v.specifier, x, p);
  } else if (word == QLatin1String("click") || word == QLatin1String("clickdown") ||
             word == QLatin1String("clickup")) {
    if (n >= 1) clickCommand(word, t, run);
  } else if (word == QLatin1String("setdefault")) {
    if (n < 1 || !gate) return ScriptFlow::Next;
    const ValueRef v = valueRef(t[1]);
    skinResetValue(v.id, v.specifier, commandPlayer(t, 2, run));
  } else if (word == QLatin1String("loadskin")) {
    if (n >= 1 && gate) loadSkinCommand(t[1], run);
  } else if (word == QLatin1String("wait")) {
    // The one command that returns another function's flow, so that scriptWait can decide how the
    // run continues.
    if (n >= 2 && gate) return waitCommand(t, run);
  } else if (word == QLatin1String("stopscript")) {
    if (n >= 1) stopScriptCommand(t, run);
  } else if (word == QLatin1String("executescript")) {
    if (n >= 1) executeScriptCommand(t, run);
  } else if (word == QLatin1String("loadvst")) {
    if (n >= 3) loadVstCommand(t, run);
  } else if (word == QLatin1String("loadsong")) {
    if (n >= 2) loadSongCommand(t, run);
  } else if (word == QLatin1String("setvar")) {
    if (n >= 2 && gate) setScriptVar(t[1], t[2], true);
  } else if (word == QLatin1String("setvar2")) {
    if (n >= 2 && gate) setVar2Command(t, run);
  } else if (word == QLatin1String("setpersistent")) {
    if (n >= 1) setPersistentCommand(t);
  } else if (word == QLatin1String("addtrigger")) {
    if (n >= 5) addTriggerCommand(t, run);
  } else if (word == QLatin1String("removetrigger")) {
    if (n >= 1) removeTrigger(t[1]);
  } else if (word == QLatin1String("hide")) {
    minimizeAll();
    if (QWidget* w = frmMain()) w->hide();
  } else if (word == QLatin1String("show")) {
    if (QWidget* w = frmMain()) {
      w->show();
      // Clears only the minimised and maximised bits, so the window comes back at normal size and
      // its other state bits stay.
      w->setWindowState(w->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    }
  } else if (word == QLatin1String("send")) {
    // Sends token 2 alone, added to whatever text is already waiting in sv_additionalMsg.
    if (n >= 2 && t[1] == QLatin1String("glimvo")) sv_additionalMsg += consoleSafe(t[2]);
  } else if (word == QLatin1String("exit")) {
    ExitApp();
    // End instead of Next, to tell the caller that the run is over.
    return ScriptFlow::End;
  }
  return ScriptFlow::Next;
}

}  // namespace turnova
