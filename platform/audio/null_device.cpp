// The null device: a thread that calls the callback buffer after buffer, paced by the
// clock or as fast as possible, optionally writing the outputs to a WAV file. It is the
// output of machines without sound and the harness for everything audible in tests.
#include <pthread.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/audio/audio_device.h"
#include "platform/audio/wav_file_writer.h"
#include "platform/system/monotonic_clock.h"

namespace tnv::platform {

// The default covers Float32, Int32 and Int24In32, which each fill four bytes. The device's buffer
// sizes and sample offsets both come from this number.
int bytesPerSample(SampleType type) {
  switch (type) {
    case SampleType::Int16: return 2;
    case SampleType::Int24Packed: return 3;
    default: return 4;
  }
}

namespace {

// Engine values are floats on the 16-bit scale, so full scale is 32768 and not 1.0. An input of
// 16384 becomes 0.5 as Float32, 16384 as Int16, 4194304 in both 24-bit forms and 1073741824 as
// Int32. The integer casts drop the fraction.
void storeSample(float engineValue, SampleType type, unsigned char* at) {
  // Double, because a float cannot hold 2147483647 exactly, and the Int32 limit below needs it.
  const double x = engineValue;
  auto clampTo = [](double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; };
  switch (type) {
    case SampleType::Float32: {
      const float f = static_cast<float>(x / 32768.0);
      std::memcpy(at, &f, 4);
      break;
    }
    case SampleType::Int16: {
      // Clamped before the cast, since converting a floating value outside the integer's range is
      // undefined behaviour.
      const auto v = static_cast<std::int16_t>(clampTo(x, -32768, 32767));
      std::memcpy(at, &v, 2);
      break;
    }
    case SampleType::Int24Packed: {
      const auto v = static_cast<std::int32_t>(clampTo(x * 256.0, -8388608, 8388607));
      // Low byte first: 4194304, which is 0x400000, is stored as 00 00 40.
      at[0] = v & 0xFF;
      at[1] = (v >> 8) & 0xFF;
      at[2] = (v >> 16) & 0xFF;
      break;
    }
    case SampleType::Int32: {
      const auto v = static_cast<std::int32_t>(clampTo(x * 65536.0, -2147483648.0, 2147483647.0));
      std::memcpy(at, &v, 4);
      break;
    }
    case SampleType::Int24In32: {
      // The value sits in the low 24 bits with its sign extended through the top byte, whereas
      // Int32 fills the whole word.
      const auto v = static_cast<std::int32_t>(clampTo(x * 256.0, -8388608, 8388607));
      std::memcpy(at, &v, 4);
      break;
    }
  }
}

class NullDevice final : public AudioDevice {
 public:
  explicit NullDevice(NullDeviceOptions options) : options_(std::move(options)) {}
  ~NullDevice() override { close(); }

  int availableInputChannels() const override { return options_.inputChannels; }
  int availableOutputChannels() const override { return options_.outputChannels; }

  bool open(const AudioStreamConfig& config, AudioCallback callback, void* user,
            std::string* error) override {
    // Joins the thread of an earlier open before the settings and buffers it reads are replaced.
    close();
    if (config.inputChannels > options_.inputChannels ||
        config.outputChannels > options_.outputChannels) {
      if (error)
        *error = "Null device: asked for " + std::to_string(config.inputChannels) + " in / " +
                 std::to_string(config.outputChannels) + " out, it has " +
                 std::to_string(options_.inputChannels) + " / " +
                 std::to_string(options_.outputChannels);
      return false;
    }
    if (config.bufferFrames <= 0 || config.sampleRate <= 0) {
      if (error) *error = "Null device: buffer size and rate must be positive";
      return false;
    }
    config_ = config;
    callback_ = callback;
    user_ = user;
    const int bytes = bytesPerSample(config.type);
    auto allocate = [&](int channels, std::vector<std::vector<unsigned char>>& memory,
                        std::vector<void*>& pointers) {
      // Interleaved audio shares one buffer, and no channels means no buffer at all. With 256
      // frames of two Int16 channels this makes one buffer of 1024 bytes interleaved, or two of
      // 512 bytes.
      const int buffers = config.interleaved ? (channels > 0 ? 1 : 0) : channels;
      const int perBuffer = config.bufferFrames * bytes * (config.interleaved ? channels : 1);
      memory.assign(static_cast<std::size_t>(buffers), std::vector<unsigned char>(perBuffer));
      pointers.clear();
      // Taken only after the memory has its final size, because resizing would leave these
      // pointers dangling.
      for (auto& m : memory) pointers.push_back(m.data());
    };
    allocate(config.inputChannels, inputMemory_, inputPointers_);
    allocate(config.outputChannels, outputMemory_, outputPointers_);
    if (!options_.wavPath.empty() && config.outputChannels > 0) {
      wav_ = std::make_unique<WavFileWriter>();
      if (!wav_->open(options_.wavPath, config.outputChannels,
                      static_cast<int>(config.sampleRate), config.type, error)) {
        wav_.reset();
        return false;
      }
    }
    // Reset here and not in start(), so a stop and restart carries on the input signal where it
    // left off.
    frame_ = 0;
    return true;
  }

  bool start(std::string* error) override {
    if (!callback_) {
      if (error) *error = "Null device: not open";
      return false;
    }
    // Assigning to a std::thread that is still joinable terminates the process.
    if (thread_.joinable()) return true;
    stop_.store(false);
    // Set before the thread exists; set afterwards, it could overwrite the false that a quickly
    // finished run() stores.
    running_.store(true);
    thread_ = std::thread([this] { run(); });
    return true;
  }

  // Waits for the callback in progress and any pacing sleep, so it must be called from a thread
  // other than the callback's.
  void stop() override {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    running_.store(false);
  }

  void close() override {
    // The thread must be gone before the writer is closed, as run() appends to it.
    stop();
    if (wav_) wav_->close();
    wav_.reset();
    callback_ = nullptr;
  }

  bool running() const override { return running_.load(); }
  const AudioStreamConfig& config() const override { return config_; }
  int inputLatencyFrames() const override { return config_.bufferFrames; }
  int outputLatencyFrames() const override { return config_.bufferFrames; }
  double cpuLoad() const override { return load_.load(std::memory_order_relaxed); }
  int xruns() const override { return xruns_.load(std::memory_order_relaxed); }
  std::string name() const override { return "Null output"; }

 private:
  void fillInputs() {
    const int bytes = bytesPerSample(config_.type);
    for (int c = 0; c < config_.inputChannels; ++c)
      for (int f = 0; f < config_.bufferFrames; ++f) {
        const float x = options_.inputSignal ? options_.inputSignal(frame_ + f, c) : 0.0f;
        // Byte offset of the sample. For frame 3, channel 1 of interleaved stereo Int16 it is (3 *
        // 2 + 1) * 2 = 14; in separate buffers it is 3 * 2 = 6.
        unsigned char* at =
            config_.interleaved
                ? inputMemory_[0].data() + (static_cast<std::size_t>(f) * config_.inputChannels + c) * bytes
                : inputMemory_[c].data() + static_cast<std::size_t>(f) * bytes;
        storeSample(x, config_.type, at);
      }
  }

  void run() {
    pthread_setname_np(pthread_self(), kNullDeviceThreadName);
    const double blockMs = config_.bufferFrames * 1000.0 / config_.sampleRate;
    double deadline = monotonicMs();
    // Imitates a device that never asks for audio: the callback is not called, and running() stays
    // true until stop().
    if (options_.stalled) {
      while (!stop_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return;
    }
    while (!stop_.load()) {
      fillInputs();
      // Whatever the callback leaves unwritten is then silence, not the previous block.
      for (auto& m : outputMemory_) std::memset(m.data(), 0, m.size());
      AudioBlock block;
      block.frames = config_.bufferFrames;
      block.inputChannels = config_.inputChannels;
      block.outputChannels = config_.outputChannels;
      block.type = config_.type;
      block.interleaved = config_.interleaved;
      block.inputs = inputPointers_.data();
      block.outputs = outputPointers_.data();
      const double t0 = monotonicMs();
      const bool more = callback_(block, user_);
      const double spent = monotonicMs() - t0;
      // Moving average with one fifth weight on the new block. From 0, two blocks that each take 5
      // ms of 10 give 0.1 and then 0.18.
      load_.store((spent / blockMs + 4 * load_.load(std::memory_order_relaxed)) / 5,
                  std::memory_order_relaxed);
      // Comes before the test of the callback's answer, so the last block reaches the file too.
      if (wav_) wav_->append(block);
      frame_ += config_.bufferFrames;
      if (!more) break;
      if (options_.realTime) {
        // Advances by the block length and not from the present time, so small delays do not add
        // up.
        deadline += blockMs;
        const double now = monotonicMs();
        // With 10 ms blocks and a deadline of 100, arriving at 105 is tolerated and can be caught
        // up; arriving at 115 counts one xrun and moves the deadline to 115.
        if (deadline < now - blockMs) {  // fell more than a buffer behind: count and resync
          xruns_.fetch_add(1, std::memory_order_relaxed);
          deadline = now;
        }
        sleepUntilMs(deadline);
      }
    }
    // Reached when the callback ends the run as well; the thread then stays joinable until stop()
    // collects it.
    running_.store(false);
  }

  NullDeviceOptions options_;
  AudioStreamConfig config_;
  AudioCallback callback_ = nullptr;
  void* user_ = nullptr;
  std::vector<std::vector<unsigned char>> inputMemory_, outputMemory_;
  std::vector<void*> inputPointers_, outputPointers_;
  std::unique_ptr<WavFileWriter> wav_;
  std::int64_t frame_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false}, running_{false};
  std::atomic<double> load_{0.0};
  std::atomic<int> xruns_{0};
};

}  // namespace

std::unique_ptr<AudioDevice> openNullDevice(const NullDeviceOptions& options) {
  return std::make_unique<NullDevice>(options);
}

}  // namespace tnv::platform
