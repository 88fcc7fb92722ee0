#pragma once
// What every controller driver shares: jog wheels (scratch, bend, list stepping, seeking by
// beats) with their rate trackers, the pitch-bend buttons, whether an LED is lit (the play
// LED blinks by the time left), the MIDI bindings' LED job, the knob curves, bits of HID
// reports, the MIDI device list of the settings windows and the effect panels. Times are
// exactTimeMs() readings. Per-deck state lives here for the whole run, decks 0 to 3.
// User-interface thread only; the jog path keeps fixed rings and never allocates.
#include <QString>

#include <array>
#include <cstdint>
#include <span>

class QComboBox;

namespace turnova {

enum EffectPanel : int {
  kPanelFlanger = 0,
  kPanelEcho = 1,
  kPanelGapper = 2,
  kPanelFilter = 3,
  kPanelThirdDeck = 4,
  kPanelBitcrusher = 5,
  kPanelCustom = 6,
  kPanelSampler = 7,
};

// The tick count of the latest jogMove of each deck.
inline std::array<double, 4> lastJogTicks{};
// The smoothed jog rate, ticks per ms, that the bend uses.
double jogSpeedOf(int deck);

// jogMove itself is declared in controllers.h, where the skin and the MIDI bindings reach it.
void trackJogTicks(int deck, int ticks, double timeMs);
float getJogSpeed(int deck, float ticks, double timeMs);
void pitchBendButton(int deck, bool up, bool pressed);
// Value ids 122/123 (play), 124 (cue) by the deck; any other by the main skin window's state.
bool getLedState(int player, int valueId, const QString& specifier = QString());
void setAmpFromKnob(int deck, double v);
float getLoopLengthFromKnob(float v);
bool isReportBitSet(std::span<const std::uint8_t> report, int bit);
void setReportBit(std::span<std::uint8_t> report, int bit, bool& changed, bool value);
// Lists the MIDI inputs (a repeated name as "NN - name"); whether testName is listed.
bool fillMidiDeviceCombo(QComboBox* combo, bool addEmpty, const QString& testName, const QString& wantedName,
                         QString& chosen);
bool midiInDeviceExists(const QString& name);
// A character's code in Windows-1252, the code page the units' displays take; -1 outside it.
int toCp1252(char32_t character);
int getEffectPanelIndex(const QString& name);
// The flanger panel's knobs: knob 1 raises the strength up to its middle and then the mode;
// knob 2 is the position.
void setFlangerKnob(int deck, bool knob1, double v);
// Shows the effect tab of that name on effect window instance 0 or 1.
void setFXTab(int instance, const QString& name);

// The rest of the jog state back to a new run's (tests).
void resetJogState();

}  // namespace turnova
