/*
 * Drives the vinyl page's calibration, statistics and analysis tools against a scripted engine. A
 * test plants deck state and engine parameters, queues answers for the message boxes and calls a
 * tool's click or timer function. It then checks what came out: page texts, stored settings, the
 * engine's call log, files in a temporary folder and pixels of the drawn picture. The page, the
 * quality figures and the picture window outlive a single test, so the fixture resets them before
 * each one. Time comes from a simulated clock, so waits and rates do not depend on real time.
 */
#include "vinyl/vinyl_calibration.h"

#include <QImage>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "deckcore/draw.h"
#include "shell/deckcore_binding.h"
#include "shell/picture_window.h"
#include "skin/picture.h"
#include "vinyl/vinyl_test_support.h"

TNV_DECKCORE_IMPORT(visGetPixel)

namespace turnova::testing {
namespace {

// Red sits in the lowest byte, as in a GDI colour value: rgb(16, 92, 48) gives 0x305C10. This lets
// the results of pixel() be compared directly.
constexpr std::uint32_t rgb(int r, int g, int b) {
  return static_cast<std::uint32_t>(r) | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b) << 16;
}

// A snapshot of 2048 interleaved values from the left and right channel functions of k.
template <class Left, class Right>
std::vector<double> stereo(Left left, Right right) {
  std::vector<double> v;
  // 1024 pairs make the 2048 values of a decoder snapshot, with left at the even indices and right
  // at the odd ones.
  for (int k = 0; k < 1024; ++k) {
    v.push_back(left(k));
    v.push_back(right(k));
  }
  return v;
}
std::vector<double> healthySignal() {
  // Sine and cosine keep the channels a quarter period apart, so they have equal strength without
  // looking alike. At 0.3 radians a step a period is about 21 samples, which gives some 49 periods
  // in the snapshot.
  return stereo([](int k) { return 12000 * std::sin(k * 0.3); }, [](int k) { return 12000 * std::cos(k * 0.3); });
}

class VinylCalibration : public VinylTest {
 protected:
  void SetUp() override {
    VinylTest::SetUp();
    asioOpen = false;
    userSettingsDir = dir.path() + "/user";
    QDir().mkpath(userSettingsDir);
    // A fresh page also clears statisticsReferenceMs, so the first statistics tick with vinyl
    // control on only takes its reference again.
    vinylOptionsPage() = VinylOptionsPage{};
    vinylQuality.fill(0.0);
    vinylExpectedRate.fill(0.0);
    // ShowAnalysis expects the window not to be loaded before its own drawing, so a picture left
    // by an earlier test must go.
    frmShowPicture().Unload();
  }
  void TearDown() override {
    frmShowPicture().Unload();
    VinylTest::TearDown();
  }
  // Deck on vinyl control of a kind, with a steady strength, a measured mean variance and a snapshot.
  void scriptDeck(int deck, int kind, double strength, double meanVariance, std::vector<double> snapshot) {
    vinylActive[static_cast<size_t>(deck)] = true;
    vinylKind[static_cast<size_t>(deck)] = kind;
    vinylInput[static_cast<size_t>(deck)] = deck;
    // Kind 1 is the MsPinky deck and reads decoder 3; the other kinds scripted here read decoder
    // 2.
    const int decoder = kind == 1 ? 3 : 2;
    // Keys are deck, parameter id, decoder. Id 13 is the signal strength; the mean variance (id
    // 29) belongs to the deck player itself and so uses 0; the snapshot is id 12 on MsPinky and id
    // 23 on the code-table decoder.
    engine.parameters[{deck, 13, decoder}] = strength;
    engine.indexedParameters[{deck, 29, 0}] = {meanVariance};
    engine.indexedParameters[{deck, kind == 1 ? 12 : 23, decoder}] = std::move(snapshot);
  }
  // Lines of the engine's log that begin with the text.
  QStringList callsStarting(const QString& text) const {
    QStringList out;
    for (const QString& line : engine.log)
      if (line.startsWith(text)) out << line;
    return out;
  }
  QStringList boxes() const {
    QStringList out;
    for (const auto& a : prompts.asked()) out << QString::fromStdString(a.text);
    return out;
  }
  static std::uint32_t pixel(const CPicture& picture, int x, int y) {
    // The mask drops the top byte so that the value compares equal to one built by rgb().
    return dc::visGetPixel(static_cast<tnv::gdi::HDC>(picture.hdc), x, y) & 0xFFFFFF;
  }
  // Ticks of simulated time run as fast as the loop asks for them.
  SimulatedExactClock stepping{1000000.0, 1.0};
  // Must stay declared after stepping: members are built in declaration order and destroyed in
  // reverse, so the clock exists for as long as it is installed.
  ScopedExactClock scopedStepping{stepping};
};

const QString kInfo =
    "Make sure the control record is playing at normal speed (0%), that a song is loaded and vinyl control activated "
    "on each deck you want to callibrate";

TEST_F(VinylCalibration, SetsGainAndVarianceDrawsTheAnalysisAndReportsTheCalibratedDeck) {
  // The variance set is twice the measured mean: 0.00005 becomes 0.0001, which is then raised to
  // the floor of 0.0002 and reported as 0.02%. The strength of 8000 gives gain 2.000, and 16000 in
  // the next test gives 1.000, both fitting 16000 divided by the strength.
  scriptDeck(0, 0, 8000, 0.00005, healthySignal());
  vinylExpectedRate[0] = 150;
  vinylQuality[0] = 120;
  // One answer for the information box and one for the completion box, queued in the order the
  // boxes appear.
  prompts.answer(tnv::platform::PromptAnswer::Ok);
  prompts.answer(tnv::platform::PromptAnswer::Ok);
  Command7_Click();

  const VinylOptionsPage& page = vinylOptionsPage();
  EXPECT_EQ(page.txtFSGain[0], "2.000");
  EXPECT_FLOAT_EQ(settings.vinylGain[0], 2.0f);
  // The measured 0.0001 reaches the deck player, then the floor raises it; deck 2, off, is
  // floored as well and its gain left alone.
  const QStringList variance = callsStarting("dsp_asio_setPlayerParameter(0, 30,");
  // Stops the test here on a short list, because first() and last() below need at least one entry.
  ASSERT_GE(variance.size(), 2);
  EXPECT_EQ(variance.first(), "dsp_asio_setPlayerParameter(0, 30, 1e-04, 0, 0)");
  EXPECT_EQ(variance.last(), "dsp_asio_setPlayerParameter(0, 30, 2e-04, 0, 0)");
  EXPECT_EQ(page.txtFSPitchVariance, (std::array<QString, 2>{"0.0002", "0.0002"}));
  EXPECT_TRUE(page.txtFSGain[1].isEmpty());
  // The logged arguments are deck, id, value, decoder kind and a final 0, so this is gain 2 sent
  // as parameter 19 to decoder kind 2.
  EXPECT_TRUE(callsStarting("dsp_asio_setPlayerParameter(0, 19, 2, 2, 0)").size() > 0);
  // Measuring was started and stopped on both decks.
  EXPECT_EQ(callsStarting("dsp_asio_setPlayerParameter(1, 29,"),
            (QStringList{"dsp_asio_setPlayerParameter(1, 29, 1, 0, 0)", "dsp_asio_setPlayerParameter(1, 29, 0, 0, 0)"}));

  EXPECT_EQ(boxes(), (QStringList{kInfo, "Deck 1 calibrated successfully!\r\nPitch Variance: 0.02%\r\n\r\n"}));
  EXPECT_EQ(prompts.asked()[1].caption, "Calibration Complete");
  EXPECT_EQ(page.Command7.Caption, "Auto Calibration...");
  EXPECT_TRUE(page.Command7.Enabled);

  // The picture: 1024 x 500 JPEG; the early samples in the dark ramp colour, later ones bright.
  const QString file = userSettingsDir + "/callibrate_1.jpg";
  // Setting the variable to a path keeps a copy of the picture for viewing. QFile::copy does not
  // overwrite, so a file already at that path stays as it was.
  if (qEnvironmentVariableIsSet("TNV_KEEP_PICTURE")) QFile::copy(file, qEnvironmentVariable("TNV_KEEP_PICTURE"));
  QProcess identify;
  // Needs ImageMagick's identify on the search path; without it waitForFinished returns false and
  // the test stops at the assertion.
  identify.start("identify", {"-format", "%m %w %h", file});
  ASSERT_TRUE(identify.waitForFinished(30000));
  EXPECT_EQ(QString::fromUtf8(identify.readAllStandardOutput()).trimmed(), "JPEG 1024 500");
  EXPECT_FALSE(QFile::exists(userSettingsDir + "/callibrate_2.jpg"));
  const std::shared_ptr<CPicture>& picture = frmShowPicture().curPic();
  ASSERT_TRUE(picture && picture->hdc);
  EXPECT_EQ(picture->right, 1024);
  EXPECT_EQ(picture->bottom, 500);
  // Searches the whole column because the height of the trace at a given x depends on the signal.
  auto columnHas = [&](int x, std::uint32_t colour) {
    for (int y = 0; y < 500; ++y)
      if (pixel(*picture, x, y) == colour) return true;
    return false;
  };
  EXPECT_TRUE(columnHas(40, rgb(16, 92, 48)));
  EXPECT_TRUE(columnHas(600, rgb(32, 192, 64)));
  // Five text lines, 20 pixels apart, in white.
  for (int line = 0; line < 5; ++line) {
    int lit = 0;
    for (int y = 10 + line * 20; y < 30 + line * 20; ++y)
      for (int x = 10; x < 250; ++x) {
        // Glyph pixels are light in all three channels; the signal's are green.
        const std::uint32_t p = pixel(*picture, x, y);
        // Taking the smallest channel separates text from trace: the bright green (32, 192, 64)
        // has a minimum of 32 and is not counted, while white has 255.
        lit += std::min({p & 0xFF, p >> 8 & 0xFF, p >> 16 & 0xFF}) > 128;
      }
    EXPECT_GT(lit, 40) << "line " << line;
  }
}

TEST_F(VinylCalibration, WiringChecksWarnAndOnlyPassingDecksAreReported) {
  struct Case {
    const char* name;
    int kind;
    double strength;
    double meanVariance;
    std::vector<double> snapshot;
    float pitch;
    QStringList warnings;  // the boxes after the information box
    QString gain;          // the gain text after the run
  };
  const QString right = "Warning deck 1: There might be a problem with the right input channel!\r\nCheck the wires and/or needle";
  const QString mono = "Warning deck 1: Left and right channels look very similar, input signal might be mono but should be stereo";
  const QString swapped =
      "Warning deck 1: Left and right channels appear to be swapped, do you want Turnova to swap the inputs now?";
  // Each row trips one check or none. The weak row, at strength 40, must leave the gain alone
  // without any warning; the mspinky row doubles 0.0006 to 0.0012, reported as 0.12%, before the
  // page shows 0.0005.
  const Case cases[] = {
      {"dead right", 0, 8000, 0.001, stereo([](int k) { return 9000 * std::sin(k * 0.5); }, [](int) { return 0.0; }), 0,
       {right, right}, "2.000"},
      {"mono", 0, 8000, 0.001, stereo([](int k) { return 9000 * std::sin(k * 0.01); }, [](int k) { return 9000 * std::sin(k * 0.01); }), 0,
       {mono}, "2.000"},
      {"swapped", 0, 8000, 0.001, healthySignal(), -160,
       {swapped, "Please run the calibration again now that the channels are swapped"}, "2.000"},
      {"weak", 0, 40, 0.001, healthySignal(), 0, {}, ""},
      // An MsPinky deck is reported with what it measured, then held to 0.0005.
      {"mspinky", 1, 16000, 0.0006, healthySignal(), 0,
       {"Deck 1 calibrated successfully!\r\nPitch Variance: 0.12%\r\n\r\n"}, "1.000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A prompter of its own for each case starts with no recorded boxes, so the first entry is
    // that case's information box.
    tnv::platform::ScriptedPrompter script;
    tnv::platform::ScopedPrompter scoped(script);
    script.answer(tnv::platform::PromptAnswer::Ok);
    // Only the swap question is answered with Yes; that answer is what leads to the exchanged
    // channels and the request to run again.
    for (int i = 0; i < c.warnings.size(); ++i)
      script.answer(c.warnings[i] == swapped ? tnv::platform::PromptAnswer::Yes : tnv::platform::PromptAnswer::Ok);
    // Page and settings are set back for every case, since a gain text left by an earlier row
    // would break the weak row's expectation of an empty one.
    vinylOptionsPage() = VinylOptionsPage{};
    settings.inputAsioChannels[0] = "0/1";
    settings.vinylGain[0] = 1.0f;
    players[0].pitch = c.pitch;
    scriptDeck(0, c.kind, c.strength, c.meanVariance, c.snapshot);
    Command7_Click();

    QStringList asked;
    for (const auto& a : script.asked()) asked << QString::fromStdString(a.text);
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_EQ(asked.mid(1), c.warnings);
    EXPECT_EQ(vinylOptionsPage().txtFSGain[0], c.gain);
    if (c.strength <= 50) {
      EXPECT_FLOAT_EQ(settings.vinylGain[0], 1.0f);
    }
    // Selects the swapped row by its pitch of -160. The exchange has to reach both the stored
    // setting and the page's channel text.
    if (c.pitch < -150) {
      EXPECT_EQ(settings.inputAsioChannels[0], "1/0");
      EXPECT_EQ(vinylOptionsPage().cmbInputASIOChan[0], "1/0");
    }
    if (c.kind == 1) {
      EXPECT_EQ(vinylOptionsPage().txtFSPitchVariance[0], "0.0005");
      EXPECT_DOUBLE_EQ(settings.vinylPitchVariance[0], 0.0005);
    }
  }
}

TEST_F(VinylCalibration, CalibrationNeedsADeckOnVinylControlAndReportsFailures) {
  prompts.answer(tnv::platform::PromptAnswer::Ok);
  Command7_Click();
  // With no deck on vinyl control this is the only box: the run ends before the information box
  // and before any parameter is sent.
  EXPECT_EQ(boxes(), QStringList{"Vinyl Control must be activated on the deck(s) you want to callibrate"});
  EXPECT_TRUE(engine.callsTo({"dsp_asio_setPlayerParameter"}).isEmpty());

  // A picture that cannot be written ends the run with the failure and the button back.
  scriptDeck(1, 0, 8000, 0.001, healthySignal());
  userSettingsDir = dir.path() + "/missing/folder";
  prompts.answer(tnv::platform::PromptAnswer::Ok);
  prompts.answer(tnv::platform::PromptAnswer::Ok);
  Command7_Click();
  const QStringList asked = boxes();
  // The prompter is shared with the first half, so entry 0 is the earlier refusal, entry 1 the
  // information box and entry 2 the failure.
  ASSERT_EQ(asked.size(), 3);
  EXPECT_TRUE(asked[2].startsWith("An error occured while calibrating (")) << asked[2].toStdString();
  EXPECT_EQ(vinylOptionsPage().Command7.Caption, "Auto Calibration...");
  EXPECT_TRUE(vinylOptionsPage().Command7.Enabled);
  // Only deck 2 was measured and analysed.
  EXPECT_TRUE(callsStarting("dsp_asio_setPlayerParameter(0, 23,").isEmpty());
  EXPECT_EQ(callsStarting("dsp_asio_setPlayerParameter(1, 23,").size(), 1);
}

TEST_F(VinylCalibration, StatisticsRateTheSignalAfterAReferenceTick) {
  VinylOptionsPage& page = vinylOptionsPage();
  Timer1_Timer();
  EXPECT_EQ(page.lblFSCodes, "*** Start Vinyl Control for statistics ***");
  EXPECT_EQ(page.lblMsPinkyErrorMetric, "*** Start Vinyl Control for statistics ***");
  EXPECT_EQ(page.lblVinylSynchInfo, "*** Start Vinyl Control for synchronization information ***");
  EXPECT_EQ(page.frameFS, "FS/SSL/ZUV/MV Options");

  vinylActive[0] = true;
  vinylExpectedRate[0] = 150;
  vinylQuality[0] = 75;
  engine.parameters[{0, 13, 2}] = 8500;
  // The error metric comes from parameter 4 of decoder 3 and is shown to three decimals, so
  // 0.12345 reads 0.123.
  engine.parameters[{0, 4, 3}] = 0.12345;
  // Emptied so that the check after the tick shows that a reference tick writes no figures.
  page.lblFSCodes.clear();
  Timer1_Timer();  // the first tick with vinyl control on only takes its reference
  EXPECT_TRUE(page.lblFSCodes.isEmpty());
  EXPECT_TRUE(page.lblFSSignalStrength.isEmpty());
  EXPECT_TRUE(page.optDeckStatistics[0].Value);

  const struct {
    double strength;
    const char* text;
  } ratings[] = {{8500, "Signal Strength: 8500 (Perfect)"},
                 {15500, "Signal Strength: 15500 (Good)"},
                 {40000, "Signal Strength: 40000 (Too High!)"},
                 {4999, "Signal Strength: 4999 (Too Low!)"}};
  int lookups = 0;
  for (const auto& r : ratings) {
    engine.parameters[{0, 13, 2}] = r.strength;
    // Parameter 15 is a running total, so it must keep rising; 100 more look-ups in 500 ms make
    // the expected 200.0 a second.
    lookups += 100;
    engine.parameters[{0, 15, 2}] = lookups;
    stepping.advanceMs(500 - 1);  // the tick's own clock reading adds one
    Timer1_Timer();
    EXPECT_EQ(page.lblFSSignalStrength, r.text);
    EXPECT_EQ(page.lblFSDebug, "Codes Looked Up: 200.0");
  }
  // 75 codes against an expected 150 is 50%, padded to three digits.
  EXPECT_EQ(page.lblFSCodes, "Number of codes detected per second: 75.0 (050%)");
  EXPECT_EQ(page.lblMsPinkyErrorMetric, "Error Metric : 0.123");
  EXPECT_EQ(page.frameFS, "FS/SSL/ZUV/MV Options (Statistics from deck 1)");
  EXPECT_TRUE(page.lblVinylSynchInfo.startsWith("Player 1 Synch offset: ")) << page.lblVinylSynchInfo.toStdString();

  // A chosen deck among those on vinyl control wins; a deck off it cannot be chosen.
  vinylActive[1] = true;
  page.optDeckStatistics[1].Value = true;
  // The result is a zero-based index, so 1 means deck 2. Once that deck goes off vinyl control,
  // the choice falls back to deck 1 and the button of deck 2 is disabled.
  EXPECT_EQ(statisticsDeck(), 1);
  vinylActive[1] = false;
  EXPECT_EQ(statisticsDeck(), 0);
  EXPECT_FALSE(page.optDeckStatistics[1].Enabled);
}

TEST_F(VinylCalibration, TheSynchOffsetLogGrowsOnlyWhileVinylLoggingIsOnAndStaysBounded) {
  const QString log = userSettingsDir + "/synchoffsetlog.txt";
  vinylActive[0] = true;
  for (int i = 0; i < 3; ++i) Timer1_Timer();
  EXPECT_FALSE(QFile::exists(log));
  settings.logVinylControl = true;
  for (int i = 0; i < 3; ++i) Timer1_Timer();
  const QStringList lines = QString::fromUtf8(readAll(log)).split("\r\n", Qt::SkipEmptyParts);
  // Three ticks give three lines because the reference was already taken while logging was off.
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[0].contains(", ")) << lines[0].toStdString();
  settings.logVinylControl = false;
  Timer1_Timer();
  EXPECT_EQ(QString::fromUtf8(readAll(log)).split("\r\n", Qt::SkipEmptyParts).size(), 3);

  // A long run keeps the file within its limit, its newest lines whole.
  settings.logVinylControl = true;
  // Passes the 262144-byte limit as long as a line averages 22 bytes or more, since 12000 x 22 is
  // 264000.
  for (int i = 0; i < 12000; ++i) Timer1_Timer();
  const QByteArray kept = readAll(log);
  EXPECT_LE(kept.size(), kSynchOffsetLogLimit);
  // Trimming drops the older half, so well over a third should remain; an emptied file would fail
  // here.
  EXPECT_GT(kept.size(), kSynchOffsetLogLimit / 3);
  EXPECT_TRUE(kept.endsWith("\r\n"));
  EXPECT_TRUE(QString::fromUtf8(kept.left(kept.indexOf('\r'))).contains(", "));
}

TEST_F(VinylCalibration, SnapshotsHoldTheirExtremesWithoutOverflow) {
  std::vector<double> values(2048, 0.0);
  values[0] = -32768;
  values[1] = 40000.4;
  values[2] = -90000;
  values[3] = 2.5;  // halves to the even neighbour
  engine.indexedParameters[{0, 23, 2}] = values;
  const SignalSnapshot s = readSnapshot(0, 2, 23);
  EXPECT_EQ(s.samples[0], -32768);
  EXPECT_EQ(s.samples[1], 32767);
  EXPECT_EQ(s.samples[2], -32768);
  EXPECT_EQ(s.samples[3], 2);
  // The peak follows the limited samples, so -90000 counts as 32768 and not as 90000.
  EXPECT_EQ(s.peak, 32768);
  engine.indexedParameters[{0, 23, 2}] = std::vector<double>(2048, 0.0);
  EXPECT_EQ(readSnapshot(0, 2, 23).peak, 1);  // silence never divides by zero
}

TEST_F(VinylCalibration, ShowAnalysisDrawsTheStatisticsDeckInThePictureWindow) {
  prompts.answer(tnv::platform::PromptAnswer::Ok);
  cmdFSSaveAnalysis_Click();
  EXPECT_EQ(boxes(), QStringList{"Vinyl Control is not started, please start Vinyl Control first on the deck you want to analyse."});
  EXPECT_FALSE(frmShowPicture().loaded());

  // Left channel steady above its line, right below: both in the fixed colour; an MsPinky
  // deck is still read from the code-table decoder.
  vinylActive[1] = true;
  vinylKind[1] = 1;
  // Constant channels make solid areas whose position is known: the value equal to the peak spans
  // 125 rows from its channel's line.
  engine.indexedParameters[{1, 23, 2}] = stereo([](int) { return 10000.0; }, [](int) { return -10000.0; });
  cmdFSSaveAnalysis_Click();
  EXPECT_EQ(callsStarting("dsp_asio_setPlayerParameter(1, 23,"), QStringList{"dsp_asio_setPlayerParameter(1, 23, 1, 2, 0)"});
  ASSERT_TRUE(frmShowPicture().loaded());
  EXPECT_EQ(frmShowPicture().window()->windowTitle(), "Vinyl Control Analysis for channel 2");
  EXPECT_EQ(frmShowPicture().window()->height(), 540);
  const std::shared_ptr<CPicture>& picture = frmShowPicture().curPic();
  ASSERT_TRUE(picture && picture->hdc);
  EXPECT_EQ(pixel(*picture, 40, 200), rgb(32, 192, 64));  // left: from 125 down to 250
  // Row 60 lies above the left channel's line at 125 and stays black, which shows that positive
  // values are drawn downwards.
  EXPECT_EQ(pixel(*picture, 40, 60), rgb(0, 0, 0));
  EXPECT_EQ(pixel(*picture, 40, 125), rgb(32, 192, 64));
  int right = 0;
  // Row 300 lies between 250 and the right channel's line at 375, the area that negative values
  // fill upwards.
  for (int x = 0; x < 1024; ++x) right += pixel(*picture, x, 300) == rgb(32, 192, 64);
  EXPECT_GT(right, 100);
  EXPECT_EQ(vinylOptionsPage().cmdFSSaveAnalysis.Caption, "Show Analysis");
  EXPECT_TRUE(vinylOptionsPage().cmdFSSaveAnalysis.Enabled);
}

}  // namespace
}  // namespace turnova::testing
