#pragma once
// The Denon DN-HC4500 / DN-HS5500 family on MIDI: up to two units, each serving two decks by its
// deck pair, their notes, controllers and pitch slider turned into deck operations, values and
// command words by per-deck knob and function-key modes (denon.cpp), and their outputs: two LED
// banks, a 2 x 12 character display, the time, number and pitch/BPM readouts, the position bar,
// the jog ring and the motorised platter, all sent by shadow so a quiet frame sends nothing
// (denon_outputs.cpp). User-interface thread only: input reaches it through the wake-up's drain
// and the per-frame job; nothing here waits on the device.
#include <QString>

#include <array>
#include <cstdint>

namespace turnova::frmDNHC4500 {

inline constexpr int kUnits = 2;
inline constexpr int kDecks = 4;
inline constexpr int kNumbers = 111;  // notes and controllers 0..110; past them nothing is indexed
inline constexpr int kBank1 = 63;
inline constexpr int kBank2 = 65;
inline constexpr int kTicks = 60;     // the platter's tick history per deck

enum DenonMode { kModeAuto = 0, kModeHC4500 = 1, kModeHS5500 = 2 };

// What a side of a unit shows and last sent.
struct Side {
  std::array<bool, kBank1 + 1> ledBank1{};
  std::array<bool, kBank1 + 1> ledBank1Sent{};
  std::array<bool, kBank2 + 1> ledBank2{};
  std::array<bool, kBank2 + 1> ledBank2Sent{};
  std::array<QString, 2> lineText;
  std::array<QString, 2> tempText;
  std::array<double, 2> tempUntil{};
  std::array<double, 2> lastRefresh{};
  double scrollStart = 0;
  std::array<std::array<std::array<int, 2>, 13>, 2> charSent{};  // (B, A) by line and position 1..12
  std::array<int, 3> timeSent{};
  int numberSent = 0;
  double pitchSent = 0;
  bool pausedSent = false;
  int barSent = 0;
  double platterSpeedSent = 0;
  double motorOnSent = 0;
};

// The platter-speed estimate and platter-follow state of a deck.
struct Platter {
  double speed = 0;
  std::array<double, kTicks> tickTimes{};
  std::array<int, kTicks> tickCounts{};
  int tickIndex = 0;
  double smoothedTicks = 0;
  double speedWindow = 1000;
  double pos = 0;
  double posAt = 0;
  double correction = 0;
};

// The window's run-time state: made at the first use, gone when the window unloads.
struct State {
  State();
  std::array<std::array<bool, kDecks>, kNumbers> held{};
  std::array<std::array<double, kDecks>, kNumbers> pressTime{};
  std::array<std::array<double, kDecks>, kNumbers> lastControlValue{};
  std::array<int, kUnits> channelBase{};
  std::array<int, kDecks> knobMode{};
  std::array<double, kDecks> knobModeUntil{};
  std::array<std::array<int, 3>, kDecks> effectSlots{};
  bool paramKnobBrowser = true;
  std::array<int, kDecks> brakeMode{};
  double brakeSpeed = 3000;
  std::array<int, kDecks> functionMode{};
  std::array<double, kDecks> browseLedUntil{};
  std::array<double, kUnits> platterSettleUntil{};
  std::array<bool, kDecks> jogTouched{};
  std::array<int, kDecks> savedJogTouchState{};
  std::array<double, kDecks> lastFileCheck{};
  bool loaded = false;
  std::array<std::array<Side, kDecks>, kUnits> sides;
  std::array<Platter, kDecks> platters;
  bool stuckReported = false;
  std::array<int, 256> charMapA{};
  std::array<int, 256> charMapB{};
};

inline bool dnhc4500Connected = false;
inline std::array<void*, kUnits> denonMidiIn{};
inline std::array<void*, kUnits> denonMidiOut{};

State& state();
bool loaded();
void unload();

// The deck a side of a unit serves by the unit's pair, and the side of a deck on a unit (-1
// when the unit does not serve it).
int deckOf(int unit, int channel);
int sideOf(int unit, int deck);
int modeOf(int unit);

// The character map file: records of a character (UTF-8, optionally quoted), A and B; a
// record counts when it is one character whose Windows-1252 code is 255 or less.
void readCharMap(const QString& path);
// Where DN_Connect reads it: vfdcharmap.lst in the settings folder.
QString charMapPath();

// The steps of the brake/start time (250 ... 10000 ms), the echo length and the flanger length
// (in beats) up or down; a value past the last step stays.
double brakeSpeedStep(double speedMs, bool up);
double echoLengthStep(double beats, bool up);
double flangerLengthStep(double beats, bool up);
// Where a scrolled text of that many characters starts at a scroll step (150 ms each): on to
// its end, a pause, halfway back, then from its start.
int scrollWindowStart(int step, int length);

void DN_Connect();
void DN_Disconnect();
void setEffects();
void handleCuedMessages();
void noteDown(int unit, int channel, int note);
void noteUp(int unit, int channel, int note);
void CC(int unit, int channel, int controller, double value, int deckOverride, double timeMs);

// Outputs (denon_outputs.cpp).
int sendMidi(int unit, int deck, int data1, int data2);
void setDisplayText(int unit, int deck, int line, const QString& text, bool temporary, double durationMs);
void setTimeDisplay(int unit, int deck, int minutes, int seconds, int hundredths);
void setNumberDisplay(int unit, int deck, int number);
void setPitchDisplay(int unit, int deck, double value, bool isPitch);
void setRingLeds(int unit, int deck);
void updatePlatter(int unit, int deck);
void jwcUpdate(int deck, int ticks, double timeMs);
void platterFollow(int unit, int deck, double ticks, double timeMs);
void updateLeds();
void refreshAllLeds();
void clearAll();
void resetShadows();
// A temporary text on both lines of the deck's side of the unit.
void showText(int unit, int deck, const QString& line0, const QString& line1, double durationMs = 2000);

}  // namespace turnova::frmDNHC4500
