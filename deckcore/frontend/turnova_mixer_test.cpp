// The decks' gains and routing under the mixer state, and the deck's track-info text.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "audio/loading/track_loading.h"
#include "audio/player/player.h"
#include "audio/player/volume_ramp.h"
#include "deckcore/player_parameters.h"
#include "devices/skin_interface.h"
#include "effects/effect_group.h"
#include "frontend/turnova_mixer.h"
#include "frontend/turnova_player.h"
#include "library/tags/id3_tag.h"
#include "skin/skin.h"

namespace deckcore {
namespace {

struct Mixer : ::testing::Test {
  Mixer() { mixer.createDecks(); }
  TurnovaPlayer& deck(int n) { return *mixer.players[n]; }
  double target(int n, int ramp) { return deck(n).ramp(ramp)->getTarget(); }
  TurnovaMixer mixer;
};

TEST_F(Mixer, CrossfaderGainFollowsTypeCurveAndSide) {
  // At the centre with curve 0 the four types give the left side 1.0, 0.5, 0.75 and the root of
  // 0.5. Type 7 does not exist: it silences sides 1 and 2, but side 0 still gets 1.0 because the
  // side is checked before the type.
  struct Case {
    double curve, position;
    int type, side;
    double gain;
  } cases[] = {
      {0, 0.5, 0, 1, 1.0},  {0, 0.5, 1, 1, 0.5},   {0, 0.5, 2, 1, 0.75}, {0, 0.5, 3, 1, std::sqrt(0.5)},
      {0.1, 0.25, 1, 1, 1.0}, {0.1, 0.25, 1, 2, 0.5}, {0, 0.9, 1, 0, 1.0}, {0, 0.3, 7, 0, 1.0},
      {0, 0.5, 7, 1, 0.0},  {0, 0.5, 7, 2, 0.0},   {0, 0.0, 0, 2, 0.0},  {0, 1.0, 0, 2, 1.0},
  };
  for (const Case& c : cases) {
    mixer.crossfaderCurve = c.curve;
    // The root and the curve factor are rounded in floating point, so a tiny tolerance replaces
    // exact equality.
    EXPECT_NEAR(mixer.getCrossfaderGain(c.position, c.type, c.side), c.gain, 1e-12)
        << c.curve << " " << c.position << " " << c.type << " " << c.side;
  }
  mixer.crossfaderType = 1;
  mixer.crossfaderCurve = 0;
  EXPECT_DOUBLE_EQ(mixer.getCrossfaderGain(0.25, -1, 2), 0.25);  // the configured type
}

TEST_F(Mixer, RampTargetsFollowSideBalanceAndCrossfader) {
  mixer.crossfaderType = 1;
  mixer.setMasterVolume(0.8);
  // Type 1 at 0.25 leaves the left side 1 - 0.25 = 0.75, the factor in every crossfaded value
  // expected of deck 0 below.
  mixer.setCrossfader(false, 0.25);
  // Side 0 ignores the crossfader; side 1 takes 0.75 at this position.
  deck(2).setVolume(false, 0.5);
  EXPECT_DOUBLE_EQ(target(2, TurnovaPlayer::kRampMain), 0.8 * 0.5);
  EXPECT_DOUBLE_EQ(deck(2).getMainGain(), 0.8 * 0.5);
  deck(0).setVolume(false, 0.5);
  EXPECT_DOUBLE_EQ(target(0, TurnovaPlayer::kRampMain), 0.75 * 0.8 * 0.5);
  // Front/rear 0: mix pair 1 (and 2) carry master × rear volume whatever front and crossfader do.
  deck(0).setVolume(true, 0.3);
  // The rear volume reaches the pairs only at a front/rear balance of exactly 0, giving 0.8 × 0.3
  // = 0.24 without the 0.75 of the crossfader.
  EXPECT_DOUBLE_EQ(target(0, TurnovaPlayer::kRampMix1), 0.8 * 0.3);
  EXPECT_DOUBLE_EQ(target(0, TurnovaPlayer::kRampMix2), 0.8 * 0.3);
  // Front/rear 1: nothing on the main pair; the pairs get the crossfaded front.
  deck(0).setFrontRearBalance(1.0);
  // At balance 1 the front factor is 1 - 2 × 0.5 = 0 and the rear factor is 1, so the whole front
  // signal moves to the mix pairs.
  EXPECT_DOUBLE_EQ(target(0, TurnovaPlayer::kRampMain), 0.0);
  EXPECT_DOUBLE_EQ(target(0, TurnovaPlayer::kRampMix1), 0.75 * 0.8 * 0.5);
  EXPECT_DOUBLE_EQ(target(0, TurnovaPlayer::kRampMix2), 0.75 * 0.8 * 0.5);
  EXPECT_DOUBLE_EQ(deck(0).getMainGain(), 0.75 * 0.8 * 0.5);  // no front factor
  // The balance reaches all four ramps.
  deck(1).setBalance(0.2);
  for (int r = 0; r < 4; ++r) EXPECT_DOUBLE_EQ(deck(1).ramp(r)->getBalance(), 0.2);
}

// The skin's amplification of a deck's chain, as CUEPREFX reads it.
struct AmpSurface : SkinInterface {
  double getValue(int valueId, const std::string& specifier, int player) override {
    // Any other value, specifier or deck reads 0, so a query with a wrong argument would mute the
    // cue level and fail the test.
    return valueId == 123 && specifier == "amp_set" && player == 2 ? 2.0 : 0.0;
  }
};

TEST_F(Mixer, HeadphonesTakeTheLargerOfCueMasterAndCueLevel) {
  // Deck 2 has no crossfader side, so its main target is plainly 0.5 and the headphone sums stay
  // simple.
  deck(2).setVolume(false, 0.5);
  deck(2).setCueLevel(0.2);
  EXPECT_DOUBLE_EQ(target(2, TurnovaPlayer::kRampHeadphones), 0.2);
  mixer.setCueMasterVolume(0.8);  // 0.8 × 0.5 beats the cue level
  EXPECT_DOUBLE_EQ(target(2, TurnovaPlayer::kRampHeadphones), 0.4);
  // With the cue master at 0 the main signal adds nothing, and the next result can come only from
  // the cue level and the skin's gain.
  mixer.setCueMasterVolume(0.0);
  AmpSurface surface;
  // The deck asks for the amplification only when the surface has a skin attached, so a surface
  // alone would leave the level at 0.3.
  Skin skin(&surface);
  mixer.skinInterface = &surface;
  mixer.cuePreFx = true;
  deck(2).setCueLevel(0.3);
  // The cue level 0.3 times the surface's gain of 2 gives 0.6.
  EXPECT_DOUBLE_EQ(target(2, TurnovaPlayer::kRampHeadphones), 0.6);
  // The surface dies with this test body, before the fixture deletes the decks, so the mixer must
  // not keep its address.
  mixer.skinInterface = nullptr;
}

TEST_F(Mixer, CueLevelTogglesAndTheCommonLevelOnlyReachesCuedDecks) {
  // A negative level is a toggle. The deck starts with its cue off and a remembered level of 1.0,
  // so the first toggle turns it fully on.
  deck(0).setCueLevel(-1);
  EXPECT_EQ(deck(0).cueLevel, 1.0);  // never cued: full level
  deck(0).setCueLevel(-1);
  EXPECT_EQ(deck(0).cueLevel, 0.0);
  EXPECT_EQ(deck(0).lastCueLevel, 1.0);
  deck(1).setCueLevel(0.7);
  // An explicit 0 switches the cue off without touching the remembered 0.7, which the next toggle
  // brings back.
  deck(1).setCueLevel(0);
  EXPECT_EQ(deck(1).lastCueLevel, 0.7);
  deck(1).setCueLevel(-1);
  EXPECT_EQ(deck(1).cueLevel, 0.7);

  // The request of 0 is raised to 0.05 before it is stored, so deck 1, whose cue is on, is turned
  // down and not switched off.
  mixer.setCueAllChannels(0.0);
  for (int n = 0; n < 4; ++n) EXPECT_EQ(deck(n).lastCueLevel, 0.05) << n;
  EXPECT_EQ(deck(0).cueLevel, 0.0);  // stays off
  EXPECT_EQ(deck(1).cueLevel, 0.05);  // on: takes it
  EXPECT_EQ(mixer.getCueAllChannels(), 0.05);
}

TEST_F(Mixer, CrossfaderMovesGainsOnlyWhenThePositionMoves) {
  mixer.crossfaderType = 1;
  // Setting the curve type recomputes nothing, so the ramp still holds the type 0 gain of 1.0. A
  // recompute caused by the target call below would drop it to 0.5 and be noticed.
  const double before = target(0, TurnovaPlayer::kRampMain);
  mixer.setCrossfader(true, 1.0);
  EXPECT_EQ(target(0, TurnovaPlayer::kRampMain), before);
  EXPECT_EQ(mixer.getCrossfader(true), 1.0);
  EXPECT_EQ(mixer.getVideoCrossfader(true), 1.0);  // follows
  mixer.setCrossfader(false, 1.0);
  // At position 1 the linear curve gives the left side 0 and the right side 1, and both volumes
  // are still at their initial 1.0.
  EXPECT_EQ(target(0, TurnovaPlayer::kRampMain), 0.0);
  EXPECT_EQ(target(1, TurnovaPlayer::kRampMain), 1.0);

  mixer.crossfaderDisabled = true;
  // While disabled, the requested 0.9 is dropped and both the position and the glide target, 1.0
  // until now, return to the centre.
  mixer.setCrossfader(false, 0.9);
  EXPECT_EQ(mixer.getCrossfader(false), 0.5);
  EXPECT_EQ(mixer.getCrossfader(true), 0.5);
  // A running automix overrides the disabled switch, so the same call now moves the fader.
  mixer.automixRunning = true;
  mixer.setCrossfader(false, 0.9);
  EXPECT_EQ(mixer.getCrossfader(false), 0.9);
}

TEST_F(Mixer, FreshDecksSitOnTheirSides) {
  EXPECT_EQ(deck(0).crossfaderSide, 1);
  EXPECT_EQ(deck(1).crossfaderSide, 2);
  EXPECT_EQ(deck(2).crossfaderSide, 0);
  EXPECT_EQ(deck(0).getVideoCrossfaderSide(), 1);
  EXPECT_EQ(deck(1).getVideoCrossfaderSide(), 2);
  // These three effects are switched on by the deck's constructor, before any track is loaded.
  EXPECT_EQ(deck(0).effects->getEffectState(kChainEqualiser), 1);
  EXPECT_EQ(deck(0).effects->getEffectState(kChainLimiter), 1);
  EXPECT_EQ(deck(0).effects->getEffectState(kChainEcho), 1);
  EXPECT_EQ(mixer.eqType, 1);
  // Only under the lock does setting the crossfader side carry the video side with it.
  mixer.crossfadersLocked = true;
  deck(3).setCrossfaderSide(2);
  EXPECT_EQ(deck(3).getVideoCrossfaderSide(), 2);
}

// An engine player that answers with fixed numbers and records what it is told. Registered
// with the loading thread only once built, and out of it before its own part goes.
struct RecordingPlayer : Player {
  RecordingPlayer() : Player(false) { startLoading(); }
  ~RecordingPlayer() override { unregisterPlayer(this); }
  double getParameter(int id, int) override {
    // The figures describe a track of 441000 frames at 44100 a second, ten seconds long, standing
    // at half a second. Other parameters read 0.
    return id == kPlayerLength ? 441000 : id == kPlayerPosition ? 22050 : id == kPlayerFileRate ? 44100 : 0;
  }
  void setParameter(int id, double value, double) override {
    if (id == kPlayerOutputRate) outputRate = value;
  }
  double outputRate = 0;
};

struct OneDevice : MixerDevice {
  bool isOpen() const override { return open; }
  double loadFigure() const override { return 0.25; }
  bool isMainOutput() const override { return main; }
  // Serving deck 1 alone lets the external-mixer case tell a served deck from the rest.
  bool servesDeck(int deck) const override { return deck == 1; }
  bool open = true, main = true;
};

TEST_F(Mixer, SampleRateReachesPlayerBothChainsAndRamps) {
  RecordingPlayer player;
  deck(0).currentPlayer = &player;
  // The step is taken at the initial 48000, so that doubling the rate to 96000 must double it on
  // each ramp.
  const double step = deck(0).ramp(3)->getFastStep();
  OneDevice other;
  other.main = false;
  mixer.setSampleRate(&other, 44100);  // not the main output: nothing
  EXPECT_EQ(mixer.getSampleRate(), 48000);
  OneDevice main;
  mixer.setSampleRate(&main, 96000);
  EXPECT_EQ(player.outputRate, 96000);
  EXPECT_EQ(deck(0).effects->sampleRate(), 96000);
  EXPECT_EQ(deck(0).effects2->sampleRate(), 96000);
  for (int r = 0; r < 4; ++r) EXPECT_DOUBLE_EQ(deck(0).ramp(r)->getFastStep(), step * 2) << r;
  EXPECT_EQ(mixer.getSampleRate(), 96000);
  // With the external mixer a device sets only the decks it serves.
  mixer.useExternalMixer = true;
  mixer.setSampleRate(&main, 44100);
  // Deck 0 is not served by this device, so its rate and the mixer's common rate both stay at
  // 96000.
  EXPECT_EQ(mixer.getDeckSampleRate(1), 44100);
  EXPECT_EQ(mixer.getDeckSampleRate(0), 96000);
  EXPECT_EQ(mixer.getSampleRate(), 96000);

  mixer.audioDevices = {&main, &other};
  other.open = false;
  // The closed device is left out of the sum, which would otherwise be 0.5.
  EXPECT_EQ(mixer.getCpuUsage(), 0.25);
  // The engine player is a local object and is gone before the deck is deleted, so the deck lets
  // go of it here.
  deck(0).currentPlayer = nullptr;
}

TEST_F(Mixer, LengthAndPositionInMilliseconds) {
  EXPECT_EQ(deck(0).getLengthMs(), 1.0);  // no engine player
  EXPECT_EQ(deck(0).getPositionMs(), 0.0);
  RecordingPlayer player;
  deck(0).currentPlayer = &player;
  EXPECT_DOUBLE_EQ(deck(0).getLengthMs(), 10000);
  EXPECT_DOUBLE_EQ(deck(0).getPositionMs(), 500);
  deck(0).currentPlayer = nullptr;
  // Five whole hours plus 1234 ms, so the wrap at one hour must leave just the 1234.
  double now = 3600000.0 * 5 + 1234;
  mixer.clock = [&] { return now; };
  deck(1).liveInput = true;
  EXPECT_EQ(deck(1).getLengthMs(), 3600000);
  EXPECT_DOUBLE_EQ(deck(1).getPositionMs(), 1234);  // wraps each hour
  // Once the live store has a rate, the captured frames replace the clock: 96000 frames at 48 a
  // millisecond are 2000 ms.
  deck(1).liveStoreSampleRate = 48000;
  deck(1).capturedFrames = 96000;
  EXPECT_DOUBLE_EQ(deck(1).getPositionMs(), 2000);
}

struct KeySurface : SkinInterface {
  std::string getText(int valueId, const std::string& specifier, int player) override {
    return valueId == 164 && specifier == "key" && player == 0 ? "Am" : "";
  }
};

TEST_F(Mixer, TrackInfoFillsPlaceholdersInOrder) {
  // With no tag set, the format asking for both artist and title gives the notice, and the two
  // other formats tried give an empty text.
  EXPECT_EQ(deck(0).formatTrackInfo("%[Artist] - %[Title]"), "- No track loaded -");
  EXPECT_EQ(deck(0).formatTrackInfo("%[Artist]"), "");
  EXPECT_EQ(deck(0).formatTrackInfo("plain"), "");

  auto tag = std::make_shared<CID3v2Tag>();
  tag->setFrame("TIT2", std::string("Song"), 3);
  tag->setFrame("TPE1", std::string("%[Title] Band"), 3);  // earlier placeholder: stays
  tag->setFrame("TALB", std::string("%[Artist]"), 3);      // later placeholder: filled again
  tag->setFrame("COMM", std::string("first line\r\nsecond"), 3);
  tag->path = "C:\\music\\song.mp3";
  deck(0).tag = tag;
  // Three decimals let the placeholders show different roundings: 127, 127.5 and 127.46.
  deck(0).bpm = 127.456;
  KeySurface surface;
  mixer.skinInterface = &surface;
  struct Case {
    const char* format;
    const char* text;
  } cases[] = {
      {"%[Title] (%[BPM00])", "Song (127.46)"},
      {"%[BPM] %[BPM0]", "127 127.5"},
      {"%[Artist]", "%[Title] Band"},
      {"%[Album]", "%[Title] Band"},
      {"%[Comments]", "first line second"},
      {"%[bpm]", "%[bpm]"},
      {"plain", "plain"},
      {"%[FileNameOnly] %[Key]", "song.mp3 Am"},
  };
  // The album case runs through two fills: it becomes the artist placeholder, then the artist
  // text, whose title placeholder stays because its turn has passed. A lower-case name is not
  // recognised and is left as written.
  for (const Case& c : cases) EXPECT_EQ(deck(0).formatTrackInfo(c.format), c.text) << c.format;
  mixer.skinInterface = nullptr;
}

}  // namespace
}  // namespace deckcore
