// The Vinyl Control page: how a deck follows a timecode record, the default timecode of each
// deck, the calibration per input, and the options of the two decoder families (the code-table
// decoders' "FS/SSL/ZUV/MV Options" and "MsPinky Options"). Its frames show only for the
// timecode data files in the program folder. Every change is stored at once and sent to the
// decks that run vinyl control; filling the page only displays. The calibration, statistics
// and analysis tools (vinyl/vinyl_calibration.h) run from its buttons and the dialog's timer,
// and their figures show on its controls. Typed numbers are read with a "." or "," point
// (where the page takes either), never through the locale. User-interface thread only.
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "controls/button.h"
#include "controls/simple_controls.h"
#include "decks/deck_engine.h"
#include "options/option_values.h"
#include "options/options_form.h"
#include "options/options_pages.h"
#include "platform/system/file_writer.h"
#include "shell/file_utils.h"
#include "shell/folders.h"
#include "shell/settings.h"
#include "vinyl/timecode_kind.h"
#include "vinyl/vinyl_calibration.h"
#include "vinyl/vinyl_control.h"

namespace turnova {
namespace {

// Each group of controls is built under a tag of its own. fillVinylPage renames the tags of the
// groups that apply to kShown, so a group whose timecode data is absent keeps its private tag and
// stays off the page. Frames carry the tag with MAIN added and are renamed separately.
const QString kVinyl = QStringLiteral("Vinyl");
const QString kFinalScratch = QStringLiteral("FinalScratch");
const QString kMsPinky = QStringLiteral("MsPinky");
const QString kNoVinyl = QStringLiteral("NoVinyl");
const QString kShown = QStringLiteral("Vinyl Control");

// Player parameters: kind 0 the deck player, 2 the code-table decoder, 3 the MsPinky decoder.
constexpr int kPlayer = 0, kCodeTable = kFinalScratchParameters, kPinky = kMsPinkyParameters;
// The two decoders number the same quantity differently: speed is 16 for one and 5 for the other,
// lead-in 17 and 7. An id therefore has a meaning only together with its kind.
constexpr int kSpeedCodeTable = 16, kSpeedPinky = 5, kLeadInCodeTable = 17, kLeadInPinky = 7;
constexpr int kSmoothingMethod = 39, kLatency = 11, kMinSignal = 21;
// These ids are sent with kPinky only.
constexpr int kPinkyType = 3, kPinkyThreshold = 8, kPinkyCutoff = 9, kPinkyBlockSize = 15;

// The order is fixed: the number at the front of an entry is its index plus one, and the type box
// handler subtracts that one again.
const char* const kPinkyTypes[] = {"1 - MsPinky Gen 1", "2 - MsPinky Gen 2",    "3 - MsPinky Gen 3",
                                   "4 - MsPinky Gen 4", "5 - Torq Vinyl",       "6 - MsPinky CD Gen 5",
                                   "7 - Zorb Kestro Vinyl"};

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// The text's leading number, 0 when it has none; pointOrComma takes "," as the point too.
double number(QString text, bool pointOrComma) {
  // With pointOrComma set, "0,74" becomes "0.74". Without it the comma stays in the text and ends
  // the number, so "12,5" reads as 12.
  if (pointOrComma) text.replace(u',', u'.');
  // Spaces go before the number is read, so "- 20" counts as -20.
  text.remove(u' ');
  return options::numberIn(text).value_or(0.0);
}
// Rounds to the nearest whole number, with halves going to the even one in the default rounding
// mode: 2.5 gives 2 and 3.5 gives 4. An entry such as "2 - Switch to non-vinyl controlled mode"
// gives 2, and a text without a number gives 0.
int whole(const QString& text, bool pointOrComma = false) {
  return static_cast<int>(std::nearbyint(number(text, pointOrComma)));
}

// Decks without vinyl control are skipped. Which decoder a deck runs is not looked at, so a value
// meant for both has to be sent twice, each time with the id and kind of that decoder.
void sendToRunningDecks(int id, double value, int kind) {
  for (int deck = 0; deck < 4; ++deck)
    if (vinylActive[at(deck)]) deckEngine().dsp_asio_setPlayerParameter(deck, id, value, kind, 0);
}

// A combo's text from its list: the first entry whose leading number is the value, else the
// bare number.
void showNumberEntry(QComboBox* box, double value) {
  for (int i = 0; i < box->count(); ++i) {
    // An entry with no number never matches. The comparison is exact, which works for values that
    // were read from the same digits: a stored 1.08 finds "1.08000 - Increase pitch by 8%".
    if (options::numberIn(box->itemText(i)) == value) {
      OptionsForm::setText(box, box->itemText(i));
      return;
    }
  }
  // Reached for a value the list does not offer; 0.9, for instance, is shown as "0.9".
  OptionsForm::setText(box, QString::number(value));
}

QString numberText(double value) { return QString::number(value, 'g', 15); }

// Builds the settings shared by both decoder families, plus the calibration boxes of two inputs.
// As on the other pages, a handler leaves at once while form.filling is set, so showing a value
// neither stores it nor sends it to a deck.
void buildOptionsFrame(OptionsForm& form) {
  QGroupBox* f = form.addFrame(QStringLiteral("Frame12"), QStringLiteral("Vinyl Control Options"),
                               QStringLiteral("VinylMAIN"), 5775, 4935);
  form.addLabel(f, QStringLiteral("Lead In Time :"), 120, 240, kVinyl);
  QLineEdit* leadIn = form.addText(f, QStringLiteral("txtFSLeadIn"), 2040, 240, 2775, 0, kVinyl);
  form.addLabel(f, QStringLiteral("ms"), 5040, 280, kVinyl);
  form.onChange(leadIn, [&form](const QString& text) {
    if (form.filling) return;
    // A decimal comma ends the number here.
    settings.vinylLeadInTime = number(text, false);
    // The same time goes to both decoders, each under its own id.
    sendToRunningDecks(kLeadInCodeTable, settings.vinylLeadInTime, kCodeTable);
    sendToRunningDecks(kLeadInPinky, settings.vinylLeadInTime, kPinky);
  });
  form.addLabel(f, QStringLiteral("Vinyl Speed Multiplier :"), 120, 600, kVinyl);
  QComboBox* speed = form.addCombo(
      f, QStringLiteral("cmbVinylSpeedMultiplier"), 2040, 600, 3495,
      {QStringLiteral("1.00000 - Normal behaviour"), QStringLiteral("0.74074 - Play 33rpm side at 45rpm"),
       QStringLiteral("1.35000 - Play 45rpm side at 33rpm"), QStringLiteral("1.08000 - Increase pitch by 8%"),
       QStringLiteral("0.92000 - Decrease pitch by 8%")},
      true, kVinyl);
  form.onChange(speed, [&form](const QString& text) {
    if (form.filling) return;
    // Holds the factor between 0.1 and 10. An emptied box reads as 0 and so gives 0.1, and 25
    // gives 10; the text in the box is not corrected.
    const double value = std::clamp(number(text, true), 0.1, 10.0);
    for (int deck = 0; deck < 4; ++deck) {
      // Stored for all four decks, active or not, which is why fillVinylPage can show deck 0's
      // value for all of them.
      settings.vinylSpeedMultiplier[at(deck)] = value;
      // Only sending depends on vinyl control; the value above is stored before this test.
      if (!vinylActive[at(deck)]) continue;
      deckEngine().dsp_asio_setPlayerParameter(deck, kSpeedCodeTable, value, kCodeTable, 0);
      deckEngine().dsp_asio_setPlayerParameter(deck, kSpeedPinky, value, kPinky, 0);
    }
  });
  form.addLabel(f, QStringLiteral("When using loops :"), 120, 960, kVinyl);
  QComboBox* loops = form.addCombo(f, QStringLiteral("cmbVinylLoopBehaviour"), 2040, 960, 3495,
                                   {QStringLiteral("0 - Stay in current vinyl controlled mode"),
                                    QStringLiteral("1 - Switch to relative mode"),
                                    QStringLiteral("2 - Switch to non-vinyl controlled mode")},
                                   true, kVinyl);
  form.onChange(loops, [&form](const QString& text) {
    // The stored value is the number at the front of the entry, so a changed wording does no harm
    // but a changed number does.
    if (!form.filling) settings.vinylLoopBehaviour = whole(text);
  });
  // Two boxes, 360 units apart. Their lists start empty because the entries depend on the timecode
  // files found, which fillVinylPage looks up.
  for (int e = 0; e < 2; ++e) {
    form.addLabel(f, QStringLiteral("Default Vinyl Deck %1:").arg(e + 1), 120, 1320 + 360 * e, kVinyl);
    QComboBox* kind = form.addCombo(f, QStringLiteral("cmbDefaultVinyl%1").arg(e), 2040, 1320 + 360 * e, 3495, {}, true, kVinyl);
    // The loop index is captured by value, since the handler runs long after the loop has ended.
    form.onChange(kind, [&form, e](const QString& text) {
      if (form.filling) return;
      settings.defaultVinyl[at(e)] = whole(text);
      // Deck 3 shares the second turntable's timecode.
      if (e == 1) settings.defaultVinyl[2] = settings.defaultVinyl[1];
    });
  }
  form.addLabel(f, QStringLiteral("Pitch Smoothing:"), 120, 2040, kVinyl);
  QComboBox* smoothing = form.addCombo(f, QStringLiteral("cmbPitchSmoothingMethod"), 2040, 2040, 3495,
                                       {QStringLiteral("0 - No Smoothing"), QStringLiteral("1 - Smoothing Method 1 (v0.72)"),
                                        QStringLiteral("2 - Smoothing Method 2 (v0.74)")},
                                       true, kVinyl);
  form.onChange(smoothing, [&form](const QString& text) {
    if (form.filling) return;
    // Stored before the decks are told, because applyPitchSmoothing receives only the deck number.
    settings.pitchSmoothingMethod = whole(text);
    for (int deck = 0; deck < 4; ++deck)
      if (vinylActive[at(deck)]) applyPitchSmoothing(deck);
  });
  auto* relative = form.addCheck(f, QStringLiteral("chkRelativeMode"), QStringLiteral("Relative Mode by default (no position)"),
                                 120, 2400, 4095, kVinyl);
  // Sets the default for later and switches the decks that run vinyl control now. A deck without
  // it is not touched.
  relative->Click = [relative] {
    settings.vinylRelativeDefault = relative->selected();
    for (int deck = 0; deck < 4; ++deck)
      if (vinylActive[at(deck)]) SetVinylRelative(deck, settings.vinylRelativeDefault);
  };
  auto* superRelative = form.addCheck(f, QStringLiteral("chkSuperRelativeMode"),
                                      QStringLiteral("Super Relative Mode (pitch will not jump when enabling relative mode)"),
                                      120, 2640, 5535, kVinyl);
  // Writes the same choice for every deck and sends nothing to the engine. As the entries are then
  // equal, reading the first one is enough to show the box.
  superRelative->Click = [superRelative] { settings.superRelativeMode.fill(superRelative->selected()); };
  OptionsForm::bindCheck(form.addCheck(f, QStringLiteral("chkFSCorrectPitch"),
                                       QStringLiteral("Correct pitch when disabling vinyl control"), 120, 2880, 5295, kVinyl),
                         settings.correctPitchOnVinylOff);
  OptionsForm::bindCheck(form.addCheck(f, QStringLiteral("chkFinalScratchTrackBrowsing"),
                                       QStringLiteral("Use track selection area"), 120, 3120, 5295, kVinyl),
                         settings.vinylTrackSelectionArea);
  form.addLabel(f, QStringLiteral("Calibration :"), 120, 3600, kVinyl);
  form.addLabel(f, QStringLiteral("Deck 1"), 1700, 3600, kVinyl);
  form.addLabel(f, QStringLiteral("Deck 2"), 2660, 3600, kVinyl);
  form.addButton(f, QStringLiteral("Command7"), QStringLiteral("Auto Calibration..."), 3960, 3720, 1575, 375, kVinyl)->Click =
      [] { Command7_Click(); };
  form.addLabel(f, QStringLiteral("Gain :"), 900, 3880, kVinyl);
  form.addLabel(f, QStringLiteral("Pitch Variance :"), 120, 4240, kVinyl);
  for (int e = 0; e < 2; ++e) {
    QLineEdit* gain = form.addText(f, QStringLiteral("txtFSGain%1").arg(e), 1560 + 960 * e, 3840, 735, 0, kVinyl,
                                   QStringLiteral("Input #%1 gain").arg(e + 1));
    form.onChange(gain, [&form, e](const QString& text) {
      // Passed on as text, not as a number. The comma is replaced in a copy, since the handler's
      // text is const, and the calibration code receives a point either way.
      if (!form.filling) setFSGainText(e, QString(text).replace(u',', u'.'));
    });
    QLineEdit* variance = form.addText(f, QStringLiteral("txtFSPitchVariance%1").arg(e), 1560 + 960 * e, 4200, 735, 0,
                                       kVinyl, QStringLiteral("Vinyl Pitch Variance"));
    form.onChange(variance, [&form, e](const QString& text) {
      if (!form.filling) setFSPitchVarianceText(e, QString(text).replace(u',', u'.'));
    });
  }
  QLabel* synch = form.addLabel(f, QStringLiteral("-- Synch Information - Enable VC for synchronization information --"), 120,
                                4560, kVinyl);
  // The label is found by this name in showVinylTools, and addLabel is not given one, so it has to
  // be set here.
  synch->setObjectName(QStringLiteral("lblVinylSynchInfo"));
  // The text is replaced later by figures of other lengths, so the width is fixed now instead of
  // following the first text.
  synch->setFixedWidth(OptionsForm::px(5415));
}

// Builds the frame for the code-table decoders. Its values are sent with kind kCodeTable only, so
// a MsPinky decoder never receives them.
void buildCodeTableFrame(OptionsForm& form) {
  QGroupBox* f = form.addFrame(QStringLiteral("frameFS"), QStringLiteral("FS/SSL/ZUV/MV Options"),
                               QStringLiteral("FinalScratchMAIN"), 5775, 2295);
  form.addLabel(f, QStringLiteral("Deck A"), 1700, 240, kVinyl);
  form.addLabel(f, QStringLiteral("Deck B"), 2540, 240, kVinyl);
  const QString minTip = QStringLiteral("Minimum Signal Strength before detecting codes");
  form.addLabel(f, QStringLiteral("Minimum Sensitivity:"), 120, 480, kFinalScratch)->setToolTip(minTip);
  for (int e = 0; e < 2; ++e) {
    QLineEdit* min = form.addText(f, QStringLiteral("txtMinMinDifference%1").arg(e), 1560 + 840 * e, 480, 735, 7,
                                  kFinalScratch, minTip);
    form.onChange(min, [&form, e](const QString& text) {
      // A text of seven or more characters is ignored, and the last stored value stays in force.
      if (form.filling || text.size() > 6) return;
      settings.vinylMinDifference[at(e)] = whole(text);
      // Deck 3 follows deck A.
      if (e == 0) settings.vinylMinDifference[2] = settings.vinylMinDifference[0];
      // Each running deck is sent its own entry, so a change in one box also repeats the unchanged
      // values of the other decks.
      for (int deck = 0; deck < 4; ++deck)
        if (vinylActive[at(deck)])
          deckEngine().dsp_asio_setPlayerParameter(deck, kMinSignal, settings.vinylMinDifference[at(deck)], kCodeTable, 0);
    });
  }
  form.addLabel(f, QStringLiteral("Latency:"), 120, 840, kFinalScratch);
  QLineEdit* latency = form.addText(f, QStringLiteral("txtFSLatency"), 840, 840, 495, 6, kFinalScratch);
  form.addLabel(f, QStringLiteral("milliseconds"), 1440, 840, kFinalScratch);
  form.onChange(latency, [&form](const QString& text) {
    if (form.filling) return;
    settings.timecodeLatency = number(text, false);
    // Only the code-table decoder is sent the latency.
    sendToRunningDecks(kLatency, settings.timecodeLatency, kCodeTable);
  });
  const int optionLeft[] = {120, 2040, 3960}, optionWidth[] = {1695, 1575, 1575};
  for (int e = 0; e < 3; ++e) {
    // Made by hand rather than through one of the form's add calls, so its name, caption and place
    // are set one by one.
    auto* option = new controls::SimpleOptionButton(f);
    option->setObjectName(QStringLiteral("optDeckStatistics%1").arg(e));
    option->setCaption(QStringLiteral("Deck %1 Statistics").arg(e + 1));
    option->setGeometry(OptionsForm::px(optionLeft[e]), OptionsForm::px(1200), OptionsForm::px(optionWidth[e]),
                        OptionsForm::px(255));
    // Enters the button in the form under the frame's tag; the add calls used for the other
    // controls take that tag as an argument.
    form.addToOrder(option, kFinalScratch);
    option->Click = [&form, e] {
      // Exactly one deck's figures show: the others switch off.
      for (int other = 0; other < 3; ++other) {
        // The shared page state is changed together with the control, because showVinylTools
        // copies that state onto the buttons. Changing the control alone would be undone at the
        // next refresh.
        vinylOptionsPage().optDeckStatistics[at(other)].Value = other == e;
        form.control<controls::SimpleOptionButton>(QStringLiteral("optDeckStatistics%1").arg(other))
            ->setSelected(other == e);
      }
    };
  }
  // Name and top of each read-out. The names are those showVinylTools looks up.
  const std::pair<const char*, int> readOuts[] = {{"lblFSCodes", 1440}, {"lblFSDebug", 1680}, {"lblFSSignalStrength", 1920}};
  for (const auto& [name, top] : readOuts) {
    QLabel* label = form.addLabel(f, QString(), 120, top, kFinalScratch);
    label->setObjectName(QString::fromLatin1(name));
    // The comparison goes through string_view because two char pointers would be compared by
    // address. The two lower labels are narrower to leave room for the analysis button: they end
    // at 120 + 2655 = 2775, and the button starts at 4200.
    label->setFixedWidth(OptionsForm::px(name == std::string_view("lblFSCodes") ? 5535 : 2655));
  }
  form.addButton(f, QStringLiteral("cmdFSSaveAnalysis"), QStringLiteral("Show Analysis"), 4200, 1800, 1455, 375,
                 kFinalScratch)
      ->Click = [] { cmdFSSaveAnalysis_Click(); };
}

// Takes the place of the other frames when no timecode data is installed; fillVinylPage makes that
// choice.
void buildNoVinylFrame(OptionsForm& form) {
  QGroupBox* f = form.addFrame(QStringLiteral("Frame14"), QStringLiteral("Vinyl Control Plugin not installed"),
                               QStringLiteral("NoVinylMAIN"), 5775, 1215);
  QLabel* text = form.addLabel(
      f,
      QStringLiteral("You don't have any of the Turnova vinyl-control plugins installed. If you want to use vinyl control in "
                     "Turnova, please visit https://turnova.org/vinyl for more information and downloads."),
      120, 360, kNoVinyl);
  // Word wrap goes with the fixed size below: the text is far longer than one line of that width.
  text->setWordWrap(true);
  text->setFixedSize(OptionsForm::px(5415), OptionsForm::px(735));
}

// Builds the frame for the MsPinky decoder; its values are sent with kind kPinky only.
void buildMsPinkyFrame(OptionsForm& form) {
  QGroupBox* f = form.addFrame(QStringLiteral("frmMsPinky"), QStringLiteral("MsPinky Options"), QStringLiteral("MsPinkyMAIN"),
                               5775, 1232);
  form.addLabel(f, QStringLiteral("Type :"), 126, 252, kMsPinky);
  form.addLabel(f, QStringLiteral("Deck A:"), 700, 252, kMsPinky);
  form.addLabel(f, QStringLiteral("Deck B:"), 3220, 252, kMsPinky);
  const char* const typeBoxes[] = {"cmbMsPinkyGeneration", "cmbMsPinkyVinylGenerationB"};
  const int typeLeft[] = {1440, 3960};
  for (int e = 0; e < 2; ++e) {
    // The list stays empty until fillVinylPage finds MsPinky data and adds the types.
    QComboBox* type = form.addCombo(f, QString::fromLatin1(typeBoxes[e]), typeLeft[e], 240, 1695, {}, true, kMsPinky);
    form.onChange(type, [&form, e](const QString& text) {
      if (form.filling) return;
      // Turns the number at the front into an index: "3 - MsPinky Gen 3" gives 3 - 1 = 2.
      int index = static_cast<int>(std::nearbyint(number(text, false) - 1.0));
      // Anything outside the seven types falls back to index 2, the third entry. A text without a
      // number reads as 0, becomes -1 and ends there too, as does a typed 9.
      if (index < 0 || index > 6) index = 2;
      settings.msPinkyGeneration[at(e)] = index;
      // Deck 3 follows deck A.
      if (e == 0) settings.msPinkyGeneration[2] = index;
      // Box A resends decks 0, 2 and 3, box B only deck 1. Each running deck is sent its own
      // stored entry.
      for (int deck : e == 0 ? std::vector<int>{0, 2, 3} : std::vector<int>{1})
        if (vinylActive[at(deck)])
          deckEngine().dsp_asio_setPlayerParameter(deck, kPinkyType, settings.msPinkyGeneration[at(deck)], kPinky, 0);
    });
  }
  form.addLabel(f, QStringLiteral("Buffer :"), 120, 640, kMsPinky);
  QComboBox* buffer = form.addCombo(f, QStringLiteral("Combo5"), 840, 600, 896,
                                    {QStringLiteral("32"), QStringLiteral("64"), QStringLiteral("128"), QStringLiteral("256"),
                                     QStringLiteral("512")},
                                    true, kMsPinky);
  form.onChange(buffer, [&form](const QString& text) {
    if (form.filling) return;
    // The decoder keeps its block size when it refuses one.
    settings.msPinkyBuffer = whole(text);
    // Sends what was typed, not only the sizes in the list; the setting keeps the typed number
    // even if the decoder stays with its old size.
    sendToRunningDecks(kPinkyBlockSize, settings.msPinkyBuffer, kPinky);
  });
  form.addLabel(f, QStringLiteral("Threshold :"), 1920, 640, kMsPinky);
  QComboBox* threshold = form.addCombo(f, QStringLiteral("cmbMsPinkyThreshold"), 2880, 600, 896,
                                       {QStringLiteral("-20"), QStringLiteral("-25"), QStringLiteral("-30"),
                                        QStringLiteral("-35"), QStringLiteral("-40"), QStringLiteral("-45")},
                                       true, kMsPinky);
  // The sign is dropped before storing: "-35", "35" and a 35 with a typographic minus all store
  // 35. fillVinylPage puts the minus back when it shows the value.
  form.onChange(threshold, [&form](const QString& text) {
    if (form.filling) return;
    // Held positive, shown negated; a typed minus sign of another kind counts as one.
    settings.msPinkyThreshold = std::abs(number(QString(text).replace(QChar(0x2212), u'-'), true));
    sendToRunningDecks(kPinkyThreshold, settings.msPinkyThreshold, kPinky);
  });
  form.addLabel(f, QStringLiteral("Cutoff :"), 3960, 640, kMsPinky);
  QComboBox* cutoff = form.addCombo(f, QStringLiteral("cmbMsPinkyCutoff"), 4800, 600, 896,
                                    {QStringLiteral("0.8"), QStringLiteral("1.0"), QStringLiteral("1.5"), QStringLiteral("2.0"),
                                     QStringLiteral("2.5"), QStringLiteral("3.0")},
                                    true, kMsPinky);
  form.onChange(cutoff, [&form](const QString& text) {
    if (form.filling) return;
    // Either decimal sign is accepted here, so "1,5" stores 1.5.
    settings.msPinkyCutoff = number(text, true);
    sendToRunningDecks(kPinkyCutoff, settings.msPinkyCutoff, kPinky);
  });
  QLabel* metric = form.addLabel(f, QStringLiteral("Error metric: "), 126, 882, kMsPinky);
  // Named so that showVinylTools can find it and put the decoder's figure in place of the starting
  // text.
  metric->setObjectName(QStringLiteral("lblMsPinkyErrorMetric"));
  metric->setFixedWidth(OptionsForm::px(5418));
}

}  // namespace

// All four frames are built whatever data is installed; which of them show is settled later by
// fillVinylPage. The timer is only connected here and starts there.
void buildVinylPage(OptionsForm& form) {
  buildOptionsFrame(form);
  buildCodeTableFrame(form);
  buildNoVinylFrame(form);
  buildMsPinkyFrame(form);
  // The form is the context of the connection, so the ticks stop reaching this handler once the
  // form is gone.
  QObject::connect(&form.Timer1, &QTimer::timeout, &form, [] { Timer1_Timer(); });
  // The tools' figures reach the page while it is loaded.
  vinylPageChanged = [&form] { showVinylTools(form); };
  // The callback installed above refers to the form and must not outlive it, so it is dropped when
  // the form is destroyed.
  QObject::connect(&form, &QObject::destroyed, [f = &form] {
    // A newer form may have installed its own callback by now, and the end of an older form must
    // not clear that. By this time only the address is compared; the form itself is no longer
    // used.
    if (!optionsForm() || optionsForm() == f) vinylPageChanged = nullptr;
  });
}

// Shows the stored values, then picks the frames for the timecode data found, and lastly brings in
// the figures of the tools. The controls are found by name, so buildVinylPage must have run first.
// It also starts the timer and can throw when the log file cannot be written.
void fillVinylPage(OptionsForm& form) {
  form.showText("txtFSLeadIn", numberText(settings.vinylLeadInTime));
  for (int e = 0; e < 2; ++e) {
    // The same text goes into the box and into the tools' copy. showVinylTools writes the tools'
    // text over a box that differs from it, so an outdated copy would replace the stored value
    // again.
    const QString gain = numberText(settings.vinylGain[at(e)]);
    const QString variance = numberText(settings.vinylPitchVariance[at(e)]);
    form.showText(QStringLiteral("txtFSGain%1").arg(e).toLatin1().constData(), gain);
    form.showText(QStringLiteral("txtFSPitchVariance%1").arg(e).toLatin1().constData(), variance);
    vinylOptionsPage().txtFSGain[at(e)] = gain;
    vinylOptionsPage().txtFSPitchVariance[at(e)] = variance;
    form.showText(QStringLiteral("txtMinMinDifference%1").arg(e).toLatin1().constData(),
                  QString::number(settings.vinylMinDifference[at(e)]));
  }
  form.showChecked("chkRelativeMode", settings.vinylRelativeDefault);
  // The first deck speaks for all, since the check box sets every entry alike.
  form.showChecked("chkSuperRelativeMode", settings.superRelativeMode[0]);
  form.showChecked("chkFinalScratchTrackBrowsing", settings.vinylTrackSelectionArea);
  form.showText("txtFSLatency", numberText(settings.timecodeLatency));
  form.showChecked("chkFSCorrectPitch", settings.correctPitchOnVinylOff);
  OptionsForm::setText(form.control<QComboBox>(QStringLiteral("Combo5")), QString::number(settings.msPinkyBuffer));
  // One fixed decimal makes a stored 1 read "1.0", as the list spells it.
  OptionsForm::setText(form.control<QComboBox>(QStringLiteral("cmbMsPinkyCutoff")),
                       QString::number(settings.msPinkyCutoff, 'f', 1));
  // Held positive and shown negative, like the entries of the list.
  OptionsForm::setText(form.control<QComboBox>(QStringLiteral("cmbMsPinkyThreshold")), numberText(-settings.msPinkyThreshold));

  // Without any timecode data only the notice is renamed into view. The timer is not started and
  // the lists of timecodes and types stay empty.
  if (!HasVinylControlData()) {
    form.retag(kNoVinyl, kShown);
    form.retag(kNoVinyl + QStringLiteral("MAIN"), kShown + QStringLiteral("MAIN"));
  } else {
    // Controls and frames carry different tags, so each group needs two renames.
    form.retag(kVinyl, kShown);
    form.retag(kVinyl + QStringLiteral("MAIN"), kShown + QStringLiteral("MAIN"));
    // Deck 0 stands for all four, as the handler of this box stores one factor for every deck.
    showNumberEntry(form.control<QComboBox>(QStringLiteral("cmbVinylSpeedMultiplier")), settings.vinylSpeedMultiplier[0]);
    showNumberEntry(form.control<QComboBox>(QStringLiteral("cmbVinylLoopBehaviour")), settings.vinylLoopBehaviour);
    showNumberEntry(form.control<QComboBox>(QStringLiteral("cmbPitchSmoothingMethod")), settings.pitchSmoothingMethod);
    // Deck 3 takes deck 2's timecode from the first showing on.
    settings.defaultVinyl[2] = settings.defaultVinyl[1];
    for (int e = 0; e < 2; ++e) {
      QComboBox* kinds = form.control<QComboBox>(QStringLiteral("cmbDefaultVinyl%1").arg(e));
      // Emptied first, so filling the page a second time does not list the entries twice.
      kinds->clear();
      for (int kind = 0; kind < static_cast<int>(kTimecodeKinds.size()); ++kind) {
        const TimecodeKindInfo& k = *timecodeKindInfo(kind);
        // A kind can have several data files, some slots being null. Each file that is present
        // adds the entry at the same index, so dataFiles and optionEntries must stay in step.
        for (size_t f = 0; f < k.dataFiles.size(); ++f)
          if (k.dataFiles[f] && hasTimecodeFile(k.dataFiles[f])) kinds->addItem(QString::fromLatin1(k.optionEntries[f]));
      }
      // Comes after the list is filled, because the entry is searched for in it. If the stored
      // timecode has no file here, its bare number is shown.
      showNumberEntry(kinds, settings.defaultVinyl[at(e)]);
    }
    // Reached only when timecode data exists; the ticks drive the statistics and calibration
    // tools.
    form.Timer1.start();
    if (hasTimecodeData(*timecodeKindInfo(static_cast<int>(TimecodeKind::MsPinky)))) {
      for (int e = 0; e < 2; ++e) {
        QComboBox* types = form.control<QComboBox>(
            QString::fromLatin1(e == 0 ? "cmbMsPinkyGeneration" : "cmbMsPinkyVinylGenerationB"));
        types->clear();
        for (const char* type : kPinkyTypes) types->addItem(QString::fromLatin1(type));
        const int index = settings.msPinkyGeneration[at(e)];
        // Index 0 to 6 shows the full entry. Any other stored index shows its number alone,
        // counted from one, so 7 shows as "8".
        OptionsForm::setText(types, index >= 0 && index <= 6 ? QString::fromLatin1(kPinkyTypes[index])
                                                             : QString::number(index + 1));
      }
      form.retag(kMsPinky, kShown);
      form.retag(kMsPinky + QStringLiteral("MAIN"), kShown + QStringLiteral("MAIN"));
    }
    // One kind other than MsPinky with data is enough to show the code-table frame. The MsPinky
    // frame is decided on its own above, so both can show together.
    if (std::any_of(kTimecodeKinds.begin(), kTimecodeKinds.end(), [](const TimecodeKindInfo& k) {
          return k.kind != TimecodeKind::MsPinky && hasTimecodeData(k);
        })) {
      form.retag(kFinalScratch, kShown);
      form.retag(kFinalScratch + QStringLiteral("MAIN"), kShown + QStringLiteral("MAIN"));
    }
  }
  // The statistics tick appends the measured synch offsets to this file.
  QString why;
  // Appends nothing, which tries the file out before the first tick needs it. If that fails, the
  // reason is thrown and the figures below are not brought in.
  if (!tnv::platform::appendFileContents(userSettingsDir + QStringLiteral("/synchoffsetlog.txt"), {}, &why))
    throw std::runtime_error(why.toStdString());
  // Runs last, after the boxes and the tools' copies have been given the same texts.
  showVinylTools(form);
}

// Copies the state kept by the calibration tools onto the controls. It runs at the end of each
// fill and whenever vinylPageChanged is called, so it may come at any moment while the user is
// typing.
void showVinylTools(OptionsForm& form) {
  const VinylOptionsPage& tools = vinylOptionsPage();
  auto button = [&form](const char* name, const VinylPageButton& state) {
    auto* b = form.control<controls::Button>(QString::fromLatin1(name));
    b->setCaption(state.Caption);
    b->setEnabled(state.Enabled);
  };
  button("Command7", tools.Command7);
  button("cmdFSSaveAnalysis", tools.cmdFSSaveAnalysis);
  for (int e = 0; e < 2; ++e) {
    auto text = [&form](const QString& name, const QString& value) {
      QLineEdit* box = form.control<QLineEdit>(name);
      // Leaves the box alone when the tools have no figure, when it already shows that figure, or
      // while the user is typing in it. Without the focus test a refresh would overwrite a
      // half-typed number.
      if (!value.isEmpty() && box->text() != value && !box->hasFocus()) box->setText(value);
    };
    text(QStringLiteral("txtFSGain%1").arg(e), tools.txtFSGain[at(e)]);
    text(QStringLiteral("txtFSPitchVariance%1").arg(e), tools.txtFSPitchVariance[at(e)]);
  }
  // These boxes are not built by this page, so one may be absent; a missing box or an empty text
  // is skipped.
  for (int input = 0; input < 4; ++input)
    if (auto* channel = form.control<QComboBox>(QStringLiteral("cmbInputASIOChan%1").arg(input));
        channel && !tools.cmbInputASIOChan[at(input)].isEmpty())
      OptionsForm::setText(channel, tools.cmbInputASIOChan[at(input)]);
  for (int e = 0; e < 3; ++e) {
    auto* option = form.control<controls::SimpleOptionButton>(QStringLiteral("optDeckStatistics%1").arg(e));
    // A deck without vinyl control has no figures to show.
    option->setEnabled(vinylActive[at(e)]);
    // Taken from the shared state that the Click handlers keep, so a refresh does not lose the
    // user's choice.
    option->setSelected(tools.optDeckStatistics[at(e)].Value);
  }
  // Pairs each label with a pointer to its text in the tools' state, so no text is copied unless
  // it is shown.
  const std::pair<const char*, const QString*> labels[] = {{"lblFSCodes", &tools.lblFSCodes},
                                                           {"lblFSDebug", &tools.lblFSDebug},
                                                           {"lblFSSignalStrength", &tools.lblFSSignalStrength},
                                                           {"lblMsPinkyErrorMetric", &tools.lblMsPinkyErrorMetric},
                                                           {"lblVinylSynchInfo", &tools.lblVinylSynchInfo}};
  // An empty figure leaves the label as it is, so the starting hint about synchronization stays
  // until there is something to replace it.
  for (const auto& [name, value] : labels)
    if (!value->isEmpty()) form.control<QLabel>(QString::fromLatin1(name))->setText(*value);
  form.control<QGroupBox>(QStringLiteral("frameFS"))->setTitle(tools.frameFS);
}

}  // namespace turnova
