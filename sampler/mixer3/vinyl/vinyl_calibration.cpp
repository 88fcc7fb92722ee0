/*
 * Measures the timecode signal of decks 1 and 2, derives gain and pitch variance from it and keeps
 * the vinyl page's texts up to date. Calibration first polls the decoders for nine seconds, then
 * takes a snapshot per active deck, draws it, stores it as a picture and looks for wiring faults.
 * The gain and variance setters write the page, the settings and the running decks together, so
 * the three agree. A timer tick refreshes the statistics, counting rates from a reference kept on
 * the page. A snapshot has to be requested and given half a second before it is read.
 */
#include "vinyl/vinyl_calibration.h"

#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "decks/asio_setup.h"
#include "decks/deck_engine.h"
#include "decks/deck_state.h"
#include "deckcore/draw.h"
#include "platform/forms/prompter.h"
#include "platform/system/file_writer.h"
#include "shell/app_globals.h"
#include "shell/deckcore_binding.h"
#include "shell/error_report.h"
#include "shell/exact_time.h"
#include "shell/folders.h"
#include "shell/main_loop.h"
#include "shell/number_text.h"
#include "shell/picture_window.h"
#include "shell/settings.h"
#include "skin/object_ids.h"
#include "skin/picture.h"
#include "skin/value_engine.h"
#include "vinyl/timecode_kind.h"
#include "vinyl/vinyl_control.h"

TNV_DECKCORE_IMPORT(vLineStraightSimple)
TNV_DECKCORE_IMPORT(visDrawTextW)
TNV_DECKCORE_IMPORT(visSetTextColor)
TNV_DECKCORE_IMPORT(cpic_storeJPGW)

namespace turnova {
namespace {

using tnv::platform::PromptAnswer;
using tnv::platform::PromptButtons;
using tnv::platform::PromptIcon;

constexpr int kPictureWidth = 1024;
constexpr int kPictureHeight = 500;
// Left and right samples alternate, 1024 of each; a pair shares one of the picture's 1024 columns.
constexpr int kSnapshotValues = 2048;
constexpr double kMeasuringMs = 9000.0;
// Player parameters of the deck player and ids of the decoders.
constexpr int kPlayerPitchVariance = 29;  // 1 starts measuring, 0 stops; reads the mean so far
constexpr int kDecoderStrength = 13;
constexpr int kFinalScratchSnapshot = 23;
constexpr int kMsPinkySnapshot = 12;
constexpr int kFinalScratchLookups = 15;
constexpr int kMsPinkyErrorMetric = 4;
constexpr int kPlayerParameters = 0;
// Pictures are stored without a metadata block.
constexpr int kJpegQuality = 80;

const QString kCrLf = QStringLiteral("\r\n");

// A negative deck turns into a huge index, so -1 from statisticsDeck must be caught before it gets
// here.
size_t at(int deck) { return static_cast<size_t>(deck); }

constexpr tnv::gdi::Colour rgb(int r, int g, int b) {
  return static_cast<tnv::gdi::Colour>(r) | static_cast<tnv::gdi::Colour>(g) << 8 |
         static_cast<tnv::gdi::Colour>(b) << 16;
}
// Halves to the even neighbour, as the picture's coordinates are rounded.
int roundEven(double x) { return static_cast<int>(std::nearbyint(x)); }

int decoderKindOf(int deck) {
  return decoderOf(vinylKind[at(deck)]) == TimecodeDecoder::MsPinky ? kMsPinkyParameters : kFinalScratchParameters;
}
int snapshotIdOf(int decoderKind) { return decoderKind == kMsPinkyParameters ? kMsPinkySnapshot : kFinalScratchSnapshot; }

// Takes kind before id, while the engine call wants id before kind. Both are int, so a swap
// compiles without complaint.
double decoderValue(int deck, int kind, int id, int index = 0) {
  return deckEngine().dsp_asio_getPlayerParameter(deck, id, kind, index);
}
void setDeckParameter(int deck, int id, double value, int kind) {
  deckEngine().dsp_asio_setPlayerParameter(deck, id, value, kind, 0);
}

// Number texts of the page use a point whatever the locale.
QString pointText(double value, const char* pattern) { return formatNumber(value, QString::fromLatin1(pattern)); }
// A value rounded to places, written as the plain number it is ("0.125", "2").
QString roundedText(double value, int places) {
  // With 0.12549 and 3 places, 125.49 becomes 125 and then 0.125; the format drops trailing zeros,
  // so 2.0 gives "2".
  const double scale = std::pow(10.0, places);
  return QString::number(std::nearbyint(value * scale) / scale, 'g', 15);
}

void pageChanged() {
  if (vinylPageChanged) vinylPageChanged();
}

// Appends a line to the synch offset log; a log past its limit keeps its newer half, from a
// line start, so it never grows without bound.
void appendSynchOffset(const QString& line) {
  const QString path = userSettingsDir + QStringLiteral("/synchoffsetlog.txt");
  QFile log(path);
  if (log.size() + line.size() > kSynchOffsetLogLimit && log.open(QIODevice::ReadOnly)) {
    QByteArray kept = log.readAll();
    log.close();
    kept = kept.mid(kept.size() - kSynchOffsetLogLimit / 2);
    // The cut can land inside a line, so the rest of that line goes too. Without a line break
    // indexOf gives -1 and the kept half stays whole.
    kept = kept.mid(kept.indexOf('\n') + 1);
    tnv::platform::replaceFileContents(path, kept);
  }
  tnv::platform::appendFileContents(path, line.toUtf8());
}

void box(const QString& text, const QString& caption, PromptIcon icon) {
  tnv::platform::prompter().message(text.toStdString(), caption.toStdString(), PromptButtons::Ok, icon);
}

// Entries of the page's gain and pitch-variance settings a deck uses: decks 3 and 4 take deck
// 1's gain and deck 2's pitch variance.
int gainEntryOf(int deck) { return deck < 2 ? deck : 0; }
int varianceEntryOf(int deck) { return deck < 2 ? deck : 1; }

// Moves the rectangle one 20-pixel row down even for an empty text, so the rows below keep their
// places.
void drawText(void* hdc, const QString& text, tnv::gdi::Rect& rect) {
  if (!text.isEmpty()) dc::visDrawTextW(static_cast<tnv::gdi::HDC>(hdc), reinterpret_cast<const char16_t*>(text.utf16()), -1, &rect, 0);
  rect.top += 20;
  rect.bottom = rect.top + 20;
}

bool storeJpeg(const CPicture& picture, const QString& path) {
  if (!picture.pic) return false;
  return dc::cpic_storeJPGW(picture.pic, reinterpret_cast<const char16_t*>(path.utf16()),
                            static_cast<int32_t>(path.size()), kJpegQuality, nullptr, 0) == 1;
}

// "a/b" as "b/a"; a text without the separator stays as it is.
QString swappedChannels(const QString& pair) {
  const qsizetype slash = pair.indexOf(u'/');
  if (slash < 0) return pair;
  return pair.mid(slash + 1) + u'/' + pair.left(slash);
}

// What calibration finds out about a deck. A strength of 0 also stands for no reading yet;
// calibrated is set by measure, cleared by the warnings in analyse, and decides whether the deck
// enters the summary.
struct DeckCalibration {
  double strength = 0.0;
  double measuredVariance = 0.0;
  bool calibrated = false;
};

// Polls the running ones of decks 1 and 2 about five times a second and sets gain and variance
// anew in each round, so the last round's values stay.
void measure(std::array<DeckCalibration, 2>& decks, VinylOptionsPage& page) {
  const double start = std::nearbyint(exactTimeMs());
  for (;;) {
    const double now = exactTimeMs();
    if (now - start >= kMeasuringMs) break;
    for (int deck = 0; deck < 2; ++deck) {
      if (!vinylActive[at(deck)]) continue;
      DeckCalibration& c = decks[at(deck)];
      const double s = decoderValue(deck, decoderKindOf(deck), kDecoderStrength);
      // The first reading is taken as it is, later ones weigh a tenth: after 10000, a reading of
      // 20000 gives 11000.
      c.strength = c.strength == 0.0 ? s : c.strength * 0.9 + s * 0.1;
      // At 50 or below the deck is left alone, which also bounds the gain at 16000 / 50 = 320. A
      // strength of 8000 gives 2.000.
      if (c.strength > 50.0) {
        setFSGainText(deck, pointText(16000.0 / c.strength, "0.000"));
        c.calibrated = true;
        c.measuredVariance = decoderValue(deck, kPlayerParameters, kPlayerPitchVariance) * 2.0;
        setFSPitchVarianceText(deck, pointText(c.measuredVariance, "0.0000"));
      }
    }
    page.Command7.Caption =
        QStringLiteral("Calibrating... (") + pointText((exactTimeMs() - start) / 90.0, "00") + QStringLiteral("%)");
    pageChanged();
    waitSeconds(0.2);
  }
}

// Draws and stores the deck's analysis picture and runs the wiring checks on its snapshot.
void analyse(int deck, DeckCalibration& c) {
  const int n = deck + 1;
  const int kind = decoderKindOf(deck);
  const int id = snapshotIdOf(kind);
  // The request must precede the reading by the half second below, in which the signal fills the
  // snapshot.
  setDeckParameter(deck, id, 1.0, kind);
  waitSeconds(0.5);

  const std::shared_ptr<CPicture>& picture = frmShowPicture().newPicture(kPictureWidth, kPictureHeight);
  // Errors thrown here end up in the message box of Command7_Click, and a deck still to come is
  // not analysed.
  if (!picture->hdc) throw std::runtime_error("The analysis picture could not be created");
  const SignalSnapshot snapshot = readSnapshot(deck, kind, id);
  double sumLeft = 0.0, sumRight = 0.0, sumStep = 0.0;
  for (int j = 0; j < kSnapshotValues; ++j) {
    // Even places hold the left channel, odd ones the right. sumStep adds the jumps between
    // neighbours, which include the left-to-right jump within a pair; the mono check below relies
    // on that.
    const double magnitude = std::abs(static_cast<double>(snapshot.samples[at(j)]));
    (j % 2 == 0 ? sumLeft : sumRight) += magnitude;
    if (j > 0) sumStep += std::abs(static_cast<double>(snapshot.samples[at(j)]) - snapshot.samples[at(j - 1)]);
  }
  drawSignalPicture(picture->hdc, snapshot, true);

  // White, so the lines read over the dark signal picture.
  dc::visSetTextColor(static_cast<tnv::gdi::HDC>(picture->hdc), rgb(255, 255, 255));
  tnv::gdi::Rect line{10, 10, 250, 30};
  drawText(picture->hdc, QStringLiteral("Signal Strength: ") + roundedText(c.strength, 0), line);
  drawText(picture->hdc, QStringLiteral("Pitch Variance: ") + pointText(c.measuredVariance, "0.0000"), line);
  drawText(picture->hdc,
           QStringLiteral("Mode: ") + skinGetText(kValueVinylModeinfo, QString(), deck, QStringLiteral("0.0")), line);
  // Stays empty when the expected rate is 0, to avoid dividing by it; the Deck line then still
  // lands in the fifth row.
  QString codes;
  if (vinylKind[at(deck)] == static_cast<int>(TimecodeKind::MsPinky)) {
    codes = QStringLiteral("Error Metric : ") +
            roundedText(decoderValue(deck, kMsPinkyParameters, kMsPinkyErrorMetric), 3);
  } else if (vinylExpectedRate[at(deck)] > 0.0) {
    codes = QStringLiteral("Codes Detected: ") + roundedText(vinylQuality[at(deck)], 0) + QStringLiteral(" (") +
            pointText(vinylQuality[at(deck)] * 100.0 / vinylExpectedRate[at(deck)], "000") + QStringLiteral("%)");
  }
  drawText(picture->hdc, codes, line);
  drawText(picture->hdc, QStringLiteral("Deck: ") + QString::number(n), line);

  const QString file = userSettingsDir + QStringLiteral("/callibrate_") + QString::number(n) + QStringLiteral(".jpg");
  QFile::remove(file);  // a picture that cannot be removed is written over
  if (!storeJpeg(*picture, file)) throw std::runtime_error(("The picture could not be written to " + file).toStdString());

  const QString prefix = QStringLiteral("Warning deck ") + QString::number(n);
  const QString rightProblem =
      prefix + QStringLiteral(": There might be a problem with the right input channel!") + kCrLf +
      QStringLiteral("Check the wires and/or needle");
  const QString leftProblem =
      prefix + QStringLiteral(": There might be a problem with the left input channel!") + kCrLf +
      QStringLiteral("Check the wires and/or needle");
  // Takes the deck out of the summary. The gain and variance that measure has set stay in force.
  auto warn = [&](const QString& text) {
    box(text, appName, PromptIcon::Warning);
    c.calibrated = false;
  };
  // A channel with less than 0.3 of the other's level is blamed: left 1000000 and right 200000
  // give 0.2 and a warning for the right. Testing for 0 first avoids the division; silence on both
  // channels warns for both.
  if (sumLeft > 0.0) {
    if (sumRight / sumLeft < 0.3) warn(rightProblem);
  } else {
    warn(leftProblem);
  }
  if (sumRight > 0.0) {
    if (sumLeft / sumRight < 0.3) warn(leftProblem);
  } else {
    warn(rightProblem);
  }
  // The two sides cover about 2048 values each, so this holds when the average jump between
  // neighbours is below about a quarter of the average level. Equal channels make half the jumps
  // 0. With no signal both sides are 0 and the test fails.
  if ((sumLeft + sumRight) / 4.0 > sumStep) {
    warn(prefix + QStringLiteral(": Left and right channels look very similar, input signal might be mono but should be "
                                 "stereo"));
    return;
  }
  // The user was told to play the record at normal speed, so a pitch this far below zero means it
  // is decoded backwards, as happens with crossed channels.
  if (players[at(deck)].pitch < -150.0f) {
    const PromptAnswer answer = tnv::platform::prompter().message(
        (prefix + QStringLiteral(": Left and right channels appear to be swapped, do you want %1 to swap the inputs now?")
                      .arg(appName))
            .toStdString(),
        appName.toStdString(), PromptButtons::YesNo, PromptIcon::Question);
    if (answer == PromptAnswer::Yes) {
      // The input that feeds the deck is the one whose wires are crossed.
      const int input = std::clamp(vinylInput[at(deck)], 0, 3);
      // Stores the pair in the page and the settings alone, so applyAsioChannels has to follow for
      // the new order to reach the inputs.
      setInputAsioChannelText(input, swappedChannels(settings.inputAsioChannels[at(input)]));
      applyAsioChannels(false);
      c.calibrated = false;
      box(QStringLiteral("Please run the calibration again now that the channels are swapped"), appName,
          PromptIcon::Information);
    }
  }
}

// Runs the phases in order: start the engine's variance measuring, poll with measure, stop it,
// then analyse deck by deck. The page has entries for two decks, so decks 3 and 4 are neither
// checked nor measured here.
void calibrate(VinylOptionsPage& page) {
  if (!vinylActive[0] && !vinylActive[1]) {
    box(QStringLiteral("Vinyl Control must be activated on the deck(s) you want to callibrate"), appName,
        PromptIcon::Warning);
    return;
  }
  box(QStringLiteral("Make sure the control record is playing at normal speed (0%), that a song is loaded and vinyl "
                     "control activated on each deck you want to callibrate"),
      appName, PromptIcon::Information);
  page.Command7.Caption = QStringLiteral("Calibrating...");
  page.Command7.Enabled = false;
  pageChanged();

  std::array<DeckCalibration, 2> decks{};
  for (int deck = 0; deck < 2; ++deck) setDeckParameter(deck, kPlayerPitchVariance, 1.0, kPlayerParameters);
  measure(decks, page);
  for (int deck = 0; deck < 2; ++deck) {
    // Four decimals turn a variance of 0.00004 into 0.0000, so a floor of 0.0002 applies. It also
    // covers the entry of a deck that was not measured.
    if (valOf(page.txtFSPitchVariance[at(deck)]) < 0.0002) setFSPitchVarianceText(deck, QStringLiteral("0.0002"));
    setDeckParameter(deck, kPlayerPitchVariance, 0.0, kPlayerParameters);
  }
  for (int deck = 0; deck < 2; ++deck)
    if (vinylActive[at(deck)]) analyse(deck, decks[at(deck)]);

  QString summary;
  for (int deck = 0; deck < 2; ++deck) {
    if (!decks[at(deck)].calibrated) continue;
    summary += QStringLiteral("Deck ") + QString::number(deck + 1) + QStringLiteral(" calibrated successfully!") + kCrLf +
               QStringLiteral("Pitch Variance: ") + pointText(settings.vinylPitchVariance[at(deck)] * 100.0, "0.00") +
               u'%' + kCrLf + kCrLf;
    // The MsPinky decoder tracks badly above this variance.
    if (vinylKind[at(deck)] == static_cast<int>(TimecodeKind::MsPinky) && settings.vinylPitchVariance[at(deck)] > 0.0005)
      setFSPitchVarianceText(deck, QStringLiteral("0.0005"));
  }
  if (!summary.isEmpty()) box(summary, QStringLiteral("Calibration Complete"), PromptIcon::Information);
}

}  // namespace

VinylOptionsPage& vinylOptionsPage() {
  static VinylOptionsPage page;
  return page;
}

// The text goes to the page as it stands and to the settings as a number. Entry 0 serves decks 1,
// 3 and 4, entry 1 serves deck 2; other entries are ignored.
void setFSGainText(int entry, const QString& text) {
  if (entry < 0 || entry > 1) return;
  vinylOptionsPage().txtFSGain[at(entry)] = text;
  const float gain = static_cast<float>(valOf(text));
  settings.vinylGain[at(entry)] = gain;
  for (int deck = 0; deck < 4; ++deck) {
    if (!vinylActive[at(deck)] || gainEntryOf(deck) != entry) continue;
    // Both decoders of a running deck receive the gain, whichever one it follows, each under its
    // own parameter number. Stopped decks get nothing.
    setDeckParameter(deck, 19, gain, kFinalScratchParameters);
    setDeckParameter(deck, 11, gain, kMsPinkyParameters);
  }
  pageChanged();
}

void setFSPitchVarianceText(int entry, const QString& text) {
  if (entry < 0 || entry > 1) return;
  vinylOptionsPage().txtFSPitchVariance[at(entry)] = text;
  // Must come before the loop: applyPitchSmoothing is given just the deck and has to find the new
  // variance in shared state.
  settings.vinylPitchVariance[at(entry)] = valOf(text);
  for (int deck = 0; deck < 4; ++deck)
    if (vinylActive[at(deck)] && varianceEntryOf(deck) == entry) applyPitchSmoothing(deck);
  pageChanged();
}

void setInputAsioChannelText(int input, const QString& text) {
  if (input < 0 || input > 3) return;
  vinylOptionsPage().cmbInputASIOChan[at(input)] = text;
  settings.inputAsioChannels[at(input)] = text;
  pageChanged();
}

// Gives the deck the statistics are about: the chosen one if its vinyl control runs, else the
// first running one, which then becomes the chosen option; -1 if none of decks 1 to 3 runs. Deck 4
// is not looked at.
int statisticsDeck() {
  VinylOptionsPage& page = vinylOptionsPage();
  int chosen = -1;
  for (int deck = 0; deck < 3; ++deck) {
    VinylPageOption& option = page.optDeckStatistics[at(deck)];
    option.Enabled = vinylActive[at(deck)];
    if (option.Enabled && option.Value) chosen = deck;
  }
  if (chosen >= 0) return chosen;
  for (int deck = 0; deck < 3; ++deck) {
    if (!vinylActive[at(deck)]) continue;
    for (int other = 0; other < 3; ++other) page.optDeckStatistics[at(other)].Value = other == deck;
    return deck;
  }
  return -1;
}

SignalSnapshot readSnapshot(int deck, int decoderKind, int id) {
  SignalSnapshot s;
  s.samples.resize(kSnapshotValues);
  for (int j = 0; j < kSnapshotValues; ++j) {
    // Clamped before the cast, as converting an out-of-range double to a 16-bit integer is
    // undefined.
    const double value = std::clamp(std::nearbyint(decoderValue(deck, decoderKind, id, j)), -32768.0, 32767.0);
    const auto sample = static_cast<std::int16_t>(value);
    s.samples[at(j)] = sample;
    // The 32-bit type matters: the magnitude of -32768 is 32768, which a signed 16-bit number
    // cannot hold.
    s.peak = std::max(s.peak, std::abs(static_cast<std::int32_t>(sample)));
  }
  return s;
}

// Draws the left channel around y = 125 and the right around y = 375, scaled so that the peak
// reaches 125 pixels from its axis: with a peak of 32000, a left sample of 16000 ends at 62.5 +
// 125 = 187.5, rounded to 188.
void drawSignalPicture(void* hdc, const SignalSnapshot& snapshot, bool calibrationColours) {
  const auto dc = static_cast<tnv::gdi::HDC>(hdc);
  const double peak = snapshot.peak;
  auto sampleColour = [&](int j) {
    if (!calibrationColours || j >= 280) return rgb(32, 192, 64);
    // In calibration pictures the left end, where the text starts, is darker and brightens between
    // samples 180 and 280: sample 230 gets (24, 142, 60).
    if (j < 180) return rgb(16, 92, 48);
    return rgb(roundEven(16 + (j - 180) * 16 / 100.0), roundEven(92 + (j - 180)), roundEven(48 + (j - 180) * 24 / 100.0));
  };
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  const int count = static_cast<int>(snapshot.samples.size());
  for (int j = 0; j < count; ++j) {
    const double sample = snapshot.samples[at(j)];
    const double x = j / 2.0;
    if (j % 2 == 1) {
      // Odd samples lie on half columns. Taking off 0.01 puts the right sample in its left
      // partner's column: 5.49 gives 5, where 5.5 would round to 6.
      dc::vLineStraightSimple(dc, roundEven(x - 0.01), roundEven(sample / peak * 125 + 375), roundEven(x + 1), 375,
                              sampleColour(j));
      continue;
    }
    // The left sample comes first in a pair and blackens the column for both halves, so this must
    // run before either bar is drawn.
    dc::vLineStraightSimple(dc, roundEven(x), 0, roundEven(x + 1), kPictureHeight, rgb(0, 0, 0));
    dc::vLineStraightSimple(dc, roundEven(x), 125, roundEven(x), 125, rgb(128, 192, 128));
    dc::vLineStraightSimple(dc, roundEven(x), 375, roundEven(x), 375, rgb(128, 192, 128));
    // Marks a sign change against the previous left sample, two places back. Zero has a sign of
    // its own, so 5, 0, -5 gives two marks.
    if (j > 1 && sign(snapshot.samples[at(j - 2)]) != sign(snapshot.samples[at(j)])) {
      const tnv::gdi::Colour crossing = calibrationColours && j < 150 ? rgb(64, 64, 64) : rgb(128, 128, 128);
      dc::vLineStraightSimple(dc, roundEven(x), 0, roundEven(x + 1), kPictureHeight, crossing);
    }
    dc::vLineStraightSimple(dc, roundEven(x), roundEven(sample / peak * 125 + 125), roundEven(x + 1), 125,
                            sampleColour(j));
  }
}

void Command7_Click() {
  VinylOptionsPage& page = vinylOptionsPage();
  // Errors are caught here so that the lines after the block run in any case and the button comes
  // back.
  try {
    calibrate(page);
  } catch (...) {
    box(QStringLiteral("An error occured while calibrating (") + currentErrorDescription() + u')', appName,
        PromptIcon::Critical);
  }
  page.Command7.Caption = QStringLiteral("Auto Calibration...");
  page.Command7.Enabled = true;
  pageChanged();
}

namespace {

void statisticsTick() {
  VinylOptionsPage& page = vinylOptionsPage();
  int d = statisticsDeck();
  // -1 means deck 1 is not running either, so falling back to it leads into the branch with the
  // hint.
  if (d < 0) d = 0;
  if (!vinylActive[at(d)]) {
    page.lblFSCodes = QStringLiteral("*** Start Vinyl Control for statistics ***");
    page.lblMsPinkyErrorMetric = page.lblFSCodes;
    page.frameFS = QStringLiteral("FS/SSL/ZUV/MV Options");
  } else if (page.statisticsReferenceMs == 0.0) {
    // The first tick only takes the reference the rates are counted from.
    page.statisticsReferenceMs = exactTimeMs();
    page.statisticsLookups = 0;
    return;
  } else {
    const double now = exactTimeMs();
    // A running total; the rate comes from its growth since the last tick, so 50 more in 500 ms
    // are 100 per second.
    const auto lookups = static_cast<std::int32_t>(
        std::nearbyint(decoderValue(d, kFinalScratchParameters, kFinalScratchLookups)));
    const double strength = decoderValue(d, kFinalScratchParameters, kDecoderStrength);
    const double elapsed = now - page.statisticsReferenceMs;
    const double lookupsPerSecond = elapsed > 0.0 ? (lookups - page.statisticsLookups) / elapsed * 1000.0 : 0.0;
    if (vinylExpectedRate[at(d)] > 0.0)
      page.lblFSCodes = QStringLiteral("Number of codes detected per second: ") + pointText(vinylQuality[at(d)], "0.0") +
                        QStringLiteral(" (") + pointText(vinylQuality[at(d)] * 100.0 / vinylExpectedRate[at(d)], "000") +
                        QStringLiteral("%)");
    const char* rating = strength < 5000    ? "Too Low!"
                         : strength < 8500  ? "Low"
                         : strength < 15500 ? "Perfect"
                         : strength < 25000 ? "Good"
                         : strength < 40000 ? "High"
                                            : "Too High!";
    page.lblFSDebug = QStringLiteral("Codes Looked Up: ") + pointText(lookupsPerSecond, "0.0");
    page.lblFSSignalStrength = QStringLiteral("Signal Strength: ") + pointText(strength, "0") + QStringLiteral(" (") +
                               QString::fromLatin1(rating) + u')';
    page.statisticsLookups = lookups;
    page.statisticsReferenceMs = now;
    page.lblMsPinkyErrorMetric =
        QStringLiteral("Error Metric : ") + roundedText(decoderValue(d, kMsPinkyParameters, kMsPinkyErrorMetric), 3);
    page.frameFS = QStringLiteral("FS/SSL/ZUV/MV Options (Statistics from deck ") + QString::number(d + 1) + u')';
  }

  if (!vinylActive[0] && !vinylActive[1]) {
    page.lblVinylSynchInfo = QStringLiteral("*** Start Vinyl Control for synchronization information ***");
    return;
  }
  page.lblVinylSynchInfo.clear();
  if (vinylActive[0]) {
    const double offset = skinGetValue(kValueDebugFsError, QString(), 0);
    page.lblVinylSynchInfo += QStringLiteral("Player 1 Synch offset: ") + pointText(offset, "00.0") + QStringLiteral(" ms ");
    // Only a user who asked for vinyl logging gets lines in the file.
    if (settings.logVinylControl)
      appendSynchOffset(QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("M/d/yyyy h:mm:ss AP")) +
                        QStringLiteral(", ") + QString::number(offset, 'g', 15) + QStringLiteral("\r\n"));
  }
  if (vinylActive[1]) {
    const double offset = skinGetValue(kValueDebugFsError, QString(), 1);
    page.lblVinylSynchInfo += QStringLiteral("Player 2 Synch offset: ") + pointText(offset, "00.0") + QStringLiteral(" ms ");
  }
}

}  // namespace

void Timer1_Timer() {
  // statisticsTick returns early in two places, so the page is notified from here.
  statisticsTick();
  pageChanged();
}

void cmdFSSaveAnalysis_Click() {
  VinylOptionsPage& page = vinylOptionsPage();
  const int d = statisticsDeck();
  if (d < 0) {
    box(QStringLiteral("Vinyl Control is not started, please start Vinyl Control first on the deck you want to analyse."),
        appName, PromptIcon::Warning);
    return;
  }
  page.cmdFSSaveAnalysis.Enabled = false;
  page.cmdFSSaveAnalysis.Caption = QStringLiteral("Analysing...");
  pageChanged();
  // Gives the new caption a chance to show before the wait begins.
  processMessages();
  // The code-table decoder's snapshot, whatever the deck's kind: an MsPinky deck reads zeros.
  setDeckParameter(d, kFinalScratchSnapshot, 1.0, kFinalScratchParameters);
  waitSeconds(0.5);

  PictureWindow& window = frmShowPicture();
  const std::shared_ptr<CPicture>& picture = window.newPicture(kPictureWidth, kPictureHeight);
  if (picture->hdc)
    drawSignalPicture(picture->hdc, readSnapshot(d, kFinalScratchParameters, kFinalScratchSnapshot), false);
  const QScreen* screen = QGuiApplication::primaryScreen();
  // The window takes three quarters of this width, so 1920 gives 1440; without a screen the
  // picture's own width is the base.
  const int screenWidth = screen ? screen->geometry().width() : kPictureWidth;
  window.ShowCurrentPicture(QStringLiteral("Vinyl Control Analysis for channel ") + QString::number(d + 1),
                            screenWidth * 3 / 4, 540);
  page.cmdFSSaveAnalysis.Caption = QStringLiteral("Show Analysis");
  page.cmdFSSaveAnalysis.Enabled = true;
  pageChanged();
}

}  // namespace turnova
