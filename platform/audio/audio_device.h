#pragma once
// One model for every sound device: enumerate, open with channels, rate and buffer size,
// start, stop, a callback per buffer, latencies and CPU load. Three back ends: JACK (the
// low-latency path, float only, the server's rate and buffer size rule), PortAudio
// (ALSA, PulseAudio and PipeWire devices) and a null device clocked by its own thread.
// Relied on by the engine's output paths and input recording.
//
// The callback runs on the device's real-time thread: it must not block, allocate, log or
// touch Qt. Everything else is called from one control thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tnv::platform {

// Driver sample types, numbered as the engine's mix knows them. Float32 maps the engine's
// ±32768 to ±1.0.
enum class SampleType : int {
  Int16 = 16,
  Int24Packed = 17,
  Int32 = 18,
  Float32 = 19,
  Int24In32 = 27,
};
int bytesPerSample(SampleType type);

// One buffer of one callback. Non-interleaved (JACK, null device in that layout): one
// pointer per channel. Interleaved (PortAudio): inputs[0] / outputs[0] hold every channel.
struct AudioBlock {
  int frames = 0;
  int inputChannels = 0;
  int outputChannels = 0;
  SampleType type = SampleType::Float32;
  bool interleaved = false;
  const void* const* inputs = nullptr;
  void* const* outputs = nullptr;
};

// Returns false to end the stream after this block (an input recording that was told to stop).
using AudioCallback = bool (*)(const AudioBlock& block, void* user);

struct AudioDeviceInfo {
  std::string name;
  int inputChannels = 0;
  int outputChannels = 0;
  double defaultRate = 0.0;
  // The first line of the ALSA description a PCM declares (its hint), as the desktop's sound
  // settings show it; empty when it declares none. Several PCMs may share one.
  std::string description;
};

struct AudioStreamConfig {
  int inputChannels = 0;
  int outputChannels = 2;
  double sampleRate = 48000.0;  // ignored where the server rules (JACK)
  int bufferFrames = 256;       // ignored where the server rules (JACK)
  double latencySeconds = 0.0;  // suggested latency; 0 = the device's default
  SampleType type = SampleType::Float32;
  bool interleaved = false;
};

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  // Channel counts the device offers (JACK: its physical ports).
  virtual int availableInputChannels() const = 0;
  virtual int availableOutputChannels() const = 0;
  // Of those, the output channels that reach the machine's outputs (JACK: that have a physical
  // playback port to be connected to); the rest go nowhere until the DJ routes them.
  virtual int connectedOutputChannels() const { return availableOutputChannels(); }
  // Opens the stream. Asking for more channels than the device has fails with a message
  // naming the device and both counts. The type and layout may be changed to what the back
  // end carries (JACK: Float32, not interleaved); read them back from config().
  virtual bool open(const AudioStreamConfig& config, AudioCallback callback, void* user,
                    std::string* error) = 0;
  virtual bool start(std::string* error) = 0;
  // After stop() returns the callback is not running and will not run again.
  virtual void stop() = 0;
  virtual void close() = 0;
  virtual bool running() const = 0;
  virtual const AudioStreamConfig& config() const = 0;
  // Frames between the converter and the callback's buffer, that buffer included.
  virtual int inputLatencyFrames() const = 0;
  virtual int outputLatencyFrames() const = 0;
  // Share of the buffer time spent in the callback and the back end, 0..1.
  virtual double cpuLoad() const = 0;
  // Buffers the device missed since open.
  virtual int xruns() const = 0;
  virtual std::string name() const = 0;
};

// ---- JACK ----
// Servers reachable now: "default" (or $JACK_DEFAULT_SERVER) when one answers.
std::vector<std::string> jackServerNames();
// Connects a client to the running server; null with *error when none answers. The
// device's rate and buffer size are the server's; ports are connected to the physical
// ports on start.
std::unique_ptr<AudioDevice> openJackDevice(const std::string& clientName, std::string* error);
// The same on the server started under that name (jackd -n), whatever $JACK_DEFAULT_SERVER
// says; null with *error when that server does not answer. The device's running() turns false
// when the server shuts down under it.
std::unique_ptr<AudioDevice> openJackDeviceOnServer(const std::string& serverName,
                                                    const std::string& clientName, std::string* error);
// Direct monitoring: routes physical capture port `input` (from 0) straight to physical
// playback port `output` on the running server, or removes that route. Returns 0, or
// kJackNoServer when no server answers, kJackNoSuchPort when a port does not exist.
constexpr int kJackNoServer = -1000;
constexpr int kJackNoSuchPort = -998;
int jackRouteCaptureToPlayback(int input, int output, bool on);

// ---- PortAudio ----
// PortAudio is initialised while a hold lives (each listing below takes one, as does every
// device or stream open on it) and terminated with the last: its JACK host joins the running
// server as a client "PortAudio" for as long as it is initialised. A page that lists devices
// again and again keeps a hold meanwhile, so the cards are probed once. Control threads only.
class PortAudioHold {
 public:
  PortAudioHold();
  ~PortAudioHold();
  PortAudioHold(const PortAudioHold&) = delete;
  PortAudioHold& operator=(const PortAudioHold&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};
std::vector<AudioDeviceInfo> portAudioOutputDevices();
std::vector<AudioDeviceInfo> portAudioInputDevices();
// Position of the host's default output (input) device in the lists above; -1 when none.
int portAudioDefaultOutputIndex();
int portAudioDefaultInputIndex();
// Device `index` of the list above; null with *error (naming the index and how many
// devices exist) when it does not exist.
std::unique_ptr<AudioDevice> openPortAudioOutput(int index, std::string* error);
std::unique_ptr<AudioDevice> openPortAudioInput(int index, std::string* error);
// The ALSA name of a card's device in a PortAudio device name ("HDA Intel PCH: ALC892 Analog
// (hw:0,0)" gives "hw:0,0"); empty for a device that is not a card's own (default, pulse,
// dmix and other plug-ins).
std::string alsaHardwareName(const std::string& portAudioName);
// The output device whose ALSA name (as above) or whole name is `name`, opened directly: no
// other program plays through it while it is open. Null with *error naming it when the
// system offers no such device.
std::unique_ptr<AudioDevice> openPortAudioOutputByName(const std::string& name, std::string* error);

// ---- null device ----
struct NullDeviceOptions {
  bool realTime = true;        // pace buffers by the clock; false: as fast as possible
  int inputChannels = 2;
  int outputChannels = 2;
  std::string wavPath;         // when set, every output buffer is appended to this WAV file
  // Input samples for frame f of channel c (engine float range); silence when not set.
  float (*inputSignal)(std::int64_t frame, int channel) = nullptr;
  bool stalled = false;        // the device accepts start but never calls back (a dead card)
};
std::unique_ptr<AudioDevice> openNullDevice(const NullDeviceOptions& options);
// The name the null device's thread gives itself (seen in a debugger and by test tools).
inline constexpr const char* kNullDeviceThreadName = "null audio";

}  // namespace tnv::platform
