#pragma once
// Offline rendering of a player, for checks and measurements: no audio device, the caller's
// thread renders frame after frame (the player then loads from its own render path).
#include <cstdint>
#include <string>
#include <vector>

namespace deckcore {

class Player;

// Renders frames output frames; the result is interleaved stereo floats in the 16-bit range.
std::vector<float> renderFrames(Player& player, int64_t frames);

// Writes interleaved 16-bit PCM as a RIFF/WAVE file (through a temporary file and a rename).
bool writeWav16(const std::string& path, const std::vector<int16_t>& samples, int channels,
                int rate);

// Renders frames output frames of the player to a 16-bit stereo WAV file at rate (rounded
// and clipped to 16 bits).
bool renderToWav(Player& player, int64_t frames, const std::string& path, int rate);

}  // namespace deckcore
