#pragma once
// The low-latency driver path: one driver (a JACK client, or the null device) whose
// buffers the buffer-switch mix fills in place. The driver state is written by the exports
// on the main program's thread while the driver is stopped, and read by the mix.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/audio_device.h"
#include "utils/relaxed.h"

namespace deckcore {

// Sample types as drivers report them; Float32 maps ±32768 to ±1.0.
using AsioSampleType = tnv::platform::SampleType;
int asioSampleBytes(AsioSampleType type);
// The types the mix converts to and from.
bool isMixableSampleType(AsioSampleType type);

struct AsioBufferRecord {
  bool isInput = false;
  int channel = 0;
  void* buffers[2] = {nullptr, nullptr};  // the two halves, set before each buffer switch
};

struct AsioChannelInfo {
  int channel = 0;
  bool isInput = false;
  bool isActive = false;
  int group = 0;
  AsioSampleType type = AsioSampleType::Float32;
  char name[32] = {};
};

struct AsioDriverState {
  std::string driverName;
  int inputChannels = 0, outputChannels = 0;
  int connectedOutputChannels = 0;  // of the outputs, those with a playback port to go to
  int minBufferSize = 0, maxBufferSize = 0, granularity = 0;
  // The frames of the buffer being mixed: the driver's thread writes it at every buffer switch.
  Relaxed<int> preferredBufferSize{0};
  double sampleRate = 0.0;
  bool wantsOutputReady = false;
  int inputLatency = 0, outputLatency = 0;
  int inputBufferCount = 0, outputBufferCount = 0;
  // Inputs first: output channel c is record inputBufferCount + c.
  std::vector<AsioBufferRecord> buffers;
  std::vector<AsioChannelInfo> channels;
  bool rateSupported[5] = {};  // 22050, 44100, 48000, 96000, 192000
};

const AsioDriverState& asioDriver();
bool asioRunning();
double lastCallbackTime();
void setLastCallbackTime(double ms);
double asioCpuUsage();
// The longest buffer switch since the last reset, in ms (benchmarks).
double asioWorstCallbackMs();
// The buffer-switch time below which the fraction q of them stayed since the last reset,
// in ms, to 10 us (benchmarks).
double asioCallbackPercentileMs(double q);
// The buffer switches since the last reset that took [i x 10 us, (i + 1) x 10 us); the last bin
// holds every longer one (benchmarks' histograms).
uint32_t asioCallbackBin(std::size_t i);
std::size_t asioCallbackBinCount();
void resetAsioWorstCallback();
// Buffer switches finished since the library loaded (tests tell a skipped period by it).
uint64_t asioCallbackCount();

// Installed drivers in list order.
std::vector<std::string> asioDriverNames();

}  // namespace deckcore
