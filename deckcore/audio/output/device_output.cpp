/*
 * Opens one or two output devices, lets their real-time callbacks pull the mix, and runs up to
 * four capture streams that feed timecode decoders. A start goes through initDevices, which opens
 * the devices, builds the output chains and then starts the streams; from then on deviceMix runs
 * on each device's own thread. Closing goes the other way: callbacks stop first, then chains and
 * cue ring go, then the devices. Device numbers are positions in lists that are rebuilt at each
 * call, with the null device last, so naming and opening must count alike. The exports with a try
 * block turn exceptions into return values.
 */
#include "audio/output/device_output.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "audio/mixer/mix_entry.h"
#include "deckcore/output.h"
#include "platform/system/monotonic_clock.h"
#include "utils/thread_start.h"

namespace deckcore {
namespace {

using tnv::platform::AudioBlock;
using tnv::platform::AudioDevice;

constexpr const char* kNullOutput = "Null output";
constexpr const char* kNullInput = "Null input";

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// One playing device: its stream's user value says what the mix puts on it.
struct PlayingDevice {
  // Null while the slot is unused; every user of the slots tests this first.
  std::unique_ptr<AudioDevice> device;
  // Written by startStream before the stream opens, because deviceMix reads it without a lock.
  int userValue = 0;
  bool playsCueRing = false;
};

// Slot 0 is the main device. Slot 1 stays empty when one device plays.
struct DevicePath {
  PlayingDevice devices[2];
  double rate = 0.0;
};

// Built at first use. Its address is also the key under which the unload handler is registered and
// forgotten.
DevicePath& outputs() {
  static DevicePath p;
  return p;
}

// The device's real-time thread.
bool deviceMix(const AudioBlock& block, void* user) {
  const auto* d = static_cast<const PlayingDevice*>(user);
  auto* samples = static_cast<std::int16_t*>(block.outputs[0]);
  // Two bytes per 16-bit sample: 480 frames on 4 channels make 3840 bytes.
  const int bytes = block.frames * block.outputChannels * 2;
  if (d->playsCueRing)
    cueRingPlayback(samples, bytes, d->userValue);
  else
    bassMix(samples, bytes, d->userValue);
  return true;
}

// The cards' own devices, by their ALSA names, for exclusive use.
std::vector<std::string> cardDeviceNames() {
  std::vector<std::string> names;
  for (const auto& d : tnv::platform::portAudioOutputDevices()) {
    std::string alsa = tnv::platform::alsaHardwareName(d.name);
    // Devices without an ALSA name are left out, so an exclusive index can differ from the index
    // of the same device in the system list.
    if (!alsa.empty()) names.push_back(std::move(alsa));
  }
  return names;
}

std::unique_ptr<AudioDevice> openNullOutput() {
  tnv::platform::NullDeviceOptions options;
  options.inputChannels = 0;
  // Four channels at most: initDevices lowers a request for 6 to 4 to fit.
  options.outputChannels = 4;
  return tnv::platform::openNullDevice(options);
}

// Device `index` of the list the exports number: the system's devices, or in exclusive mode
// the cards' own devices opened directly (no mixing plug-in between), then the null output.
// *card is the card's ALSA name in exclusive mode (empty for the null output).
std::unique_ptr<AudioDevice> openOutputDevice(int index, bool exclusive, std::string* card,
                                              std::string* error) {
  if (!exclusive) {
    const int systemCount = static_cast<int>(tnv::platform::portAudioOutputDevices().size());
    // The null output has the index just past the system's devices: with 3 devices it is 3. Other
    // indices are left to openPortAudioOutput.
    if (index == systemCount) return openNullOutput();
    return tnv::platform::openPortAudioOutput(index, error);
  }
  const std::vector<std::string> cards = cardDeviceNames();
  // Tested before the range check. *card stays empty, which later selects the general error
  // message.
  if (index == static_cast<int>(cards.size())) return openNullOutput();
  if (index < 0 || index > static_cast<int>(cards.size())) return nullptr;
  *card = cards[index];
  return tnv::platform::openPortAudioOutputByName(cards[index], error);
}

std::unique_ptr<AudioDevice> openRecordDevice(int index, std::string* error) {
  const int systemCount = static_cast<int>(tnv::platform::portAudioInputDevices().size());
  if (index == systemCount) {
    tnv::platform::NullDeviceOptions options;
    options.inputChannels = 2;
    options.outputChannels = 0;
    return tnv::platform::openNullDevice(options);
  }
  return tnv::platform::openPortAudioInput(index, error);
}

// Null means openRecordDevice is used. Atomic, so it can be replaced while another thread starts a
// recording.
std::atomic<DeviceOpener> recordOpener{nullptr};

// Closes each device before destroying it and leaves its slot null, so a second call finds nothing
// to do.
void freeDevices() {
  for (PlayingDevice& d : outputs().devices) {
    if (!d.device) continue;
    d.device->close();
    d.device.reset();
  }
}

// Starts one device's 16-bit interleaved stream with d itself as the callback's user pointer, so d
// must stay in place while the stream lives. The fields are set before open because deviceMix may
// run as soon as the stream starts. False means open or start failed; the caller frees the device.
bool startStream(PlayingDevice& d, double rate, int channels, int bufferMs, int userValue,
                 bool playsCueRing, std::string* error) {
  tnv::platform::AudioStreamConfig config;
  config.inputChannels = 0;
  config.outputChannels = channels;
  config.sampleRate = rate;
  // 44100 gives 441 frames. The lower bound keeps rates under 100 from giving a period of 0
  // frames.
  config.bufferFrames = std::max(1, static_cast<int>(rate / 100));  // a 10 ms update period
  config.latencySeconds = bufferMs / 1000.0;
  config.type = tnv::platform::SampleType::Int16;
  config.interleaved = true;
  d.userValue = userValue;
  d.playsCueRing = playsCueRing;
  return d.device->open(config, &deviceMix, &d, error) && d.device->start(error);
}

void writeMessage(char* message, const char* text) {
  // The caller's buffer must hold 30 bytes. The success text has 29 characters and fills it
  // exactly with its terminator; longer text is cut.
  if (message) std::snprintf(message, 30, "%s", text);
}

// ---- recording ----

struct RecordSlot {
  int device = 0;
  int deck = 0;
  bool active = false;
  std::atomic<bool> stopRequested{false};
  std::unique_ptr<AudioDevice> stream;
  std::vector<float> frames;  // sized at start; the capture thread never allocates
};

RecordSlot recordSlots[4];
std::atomic<int> recordStopsGivenUp{0};

// The capture thread: hand the block to the deck's timecode input.
bool recordBlock(const AudioBlock& block, void* user) {
  auto* slot = static_cast<RecordSlot*>(user);
  const auto* in = static_cast<const std::int16_t*>(block.inputs[0]);
  // Frames are stereo pairs, so the buffer holds half as many frames as floats.
  const int capacity = static_cast<int>(slot->frames.size() / 2);
  // A block larger than the buffer goes in pieces: 1000 frames with room for 441 are fed as 441,
  // 441 and 118.
  for (int done = 0; done < block.frames;) {
    const int n = std::min(capacity, block.frames - done);
    // Samples become floats but keep their 16-bit range; they are not scaled to 1.0.
    for (int i = 0; i < 2 * n; ++i) slot->frames[i] = in[2 * done + i];
    feedTimecodeInput(slot->deck, slot->frames.data(), n);
    done += n;
  }
  // Checked after feeding, so the block in hand still reaches the decoder when a stop is asked
  // for.
  if (slot->stopRequested.load()) {
    slot->stopRequested.store(false);  // the acknowledgement
    return false;
  }
  return true;
}

// The device's default rate, or 44100 for the null input, an index outside the list or a device
// that reports no rate.
double recordRate(int index) {
  const auto devices = tnv::platform::portAudioInputDevices();
  if (index >= 0 && static_cast<std::size_t>(index) < devices.size() &&
      devices[index].defaultRate > 0)
    return devices[index].defaultRate;
  return 44100.0;
}

}  // namespace

// The order must match openOutputDevice, since callers pass a position in this list back as the
// device number.
std::vector<std::string> outputDeviceNames(bool exclusive) {
  std::vector<std::string> names;
  if (exclusive)
    names = cardDeviceNames();
  else
    for (const auto& d : tnv::platform::portAudioOutputDevices()) names.push_back(d.name);
  names.push_back(kNullOutput);
  return names;
}

std::vector<std::string> recordDeviceNames() {
  std::vector<std::string> names;
  for (const auto& d : tnv::platform::portAudioInputDevices()) names.push_back(d.name);
  names.push_back(kNullInput);
  return names;
}

// Takes effect at the next WavoRecording_Start; streams already open keep running.
void setRecordDeviceOpener(DeviceOpener opener) { recordOpener.store(opener); }

int unacknowledgedRecordStops() { return recordStopsGivenUp.load(); }

}  // namespace deckcore

using namespace deckcore;

namespace {

// A card opened for exclusive use that refused the stream (busy, or not carrying the format):
// the message names it.
void writeRefused(char* message, const std::string& device) {
  if (message) std::snprintf(message, 30, "%s refused", device.c_str());
}

// Returns 0, -4 when the first device fails or -5 when the second does. Both failures release
// whatever was opened, and the message says which one it was.
int initDevices(int twoDevices, int device1, int device2, int bufferMs, bool exclusive,
                int sampleRate, int channels, int oneDeckPerDevice, char* message) {
  // Written up front; a failure below overwrites it.
  writeMessage(message, "BASS initialized successfully");
  resetEngineState();
  // One device cannot fill both slots, so naming it twice means one-device mode.
  if (device1 == device2) twoDevices = 0;
  DevicePath& p = outputs();
  freeDevices();
  std::string error, card1, card2;
  PlayingDevice& first = p.devices[0];
  first.device = openOutputDevice(device1, exclusive, &card1, &error);
  // card1 is filled in exclusive mode only, so the message names the card there and is general
  // otherwise.
  const auto failFirst = [&] {
    freeDevices();
    if (!card1.empty())
      writeRefused(message, card1);
    else
      writeMessage(message, "Bass_Init error");
    return -4;
  };
  if (!first.device || sampleRate <= 0) return failFirst();
  p.rate = sampleRate;
  // Only a request for 6 channels is lowered. Other counts go to the stream as they are, and it
  // refuses those it cannot carry.
  if (channels == 6 && first.device->availableOutputChannels() < 6) channels = 4;
  PlayingDevice& second = p.devices[1];
  auto failSecond = [&] {
    pause(50);
    freeDevices();
    pause(50);
    if (!card2.empty())
      writeRefused(message, card2);
    else
      writeMessage(message, "Bass_Init error on device 2");
    return -5;
  };
  if (twoDevices) {
    second.device = openOutputDevice(device2, exclusive, &card2, &error);
    if (!second.device) return failSecond();
  }
  // The chains must exist before the first stream starts, as its callback may ask for the mix at
  // once.
  createOutputChains(sampleRate, true);
  // The user value holds the channel count above the low byte: 4 channels give 1024 + 9 = 1033, or
  // 1024 with one deck per device.
  if (!startStream(first, sampleRate, channels, bufferMs, channels * 256 + (oneDeckPerDevice ? 0 : 9),
                   false, &error)) {
    // A device that cannot carry the stream (more channels than it has, or a card another
    // program holds) is refused here.
    return failFirst();
  }
  if (twoDevices) {
    // With one deck per device the second device takes its own mix from bassMix; otherwise it
    // plays the cue ring, which therefore has to be written.
    setCueRingWriting(!oneDeckPerDevice);
    if (!startStream(second, sampleRate, channels, bufferMs, channels * 256 + 1, !oneDeckPerDevice,
                     &error))
      return failSecond();
  }
  resetCueRing();
  // Has the engine closed at unload if the program has not done so. closeWavoSoundEngine withdraws
  // this with the same pointer.
  stopAtUnload(&p, [](void*) { closeWavoSoundEngine(); });
  return 0;
}

}  // namespace

// The unnamed parameters are ignored, and exclusive mode needs exactly 1. An exception is reported
// like a failed first device, so none crosses the exported boundary.
DECKCORE_API int initWavoSoundEngine(int twoDevices, int, int, int device1, int device2,
                                     int bufferMs, int exclusive, int sampleRate, int channels,
                                     int oneDeckPerDevice, char* message) {
  try {
    return initDevices(twoDevices, device1, device2, bufferMs, exclusive == 1, sampleRate,
                       channels, oneDeckPerDevice, message);
  } catch (...) {
    writeMessage(message, "Bass_Init error");
    return -4;
  }
}

DECKCORE_API void closeWavoSoundEngine() {
  try {
    for (PlayingDevice& d : outputs().devices)
      if (d.device) d.device->stop();  // its callback has returned and will not run again
    deleteOutputChains();
    setCueRingWriting(false);
    // The cue ring is freed under the mixer lock so that no mixing code holding that lock is using
    // it.
    enterMixerLock();
    freeCueRing();
    leaveMixerLock();
    freeDevices();
    forgetAtUnload(&outputs());
  } catch (...) {
  }
}

// The load of the first device in percent, or 0 when none is open.
DECKCORE_API double getWavoCPUUsage() {
  const auto& d = outputs().devices[0].device;
  return d ? d->cpuLoad() * 100.0 : 0.0;
}

// The rate of the last init that got its first device; closing does not reset it.
DECKCORE_API double getSoundEngineSamplerate() { return outputs().rate; }

namespace {
// Copies at most 255 bytes plus a terminator, so the buffer needs 256 bytes. Returns the copied
// length, 255 for a longer name, or -1 with the buffer untouched.
int copyName(const std::vector<std::string>& names, int index, char* buffer) {
  if (!buffer || index < 0 || static_cast<std::size_t>(index) >= names.size()) return -1;
  const std::size_t length = std::min<std::size_t>(names[index].size(), 255);
  std::memcpy(buffer, names[index].data(), length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}
}  // namespace

DECKCORE_API int getAudioDriverName(int exclusive, int device, char* buffer) {
  try {
    return copyName(outputDeviceNames(exclusive == 1), device, buffer);
  } catch (...) {
    return -1;
  }
}

DECKCORE_API int getRecorderDriverName(int, int device, char* buffer) {
  try {
    return copyName(recordDeviceNames(), device, buffer);
  } catch (...) {
    return -1;
  }
}

// Returns 0, -3 for a bad slot or deck, -1 when the device does not open and -2 when the stream
// does not start or something throws.
DECKCORE_API int WavoRecording_Start(int slotIndex, int, int recordDevice, int deck,
                                     int decoderType) {
  try {
    if (slotIndex < 0 || slotIndex > 3 || deck < 0 || deck > 3) return -3;
    RecordSlot& slot = recordSlots[slotIndex];
    // A slot in use is stopped first, so starting again restarts it with the new device and deck.
    if (slot.active) WavoRecording_Stop(slotIndex);
    slot.device = recordDevice;
    slot.deck = deck;
    slot.stopRequested.store(false);
    std::string error;
    DeviceOpener opener = recordOpener.load();
    slot.stream = opener ? opener(recordDevice, &error) : openRecordDevice(recordDevice, &error);
    if (!slot.stream) return -1;
    const double rate = recordRate(recordDevice);
    tnv::platform::AudioStreamConfig config;
    config.inputChannels = 2;
    config.outputChannels = 0;
    config.sampleRate = rate;
    config.bufferFrames = static_cast<int>(rate / 100);
    config.type = tnv::platform::SampleType::Int16;
    config.interleaved = true;
    // Room for one 10 ms period: at 44100 that is 441 frames, 882 floats.
    slot.frames.assign(static_cast<std::size_t>(config.bufferFrames) * 2, 0.0f);
    // The decoder is there before the first captured frame.
    prepareTimecodeDecoder(deck, decoderType, rate);
    if (!slot.stream->open(config, &recordBlock, &slot, &error) || !slot.stream->start(&error)) {
      slot.stream.reset();
      return -2;
    }
    // Set only once the stream runs, so a stop after a failed start returns at once.
    slot.active = true;
    return 0;
  } catch (...) {
    return -2;
  }
}

// Returns 0 in every case, including a bad or idle slot; unacknowledgedRecordStops tells whether
// the capture thread answered.
DECKCORE_API int WavoRecording_Stop(int slotIndex) {
  try {
    if (slotIndex < 0 || slotIndex > 3) return 0;
    RecordSlot& slot = recordSlots[slotIndex];
    if (!slot.active) return 0;
    slot.stopRequested.store(true);
    // The capture thread acknowledges by clearing the request; a stalled or unplugged
    // device never will, so wait a bounded time and close it regardless.
    const double giveUp = tnv::platform::monotonicMs() + kRecordStopTimeoutMs;
    while (slot.stopRequested.load() && tnv::platform::monotonicMs() < giveUp) pause(10);
    if (slot.stopRequested.load()) recordStopsGivenUp.fetch_add(1);
    slot.stream->close();
    slot.stream.reset();
    // After a timeout the request is still set; clearing it leaves the slot ready for the next
    // start.
    slot.stopRequested.store(false);
    slot.active = false;
    return 0;
  } catch (...) {
    return 0;
  }
}

DECKCORE_API bool setMonoRecording(int flag) {
  setMonoRecordingOption(flag == 1);
  return flag == 1;
}
