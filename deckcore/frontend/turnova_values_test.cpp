// The skin interface's numbers, states and typed text over a whole application object whose decks
// play recording engine players and recording effect chains, on a clock of the test's own.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "audio/sampler/sampler.h"
#include "effects/effect_group.h"
#include "frontend/application.h"
#include "frontend/deck_test_support.h"
#include "frontend/front_end_fakes.h"
#include "frontend/front_end_settings.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "frontend/turnova_values.h"
#include "library/tags/id3_tag.h"
#include "skin/skin_list_box.h"

namespace deckcore {
namespace {

namespace fs = std::filesystem;
// NaN marks a table cell as not used. It must be tested with isnan, since NaN compares unequal
// even to itself; 0 could not serve, because it is a real number to set in some rows.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// A deck chain that keeps what is written and answers it back.
class RecordingChain : public EffectGroup {
 public:
  // The base class gets the same 44100 rate that SetUp hands to the application.
  RecordingChain() : EffectGroup(44100) {}
  // The third argument is ignored, so a later write to the same effect and parameter replaces the
  // earlier one in values, while writes keeps both in order.
  void setParameter(int effect, int parameter, int, double value) override {
    values[{effect, parameter}] = value;
    writes.push_back({effect, parameter, value});
  }
  // A parameter nobody wrote reads as 0. The lookup uses find rather than the index operator, so
  // that asking does not add an entry.
  double getParameter(int effect, int parameter, int) override {
    const auto it = values.find({effect, parameter});
    return it == values.end() ? 0.0 : it->second;
  }
  // State 1 switches on and every other number switches off; the stored result is what is
  // returned.
  int setEffectState(int effect, int state) override { return states[effect] = state == 1 ? 1 : 0; }
  // The index operator adds an entry of 0 for an effect not seen before, so an untouched effect
  // reads as off.
  int getEffectState(int effect) override { return states[effect]; }
  struct Write {
    int effect, parameter;
    double value;
  };
  // Tests also fill this map directly to prepare a value; such a value is read back but leaves no
  // entry in writes.
  std::map<std::pair<int, int>, double> values;
  std::map<int, int> states;
  std::vector<Write> writes;
};

// Builds a whole application for each test and hangs the fixture's own engines and chains on its
// four decks. Tests that walk a table call TearDown and SetUp again for each row, so both have to
// work repeatedly on one fixture object, and whatever the fixture keeps across them has to be
// cleared by hand.
class Values : public ::testing::Test {
 public:
  void SetUp() override {
    // The process id in the folder name keeps test processes that run at the same time out of each
    // other's files.
    root = (fs::temp_directory_path() / ("tnv_values_" + std::to_string(::getpid()))).string();
    // Removes what an aborted run with the same process id may have left, so the application
    // starts on empty folders.
    fs::remove_all(root);
    fs::create_directories(root + "/home");
    fs::create_directories(root + "/app");
    // The environment has to point into the test folder before the application is constructed
    // below, or settings could be looked up in the real home directory.
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/home/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root + "/home/cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/home/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/home").c_str(), 1);
    FrontEndEnvironment env;
    env.applicationFolder = root + "/app";
    env.operations = std::make_shared<test::RecordingFrontEndOperations>();
    env.controllerDevices = std::make_shared<test::FakeControllerDevices>();
    env.runStartupScript = [](Skin&, const std::string&) {};
    app = std::make_unique<Turnova>(std::move(env));
    app->createDecks();
    // The lambda reads the member now at each call, so a test moves time simply by assigning to
    // it.
    app->clock = [this] { return now; };
    app->setSampleRate(nullptr, 44100);
    // The engines and chains outlive the application when a row rebuilds it, so their old values
    // are wiped here. This runs after createDecks, because deck(n) needs the players to exist.
    for (int n = 0; n < 4; ++n) {
      engines[n].values.clear();
      engines[n].values[4] = 44100;
      // Ten minutes of frames at 44100 per second. The state rows count back from this: position
      // 592100 ms leaves 7900 ms.
      engines[n].values[2] = 44100.0 * 600;
      engines[n].values[5] = 1.0;
      engines[n].waveformStore().reset(44100, 44100.0 * 600);
      chains[n].values.clear();
      chains[n].states.clear();
      chains[n].writes.clear();
      // The decks get plain pointers to members of the fixture, which keeps the ownership.
      deck(n).currentPlayer = &engines[n];
      deck(n).effects = &chains[n];
      deck(n).effects2 = nullptr;
    }
    // The interface holds a plain pointer to the application, so it is created last and dropped
    // first in TearDown.
    ui = std::make_unique<TurnovaSkinInterface>(app.get());
  }
  void TearDown() override {
    // Without an application there is nothing to undo, as after an earlier TearDown or a SetUp
    // that stopped early.
    if (!app) return;
    ui.reset();
    // The fixture owns the engines, so the decks let go of them before the application is
    // destroyed.
    for (int n = 0; n < 4; ++n) deck(n).currentPlayer = nullptr;
    app.reset();
    fs::remove_all(root);
  }
  // The reference lasts only until the next TearDown, since a rebuilt application has new players.
  TurnovaPlayer& deck(int n) { return *app->players[n]; }
  // A controller among the application's connected ones, showing a tab ("tab/player").
  void controller(bool connected, const std::string& shown) {
    auto device = std::make_unique<test::FakeControllerDevice>();
    device->connected = connected;
    device->tabsShown.insert(shown);
    // The application takes over the device; it disappears with the application, so a row's
    // controllers do not leak into the next row.
    app->application->connectedControllers.push_back(std::move(device));
  }
  // An unknown word is expected to give 0, which is why the number table asserts that the id is
  // not 0.
  int id(const char* word) { return ui->getValueId(word); }
  // Engine value 1 is the position in frames, and 44.1 frames make a millisecond: 125400 ms
  // becomes frame 5530140.
  void setPositionMs(int n, double ms) { engines[n].values[1] = ms * 44.1; }
  // A beat grid every beat from 0 at this tempo, in the marks and the waveform store.
  void grid(int n, double bpm) {
    // The tempo and both sets of marks must agree, because the interface's beat values are checked
    // against this one grid. At 120 BPM the 400 beats lie 500 ms apart, the last one at 199500 ms.
    deck(n).bpm = bpm;
    deck(n).beatMarks.clear();
    WaveformStore& store = engines[n].waveformStore();
    for (int k = 0; k < 400; ++k) {
      // Each time is computed from k instead of adding up steps, so rounding errors do not grow
      // along the grid.
      const double ms = k * 60000.0 / bpm;
      deck(n).beatMarks.push_back(ms);
      store.addBeatMark(static_cast<int64_t>(ms * 44.1), 999, 0, true, static_cast<float>(bpm));
    }
    // Runs once all marks are in, since every one of them was added with the same arguments apart
    // from its position.
    store.renumberBeats();
  }

  std::string root;
  // SetUp does not put this back, so within one test the clock carries on from row to row unless
  // the row assigns it.
  double now = 100000;
  // Members are destroyed in reverse order of declaration. Engines and chains stand before app and
  // ui so that they are still alive if those are destroyed by the fixture's destructor rather than
  // by TearDown.
  test::ValuePlayer engines[4];
  RecordingChain chains[4];
  std::unique_ptr<Turnova> app;
  std::unique_ptr<TurnovaSkinInterface> ui;
};

// ---- Numbers: (word, specifier, player) -> get, bounds, relative, after a set and a reset ----

struct NumberRow {
  // One row drives one pass of the loop below: prepare, read value, bounds and fraction, then set,
  // then reset. The four read numbers describe the state before any set.
  const char* word;
  const char* specifier;
  int player;
  // May be empty; the row then checks the application's starting values.
  std::function<void(Values&)> prepare;
  double get, minimum, maximum, relative;
  double set;        // a number to set, then read back as `afterSet`
  double setFraction;  // or a fraction to set
  // NaN skips the read-back, for rows that set nothing.
  double afterSet;
  bool reset;        // then reset, read back as `afterReset`
  double afterReset;
};

// Checks that value, bounds and fraction agree for each word and that sets and resets can be read
// back through the same interface.
TEST_F(Values, NumbersOfTheMixerDecksAndSettings) {
  // Some rows show a conversion. The waveform zoom reads as the square root of the stored factor,
  // so 100 gives 10. Position 125400 ms is 2 minutes, 5 seconds and 40 hundredths. A jog
  // sensitivity fraction of 0.25 lies on the first half and gives 0.5, while 0.75 lies on the
  // second and gives 1 + 0.5 * 9 = 5.5. The shape value snaps: 0.59 becomes 0.5 and 0.6 becomes 1.
  const NumberRow rows[] = {
      {"volume_master", "", 0, [](Values& t) { t.app->setMasterVolume(0.3); }, 0.3, 0, 1, 0.3, kNone, kNone, kNone,
       true, 1.0},
      {"waveformzoom", "", 0, [](Values& t) { t.app->waveformZoom = 100; }, 10, 2.23, 20, (10 - 2.23) / 17.77, kNone,
       kNone, kNone, true, std::sqrt(40.0)},
      {"option", "jogscratchsensitivity", 0, nullptr, 1, 0.01, 10, 0.5, kNone, 0.25, 0.5, true, 1.0},
      {"option", "jogscratchsensitivity", 0, nullptr, 1, 0.01, 10, 0.5, kNone, 0.75, 5.5, false, kNone},
      {"pitch", "", 1, [](Values& t) { t.deck(1).pitchRange = 8; }, 0, -8, 8, 0.5, 8, kNone, 8, true, 0},
      {"pitchrange", "", 1, nullptr, 8, 0, 100, 0.08, 0, kNone, 0, true, 8},
      {"timeelapsed", "ss", 0, [](Values& t) { t.setPositionMs(0, 125400); }, 5, 0, 60, 5 / 60.0, kNone, kNone, kNone,
       false, kNone},
      {"timeelapsed", "ff", 0, [](Values& t) { t.setPositionMs(0, 125400); }, 40, 0, 100, 0.4, kNone, kNone, kNone,
       false, kNone},
      {"timeelapsed", "mm", 0, [](Values& t) { t.setPositionMs(0, 125400); }, 2, 0, 60, 2 / 60.0, kNone, kNone, kNone,
       false, kNone},
      {"timeremaining", "nextbeat", 0,
       [](Values& t) {
         t.grid(0, 120);
         // Beats lie at 1000 and 1500 ms, so the next one is 400 ms away.
         t.setPositionMs(0, 1100);
       },
       400, 0, 600000, 400 / 600000.0, kNone, kNone, kNone, false, kNone},
      {"tracklength", "", 0, nullptr, 0, 0, 600000, 0, kNone, kNone, kNone, false, kNone},
      {"limiter_current", "7", 0, [](Values& t) { t.chains[0].values[{4, 10}] = 0.5; }, 0, 0, 12, 0, kNone, kNone,
       kNone, false, kNone},
      {"limiter_current", "0", 0, [](Values& t) { t.chains[0].values[{4, 10}] = 0.5; }, 20 * std::log10(2.0), 0, 12,
       20 * std::log10(2.0) / 12, kNone, kNone, kNone, false, kNone},
      {"crossfaderspeed", "", 0, [](Values& t) { t.app->crossfaderSpeed = 1; }, 1, -5, 30, 6 / 35.0, kNone, kNone, kNone,
       true, 0},
      {"pitchstartupspeed", "temp", 2, nullptr, 0, 0, 10000, 0, 500, kNone, 500, false, kNone},
      {"vinylcontrol_speedmultiplier", "", 0, nullptr, 1, 0, 2, 0.5, 1.5, kNone, 1.5, true, 1.0},
      {"option", "vc_speedmultiplier", 0, nullptr, 1, 0.1, 3, 0.9 / 2.9, 2, kNone, 2, true, 1.0},
      {"lfo_shape", "", 0, nullptr, 0, 0, 1, 0, 0.3, kNone, 0.5, false, kNone},
      {"lfo_shape", "", 0, nullptr, 0, 0, 1, 0, 0.59, kNone, 0.5, false, kNone},
      {"lfo_shape", "", 0, nullptr, 0, 0, 1, 0, 0.6, kNone, 1.0, false, kNone},
      {"samplercc", "volume", 5, nullptr, 0, 0, 1, 0, 0.4, kNone, 0.4, true, 1.0},
      {"samplercc", "eq_mid", 6, [](Values& t) { t.app->sampler->createSample(6, 44100, 44100); }, 0, -1, 1, 0.5, 0.5,
       kNone, 0.5, true, 0},
      {"samplercc", "pitch", 6, [](Values& t) { t.deck(2).pitchRange = 10; }, 0, 0.9, 1.1, 0, kNone, kNone, kNone,
       false, kNone},
      // Two semitones up is 12.25 %: inside a 16 % range, held at 8 % by an 8 % one.
      {"musicalkey", "", 0, [](Values& t) { t.deck(0).pitchRange = 16; }, 0, -12, 12, 0.5, 2, kNone, 2, true, 0},
      {"musicalkey", "", 0, nullptr, 0, -12, 12, 0.5, 2, kNone, 12 * std::log2(1.08), false, kNone},
  };
  for (const NumberRow& r : rows) {
    SCOPED_TRACE(std::string(r.word) + " " + r.specifier + " player " + std::to_string(r.player));
    // The test framework has already run SetUp once before the body, so the row first takes that
    // application down and then builds a fresh one. Without this a set in one row would change the
    // starting values of the next.
    TearDown();
    SetUp();
    // Runs after SetUp, which would otherwise wipe the prepared engine and chain values.
    if (r.prepare) r.prepare(*this);
    const int v = id(r.word);
    // An assertion, not an expectation: with an unknown word the checks that follow would say
    // nothing about the row.
    ASSERT_NE(v, 0);
    EXPECT_NEAR(ui->getValue(v, r.specifier, r.player), r.get, 1e-9);
    EXPECT_NEAR(ui->getMinimum(v, r.specifier, r.player), r.minimum, 1e-9);
    EXPECT_NEAR(ui->getMaximum(v, r.specifier, r.player), r.maximum, 1e-9);
    EXPECT_NEAR(ui->getRelative(v, r.specifier, r.player), r.relative, 1e-9);
    // Set and setFraction are independent; a row fills in at most one of them, and the read-back
    // below covers either.
    if (!std::isnan(r.set)) ui->setValue(v, r.specifier, r.player, r.set);
    if (!std::isnan(r.setFraction)) ui->setRelative(v, r.specifier, r.player, r.setFraction);
    if (!std::isnan(r.afterSet)) {
      EXPECT_NEAR(ui->getValue(v, r.specifier, r.player), r.afterSet, 1e-9);
    }
    // The reset follows the set, so it has to overcome the value just stored: the pitch range goes
    // from 8 to 0 and back to 8.
    if (r.reset) {
      ui->resetValue(v, r.specifier, r.player);
      EXPECT_NEAR(ui->getValue(v, r.specifier, r.player), r.afterReset, 1e-9);
    }
  }
}

// Looks past the interface at the objects behind it, because a value that merely reads back could
// have been stored in the wrong place.
TEST_F(Values, SetsReachTheirEngineObjects) {
  // pitch 8: speed 1.08 and its glide target.
  ui->setValue(fe::kPitch, "", 0, 8);
  // Pitch is in percent, so 8 means 1 + 8 / 100. The glide target has to move too, or the speed
  // would have somewhere else to go.
  EXPECT_NEAR(deck(0).speed, 1.08, 1e-12);
  EXPECT_NEAR(deck(0).speedTarget, 1.08, 1e-12);
  // The reset of waveformzoom stores the factor 40.
  ui->resetValue(fe::kWaveformzoom, "", 0);
  EXPECT_NEAR(app->waveformZoom, 40, 1e-9);
  // The square root of the stored 40.
  EXPECT_NEAR(ui->getValue(fe::kWaveformzoom, "", 0), 6.32455532, 1e-8);
  // A crossfader curve change re-applies every deck's gains.
  app->setCrossfader(false, 0.25);
  app->setCrossfader(true, 0.25);
  // The gain targets under the old curve, kept for the comparison below.
  std::vector<double> before;
  for (int n = 0; n < 2; ++n) before.push_back(deck(n).ramp(0)->getTarget());
  ui->setValue(fe::kCrossfadercurve, "", 0, 1);
  EXPECT_EQ(app->crossfaderCurve, 1);
  // Matching getMainGain proves little if the new curve gives the same gains as the old, so at
  // least one target must really have moved.
  bool changed = false;
  for (int n = 0; n < 2; ++n) {
    EXPECT_NEAR(deck(n).ramp(0)->getTarget(), deck(n).getMainGain(), 1e-9);
    changed = changed || deck(n).ramp(0)->getTarget() != before[n];
  }
  EXPECT_TRUE(changed);
  // Player 5 sets no deck value; the sampler's value addresses slot 5.
  const double volumes[4] = {deck(0).volume, deck(1).volume, deck(2).volume, deck(3).volume};
  ui->setValue(fe::kVolumePlayer, "", 5, 0.2);
  // The decks are numbered 0 to 3, so player 5 must neither reach one of them nor wrap round to
  // one.
  for (int n = 0; n < 4; ++n) {
    EXPECT_EQ(deck(n).volume, volumes[n]);
  }
  ui->setValue(fe::kSamplercc, "volume", 5, 0.4);
  EXPECT_NEAR(app->sampler->getVolume(5), 0.4, 1e-9);
  // The neighbouring slot stays silent, which shows that the player number is used as it is and
  // not shifted by one.
  EXPECT_EQ(app->sampler->getVolume(4), 0);
  // The sensitivity reaches the settings config.xml keeps.
  ui->setRelative(kValueOption, "jogbendsensitivity", 0, 0.75);
  EXPECT_NEAR(app->application->settings.hidJogWheelBendSensitivity, 5.5, 1e-9);
}

// At 120 BPM a beat lasts 500 ms and a bar of four beats 2000 ms. The three positions lie between
// beats; from 7777 ms the next beat, at 8000, is 223 ms away.
TEST_F(Values, TheNextMeasureIsTheNextFirstBeatOfABar) {
  grid(0, 120);
  for (double pos : {1100.0, 2600.0, 7777.0}) {
    SCOPED_TRACE(pos);
    setPositionMs(0, pos);
    const double toNextBeat = ui->getValue(fe::kTimeremaining, "nextbeat", 0);
    const double toMeasure = ui->getValue(fe::kTimeremaining, "nextmeasure", 0);
    EXPECT_NEAR(std::fmod(pos + toNextBeat, 500), 0, 1e-6);
    // The next beat lies strictly ahead and at most one beat away.
    EXPECT_GT(toNextBeat, 0);
    EXPECT_LE(toNextBeat, 500);
    // The beat reached is on the grid, the first of a bar, less than a bar after the next beat.
    int number = 0;
    // Fills in number as well as returning the position. The time asked for has to come back
    // unchanged, which holds only if it is a beat.
    EXPECT_NEAR(deck(0).getBeatPositionMs(number, pos + toMeasure), pos + toMeasure, 1e-6);
    // Beats count from 1 within bars of four, so 1, 5 and 9 open a bar.
    EXPECT_EQ(number % 4, 1);
    EXPECT_GE(toMeasure, toNextBeat);
    EXPECT_LT(toMeasure - toNextBeat, 2000);
    // The two targets are whole beats apart.
    EXPECT_NEAR(std::fmod(toMeasure - toNextBeat, 500), 0, 1e-6);
  }
}

// ---- Effects and controller encodings ----

TEST_F(Values, EveryEffectWordReachesItsEffectAndParameter) {
  // Each word with the effect and parameter its value must be written to. Two words may share a
  // parameter, as echo_echo and echo_echo_mutemax do.
  const std::tuple<const char*, int, int> expected[] = {
      {"eq_low", 18, 0},           {"eq_mid", 18, 3},
      {"eq_high", 18, 6},          {"eq_lowfreq", 18, 1},
      {"eq_midfreq", 18, 4},       {"eq_highfreq", 18, 7},
      {"filter_position", 15, 100}, {"filter_bandwidth", 15, 3},
      {"flanger_position", 9, 0},  {"flanger_strength", 9, 1},
      {"flanger_auto", 9, 2},      {"flanger_speed", 9, 3},
      {"flanger_stereo_offset", 9, 4}, {"flanger_mode", 9, 5},
      {"flanger_highpass", 9, 6},  {"flanger_sound", 9, 7},
      {"echo_length", 8, 1},       {"echo_echo", 8, 2},
      {"echo_echo_mutemax", 8, 2}, {"echo_source", 8, 3},
      {"echo_lowpass", 8, 4},      {"echo_highpass", 8, 5},
      {"echo_lock_buffer", 8, 6},  {"echo_stereo_offset", 8, 7},
      {"echo_stereo_pingpong", 8, 8}, {"echo_source_end", 8, 9},
      {"gapper_length", 12, 0},    {"gapper_strength", 12, 1},
      {"gapper_shape", 12, 3},     {"gapper_stereo_offset", 12, 4},
      {"bitcrusher_bits", 17, 0},  {"bitcrusher_downsample", 17, 1},
      {"bitcrusher_overdrive", 17, 2}, {"amp_set", 4, 0},
  };
  for (const auto& [word, effect, parameter] : expected) {
    SCOPED_TRACE(word);
    chains[0].writes.clear();
    const double low = ui->getMinimum(fe::kEffect, word, 0), high = ui->getMaximum(fe::kEffect, word, 0);
    // The middle of the word's own bounds can be set for any word without being clipped.
    const double mid = (low + high) / 2;
    ui->setValue(fe::kEffect, word, 0, mid);
    // Must stop the test when nothing was written, since the next lines index the first write.
    ASSERT_FALSE(chains[0].writes.empty());
    // Only the first write is compared, because a word may cause more: the mute-at-maximum echo
    // also writes parameter 3.
    EXPECT_EQ(chains[0].writes[0].effect, effect);
    EXPECT_EQ(chains[0].writes[0].parameter, parameter);
    EXPECT_NEAR(chains[0].writes[0].value, mid, 1e-9);
    EXPECT_NEAR(ui->getValue(fe::kEffect, word, 0), mid, 1e-9);
  }
  // The deck's own tempo-control values and the engine's interpolation.
  ui->setValue(fe::kEffect, "tempo_tempo", 0, 1.2);
  EXPECT_NEAR(deck(0).referenceSpeed, 1.2, 1e-12);
  ui->setValue(fe::kEffect, "tempo_amount", 0, 0.4);
  EXPECT_NEAR(deck(0).tempoMix, 0.4, 1e-12);
  ui->setValue(fe::kEffect, "tempo_interpolation", 0, 1);
  EXPECT_EQ(engines[0].values[45], 1);
  // Pins the size of the table, so adding or dropping a word fails here until the number is
  // changed as well.
  EXPECT_EQ(effectWordCount(), 39);
  // The mute-at-maximum echo silences its source, and brings it back below.
  ui->setValue(fe::kEffect, "echo_echo_mutemax", 1, 1.0);
  // The extra parentheses are needed: the macro would otherwise take the comma inside the braces
  // as the start of another argument.
  EXPECT_EQ((chains[1].values[{8, 3}]), 0);
  ui->setValue(fe::kEffect, "echo_echo_mutemax", 1, 0.5);
  EXPECT_EQ((chains[1].values[{8, 3}]), 1);
}

TEST_F(Values, FractionScalesAndControllerEncodings) {
  // Fourth root: a fraction 0.5 is the linear fraction 0.0625.
  ui->setRelative(fe::kEffect, "eq_lowfreq", 0, 0.5);
  // The bounds are 10 and 20000, and 0.5 to the fourth power is 0.0625, which gives 1259.375.
  EXPECT_NEAR(ui->getValue(fe::kEffect, "eq_lowfreq", 0), 10 + 19990 * 0.0625, 1e-9);
  // Reading back takes the fourth root of 0.0625 and must return to 0.5.
  EXPECT_NEAR(ui->getRelative(fe::kEffect, "eq_lowfreq", 0), 0.5, 1e-12);
  // Replay gain: the centre is the deck's amplification.
  deck(0).replayGainAmp = 1.3;
  ui->setRelative(fe::kEffect, "amp_set", 0, 0.5);
  EXPECT_NEAR(ui->getValue(fe::kEffect, "amp_set", 0), 1.3, 1e-12);
  EXPECT_NEAR(ui->getRelative(fe::kEffect, "amp_set", 0), 0.5, 1e-12);
  // Effect lengths in beats at 120 BPM.
  grid(0, 120);
  const struct {
    bool fraction;
    double in, beats, relative;
  } aligned[] = {
      {false, 0.7, 0.75, 5 / 9.0},  // 0.7 snaps below 0.88: 0.75
      {false, 0.5, 0.5, 4 / 9.0},
      {false, 20, 20, 1},  // a length past the slider is kept
      {true, 0.5, 0.75, 5 / 9.0},  // i = trunc(4.5 + 0.5) = 5
      {true, 0, 0.03125, 0},
  };
  for (const auto& a : aligned) {
    SCOPED_TRACE(a.in);
    if (a.fraction) ui->setRelative(fe::kEffectbpmaligned, "echo_length", 0, a.in);
    else ui->setValue(fe::kEffectbpmaligned, "echo_length", 0, a.in);
    // Read through the unaligned word, which shows the length really stored and not one snapped
    // while reading.
    EXPECT_NEAR(ui->getValue(fe::kEffectbpm, "echo_length", 0), a.beats, 1e-9);
    EXPECT_NEAR(ui->getRelative(fe::kEffectbpmaligned, "echo_length", 0), a.relative, 1e-9);
  }
  // Motorized platter codes; each report moves the last seek time to now.
  const struct {
    const char* specifier;
    double speed, fraction;
  } codes[] = {
      {"pitchabs001", 1.08, 800.0 / 16384},
      {"pitchabs001", 0.92, 1 - 800.0 / 16384},
      {"pitchdenonplus", 1.08, 8.0 / 127},
      {"pitchdenonmin", 0.92, 8.0 / 127},
      {"pitchdenonplus", 0.92, 0},
  };
  for (const auto& c : codes) {
    SCOPED_TRACE(std::string(c.specifier) + " " + std::to_string(c.speed));
    deck(0).speed = c.speed;
    deck(0).lastSeekTime = 0;
    // Moves the clock so that the new seek time differs from the zero just stored and from the
    // previous row's time.
    now += 1000;
    EXPECT_NEAR(ui->getRelative(fe::kMotorizedjogwheel, c.specifier, 0), c.fraction, 1e-9);
    // For a zero code the seek time is left unchecked.
    if (c.fraction != 0) {
      EXPECT_EQ(deck(0).lastSeekTime, now);
      deck(0).lastSeekTime = 0;
      // Asked again at an unchanged speed, the reading must leave the zeroed seek time alone, so
      // reading this value has a side effect only when the speed has changed.
      ui->getRelative(fe::kMotorizedjogwheel, c.specifier, 0);
      EXPECT_EQ(deck(0).lastSeekTime, 0) << "the same speed is reported once";
    }
  }
}

TEST_F(Values, ResetsStayInsideTheirBoundsAndNothingDividesByZero) {
  // A range of 0 puts both pitch bounds at the same number, and the fraction must then be 0
  // instead of a division by zero.
  ui->setValue(fe::kPitchrange, "", 0, 0);
  EXPECT_EQ(ui->getMinimum(fe::kPitch, "", 0), ui->getMaximum(fe::kPitch, "", 0));
  EXPECT_EQ(ui->getRelative(fe::kPitch, "", 0), 0);
  ui->resetValue(fe::kPitchrange, "", 0);
  EXPECT_EQ(deck(0).pitchRange, 8);
  ui->setValue(fe::kVinylcontrolSpeedmultiplier, "", 0, 0.3);
  ui->resetValue(fe::kVinylcontrolSpeedmultiplier, "", 0);
  EXPECT_EQ(deck(0).vinylSpeedMultiplier, 1.0);
  ui->resetValue(kValueOption, "vc_speedmultiplier", 0);
  EXPECT_EQ(deck(0).vinylSpeedMultiplier, 1.0);
  // Hostile numbers: not finite changes nothing, the rest is held inside the bounds.
  ui->setValue(fe::kPitch, "", 0, 1e308);
  EXPECT_NEAR(deck(0).speed, 1.08, 1e-12);
  ui->setValue(fe::kPitch, "", 0, std::numeric_limits<double>::quiet_NaN());
  EXPECT_NEAR(deck(0).speed, 1.08, 1e-12);
  ui->setValue(fe::kPitchrange, "", 0, -5);
  EXPECT_EQ(deck(0).pitchRange, 0);
  ui->setValue(fe::kVolumeMaster, "", 0, -5);
  EXPECT_EQ(app->getMasterVolume(), 0);
  // Infinity is ignored, not clipped. The volume was just brought to 0, so clipping to the upper
  // bound would show up as 1.
  ui->setRelative(fe::kVolumeMaster, "", 0, std::numeric_limits<double>::infinity());
  EXPECT_EQ(app->getMasterVolume(), 0);
  // None of these numbers is a deck. Every word is still asked, with an empty specifier, and has
  // to answer with a finite number.
  for (int player : {9, -7, 4}) {
    for (const auto& w : fe::kValueWords) {
      SCOPED_TRACE(std::string(w.word) + " " + std::to_string(player));
      const double v = ui->getValue(w.id, "", player), r = ui->getRelative(w.id, "", player);
      EXPECT_TRUE(std::isfinite(v));
      EXPECT_TRUE(std::isfinite(r));
    }
  }
}

// ---- States on the test's clock ----

TEST_F(Values, StatesOnTheClock) {
  // The time warnings are labelled by how far the position lies past a multiple of their period.
  // Near the end 592300 is 300 into a 400 ms period and lit, while 592100 is 100 in and dark. With
  // 45 s left 555500 is 500 into 5000 and lit, 555900 dark. The 90 s row sits 300 into such a
  // period and still stays dark, so it is the remaining time that rules it out.
  const struct {
    const char* what;
    std::function<void(Values&)> prepare;
    const char* word;
    const char* specifier;
    int player;
    bool on;
  } rows[] = {
      {"playing", [](Values& t) { t.engines[0].values[0] = 1; }, "play", "", 0, true},
      {"playing", [](Values& t) { t.engines[0].values[0] = 1; }, "pause", "", 0, true},
      {"stopped", nullptr, "play", "", 0, false},
      // 8 s left: a 400 ms period.
      {"8 s left, +100", [](Values& t) { t.setPositionMs(0, 592100); }, "timeremaining", "", 0, false},
      {"8 s left, +300", [](Values& t) { t.setPositionMs(0, 592300); }, "timeremaining", "", 0, true},
      {"8 s left, +500", [](Values& t) { t.setPositionMs(0, 592500); }, "timeelapsed", "", 0, false},
      {"8 s left, +700", [](Values& t) { t.setPositionMs(0, 592700); }, "timeelapsed", "", 0, true},
      // 45 s left: 800 ms out of every 5000.
      {"45 s left, +500", [](Values& t) { t.setPositionMs(0, 555500); }, "timeremaining", "", 0, true},
      {"45 s left, +900", [](Values& t) { t.setPositionMs(0, 555900); }, "timeremaining", "", 0, false},
      {"45 s left, +5700", [](Values& t) { t.setPositionMs(0, 560700); }, "timeremaining", "", 0, true},
      {"90 s left", [](Values& t) { t.setPositionMs(0, 510300); }, "timeremaining", "", 0, false},
      {"0.52-beat loop",
       [](Values& t) {
         t.grid(0, 120);
         t.engines[0].values[16] = 1;
         t.engines[0].values[13] = 0;
         // At 120 BPM a beat is 22050 frames, so this loop is 11466 frames long, 0.02 beats over
         // the half beat asked for.
         t.engines[0].values[15] = 0.52 * 22050;
       },
       "loop", "0.5", 0, true},
      {"0.56-beat loop",
       [](Values& t) {
         t.grid(0, 120);
         t.engines[0].values[16] = 1;
         // 0.06 beats over is too far to count as a half-beat loop.
         t.engines[0].values[15] = 0.56 * 22050;
       },
       "loop", "0.5", 0, false},
      {"4.08-beat loop",
       [](Values& t) {
         t.grid(0, 120);
         t.engines[0].values[16] = 1;
         // 0.08 beats over still counts as 4, although 0.06 was too much at a half beat, so the
         // tolerance cannot be one fixed number of beats.
         t.engines[0].values[15] = 4.08 * 22050;
       },
       "loop", "4", 0, true},
      {"follows none", nullptr, "matchbpm", "syncmode", 1, false},
      {"follows deck 0", [](Values& t) { t.deck(1).syncMaster = &t.deck(0); }, "matchbpm", "syncmode", 1, true},
      {"left deck", [](Values& t) { t.deck(0).setCrossfaderSide(1); }, "crossfaderselection", "leftdeck", 0, true},
      {"left deck", [](Values& t) { t.deck(0).setCrossfaderSide(1); }, "crossfaderselection", "rightdeck", 0, false},
      {"empty slot", nullptr, "sampler", "loaded", 2, false},
      {"option", [](Values& t) { t.app->application->settings.writeTags = true; }, "option", "WriteTags", 0, true},
      {"option", [](Values& t) { t.app->application->settings.writeTags = false; }, "option", "WriteTags", 0, false},
      {"pitch range 8", nullptr, "pitchrange", "8", 0, true},
      {"pitch range 8", nullptr, "pitchrange", "10", 0, false},
      // A tab is lit while a connected controller shows it for that player.
      {"controller on Shift for deck 2", [](Values& t) { t.controller(true, "Shift/1"); }, "tabselect", "Shift", 1, true},
      {"controller on Shift for deck 2", [](Values& t) { t.controller(true, "Shift/1"); }, "tabselecttemporary", "Shift", 1, true},
      {"controller on Shift for deck 2", [](Values& t) { t.controller(true, "Shift/1"); }, "tabselect", "Shift", 0, false},
      {"controller on Shift for deck 2", [](Values& t) { t.controller(true, "Shift/1"); }, "tabselect", "Main", 1, false},
      {"controller on Shift for deck 2", [](Values& t) { t.controller(true, "Shift/1"); }, "tabselect", "", 1, false},
      {"second controller on Shift",
       [](Values& t) {
         // The first controller shows another tab, so the search has to go on to the second.
         t.controller(true, "Main/1");
         t.controller(true, "Shift/1");
       },
       "tabselect", "Shift", 1, true},
      {"disconnected controller on Shift", [](Values& t) { t.controller(false, "Shift/1"); }, "tabselect", "Shift", 1, false},
      {"no controller", nullptr, "tabselect", "Shift", 1, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.what) + ": " + r.word + " " + r.specifier);
    // A fresh application for each row, so that controllers, loops and settings of an earlier row
    // cannot light a button here.
    TearDown();
    SetUp();
    if (r.prepare) r.prepare(*this);
    EXPECT_EQ(ui->getState(id(r.word), r.specifier, r.player, nullptr), r.on);
  }
}

// The browser's buttons light as the filter and the keyboard's list stand; the features a skin
// may ask after are on.
TEST_F(Values, TheBrowsersFilterKeyboardListAndFeaturesLightTheirButtons) {
  // The "only" words need their own flag set and the other two clear, showall needs all three, and
  // plain video and audio look at one flag.
  const struct {
    bool audio, video, karaoke;
    const char* specifier;
    bool on;
  } filters[] = {
      {true, true, true, "showall", true},     {true, true, true, "videoonly", false},
      {false, true, false, "videoonly", true}, {false, true, false, "showall", false},
      {false, true, false, "video", true},     {false, true, false, "audio", false},
      {true, false, false, "audioonly", true}, {false, false, true, "karaokeonly", true},
      {true, false, true, "karaokeonly", false},
  };
  for (const auto& f : filters) {
    SCOPED_TRACE(f.specifier);
    // All three flags are written in every pass, so no rebuild is needed between rows.
    app->audioFilter = f.audio;
    app->videoFilter = f.video;
    app->karaokeFilter = f.karaoke;
    EXPECT_EQ(ui->getState(fe::kFiletypefilter, f.specifier, 0, nullptr), f.on);
  }

  // Deck 2's tab: its file list holds the keys.
  SkinListBox playlists(ui.get(), nullptr, SkinRect{}), files(ui.get(), nullptr, SkinRect{});
  // The application gets plain pointers to lists on this function's stack, which is why they are
  // cleared again below.
  app->browserTabs[1].playlistList = &playlists;
  app->browserTabs[1].fileList = &files;
  app->keyboardList = &files;
  // Number 1 stands for the playlist list and 2 for the file list of the player's own tab; it is
  // lit when that list is the one holding the keys.
  EXPECT_TRUE(ui->getState(fe::kKeyboard, "pl_active_switch 2", 1, nullptr));
  EXPECT_FALSE(ui->getState(fe::kKeyboard, "pl_active_switch 1", 1, nullptr));
  EXPECT_FALSE(ui->getState(fe::kKeyboard, "pl_active_switch 3", 1, nullptr));  // the tab has no tree
  EXPECT_FALSE(ui->getState(fe::kKeyboard, "pl_active_switch 2", 0, nullptr));  // deck 1's tab has no list
  // Must happen before the lists go out of scope, or TearDown would destroy an application that
  // still points at them.
  app->keyboardList = nullptr;
  app->browserTabs[1].playlistList = app->browserTabs[1].fileList = nullptr;

  // A skin asks which features this front end has.
  for (const char* feature : {"video", "karaoke", "sampler"}) EXPECT_TRUE(ui->getState(id("hasfeature"), feature, 0, nullptr));
  EXPECT_FALSE(ui->getState(id("hasfeature"), "dvd", 0, nullptr));
  EXPECT_FALSE(ui->getState(id("hasfeature"), "", 0, nullptr));
}

TEST_F(Values, ARepeatingSamplerSlotBlinks) {
  Sampler& sampler = *app->sampler;
  ASSERT_TRUE(sampler.createSample(3, 44100, 44100));
  // Two samples per frame for stereo, so 44100 frames make one second.
  std::vector<int16_t> frames(2 * 44100, 1000);
  sampler.appendSample(3, frames.data(), 44100);
  sampler.setParameter(3, 8, 1, 0);
  std::vector<bool> seen;
  for (double t : {0.0, 400.0, 600.0, 700.0, 1300.0}) {
    // The blinking follows the application's clock. It is lit at 0 and 400, dark at 600 and lit
    // again at 700; 1300 is 600 past that and dark once more.
    now = t;
    seen.push_back(ui->getState(fe::kSampler, "loaded", 3, nullptr));
  }
  EXPECT_EQ(seen, (std::vector<bool>{true, true, false, true, false}));
}

// ---- Typed text ----

TEST_F(Values, TypedTextLandsInItsOwnField) {
  FrontEndSettings& s = app->application->settings;
  // setText takes the specifier by reference and may rewrite it, so a variable is needed and is
  // assigned afresh before each call.
  std::string specifier = "FirstName";
  ui->setText(fe::kPurchasesongdetails, specifier, 0, "Ada");
  EXPECT_EQ(s.purchaseFirstName, "Ada");
  // The purchase fields are matched without regard to case, and the lower-case form is handed
  // back.
  EXPECT_EQ(specifier, "firstname");
  specifier = "Server";
  ui->setText(fe::kShoutcast, specifier, 0, "evil.example");
  // The broadcast fields want the exact spelling: with a capital letter the server setting stays
  // as it was.
  EXPECT_EQ(s.shoutcastServer, "127.0.0.1");
  specifier = "server";
  ui->setText(fe::kShoutcast, specifier, 0, "radio.example");
  EXPECT_EQ(s.shoutcastServer, "radio.example");
  // The accepted server reaches the live broadcast settings too, not only the stored ones.
  EXPECT_EQ(app->broadcastServer.host, "radio.example");
  specifier = "abc-old";
  ui->setText(fe::kSearchfield, specifier, 0, "abc");
  // For the search field the specifier carries the text itself, so it comes back as the new text.
  EXPECT_EQ(specifier, "abc");

  // The tag editor's TBPM reaches every deck that holds the same tag.
  auto tag = std::make_shared<CID3v2Tag>();
  app->tagEditorTag = tag;
  // The same object as the editor's tag, whereas deck 1 gets an equal but separate one and must
  // keep its 90 BPM.
  deck(2).tag = tag;
  deck(1).tag = std::make_shared<CID3v2Tag>();
  deck(1).bpm = 90;
  const struct {
    const char* text;
    double bpm;
    const char* frame;
  } bpmRows[] = {{"128", 128, "128"}, {"fast", 0, "fast"}, {"", 0, ""}};
  // The order matters: the first two rows leave a frame behind for the empty text to remove. Text
  // that is no number is stored as typed but gives the deck a tempo of 0.
  for (const auto& r : bpmRows) {
    SCOPED_TRACE(r.text);
    specifier = "TBPM";
    ui->setText(fe::kTageditfield, specifier, 0, r.text);
    EXPECT_EQ(deck(2).bpm, r.bpm);
    EXPECT_EQ(deck(1).bpm, 90);
    EXPECT_EQ(tag->getFrameText("TBPM"), r.frame);
  }
  EXPECT_EQ(tag->findFrame("TBPM", false), nullptr) << "an empty text removes the frame";
  specifier = std::string(65536, 'T');
  ui->setText(fe::kTageditfield, specifier, 0, "x");
  // An identifier of 65536 characters adds no frame. The count is 0 because the tempo frame has
  // already been removed above.
  EXPECT_EQ(tag->getFrameCount(), 0);

  // Secrets: the security code in memory only, the card number and password in no config.xml.
  specifier = "CCV";
  ui->setText(fe::kPurchasesongdetails, specifier, 0, "737");
  EXPECT_EQ(app->purchaseSecurityCode, "737");
  specifier = "creditcardnumber";
  ui->setText(fe::kPurchasesongdetails, specifier, 0, "4111111111111111");
  EXPECT_EQ(s.purchaseCreditCardNumber, "4111111111111111");
  specifier = "password";
  ui->setText(fe::kShoutcast, specifier, 0, "hunter2");
  EXPECT_EQ(s.shoutcastPassword, "hunter2");
  // Taken after all the secrets have been set, so each of them had the chance to end up in the
  // file.
  const std::string config = settingsFileText(s);
  for (const char* secret : {"737", "4111111111111111", "hunter2"}) {
    EXPECT_EQ(config.find(secret), std::string::npos);
  }
  for (const char* word : {"ccv", "creditcardnumber"}) {
    EXPECT_EQ(ui->getText(fe::kPurchasesongdetails, word, 0).find("737"), std::string::npos);
  }
  // Searches for the first eight digits only, so a shortened form of the number would be caught as
  // well.
  EXPECT_EQ(ui->getText(fe::kPurchasesongdetails, "creditcardnumber", 0).find("41111111"), std::string::npos);
  EXPECT_EQ(ui->getText(fe::kShoutcast, "password", 0).find("hunter2"), std::string::npos);
}

}  // namespace
}  // namespace deckcore
