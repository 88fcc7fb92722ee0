/*
 * Parses and runs the line-based command language of a skin's scripts. Lines come in through
 * addLine, which fills three vectors that share one index; run then fills in variables, peels off
 * conditions and hands the words to runLine, whose Step says whether to go on, jump or end. Each
 * of the four players has a slot where a wait leaves its line, section and wake time, and
 * resumeDue has to be called again and again for waiting runs to continue. A status line is kept
 * apart from the commands and answers getState, getValue and getText.
 */
#include "devices/skin_script.h"

#include <cmath>

#include "devices/skin_interface.h"
#include "devices/skin_script_trigger.h"
#include "skin/skin.h"
#include "skin/skin_object.h"
#include "utils/files.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace deckcore {
namespace {

// Scripts may run each other and variables may name variables; these bound both, since a
// skin or a description can ask for either without end.
constexpr int kDeepestScriptRun = 16;
constexpr int kMostSubstitutions = 256;
// The step limit alone would not bound the length: 256 steps that each insert 1000 characters make
// 256000, so the line is also stopped once it has passed 65536.
constexpr std::size_t kLongestSubstitutedLine = 64 * 1024;

// Used when a deck gives no usable tempo; it makes one beat 60000 / 120 = 500 ms.
constexpr double kFallbackTempo = 120;

std::vector<std::string> partsOf(const std::string& line) { return splitQuoted(line, " ", "\"", true); }

// The lines of a text written on one line: split at the two characters backslash and n outside
// double-quoted parts, the quotes kept.
std::vector<std::string> escapedLines(const std::string& text) {
  std::vector<std::string> out(1);
  bool quoted = false;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '"') quoted = !quoted;
    // On the last character compare sees just that one, which cannot equal the pair, so a closing
    // backslash is kept as text.
    if (!quoted && text.compare(k, 2, "\\n") == 0) {
      out.emplace_back();
      // Steps over the n; the loop's own increment has stepped over the backslash.
      ++k;
      continue;
    }
    out.back() += text[k];
  }
  return out;
}

// A missing piece reads as empty, so "volume" without a comma simply has an empty specifier.
std::string piece(const std::vector<std::string>& pieces, std::size_t i) {
  return i < pieces.size() ? pieces[i] : std::string();
}

// The limit matches the four slots, which are indexed by the player.
bool validPlayer(int player) { return player >= 0 && player < 4; }

}  // namespace

// Text behind "script:" is parsed at once, and the name stays the full text, prefix included. With
// other text the script starts without lines.
SkinScript::SkinScript(SkinInterface* o, const std::string& text) : owner(o), name(text) {
  if (hasPrefix(text, "script:")) setText(text.substr(7));
}

std::unique_ptr<SkinScript> SkinScript::fromFile(const std::string& scriptName, SkinInterface* o,
                                                 const std::string& filePath) {
  // The constructor gets an empty text so that it parses nothing; a file name is set as the name
  // afterwards and cannot be taken for inline script.
  auto script = std::make_unique<SkinScript>(o, std::string());
  script->name = scriptName;
  script->path = filePath;
  for (const std::string& line : split(readFileToString(filePath), "\n")) script->addLine(line);
  return script;
}

void SkinScript::setText(const std::string& text) {
  // One real line break decides for the whole text: it is then split at real breaks alone, and a
  // written backslash and n stays in its line.
  const std::vector<std::string> pieces = text.find('\n') != std::string::npos ? split(text, "\n") : escapedLines(text);
  for (const std::string& line : pieces) addLine(line);
}

// Blank lines are dropped, so the stored indexes are not the line numbers of the source. The three
// pushes at the end must stay together, because run and runLine read the vectors with the same
// index.
void SkinScript::addLine(const std::string& raw) {
  const std::string line = trim(replaceAll(raw, "\r", ""));
  if (line.empty()) return;
  const std::string lower = toLower(line);
  if (hasPrefix(lower, "status ")) {
    // The status line is not stored as a command; if there are several, the last one counts.
    statusLine = lower;
    return;
  }
  std::string argument;
  // The prefix also covers clickdown and clickup.
  if (hasPrefix(lower, "click")) {
    const std::vector<std::string> parts = partsOf(line);
    if (parts.size() >= 2) {
      const std::vector<std::string> target = split(parts[1], ",", 1);
      if (target.size() == 2) {
        if (toLower(target[0]) == "executescript") {
          // A click on executescript becomes the command itself: click "executescript,intro" 2 is
          // added again as executescript "intro" 2, so it does not go through a button.
          addLine("executescript \"" + target[1] + "\"" + (parts.size() >= 3 ? " " + parts[2] : std::string()));
          return;
        }
        // Lines are stored in lower case, so the specifier is kept here as written. One with a
        // percent sign is left out, since this copy is not passed through substitute and would
        // bring back the raw placeholder.
        if (target[1].find('%') == std::string::npos) argument = trim(target[1]);
      }
    }
  } else if (hasPrefix(lower, "keydown:")) {
    hasKeyDownSection = true;
    // The mark is the index the header is about to get. The first header of each kind keeps the
    // mark, and later ones do not move it.
    if (keyDownMark == -1) keyDownMark = static_cast<int>(lines.size());
  } else if (hasPrefix(lower, "keyup:")) {
    hasKeyUpSection = true;
    if (keyUpMark == -1) keyUpMark = static_cast<int>(lines.size());
  }
  lines.push_back(lower);
  placeholderFlags.push_back(lower.find('%') != std::string::npos);
  clickArgument.push_back(argument);
}

// Remembers one word and its id, which spares a lookup when the same word comes again. An empty
// word goes to the lookup each time.
int SkinScript::valueIdOf(const std::string& word) {
  if (word == lastWord && !word.empty()) return lastId;
  lastWord = word;
  lastId = owner->getValueId(word);
  return lastId;
}

// Splits at the first operator of the list found in the text, works out the pieces by calling
// itself, and folds them from the left: "8-3-2" gives 8 - 3 = 5, then 3. Text without an operator
// is read as a number.
double SkinScript::evaluate(const std::string& text) {
  for (const char* op : {"*", "/", "+", "-"}) {
    if (text.find(op) == std::string::npos) continue;
    const std::vector<std::string> pieces = split(text, op);
    double result = evaluate(pieces[0]);
    for (std::size_t i = 1; i < pieces.size(); ++i) {
      const double v = evaluate(pieces[i]);
      switch (*op) {
        case '*': result *= v; break;
        case '/': result /= v; break;
        case '+': result += v; break;
        default: result -= v; break;
      }
    }
    return result;
  }
  return toDouble(text);
}

void SkinScript::substitute(int player, double value, std::string& line) {
  // These two names are filled in before the skin's variables, so a variable called player or
  // value does not replace them.
  line = replaceAll(line, "%player%", intToString(player));
  line = replaceAll(line, "%value%", doubleToString(value));
  Skin* skin = owner->skin;
  std::size_t d = line.find('%');
  int steps = 0;
  while (d != std::string::npos) {
    const std::size_t e = line.find('%', d + 1);
    // A single percent sign without a partner ends the search and stays in the line.
    if (e == std::string::npos) break;
    if (++steps > kMostSubstitutions || line.size() > kLongestSubstitutedLine) {
      owner->logOnce("Script " + name + ": variable substitution stopped after " +
                     intToString(kMostSubstitutions) + " steps");
      break;
    }
    // Without a skin each placeholder becomes empty text.
    const std::string variable = skin ? skin->getVariable(line.substr(d + 1, e - d - 1)) : std::string();
    line.replace(d, e - d + 1, variable);
    // The search goes on at the start of the inserted text, not behind it, so a value that is
    // itself "%other%" is filled in next.
    d = line.find('%', d);
  }
}

bool SkinScript::condition(const std::string& text) {
  std::string c = text;
  const char* op = nullptr;
  double right = 0;
  // The two-character signs come first, because ">=" also contains ">" and would otherwise be cut
  // in the wrong place.
  for (const char* candidate : {">=", "<=", ">", "<", "="}) {
    const std::size_t at = c.find(candidate);
    if (at == std::string::npos) continue;
    op = candidate;
    right = evaluate(c.substr(at + std::string(candidate).size()));
    c = c.substr(0, at);
    break;
  }
  const std::vector<std::string> pieces = split(c, ",");
  const std::string word = trim(piece(pieces, 0));
  const std::string specifier = trim(piece(pieces, 1));
  const int p = pieces.size() > 2 ? toInt(pieces[2]) : 0;
  if (op) {
    double left = evaluate(word);
    // A left side that does not come out as a nonzero number is taken as a value word. In
    // "volume,,1>=0.5" the value of volume for player 1 is compared with 0.5.
    if (left == 0) left = owner->getValue(valueIdOf(word), specifier, p);
    const std::string o = op;
    if (o == ">=") return left >= right;
    if (o == "<=") return left <= right;
    if (o == ">") return left > right;
    if (o == "<") return left < right;
    return left == right;
  }
  if (word == "1" || word == "1.0") return true;
  if (word.empty() || word == "0") return false;
  // Without a comparison the text names a state, apart from the constants handled above.
  return owner->getState(valueIdOf(word), specifier, p, nullptr);
}

// Runs the lines for one press (release 0) or release. A resumeLine of 0 starts afresh; another
// number continues a waiting run there. The player has to be checked first, since it indexes the
// slots.
void SkinScript::run(int release, int player, int singleShot, int resumeLine, double value) {
  if (!validPlayer(player)) {
    owner->logOnce("Script " + name + ": player " + intToString(player) + " refused (players are 0 to 3)");
    return;
  }
  if (owner->scriptDepth >= kDeepestScriptRun) {
    owner->logOnce("Script " + name + ": scripts nested deeper than " + intToString(kDeepestScriptRun) +
                   " levels were stopped");
    return;
  }
  // Counts nested runs in the interface, which all its scripts share, so two scripts calling each
  // other are stopped too. The destructor takes the level off on each way out, including the early
  // return at a wait.
  struct Depth {
    int& depth;
    explicit Depth(int& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
  } depth(owner->scriptDepth);

  ScriptSlot& slot = slots[static_cast<std::size_t>(player)];
  // The section is -1 before a header, 0 under keydown and 1 under keyup. A single shot starts in
  // 0, as though a keydown header had come first.
  int section = singleShot ? 0 : -1;
  double t0 = owner->now();
  int i = 0;
  if (resumeLine == 0) {
    ++slot.runCount;
    // While a wait is pending, the slot keeps the release and value of the waiting run, and a new
    // run works from its own arguments.
    if (slot.wakeTime <= 0) {
      slot.release = release != 0;
      slot.player = player;
      slot.singleShot = singleShot != 0;
      slot.value = value;
      slot.sectionState = section;
    }
  } else {
    // A resumed run counts from its scheduled time, so a chain of waits keeps its rhythm.
    if (slot.wakeTime > 0) {
      // Example: a run begun at 1000 waits 100 ms and is resumed late, at 1116. A second wait of
      // 100 ms counts from 1100 and is due at 1200, not 1216.
      t0 = slot.wakeTime;
      slot.wakeTime = 0;
    }
    section = slot.sectionState;
    slot.resumeLine = 0;
    i = resumeLine;
  }
  slot.stopRequest = false;
  // The clock is read and the log written for this one script name, so other scripts do not pay
  // for tracing on each line.
  const bool traced = name == "bpm1_a.djscript";
  while (i < static_cast<int>(lines.size())) {
    if (slot.stopRequest) break;
    const double lineStart = traced ? owner->now() : 0;
    std::string line = lines[static_cast<std::size_t>(i)];
    if (placeholderFlags[static_cast<std::size_t>(i)]) substitute(player, value, line);
    std::vector<std::string> parts = partsOf(line);
    const double splitTime = traced ? owner->now() - lineStart : 0;
    // Conditions may be chained, as in "if a if b setvar x 1". One that holds is removed with its
    // word, so the command moves to parts[0] and its arguments keep their usual places; one that
    // fails leaves "nop", which ends this loop and does nothing in runLine.
    while (parts.size() > 2 && (parts[0] == "if" || parts[0] == "ifnot")) {
      const bool holds = condition(parts[1]);
      if ((parts[0] == "if") == holds)
        parts.erase(parts.begin(), parts.begin() + 2);
      else
        parts[0] = "nop";
    }
    const int lineIndex = i;
    const Step step = runLine(parts, i, section, release, player, value, t0, lineIndex);
    if (traced)
      owner->log("Script " + name + " run: " + doubleToStringFixed(splitTime, 2) + "/" +
                 doubleToStringFixed(owner->now() - lineStart, 2) + " ms for: " + line + " \n");
    // The run left here is not counted below; a wait, for one, has already stored where to go on.
    if (step == Step::End) return;
    if (step == Step::Next) ++i;
  }
  ++completedRuns;
  totalRunTime += owner->now() - t0;
}

SkinScript::Step SkinScript::runLine(std::vector<std::string>& parts, int& i, int& section, int release, int player,
                                     double value, double t0, int lineIndex) {
  if (parts.empty()) return Step::Next;
  const std::string& command = parts[0];
  const std::size_t n = parts.size();
  const bool pressed = release == 0;
  // The three gates decide which commands act. g2 needs a section that fits the event, g1 also
  // lets a press through before any header, and g3 lets both press and release through there. A
  // release without headers thus opens g3 alone.
  const bool g2 = (section == 0 && pressed) || (section == 1 && !pressed);
  const bool g1 = ((section == -1 || section == 0) && pressed) || (section == 1 && !pressed);
  const bool g3 = section == -1 || g2;
  Skin* skin = owner->skin;
  const auto playerAt = [&](std::size_t at, int fallback) { return n > at ? toInt(parts[at]) : fallback; };

  if (command == "keydown:" || command == "keyup:") {
    const bool down = command == "keydown:";
    section = down ? 0 : 1;
    // A press in the key-up section, or a release in the key-down section, goes to the other.
    if (down != pressed) {
      const bool has = down ? hasKeyUpSection : hasKeyDownSection;
      const int mark = down ? keyUpMark : keyDownMark;
      if (!has) return Step::End;
      // Jumps forward only, onto the other header itself, which then sets the section. If that
      // header lies behind, the run walks on with g1, g2 and g3 closed, which rules out an endless
      // jump back and forth.
      if (mark > i) {
        i = mark;
        return Step::Jump;
      }
    }
    return Step::Next;
  }
  if ((command == "setrel" || command == "setabs") && n >= 3) {
    if (!g1) return Step::Next;
    const std::vector<std::string> target = split(parts[1], ",");
    const int id = valueIdOf(piece(target, 0));
    const std::string specifier = trim(piece(target, 1));
    // The amount may be a sum or product, as in "0.5+0.25", but it has to be a single word or
    // quoted.
    const double v = evaluate(parts[2]);
    const int p = playerAt(3, 0);
    if (command == "setrel")
      owner->setRelative(id, specifier, p, v);
    else
      owner->setValue(id, specifier, p, v);
    return Step::Next;
  }
  if ((command == "click" || command == "clickdown" || command == "clickup") && n >= 2) {
    const std::vector<std::string> target = split(parts[1], ",", 1);
    const int id = valueIdOf(trim(piece(target, 0)));
    std::string specifier = trim(piece(target, 1));
    const std::string& argument = clickArgument[static_cast<std::size_t>(lineIndex)];
    // The specifier with its original case wins over the lower-case one from the line.
    if (!argument.empty()) specifier = argument;
    const int p = std::max(0, playerAt(2, 0));
    const auto press = [&](int released) {
      // The click goes through a button made for this call alone, so a script takes the same path
      // as an object on the skin. It is gone when the call returns.
      SkinObject button;
      button.type = kTypeButton;
      button.valueId = id;
      button.valueSpecifier = specifier;
      button.player = p;
      owner->executeAction(&button, 0, 0, 1, 0, 0, nullptr, p, released);
    };
    if (command == "click") {
      // Without a section the click mirrors the event, so the script's own press and release make
      // the two halves. Inside a fitting section, one event has to give the whole click.
      if (section == -1) {
        press(release);
      } else if (g2) {
        press(0);
        press(1);
      }
    } else if (g2) {
      press(command == "clickdown" ? 0 : 1);
    }
    return Step::Next;
  }
  if (command == "setdefault" && n >= 2) {
    if (!g1) return Step::Next;
    const std::vector<std::string> target = split(parts[1], ",");
    owner->resetValue(valueIdOf(trim(piece(target, 0))), trim(piece(target, 1)), playerAt(2, 0));
    return Step::Next;
  }
  if (command == "wait" && n >= 3) {
    if (!g1) return Step::Next;
    const std::string& unit = parts[2];
    const double amount = toDouble(parts[1]);
    // This player chooses whose tempo or beat is used; the wait itself is stored in the slot of
    // the running player.
    const int p = playerAt(3, player);
    double w = 0;
    if (unit == "ms") {
      w = amount;
    } else if (unit == "nextbeat" || unit == "nextmeasure") {
      const double t = owner->getValue(valueIdOf("timeremaining"), unit, p);
      // A positive amount multiplies the time left, so 2 with 250 ms left waits 500 ms; zero or
      // less waits just until the next beat or measure.
      w = amount > 0 ? amount * t : t;
    } else {
      double bpm = owner->getValue(valueIdOf("bpm"), std::string(), p);
      // Without a tempo the wait would never end and the slot would stay stuck.
      if (!(bpm > 0) || !std::isfinite(bpm)) bpm = kFallbackTempo;
      // Any other unit counts beats: 2 at a tempo of 120 is 2 * 60000 / 120 = 1000 ms.
      w = amount * 60000 / bpm;
    }
    if (!std::isfinite(w) || w < 0) w = 0;
    ScriptSlot& slot = slots[static_cast<std::size_t>(player)];
    // If another run already waits in this slot, its wait is replaced, so the two count as one
    // from here on.
    if (slot.wakeTime > 0) --slot.runCount;
    // At least 1, so it cannot be taken for the 0 of a fresh run. After a wait on the last line
    // the resumed run finds no more lines and finishes.
    slot.resumeLine = i + 1;
    // A wake time of 0 means that nothing is waiting, so the time is kept just above it.
    slot.wakeTime = std::max(t0 + w, 1e-6);
    slot.sectionState = section;
    return Step::End;
  }
  if (command == "stopscript" && n >= 2) {
    if (skin) skin->cancelScriptRun(parts[1], playerAt(2, player));
    return Step::Next;
  }
  if (command == "executescript" && n >= 2) {
    SkinScript* other = skin ? skin->getScript(parts[1]) : nullptr;
    if (!other) return Step::Next;
    const int p = playerAt(2, player);
    // Passes the event on unchanged when there is no section; inside one, the other script gets a
    // press and a release in turn. It runs to its end or first wait before this script goes on,
    // and run itself refuses a bad player or too deep a nesting.
    if (section == -1) {
      other->run(release, p, 0, 0, value);
    } else if (g2) {
      other->run(0, p, 0, 0, value);
      other->run(1, p, 0, 0, value);
    }
    return Step::Next;
  }
  if (command == "setvar" && n >= 3) {
    // The new text is the third word alone; text with spaces has to be quoted.
    if (g3 && skin) skin->setVariable(parts[1], parts[2]);
    return Step::Next;
  }
  // Stores a reading of the control surface in a variable. No gate applies, so it is taken on
  // press and release alike.
  if (command == "setvar2" && n >= 3) {
    const std::vector<std::string> target = split(parts[2], ",");
    const std::string word = trim(piece(target, 0));
    const std::string specifier = trim(piece(target, 1));
    const int p = playerAt(3, 0);
    // The kind is the fifth word, so a player must be written before it: "setvar2 v volume 1
    // value" stores the value of player 1 with two decimals.
    const std::string kind = n > 4 ? parts[4] : "text";
    const int id = owner->getValueId(word);
    std::string text;
    if (kind == "value")
      text = doubleToStringFixed(owner->getValue(id, specifier, p), 2);
    else if (kind == "valuerel")
      text = doubleToStringFixed(owner->getRelative(id, specifier, p), 2);
    else if (kind == "boolean")
      text = owner->getState(id, specifier, p, nullptr) ? "1" : "0";
    else
      text = owner->getText(id, specifier, p);
    if (skin) skin->setVariable(parts[1], text);
    return Step::Next;
  }
  if (command == "setpersistent" && n >= 2) {
    if (skin) skin->keepVariable(parts[1], n > 2 ? parts[2] : std::string());
    return Step::Next;
  }
  if (command == "addtrigger" && n >= 6) {
    if (!skin) return Step::Next;
    // Triggers of this name go before the player is checked, so a refused command leaves none of
    // that name behind.
    skin->removeTriggers(parts[1]);
    const std::vector<std::string> target = split(parts[4], ",");
    const int p = target.size() > 2 ? toInt(target[2]) : player;
    if (!validPlayer(p)) {
      owner->logOnce("Trigger " + parts[1] + ": player " + intToString(p) + " refused (players are 0 to 3)");
      return Step::Next;
    }
    const int kind = parts[3] == "bool" ? 0 : parts[3] == "string" ? 1 : 2;
    std::string script = parts[5];
    // The script may stand unquoted at the end of the line: its words are joined again with single
    // spaces.
    for (std::size_t k = 6; k < n; ++k) script += " " + parts[k];
    skin->addTrigger(std::make_unique<SkinScriptTrigger>(parts[1], owner->getValueId(trim(piece(target, 0))), owner,
                                                         trim(piece(target, 1)), p, kind, script, toInt(parts[2])));
    return Step::Next;
  }
  if (command == "removetrigger" && n >= 2) {
    if (skin) skin->removeTriggers(parts[1]);
    return Step::Next;
  }
  // nop, loadskin, loadsong, loadvst, and every other word: nothing in this layer.
  return Step::Next;
}

// Works out which value the status line points to and for which player. Returns false, leaving the
// outputs as they were, when there is no such line or no target in it.
bool SkinScript::statusAddress(int player, int& valueId, std::string& specifier, int& valuePlayer, bool& relative) {
  if (statusLine.empty()) return false;
  std::string line = statusLine;
  substitute(player, 0, line);
  const std::vector<std::string> parts = partsOf(line);
  if (parts.size() < 2) return false;
  const std::vector<std::string> target = split(parts[1], ",");
  valueId = owner->getValueId(trim(piece(target, 0)));
  specifier = trim(piece(target, 1));
  // The player may stand in the target ("volume,,1") or as its own word ("volume 1").
  relative = false;
  valuePlayer = player;
  // The target's own player wins over the caller's, and a player given as a separate word is then
  // ignored.
  if (target.size() > 2 && !trim(target[2]).empty()) valuePlayer = toInt(target[2]);
  for (std::size_t k = 2; k < parts.size(); ++k) {
    if (parts[k] == "valuerel")
      relative = true;
    else if (k == 2 && target.size() <= 2)
      valuePlayer = toInt(parts[k]);
  }
  return true;
}

void SkinScript::resumeDue(double now) {
  for (int p = 0; p < 4; ++p) {
    const ScriptSlot& slot = slots[static_cast<std::size_t>(p)];
    // The arguments are copied out of the slot before run clears its wake time. If the run meets
    // another wait, it stores a new time, which a later call picks up, even if that time has
    // already passed.
    if (slot.runCount > 0 && slot.wakeTime > 0 && now >= slot.wakeTime)
      run(slot.release ? 1 : 0, p, slot.singleShot ? 1 : 0, slot.resumeLine, slot.value);
  }
}

// A script without a usable status line reads as off; getValue gives 0 and getText empty text in
// the same case.
bool SkinScript::getState(int player) {
  int id = 0, p = 0;
  std::string specifier;
  bool relative = false;
  return statusAddress(player, id, specifier, p, relative) && owner->getState(id, specifier, p, nullptr);
}

double SkinScript::getValue(int player, bool relativeWanted) {
  int id = 0, p = 0;
  std::string specifier;
  bool relative = false;
  if (!statusAddress(player, id, specifier, p, relative)) return 0;
  // Either side can ask for the relative value: the caller, or the word valuerel in the status
  // line.
  return relativeWanted || relative ? owner->getRelative(id, specifier, p) : owner->getValue(id, specifier, p);
}

std::string SkinScript::getText(int player) {
  int id = 0, p = 0;
  std::string specifier;
  bool relative = false;
  if (!statusAddress(player, id, specifier, p, relative)) return std::string();
  return owner->getText(id, specifier, p);
}

}  // namespace deckcore
