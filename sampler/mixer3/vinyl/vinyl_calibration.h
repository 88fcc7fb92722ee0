#pragma once
// The tools on the options dialog's vinyl page that get a turntable set-up working: Auto
// Calibration (Command7), the statistics tick (Timer1, every 500 ms while the page is filled)
// and Show Analysis (cmdFSSaveAnalysis). Every figure comes from the deck player and the deck's
// two timecode decoders through the engine's player parameters. User-interface thread only;
// calibration keeps the program running through waitSeconds while it measures.
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace turnova {

// Per deck 0-3, kept by the every-tenth-frame job: the timecode's quality reading (codes a
// second, or 100 - 100 x the MsPinky error metric) and the codes a second expected at the
// deck's pitch.
inline std::array<double, 4> vinylQuality{};
inline std::array<double, 4> vinylExpectedRate{};

// The vinyl page's controls as these tools read and write them. The options dialog's Vinyl
// Control page runs the tools from its buttons and timer, writes the statistics deck buttons
// here, and shows the rest through vinylPageChanged, which the tools call after each change.
// Writing a gain, pitch-variance or channel text through the setters runs the text box's
// change handling.
struct VinylPageButton {
  QString Caption;
  bool Enabled = true;
};
struct VinylPageOption {
  bool Enabled = false;
  bool Value = false;
};
struct VinylOptionsPage {
  VinylPageButton Command7{QStringLiteral("Auto Calibration..."), true};
  VinylPageButton cmdFSSaveAnalysis{QStringLiteral("Show Analysis"), true};
  // Decks 1 and 2 (entries 0 and 1).
  std::array<QString, 2> txtFSGain;
  std::array<QString, 2> txtFSPitchVariance;
  // Inputs 0-3.
  std::array<QString, 4> cmbInputASIOChan;
  // Decks 1-3.
  std::array<VinylPageOption, 3> optDeckStatistics;
  QString lblFSCodes, lblFSDebug, lblFSSignalStrength, lblMsPinkyErrorMetric, lblVinylSynchInfo;
  QString frameFS = QStringLiteral("FS/SSL/ZUV/MV Options");
  // The statistics tick's reference: engine clock in ms (0 until the first tick with vinyl
  // control on) and the look-up counter then.
  double statisticsReferenceMs = 0.0;
  std::int32_t statisticsLookups = 0;
};
VinylOptionsPage& vinylOptionsPage();
// Set by the options dialog while its vinyl page is loaded.
inline std::function<void()> vinylPageChanged;
// The statistics tick's synch offset log (synchoffsetlog.txt of the user's settings folder)
// is kept at most this long: past it, the older half goes.
inline constexpr qint64 kSynchOffsetLogLimit = 256 * 1024;

// Change handling of the page's text boxes: the gain or pitch variance of entry 0 (deck 1) or
// 1 (deck 2) is stored and sent to every deck with vinyl control on that uses it; a channel
// text is stored for the input.
void setFSGainText(int entry, const QString& text);
void setFSPitchVarianceText(int entry, const QString& text);
void setInputAsioChannelText(int input, const QString& text);

// The deck (0-2) whose figures the page shows: the last selected statistics button among the
// decks with vinyl control on, else the first such deck, which it selects; -1 when no deck
// 1-3 has vinyl control on.
int statisticsDeck();

void Command7_Click();
void Timer1_Timer();
void cmdFSSaveAnalysis_Click();

// A decoder's 2048-value snapshot (left and right interleaved) as 16-bit samples, values out
// of range held at its ends, and its largest magnitude (at least 1; held wider than a sample,
// so -32768 fits).
struct SignalSnapshot {
  std::vector<std::int16_t> samples;
  std::int32_t peak = 1;
};
// The snapshot as the decoder of that kind (2 FinalScratch, 3 MsPinky) holds it under id.
SignalSnapshot readSnapshot(int deck, int decoderKind, int id);

// The 1024 x 500 signal picture of a snapshot on the device context: left channel on line 125
// with its zero crossings marked, right channel on line 375. calibrationColours draws the
// calibration's colour ramp (and its darker early crossings), otherwise the fixed colour.
void drawSignalPicture(void* hdc, const SignalSnapshot& snapshot, bool calibrationColours);

}  // namespace turnova
