#pragma once
// The calls of the object-action frame that are neither drags, sliders, knobs nor the press of a
// default action: the release of a default-action button goes to the release chain
// (action_chains.h); a button's explicit action words and a special object's actions are
// carried out here. User-interface thread only.
#include <QString>

namespace turnova {

struct ObjectAction;

// Routes one call; clears the handled flag when nothing applies.
void runActionWords(ObjectAction& action);

// A button's action text read as a command word and its parameter ("ud_pitch_bend_up 1.50"
// gives "ud_pitch_bend_up" and "1.5"; without a second word the parameter is "0").
struct CommandText {
  QString word;
  QString parameter;
};
CommandText parseCommandText(const QString& text);

}  // namespace turnova
