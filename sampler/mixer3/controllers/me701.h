#pragma once
// The ME-701 on MIDI: found by a MIDI identity reply, switched into its MIDI mode with
// system-exclusive messages, its notes and controllers turned into deck operations, values and
// command words for decks 1 and 2, sample captures into the sampler's slots, and every LED as one
// bit of a 36-byte system-exclusive message sent on change. User-interface thread only: input
// reaches it through the wake-up's drain.
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace turnova::frmME701 {

inline constexpr int kNumbers = 121;  // notes and controllers 0..120
inline constexpr int kMessageBytes = 36;

// The driver's window state: made at the first use, gone when the window unloads.
struct State {
  std::array<std::array<bool, 4>, kNumbers> held{};
  std::array<std::array<double, 4>, kNumbers> pressTime{};
  std::array<std::array<double, 4>, kNumbers> lastControlValue{};
  std::array<int, 2> effectPanel{};
  std::array<double, 2> effectSelectTime{{-1e9, -1e9}};
  std::array<bool, 2> loadLedHold{};
  std::array<double, 2> jogSearchTime{};
  std::array<int, 2> storedLoopBeats{};
  std::array<std::array<bool, 2>, 2> hotCuePressedInSetMode{};
  std::array<std::array<double, 2>, 2> captureStartTime{};
  std::array<std::array<double, 2>, 2> captureStart{};
  std::array<std::array<double, 2>, 2> captureEnd{};
  std::array<std::uint8_t, kMessageBytes> ledMessage{};
};

inline bool me701Connected = false;
inline void* me701MidiIn = nullptr;
inline void* me701MidiOut = nullptr;

State& state();
bool loaded();
void unload();

// The 36-byte messages: "MIDI_MODE", "MIDI_MODE_QUERY", "MIDI_MODEIEJECT", all LEDs dark.
std::vector<std::uint8_t> modeMessage();
std::vector<std::uint8_t> modeQueryMessage();
std::vector<std::uint8_t> modeReleaseMessage();
std::vector<std::uint8_t> ledsOffMessage();
// Whether a system-exclusive reply (as read, length included) is the unit's identity reply.
bool isIdentityReply(const std::uint8_t* bytes, int length);
// Asks every MIDI input not in use by another driver or the bindings the universal identity
// question; the first that answers as an ME-701 becomes me701MidiDevice ("NN - name"). Every
// port opened is closed again. True when one answered.
bool probeMidiDevices();
// The port name of an entry: the text after an exact "NN - " prefix, else the whole text.
QString portName(const QString& entry);
// The LED bit of an LED of a deck.
int getLed(int led, int deck);

void Connect();
void Disconnect();
void noteDown(int deck, int note);
void noteUp(int deck, int note);
void CC(int deck, int controller, double value);
void handleCuedMessages();
void updateLeds();

}  // namespace turnova::frmME701
