/*
 * Joins the themed press tables into one that is searched by value id, and gives handlers shared
 * ways to read specifiers and log bad numbers.
 */
#include "buttons/button_press.h"

#include "shell/log.h"
#include "shell/switches.h"
#include "skin/skin_numbers.h"
#include "skin/skin_object.h"

namespace turnova {

// Refers to the object's own string, so a handler that rewrites the specifier changes what this
// shows.
const QString& ButtonPress::spec() const { return object.valueSpecifier; }
double ButtonPress::n() const { return buttons::number(object.valueSpecifier); }

ButtonHandler findButton(const ButtonTable& table, int valueId) {
  // Linear search: with a duplicate id the earlier entry would win.
  for (const auto& [id, handler] : table)
    if (id == valueId) return handler;
  return nullptr;
}

const ButtonTable& pressButtons() {
  // Built on the first call, then kept for the program's life.
  static const ButtonTable all = [] {
    ButtonTable t;
    for (const ButtonTable* part : {&transportButtons(), &cueButtons(), &loopButtons(), &effectButtons(),
                                    &recordingButtons(), &samplerButtons(), &deckModeButtons(), &mixerButtons()})
      t.insert(t.end(), part->begin(), part->end());
    return t;
  }();
  return all;
}

namespace buttons {

double number(const QString& text) { return leadingNumber(text); }
int rounded(double value) { return toInt32(value); }

void ignoredOutOfRange(const char* what, double number) {
  // Hot-cue handlers pass index + 1, so specifier "102" is logged as 102, not 101.
  if (debugMode) writeLog(QStringLiteral("Button ignored: %1 %2 does not exist").arg(QLatin1String(what)).arg(number));
}

}  // namespace buttons
}  // namespace turnova
