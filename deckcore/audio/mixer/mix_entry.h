#pragma once
// What the output paths call of the engine state and the mix (the tables themselves:
// engine_state.h).
#include <cstdint>

#include "utils/relaxed.h"

namespace deckcore {

// The time information handed to the buffer-switch mix (filled by the output path).
struct AsioTimeInfo {
  double samplePosition = 0.0;  // frames since the driver started
  double systemTimeMs = 0.0;    // engine clock at the start of the buffer
  bool samplePositionValid = false;
  bool systemTimeValid = false;
};

// A channel slot: driver channel numbers (0-based, -1 none) of one input and output pair.
// Exports change slots under the mixer lock; the mix copies all four once per buffer and keeps
// the copy only when no change was in progress (else it uses the previous buffer's).
struct ChannelSlot {
  Relaxed<int> inputLeft{-1}, inputRight{-1}, outputLeft{-1}, outputRight{-1};
};

// ---- engine state ----
// First call in the process: every table to its start state, channel slot k to input and
// output pair (2k, 2k+1). Every call clears lastCallbackTime.
void resetEngineState();
ChannelSlot& channelSlot(int k);  // k 0-3
void enterMixerLock();
void leaveMixerLock();
// Sets the channel slot of decks 0-3 to -1: the main program prepares the decks again.
void unrouteDecks();
bool isMonoRecording();
void setMonoRecordingOption(bool on);
int engineRate();
void setEngineRate(int rate);
// Output chains of pairs 0 and 1, created at `rate` when missing, with the effects the
// starting path switches on (forBlockDevices: the device path's set, else the driver's).
void createOutputChains(double rate, bool forBlockDevices);
// Withdraws the output chains of pairs 0-3 under the mixer lock and deletes them after it.
void deleteOutputChains();

// ---- the mixes (the output's real-time thread; they never wait for the mixer lock: a
// control action in progress leaves the master playing) ----
// The buffer-switch mix: mixes one driver buffer half into the created output buffers of
// the driver state (deckcore/audio/output/asio_output.h). The output path stamps
// lastCallbackTime and averages the CPU usage around this call.
void asioMix(AsioTimeInfo* timeInfo, int bufferHalf, bool directProcess);
// The block-callback mix of a device: `buffer` holds lengthBytes of interleaved 16-bit
// frames; userValue = channels × 256 + selection (9: everything, 0 or 1: one deck).
// Returns the bytes written.
int bassMix(std::int16_t* buffer, int lengthBytes, int userValue);
// The second device's playback of the cue pair from the ring the main device fills.
int cueRingPlayback(std::int16_t* buffer, int lengthBytes, int userValue);
// Cue ring: the main device's mix writes it while writing is on; reset restarts the
// reader's pacing; free empties it (the caller holds the mixer lock, the outputs stopped).
void setCueRingWriting(bool on);
void resetCueRing();
void freeCueRing();

// ---- timecode input of a deck (the device path's recording) ----
// Creates the deck's decoder of that type (1: the second decoder, else the first) at the
// record rate when the deck has none.
void prepareTimecodeDecoder(int deck, int decoderType, double rate);
// The capture thread hands over stereo frames (engine float range, interleaved); the deck
// follows the decoded timecode on the output thread, never on the capture thread.
void feedTimecodeInput(int deck, const float* frames, int frameCount);
// Frames handed over for the deck and frames the mix has taken, since the process started.
std::uint32_t timecodeInputFramesHandedOver(int deck);
std::uint32_t timecodeInputFramesTaken(int deck);

}  // namespace deckcore
