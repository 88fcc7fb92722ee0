#pragma once
// The Vestax VCI-100, VCI-100SE, VCI-300 and VCM-100 on MIDI: one or two units, each serving a
// deck pair (decks 0/1 or 2/3), their notes and controllers turned into deck operations, values,
// command words and the effect panels (vci100.cpp), and their LEDs (note-ons on channel 1)
// worked out every frame and sent only on change (vci100_leds.cpp). The window's mouse events
// are no way in: the in-process injectNote and injectCc take their place, reachable by no other
// program. User-interface thread only: input reaches it through the wake-up's drain and the
// per-frame job.
#include <array>
#include <cstdint>

namespace turnova::frmVCI100 {

inline constexpr int kUnits = 2;
inline constexpr int kDecks = 4;
inline constexpr int kNumbers = 116;  // notes and controllers 0..115; past them is an error
inline constexpr int kLeds = 111;     // LED notes 1..110

enum VciModel { kVci100 = 0, kVci300 = 1, kVcm100 = 2, kVci100SE = 3 };
enum PadMode { kPadHotCues = 0, kPadStoredLoops = 1, kPadSampler = 2, kPadCueJump = 3 };

// The window's run-time state: made at the first use, gone when the window unloads.
struct State {
  State();
  int padMode = kPadHotCues;
  bool touchNoteSeen = false;
  std::array<std::array<double, kDecks>, kNumbers> pressTime{};
  std::array<std::array<bool, kDecks>, kNumbers> held{};
  std::array<std::array<double, kDecks>, kNumbers> lastControlValue{};
  std::array<std::array<double, kDecks>, kNumbers> lastControlTime{};
  std::array<int, kDecks> effectPanel{};
  bool loaded = false;
  // LEDs, by unit and LED note.
  std::array<std::array<bool, kLeds>, kUnits> ledWanted{};
  std::array<std::array<bool, kLeds>, kUnits> ledSent{};
  std::array<int, kDecks> lastBeat{};
  std::array<double, kDecks> syncLedOffTime{};
};

inline bool vciConnected = false;
inline std::array<void*, kUnits> vciMidiIn{};
inline std::array<void*, kUnits> vciMidiOut{};

State& state();
bool loaded();
void unload();

// The unit's model and its decks' first index (0 or 2).
int modelOf(int unit);
int pairBase(int unit);

// Right-hand numbers as left-hand ones (0 when the number is not a right-hand one).
int rightNoteToLeft(int note);
int rightNoteToLeft300(int note);
int rightControlToLeft(int controller);
int rightControlToLeft300(int controller);
// The LED note of a left-hand LED for a deck; 0 when the deck's side has none.
int ledNote(int note, int deck);
int ledNote300(int note, int deck);

// The unit's start-up message, sent once every LED has been queued at connect.
inline constexpr std::array<std::uint8_t, 8> kStartUpSysex{0xF0, 0x00, 0x40, 0x02, 0x00, 0x01, 0x60, 0xF7};

void VCI_Connect();
// Darkens the lit LEDs, waits (at most 4 s) until the engine has sent them, then closes.
void VCI_Disconnect();
void handleCuedMessages();
void noteDown(int unit, int note);
void noteUp(int unit, int note);
// timeMs negative: now. deckOverride 0..3 names the deck outright; -1 none.
void CC(int unit, int controller, double value, int deckOverride, double timeMs);
// The window's second input, in process only: as unit 0.
void injectNote(int note, bool down);
void injectCc(int controller, double value);

// LEDs (vci100_leds.cpp).
void updateLeds();
void updateLeds3(int unit);
void refreshAllLeds();
// Every lit LED of both units sent dark; true when every send was queued.
bool clearAllLeds();

}  // namespace turnova::frmVCI100
