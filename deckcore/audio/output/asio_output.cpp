/*
 * Runs one audio driver at a time and hands each of its buffers to the mix. Creating a driver
 * finds it by name, opens it, describes its channels, builds the output chains and only then
 * starts it; from there the device's thread calls bufferSwitch for every block. Everything lives
 * in one static DriverPath: the setup calls fill its driver state, and the audio thread publishes
 * timing figures through atomics that other threads may read at any moment. Teardown goes the
 * other way round, stopping the device before the chains are deleted.
 */
#include "audio/output/asio_output.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "audio/mixer/engine_state.h"
#include "audio/mixer/mix_entry.h"
#include "deckcore/output.h"
#include "platform/system/monotonic_clock.h"
#include "utils/thread_start.h"

namespace deckcore {
namespace {

// The order is shared with rateSupported in the driver state: entry i there answers for rate i
// here.
constexpr int kProbedRates[5] = {22050, 44100, 48000, 96000, 192000};
constexpr int kMaxChannels = 32;
constexpr int kNotPresent = -1000;  // the driver interface's "not present" answer
// 2000 bins of 0.01 ms cover buffer switches up to 20 ms.
constexpr std::size_t kCallbackBins = 2000;
constexpr double kCallbackBinMs = 0.01;
constexpr const char* kNullDriver = "Null output";

struct DriverPath {
  AsioDriverState state;
  std::unique_ptr<tnv::platform::AudioDevice> device;
  bool running = false;
  // Flipped at the start of every buffer switch, so starting from 1 makes the first buffer half 0.
  int half = 1;
  double samplePosition = 0.0;
  // 0 stands for no buffer switch since the driver was destroyed.
  std::atomic<double> lastCallback{0.0};
  std::atomic<double> cpuUsage{0.0};  // kept across restarts
  std::atomic<double> worstCallbackMs{0.0};  // written by the audio thread alone
  // Buffer-switch times in 10-us bins (the last bin holds everything longer), for the
  // benchmarks' percentiles; counted by the audio thread alone.
  std::array<std::atomic<uint32_t>, kCallbackBins> callbackBins{};
  std::atomic<uint64_t> callbacks{0};  // buffer switches finished, never reset
  double engineRateDouble = 44100.0;
};

DriverPath& path() {
  static DriverPath p;
  return p;
}

// The driver's real-time thread: hand the driver's buffers to the mix as the current half.
bool bufferSwitch(const tnv::platform::AudioBlock& block, void*) {
  DriverPath& p = path();
  AsioDriverState& d = p.state;
  const double t0 = tnv::platform::monotonicMs();
  p.half ^= 1;
  // Taken from the block on every switch, so the mix works with the length actually delivered
  // rather than the one asked for at open.
  d.preferredBufferSize = block.frames;
  // The records carry the device's own pointers, replaced on every switch; nothing is copied. The
  // const_cast is needed because one record type serves inputs and outputs.
  for (int i = 0; i < d.inputBufferCount; ++i)
    d.buffers[i].buffers[p.half] = const_cast<void*>(block.inputs[i]);
  for (int i = 0; i < d.outputBufferCount; ++i)
    d.buffers[d.inputBufferCount + i].buffers[p.half] = block.outputs[i];
  AsioTimeInfo time;
  time.samplePosition = p.samplePosition;
  time.systemTimeMs = t0;
  time.samplePositionValid = time.systemTimeValid = true;
  asioMix(&time, p.half, true);
  p.samplePosition += block.frames;
  const double now = tnv::platform::monotonicMs();
  // Time spent as a percentage of the time the block lasts: 256 frames at 48000 Hz last 5.33 ms,
  // so a switch of 1.33 ms counts as 25.
  const double usage = (now - t0) / 1000.0 * 100.0 / (block.frames / d.sampleRate);
  // A running average that gives the newest value one fifth: 25 after an average of 10 gives (25 +
  // 40) / 5 = 13.
  p.cpuUsage.store((usage + 4 * p.cpuUsage.load(std::memory_order_relaxed)) / 5,
                   std::memory_order_relaxed);
  p.lastCallback.store(now, std::memory_order_relaxed);
  if (now - t0 > p.worstCallbackMs.load(std::memory_order_relaxed))
    p.worstCallbackMs.store(now - t0, std::memory_order_relaxed);
  // A switch of 1.234 ms falls in bin 123. The floor at 0 keeps a negative difference from being
  // cast to an unsigned index, and the cap sends long switches to the last bin.
  const auto bin = std::min(kCallbackBins - 1, static_cast<std::size_t>(std::max(0.0, now - t0) / kCallbackBinMs));
  p.callbackBins[bin].store(p.callbackBins[bin].load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  // Stored last and with release, which pairs with the acquire in asioCallbackCount: a thread that
  // sees the new count also sees the timing figures of that buffer. A plain load and store is
  // enough because no other thread writes the counter.
  p.callbacks.store(p.callbacks.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  return true;
}

// Pulls routes back into the open driver's channel range. Slot 0 falls back to channel 0 on the
// left and 1 on the right, while the other slots are switched off with -1. With 8 outputs, a
// request for 8 and 9 becomes 0 and 1 in slot 0 but -1 and -1 in slot 2. A channel that is already
// -1 stays so.
void clampChannelSlots() {
  const AsioDriverState& d = path().state;
  for (int k = 0; k < 4; ++k) {
    ChannelSlot& s = channelSlot(k);
    auto clamp = [&](Relaxed<int>& channel, int side, int count) {
      if (channel >= count) channel = k == 0 ? side : -1;
    };
    clamp(s.inputLeft, 0, d.inputChannels);
    clamp(s.inputRight, 1, d.inputChannels);
    clamp(s.outputLeft, 0, d.outputChannels);
    clamp(s.outputRight, 1, d.outputChannels);
  }
}

std::unique_ptr<tnv::platform::AudioDevice> loadDriver(const std::string& name, std::string* error) {
  if (name == kNullDriver) {
    tnv::platform::NullDeviceOptions options;
    options.inputChannels = 2;
    options.outputChannels = 8;
    return tnv::platform::openNullDevice(options);
  }
  return tnv::platform::openJackDevice("Turnova", error);
}

// Returns 0, or a negative step code: -1 for a name not in the list (null included), -2 when the
// device cannot be loaded, -3 for no outputs or an unusable rate, -4 when opening fails, -6 for a
// sample type the mix cannot handle and -5 when starting fails. From -3 on the device stays loaded
// until dsp_asio_destroy or another create replaces it.
int createDriver(const char* driverName) {
  DriverPath& p = path();
  resetEngineState();
  if (p.running) dsp_asio_destroy();
  const std::string name = driverName ? driverName : "";
  const auto names = asioDriverNames();
  if (std::find(names.begin(), names.end(), name) == names.end()) return -1;
  std::string error;
  p.device = loadDriver(name, &error);
  if (!p.device) return -2;
  AsioDriverState& d = p.state;
  // The channel and buffer records below are appended, so those of a previous driver must go
  // first.
  d = AsioDriverState{};
  d.driverName = name;
  const bool isNull = name == kNullDriver;
  d.inputChannels = std::min(p.device->availableInputChannels(), kMaxChannels);
  d.outputChannels = std::min(p.device->availableOutputChannels(), kMaxChannels);
  d.connectedOutputChannels = std::min(p.device->connectedOutputChannels(), d.outputChannels);
  if (d.outputChannels <= 0) return -3;

  tnv::platform::AudioStreamConfig config;
  config.inputChannels = d.inputChannels;
  config.outputChannels = d.outputChannels;
  // Only a request: the device may open at another rate, so the code below goes by the
  // configuration it reports back.
  config.sampleRate = engineRate() > 0 && engineRate() <= 192000 ? engineRate() : 44100;
  config.bufferFrames = 256;
  config.type = tnv::platform::SampleType::Float32;
  if (!p.device->open(config, &bufferSwitch, nullptr, &error)) return -4;
  const auto& opened = p.device->config();
  d.sampleRate = opened.sampleRate;
  if (d.sampleRate <= 0 || d.sampleRate > 192000) return -3;
  // The server's rate rules: the chains and players made from here on run at it, so effects
  // that count time in samples (the echo's delay) keep their length.
  setEngineRate(static_cast<int>(d.sampleRate));
  p.engineRateDouble = d.sampleRate;
  for (int i = 0; i < 5; ++i)  // the null device runs at any rate; a server at its own
    d.rateSupported[i] = isNull || kProbedRates[i] == static_cast<int>(d.sampleRate);
  d.minBufferSize = d.maxBufferSize = d.preferredBufferSize = opened.bufferFrames;
  d.granularity = 0;
  d.inputBufferCount = d.inputChannels;
  d.outputBufferCount = d.outputChannels;
  // Inputs first, then outputs, as the buffer switch and the parameter queries expect. With 2
  // inputs and 8 outputs, record 2 is output channel 0, named "out 1".
  for (int i = 0; i < d.inputChannels + d.outputChannels; ++i) {
    AsioBufferRecord record;
    record.isInput = i < d.inputChannels;
    record.channel = record.isInput ? i : i - d.inputChannels;
    d.buffers.push_back(record);
    AsioChannelInfo info;
    info.channel = record.channel;
    info.isInput = record.isInput;
    info.isActive = true;
    info.type = opened.type;
    std::snprintf(info.name, sizeof info.name, "%s %d", record.isInput ? "in" : "out",
                  record.channel + 1);
    d.channels.push_back(info);
  }
  // A type the mix cannot write would run silently while reporting success.
  if (!isMixableSampleType(opened.type)) return -6;
  // Routing, chains, half and position are all settled before start, because the device's thread
  // may enter bufferSwitch as soon as it runs.
  unrouteDecks();
  createOutputChains(d.sampleRate, false);
  clampChannelSlots();
  p.half = 1;
  p.samplePosition = 0.0;
  if (!p.device->start(&error)) return -5;
  // A server knows the latencies only once our ports are connected.
  d.inputLatency = p.device->inputLatencyFrames();
  d.outputLatency = p.device->outputLatencyFrames();
  p.running = true;
  stopAtUnload(&p, [](void*) { dsp_asio_destroy(); });
  return 0;
}

}  // namespace

int asioSampleBytes(AsioSampleType type) { return tnv::platform::bytesPerSample(type); }

bool isMixableSampleType(AsioSampleType type) {
  switch (type) {
    case AsioSampleType::Int16:
    case AsioSampleType::Int24Packed:
    case AsioSampleType::Int32:
    case AsioSampleType::Float32:
    case AsioSampleType::Int24In32: return true;
  }
  return false;
}

// A reference to the live state, not a snapshot: the next create overwrites what it refers to.
const AsioDriverState& asioDriver() { return path().state; }
bool asioRunning() { return path().running; }
double lastCallbackTime() { return path().lastCallback.load(std::memory_order_relaxed); }
void setLastCallbackTime(double ms) { path().lastCallback.store(ms, std::memory_order_relaxed); }
double asioCpuUsage() { return path().cpuUsage.load(std::memory_order_relaxed); }
uint64_t asioCallbackCount() { return path().callbacks.load(std::memory_order_acquire); }
double asioWorstCallbackMs() { return path().worstCallbackMs.load(std::memory_order_relaxed); }
// Clears the worst time and the histogram only; the CPU average and the callback count carry on.
void resetAsioWorstCallback() {
  path().worstCallbackMs.store(0.0, std::memory_order_relaxed);
  for (auto& bin : path().callbackBins) bin.store(0, std::memory_order_relaxed);
}
// Walks the histogram until more than q of the switches are behind it and returns that bin's upper
// edge. With 4 switches and q = 0.5, wanted is 2, so the bin holding the third shortest decides;
// if that is bin 123 the answer is 1.24 ms. No switches give 0, and running off the end gives 20
// ms.
double asioCallbackPercentileMs(double q) {
  uint64_t total = 0;
  for (const auto& bin : path().callbackBins) total += bin.load(std::memory_order_relaxed);
  if (total == 0) return 0.0;
  const auto wanted = static_cast<uint64_t>(q * static_cast<double>(total));
  uint64_t seen = 0;
  for (std::size_t i = 0; i < kCallbackBins; ++i) {
    seen += path().callbackBins[i].load(std::memory_order_relaxed);
    if (seen > wanted) return static_cast<double>(i + 1) * kCallbackBinMs;
  }
  return static_cast<double>(kCallbackBins) * kCallbackBinMs;
}

uint32_t asioCallbackBin(std::size_t i) {
  return i < kCallbackBins ? path().callbackBins[i].load(std::memory_order_relaxed) : 0;
}
std::size_t asioCallbackBinCount() { return kCallbackBins; }

// The null output is appended last whatever the servers answer, so the list is never empty and
// index 0 is a JACK server whenever one is found.
std::vector<std::string> asioDriverNames() {
  std::vector<std::string> names;
  for (const std::string& server : tnv::platform::jackServerNames())
    names.push_back("JACK (" + server + ")");
  names.push_back(kNullDriver);
  return names;
}

}  // namespace deckcore

using namespace deckcore;

// Exceptions end here rather than crossing the exported interface, and report the same -2 as a
// device that cannot be loaded.
DECKCORE_API int dsp_asio_create(const char* driverName) {
  try {
    return createDriver(driverName);
  } catch (...) {
    return -2;
  }
}

// The order matters: the chains may be deleted only once no buffer switch can still be mixing
// through them, and the callback time is zeroed after the stop so a late buffer cannot overwrite
// it. With nothing loaded, both blocks are skipped. The driver state is kept, so the rate and
// channel queries still answer for the last driver.
DECKCORE_API void dsp_asio_destroy() {
  try {
    DriverPath& p = path();
    if (p.device) {  // also a driver a failed create left loaded
      p.device->stop();  // the buffer switch has returned and will not run again
      p.device->close();
      p.device.reset();
    }
    if (p.running) {
      deleteOutputChains();
      p.running = false;
    }
    setLastCallbackTime(0.0);
    forgetAtUnload(&p);
  } catch (...) {
  }
}

// A rate outside the probed list, such as 88200, answers 0, as does every rate before a driver has
// been opened.
DECKCORE_API int dsp_asio_canSamplerate(int rate) {
  for (int i = 0; i < 5; ++i)
    if (kProbedRates[i] == rate) return path().state.rateSupported[i] ? 1 : 0;
  return 0;
}

DECKCORE_API int dsp_asio_setSamplerate(int rate) {
  // Takes effect even while a driver runs, and is the rate the next create asks the device for.
  setEngineRate(rate);
  path().engineRateDouble = rate;
  // A running server's rate is a fact, not a wish: only a stopped driver takes the new rate.
  if (!path().running) path().state.sampleRate = rate;
  return 0;
}

DECKCORE_API int dsp_asio_getSampleRate() {
  const double rate = path().state.sampleRate;
  // The engine's rate stands in while the driver state holds none.
  return rate != 0 ? static_cast<int>(rate) : engineRate();
}

DECKCORE_API double dsp_asio_getASIOParameter(int id) {
  const AsioDriverState& d = path().state;
  switch (id) {
    case 0: return d.outputChannels;
    case 1: return d.inputChannels;
    case 2: return d.outputLatency;
    case 3: return d.inputLatency;
    case 4: return d.sampleRate;
    case 5:
      // Outputs follow the inputs, so the first output's type is at index inputBufferCount.
      return d.outputBufferCount > 0 ? static_cast<int>(d.channels[d.inputBufferCount].type) : 0;
    case 6: return d.channels.empty() ? 0 : static_cast<int>(d.channels[0].type);
    case 7: return d.connectedOutputChannels;
    default: return 0;
  }
}

DECKCORE_API int dsp_asio_ShowControlPanel() { return kNotPresent; }

// Slots outside 0 to 3 are ignored. Channels are checked against the current driver's counts,
// which are 0 before any driver is opened, so routes should be set after dsp_asio_create.
DECKCORE_API void dsp_asio_setChannels(int slot, int inputLeft, int inputRight, int outputLeft,
                                       int outputRight) {
  if (slot < 0 || slot > 3) return;
  // Under the mixer lock, so the mix never copies a pair with one side changed.
  MixerLockHold hold;
  channelSlot(slot) = {inputLeft, inputRight, outputLeft, outputRight};
  clampChannelSlots();
}

// Under JACK the route is a connection between the server's physical ports, made or removed
// by a short-lived client of its own; "not present" when no server answers.
DECKCORE_API int dsp_asio_setDirectMonitoring(int inputChannel, int outputChannel, double gain) {
  // The gain works only as a switch: 0.01 and above asks for the connection, anything less for its
  // removal.
  return tnv::platform::jackRouteCaptureToPlayback(inputChannel, outputChannel, gain >= 0.01);
}

// The buffer must have room for 33 bytes, as up to 32 characters and a terminator are written. The
// result is the length without the terminator; a bad index or null buffer returns -1 and writes
// nothing.
DECKCORE_API int getAsioDriverName(int index, char* buffer) {
  try {
    const auto names = asioDriverNames();
    if (!buffer || index < 0 || static_cast<std::size_t>(index) >= names.size()) return -1;
    const std::string& name = names[index];
    const std::size_t length = std::min<std::size_t>(name.size(), 32);
    std::memcpy(buffer, name.data(), length);
    buffer[length] = '\0';
    return static_cast<int>(length);
  } catch (...) {
    return -1;
  }
}

DECKCORE_API double getASIOCPUUsage() { return asioCpuUsage(); }
DECKCORE_API double getASIOLastCallbackTime() { return lastCallbackTime(); }
