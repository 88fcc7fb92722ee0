// The Visuals page: the skin and its re-scaling, and what the decks draw and how often the
// main loop runs. A chosen skin is not loaded here: the page names it as the pending skin and
// the main loop loads it at its next frame, then gives the page its skin boxes back
// (frmOptions::skinChangeDone). The skin box acts on a choice from its list or on Enter, never
// on a keystroke. User-interface thread only.
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>

#include <algorithm>
#include <cmath>

#include "controls/simple_controls.h"
#include "options/option_values.h"
#include "options/options_dialog.h"
#include "options/options_form.h"
#include "options/options_pages.h"
#include "platform/forms/prompter.h"
#include "shell/app_globals.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/main_loop.h"
#include "shell/settings.h"
#include "skin/display_options.h"
#include "skin/skin_zoom.h"

namespace turnova {
namespace {

const QString kTag = QStringLiteral("Visuals");
// Used both when the frame is built and in skinChangeDone, so the title returns to the same text
// once the loading notice is over.
const QString kSkinCaption = QStringLiteral("Skin");

// The skins of the program's skins folder (names without ".xml") and the current one, each
// once, sorted without regard to case.
QStringList skinNames() {
  // Starting with currentSkin keeps it in the list even if the folder has no file of that name. An
  // empty currentSkin is dropped again below, and the duplicate it makes with its own file is
  // removed.
  QStringList names{currentSkin};
  const QDir folder(programFolder + QStringLiteral("/skins"));
  // The four characters cut off are the ".xml" that the filter has matched, so "club.xml" is
  // listed as "club". A folder that does not exist gives no entries, which leaves only the current
  // skin.
  for (const QString& file : folder.entryList({QStringLiteral("*.xml")}, QDir::Files)) names << file.chopped(4);
  names.removeAll(QString());
  names.removeDuplicates();
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  return names;
}

// Hands a skin change to the main loop through pendingSkin and locks the two skin boxes until
// skinChangeDone unlocks them. Calls made while the form is being filled, or with an empty name,
// change nothing.
void chooseSkin(OptionsForm& form, const QString& name) {
  if (form.filling || name.isEmpty()) return;
  // Choosing the current skin again counts only when it would change the scale. With skinZoom at
  // 1, a mode of 1.125 goes on and names the same skin as pending, while a mode of 1 or 0
  // (automatic) returns here. A different name passes in every case.
  if (name == currentSkin && (settings.skinResizeMode == skinZoom || settings.skinResizeMode <= 0.4)) return;
  // Only a mode above 0.4 is taken as a fixed scale. Automatic, which is 0, leaves skinZoom as it
  // stands here. This has to follow the test above, which compares the new mode with the old zoom.
  if (settings.skinResizeMode > 0.4) skinZoom = settings.skinResizeMode;
  writeLog(QStringLiteral("Loading skin - ") + name);
  form.control<QGroupBox>(QStringLiteral("Frame6"))->setTitle(QStringLiteral("Skin - Loading new skin, please hold on..."));
  // With both boxes disabled, no second skin or scale can be picked on this page while the first
  // choice is still pending.
  form.control<QWidget>(QStringLiteral("Combo1"))->setEnabled(false);
  form.control<QWidget>(QStringLiteral("cmbSkinResizeMode"))->setEnabled(false);
  pendingSkin = name;
  // The new skin's windows come at their own places: the DJ can move them again.
  settings.lockWindows = false;
}

// A multi-colour waveform needs the beat detection's bands: checking one while BPM detection
// is off offers to switch it on. The box keeps its state either way.
void multiColourClicked(OptionsForm& form, controls::SimpleCheckBox* box, bool& setting) {
  // The question comes only when the box has just been checked; unchecking goes straight to
  // storing the new state.
  if (box->selected() && !settings.calculateBpm) {
    const auto answer = tnv::platform::prompter().message(
        "BPM Detection needs to be enabled for this feature to work. Do you want to enable BPM Detection now?",
        "Enable BPM Detection?", tnv::platform::PromptButtons::YesNo, tnv::platform::PromptIcon::Question);
    if (answer == tnv::platform::PromptAnswer::Yes) {
      settings.calculateBpm = true;
      // Check16 is not built on this page. It is updated here so that it agrees with the setting
      // just switched on.
      form.showChecked("Check16", true);
    }
  }
  setting = box->selected();
}

}  // namespace

// Creates the controls and connects their handlers; the values shown come from fillVisualsPage.
// Many handlers keep a reference to the form, so it must live as long as they can be called.
void buildVisualsPage(OptionsForm& form) {
  QGroupBox* skin = form.addFrame(QStringLiteral("Frame6"), kSkinCaption, QStringLiteral("VisualsMAIN"), 6255, 1080);
  form.addLabel(skin, QStringLiteral("Selected Skin :"), 120, 270, kTag);
  QComboBox* skins = form.addCombo(skin, QStringLiteral("Combo1"), 1680, 240, 4455, {}, true, kTag,
                                   QStringLiteral("Select the skin you want to use"));
  // Qt sends activated only for a choice made by the user, not when code changes the list, and
  // sends it even if the same entry is picked again. That lets the current skin be chosen anew to
  // apply a changed scale.
  QObject::connect(skins, &QComboBox::activated, skins, [&form, skins](int index) { chooseSkin(form, skins->itemText(index)); });
  // A combo box has a line edit only while it is editable, so Combo1 must stay editable for this
  // connection.
  QObject::connect(skins->lineEdit(), &QLineEdit::returnPressed, skins, [&form, skins] { chooseSkin(form, skins->currentText()); });
  form.addLabel(skin, QStringLiteral("Re-Scaling :"), 120, 630, kTag);
  QComboBox* resize = form.addCombo(
      skin, QStringLiteral("cmbSkinResizeMode"), 1680, 600, 4455,
      {QStringLiteral("0 - Automatic"), QStringLiteral("1 - No Rescaling"), QStringLiteral("1.125 - 1152x864")}, true, kTag,
      QStringLiteral("In case you are running in a resolution other then the skin's default resolution, then it can "
                     "automatically be resized"));
  form.onChange(resize, [&form](const QString& text) {
    if (form.filling) return;
    // A decimal comma counts as a decimal point; the scale acts at the next skin choice.
    settings.skinResizeMode = options::numberIn(QString(text).replace(QChar(u','), QChar(u'.'))).value_or(0.0);
  });

  QGroupBox* f = form.addFrame(QStringLiteral("Frame1"), QStringLiteral("Visuals"), QStringLiteral("VisualsMAIN"), 6255, 1800);
  OptionsForm::bindCheck(
      form.addCheck(f, QStringLiteral("Check21"), QStringLiteral("Draw Spectrum"), 120, 240, 3375, kTag,
                    QStringLiteral("Draws a Spectrum on each player. You must enable BPM Detection per player for this to work")),
      settings.drawSpectrum);
  OptionsForm::bindCheck(form.addCheck(f, QStringLiteral("Check25"), QStringLiteral("Draw Waveform"), 120, 480, 3375, kTag),
                         settings.drawWaveform);
  auto* resampled = form.addCheck(
      f, QStringLiteral("chkWaveformResampled"), QStringLiteral("High Quality zoomable Waveform"), 360, 720, 3195, kTag,
      QStringLiteral("Will make the waveform look smoother, and adds the possibility to zoom in/out. Uses more CPU than a "
                     "regular waveform"));
  // The state is held in two places, the setting and waveformResampled, so this box has its own
  // handler to write both together.
  resampled->Click = [resampled] { settings.highQualityWaveform = waveformResampled = resampled->selected(); };
  form.addLabel(f, QStringLiteral("Stripes/Second"), 600, 990, kTag);
  QLineEdit* stripes = form.addText(f, QStringLiteral("txtStripesPerSecond"), 2040, 960, 735, 5, kTag,
                                    QStringLiteral("Default zoom of waveform (40 is default, 80 is zoomed in at 200%)"));
  form.onChange(stripes, [&form](const QString& text) {
    if (form.filling) return;
    const auto n = options::numberIn(text);
    // Text without a number, or a number below 1, leaves the old value in force. Others are
    // rounded and capped at 200: 40.6 gives 41 and 500 gives 200. The lower limit is tested before
    // rounding, so 0.6 is refused although it would round to 1.
    if (n && *n >= 1) settings.waveformStripesPerSecond = static_cast<int>(std::min<long>(std::lround(*n), 200));
  });
  const QString multiTip = QStringLiteral(
      "Will make the waveform look smoother, and adds the possibility to zoom in/out. This is a lot slower than drawing "
      "the waveform regularly.");
  auto* overview = form.addCheck(f, QStringLiteral("chkMultiColoredWaveform"), QStringLiteral("Multi-Colored waveform overview"),
                                 360, 1290, 3195, kTag, multiTip);
  overview->Click = [&form, overview] {
    multiColourClicked(form, overview, settings.multiColouredOverview);
    // Copied after multiColourClicked, which is what stores the box's new state in the setting.
    multiColoredWaveform = settings.multiColouredOverview;
  };
  auto* detail = form.addCheck(f, QStringLiteral("chkMultiColoredDetailedWaveform"),
                               QStringLiteral("Multi-Colored detailed waveform"), 360, 1530, 3195, kTag, multiTip);
  detail->Click = [&form, detail] { multiColourClicked(form, detail, settings.multiColouredDetail); };
  OptionsForm::bindCheck(form.addCheck(f, QStringLiteral("chkVisAutoScroll"), QStringLiteral("Auto-Scroll Song Info field"), 3600,
                                       240, 2535, kTag),
                         settings.autoScrollSongInfo);
  form.addLabel(f, QStringLiteral("Program FPS"), 3600, 510, kTag);
  QLineEdit* fps = form.addText(f, QStringLiteral("Text2"), 5040, 480, 615, 4, kTag,
                                QStringLiteral("Refresh speed of main program (default is 40)"));
  form.onChange(fps, [&form](const QString& text) {
    if (form.filling) return;
    const auto n = options::numberIn(text);
    // Keeps the present interval while the box is empty or holds no usable number, and keeps zero
    // out of the division below.
    if (!n || *n <= 0) return;
    // Turns frames per second into milliseconds per frame: 40 gives 25, and 30 gives 33. The floor
    // of 10 means that entries above 100 have no further effect; 200 would give 5 and is raised to
    // 10.
    frameInterval = std::max(10, static_cast<int>(std::nearbyint(1000.0 / *n)));
  });
}

// Copies the current values into the controls. The text handlers ignore changes only while
// form.filling is set, and this function does not set that flag itself.
void fillVisualsPage(OptionsForm& form) {
  form.showChecked("Check21", settings.drawSpectrum);
  form.showChecked("Check25", settings.drawWaveform);
  form.showChecked("chkWaveformResampled", settings.highQualityWaveform);
  form.showChecked("chkMultiColoredWaveform", settings.multiColouredOverview);
  form.showChecked("chkMultiColoredDetailedWaveform", settings.multiColouredDetail);
  form.showChecked("chkVisAutoScroll", settings.autoScrollSongInfo);
  // Reverses the conversion made on entry, with at least 1 as divisor. Because the interval is a
  // whole number, the figure can differ from the one typed: 70 is stored as 14 and shown as 71.
  form.showText("Text2", QString::number(std::lround(1000.0 / std::max(1, frameInterval))));
  form.showText("txtStripesPerSecond", QString::number(settings.waveformStripesPerSecond));
  QComboBox* skins = form.control<QComboBox>(QStringLiteral("Combo1"));
  // Emptied first so that filling the page again does not list the skins twice.
  skins->clear();
  skins->addItems(skinNames());
  // Must follow addItems, since Qt makes the first entry current when items are added to an empty
  // combo box.
  OptionsForm::setText(skins, currentSkin);
  QComboBox* resize = form.control<QComboBox>(QStringLiteral("cmbSkinResizeMode"));
  OptionsForm::setText(resize, QString::number(settings.skinResizeMode));
  // The bare number set above is replaced by the full entry where one has the same value: 1.125
  // becomes "1.125 - 1152x864". A scale that matches no entry, such as 0.9, stays as a plain
  // number.
  for (int i = 0; i < resize->count(); ++i)
    if (options::numberIn(resize->itemText(i)) == settings.skinResizeMode) OptionsForm::setText(resize, resize->itemText(i));
}

// Undoes the locking and the title set by chooseSkin. The form may no longer exist by the time the
// skin is loaded, and then there is nothing to restore.
void frmOptions::skinChangeDone() {
  OptionsForm* form = optionsForm();
  if (!form) return;
  form->control<QGroupBox>(QStringLiteral("Frame6"))->setTitle(kSkinCaption);
  form->control<QWidget>(QStringLiteral("Combo1"))->setEnabled(true);
  form->control<QWidget>(QStringLiteral("cmbSkinResizeMode"))->setEnabled(true);
  form->show();
}

}  // namespace turnova
