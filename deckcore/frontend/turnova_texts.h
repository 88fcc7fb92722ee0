#pragma once
// The texts the second front end's skins and controller displays show for its values, in two
// groups: the decks' and the chains' values (turnova_texts.cpp) and the application's settings
// and status (turnova_setting_texts.cpp). TurnovaSkinInterface::getText asks them in that
// order; an id neither answers goes to the engine's base text. Numbers and times are written
// with the C rules whatever the process locale.
//
// Threads: the window thread, as the interface.
#include <string>

namespace deckcore {

class TurnovaSkinInterface;

// True with `text` set when the id is a deck, time, cue, loop, tempo, key, effect, plug-in,
// vinyl, video, sampler or list value this group answers; false sends it to the base.
bool deckValueText(TurnovaSkinInterface& surface, int valueId, const std::string& spec, int player, std::string& text);
// The same for the settings, recording, broadcast, purchase, tag-editor, controller-learning,
// worker, LFO and automix values.
bool settingStatusText(TurnovaSkinInterface& surface, int valueId, const std::string& spec, int player,
                       std::string& text);

// A secret as shown: one bullet for each character, never the characters.
std::string maskedSecret(const std::string& secret);
// A card number as shown: bullets and its last four digits only (bullets alone for four or
// fewer digits, so a short number is never shown whole).
std::string maskedCardNumber(const std::string& number);

}  // namespace deckcore
