#pragma once
// The per-player records: decks 1 to 4 (index 0 to 3) and the preview player (index 4).
// Only the fields the shell reads and sets so far; the deck issue completes the record.
#include <QString>

#include <array>
#include <memory>

namespace turnova {

class CID3v2Tag;

struct DeckState {
  QString fileName;
  bool paused = true;
  float channelVolume = 0.0f;
  float cueLevel = 0.0f;
  float crossfaderGain = 0.0f;
  float mainGain = 0.0f;  // the gain last sent to the engine for the main output
  int crossfaderSide = 0;  // 1 left, 2 right, else none
  float pitchPercent = 0.0f;
  float pitchRange = 0.0f;
  double pan = 0.0;
  double fileSampleRate = 0.0;
  std::shared_ptr<CID3v2Tag> tag;
};

inline std::array<DeckState, 5> players;

}  // namespace turnova
