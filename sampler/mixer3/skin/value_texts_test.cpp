// Display texts against fake records. The program runs these under the C locale and again
// under de_DE.UTF-8 (ctest registers both): numbers follow the locale's decimal separator.
#include <gtest/gtest.h>

#include <QLocale>

#include <memory>

#include "decks/bpm_detection.h"
#include "decks/deck_frame_jobs.h"
#include "decks/engine_ids.h"
#include "shell/app_globals.h"
#include "skin/object_ids.h"
#include "skin/skin_errors.h"
#include "skin/value_engine_test_support.h"
#include "tags/tag_cache.h"
#include "vinyl/vinyl_control.h"

namespace turnova {
namespace {

using testing::ValueEngineTest;

// Fixture whose text() sends the same last argument, "0.0", with every request, so the expected
// strings differ only through id, specifier, player and the state set up beforehand.
class ValueTextsTest : public ValueEngineTest {
 protected:
  // The text with the locale's separator in place of ".".
  static QString local(QString text) { return text.replace(u'.', QLocale().decimalPoint()); }
  QString text(ValueId id, const QString& spec, int player) { return skinGetText(id, spec, player, QStringLiteral("0.0")); }
};

TEST_F(ValueTextsTest, TimesTrackAndStatus) {
  // Run under a named locale, the texts take its decimal separator.
  if (const QByteArray point = qgetenv("TNV_EXPECTED_DECIMAL_POINT"); !point.isEmpty()) {
    ASSERT_EQ(QLocale().decimalPoint(), QString::fromUtf8(point));
  }
  // Position 45560 ms leaves 200040 ms, which reads 03:20.0. The length of 245600 ms reads 04:05,
  // so its remaining 0.6 s is cut off, not rounded up.
  DeckState& d = players[0];
  d.lengthMs = 245600;
  d.positionMs = 245600 - 200040;
  d.loadedMarker = kLoadedMarker;
  d.fileSampleRate = 44100;
  // The engine counts in samples, so milliseconds are multiplied by 44.1 to match the file rate of
  // 44100.
  engine.parameters[{0, kParamPosition, 0}] = d.positionMs * 44.1;
  engine.parameters[{0, kParamLength, 0}] = d.lengthMs * 44.1;
  settings.timeDisplayMode[0] = 0;  // the remaining time
  // 3723400 ms is 1 h 2 min 3.4 s. Past an hour the text gains an hours field and shows no tenths.
  players[1].positionMs = 3723400;
  players[1].lengthMs = 4000000;
  activeDeck = 1;
  EXPECT_EQ(text(kValueTimeinfo, "", 0), local("-03:20.0/04:05"));
  EXPECT_EQ(text(kValueTimeremaining, "nomin", 0), local("03:20.0"));
  EXPECT_EQ(text(kValueTimeelapsed, "", 1), "01:02:03");
  EXPECT_EQ(text(kValueTracklength, "", 0), "04:05");
  // Decks are counted from zero inside and from one in the text. A letter specifier turns player 2
  // into the third letter, in the specifier's own case.
  EXPECT_EQ(text(kValueCurrentdeck, "", 2), "3");
  EXPECT_EQ(text(kValueCurrentdeck, "ab", 2), "c");
  EXPECT_EQ(text(kValueCurrentdeck, "AB", 2), "C");
  EXPECT_EQ(text(kValueActivedeck, "", 0), " 2");
  EXPECT_EQ(text(kValuePlayerstatus, "", 0), "PAUSED");
  EXPECT_EQ(text(kValuePlayerstatus, "", 2), "CLOSED");
  // The same halted deck changes from PAUSED to STOPPED (READY) once its cue point equals its
  // position. Player 2 has no loaded marker and therefore reads CLOSED.
  d.cuePointMs = d.positionMs;
  EXPECT_EQ(text(kValuePlayerstatus, "", 0), "STOPPED (READY)");
  EXPECT_EQ(text(kValueSplitcue, "", 0), "Stereo Cue");
  EXPECT_EQ(text(kValueCrossfaderselection, "", 0), "None");
  EXPECT_EQ(text(kValueTrackinfo, "", 0), "");
  EXPECT_EQ(text(kValueBatterystatus, "", 0), "100%");
  EXPECT_EQ(text(200 + 7, "", 0), local("0.0"));  // outside the vocabulary
}

// The run time is shown as hours and minutes however long the program has run.
TEST_F(ValueTextsTest, TimeUsedCountsHoursPastADay) {
  runStartTime = clock.nowMs();
  clock.advanceMs(30 * 60000);
  EXPECT_EQ(text(kValueTimeused, "", 0), "00:30");
  clock.advanceMs(25 * 3600000.0);
  EXPECT_EQ(text(kValueTimeused, "", 0), "25:30");
  runStartTime = 0;
}

TEST_F(ValueTextsTest, KeysPitchAndTempo) {
  DeckState& d = players[0];
  // A pitch of +6 % is 12 * log2(1.06), about 1.01 semitones, hence "+1". With a key tag the shift
  // is applied to the key, so Am becomes A#m.
  d.pitch = 6;
  EXPECT_EQ(text(kValueMusicalkey, "", 0), "+1");
  d.tag = std::make_shared<CID3v2Tag>();
  d.tag->setFrame("TKEY", "Am");
  EXPECT_EQ(text(kValueMusicalkey, "", 0), "A#m - 3A");
  EXPECT_EQ(text(kValueMusicalkey, "key", 0), "A#m");
  EXPECT_EQ(text(kValueMusicalkey, "Camelot", 0), "3A");
  d.tag.reset();
  // At -100 % the speed factor is zero and has no finite logarithm; the text then shows -80.
  d.pitch = -100;
  EXPECT_EQ(text(kValueMusicalkey, "", 0), "-80");
  d.pitch = 0;
  EXPECT_EQ(text(kValueMusicalkey, "", 0), "0");

  // The two partial forms split -3.47 into "-03" and "47", with the sign staying on the coarse
  // half. The specifier's case does not matter.
  d.pitch = -3.47f;
  EXPECT_EQ(text(kValuePitch, "fine_only", 0), "47");
  EXPECT_EQ(text(kValuePitch, "Coarse_Only", 0), "-03");
  EXPECT_EQ(text(kValuePitch, "", 0), local("-3.47%"));

  // A tapped tempo may count its confidence past 100.
  detectedBpm[0] = 120;
  d.pitch = 0;
  d.bpmConfidence = 222;
  EXPECT_EQ(text(kValueBpmdetection, "", 0), local("120.0 (100%)"));
  d.bpmConfidence = 40;
  EXPECT_EQ(text(kValueBpmdetection, "0", 0), "120 (40%)");
  detectedBpm[0] = 0;
}

TEST_F(ValueTextsTest, EffectLoopSamplerAndInputTexts) {
  // The last number is the one displayed: 22050 samples at player 1's file rate of 44100 give 500
  // ms, while echo_length shows 22050 as it stands, without a unit.
  sources.effects["loop_length"] = {300, 448000, 44100, true, 22050};
  sources.effects["echo_length"] = {0, 220500, 0, false, 22050};
  engine.parameters[{1, kParamFileRate, 0}] = 44100;
  EXPECT_EQ(text(kValueEffect, "loop_length", 1), local("500.0 ms"));
  EXPECT_EQ(text(kValueEffect, "echo_length", 1), local("22050.0"));
  EXPECT_EQ(text(kValueEffect, "loop_length", 2), "");  // no file rate
  // A sample slot stores pitch as a factor, so 1.05 reads 5.00%, whereas a deck's pitch is already
  // in percent.
  sources.sampleSlots[2].pitch = 1.05;
  EXPECT_EQ(text(kValueSamplercc, "pitch", 2), local("5.00%"));
  // Specifiers count loops from one, so "3" reads index 2. The loop starts at 61500 ms and lasts
  // 65500 - 61500 = 4000 ms.
  players[0].storedLoops[2] = {61500, 65500};
  EXPECT_EQ(text(kValueLoopStore, "3", 0), local("01:01.5"));
  EXPECT_EQ(text(kValueLooplengthMove, "3", 0), local("00:04.0"));
  players[0].hotCues[0] = 1500;
  // Index 2 is shown as "3:", with nothing after the colon because that cue is not set.
  players[0].selectedHotCue = 2;
  EXPECT_EQ(text(kValueCuepoint, "1", 0), local("00:01.5"));
  EXPECT_EQ(text(kValueCuepointactive, "x", 0), "3:");

  vinylActive[1] = true;
  vinylKind[1] = 2;
  settings.vinylRelative[1] = true;
  EXPECT_EQ(text(kValueVinylModeinfo, "", 1), "ZUV  REL");
  EXPECT_EQ(text(kValueVinylMode, "", 1), "REL");
  vinylActive[1] = false;
  players[2].sourceKind = kSourceLineInput;
  EXPECT_EQ(text(kValueVinylModeinfo, "", 2), "LINE IN");
  players[3].discMode = 1;
  players[3].pitchSliderRelative = true;
  EXPECT_EQ(text(kValueVinylModeinfo, "", 3), "SIM REL");
  // Valid players are 0 to 3; the next index must raise an error, not give an empty text.
  EXPECT_THROW(text(kValueVinylModeinfo, "", 4), RangeError);
}

TEST_F(ValueTextsTest, PluginTextsAndVariables) {
  // Echoes its arguments between blanks, so the expected strings prove both which plugin text was
  // asked for and that the outer blanks are trimmed.
  struct PluginSources : testing::FakeValueSources {
    QString pluginText(PluginText which, int deck, int slot, int index) override {
      return QStringLiteral(" %1:%2:%3:%4 ").arg(int(which)).arg(deck).arg(slot).arg(index);
    }
  } plugin;
  // Specifier "1" addresses slot 101, whose current index is 7. "3main" asks for deck -1 and slot
  // 103, and "02.05" names index 5 of slot 102 itself, joining two texts.
  plugin.current[101] = 7;
  setValueEngineSources(&plugin);
  EXPECT_EQ(text(kValueEffectvstpreset, "1", 2), "3:2:101:7");
  EXPECT_EQ(text(kValueEffectvstname, "3main", 2), "4:-1:103:0");
  EXPECT_EQ(text(kValueEffectvst, "02.05", 1), "1:1:102:5 2:1:102:5");
  // plugin is local to this test, so the fixture's sources go back in before it is destroyed.
  setValueEngineSources(&sources);

  // Names are matched without regard to case. A numeric value takes the locale's separator, other
  // text is passed through, and an unknown name gives an empty text.
  scriptVars = {{"Fade", "0.5", 0}, {"Name", "house", 0}};
  EXPECT_EQ(text(kValueVariable, "fade", 0), local("0.5"));
  EXPECT_EQ(text(kValueVariable, "NAME", 0), "house");
  EXPECT_EQ(text(kValueVariable, "none", 0), "");
}

TEST_F(ValueTextsTest, ClockShowsHoursAndMinutes) {
  const QString clockText = getTimeText(QTime(9, 7, 45));
  // The exact digits are checked only if the system's long time format starts with a two-digit
  // 24-hour field; otherwise just the five-character length is.
  if (QLocale::system().timeFormat(QLocale::LongFormat).startsWith(u"HH")) {
    EXPECT_EQ(clockText, "09:07");
  }
  EXPECT_EQ(clockText.size(), 5);
}

}  // namespace
}  // namespace turnova
