// The VST 2 plug-ins Debian ships (dpf-plugins-vst) as outside plug-ins in deck 0's slot 100,
// reached only through the engine's exports while the deck plays a tone on the mix the null
// device runs: every effect loads and reads back, its parameters change the output as the same
// plug-in run directly by the test changes it, instruments are refused by name, and loading
// and unloading a large one while the deck plays leaves nothing behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <malloc.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/mixer/mixer_test_support.h"
#include "audio_thread_guard.h"
#include "deckcore/effects.h"
#include "effects/vst2_abi.h"
#include "effects/vst_effect.h"
#include "ci_skip.h"

namespace deckcore {
namespace {

using namespace deckcore::test;
using namespace deckcore::vst2;
using tnv::platform::SampleType;

constexpr int kRate = 44100;
constexpr int kBufferFrames = 256;
constexpr double kHz = 882.0;            // 50 samples a cycle
constexpr double kAmplitude = 1000.0;    // -30 dBFS: +12 dB settings stay clear of every limiter
constexpr double kRightPhase = 0.5;      // the tone file's right channel is half a radian ahead
constexpr int kSettleFrames = kRate;     // a reverb's tail of a steady tone has built up
constexpr int kMeasureFrames = kRate / 2;

// The package's plug-in files, as dpkg lists them.
std::vector<std::string> shippedPlugins() {
  std::vector<std::string> files;
  if (FILE* p = popen("dpkg-query -L dpf-plugins-vst 2>/dev/null", "r")) {
    char line[4096];
    while (fgets(line, sizeof line, p)) {
      std::string s(line);
      while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
      if (s.size() > 3 && s.compare(s.size() - 3, 3, ".so") == 0) files.push_back(s);
    }
    pclose(p);
  }
  return files;
}

std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

void loadIntoSlot(const std::string& path) {
  const std::u16string w = wide(path);
  dsp_loadVSTEffect(0, 100, w.data(), static_cast<int>(w.size()));
}

std::string text(void (*get)(int, int, int, char*, int), int parameter) {
  char buffer[65] = {};
  get(0, 100, parameter, buffer, sizeof buffer);
  return buffer;
}

double dB(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-12)); }

// The plug-in hosted by the test itself, the way its own documentation asks: same rate, same
// 16-frame blocks, every declared buffer; the left channel's output is what it gives.
class DirectPlugin {
 public:
  explicit DirectPlugin(const std::string& path) {
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) return;
    void* entry = dlsym(library_, "VSTPluginMain");
    if (!entry) entry = dlsym(library_, "main");
    if (!entry) return;
    effect_ = reinterpret_cast<PluginEntry>(entry)(vstHostCallback);
    if (!effect_) return;
    dispatch(effOpen);
    dispatch(effSetSampleRate, 0, 0, nullptr, kRate);
    dispatch(effSetBlockSize, 0, VstEffect::kBlock);
    dispatch(effMainsChanged, 0, 1);
    in_.assign(std::max(effect_->numInputs, 1), std::vector<float>(VstEffect::kBlock));
    out_.assign(std::max(effect_->numOutputs, 1), std::vector<float>(VstEffect::kBlock));
  }
  ~DirectPlugin() {
    if (effect_) {
      dispatch(effMainsChanged, 0, 0);
      dispatch(effClose);
    }
    if (library_) dlclose(library_);
  }
  AEffect* effect() const { return effect_; }
  bool isEffect() const {
    return effect_ && effect_->numInputs > 0 && effect_->numOutputs > 0 && !(effect_->flags & effFlagsIsSynth);
  }
  std::string name() {
    char buffer[256] = {};
    dispatch(effGetEffectName, 0, 0, buffer);
    return buffer;
  }
  void set(int parameter, float value) { effect_->setParameter(effect_, parameter, value); }
  // The left output for `frames` frames of the tone, the right input half a radian ahead (or,
  // for a one-input plug-in, the left input alone, as the slot runs each channel).
  std::vector<float> run(int frames, double startPhase) {
    std::vector<float> left;
    std::vector<float*> ins, outs;
    for (auto& c : in_) ins.push_back(c.data());
    for (auto& c : out_) outs.push_back(c.data());
    const double w = 2 * std::numbers::pi * kHz / kRate;
    for (int done = 0; done < frames; done += VstEffect::kBlock) {
      for (int i = 0; i < VstEffect::kBlock; ++i) {
        const double t = w * (done + i) + startPhase;
        in_[0][i] = static_cast<float>(kAmplitude / 32767.0 * std::sin(t));
        if (in_.size() > 1) in_[1][i] = static_cast<float>(kAmplitude / 32767.0 * std::sin(t + kRightPhase));
        for (std::size_t k = 2; k < in_.size(); ++k) in_[k][i] = 0.0f;
      }
      effect_->processReplacing(effect_, ins.data(), outs.data(), VstEffect::kBlock);
      left.insert(left.end(), out_[0].begin(), out_[0].end());
    }
    return left;
  }

 private:
  VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0) {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
  }
  void* library_ = nullptr;
  AEffect* effect_ = nullptr;
  std::vector<std::vector<float>> in_, out_;
};

// The tone's level in the last kMeasureFrames of a run.
double tail(const std::vector<float>& v) {
  const std::vector<float> last(v.end() - kMeasureFrames, v.end());
  return toneLevel(last, 0, 1, kHz, kRate);
}

// One setting of a table: parameter (or -1 for the plug-in's defaults) and its value.
struct Setting {
  int parameter;
  float value;
};

// What the plug-in does to the tone's level, run directly; nothing when its answer to a tone
// is not steady (it differs with the tone's phase at the start, as pitch shifters and LFOs do).
std::optional<double> directGain(const std::string& path, const Setting& s) {
  double gains[2];
  for (int k = 0; k < 2; ++k) {
    DirectPlugin direct(path);
    if (s.parameter >= 0) direct.set(s.parameter, s.value);
    gains[k] = tail(direct.run(kSettleFrames + kMeasureFrames, k * 1.3)) / (kAmplitude / 32767.0);
  }
  if (std::fabs(dB(gains[0]) - dB(gains[1])) > 0.02) return std::nullopt;
  return gains[0];
}

class OutsidePlugins : public ::testing::Test {
 protected:
  void SetUp() override {
    plugins_ = shippedPlugins();
    if (plugins_.empty()) {
      TNV_SKIP_UNLESS_CI() << "dpf-plugins-vst is not installed";
    }
    cleanEngine();
    dsp_asio_initPlayer(0, 0, 0, 0.0);
    dsp_asio_setVolumes(0, 0, 1.0, 0.5f);
    loadAndPlay(0, toneFile("outside_tone.wav", kHz, kAmplitude, 20 * kRate));
    outputChainsWithoutDcFilter();
  }
  void TearDown() override {
    dsp_loadVSTEffect(0, 100, nullptr, 0);
    cleanEngine();
  }
  // The master's left channel over the next `frames` frames, mixed on this thread.
  std::vector<float> mix(int frames) {
    std::vector<float> left;
    for (int done = 0; done < frames; done += kBufferFrames) {
      memory_.mix();
      const float* l = reinterpret_cast<const float*>(memory_.out[0].data());
      left.insert(left.end(), l, l + kBufferFrames);
    }
    return left;
  }
  // From the start of the track, so no row runs off its end.
  std::vector<float> mixFromStart(int frames) {
    dsp_asio_setPlayerParameter(0, 1, 0.0, 0, 0);
    return mix(frames);
  }

  std::vector<std::string> plugins_;
  DriverMemory memory_{SampleType::Float32, kBufferFrames, 8, 8};
};

TEST_F(OutsidePlugins, EveryEffectLoadsReadsBackAndChangesTheToneAsItDoesRunDirectly) {
  int compared = 0, effects = 0, unsteady = 0;
  for (const std::string& path : plugins_) {
    SCOPED_TRACE(path);
    DirectPlugin probe(path);
    ASSERT_NE(probe.effect(), nullptr) << "the plug-in made no effect for the test either";
    const std::string name = probe.name();
    loadIntoSlot(path);
    char error[512] = {};
    dsp_getVSTLoadError(0, 100, error, sizeof error);
    if (!probe.isEffect()) {
      EXPECT_NE(std::string(error).find("\"" + name + "\" is an instrument"), std::string::npos) << error;
      EXPECT_EQ(dsp_getNbParameters(0, 100), 0);
      continue;
    }
    ++effects;
    ASSERT_STREQ(error, "");
    char effectName[65] = {};
    dsp_getEffectName(0, 100, effectName, sizeof effectName);
    EXPECT_EQ(effectName, name);
    const int parameters = dsp_getNbParameters(0, 100);
    EXPECT_EQ(parameters, probe.effect()->numParams);
    for (int p = 0; p < parameters; ++p) {
      char direct[256] = {}, display[256] = {};
      probe.effect()->dispatcher(probe.effect(), effGetParamName, p, 0, direct, 0);
      EXPECT_EQ(text(dsp_getParamName, p), std::string(direct).substr(0, 64)) << p;
      probe.effect()->dispatcher(probe.effect(), effGetParamDisplay, p, 0, display, 0);
      EXPECT_EQ(text(dsp_getParamDisplay, p), std::string(display).substr(0, 64)) << p;
    }
    EXPECT_EQ(dsp_getNbPresets(0, 100), std::max(probe.effect()->numPrograms, 1));
    char preset[65] = {};
    dsp_getPresetName(0, 100, 0, preset, sizeof preset);
    EXPECT_GT(std::string(preset).size(), 0u);

    // The deck's own level at the slot, then each setting of the table on a fresh instance.
    dsp_setEffectState(0, 100, 0);
    const double bypass = tail(mixFromStart(kSettleFrames + kMeasureFrames));
    ASSERT_GT(bypass, 0.0);
    std::vector<Setting> table = {{-1, 0}};
    for (int p = 0; p < std::min(parameters, 4); ++p)
      for (float v : {0.25f, 0.75f}) table.push_back({p, v});
    for (const Setting& s : table) {
      SCOPED_TRACE(::testing::Message() << "parameter " << s.parameter << " at " << s.value);
      const std::optional<double> direct = directGain(path, s);
      if (!direct) {
        ++unsteady;
        continue;
      }
      loadIntoSlot(path);
      if (s.parameter >= 0) dsp_setParameter(0, 100, s.parameter, s.value, 0);
      dsp_setEffectState(0, 100, 1);
      const double hosted = tail(mixFromStart(kSettleFrames + kMeasureFrames)) / bypass;
      dsp_setEffectState(0, 100, 0);
      if (*direct < 1e-4 && hosted < 1e-4) continue;  // both silence the tone
      EXPECT_NEAR(dB(hosted), dB(*direct), 0.1);
      ++compared;
    }
  }
  EXPECT_GE(effects, 10);
  EXPECT_GE(compared, 30);
  std::printf("%d effects, %d settings compared with the plug-ins run directly, %d with no steady answer to a tone\n",
              effects, compared, unsteady);
}

long count(const char* folder) {
  long n = 0;
  if (DIR* d = opendir(folder)) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

// 50 loads and unloads of a large reverb while another thread, marked as the audio thread,
// mixes the playing deck through its slot.
TEST_F(OutsidePlugins, FiftyLoadsAndUnloadsWhileTheDeckPlaysLeaveNothingBehind) {
  const std::string reverb = "/usr/lib/vst/MVerb-vst.so";
  std::atomic<bool> stop{false};
  // The audio thread mixes only the buffers the test asks for: a free-running mix would reach the
  // track's end (and stop the deck) while a slow load holds up the test on a busy machine.
  std::atomic<long> buffers{0}, wanted{0}, heard{0};
  // The audio thread's first buffers touch the deck's fresh state: counted from a clean start.
  tnv::testing::resetAudioThreadCounts();
  std::thread audio([&] {
    DriverMemory memory{SampleType::Float32, kBufferFrames, 8, 8};
    tnv::testing::AudioThreadScope marked;
    while (!stop) {
      if (buffers.load() >= wanted.load()) {
        std::this_thread::yield();
        continue;
      }
      memory.mix();
      const float* l = reinterpret_cast<const float*>(memory.out[0].data());
      if (std::fabs(l[kBufferFrames / 2]) > 0.0f) ++heard;
      ++buffers;
      std::this_thread::yield();
    }
  });
  auto after = [&](long more) {
    const long target = wanted.fetch_add(more) + more;
    while (buffers.load() < target) std::this_thread::yield();
  };
  auto cycle = [&] {
    dsp_asio_setPlayerParameter(0, 1, 0.0, 0, 0);  // every cycle from the track's start
    loadIntoSlot(reverb);
    dsp_setEffectState(0, 100, 1);
    after(4);
    dsp_setEffectState(0, 100, 0);
    dsp_loadVSTEffect(0, 100, nullptr, 0);
    after(1);
  };
  cycle();  // the library's own first-use state
  const long fds = count("/proc/self/fd"), threads = count("/proc/self/task");
  const std::size_t heap = mallinfo2().uordblks;
  for (int i = 0; i < 50; ++i) {
    cycle();
    char error[512] = {};
    dsp_getVSTLoadError(0, 100, error, sizeof error);
    ASSERT_STREQ(error, "") << i;
  }
  const long heardBefore = heard.load();
  after(8);
  EXPECT_EQ(count("/proc/self/fd"), fds);
  EXPECT_EQ(count("/proc/self/task"), threads);
  stop = true;
  audio.join();
  EXPECT_GT(heard.load(), heardBefore) << "the deck kept playing";
  // A sanitizer's heap keeps its own books; there the figure is not the program's.
  if (tnv::testing::audioThreadGuardAvailable()) {
    EXPECT_LT(static_cast<long>(mallinfo2().uordblks) - static_cast<long>(heap), 64 * 1024) << "bytes of heap kept";
    const auto c = tnv::testing::audioThreadCounts();
    EXPECT_TRUE(c.clean()) << c.allocations << " allocations, " << c.frees << " frees, " << c.blockingLocks
                           << " blocking locks, " << c.fileReads << " file reads on the audio thread";
  }
}

// A relative name through the export: looked for in the VST folders, loaded from there when
// one holds it, else refused with the name and the reason.
TEST_F(OutsidePlugins, ARelativeNameLoadsFromTheVstFoldersOrIsRefusedWithItsReason) {
  const struct {
    const char* name;
    const char* error;
  } cases[] = {{"3BandEQ-vst.so", ""},
               {"nosuch-vst.so", "cannot load plug-in \"nosuch-vst.so\": not found in the VST folders"},
               {"../vst/3BandEQ-vst.so", "cannot load plug-in \"../vst/3BandEQ-vst.so\": not found in the VST folders"}};
  for (const auto& c : cases) {
    loadIntoSlot(c.name);
    char error[512] = {};
    dsp_getVSTLoadError(0, 100, error, sizeof error);
    EXPECT_STREQ(error, c.error) << c.name;
  }
}

}  // namespace
}  // namespace deckcore
