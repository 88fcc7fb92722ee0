#pragma once
// The default actions of skin buttons by value id: what a press of a button (or an onload
// object) whose action is "value" or "default" does to the decks, effects, plug-ins, recorder,
// vinyl control, sampler and mixer, and what the release does for the vinyl-control and
// line-input buttons. The dispatcher resolves the player and finds the handler of the object's
// value id in these tables; each handler reads the object's value specifier itself.
//
// Errors: handlers trap nothing. A player outside the records it addresses raises RangeError
// (skin_errors.h) for the dispatcher's caller to report; hot-cue, loop, deck and slot numbers
// out of range in a specifier are ignored instead (a debug-mode log line says so).
// User-interface thread only; handlers may run whole frames (waits, dialogs) and re-enter.
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace turnova {

class CSkinObject;
class CSkinWindow;

struct ButtonPress {
  CSkinObject& object;           // a few handlers rewrite its specifier to lower case
  int player = 0;                // resolved by the dispatcher: decks 0-3, 4 the preview player
  int x = 0, y = 0;              // of the pointer in the window
  int shift = 0;                 // 1 Shift, 2 Ctrl, 4 Alt; 0 from keys, controllers and scripts
  CSkinWindow* window = nullptr;  // none for presses that came from outside a skin window

  const QString& spec() const;
  // The number the specifier begins with (0 when none).
  double n() const;
};

using ButtonHandler = void (*)(ButtonPress&);
using ButtonTable = std::vector<std::pair<int, ButtonHandler>>;

// The press cases by theme; each value id appears in one table only.
const ButtonTable& transportButtons();  // play, pause, cue, seeks, pitch, tempo, cue volume, crossfader
const ButtonTable& cueButtons();        // hot cues, cue record and delete modes, beat-grid tap
const ButtonTable& loopButtons();
const ButtonTable& effectButtons();     // effects, LFO, plug-in slots
const ButtonTable& recordingButtons();  // mix recorder, input recording and overdub, vinyl modes
const ButtonTable& samplerButtons();
const ButtonTable& deckModeButtons();   // loop moves, jog, disc, dump, brake, gain control
const ButtonTable& mixerButtons();      // active deck, split cue, crossfader sides, automix, library
// Every press case above in one table.
const ButtonTable& pressButtons();

// The release cases of vinyl control and line input.
const ButtonTable& vinylReleaseButtons();

// Puts every press case and the vinyl releases into the dispatcher's tables (action_chains.h).
void registerButtonActions();

// The handler of a value id in a table; null when it has none.
ButtonHandler findButton(const ButtonTable& table, int valueId);

namespace buttons {
// Specifier helpers shared by the handlers.
double number(const QString& text);  // leading number, 0 when none
int rounded(double value);           // nearest whole number, halves to even
// Logs, in debug mode only, that a button asked for something that does not exist.
void ignoredOutOfRange(const char* what, double number);
}  // namespace buttons

}  // namespace turnova
