#pragma once
// Timecode vinyl control of a deck: switching a deck's timecode or line input on and off,
// handing the engine's two decoders of the deck their settings, relative and absolute
// tracking, the deck player's pitch smoothing, and the test for installed timecode data.
// Decks are 0-3, inputs 0-3 (the four inputDevice settings). User-interface thread only; the
// engine applies each call to its audio thread under its own locks.
#include <QString>

#include <array>

namespace turnova {

// Per deck: the timecode or line input is on, its timecode kind (timecode_kind.h), the input
// that feeds it, and the end of a pending super-relative start (ms of exactTimeMs, 0 none).
// Relative tracking is settings.vinylRelative.
inline std::array<bool, 4> vinylActive{};
inline std::array<int, 4> vinylKind{};
inline std::array<int, 4> vinylInput{};
inline std::array<double, 4> superRelativeUntil{};

// kind -1 takes the deck's defaultVinyl. Failures show a message and change nothing.
void startVinylControl(int deck, int input, int kind);
// Nothing happens while the deck's vinyl control is off.
void stopVinylControl(int deck);
// The pitch smoothing method and the deck's pitch variance to the deck player.
void applyPitchSmoothing(int deck);
// Both decoders of the deck to relative (or absolute) tracking; stores the flag.
void SetVinylRelative(int deck, bool relative);
// Any timecode data file in the program folder.
bool HasVinylControlData();
// Any deck runs vinyl control.
bool isVinylControlActive();

// The recording-device number an input text names ("DirectSound - 3 X" and "ASIO2 - 12 Y" name
// devices 2 and 11), or -1 for other texts.
int recordDeviceOfInput(const QString& inputText);

}  // namespace turnova
