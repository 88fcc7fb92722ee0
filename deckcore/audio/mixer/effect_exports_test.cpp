// The effect-chain exports against recording chains standing in the engine's tables, the name
// exports' bounds, and openURL's checks through a recording opener.
#include "deckcore/effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "audio/mixer/engine_state.h"
#include "audio/mixer/mixer_test_support.h"
#include "audio/mixer/open_url.h"
#include "effects/effect_group.h"
#include "utils/spectrum/fft.h"

namespace deckcore {
namespace {

// The %g format keeps six significant digits and drops trailing zeros, so the int 1 and the double
// 1.0 both print as "1" and a logged call can be compared as text. Whole numbers stay plain below
// a million; 1000000 would print as 1e+06.
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// Logs every call as "<name> <call> <arguments>".
class RecordingChain : public EffectGroup {
 public:
  // The chain keeps a reference to the caller's log, so the log must outlive it. Base and analyser
  // both start at 44.1 kHz, which leaves sample counts unscaled until a test changes the rate.
  RecordingChain(std::string name, std::vector<std::string>& log)
      : EffectGroup(44100.0), name_(std::move(name)), log_(log), spectrum_(44100.0) {}
  // The comma operator logs first and then yields the fixed answer. The getters and setters answer
  // with different numbers (7, 1, 0.5, 3, 2, 4) so that a test can see which call an export's
  // result came from.
  int setEffectState(int effect, int state) override { return note("state", effect, state), 7; }
  int getEffectState(int effect) override { return note("getState", effect), 1; }
  void setParameter(int effect, int parameter, int extra, double value) override {
    note("param", effect, parameter, extra, value);
  }
  double getParameter(int effect, int parameter, int extra) override { return note("getParam", effect, parameter, extra), 0.5; }
  fft* getSpectrum() override { return note("spectrum"), &spectrum_; }
  // The path is text, which note() cannot format, so the line is put together here. An unload
  // arrives as an empty path and leaves a trailing space, as in "d1 load 103 ".
  void loadPlugin(int slot, const std::string& path) override { log_.push_back(name_ + " load " + number(slot) + " " + path); }
  // Every slot counts as empty, which is the case the editor exports are tested with.
  VstEffect* getPluginSlot(int slot) override { return note("slot", slot), nullptr; }
  int getPresetCount(int slot) override { return note("presets", slot), 3; }
  int getCurrentPreset(int slot) override { return note("preset", slot), 2; }
  int getParameterCount(int slot) override { return note("parameters", slot), 4; }
  // The five name calls leave no log line and copy the whole of `name` with its terminator,
  // whatever room the caller of the export has. Any shortening a test observes was therefore done
  // by the export.
  void getPresetName(int, int, char* out) override { std::strcpy(out, name.c_str()); }
  void getParameterName(int, int, char* out) override { std::strcpy(out, name.c_str()); }
  void getEffectName(int, char* out) override { std::strcpy(out, name.c_str()); }
  void getParameterLabel(int, int, char* out) override { std::strcpy(out, name.c_str()); }
  void getParameterDisplay(int, int, char* out) override { std::strcpy(out, name.c_str()); }

  fft& analyser() { return spectrum_; }
  // This is the text the name calls answer with, and tests may change it. The private name_ is the
  // prefix of the log lines and stays fixed.
  std::string name = "A rather long preset name";

 private:
  template <class... A>
  void note(const char* call, A... args) {
    // The fold appends each argument after a space, in order: note("param", 8, 1, 0, 4800.0) on
    // chain d0 logs "d0 param 8 1 0 4800".
    std::string line = name_ + " " + call;
    ((line += " " + number(args)), ...);
    log_.push_back(line);
  }
  std::string name_;
  std::vector<std::string>& log_;
  fft spectrum_;
};

// Deck 0 and 1 chains, the master (m) and cue (c) chains, all recording into one log.
struct EffectExports : ::testing::Test {
  std::vector<std::string> log;
  // These pointers only observe. Once SetUp has put the chains in the engine's tables they are
  // deleted through the engine, so a test that destroys a chain must not use its pointer
  // afterwards.
  RecordingChain* deck[2] = {};
  RecordingChain* master = nullptr;
  RecordingChain* cue = nullptr;

  void SetUp() override {
    test::cleanEngine();
    // Storing a chain in a table overwrites the old pointer without deleting it, so chains left by
    // earlier code have to go before new ones are stored.
    deleteOutputChains();
    deck[0] = new RecordingChain("d0", log);
    deck[1] = new RecordingChain("d1", log);
    master = new RecordingChain("m", log);
    cue = new RecordingChain("c", log);
    {
      // The inner scope gives the lock back before setOutputChain below, which takes the same
      // non-recursive mutex itself and would otherwise block on its own thread.
      MixerLockHold hold;
      deckSlot(0).deckChain = deck[0];
      deckSlot(1).deckChain = deck[1];
    }
    setOutputChain(master, 0);
    setOutputChain(cue, 1);
  }
  void TearDown() override {
    // Destroying a deck without a chain just returns -1, so this also works after a test that has
    // already destroyed one.
    dsp_effect_destroy(0);
    dsp_effect_destroy(1);
    deleteOutputChains();
    test::cleanEngine();
  }
};

// The echo's delays are samples at 44.1 kHz: 4410 is 100 ms at every output rate.
TEST_F(EffectExports, EchoDelaysFollowTheOutputRate) {
  // At 48 kHz the 4410 samples become 4410 * 48000 / 44100 = 4800, which is rate / 10, and -441
  // becomes -480. The negative value shows that the sign survives the scaling.
  for (const double rate : {44100.0, 48000.0, 96000.0}) {
    deck[0]->setSampleRate(rate);
    // Each round must find its own calls and not those of the rate before. Only the two delays are
    // looked up here; the full order of the echo's calls is checked in the next test.
    log.clear();
    ASSERT_EQ(dsp_SetEchoParams(0, 4410, 0.5f, 1, 5, 20000, -441, 0), 0);
    const std::string delay = "d0 param 8 1 0 " + number(rate / 10), left = "d0 param 8 7 0 " + number(-rate / 100);
    EXPECT_NE(std::find(log.begin(), log.end(), delay), log.end()) << rate;
    EXPECT_NE(std::find(log.begin(), log.end(), left), log.end()) << rate;
  }
}

// Each case compares the complete log, so a missing, additional or reordered call fails as surely
// as a wrong argument. Exports that return nothing are given a result of 0.0 through the comma
// operator.
TEST_F(EffectExports, CallsReachTheChainsInTheirOrder) {
  struct Case {
    const char* what;
    std::function<double()> call;
    double result;
    std::vector<std::string> calls;
    bool withoutMaster = false;
  };
  // The arguments count upwards so that the log shows where each one lands: the echo's fourth
  // value goes to parameter 5 and its fifth to parameter 4. A deck without a chain is not answered
  // alike everywhere: the equaliser gives -1 and the echo 0, while the echo gives -1 for deck 4,
  // which is out of range.
  const Case cases[] = {
      {"create on an existing chain sets the default effects",
       [] { return dsp_effect_create(0, 44100.0f); },
       0,
       {"d0 state 9 0", "d0 state 7 0", "d0 state 1 0", "d0 state 6 1", "d0 state 4 1", "d0 state 10 1",
        "d0 state 8 1", "d0 state 0 1"}},
      {"create for deck 4", [] { return dsp_effect_create(4, 44100.0f); }, -1, {}},
      {"equaliser layout",
       [] { return dsp_SetEqualizerParams(1, 1, 2, 3, 4, 5, 6, 2); },
       0,
       {"d1 param 6 8 0 2", "d1 param 18 1 0 2", "d1 param 18 4 0 4", "d1 param 18 7 0 6", "d1 param 18 0 0 1",
        "d1 param 18 6 0 5", "d1 param 18 3 0 3"}},
      {"equaliser of a deck without a chain", [] { return dsp_SetEqualizerParams(2, 1, 2, 3, 4, 5, 6, 2); }, -1, {}},
      {"echo layout",
       [] { return dsp_SetEchoParams(0, 1, 2, 3, 4, 5, 6, 7); },
       0,
       {"d0 param 8 1 0 1", "d0 param 8 2 0 2", "d0 param 8 3 0 3", "d0 param 8 5 0 4", "d0 param 8 4 0 5",
        "d0 param 8 7 0 6", "d0 param 8 6 0 7"}},
      {"echo of a deck without a chain", [] { return dsp_SetEchoParams(3, 1, 2, 3, 4, 5, 6, 7); }, 0, {}},
      {"echo of deck 4", [] { return dsp_SetEchoParams(4, 1, 2, 3, 4, 5, 6, 7); }, -1, {}},
      {"state with its upper bits passes unchanged to the master",
       [] { return dsp_setEffectState(-1, 6, 0x10001); },
       7,
       {"m state 6 65537"}},
      {"chain 5 reaches no chain", [] { return dsp_setEffectState(5, 6, 1); }, 0, {}},
      {"get state of chain 4", [] { return dsp_getEffectState(4, 6); }, 0, {}},
      {"parameter with its extra",
       [] { return dsp_setParameter(1, 15, 100, 0.25, 3), 0.0; },
       0,
       {"d1 param 15 100 3 0.25"}},
      {"parameter read", [] { return dsp_getParameter(0, 4, 0, 9); }, 0.5, {"d0 getParam 4 0 9"}},
      {"presets of the master", [] { return dsp_getNbPresets(-1, 100); }, 3, {"m presets 100"}},
      {"presets while only the cue chain exists", [] { return dsp_getNbPresets(-1, 101); }, 3, {"c presets 101"}, true},
      {"current preset while only the cue chain exists", [] { return dsp_getCurrentPreset(-2, 100); }, 2,
       {"c preset 100"}, true},
      {"parameter names while only the cue chain exists: the master only",
       [] {
         // The buffer starts as "x" so that a name set to empty can be told from a buffer that was
         // never written; the case expects 1, meaning emptied.
         char name[8] = "x";
         dsp_getParamName(-1, 100, 0, name, sizeof name);
         return double(name[0] == '\0');
       },
       1, {}, true},
      {"plug-in load converts the path",
       [] { return dsp_loadVSTEffect(0, 100, u"/p/éq.so", 8), 0.0; },
       0,
       {"d0 load 100 /p/éq.so"}},
      {"plug-in unload", [] { return dsp_loadVSTEffect(1, 103, nullptr, 0), 0.0; }, 0, {"d1 load 103 "}},
  };
  for (const Case& c : cases) {
    // Passing null takes the master out of the table without deleting it, so the same object can
    // be put back after the case.
    if (c.withoutMaster) setOutputChain(nullptr, 0);
    log.clear();
    EXPECT_EQ(c.call(), c.result) << c.what;
    EXPECT_EQ(log, c.calls) << c.what;
    if (c.withoutMaster) setOutputChain(master, 0);
  }
}

TEST_F(EffectExports, EditorRectangleOfAnEmptySlotSetsRightAndBottomOnly) {
  std::int32_t rect[4] = {11, 12, 13, 14};
  dsp_VSTgetGUIRect(0, 100, rect);
  EXPECT_EQ(log, std::vector<std::string>{"d0 slot 100"});
  EXPECT_EQ((std::vector<int>{rect[0], rect[1], rect[2], rect[3]}), (std::vector<int>{11, 12, 0, 0}));
  std::int32_t untouched[4] = {11, 12, 13, 14};
  dsp_VSTgetGUIRect(3, 100, untouched);  // no chain: nothing written
  EXPECT_EQ(untouched[2], 13);
  dsp_VSTopenGUI(0, 101, 0x1234);  // an empty slot opens nothing
  dsp_VSTGUIidle(0, 101);
  dsp_VSTcloseGUI(0, 101);
  // The log is not cleared in this test: one line comes from the first rectangle call and three
  // from open, idle and close, which still look the slot up. The call for deck 3 adds none.
  EXPECT_EQ(log.size(), 4u);
}

TEST_F(EffectExports, SpectrumDelaysOf200msOrMoreAskFor100ms) {
  // Two analysers fed the same second of noise answer the same frame for the same delay.
  fft twin(44100.0);
  // A fixed seed makes the noise repeatable. Shifting a 32-bit value right by 8 leaves at most 24
  // bits, so the cast is never negative and the samples run from -10000 to 9999.
  unsigned seed = 7;
  for (int i = 0; i < 44100; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float v = static_cast<float>(static_cast<int>(seed >> 8) % 20000 - 10000);
    deck[0]->analyser().feed(v);
    twin.feed(v);
  }
  float bands[16], bands2[32], expected[16], expected2[32];
  const double time = dsp_GetFFT_Data(0, bands, bands2, 250.0, 48);
  EXPECT_EQ(log, std::vector<std::string>{"d0 spectrum"});
  // Exact comparison, here and in the memcmp calls, is sound because both analysers ran the same
  // arithmetic on the same samples.
  EXPECT_EQ(time, twin.getBandsAt(expected, 48, 100.0, expected2));
  EXPECT_EQ(std::memcmp(bands, expected, sizeof bands), 0);
  EXPECT_EQ(std::memcmp(bands2, expected2, sizeof bands2), 0);
  fft other(44100.0);  // the delay as given would have found an earlier frame
  seed = 7;
  for (int i = 0; i < 44100; ++i) {
    seed = seed * 1664525u + 1013904223u;
    other.feed(static_cast<float>(static_cast<int>(seed >> 8) % 20000 - 10000));
  }
  // Without this check the test could pass for the wrong reason: if 100 ms and 250 ms gave the
  // same frame, the matches above would prove nothing.
  EXPECT_NE(time, other.getBandsAt(expected, 48, 250.0, expected2));
  EXPECT_EQ(dsp_GetFFT_Data(2, bands, bands2, 50.0, 48), -1.0) << "no chain";
  EXPECT_EQ(dsp_GetFFT_Data(4, bands, bands2, 50.0, 48), -1.0);
}

TEST_F(EffectExports, NameExportsStayInsideTheCallersCapacity) {
  using NameExport = std::function<void(char*, int)>;
  // All five exports share one contract for buffer and capacity, so each is wrapped to the same
  // signature and run through every case.
  const std::pair<const char*, NameExport> exports[] = {
      {"preset name", [](char* b, int n) { dsp_getPresetName(0, 100, 1, b, n); }},
      {"parameter name", [](char* b, int n) { dsp_getParamName(0, 100, 1, b, n); }},
      {"effect name", [](char* b, int n) { dsp_getEffectName(0, 100, b, n); }},
      {"parameter label", [](char* b, int n) { dsp_getParamLabel(0, 100, 1, b, n); }},
      {"parameter display", [](char* b, int n) { dsp_getParamDisplay(0, 100, 1, b, n); }},
  };
  struct Case {
    std::string name;
    int capacity;
    std::string expected;
  };
  // The capacity includes the terminator, so 8 leaves seven characters, "A rathe". In the UTF-8
  // cases a capacity of 4 leaves three bytes; after "Gr" only half of the two-byte character would
  // fit, so it is dropped, while 5 has room for it. The last letter is a separate literal because
  // the hex escape before it would otherwise take it in as a digit.
  const Case cases[] = {
      {"A rather long preset name", 8, "A rathe"},
      {"A rather long preset name", 64, "A rather long preset name"},
      {"A rather long preset name", 1, ""},
      {"Gr\xC3\xB6\xC3\x9F" "e", 4, "Gr"},  // a character is never cut in half
      {"Gr\xC3\xB6\xC3\x9F" "e", 5, "Gr\xC3\xB6"},
  };
  for (const auto& [what, call] : exports)
    for (const Case& c : cases) {
      deck[0]->name = c.name;
      char buffer[80];
      // The non-zero fill makes a stray write visible, a terminator included; the loop below
      // checks every byte from the capacity to the end of the buffer.
      std::memset(buffer, 0x5A, sizeof buffer);
      call(buffer, c.capacity);
      EXPECT_EQ(std::string(buffer), c.expected) << what << " " << c.capacity;
      for (int i = c.capacity; i < int(sizeof buffer); ++i) ASSERT_EQ(buffer[i], 0x5A) << what << " byte " << i;
    }
  char untouched = 0x5A;
  dsp_getPresetName(0, 100, 1, &untouched, 0);
  EXPECT_EQ(untouched, 0x5A) << "a capacity of 0 writes nothing";
}

TEST_F(EffectExports, OptionsAndChainLife) {
  EXPECT_EQ(dsp_setmonoeffects(1), 1);
  EXPECT_TRUE(mixOptions().monoEffects);
  EXPECT_EQ(dsp_setmonoeffects(2), 1);
  EXPECT_FALSE(mixOptions().monoEffects) << "only 1 switches it on";
  EXPECT_EQ(dsp_setheadphones(1), 1);
  EXPECT_TRUE(mixOptions().cueAfterEffects);
  EXPECT_EQ(dsp_setMasterToHeadphones(2), 1);
  EXPECT_EQ(mixOptions().masterToHeadphonesMode, 2);
  EXPECT_EQ(dsp_setMasterToHeadphonesVolume(0.3), 1);
  // Exact equality holds only if the level stays a double all the way, since 0.3 passed through a
  // float would come back different.
  EXPECT_EQ(mixOptions().masterToHeadphonesLevel, 0.3);

  EXPECT_EQ(dsp_effect_destroy(1), 0);
  EXPECT_FALSE(hasDeckChain(1));
  EXPECT_EQ(dsp_effect_destroy(1), -1) << "no chain left";
  EXPECT_EQ(dsp_effect_destroy(4), -1);
  EXPECT_EQ(dsp_effect_create(1, 48000.0f), 0);
  EXPECT_TRUE(hasDeckChain(1));
  // The recording chain answers 1 for every effect, so the zeros in the next line can only come
  // from the new chain that the export built. Both lists match the states logged by the create
  // case above.
  for (int effect : {6, 4, 10, 8, 0}) EXPECT_EQ(dsp_getEffectState(1, effect), 1) << effect;
  for (int effect : {9, 7, 1}) EXPECT_EQ(dsp_getEffectState(1, effect), 0) << effect;
  deck[1] = nullptr;  // deleted with the chain it was
}

// ---- openURL ----

std::vector<std::string> opened;
// The opener is a plain function with nowhere to keep state, so it records into a vector at
// namespace scope that the test clears before each address.
bool recordOpen(const std::string& url) {
  opened.push_back(url);
  return true;
}
bool refuseOpen(const std::string&) { return false; }

// A result above 32 means opened and 32 or less means failed, the convention of ShellExecute.
// Refused addresses must also never reach the opener.
TEST(OpenUrl, OnlyWebAddressesReachTheOpenerUnchanged) {
  const UrlOpener previous = setUrlOpener(&recordOpen);
  struct Case {
    const char* url;
    bool opens;
  };
  // The scheme matches in either case, and the address is handed on with its capitals as typed.
  // Control characters, spaces and an empty host are refused even after a valid scheme.
  const Case cases[] = {
      {"https://example.invalid/a?b", true},
      {"HTTP://Example.invalid:8080/x#y", true},
      {"/usr/bin/xterm", false},
      {"file:///etc/passwd", false},
      {"javascript:x", false},
      {"", false},
      {"https://example.invalid/\x01x", false},
      {"https://example.invalid/a b", false},
      {"http:///no-host", false},
      {"mailto:dj@example.invalid", false},
      {nullptr, false},
  };
  for (const Case& c : cases) {
    opened.clear();
    const int result = openURL(c.url);
    // Building a std::string from a null pointer is undefined, so the null case gets a label of
    // its own.
    const std::string what = c.url ? c.url : "(null)";
    if (c.opens) {
      EXPECT_GT(result, 32) << what;
      EXPECT_EQ(opened, std::vector<std::string>{c.url}) << what;
    } else {
      EXPECT_LE(result, 32) << what;
      EXPECT_TRUE(opened.empty()) << what;
    }
  }
  // The address is of a kind accepted above, so the failure expected here comes from the opener's
  // refusal and not from the checks.
  setUrlOpener(&refuseOpen);
  EXPECT_LE(openURL("https://example.invalid/"), 32) << "nothing could open it";
  // The opener is shared by the whole process and has to be restored. The checks before this are
  // EXPECTs, which carry on after a failure; an ASSERT could return early and skip it.
  setUrlOpener(previous);
}

}  // namespace
}  // namespace deckcore
