#pragma once
// The pseudo-files of the program folder that stand for a live input rather than a file: a deck
// loaded with "input<n>.ogg" plays input pair n - 1 (line input), one loaded with
// "record<n>.ogg" records a live input into the deck. The buttons that build these names and
// LoadSong that recognises them use only these functions, so the two cannot drift apart.
#include <QString>

namespace turnova {

// programFolder/input<input + 1>.ogg, inputs counted from 0.
QString lineInputFile(int input);
// The input pair a loaded name stands for, or -1 when it is no line input. "input.ogg" is the
// deck's own input (input 0 for a deck outside 0-3); a number outside 1-4 means input 0.
int lineInputOfFile(int deck, const QString& path);

// programFolder/record<numberText>.ogg.
QString liveRecordingFile(const QString& numberText);
bool isLiveRecordingFile(const QString& path);
// The input pair a live-recording file records from (its number - 1).
int liveRecordingInput(const QString& path);

}  // namespace turnova
