// Placeholder bodies until the mixer is built: real channel slots, rate and lock; the mixes
// render silence; chains, cue ring and timecode decoders do nothing.
#include "audio/mixer/mix_entry.h"

#include <cstring>
#include <mutex>

#include "audio/output/asio_output.h"

namespace deckcore {
namespace {

std::mutex& mixerLock() {
  static std::mutex lock;
  return lock;
}
ChannelSlot slots[4];
int rate = 44100;
bool monoRecording = false;
bool stateReset = false;

}  // namespace

void resetEngineState() {
  setLastCallbackTime(0.0);
  if (stateReset) return;
  stateReset = true;
  for (int k = 0; k < 4; ++k) slots[k] = {2 * k, 2 * k + 1, 2 * k, 2 * k + 1};
}

ChannelSlot& channelSlot(int k) { return slots[k & 3]; }
void enterMixerLock() { mixerLock().lock(); }
void leaveMixerLock() { mixerLock().unlock(); }
void unrouteDecks() {}
bool isMonoRecording() { return monoRecording; }
void setMonoRecordingOption(bool on) { monoRecording = on; }
int engineRate() { return rate; }
void setEngineRate(int r) { rate = r; }
void createOutputChains(double, bool) {}
void deleteOutputChains() {}

void asioMix(AsioTimeInfo*, int bufferHalf, bool) {
  const AsioDriverState& d = asioDriver();
  const int frames = d.preferredBufferSize;
  for (int i = d.inputBufferCount; i < d.inputBufferCount + d.outputBufferCount; ++i) {
    const AsioBufferRecord& b = d.buffers[i];
    if (b.buffers[bufferHalf & 1])
      std::memset(b.buffers[bufferHalf & 1], 0,
                  static_cast<std::size_t>(frames) * asioSampleBytes(d.channels[i].type));
  }
}

int bassMix(std::int16_t* buffer, int lengthBytes, int) {
  std::memset(buffer, 0, static_cast<std::size_t>(lengthBytes));
  return lengthBytes;
}

int cueRingPlayback(std::int16_t* buffer, int lengthBytes, int) {
  std::memset(buffer, 0, static_cast<std::size_t>(lengthBytes));
  return lengthBytes;
}

void setCueRingWriting(bool) {}
void resetCueRing() {}
void freeCueRing() {}
void prepareTimecodeDecoder(int, int, double) {}
void feedTimecodeInput(int, const float*, int) {}

}  // namespace deckcore
