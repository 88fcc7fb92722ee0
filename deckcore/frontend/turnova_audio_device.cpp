// The front end's audio device base: buffers, rings, writers, the block run and the watchdog.
// Thread rules: see the header.
#include "frontend/turnova_audio_device.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "audio/mixer/sample_convert.h"
#include "effects/agc_limiter.h"
#include "frontend/turnova.h"

namespace deckcore {

using tnv::platform::AudioBlock;
using tnv::platform::SampleType;

// Growing frees the old block first, so its samples are lost and earlier copies of data dangle.
// The size counts floats, and a smaller request keeps both the buffer and its address.
void AlignedBlock::grow(int frames, bool zero) {
  if (frames > size) {
    std::free(data);
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t bytes = (static_cast<std::size_t>(frames) * sizeof(float) + 15) & ~std::size_t{15};
    // For 441 frames the 1764 bytes round up to 1776, which is 111 times 16.
    data = static_cast<float*>(std::aligned_alloc(16, bytes));
    size = frames;
    zero = true;  // a new buffer holds no stale samples of any kind
  }
  // Zeroing covers the whole block, not just the frames asked for, so a smaller request with zero
  // set also clears the tail.
  if (zero && data) std::memset(data, 0, static_cast<std::size_t>(size) * sizeof(float));
}

// Comparing rfind at position 0 with 0 tests for a prefix. An empty name counts as WASAPI, and a
// WaveIn name asked for as an output gets the empty kind.
std::string audioDeviceKind(const std::string& name, bool input) {
  if (name.empty() || name.rfind("WASAPI", 0) == 0) return "WASAPI";
  if (name.rfind("ASIO", 0) == 0) return "ASIO";
  if (input && name.rfind("WaveIn", 0) == 0) return "WaveIn";
  return {};
}

TurnovaAudioDevice::TurnovaAudioDevice(Turnova* ownerApp, const std::string& name, const std::string& kindPrefix,
                                       bool input)
    : owner(ownerApp), inputDevice(input), outputDevice(!input) {
  // The prefix is cut only when the name starts with it, so "ASIO - srv" and plain "srv" both end
  // up as "srv".
  name_ = !kindPrefix.empty() && name.rfind(kindPrefix, 0) == 0 ? name.substr(kindPrefix.size()) : name;
}

TurnovaAudioDevice::~TurnovaAudioDevice() = default;

double TurnovaAudioDevice::now() const {
  if (clock) return clock();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool TurnovaAudioDevice::matchesName(const std::string&) const { return true; }

// Returns false in every case, so an open can end with a return of this call. The stream is
// destroyed before the error is recorded.
bool TurnovaAudioDevice::failOpen(std::unique_ptr<tnv::platform::AudioDevice>& stream, std::string text) {
  stream.reset();
  errorFlag = true;
  errorText = std::move(text);
  return false;
}

bool TurnovaAudioDevice::startStream(std::unique_ptr<tnv::platform::AudioDevice>& stream,
                                     const std::string& failureText) {
  // A last check time of 0 means that no block has run yet: checkWatchdog then leaves the device
  // alone, and the first block in runBlock sets the baseline.
  lastCheckTime.store(0);
  framesCounted.store(0);
  // The flag goes up before the start because runBlock turns blocks of a device that is not open
  // into silence, and the first block may arrive before start returns.
  setOpen(true);
  std::string error;
  if (stream->start(&error)) return true;
  setOpen(false);
  return failOpen(stream, failureText.empty() ? error : failureText);
}

void TurnovaAudioDevice::closeStream(std::unique_ptr<tnv::platform::AudioDevice>& stream) {
  // Taking the lock waits for a block in progress. Once the flag is down, later blocks become
  // silence in runBlock, and the stream is stopped with the lock already released.
  lock();
  setOpen(false);
  unlock();
  if (stream) {
    stream->stop();
    stream.reset();
  }
}

void TurnovaAudioDevice::ensureBuffers(int frames) {
  // The rings change length and lose their contents here, so their positions go back to 0 with
  // them. A request of 512 frames gives rings of 2048; a later one of 256 changes just the block
  // size and leaves ringLength at 2048.
  if (frames > allocatedFrames) {
    for (int n = 0; n < 4; ++n) {
      deckLeft[n].grow(frames, false);
      deckRight[n].grow(frames, false);
      mixLeft[n].grow(frames, n == 3);
      mixRight[n].grow(frames, n == 3);
      ringLeft_[n].grow(4 * frames, true);
      ringRight_[n].grow(4 * frames, true);
      ringWrite_[n].store(0, std::memory_order_relaxed);
      ringRead_[n].store(0, std::memory_order_relaxed);
    }
    for (int h = 0; h < 3; ++h) {
      headphoneLeft_[h].grow(frames, true);
      headphoneRight_[h].grow(frames, true);
    }
    // Forwarding into a device of up to four times this rate.
    resampleLeft.grow(4 * frames + 4, true);
    resampleRight.grow(4 * frames + 4, true);
    scratchLeft.grow(frames, true);
    scratchRight.grow(frames, true);
    ringLength = 4 * frames;
    allocatedFrames = frames;
  }
  blockFrames = frames;
  streamFrames_.store(frames, std::memory_order_relaxed);
}

int TurnovaAudioDevice::inputAvailable(int pair) const {
  const int w = ringWrite_[pair & 3].load(std::memory_order_acquire);
  const int r = ringRead_[pair & 3].load(std::memory_order_acquire);
  int used = w - r;
  // The write position may have wrapped behind the read position: 76 - 300 is -224, and adding a
  // ring of 1024 gives 800 frames.
  if (used < 0) used += ringLength;
  return used;
}

bool TurnovaAudioDevice::pushInput(int pair, const float* left, const float* right, int count) {
  pair &= 3;
  if (ringLength <= 0) return false;
  count = std::min(count, ringLength);
  // The producer owns the write position, so a relaxed load is enough; the acquire on the read
  // position makes the consumer's finished copies visible before their space is reused.
  const int w = ringWrite_[pair].load(std::memory_order_relaxed);
  const int r = ringRead_[pair].load(std::memory_order_acquire);
  int used = w - r;
  if (used < 0) used += ringLength;
  const int free = ringLength - used;
  // Equal positions mean an empty ring, so a block that would fill it exactly is refused too and
  // the ring holds at most ringLength - 1 frames. With 300 of 1024 used, 724 are free: 723 fit,
  // 724 do not.
  if (count >= free) return false;
  // The copy is split at the ring's end: 800 frames from position 300 of 1024 put 724 at the end
  // and 76 at the start.
  const int first = std::min(count, ringLength - w);
  std::memcpy(ringLeft_[pair].data + w, left, static_cast<std::size_t>(first) * sizeof(float));
  std::memcpy(ringRight_[pair].data + w, right, static_cast<std::size_t>(first) * sizeof(float));
  if (count > first) {
    std::memcpy(ringLeft_[pair].data, left + first, static_cast<std::size_t>(count - first) * sizeof(float));
    std::memcpy(ringRight_[pair].data, right + first, static_cast<std::size_t>(count - first) * sizeof(float));
  }
  // Published after the copies, so a consumer that sees the new position also sees the samples.
  ringWrite_[pair].store((w + count) % ringLength, std::memory_order_release);
  return true;
}

bool TurnovaAudioDevice::popInput(int pair, float* left, float* right, int count) {
  pair &= 3;
  if (ringLength <= 0 || count > inputAvailable(pair)) return false;
  const int r = ringRead_[pair].load(std::memory_order_relaxed);
  const int first = std::min(count, ringLength - r);
  std::memcpy(left, ringLeft_[pair].data + r, static_cast<std::size_t>(first) * sizeof(float));
  std::memcpy(right, ringRight_[pair].data + r, static_cast<std::size_t>(first) * sizeof(float));
  if (count > first) {
    std::memcpy(left + first, ringLeft_[pair].data, static_cast<std::size_t>(count - first) * sizeof(float));
    std::memcpy(right + first, ringRight_[pair].data, static_cast<std::size_t>(count - first) * sizeof(float));
  }
  // Released after the copies, since the producer may overwrite these frames as soon as it sees
  // the new position.
  ringRead_[pair].store((r + count) % ringLength, std::memory_order_release);
  return true;
}

void TurnovaAudioDevice::copyHeadphones(int frames, TurnovaAudioDevice* target) {
  if (!target || target->allocatedFrames <= 0) return;
  // Limited by the caller's count, the target's slot length and this device's own block, as the
  // two devices may run different block sizes.
  const int n = std::min({frames, target->allocatedFrames, blockFrames});
  const int back = target->headphoneBack_;
  std::memcpy(target->headphoneLeft_[back].data, mixLeft[3].data, static_cast<std::size_t>(n) * sizeof(float));
  std::memcpy(target->headphoneRight_[back].data, mixRight[3].data, static_cast<std::size_t>(n) * sizeof(float));
  target->headphoneFrames_[back] = n;
  // The filled slot is swapped in with its fresh bit, and the slot that was shared becomes the
  // next one to fill. From the initial state, back slot 0 is stored as 4 and slot 1 comes back. If
  // the target had not taken the previous block, that block is overwritten next, so the newest one
  // wins.
  const int previous = target->headphoneShared_.exchange(back | kFreshBlock, std::memory_order_acq_rel);
  target->headphoneBack_ = previous & ~kFreshBlock;
}

int TurnovaAudioDevice::outputChannelsNeeded() const {
  int highest = 0;
  for (int n = 0; n < 4; ++n) {
    // An unset channel is -1 and adds 0 here. Decks count when they are on this device or when it
    // does not mix; the mix pairs count in both cases.
    if (decksOnDevice[n] || !mixes)
      highest = std::max({highest, deckOutputChannels[n][0] + 1, deckOutputChannels[n][1] + 1});
    highest = std::max({highest, mixOutputChannels[n][0] + 1, mixOutputChannels[n][1] + 1});
  }
  return std::max(highest, 1);
}

namespace {

// Both channels must fit, so an unset -1 or an index equal to the channel count rejects the whole
// pair.
bool channelsFit(int left, int right, int channels) {
  return left >= 0 && right >= 0 && left < channels && right < channels;
}

}  // namespace

void TurnovaAudioDevice::writeOutput(void* target, int frames, const float* left, const float* right, int leftChannel,
                                     int rightChannel) {
  // The channel count and sample type are the device's own, not the block's, so they must describe
  // the target. Frame 2, channel 3 of a four-channel buffer is sample 2 * 4 + 3 = 11.
  const int channels = outputChannelCount;
  if (!target || !channelsFit(leftChannel, rightChannel, channels)) return;
  for (int i = 0; i < frames; ++i) {
    writeDriverSample(sampleType, target, i * channels + leftChannel, left[i]);
    writeDriverSample(sampleType, target, i * channels + rightChannel, right[i]);
  }
}

void TurnovaAudioDevice::addOutput(void* target, int frames, const float* left, const float* right, int leftChannel,
                                   int rightChannel) {
  const int channels = outputChannelCount;
  if (!target || !channelsFit(leftChannel, rightChannel, channels)) return;
  for (int i = 0; i < frames; ++i) {
    const int l = i * channels + leftChannel, r = i * channels + rightChannel;
    // The old sample is converted back to float, added to and converted again. If both channels
    // are the same, the right sample is added on top of the left.
    writeDriverSample(sampleType, target, l, readDriverSample(sampleType, target, l) + left[i]);
    writeDriverSample(sampleType, target, r, readDriverSample(sampleType, target, r) + right[i]);
  }
}

void TurnovaAudioDevice::readInputs(const AudioBlock& block) {
  for (int p = 0; p < 4; ++p) readInputPair(block, p, inputChannels[p][0], inputChannels[p][1]);
}

void TurnovaAudioDevice::readInputPair(const AudioBlock& block, int p, int lc, int rc) {
  const int frames = std::min(block.frames, blockFrames);
  // A pair without channels is skipped with its ring untouched, so frames that another device
  // pushed into it stay there.
  if (!channelsFit(lc, rc, block.inputChannels) || !block.inputs || ringLength < frames) return;
  // The block's input is the pair's ring from its start: the callback reads it at once.
  float* l = ringLeft_[p].data;
  float* r = ringRight_[p].data;
  for (int i = 0; i < frames; ++i) {
    if (block.interleaved) {
      l[i] = readDriverSample(block.type, block.inputs[0], i * block.inputChannels + lc);
      r[i] = readDriverSample(block.type, block.inputs[0], i * block.inputChannels + rc);
    } else {
      l[i] = readDriverSample(block.type, block.inputs[lc], i);
      r[i] = readDriverSample(block.type, block.inputs[rc], i);
    }
  }
  // Both positions are set outright rather than advanced: each block replaces what the ring held
  // before.
  ringRead_[p].store(0, std::memory_order_relaxed);
  ringWrite_[p].store(frames, std::memory_order_release);
}

void TurnovaAudioDevice::writeOutputs(const AudioBlock& block) {
  const int frames = std::min(block.frames, blockFrames);
  if (!block.outputs || block.outputChannels <= 0) return;
  // Interleaved: the one buffer; one buffer a channel: the array of them.
  void* target = block.interleaved ? block.outputs[0] : const_cast<void*>(static_cast<const void*>(block.outputs));
  // The mix pairs go first and the decks after them, and writeOutput replaces samples, so a deck
  // routed to a mix channel takes that channel over.
  for (int p = 0; p < 4; ++p)
    writeOutput(target, frames, mixLeft[p].data, mixRight[p].data, mixOutputChannels[p][0], mixOutputChannels[p][1]);
  // Decks that share a left channel were summed into the lowest; it is written once.
  std::uint64_t written = 0;
  for (int d = 0; d < 4; ++d) {
    const int lc = deckOutputChannels[d][0];
    // The bit for a left channel marks it as written. With decks 0 and 1 both on channel 0, deck 0
    // sets bit 0 and deck 1 is skipped; the limit of 64 keeps the shift inside the mask.
    if (!decksOnDevice[d] || lc < 0 || lc >= 64 || (written >> lc & 1)) continue;
    written |= std::uint64_t{1} << lc;
    writeOutput(target, frames, deckLeft[d].data, deckRight[d].data, lc, deckOutputChannels[d][1]);
  }
}

void TurnovaAudioDevice::writeSilence(const AudioBlock& block) {
  if (!block.outputs || block.outputChannels <= 0 || block.frames <= 0) return;
  const int bytes = tnv::platform::bytesPerSample(block.type) * block.frames;
  if (block.interleaved)
    std::memset(block.outputs[0], 0, static_cast<std::size_t>(bytes) * static_cast<std::size_t>(block.outputChannels));
  else
    for (int c = 0; c < block.outputChannels; ++c) std::memset(block.outputs[c], 0, static_cast<std::size_t>(bytes));
}

void TurnovaAudioDevice::runBlock(const AudioBlock& block) {
  // A block the main thread holds the lock for, or waits for, is silence (see lock()).
  if (lockWaiters_.load(std::memory_order_seq_cst) > 0 || !tryLock()) {
    silentBlocks.fetch_add(1, std::memory_order_relaxed);
    writeSilence(block);
    return;
  }
  const double start = now();
  // A block of a size the buffers were not made for (a server that changed its period) is
  // silence until the main thread reopens the device: growing here would allocate.
  if (!isOpen() || block.frames > allocatedFrames || block.frames <= 0) {
    writeSilence(block);
    // Only the oversized block asks for a restart; a closed device or an empty block just gets
    // silence.
    if (block.frames > allocatedFrames) restartRequest.store(true, std::memory_order_relaxed);
    unlock();
    return;
  }
  blockFrames = block.frames;
  streamFrames_.store(block.frames, std::memory_order_relaxed);
  readInputs(block);
  if (owner) owner->processAudio(this);
  // The headphone mix another device handed over: its newest block, or the last one again.
  if (!mixes) {
    // The relaxed load only peeks at the fresh bit; the exchange does the acquiring. Without a
    // fresh block the front slot stays and is played again.
    if (headphoneShared_.load(std::memory_order_relaxed) & kFreshBlock)
      headphoneFront_ = headphoneShared_.exchange(headphoneFront_, std::memory_order_acq_rel) & ~kFreshBlock;
    const int n = std::min(headphoneFrames_[headphoneFront_], blockFrames);
    std::memcpy(mixLeft[3].data, headphoneLeft_[headphoneFront_].data, static_cast<std::size_t>(n) * sizeof(float));
    std::memcpy(mixRight[3].data, headphoneRight_[headphoneFront_].data, static_cast<std::size_t>(n) * sizeof(float));
  }
  // writeOutputs touches routed channels only, so the others need clearing first or they would
  // play whatever the buffer held.
  writeSilence(block);
  writeOutputs(block);
  unlock();

  const double end = now();
  framesCounted.fetch_add(block.frames, std::memory_order_relaxed);
  const double periodMs = block.frames * 1000.0 / sampleRate;
  const double load = load_.load(std::memory_order_relaxed);
  // The running average gives a new block one hundredth: 1 ms of work in a 5.33 ms period is
  // 0.1875 and adds 0.001875.
  load_.store((end - start) / periodMs * 0.01 + load * 0.99, std::memory_order_relaxed);
  const double last = lastCheckTime.load(std::memory_order_relaxed);
  // The first block after a start only sets the time and clears the count, so later windows run
  // from the end of one block to the end of another.
  if (last <= 0) {
    lastCheckTime.store(end, std::memory_order_relaxed);
    framesCounted.store(0, std::memory_order_relaxed);
  } else if (end - last > 1000) {
    const double expected = (end - last) / 1000.0 * sampleRate;
    const int counted = framesCounted.load(std::memory_order_relaxed);
    // The rate may be off in either direction by 2 percent: at 48000 Hz a window of 1005 ms
    // expects 48240 frames, so a difference above about 965 counts. Nothing is counted while a
    // restart is pending.
    if (expected > 0 && std::abs(expected - counted) / expected > 0.02 && !restartRequest.load()) {
      // fetch_add returns the old value, so the 4th, 8th and 12th deviation ask for a restart.
      // They need not follow each other, as good windows do not reset the count.
      if (deviationCount.fetch_add(1, std::memory_order_relaxed) % 4 == 3) {
        restartCount.fetch_add(1, std::memory_order_relaxed);
        restartRequest.store(true, std::memory_order_relaxed);
      }
    }
    framesCounted.store(0, std::memory_order_relaxed);
    lastCheckTime.store(end, std::memory_order_relaxed);
  }
}

void TurnovaAudioDevice::restart() {
  close();
  // After more than ten counted restarts the device gives up exclusive mode before it opens again.
  if (restartCount.load() > 10 && exclusive) exclusive = false;
  lastCheckTime.store(0, std::memory_order_relaxed);
  framesCounted.store(0, std::memory_order_relaxed);
  // A device that cannot open now (a server that went away) is tried again by the watchdog.
  retryOpen_ = !open();
  lastRetry_ = now();
}

int TurnovaAudioDevice::checkWatchdog() {
  // Only a device whose restart failed gets here; one that was closed on purpose has retryOpen_
  // false and stays closed.
  if (!isOpen() && retryOpen_) {
    if (now() - lastRetry_ < 2000) return -1;
    // Stored before the attempt, so a failed open also starts a new wait of two seconds.
    lastRetry_ = now();
    if (!open()) return -1;
    retryOpen_ = false;
    return -3;
  }
  const double last = lastCheckTime.load(std::memory_order_relaxed);
  if (!isOpen() || last <= 0) return -1;
  // The result is -2 even if the reopening failed; the retry branch above takes over from the next
  // call.
  if (restartRequest.load(std::memory_order_relaxed)) {
    restart();
    restartRequest.store(false, std::memory_order_relaxed);
    return -2;
  }
  // A running stream renews the check time about once a second in runBlock, so a time more than 5
  // s old means that blocks stopped coming.
  if (now() - last > 5000 && framesCounted.load(std::memory_order_relaxed) < 44100) {
    deviationCount.fetch_add(1);
    restartCount.fetch_add(1);
    restart();
    return -3;
  }
  return 0;
}

}  // namespace deckcore
