// The deck effect table: its contents after start-up, parameters by name and position, and
// what each change sends to the engine (FakeEngine's call log).
#include <QFile>
#include <QRegularExpression>

#include <charconv>
#include <cmath>

#include "decks/deck_modes.h"
#include "decks/deck_test_support.h"
#include "effects/deck_effects.h"
#include "menus/menu_dispatch.h"
#include "menus/popup_menus.h"
#include "tests/support/neighbour_calls.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

using testing::DeckTest;

// Without a precision argument to_chars writes the shortest digits that read back as the same
// float, so 0.15f appears as 0.15 and the text does not depend on the locale. It writes no
// terminating zero, hence the explicit length.
QString number(float v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return QString::fromLatin1(buf, r.ptr - buf);
}

// The table as text: each record, its parameters, then the index by deck and effect id.
QString dumpTable() {
  QStringList lines;
  // Record 0 is left out, as it holds no effect.
  for (size_t i = 1; i < deckEffects.size(); ++i) {
    const DeckEffect& e = deckEffects[i];
    lines << QStringLiteral("record %1 deck %2 id %3 \"%4\" %5")
                 .arg(i)
                 .arg(e.deck)
                 .arg(e.effectId)
                 .arg(e.name, e.enabled ? "on" : "off");
    for (size_t p = 0; p < kEffectParamSlots; ++p) {
      // Unused slots have an empty name. The slot number is printed with each parameter, so a
      // shift in the order shows up in the comparison.
      if (e.paramName[p].isEmpty()) continue;
      // The text shows only the default, so this check covers the current value: right after
      // start-up the two must agree.
      EXPECT_EQ(e.paramValue[p], e.paramDefault[p]) << e.paramName[p].toStdString();
      lines << QStringLiteral("  %1 \"%2\" %3 %4..%5%6")
                   .arg(p)
                   .arg(e.paramName[p], number(e.paramDefault[p]), number(e.paramMin[p]), number(e.paramMax[p]),
                        e.paramCubic[p] ? " cubic" : "");
    }
  }
  // Includes the row of deck 4, which must come out as zeros only.
  for (size_t deck = 0; deck < 5; ++deck) {
    QStringList ids;
    for (int index : deckEffectIndex[deck]) ids << QString::number(index);
    lines << QStringLiteral("deckEffectIndex %1: ").arg(deck) + ids.join(u' ');
  }
  return lines.join(u'\n') + u'\n';
}

// Runs on DeckTest's fake engine, whose call log the tests compare as text.
class DeckEffectsTest : public DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    neighbourCalls().clear();
    // The loop's earliest start and the lowest tempo are computed from this rate, so the expected
    // numbers below hold for 44100.
    for (int d = 0; d < 4; ++d) players[static_cast<size_t>(d)].fileSampleRate = 44100;
    // Drops whatever was logged during the set-up, so each test starts from an empty log.
    engine.takeLog();
  }
  DeckEffect& fx(int deck, int id) { return deckEffect(deck, id); }
  int index(int deck, int id) { return deckEffectIndex[static_cast<size_t>(deck)][static_cast<size_t>(id)]; }
  // Returns the effect-related calls since the last time and empties the whole log, including
  // calls of other names. Two checks in a row therefore never see the same call, but a test that
  // needs calls outside this list has to read them through engine.callsTo first.
  QStringList effectCalls() {
    QStringList out = engine.callsTo({"dsp_setParameter", "dsp_SetEqualizerParams", "dsp_SetEchoParams",
                                      "dsp_setEffectState", "dsp_asio_setPlayerParameter", "dsp_setheadphones"});
    engine.takeLog();
    return out;
  }
};

TEST_F(DeckEffectsTest, StartUpBuildsTheTableOfTwelveEffectsPerDeck) {
  QFile committed(QString::fromUtf8(TNV_SOURCE_PATH("/sampler/mixer3/effects/deck_effects_table.txt")));
  ASSERT_TRUE(committed.open(QIODevice::ReadOnly));
  // The comparison covers the whole text, so any change to a name, range, default or the order of
  // the effect list needs the same change in the committed table.
  EXPECT_EQ(dumpTable(), QString::fromUtf8(committed.readAll()));
  EXPECT_EQ(currentLocation, "DSP_Init");
  EXPECT_TRUE(effectCalls().isEmpty());  // nothing reaches the engine while the table is built
}

TEST_F(DeckEffectsTest, NamesFindTheirDecksParameter) {
  // effectIndexIn is what the caller passes and effectIndex what it must find afterwards. For
  // names that are not found both are 7, an arbitrary number that shows the index was left alone.
  struct Case {
    QString name;
    int deck, effectIndexIn;
    bool found;
    int effectIndex, param;
  };
  const int echo0 = index(0, kEffectEcho);
  for (const Case& c : {
           Case{"param_12", 0, echo0, true, echo0, 2},  // only the last character counts
           Case{"param_x", 0, echo0, true, echo0, 0},
           Case{"eq_low", 2, 0, true, index(2, kEffectEqualizer), 0},  // deck 2's own record
           Case{"echo_source", 1, 0, true, index(1, kEffectEcho), 2},
           Case{"Eq_Low", 0, 7, false, 7, -1},      // case counts
           Case{"KEYB eq_low", 0, 7, false, 7, -1},  // a command is never a parameter
           Case{"flangr_speed", 0, 7, false, 7, -1},
       }) {
    // param starts at -1, which no lookup produces, so -1 afterwards proves that it was not
    // written.
    int effectIndex = c.effectIndexIn, param = -1;
    EXPECT_EQ(FindEffectParameter(c.deck, effectIndex, param, c.name), c.found) << c.name.toStdString();
    EXPECT_EQ(effectIndex, c.effectIndex) << c.name.toStdString();
    EXPECT_EQ(param, c.param) << c.name.toStdString();
  }
}

TEST_F(DeckEffectsTest, PositionsAreClampedAndFollowTheCubicCurve) {
  struct Case {
    int id;
    size_t slot;
    float position;
    float value;
  };
  // The equaliser gain runs from -1 to 1, so 0.75 gives -1 + 2 x 0.75 = 0.5. NAN must land on the
  // minimum like a negative position. The echo length is cubic, so 0.5 counts as 0.125 of its
  // range.
  for (const Case& c : {Case{kEffectEqualizer, 0, -0.2f, -1}, Case{kEffectEqualizer, 0, 1.5f, 1},
                        Case{kEffectEqualizer, 0, NAN, -1}, Case{kEffectEqualizer, 0, 0.75f, 0.5f},
                        Case{kEffectEcho, 0, 0.5f, 88.2f + (220500 - 88.2f) * 0.125f}}) {
    DeckEffect& e = fx(0, c.id);
    SetEffectParamNormalized(e, static_cast<int>(c.slot), c.position);
    EXPECT_FLOAT_EQ(e.paramValue[c.slot], c.value) << e.paramName[c.slot].toStdString() << " at " << c.position;
  }
}

TEST_F(DeckEffectsTest, ChangingDeck2sParameterLeavesDeck1Alone) {
  // The index 0 names no record, which is fine here because the lookup by name supplies deck 2's
  // equaliser.
  SetEffectParameter(2, 0, 0.75f, "eq_low");
  EXPECT_FLOAT_EQ(fx(2, kEffectEqualizer).paramValue[0], 0.5f);
  EXPECT_FLOAT_EQ(fx(1, kEffectEqualizer).paramValue[0], 0.0f);
  // One changed gain still sends all the bands in a single call. The last argument is the
  // equaliser type.
  EXPECT_EQ(effectCalls(), QStringList{"dsp_SetEqualizerParams(2, 0.5, 180, 0, 2000, 0, 6800, 1)"});
}

TEST_F(DeckEffectsTest, OnlyAKeybPrefixRunsACommandAndUnknownNamesAreLogged) {
  // Paused first, so that the command has a visible effect to check.
  players[1].paused = true;
  SetEffectParameter(1, index(1, kEffectEcho), 0.3f, "KEYB play");
  EXPECT_FALSE(players[1].paused);  // the command word ran for the deck
  // The command and the echo record sent after it leave entries behind; they are cleared so that
  // the checks below see only the misspelt names.
  neighbourCalls().clear();
  engine.takeLog();

  // A valid echo index is passed on purpose: an unknown name must not fall back to sending that
  // record.
  SetEffectParameter(1, index(1, kEffectEcho), 0.3f, "flangr_speed");
  SetEffectParameter(1, index(1, kEffectEcho), 0.3f, "DEF no_such_thing");
  EXPECT_TRUE(neighbourCalls().isEmpty());
  EXPECT_TRUE(effectCalls().isEmpty());
  // The deck is logged as 2 because the message counts from 1, and the second message keeps its
  // "DEF " prefix.
  EXPECT_TRUE(logTexts().contains("Unknown effect parameter \"flangr_speed\" on deck 2"));
  EXPECT_TRUE(logTexts().contains("Unknown effect parameter \"DEF no_such_thing\" on deck 2"));
}

TEST_F(DeckEffectsTest, PrefixesResetAndOpenTheBeatMenus) {
  // Moved to the maximum first, so that the reset has something to undo.
  SetEffectParameter(0, 0, 1.0f, "gapper_strength");
  SetEffectParameter(0, 0, 0.0f, "DEF gapper_strength");
  EXPECT_FLOAT_EQ(fx(0, kEffectGapper).paramValue[1], 0.0f);
  const int echo = index(0, kEffectEcho), gapper = index(0, kEffectGapper);
  const auto captions = [] {
    QStringList out;
    for (const PopupMenuItem& item : lastShownPopupMenu().items) out << item.caption;
    return out;
  };
  // The short list, and choosing a length: beats at the track's tempo in samples of the output.
  SetEffectParameter(0, 0, 0.0f, "BEATS echo_length");
  EXPECT_EQ(captions(), (QStringList{"0.25 beats", "0.5 beats", "1 beat", "2 beats", "3 beats", "4 beats", "8 beats"}));
  const QString category = lastShownPopupMenu().items.front().category;
  // The category carries the target of the menu: the record number in two digits, then the slot.
  // For deck 0's echo length that is PLFXBEATS_06_00, and a later click finds the parameter
  // through it.
  EXPECT_EQ(category, QStringLiteral("PLFXBEATS_%1_00").arg(echo, 2, 10, QLatin1Char('0')));
  // At 120 beats per minute one beat lasts 0.5 s, which is 22050 samples at 44100. A quarter beat
  // is 5512.5, and the fraction must survive in the stored value.
  players[0].bpm = 120;
  players[0].bpmConfirmed = true;
  engine.sampleRate = 44100;
  SysMen_Click("1 beat", category, 0, 1, QString());
  EXPECT_FLOAT_EQ(fx(0, kEffectEcho).paramValue[0], 22050.0f);
  SysMen_Click("0.25 beats", category, 0, 1, QString());
  EXPECT_FLOAT_EQ(fx(0, kEffectEcho).paramValue[0], 5512.5f);
  SetEffectParameter(0, 0, 0.0f, "BEATSL gapper_length");
  // The long list leaves out the quarter beat and goes on to 32 beats.
  EXPECT_EQ(captions(), (QStringList{"0.5 beats", "1 beat", "2 beats", "3 beats", "4 beats", "8 beats", "16 beats",
                                     "32 beats"}));
  EXPECT_EQ(lastShownPopupMenu().items.back().category, QStringLiteral("PLFXBEATS_%1_00").arg(gapper, 2, 10, QLatin1Char('0')));
}

TEST_F(DeckEffectsTest, AnIndexThatNamesNoRecordIsAnError) {
  // The records run from 1 to 48, so 49 is the first number past the end. The empty name skips the
  // lookup and goes straight to sending.
  EXPECT_THROW(SetEffectParameter(0, 49, 0.0f, QString()), std::out_of_range);
  // The "param_" form accepts any index during the lookup, so the exception has to come from the
  // access to the record.
  EXPECT_THROW(SetEffectParameter(0, -1, 0.0f, "param_3"), std::out_of_range);
  EXPECT_TRUE(effectCalls().isEmpty());
}

TEST_F(DeckEffectsTest, EachEffectSendsItsValues) {
  // An empty name changes no value, so the calls returned are exactly what the record sends as it
  // stands.
  const auto apply = [&](int deck, int id) {
    SetEffectParameter(deck, index(deck, id), 0.0f, QString());
    return effectCalls();
  };
  // Set directly, without SetEqualizerFrequencies, so the bands stay at 180, 2000 and 6800 while
  // the type is sent as 2.
  settings.eqType = 2;
  fx(3, kEffectEqualizer).paramValue[0] = 0.5f;
  for (const auto& [kill, sent] : {std::pair{-0.6f, "-1"}, {-0.5f, "0.5"}}) {
    fx(3, kEffectEqualizer).paramValue[6] = kill;  // a kill beats the gain; exactly -0.5 is none
    EXPECT_EQ(apply(3, kEffectEqualizer),
              QStringList{QStringLiteral("dsp_SetEqualizerParams(3, %1, 180, 0, 2000, 0, 6800, 2)").arg(sent)});
  }

  // Assigning a short list sets the remaining slots to zero. The expected calls name effect 4, the
  // limiter, not the record's own id 3.
  fx(1, kEffectCompressor).paramValue = {20000, 4, 100, 5000};
  EXPECT_EQ(apply(1, kEffectCompressor),
            (QStringList{"dsp_setParameter(1, 4, 4, 20000, 0)", "dsp_setParameter(1, 4, 5, 4, 0)",
                         "dsp_setParameter(1, 4, 6, 100, 0)", "dsp_setParameter(1, 4, 7, 5000, 0)"}));

  // Three values lie exactly on a half to show the rounding to even: 4410.5 becomes 4410, 2.5
  // becomes 2 and 0.5 becomes 0.
  fx(0, kEffectEcho).paramValue = {4410.5f, 0.5f, 1, 5, 20000, 2.5f, 0.5f, 1, 0};
  EXPECT_EQ(apply(0, kEffectEcho),
            (QStringList{"dsp_SetEchoParams(0, 4410, 0.5, 1, 5, 20000, 2, 0)", "dsp_setParameter(0, 8, 8, 1, 0)",
                         "dsp_setParameter(0, 8, 9, 0, 0)"}));

  // The calls come in the order 0, 3, 1, 4, the order of the pairs in applyEffect.
  EXPECT_EQ(apply(0, kEffectGapper),
            (QStringList{"dsp_setParameter(0, 12, 0, 44100, 0)", "dsp_setParameter(0, 12, 3, 0, 0)",
                         "dsp_setParameter(0, 12, 1, 0, 0)", "dsp_setParameter(0, 12, 4, 0, 0)"}));
  // Two calls for three parameters, as the gain in the table is not sent.
  EXPECT_EQ(apply(0, kEffectFilter),
            (QStringList{"dsp_setParameter(0, 15, 100, 0.5, 0)", "dsp_setParameter(0, 15, 3, 1, 0)"}));
  // The table has eight flanger parameters; the position in slot 0 is missing from this batch.
  EXPECT_EQ(apply(0, kEffectFlanger).size(), 7);
  EXPECT_TRUE(apply(0, kEffectStatistics).isEmpty());
  EXPECT_TRUE(apply(0, kEffectTempoControl).isEmpty());  // off: nothing
}

TEST_F(DeckEffectsTest, TempoControlFollowsThePitchBelowMinus90) {
  // The flag is set directly, because SwitchEffect would itself send a tempo to the player.
  fx(0, kEffectTempoControl).enabled = true;
  fx(0, kEffectTempoControl).paramValue[0] = 1.5f;
  // Key 3 is the player's output rate. It differs from the file rate so that the lower limit shows
  // which of the two is divided by the other.
  engine.parameters[{0, 3, 0}] = 48000;
  struct Case {
    float pitch;
    double tempo;
  };
  // At -50 the ratio passes unchanged. At -95 it is 5 / 10 x 1.5 = 0.75. At -100 the product is 0,
  // and the limit 480 / 44100, about 0.0109, takes over.
  for (const Case& c : {Case{-50, 1.5}, Case{-95, 0.75}, Case{-100, 48000 * 0.01 / 44100}}) {
    players[0].pitch = c.pitch;
    SetEffectParameter(0, index(0, kEffectTempoControl), 0.0f, QString());
    EXPECT_NEAR((engine.parameters[{0, 44, 0}]), c.tempo, 1e-6) << c.pitch;
  }
}

// The limiter's input gain recomputes its channel gains without the deck's pan: the pan follows it.
TEST_F(DeckEffectsTest, AmplifierReachesTheLimiterAndTheVolumesAndKeepsThePan) {
  players[2].pan = -0.5;
  setDeckAmplification(2, 9.0);  // beyond the range: the highest gain
  EXPECT_DOUBLE_EQ(deckAmplification(2), 4.0);
  // The gain is sent first as 4, the top of the range. The last values sent to the channels are
  // 1.5 and 0.5, which carry the pan of -0.5; equal values there would mean that the pan was lost.
  EXPECT_EQ(engine.callsTo({"dsp_setParameter"}),
            (QStringList{"dsp_setParameter(2, 4, 0, 4, 0)", "dsp_setParameter(2, 4, 2, 1.5, 0)",
                         "dsp_setParameter(2, 4, 3, 0.5, 0)"}));
  EXPECT_FALSE(engine.callsTo({"dsp_asio_setVolumes"}).isEmpty());
  EXPECT_DOUBLE_EQ(deckAmplification(4), 1.0);  // the preview player has no table
}

TEST_F(DeckEffectsTest, LoopRecordStartsOrEndsTheLoopAtThePosition) {
  struct Case {
    bool paused, setStart;
    double positionFrames;
    QStringList calls;
  };
  // The length is the default 44100, one second. From 22050 the start is 22050 - 44100 = -22050.
  // From -50000 it would be -94100 and is held at -1.9 x 44100 = -83790, which puts the end at
  // -39690, after the position. Paused, or with the setting on, the loop runs forward from 22050
  // to 66150.
  for (const Case& c : {
           // playing, 0.5 s in: the loop ends at the position, reaching before the start
           Case{false, false, 22050,
                {"dsp_asio_setPlayerParameter(0, 13, -22050, 0, 0)", "dsp_asio_setPlayerParameter(0, 15, 22050, 0, 0)",
                 "dsp_asio_setPlayerParameter(0, 14, 0, 0, 0)", "dsp_asio_setPlayerParameter(0, 16, 1, 0, 0)"}},
           // never more than 1.9 s before the start
           Case{false, false, -50000,
                {"dsp_asio_setPlayerParameter(0, 13, -83790, 0, 0)", "dsp_asio_setPlayerParameter(0, 15, -39690, 0, 0)",
                 "dsp_asio_setPlayerParameter(0, 14, 0, 0, 0)", "dsp_asio_setPlayerParameter(0, 16, 1, 0, 0)"}},
           Case{true, false, 22050,
                {"dsp_asio_setPlayerParameter(0, 13, 22050, 0, 0)", "dsp_asio_setPlayerParameter(0, 15, 66150, 0, 0)",
                 "dsp_asio_setPlayerParameter(0, 14, 0, 0, 0)", "dsp_asio_setPlayerParameter(0, 16, 1, 0, 0)"}},
           Case{false, true, 22050,
                {"dsp_asio_setPlayerParameter(0, 13, 22050, 0, 0)", "dsp_asio_setPlayerParameter(0, 15, 66150, 0, 0)",
                 "dsp_asio_setPlayerParameter(0, 14, 0, 0, 0)", "dsp_asio_setPlayerParameter(0, 16, 1, 0, 0)"}},
       }) {
    players[0].paused = c.paused;
    settings.loopSetStart = c.setStart;
    // The previous case left the player's loop on. Without this reset the next case would only
    // move the end and never reach the code that chooses a start.
    engine.parameters[{0, 16, 0}] = 0;
    engine.parameters[{0, 1, 0}] = c.positionFrames;
    engine.takeLog();
    SetEffectParameter(0, 0, 1.0f, "loop_enabled");
    EXPECT_EQ(effectCalls(), c.calls);
  }
  // A running loop only moves its end; switching the record off ends it.
  SetEffectParameter(0, 0, 0.0f, "DEF loop_length");
  EXPECT_EQ(effectCalls(), QStringList{"dsp_asio_setPlayerParameter(0, 15, 66150, 0, 0)"});
  SetEffectParameter(0, 0, 0.0f, "loop_enabled");
  EXPECT_EQ(effectCalls(), QStringList{"dsp_asio_setPlayerParameter(0, 16, 0, 0, 0)"});
}

TEST_F(DeckEffectsTest, SwitchingTheEchoOffAlternatesItsTwoWorkingStates) {
  DeckEffect& echo = fx(1, kEffectEcho);
  // From plain echo, the first request raises the echo and then cuts the input. These are two
  // parameter changes, and each sends the full record in three calls, followed by the effect
  // state: seven calls in all.
  SwitchEffect(echo, 0);
  EXPECT_EQ(effectCalls(),
            (QStringList{"dsp_SetEchoParams(1, 4410, 0.995, 1, 5, 20000, 0, 0)", "dsp_setParameter(1, 8, 8, 0, 0)",
                         "dsp_setParameter(1, 8, 9, 0, 0)", "dsp_SetEchoParams(1, 4410, 0.995, 0, 5, 20000, 0, 0)",
                         "dsp_setParameter(1, 8, 8, 0, 0)", "dsp_setParameter(1, 8, 9, 0, 0)",
                         "dsp_setEffectState(1, 8, 1)"}));
  SwitchEffect(echo, 0);
  // The filter leaves out the single-parameter calls, so only the order of the two changes and the
  // final state are compared.
  EXPECT_EQ(effectCalls().filter(QRegularExpression("SetEchoParams|EffectState")),
            (QStringList{"dsp_SetEchoParams(1, 4410, 0, 0, 5, 20000, 0, 0)",
                         "dsp_SetEchoParams(1, 4410, 0, 1, 5, 20000, 0, 0)", "dsp_setEffectState(1, 8, 1)"}));
  EXPECT_TRUE(echo.enabled);
  // The parameters are back at plain echo here, so a wrongly taken "off" path would show up as
  // additional calls.
  SwitchEffect(echo, 1);  // on stays on and changes no parameter
  EXPECT_EQ(effectCalls(), QStringList{"dsp_setEffectState(1, 8, 1)"});
}

TEST_F(DeckEffectsTest, SwitchingOtherEffects) {
  // The flanger starts off, so -1 turns it on. The 7 is neither 0 nor 1 and toggles as well, which
  // turns it off again.
  SwitchEffect(fx(0, kEffectFlanger), -1);
  SwitchEffect(fx(0, kEffectFlanger), 7);
  // The compressor and the loop change only the flag in their records, so neither appears among
  // the expected calls.
  SwitchEffect(fx(0, kEffectCompressor), 1);
  SwitchEffect(fx(0, kEffectLoop), 0);
  fx(0, kEffectTempoControl).paramValue[0] = 1.25f;
  SwitchEffect(fx(0, kEffectTempoControl), 1);
  // Off sends a tempo of 0 to the player, while the record keeps its 1.25.
  SwitchEffect(fx(0, kEffectTempoControl), 0);
  EXPECT_EQ(effectCalls(), (QStringList{"dsp_setEffectState(0, 9, 1)", "dsp_setEffectState(0, 9, 0)",
                                        "dsp_asio_setPlayerParameter(0, 44, 1.25, 0, 0)",
                                        "dsp_asio_setPlayerParameter(0, 44, 0, 0, 0)"}));
  EXPECT_TRUE(fx(0, kEffectCompressor).enabled);
  EXPECT_FALSE(fx(0, kEffectLoop).enabled);
}

TEST_F(DeckEffectsTest, HeadphoneTapFollowsTheModeAndOutputMode) {
  struct Case {
    int outputMode, mode;
    bool before;
    bool after;
    int sent;
  };
  // Mode -2 sends the present state without changing it. In the last case the setting becomes
  // false but 1 is still sent, because one card per deck forces the tap.
  for (const Case& c : {Case{0, 0, true, false, 0}, Case{0, 1, false, true, 1}, Case{0, -1, true, false, 0},
                        Case{0, -2, true, true, 1}, Case{kOutputDeckPerCard, 0, true, false, 1}}) {
    settings.outputMode = c.outputMode;
    settings.cueAfterEffects = c.before;
    SetEffectPFL(c.mode);
    EXPECT_EQ(settings.cueAfterEffects, c.after) << c.mode;
    EXPECT_EQ(effectCalls(), QStringList{QStringLiteral("dsp_setheadphones(%1)").arg(c.sent)}) << c.mode;
  }
}

TEST_F(DeckEffectsTest, EqualiserTypeSetsTheBandDefaultsAndResetsEachDeck) {
  // Moves deck 1's middle band to 16000, so that the check proves the reset replaces a changed
  // value and not only an untouched one.
  SetEffectParameter(1, 0, 1.0f, "eq_midfreq");
  engine.takeLog();
  settings.eqType = 2;
  SetEqualizerFrequencies();
  for (int deck = 0; deck < 4; ++deck) {
    const DeckEffect& eq = fx(deck, kEffectEqualizer);
    EXPECT_EQ((std::array<float, 3>{eq.paramValue[3], eq.paramValue[4], eq.paramValue[5]}),
              (std::array<float, 3>{200, 1500, 3000}));
  }
  // Each reset sends the deck's whole equaliser once, so three bands on four decks make twelve
  // calls.
  EXPECT_EQ(engine.callsTo({"dsp_SetEqualizerParams"}).size(), 12);  // three resets per deck
  // Type 0 has no bands of its own and must bring back the ordinary 6800 for the high band.
  settings.eqType = 0;
  SetEqualizerFrequencies();
  EXPECT_FLOAT_EQ(fx(3, kEffectEqualizer).paramValue[5], 6800);
}

}  // namespace
}  // namespace turnova
