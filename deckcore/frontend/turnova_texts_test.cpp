// The texts the front end's skins show for deck, chain and application values, read through
// the interface as a skin reads them, in the C locale and in a German one.
#include <clocale>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>

#include <gtest/gtest.h>

#include "devices/hid_object.h"
#include "devices/hid_tab.h"
#include "devices/hid_test_support.h"
#include "effects/effect_group.h"
#include "frontend/deck_test_support.h"
#include "frontend/fake_audio_device.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "frontend/turnova_texts.h"
#include "library/tags/id3_tag.h"
#include "skin/skin_list_box.h"
#include "skin/skin_object.h"
#include "utils/numbers.h"
#include "utils/test_support.h"
#include "tests/support/build_paths.h"

namespace deckcore {
namespace {

using test::ValuePlayer;

// The numbers and states the texts ask for, as the test sets them (word id and spec).
class TextSurface : public TurnovaSkinInterface {
 public:
  using TurnovaSkinInterface::TurnovaSkinInterface;
  // Reading through operator[] inserts an absent key with 0, so a number the test never set reads
  // as 0. The player argument is ignored: one stored number answers for every player.
  double getValue(int id, const std::string& spec, int) override { return numbers[{id, spec}]; }
  // Shares the map with getValue, so a text that asks for a fraction gets the raw number the test
  // stored, with no scaling by bounds.
  double getRelative(int id, const std::string& spec, int) override { return numbers[{id, spec}]; }
  // A state that was never set reads false, again for every player.
  bool getState(int id, const std::string& spec, int, SkinWindow*) override { return states[{id, spec}]; }
  std::map<std::pair<int, std::string>, double> numbers;
  std::map<std::pair<int, std::string>, bool> states;
};

struct Texts : ::testing::Test {
  Texts() {
    // A fixed clock makes whatever reads the application's time give the same result on each run.
    app.clock = [] { return 100000.0; };
    app.settings = &settings;
    // The decks only borrow these engines. They are members of the fixture's array, not heap
    // objects, so nothing may delete them through currentPlayer.
    for (int n = 0; n < 4; ++n) app.players[n]->currentPlayer = &engines[n];
  }
  // A destructor's body runs before the members are destroyed, so the decks let go of the engines
  // while both still exist.
  ~Texts() override {
    for (int n = 0; n < 4; ++n) app.players[n]->currentPlayer = nullptr;
  }
  TurnovaPlayer& deck(int n) { return *app.players[n]; }
  // Goes from the word to its id and then to the text, as a skin does. An unknown word gives id 0;
  // the expectation reports it with the word's name but does not stop the test, so the text for id
  // 0 is still fetched and compared.
  std::string text(const char* word, const std::string& spec, int player = 0) {
    const int id = surface.getValueId(word);
    EXPECT_NE(id, 0) << word;
    return surface.getText(id, spec, player);
  }
  // Places deck 0 only. The engine counts in frames, and 44.1 frames make a millisecond at 44100
  // Hz, so 125400 ms is stored as frame 5530140. Slot 1 of the values holds the position and slot
  // 2 the length.
  void position(double ms, double lengthMs) {
    engines[0].values[1] = ms * 44.1;
    engines[0].values[2] = lengthMs * 44.1;
  }
  // Stores under the id of the word and the exact specifier. A text that asks for the same word
  // with another specifier does not see this number.
  void number(const char* word, const std::string& spec, double v) { surface.numbers[{surface.getValueId(word), spec}] = v; }

  FrontEndSettings settings;
  ValuePlayer engines[4];
  Turnova app;
  TextSurface surface{&app};
};

// One row: what the row sets up, then the text of (word, spec, player) it expects.
struct Row {
  // May be empty. What it changes stays in force for the rows after it.
  std::function<void(Texts&)> setUp;
  const char* word;
  std::string spec;
  // Counted from 0. Rows may pass a number outside 0 to 3 to test a player that is no deck.
  int player;
  std::string expected;
};

// Rows expecting kBase want the engine's base text for the same arguments.
const std::string kBase = "<base>";

// Rows run in order on one fixture and nothing is reset between them, so a row without a set-up
// reads the state its predecessors left. Moving or removing a row can change what later rows see.
void checkRows(Texts& t, const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    if (r.setUp) r.setUp(t);
    // Worked out after the row's set-up, so the base text sees the same state as the text under
    // test. The qualified call goes past the override straight to the base class.
    const std::string expected =
        r.expected == kBase ? t.surface.SkinInterface::getText(t.surface.getValueId(r.word), r.spec, r.player)
                            : r.expected;
    EXPECT_EQ(t.text(r.word, r.spec, r.player), expected) << r.word << " \"" << r.spec << "\"";
  }
}

// Runs the body in the C locale and again under LC_ALL=de_DE.UTF-8, whose decimal comma must
// reach no text.
void inBothLocales(const std::function<void()>& body) {
  // The body runs twice on the same fixture, so the second run starts from whatever the first one
  // left. A body therefore has to set every value it relies on instead of counting on a fresh
  // deck.
  body();
  // Copied into a string because setlocale returns a pointer into storage that the next call may
  // overwrite, and the next call comes before the name is needed again.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  // The C locale run is over by now, so its results count even where the German locale is not
  // installed. That is a failure when the CI variable is set and a skip elsewhere. Both macros
  // return from this helper only: a test's statements after the call still run.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
    if (std::getenv("CI")) FAIL() << "the de_DE.UTF-8 locale is not installed";
    GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
  }
  body();
  // The locale belongs to the whole process, so it is put back for the tests that follow. An
  // assertion that returns early from the body still reaches this line, because it leaves only the
  // lambda.
  std::setlocale(LC_ALL, before.c_str());
}

// The rows lean on each other: one places the deck or sets its tempo, and those below with nullptr
// read it in other formats.
TEST_F(Texts, TimesPitchTempoCuesAndKeys) {
  inBothLocales([this] {
    // The inner lambda copies the position and length, because it is called later from the row,
    // after this call's arguments are gone.
    const auto at = [](double ms, double len) { return [=](Texts& t) { t.position(ms, len); }; };
    const auto pitch = [](double v) { return [=](Texts& t) { t.number("pitch", "", v); }; };
    // Gives the deck a new tag each time, so no key from an earlier row survives. An empty string
    // leaves the tag without a key frame, and the text then shows only the shift in semitones.
    const auto key = [](const char* k, double speed) {
      return [=](Texts& t) {
        t.deck(0).tag = std::make_shared<CID3v2Tag>();
        if (*k) t.deck(0).tag->setFrame("TKEY", k, 3);
        t.deck(0).speed = speed;
      };
    };
    // The figures follow from the set-ups. Position 125400 ms is 2 min 5.4 s, and 600000 - 125400
    // = 474600 ms leaves 7 min 54.6 s. Pitch -1.53 splits into -1 and 53, cut and not rounded. A
    // tempo of 128 at speed 1.08 shows as 138.24. For keys, 12 x log2(1.08) is about 1.33, one
    // semitone up, so Am becomes A#m; speed 0.94 gives about -1.07, one semitone down, so 8B
    // becomes B.
    checkRows(*this, {
        {at(125400, 600000), "timeelapsed", "", 0, "02:05.4"},
        {at(3600000, 7300000), "timeelapsed", "", 0, "01:00:00.0"},
        {at(3600400, 7300000), "timeelapsed", "", 0, "01:00:00"},
        {at(125400, 600000), "timeelapsed", "mm:ss:ff", 0, "02:05.40"},
        {at(125400, 600000), "timeremaining", "", 0, "-07:54.6"},
        {at(0, 3600000), "timeremaining", "", 0, "-01:00:00.0"},
        {at(0, 3600400), "timeremaining", "", 0, "-01:00:00"},
        {at(125400, 600000), "timeremaining", "mm:ss:ff", 0, "07:54.60"},
        {[](Texts& t) { t.position(125400, 600000); t.deck(0).timeRemaining = false; }, "timeinfo", "", 0,
         "02:05.4/10:00"},
        {[](Texts& t) { t.deck(0).timeRemaining = true; }, "timeinfo", "", 0, "-07:54.6/10:00"},
        {nullptr, "timeelapsedremaining", "", 0, "-07:54.6"},
        {nullptr, "timeelapsedremaining", "opposite", 0, "02:05.4"},
        {nullptr, "tracklength", "", 0, "10:00"},
        {pitch(1.5), "pitch", "+00.00", 0, "+01.50"},
        {pitch(-8), "pitch", "+00.00", 0, "-08.00"},
        {pitch(-0.4), "pitch", "coarse_only", 0, "-0"},
        {pitch(0.4), "pitch", "coarse_only", 0, "0"},
        {pitch(-1.53), "pitch", "coarse_only", 0, "-1"},
        {pitch(-1.53), "pitch", "fine_only", 0, "53"},
        {pitch(2.25), "pitch", "", 0, "2.25%"},
        {[](Texts& t) { t.deck(0).pitchRange = 16.7; }, "pitchrange", "", 0, "16%"},
        // A deck with a track shows its tempo; an empty one none.
        {[](Texts& t) { t.deck(0).bpm = 95.5; t.deck(0).tag = std::make_shared<CID3v2Tag>(); }, "bpm", " 00000", 0, " 09550"},
        {nullptr, "bpm", "0.00", 0, "95.50"},
        {nullptr, "bpmsong", "", 0, "95.5"},
        {[](Texts& t) { t.engines[0].values[5] = 1.08; t.deck(0).bpm = 128; }, "bpm", "0.00", 0, "138.24"},
        {[](Texts& t) { t.engines[0].values[5] = 1.0; }, "bpm", "0", 0, "128"},
        {[](Texts& t) { t.deck(0).tag.reset(); }, "bpm", "", 0, ""},
        {nullptr, "bpmdetection", "", 0, ""},
        {[](Texts& t) { t.deck(0).tag = std::make_shared<CID3v2Tag>(); }, "bpm", "0", 0, "128"},
        {key("Am", 1.0), "musicalkey", "", 0, "Am - 8A"},
        {nullptr, "musicalkey", "key", 0, "Am"},
        {nullptr, "musicalkey", "cam", 0, "8A"},
        {key("Am", 1.08), "musicalkey", "", 0, "A#m - 3A"},
        {key("8B", 0.94), "musicalkey", "", 0, "B - 1B"},
        {key("", 1.06), "musicalkey", "", 0, "+1"},
        {key("", 0.89), "musicalkey", "", 0, "-2"},
        {key("", 0), "musicalkey", "", 0, "-80"},
        {[](Texts& t) {
           // The main cue point differs from all the numbered ones, so the expected text shows
           // which was read: specifiers "", "0" and "-2" give this 1500 ms.
           t.deck(0).cuePoint = 1500;
           // Exactly three entries, so "3" is the last that exists and "5" lies past the end and
           // reads "n.a.".
           t.deck(0).cuePoints.assign(3, CuePointRecord{});
           // Starts of 1000, 2000 and 3000 ms. Specifiers count from 1, so "3" shows 00:03.0 from
           // index 2.
           for (int n = 0; n < 3; ++n) t.deck(0).cuePoints[n] = {1000.0 * (n + 1), 0, 0, "", 0, true};
         }, "cuepoint", "0", 0, "00:01.5"},
        {nullptr, "cuepoint", "", 0, "00:01.5"},
        {nullptr, "cuepoint", "3", 0, "00:03.0"},
        {nullptr, "cuepoint", "5", 0, "n.a."},
        {nullptr, "button_cuepoint", "-2", 0, "00:01.5"},
        {[](Texts& t) { t.number("beatgrid_setbeat", "", -1); }, "beatgrid_setbeat", "", 0, "No beat set"},
        {[](Texts& t) { t.number("beatgrid_setbeat", "", 2500); }, "beatgrid_setbeat", "", 0, "00:02.50"},
        {[](Texts& t) { t.deck(1).crossfaderSide = 2; }, "crossfaderselection", "", 1, "Right"},
        {[](Texts& t) { t.deck(3).videoCrossfaderSide = 0; }, "videocrossfaderselection", "", 3, "None"},
        {[](Texts& t) { t.deck(0).jogMode = 3; }, "discmode", "", 0, "search"},
        {[](Texts& t) { t.number("pitchstartupspeed", "", 1260); }, "pitchstartupspeed", "", 0, "1.3"},
        {[](Texts& t) { t.number("samplercc", "pitch", 0.955); }, "samplercc", "pitch", 6, "-4.50%"},
        {nullptr, "videoeffect", "", 0, "None"},
        {[](Texts& t) { t.surface.states[{t.surface.getValueId("effectonoff"), "flanger"}] = true; },
         "effectonoff", "flanger", 0, "On"},
        {nullptr, "matchbpm", "", 0, "No"},
        {[](Texts& t) { t.deck(0).liveInput = true; }, "vinylcontrol", "", 0, "LINE IN"},
        {[](Texts& t) { t.deck(0).liveInput = false; }, "mspinky", "", 0, ""},
        {nullptr, "vinylcontrol_quality", "", 0, "-Enable VC-"},
        {nullptr, "vinylcontrol_callibrate", "", 0, "Callibrate..."},
        // A deck's value for a player that is no deck shows nothing.
        {nullptr, "timeelapsed", "", 9, ""},
        {nullptr, "musicalkey", "", -7, ""},
        {nullptr, "effectvst", "00_01main", 4, ""},
    });
  });
}

// Covers both forms of the detected tempo: with a percentage when the deck has an engine player,
// and the bare number when it has none.
TEST_F(Texts, DetectedTempoCarriesTheAnalysisConfidence) {
  // Both decks need a tag, since a deck without one shows no tempo at all.
  deck(0).tag = std::make_shared<CID3v2Tag>();
  deck(1).tag = std::make_shared<CID3v2Tag>();
  // An idle analyser: tempo as the analysis has it, confidence 0.
  EXPECT_EQ(text("bpmdetection", ""), doubleToStringFixed(deck(0).getBpm(true, true, 0, true), 1) + " (0%)");
  // Without an engine player there is no analysis to quote.
  deck(1).currentPlayer = nullptr;
  // With no engine attached, the tempo stored on the deck is the only source, and it appears
  // without a percentage.
  deck(1).bpm = 95.5;
  EXPECT_EQ(text("bpmdetection", "", 1), "95.5");
}

// Stored loops, filter texts and empty plug-in addresses run in both locales. The loaded plug-in
// is tested once, after the locale has been put back.
TEST_F(Texts, LoopsOfTheMemoryAndTheChainsFilterAndPlugins) {
  inBothLocales([this] {
    // Two slots, of which only the second is filled below. That gives all three cases: slot 1
    // exists but is unset, slot 2 is set, and slot 3 is past the end.
    deck(0).storedLoops.assign(2, CuePointRecord{});
    // Start and end in milliseconds: loop_store shows the start, 4000 ms, and looplength_move the
    // difference, 6500 - 4000 = 2500 ms. The specifier "2" means index 1.
    deck(0).storedLoops[1] = {4000, 6500, 1, "", 0, true};
    EXPECT_EQ(text("loop_store", "2"), "00:04.0");
    EXPECT_EQ(text("looplength_move", "2"), "00:02.5");
    const int store = surface.getValueId("loop_store");
    EXPECT_EQ(text("loop_store", "1"), surface.SkinInterface::getText(store, "1", 0));  // not set: the base text
    EXPECT_EQ(text("loop_store", "3"), surface.SkinInterface::getText(store, "3", 0));

    EffectGroup& chain = *deck(0).effects;
    // Pairs of filter position and frequency. Below the middle the text begins with "<", above it
    // with ">", and at exactly 0.5 it is a dash whatever the frequency. From 1000 Hz the unit
    // changes, as 2500 showing as 2.5 kHz tells.
    const std::pair<double, double> filters[] = {{0.3, 800}, {0.5, 800}, {0.8, 2500}};
    const char* expected[] = {"<800 Hz", " - ", ">2.5 kHz"};
    for (int i = 0; i < 3; ++i) {
      // The position is written first and the frequency second, so the row's frequency is the last
      // one the chain receives before the text is read.
      chain.setParameter(15, 100, 0, filters[i].first);
      chain.setParameter(15, 0, 0, filters[i].second);
      EXPECT_EQ(text("effect", "filter_position"), expected[i]);
    }
    // This number comes from the surface's map and not from the chain, and is shown in whole
    // hertz: 120.4 becomes 120.
    number("effect", "eq_lowfreq", 120.4);
    EXPECT_EQ(text("effect", "eq_lowfreq"), "120 Hz");

    // Four characters, one short of the slot, separator and two-digit parameter that a plug-in
    // address takes.
    EXPECT_EQ(text("effectvst", "00_3"), "");
    EXPECT_EQ(text("effectvstname", "0"), "");  // no plug-in in the slot
    EXPECT_EQ(text("effectvst", "99_01"), "");
  });
  // The plug-in's own texts, as it writes them (in the C locale here: a plug-in's numbers are
  // its own).
  EffectGroup& chain = *deck(0).effects;
  // Loads a real plug-in library from the build's output directory. Chain id 100 is the first
  // plug-in slot, which specifiers call slot 0.
  chain.loadPlugin(100, std::string(TNV_BIN_DIR) + "/plugins/tnv_test_vst.so");
  // Has to be an assertion, as the next line dereferences the slot. On failure it prints the
  // chain's own reason for not loading.
  ASSERT_NE(chain.getPluginSlot(100), nullptr) << chain.lastPluginError(100);
  // Parameter 1 of slot 0, the one "00_01" addresses below. The text and the unit in "0.25 dB"
  // come from the plug-in.
  chain.getPluginSlot(100)->setParameter(1, 0.25);
  EXPECT_EQ(text("effectvst", "00_01"), "0.25 dB");
  EXPECT_EQ(text("effectvstparamname", "00_01"), "Colour");
  EXPECT_EQ(text("effectvstname", "0"), "Test Gain");
  EXPECT_EQ(text("effectvstpreset", "0"), "Warm");
  // The suffix "main" turns the same slot number to the master chain. The plug-in was loaded into
  // deck 0's chain only, so a name here would mean the two chains were mixed up.
  EXPECT_EQ(text("effectvstname", "0main"), "");  // the master chain's slot is empty
}

// Options, status words and shop fields, most of them read from the application, the decks or the
// settings after a row has changed them.
TEST_F(Texts, SettingsStatusAndDevices) {
  inBothLocales([this] {
    // Sets the number of an option word. The specifier is a plain pointer, so only string
    // literals, which outlive the rows, may be passed.
    const auto option = [](const char* spec, double v) {
      return [=](Texts& t) { t.number("option", spec, v); };
    };
    // Several rows sit on the edge of a class: signal strength 4999 is too low and 5000 is low.
    // Gain is shown in decibels, 20 x log10(10) = 20.0, and the pitch variance as a percentage,
    // 0.0003 x 100 = 0.030. A cue mode without a name falls back to the base text, while a seek
    // mode without one shows its number. Of "France++FR" only the part before the plus signs is
    // shown.
    checkRows(*this, {
        {option("vc_signalstrength", 4999), "option", "vc_signalstrength", 0, "4999 - Too Low!"},
        {option("vc_signalstrength", 5000), "option", "vc_signalstrength", 0, "5000 - Low"},
        {option("vc_signalstrength", 15500), "option", "vc_signalstrength", 0, "15500 - Good"},
        {option("vc_signalstrength", 40000), "option", "vc_signalstrength", 0, "40000 - Too High!"},
        {option("vc_pitchvariance", 0.0003), "option", "vc_pitchvariance", 0, "0.030%"},
        {option("vc_gain", 10), "option", "vc_gain", 0, "20.0 dB"},
        {option("jogscratchsensitivity", 0.5), "option", "jogscratchsensitivity", 0, "0.50"},
        {[](Texts& t) { t.app.skinResize = 1.25; }, "option", "skinresize", 0, "125%"},
        {[](Texts& t) { t.app.skinResize = -2; }, "option", "skinresize", 0, "Scale to fit screen"},
        {[](Texts& t) { t.app.skinResize = 1; }, "option", "skinresize", 0, "100% - Original Size"},
        {[](Texts& t) {
           // Channels are stored from 0 and shown from 1, so -1, no channel, appears as 0 and
           // channel 3 as 4: together "0/4".
           t.app.audioRouting[1].outputChannels[0] = -1;
           t.app.audioRouting[1].outputChannels[1] = 3;
         }, "option", "OutputChannels", 1, "0/4"},
        {nullptr, "option", "InputChannels", 1, ""},
        {[](Texts& t) { t.settings.cueMode = 2; }, "option", "cuemode", 0, "ZORB A"},
        {[](Texts& t) { t.settings.cueMode = 7; }, "option", "cuemode", 0, kBase},
        {[](Texts& t) { t.settings.hidSeekMode = 7; }, "option", "defaultseekmode", 0, "7"},
        {[](Texts& t) { t.deck(2).vinylType = 4; }, "option", "DefaultVinylType", 2, "Turnova"},
        {[](Texts& t) { t.surface.states[{kValueOption, "writetags"}] = true; }, "option", "writetags", 0, "Yes"},
        {nullptr, "option", "buffersize", 0, "Auto"},
        {nullptr, "productname", "", 0, "Turnova"},
        {nullptr, "searchfield", "abc", 0, "abc"},
        {[](Texts& t) { t.app.preListenMs = 0; }, "hyperdrive", "", 0, "Off"},
        {[](Texts& t) { t.app.preListenMs = 1500; }, "hyperdrive", "", 0, "+00:01.5"},
        {[](Texts& t) { t.app.automixMode = 2; }, "autoplay_mode", "", 0, "Beatmatching"},
        {[](Texts& t) { t.deck(1).lfoShape = 2; }, "lfo_shape", "", 1, "Square"},
        {nullptr, "videotransition", "", 0, "Default"},
        {nullptr, "record_quick", "recording", 0, "Idle"},
        {nullptr, "record_record", "start", 0, "Start recording..."},
        {[](Texts& t) { t.settings.shoutcastType = 1; }, "shoutcast", "type", 0, "Icecast"},
        {nullptr, "shoutcast", "bitrate", 0, "128 kbps"},
        {nullptr, "shoutcast", "connect", 0, "Connect"},
        {[](Texts& t) { t.settings.purchaseCity = "Lyon"; }, "purchasesongdetails", "CITY", 0, "Lyon"},
        {[](Texts& t) { t.settings.purchaseCountry = "France++FR"; }, "purchasesongdetails", "country", 0, "France"},
    });
  });
}

// One start of the audio engine yields the open, refused and unopened device. Altering the devices
// afterwards yields a failure without a reason and a closed device.
TEST_F(Texts, DeviceInformationInItsFourCases) {
  // Has to be in place before startAudio, which builds its devices through it; no sound card is
  // touched.
  app.audioDeviceFactory = [this](const std::string& name, const std::string&, bool input) {
    auto d = std::make_unique<FakeAudioDevice>(&app, name, input);
    d->channels = 2;
    d->rate = 44100;
    // The sample is 24 bits in a 32-bit container. The expected text says 24, so it counts the
    // useful bits and not the storage.
    d->type = tnv::platform::SampleType::Int24In32;
    // Only this name refuses to open, so one factory serves both the working and the failing
    // device.
    d->failOpen = name == "WASAPI - Broken";
    return d;
  };
  // Every routing starts from the defaults, so no device other than those named below is asked
  // for.
  for (auto& r : app.audioRouting) r = DeckSettings();
  // The refused device must not bring up a message, so the handler is replaced by one that does
  // nothing.
  app.showAudioMessage = [](const std::string&, const std::string&) {};
  app.audioRouting[0].outputDevice = "WASAPI - Card";
  app.audioRouting[0].outputChannels[0] = 0;
  app.audioRouting[0].outputChannels[1] = 1;
  app.audioRouting[1].outputDevice = "WASAPI - Broken";
  app.audioRouting[1].outputChannels[0] = 0;
  app.audioRouting[1].outputChannels[1] = 1;
  // This deck names a device but is given no channels, unlike the two above.
  app.audioRouting[2].outputDevice = "WASAPI - Elsewhere";
  app.startAudio();
  EXPECT_EQ(text("option", "OutputDeviceInfo", 0), "2 chans, 44100Hz, 24 bits");
  EXPECT_EQ(text("option", "OutputDevice", 0), "WASAPI - Card");
  EXPECT_EQ(text("option", "OutputDeviceInfo", 1), "ERR:Fake device refused (WASAPI - Broken)");
  EXPECT_EQ(text("option", "OutputDeviceInfo", 2), "");  // no device of that name is open
  // With its reason emptied, the failed device still has to show something, and the general
  // sentence takes over.
  for (const auto& d : app.audioDeviceList())
    if (d->matchesName("WASAPI - Broken")) d->errorText.clear();
  EXPECT_EQ(text("option", "OutputDeviceInfo", 1), "Error connecting device.");
  // Closing the device behind the application's back leaves it in the list without being open,
  // which gives a text different from a failed one.
  for (const auto& d : app.audioDeviceList())
    if (d->matchesName("WASAPI - Card")) d->close();
  EXPECT_EQ(text("option", "OutputDeviceInfo", 0), "Not connected");
  // The fake devices hold a pointer to the application, so they are stopped while the fixture
  // still owns it.
  app.stopAudio(false);
}

// Follows one recording from no recorder through a running one to a stopped one, reading the same
// words at each stage.
TEST_F(Texts, RecordingStatus) {
  // Declared first, so the directory is removed last, after the recording and the audio have been
  // stopped.
  test::ScratchDir dir;
  app.audioDeviceFactory = [this](const std::string& name, const std::string&, bool input) {
    auto d = std::make_unique<FakeAudioDevice>(&app, name, input);
    d->channels = 2;
    return d;
  };
  for (auto& r : app.audioRouting) r = DeckSettings();
  app.audioRouting[0].outputDevice = "WASAPI - Default Output";
  app.audioRouting[0].outputChannels[0] = 0;
  app.audioRouting[0].outputChannels[1] = 1;
  app.startAudio();
  EXPECT_EQ(text("record_quick", "filename"), app.getRecordingStatusText());  // no recorder
  app.startRecording(dir / "mix.wav");
  // Everything below describes a running recording, so there is no point in going on if it did not
  // start.
  ASSERT_TRUE(app.isRecording());
  EXPECT_EQ(text("record_quick", "filename"), "mix.wav");
  EXPECT_EQ(text("record_record", "start"), "Stop recording");
  EXPECT_EQ(text("record_quick", "time"), "00:00");
  // Either word is accepted, so the result does not hang on how far the recorder has come at the
  // moment of the read.
  const std::string state = text("record_quick", "recording");
  EXPECT_TRUE(state == "Recording" || state == "Waiting...") << state;
  // The stream's button goes by whether a recorder is active: a recording to a file is enough to
  // turn it to "Disconnect".
  EXPECT_EQ(text("shoutcast", "connect"), "Disconnect");
  app.stopRecording();
  EXPECT_EQ(text("record_stop", "recording"), "Idle");
  app.stopAudio(false);
}

// Masking may happen only on the way to the screen. The settings are read again at the end to show
// that producing the text did not overwrite them.
TEST_F(Texts, SecretsAreMaskedWhileTheStoredValuesStayWhole) {
  // Seven bytes but six characters, since the accented letter takes two bytes in UTF-8. The mask
  // has six bullets, so it counts characters; counting bytes would give seven.
  settings.shoutcastPassword = "s3cr\xC3\xA9t";
  settings.purchaseCreditCardNumber = "4111 1111 1111 1234";
  EXPECT_EQ(text("shoutcast", "password"), "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
  // The mask has a fixed shape, four bullets, a space and the last four digits, and does not
  // follow the grouping of the stored number.
  EXPECT_EQ(text("purchasesongdetails", "CreditCardNumber"), "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2 1234");
  EXPECT_EQ(text("purchasesongdetails", "ccv"), "");
  EXPECT_EQ(settings.shoutcastPassword, "s3cr\xC3\xA9t");
  EXPECT_EQ(settings.purchaseCreditCardNumber, "4111 1111 1111 1234");
  EXPECT_EQ(maskedCardNumber("12"), "\xE2\x80\xA2\xE2\x80\xA2");  // too short to show any digit
  EXPECT_EQ(maskedSecret(""), "");
}

// Reads the fields of the tag being edited: rating, a text frame and the parts of the path.
TEST_F(Texts, TagEditorFields) {
  const int field = surface.getValueId("tageditfield");
  EXPECT_EQ(text("tageditfield", "TIT2"), surface.SkinInterface::getText(field, "TIT2", 0));  // no tag: base text
  app.tagEditorTag = std::make_shared<CID3v2Tag>();
  CID3v2Tag& tag = *app.tagEditorTag;
  tag.path = "/music/set/track.mp3";
  tag.setFrame("TIT2", "Title", 3);
  // Byte 0 is not the lowest rating but means that none was given. The scale starts at 1, shown as
  // 0%, and ends at 255, with 128 in the middle at 50%.
  const std::pair<int, const char*> ratings[] = {{255, "100%"}, {1, "0%"}, {128, "50%"}, {0, "No Rating"}};
  for (const auto& [byte, shown] : ratings) {
    tag.setRatingByte(byte);
    EXPECT_EQ(text("tageditfield", "POPM"), shown) << byte;
  }
  EXPECT_EQ(text("tageditfield", "TIT2"), "Title");
  EXPECT_EQ(text("tageditfield", "FileNameOnly"), "track.mp3");
  // The directory keeps its final slash, so this text and the file name put together give the full
  // path again.
  EXPECT_EQ(text("tageditfield", "PathOnly"), "/music/set/");
  EXPECT_EQ(text("tageditfield", "FileName"), "/music/set/track.mp3");
}

TEST_F(Texts, ControllerLearning) {
  EXPECT_EQ(text("hidlearn", "player"), "");  // nothing being learned
  // Builds a device from a definition with a single button, so input 0 exists and has byte
  // patterns to show.
  testing::LoadedDevice device(
      "<DEVICE>\n\t<NAME>Pad</NAME>\n\t<TYPE>midi</TYPE>\n\t<input><type>button</type><value>play</value>"
      "<bytes>90 10 7F</bytes></input>\n</DEVICE>\n");
  HIDObject& object = device.input(0);
  // The fields are set by hand, so the expected texts depend on these values and not on how the
  // definition was parsed.
  object.typeId = kTypeButton;
  object.valueId = fe::kPlay;
  object.valueSpecifier = "spec";
  object.playerNumber = 0;
  app.learningObject = &object;
  // Loaded before the value and the type are asked for, as those two texts show vocabulary words
  // for the ids set above.
  surface.loadVocabulary(TNV_FRONTEND_SETTINGS_DIR);
  // Player 0 is shown as 1.
  EXPECT_EQ(text("hidlearn", "player"), "1");
  EXPECT_EQ(text("hidlearn", "valuespecifier"), "spec");
  EXPECT_EQ(text("hidlearn", "value"), "play");
  EXPECT_EQ(text("hidlearn", "type"), "button");
  // Compared with the object's own formatting, so the test holds that the learned pattern is shown
  // without fixing its layout.
  EXPECT_EQ(text("hidlearn", "bytes"), object.formatBytes(object.patterns[0][kPatternValue]));
  // The mode wins over the player number: playerNumber is still 0 here, yet the text is no longer
  // "1".
  object.playerMode = ControlPlayerMode::ActiveDeck;
  EXPECT_EQ(text("hidlearn", "player"), "Active");
  EXPECT_EQ(text("hidlearn", "tab"), "");  // no device told
  app.learningDevice = &device.device;
  EXPECT_EQ(text("hidlearn", "tab"), device.device.tabGroups[0]->tabs[0]->name);
  // The object and the device are local and die before the fixture's application, so it must not
  // keep pointing at them.
  app.learningObject = nullptr;
  app.learningDevice = nullptr;
}

// The keyboard list's rows: the selected one, and the one k rows away, none past either end.
TEST_F(Texts, KeyboardListRows) {
  // The base text for this word. It stands for having no row to read at all, whereas a row beyond
  // either end of a list gives an empty text.
  const std::string noRow = surface.SkinInterface::getText(surface.getValueId("trackinfo"), "pl_active+1", 0);
  EXPECT_EQ(text("trackinfo", "pl_active+1"), noRow);  // no keyboard list
  SkinObject object;
  object.type = kTypeListBox;
  object.valueId = kValueFiles;
  object.rect.set(0, 0, 300, 200);
  SkinListBox files(&surface, &object, object.rect);
  files.setColumns({"Name", "Title", "Artist"});
  // Three kinds of row: title and artist, neither, and a title without an artist. Only the first
  // shows "One - First"; the other two fall back to the name column.
  files.addItem({"one.mp3", "One", "First"});
  files.addItem({"two.mp3", "", ""});
  files.addItem({"three.mp3", "Three", ""});
  // Both pointers are needed. The keyboard list is read only while a browser tab holds the same
  // box, which the end of the test checks by clearing this one alone.
  app.browserTabs[0].fileList = &files;
  app.keyboardList = &files;
  EXPECT_EQ(text("trackinfo", "pl_active"), noRow);  // nothing selected
  // Each case selects a row and then looks up and down from it. From row 0, "-1" is before the
  // start; from row 2, "+1" and "+9" are past the end; and "-2" from row 2 reaches row 0 again.
  const std::pair<int, std::vector<std::pair<std::string, std::string>>> cases[] = {
      {0, {{"pl_active", "One - First"}, {"pl_active+1", "two.mp3"}, {"pl_active+2", "three.mp3"},
           {"pl_active-1", ""}}},
      {1, {{"pl_active", "two.mp3"}, {"pl_active+1", "three.mp3"}, {"pl_active-1", "One - First"}}},
      {2, {{"pl_active", "three.mp3"}, {"pl_active+1", ""}, {"pl_active-2", "One - First"}, {"pl_active+9", ""}}},
  };
  for (const auto& [selected, texts] : cases) {
    files.selectOnly(selected);
    for (const auto& [spec, expected] : texts) EXPECT_EQ(text("trackinfo", spec), expected) << selected << " " << spec;
  }
  files.selectOnly(0);
  EXPECT_EQ(text("trackinfotitle", "pl_active"), "One");
  EXPECT_EQ(text("trackinfoartist", "pl_active"), "First");
  files.selectOnly(2);
  EXPECT_EQ(text("trackinfoartist", "pl_active"), "three.mp3");  // no artist: the name
  app.browserTabs[0].fileList = nullptr;  // a box the browser no longer holds is not read
  EXPECT_EQ(text("trackinfo", "pl_active"), noRow);
  // The list box is local to this test, so the application lets go of it before it is destroyed.
  app.keyboardList = nullptr;
}

}  // namespace
}  // namespace deckcore
