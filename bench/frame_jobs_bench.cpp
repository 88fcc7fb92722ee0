// The frame's own jobs in a headless run of 20,000 frames (25 ms each on the simulated clock):
// four decks playing, the automix on over a four-file list, an LFO on every deck, six sampler
// slots following the decks and a timed jog bend running on every deck. Per frame: the time of
// the frame jobs (every frame, per deck, every fourth and tenth frame, in the frame loop's
// order), the number of engine calls they made and the time spent inside those calls, once with
// the engine stand-in, once with deckcore on its null output and once with deckcore on a JACK
// dummy server's driver. Beside each, in the same run, the bare cost of as many calls of one
// cheap engine read (a deck's position) as the frame made. Figures: p50, p99 and max (us); on
// JACK also the server's period and the p99 of the time in calls as a share of it.
// TNV_BENCH_FRAMES overrides the number of frames; TNV_BENCH_PACED=1 paces them in real time.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <jack/jack.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "automix/automix.h"
#include "decks/deck_engine.h"
#include "decks/deck_frame_jobs.h"
#include "decks/deck_modes.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "decks/fake_engine.h"
#include "decks/mixer_state.h"
#include "deckcore/output.h"
#include "effects/lfo.h"
#include "library/playlist_window.h"
#include "sampler/fake_sampler_engine.h"
#include "sampler/sample_slot.h"
#include "sampler/sampler_engine.h"
#include "shell/deckcore_binding.h"
#include "shell/exact_time.h"
#include "shell/frame_jobs.h"
#include "shell/log.h"
#include "shell/main_loop.h"
#include "shell/settings.h"
#include "shell/sound_engine.h"
#include "tags/id3v2_tag.h"
#include "tags/tag_files.h"
#include "tests/support/build_paths.h"

// Drives the frame jobs through counting wrappers that stand between the program and whichever
// engine is in force. Each benchmark function, directly or through a shared runner, installs the
// wrappers, resets the scene, starts the decks, runs the frames and turns the per-frame series
// into counters. The scene lives in globals (settings, players, lfos, samples, frameTimer), so the
// order matters: the wrappers must be in place before the decks load, and must be taken out again
// before they go out of scope. Time is a simulated clock that only the frame loop advances, while
// costs are measured on the steady clock.
TNV_DECKCORE_IMPORT(dsp_asio_create)
TNV_DECKCORE_IMPORT(dsp_asio_destroy)

namespace {

using namespace turnova;
using Clock = std::chrono::steady_clock;
constexpr double kFrameMs = 25;
constexpr double kRate = 44100;

// The floor of 100 also catches text that is not a number, which atoi reads as 0. It guarantees
// that the series handed to percentiles() are not empty.
int frameCount() {
  const char* s = std::getenv("TNV_BENCH_FRAMES");
  return s ? std::max(100, std::atoi(s)) : 20000;
}
// TNV_BENCH_PACED=1 starts the frames every 25 ms of real time, as the frame loop does, instead
// of back to back.
bool pacedFrames() {
  // Unset, "0" and text without a leading number all mean back to back.
  const char* s = std::getenv("TNV_BENCH_PACED");
  return s && std::atoi(s) != 0;
}

// Counts the calls on their way to the engine in force and the time they spend there.
struct CallMeter {
  // Both totals only grow; runFrames reads them before and after the jobs and uses the difference.
  // They are plain fields without locking, so the counts hold for calls made on one thread.
  long calls = 0;
  double ns = 0;
  // Runs the call and hands its result on unchanged; decltype(auto) lets the same path serve calls
  // that return nothing.
  template <typename F>
  decltype(auto) timed(F&& call) {
    ++calls;
    // The time is added in the destructor, which runs after the returned value has been made, so
    // no temporary is needed for the result and void calls need no case of their own. The two
    // clock reads fall inside the frame's job time, so that time includes the cost of metering.
    struct Stopwatch {
      double& ns;
      Clock::time_point start = Clock::now();
      ~Stopwatch() { ns += std::chrono::duration<double, std::nano>(Clock::now() - start).count(); }
    } watch{ns};
    return call();
  }
};

// Forwards each call with its arguments in the same order, wrapped in timed(). A method added to
// DeckEngine needs the same wrapping here, or its calls would be missing from the frame's count.
class CountingDeckEngine final : public DeckEngine, public CallMeter {
 public:
  explicit CountingDeckEngine(DeckEngine& e) : e_(e) {}
  void dsp_asio_initPlayer(int a, int b, int c, double d) override {
    timed([&] { return e_.dsp_asio_initPlayer(a, b, c, d); });
  }
  double dsp_asio_setPlayer(int a, const QString& b, int c, int d, double e, int f) override {
    return timed([&] { return e_.dsp_asio_setPlayer(a, b, c, d, e, f); });
  }
  int dsp_asio_setPlayer2(int a, int b, int c, const QString& d, int e, int f) override {
    return timed([&] { return e_.dsp_asio_setPlayer2(a, b, c, d, e, f); });
  }
  int dsp_asio_setPlayerBuffer(int a, std::int64_t b) override {
    return timed([&] { return e_.dsp_asio_setPlayerBuffer(a, b); });
  }
  void dsp_asio_closePlayer(int a, int b) override { timed([&] { return e_.dsp_asio_closePlayer(a, b); }); }
  void dsp_asio_destroyPlayer(int a) override { timed([&] { return e_.dsp_asio_destroyPlayer(a); }); }
  void dsp_asio_setPlayerParameter(int a, int b, double c, int d, int e) override {
    timed([&] { return e_.dsp_asio_setPlayerParameter(a, b, c, d, e); });
  }
  double dsp_asio_getPlayerParameter(int a, int b, int c, int d) override {
    return timed([&] { return e_.dsp_asio_getPlayerParameter(a, b, c, d); });
  }
  void dsp_asio_setLiveRecording(int a, int b, int c) override {
    timed([&] { return e_.dsp_asio_setLiveRecording(a, b, c); });
  }
  void dsp_asio_setVolumes(int a, int b, double c, float d) override {
    timed([&] { return e_.dsp_asio_setVolumes(a, b, c, d); });
  }
  int dsp_asio_getSampleRate() override { return timed([&] { return e_.dsp_asio_getSampleRate(); }); }
  int dsp_asio_setSamplerate(int a) override { return timed([&] { return e_.dsp_asio_setSamplerate(a); }); }
  int trackLoading_SetPriority(int a) override { return timed([&] { return e_.trackLoading_SetPriority(a); }); }
  void dsp_setEffectState(int a, int b, int c) override { timed([&] { return e_.dsp_setEffectState(a, b, c); }); }
  void dsp_setParameter(int a, int b, int c, double d, int e) override {
    timed([&] { return e_.dsp_setParameter(a, b, c, d, e); });
  }
  double dsp_getParameter(int a, int b, int c, int d) override {
    return timed([&] { return e_.dsp_getParameter(a, b, c, d); });
  }
  int dsp_getEffectState(int a, int b) override { return timed([&] { return e_.dsp_getEffectState(a, b); }); }
  int dsp_SetEqualizerParams(int a, float b, float c, float d, float e, float f, float g, int h) override {
    return timed([&] { return e_.dsp_SetEqualizerParams(a, b, c, d, e, f, g, h); });
  }
  int dsp_SetEchoParams(int a, int b, float c, float d, float e, float f, int g, int h) override {
    return timed([&] { return e_.dsp_SetEchoParams(a, b, c, d, e, f, g, h); });
  }
  void dsp_setmonoeffects(int a) override { timed([&] { return e_.dsp_setmonoeffects(a); }); }
  void dsp_setheadphones(int a) override { timed([&] { return e_.dsp_setheadphones(a); }); }
  int dsp_getNbParameters(int a, int b) override { return timed([&] { return e_.dsp_getNbParameters(a, b); }); }
  QString dsp_getEffectName(int a, int b) override { return timed([&] { return e_.dsp_getEffectName(a, b); }); }
  void dsp_VSTcloseGUI(int a, int b) override { timed([&] { return e_.dsp_VSTcloseGUI(a, b); }); }
  void dsp_loadVSTEffect(int a, int b, const QString& c) override {
    timed([&] { return e_.dsp_loadVSTEffect(a, b, c); });
  }
  QString dsp_getVSTLoadError(int a, int b) override { return timed([&] { return e_.dsp_getVSTLoadError(a, b); }); }
  int dsp_getCurrentPreset(int a, int b) override { return timed([&] { return e_.dsp_getCurrentPreset(a, b); }); }
  void dsp_setPreset(int a, int b, int c) override { timed([&] { return e_.dsp_setPreset(a, b, c); }); }
  std::array<int, 4> dsp_VSTgetGUIRect(int a, int b) override {
    return timed([&] { return e_.dsp_VSTgetGUIRect(a, b); });
  }
  void dsp_VSTopenGUI(int a, int b, std::intptr_t c) override { timed([&] { return e_.dsp_VSTopenGUI(a, b, c); }); }
  int dsp_setMasterToHeadphones(int a) override { return timed([&] { return e_.dsp_setMasterToHeadphones(a); }); }
  void dsp_setMasterToHeadphonesVolume(double a) override {
    timed([&] { return e_.dsp_setMasterToHeadphonesVolume(a); });
  }
  void tc_setWaveForm(int a, const QString& b) override { timed([&] { return e_.tc_setWaveForm(a, b); }); }
  void tc_getWaveForm(int a, const QString& b) override { timed([&] { return e_.tc_getWaveForm(a, b); }); }
  // The lambda captures by reference, so the engine fills the caller's own b and c rather than
  // copies.
  int getLengthMsFromFile(const QString& a, std::vector<int>& b, int& c) override {
    return timed([&] { return e_.getLengthMsFromFile(a, b, c); });
  }
  bool canDecodeFileType(const QString& a) override { return timed([&] { return e_.canDecodeFileType(a); }); }
  void dsp_asio_setFinalScratchInput(int a, int b, int c, int d) override {
    timed([&] { return e_.dsp_asio_setFinalScratchInput(a, b, c, d); });
  }
  int dsp_fs_initCodes(int a, int b) override { return timed([&] { return e_.dsp_fs_initCodes(a, b); }); }
  int dsp_fs_addCode(int a, int b, int c, int d, int e) override {
    return timed([&] { return e_.dsp_fs_addCode(a, b, c, d, e); });
  }
  int WavoRecording_Start(int a, int b, int c, int d, int e) override {
    return timed([&] { return e_.WavoRecording_Start(a, b, c, d, e); });
  }
  int WavoRecording_Stop(int a) override { return timed([&] { return e_.WavoRecording_Stop(a); }); }
  double dsp_GetFFT_Data(int a, float* b, float* c, double d, int e) override {
    return timed([&] { return e_.dsp_GetFFT_Data(a, b, c, d, e); });
  }
  double dsp_asio_getLineInWaveForm(int a, int b, int c) override {
    return timed([&] { return e_.dsp_asio_getLineInWaveForm(a, b, c); });
  }
  double getASIOLastCallbackTime() override { return timed([&] { return e_.getASIOLastCallbackTime(); }); }
  int midiClockMTC_Start(double a, double b, void* c) override {
    return timed([&] { return e_.midiClockMTC_Start(a, b, c); });
  }
  void midiClockMTC_SetTime(double a, double b) override { timed([&] { return e_.midiClockMTC_SetTime(a, b); }); }
  int midiClockMTC_Stop() override { return timed([&] { return e_.midiClockMTC_Stop(); }); }
  int midiClock_Start(double a, void* b) override { return timed([&] { return e_.midiClock_Start(a, b); }); }
  int midiClock_Stop() override { return timed([&] { return e_.midiClock_Stop(); }); }
  int midiClock_SetInterval(double a) override { return timed([&] { return e_.midiClock_SetInterval(a); }); }
  int midiClock_SetMessage(int a) override { return timed([&] { return e_.midiClock_SetMessage(a); }); }

 private:
  DeckEngine& e_;
};

// Has a meter of its own, apart from the deck engine's, so a frame's total is the sum of the two.
class CountingSamplerEngine final : public SamplerEngine, public CallMeter {
 public:
  explicit CountingSamplerEngine(SamplerEngine& e) : e_(e) {}
  void sampler_Init(double a) override { timed([&] { return e_.sampler_Init(a); }); }
  void sampler_LoadSample(int a, const QString& b) override { timed([&] { return e_.sampler_LoadSample(a, b); }); }
  void sampler_SetParameter(int a, int b, double c, double d) override {
    timed([&] { return e_.sampler_SetParameter(a, b, c, d); });
  }
  double sampler_GetParameter(int a, int b, int c) override {
    return timed([&] { return e_.sampler_GetParameter(a, b, c); });
  }
  double sampler_GetBPMParameter(int a, int b) override {
    return timed([&] { return e_.sampler_GetBPMParameter(a, b); });
  }
  void sampler_SetEQParameter(int a, int b, double c) override {
    timed([&] { return e_.sampler_SetEQParameter(a, b, c); });
  }
  double sampler_GetEQParameter(int a, int b) override {
    return timed([&] { return e_.sampler_GetEQParameter(a, b); });
  }
  void sampler_SetVolume(int a, int b, double c) override { timed([&] { return e_.sampler_SetVolume(a, b, c); }); }
  double sampler_GetVolume(int a, int b) override { return timed([&] { return e_.sampler_GetVolume(a, b); }); }
  void sampler_CreateFromPlayer(int a, int b, double c, double d) override {
    timed([&] { return e_.sampler_CreateFromPlayer(a, b, c, d); });
  }
  int sampler_StoreToDisk(int a, const QString& b, int c) override {
    return timed([&] { return e_.sampler_StoreToDisk(a, b, c); });
  }
  void vLineStraightSimple(tnv::gdi::HDC a, int b, int c, int d, int e, tnv::gdi::Colour f) override {
    timed([&] { return e_.vLineStraightSimple(a, b, c, d, e, f); });
  }

 private:
  SamplerEngine& e_;
};

// Creates the one QApplication on first use and returns the same one to later benchmarks. Qt keeps
// references to argc and argv for as long as the application lives, hence the statics. The last
// argument of setenv is 0, so a platform already chosen in the environment wins over offscreen.
QApplication& app() {
  static int argc = 1;
  static char name[] = "bench_frame_jobs";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

struct Percentiles {
  double p50 = 0, p99 = 0, max = 0;
};
// Takes a copy because it sorts, leaving the caller's series in frame order. The vector must hold
// at least one value.
Percentiles percentiles(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // The index is q times the size, cut to a whole number and held to the last element. With 20,000
  // values p50 is element 10,000 and p99 element 19,800; with 100 values p99 is element 99, the
  // same as the maximum.
  auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))]; };
  return {at(0.5), at(0.99), v.back()};
}

// The scene both engines share: settings, the automix list with its tempos, LFOs, slots, jogs.
void setScene(const QStringList& list, SimulatedExactClock& clock) {
  // Starting from default settings drops what an earlier benchmark left behind; the assignments
  // below then change only what the scene needs.
  settings = Settings{};
  settings.outputDriver = QStringLiteral("ASIO - Null output");
  settings.asioMaxMemory = 400 * 1000 * 1000;
  settings.memoryPerStream = 30 * 1000 * 1000;
  settings.asioCpuLoad = 60;
  settings.calculateBpm = true;
  settings.autoCue = false;
  settings.autoAdvanceMode = 2;
  settings.automixFadeTime = 4;
  settings.masterVolume = settings.masterVolumeTarget = 1;
  frmPlaylist::LB2().ClearList();
  for (const QString& file : list) frmPlaylist::LB2().AddItem({file});
  // Answers with a tempo taken from the file's place in the list, since the generated files are
  // not given tags: places 0 and 2 get 126, 1 and 3 get 128, so neighbours in the list differ by
  // two. A path that is not in the list has index -1 and gets 128. The list is captured by value
  // because the reader stays installed after this function returns.
  setTagFileReader([list](const QString& path) {
    auto tag = std::make_shared<CID3v2Tag>();
    tag->setBPM(list.indexOf(path) % 2 == 0 ? 126 : 128);
    return tag;
  });
  for (DeckState& d : players) d = DeckState{};
  for (int d = 0; d < 4; ++d) players[static_cast<size_t>(d)].tag = std::make_shared<CID3v2Tag>();
  autoAdvanceState = {};
  mixStartMs = gapDeadline = 0;
  automixBusy = false;
  // Time marks must come from the simulated clock, which every benchmark starts again at 1,000,000
  // ms. After 20,000 frames of 25 ms an earlier run ends at 1,500,000 ms, so a mark left over from
  // it would lie in the future of the next run.
  tempoDriftTime = clock.nowMs();
  crossfaderPos = crossfaderTarget = 0.5;
  frameTimer = FrameTimer{};
  // Set after the whole timer has been replaced, as the line above would otherwise wipe it.
  frameTimer.lastFullEventTime = clock.nowMs();
}

// Expects at least four files in the list and both engine wrappers installed. The tempo written
// after each load follows the same even and odd rule as the tag reader, so a deck and its tag
// agree.
void startDecksAndJobs(const QStringList& list) {
  for (int deck = 0; deck < 4; ++deck) {
    DeckState& d = players[static_cast<size_t>(deck)];
    d.fileName = list[deck];
    LoadSong(deck, 0, 1);
    d.bpm = deck % 2 == 0 ? 126 : 128;
    PlaySong(deck);
    InitLFO(lfos[static_cast<size_t>(deck)], deck);
    lfos[static_cast<size_t>(deck)].enabled = true;
  }
  samplerStarted = false;
  initSampler();
  // The slots are dealt out over the decks in turn: slots 0 to 5 follow decks 0, 1, 2, 3, 0, 1.
  for (int slot = 0; slot < kSampleSlots; ++slot) sample(slot).outputToPlayer = slot % 4;
  // Switched on last, once the four decks have been loaded and started.
  settings.automixActive = true;
}

// A timed bend on every deck that has none: it grows for a while, then holds until released;
// each is released and started again every 200 frames, so ramps run throughout.
void keepJogRamps(int frame, double now) {
  // Releases are staggered by 50 frames: deck 0 at frames 0, 200, 400, deck 1 at 50, 250, 450, and
  // so on. A deck whose mode is off after its release falls through to the lines below and starts
  // a new bend in the same call.
  for (int deck = 0; deck < 4; ++deck) {
    DeckState& d = players[static_cast<size_t>(deck)];
    if (frame % 200 == deck * 50) SetJogMode(deck, kJogOff);
    if (d.jogMode != kJogOff) continue;
    d.savedPitch = d.pitch;
    d.jogModeStartTime = now;
    // Odd decks bend by +0.3 and even ones by -0.3, so both directions run at once.
    d.jogValue = deck % 2 ? 0.3f : -0.3f;
    d.jogMode = kJogTimedBend;
  }
}

// Parallel series with one entry per frame, times in microseconds. The call counts are stored as
// double so that percentiles() can take them too.
struct Run {
  std::vector<double> jobsUs, bareUs, calls, callsUs;
};

// The frames, each timed with the calls it made, then as many bare position reads.
Run runFrames(SimulatedExactClock& clock, CountingDeckEngine& deckCalls, CountingSamplerEngine& slotCalls,
              const std::function<void()>& enginePlaysOn) {
  const int frames = frameCount();
  Run r;
  // Room is reserved up front so that the series do not reallocate while the frames run.
  r.jobsUs.reserve(frames);
  r.bareUs.reserve(frames);
  r.calls.reserve(frames);
  r.callsUs.reserve(frames);
  FrameTimer& t = frameTimer;
  const bool paced = pacedFrames();
  const auto firstFrame = Clock::now();
  for (int f = 0; f < frames; ++f) {
    // Each start is reckoned from the first frame, not from the previous one, so delays do not add
    // up: frame 3 is due at 75 ms. A frame that is already late starts at once.
    if (paced) std::this_thread::sleep_until(firstFrame + std::chrono::duration<double, std::milli>(f * kFrameMs));
    // Moving the engine on, advancing the clock and keeping the bends going come before the meters
    // are read, so neither their time nor their engine calls count towards the frame.
    enginePlaysOn();
    clock.advanceMs(kFrameMs);
    keepJogRamps(f, clock.nowMs());
    const long before = deckCalls.calls + slotCalls.calls;
    const double nsBefore = deckCalls.ns + slotCalls.ns;
    const auto t0 = Clock::now();
    // Counted from zero, the quarter jobs fall on counts 1, 5, 9 and 13 and the tenth jobs on 3,
    // 13 and 23. Both meet at 13, 33, 53 and so on, which is one frame in twenty, or 1,000 of
    // 20,000. These heavier frames therefore weigh on the p99.
    t.counter4 = (t.counter4 + 1) % 4;
    t.counter10 = (t.counter10 + 1) % 10;
    ProgEventsFull();
    if (t.counter4 == 1) ProgEventsQuarter();
    if (t.counter10 == 3) ProgEventsTenth();
    for (int deck = 0; deck < 4; ++deck) ProgEventsFullPlayer(deck);
    const auto t1 = Clock::now();
    // Taken before the bare reads below, which pass through the same meter. The next frame reads
    // its starting totals afresh, so those reads are not charged to it either.
    const long calls = deckCalls.calls + slotCalls.calls - before;
    r.callsUs.push_back((deckCalls.ns + slotCalls.ns - nsBefore) / 1000);
    const auto b0 = Clock::now();
    // Going through the wrapper makes each bare read pay the same metering cost as a call from the
    // jobs. The mask walks decks 0 to 3 in turn, and DoNotOptimize keeps the unused results from
    // being dropped.
    for (long i = 0; i < calls; ++i) benchmark::DoNotOptimize(deckCalls.dsp_asio_getPlayerParameter(i & 3, 1, 0, 0));
    const auto b1 = Clock::now();
    r.jobsUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    r.bareUs.push_back(std::chrono::duration<double, std::micro>(b1 - b0).count());
    r.calls.push_back(static_cast<double>(calls));
  }
  return r;
}

// Each series is sorted on its own, so the p99 of the jobs and the p99 of the calls may come from
// different frames and should not be divided by one another as if they belonged together.
void report(benchmark::State& state, const Run& r) {
  const Percentiles jobs = percentiles(r.jobsUs), bare = percentiles(r.bareUs), calls = percentiles(r.calls),
                    inCalls = percentiles(r.callsUs);
  state.counters["jobs_p50_us"] = jobs.p50;
  state.counters["jobs_p99_us"] = jobs.p99;
  state.counters["jobs_max_us"] = jobs.max;
  state.counters["calls_p50"] = calls.p50;
  state.counters["calls_p99"] = calls.p99;
  state.counters["calls_max"] = calls.max;
  state.counters["in_calls_p50_us"] = inCalls.p50;
  state.counters["in_calls_p99_us"] = inCalls.p99;
  state.counters["in_calls_max_us"] = inCalls.max;
  state.counters["bare_p50_us"] = bare.p50;
  state.counters["bare_p99_us"] = bare.p99;
  state.counters["bare_max_us"] = bare.max;
  state.counters["frames"] = static_cast<double>(r.jobsUs.size());
}

// The files live in the caller's temporary folder and go when it does, so the folder must outlast
// the run.
QStringList makeList(const QTemporaryDir& dir, bool realAudio) {
  QStringList list;
  for (int i = 0; i < 4; ++i) {
    const QString path = dir.path() + QStringLiteral("/track%1.wav").arg(i);
    if (realAudio) {
      QProcess::execute("sox", {"-V1", "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", "240", "pinknoise",
                                "gain", "-12"});
    } else {
      QFile f(path);
      f.open(QIODevice::WriteOnly);
      f.write(QByteArray(1000, 'x'));
    }
    list << path;
  }
  return list;
}

void FrameJobsOnTheEngineStandIn(benchmark::State& state) {
  app();
  QTemporaryDir dir;
  setLogFolder(dir.path());
  const QStringList list = makeList(dir, false);
  SimulatedExactClock clock(1000000.0);
  ScopedExactClock scoped(clock);
  // Declared before the wrappers and so destroyed after them, as the wrappers hold plain
  // references.
  testing::FakeEngine fake;
  testing::FakeSamplerEngine fakeSampler;
  CountingDeckEngine deckCalls(fake);
  CountingSamplerEngine slotCalls(fakeSampler);
  setDeckEngine(&deckCalls);
  setSamplerEngine(&slotCalls);
  soundEngineRunning = true;
  setScene(list, clock);
  // Loads answer with four-minute tracks at 44.1 kHz; beats sit on each deck's tempo grid.
  for (int deck = 0; deck < 4; ++deck) {
    fake.parameters[{deck, 4, 0}] = kRate;
    fake.parameters[{deck, 2, 0}] = 240 * kRate;
  }
  fake.indexedParameter = [](int deck, int id, int kind, int index) -> std::optional<double> {
    // Answers with the beat nearest to the index, plus a fraction from 0.1 to 0.8 that gives its
    // place in a cycle of eight. At 126 a beat is 21,000 positions long, so index 50,000 rounds to
    // beat 2 and the answer is 42,000.3.
    if (id == 38 && kind == 0) {
      const double beat = kRate * 60 / players[static_cast<size_t>(deck)].bpm;
      const long long k = std::llround(index / beat);
      return std::round(k * beat) + ((k % 8) + 1) / 10.0;
    }
    if (id == 1 && kind == 1) return 20.0;
    if (id == 0 && kind == 1) return static_cast<double>(players[static_cast<size_t>(deck)].bpm);
    return std::nullopt;
  };
  startDecksAndJobs(list);
  Run r;
  for (auto _ : state) {
    // Plays the part of the audio thread: before each frame it moves the decks that are playing by
    // one frame's worth of audio.
    r = runFrames(clock, deckCalls, slotCalls, [&] {
      fake.takeLog();
      fakeSampler.takeLog();
      for (int deck = 0; deck < 4; ++deck) {
        fake.parameters[{deck, 4, 0}] = kRate;
        fake.parameters[{deck, 2, 0}] = 240 * kRate;
        double& play = fake.parameters[{deck, 0, 0}];
        double& at = fake.parameters[{deck, 1, 0}];
        // The pitch is a percentage: at 2 the step is 1102.5 * 1.02 = 1124.55 positions.
        if (play >= 1) at += kFrameMs * kRate / 1000 * (1 + players[static_cast<size_t>(deck)].pitch / 100);
        // A deck that reaches the end stays on the length and stops. At zero pitch a whole track
        // lasts 9,600 frames, so tracks can run out within the default 20,000.
        if (at >= 240 * kRate) at = 240 * kRate, play = 0;
      }
    });
  }
  report(state, r);
  // The automix goes off and the slots are reset while the wrappers are still installed. Only then
  // are the engines taken out, before the local objects they point to are destroyed.
  settings.automixActive = false;
  for (auto& s : samples) s.reset();
  setSamplerEngine(nullptr);
  setDeckEngine(nullptr);
  soundEngineRunning = false;
  setLogFolder(QString());
}
// One iteration already holds all the frames. Another would go on from the used scene, and the
// report would show only the last.
BENCHMARK(FrameJobsOnTheEngineStandIn)->Iterations(1)->Unit(benchmark::kSecond);

// Deckcore plays in real time while the frames run on the simulated clock, back to back, so the
// decks move slower than the frames think and the frames call into the engine more often than
// 40 times a second; the calls and their costs are the engine's own.
void runOnDeckcore(benchmark::State& state, const char* driver) {
  app();
  QTemporaryDir dir;
  setLogFolder(dir.path());
  const QStringList list = makeList(dir, true);
  setDeckcoreFolder(TNV_BIN_DIR);
  // Nothing but zero counts as started. The output has to exist before the decks load, and this
  // early return comes before the wrappers are installed.
  if (dc::dsp_asio_create(driver) != 0) {
    state.SkipWithError("the output did not start");
    return;
  }
  SimulatedExactClock clock(1000000.0);
  ScopedExactClock scoped(clock);
  // Clears any engine set earlier, so that deckEngine() and samplerEngine() below do not return a
  // wrapper, and the new wrappers go around the engines used by default.
  setDeckEngine(nullptr);
  setSamplerEngine(nullptr);
  CountingDeckEngine deckCalls(deckEngine());
  CountingSamplerEngine slotCalls(samplerEngine());
  setDeckEngine(&deckCalls);
  setSamplerEngine(&slotCalls);
  setScene(list, clock);
  soundEngineRunning = true;
  startDecksAndJobs(list);
  Run r;
  // Nothing to move by hand here, as deckcore advances the decks itself.
  for (auto _ : state) r = runFrames(clock, deckCalls, slotCalls, [] {});
  report(state, r);
  settings.automixActive = false;
  // Decks are closed and slots reset while deckcore still runs and the wrappers still forward to
  // it; the output is destroyed last.
  for (int deck = 0; deck < 4; ++deck) Player_Close(deck, true);
  for (auto& s : samples) s.reset();
  setSamplerEngine(nullptr);
  setDeckEngine(nullptr);
  soundEngineRunning = false;
  dc::dsp_asio_destroy();
  setLogFolder(QString());
}

void FrameJobsOnDeckcore(benchmark::State& state) { runOnDeckcore(state, "Null output"); }
BENCHMARK(FrameJobsOnDeckcore)->Iterations(1)->Unit(benchmark::kSecond);

// The same frames while the four decks mix in the callbacks of a JACK dummy server of the
// bench's own (real-time scheduling asked for, 128 frames at 48 kHz): a frame's engine calls
// that wait for the mix show as time in the calls near the server's period.
void FrameJobsOnDeckcoreOverJack(benchmark::State& state) {
  constexpr int kPeriod = 128, kServerRate = 48000;
  app();
  // The process id keeps the server's name apart from that of another run on the same machine.
  const QString name = QStringLiteral("tnvframes%1").arg(QCoreApplication::applicationPid());
  QProcess server;
  server.setProcessChannelMode(QProcess::MergedChannels);
  server.setStandardOutputFile(QProcess::nullDevice());
  server.start(QStringLiteral("jackd"), {QStringLiteral("-R"), QStringLiteral("-n"), name, QStringLiteral("-d"),
                                         QStringLiteral("dummy"), QStringLiteral("-r"), QString::number(kServerRate),
                                         QStringLiteral("-p"), QString::number(kPeriod)});
  if (!server.waitForStarted(5000)) {
    state.SkipWithError("jackd did not start");
    return;
  }
  // The JACK library reads these variables when a client opens without naming a server, so both
  // the probe below and deckcore's own client find this server. The second variable stops the
  // library from starting one by itself.
  qputenv("JACK_DEFAULT_SERVER", name.toUtf8());
  qputenv("JACK_NO_START_SERVER", "1");
  // The server is up once a client can open on it; deckcore's own opening does not wait. The
  // refusals before that are not worth printing.
  jack_set_error_function([](const char*) {});
  bool up = false;
  // Tries for about ten seconds at most, 200 times with 50 ms between, and gives up sooner if the
  // server process ends.
  for (int i = 0; i < 200 && !up && server.state() == QProcess::Running; ++i) {
    if (jack_client_t* probe = jack_client_open("probe", JackNoStartServer, nullptr)) {
      jack_client_close(probe);
      up = true;
    } else {
      QThread::msleep(50);
    }
  }
  // From here on a JACK error is worth seeing, so messages go to stderr again before the measured
  // run.
  jack_set_error_function([](const char* message) { std::fprintf(stderr, "%s\n", message); });
  if (up) {
    // The temporary byte array lives until the end of the full expression, so the pointer stays
    // valid for the whole run.
    runOnDeckcore(state, (QStringLiteral("JACK (") + name + u')').toUtf8().constData());
    // 128 frames at 48,000 a second give a period of about 2,667 us.
    state.counters["period_us"] = kPeriod * 1e6 / kServerRate;
    // The counter is absent when the run was skipped, and reading it with [] would create it. The
    // divisor is one hundredth of the period, about 26.7 us, so a p99 of 400 us comes out as 15
    // percent.
    if (state.counters.count("in_calls_p99_us"))
      state.counters["in_calls_p99_pct_of_period"] = state.counters["in_calls_p99_us"] / (kPeriod * 1e4 / kServerRate);
  } else {
    state.SkipWithError("the JACK server did not come up");
  }
  // By now the run has destroyed its output. The server gets five seconds to end by itself before
  // it is killed, and the second wait collects the killed process.
  server.terminate();
  if (!server.waitForFinished(5000)) {
    server.kill();
    server.waitForFinished();
  }
}
BENCHMARK(FrameJobsOnDeckcoreOverJack)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
