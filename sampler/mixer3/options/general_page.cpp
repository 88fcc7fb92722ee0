// The General page (DJ Tools, Logging and Tags; External Hardware is hardware_frame.cpp) and
// the small Zorb page. Every control writes its setting at once; typed automix values are
// held to their ranges. User-interface thread only.
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>

#include <cmath>

#include "controls/simple_controls.h"
#include "decks/deck_engine.h"
#include "decks/deck_state.h"
#include "decks/engine_ids.h"
#include "options/option_values.h"
#include "options/options_form.h"
#include "options/options_pages.h"
#include "options/options_services.h"
#include "shell/app_globals.h"
#include "shell/folders.h"
#include "shell/settings.h"
#include "shell/switches.h"
#include "skin/skin_numbers.h"
#include "tags/tag_cache.h"
#include "tags/tag_database.h"
#include "options/options_dialog.h"

namespace turnova {
namespace {

const QString kTag = QStringLiteral("General");
const QString kZorb = QStringLiteral("Zorb");
// The beat detector's parameter that picks its alternative method.
constexpr int kAlternativeMethod = 5;

// The folders the played-track logs go to, as the exit writes them.
QString scrobblerLog() { return userSettingsDir + QStringLiteral("/.scrobbler.log"); }
// Put together at each call, so the tooltip and the right press below use the folder and user name
// in force at that moment.
QString textLogFolder() { return dataDir + QStringLiteral("/logs/") + userName; }
QString m3uLogFolder() { return playlistsDir + QStringLiteral("/logs"); }

// The combo and text handlers hold a reference to the form, and the automix mode handler also
// holds the fade time field, so both must still exist when a handler runs. Most boxes are only
// bound to a setting; those with their own Click also act on the engine or the crossfader, or
// store a number.
void buildDjTools(OptionsForm& form) {
  QGroupBox* f = form.addFrame(QStringLiteral("frmDJTools"), QStringLiteral("DJ Tools"), QStringLiteral("GeneralMAIN"), 3255, 4800);
  OptionsForm::bindCheck(form.addCheck(f, QStringLiteral("Check16"), QStringLiteral("Calculate BPM"), 120, 240, 3015, kTag,
                             QStringLiteral("Enable if you want automatic bpm-detection")),
               settings.calculateBpm);
  auto* alternative = form.addCheck(f, QStringLiteral("Check10"), QStringLiteral("Alternative Method"), 360, 480, 2775, kTag);
  alternative->Click = [alternative] {
    settings.bpmAlternativeMethod = alternative->selected();
    const double on = alternative->selected() ? 1.0 : 0.0;
    // Decks without a track are skipped, and only the setting keeps the choice for them.
    for (int deck = 0; deck < 4; ++deck) {
      if (players[static_cast<std::size_t>(deck)].fileName.isEmpty()) continue;
      // A loaded deck is told twice, with the same parameter number and value: once through its
      // beat detection effect and once through its player, there with kind 1.
      deckEngine().dsp_setParameter(deck, kFxBeatDetection, kAlternativeMethod, on, 0);
      deckEngine().dsp_asio_setPlayerParameter(deck, kAlternativeMethod, on, 1, 0);
    }
  };
  OptionsForm::bindCheck(form.addCheck(f, QStringLiteral("chkDisableAutoBPMMatching"), QStringLiteral("Disable Auto BPM Matching"), 120, 720,
                             3015, kTag),
               settings.disableAutoBpmMatching);
  auto* crossfader = form.addCheck(f, QStringLiteral("chkDisableCrossfader"), QStringLiteral("Disable Crossfader"), 120, 960, 3015, kTag);
  crossfader->Click = [crossfader] {
    // SetCrossfader runs on checking and on unchecking alike, with the same arguments, so the new
    // state has to be in the setting before the call.
    settings.disableCrossfader = crossfader->selected();
    optionsServices().SetCrossfader(-1.0f, true);
  };
  OptionsForm::bindCheck(form.addCheck(f, QStringLiteral("chkDisableLoadSongWarning"),
                             QStringLiteral("Disable warning when loading a new track in a playing deck"), 120, 1200, 3015, kTag),
               settings.disableLoadWarning);
  OptionsForm::bindCheck(form.addCheck(f, QStringLiteral("chkLoopSetStart"), QStringLiteral("Activating loop sets start of loop"), 120, 1440,
                             3015, kTag),
               settings.loopSetStart);
  OptionsForm::bindCheck(form.addCheck(f, QStringLiteral("chkDisableTempoControlOnEffects"), QStringLiteral("Disable TempoControl on FX"), 120,
                             1680, 3015, kTag, QStringLiteral("Disables TempoControl on vinyl brake/startup and backspin effects")),
               settings.disableTempoControlOnEffects);
  OptionsForm::bindCheck(form.addCheck(f, QStringLiteral("chkEnableTempoControlOnBend"), QStringLiteral("Enable TempoControl on PitchBend"), 120,
                             1920, 3015, kTag),
               settings.enableTempoControlOnBend);
  OptionsForm::bindCheck(form.addCheck(f, QStringLiteral("chkAutoCue"), QStringLiteral("Auto Cue"), 120, 2160, 3015, kTag), settings.autoCue);
  OptionsForm::bindCheck(form.addCheck(f, QStringLiteral("chkSelectFirstCuePointOnLoad"), QStringLiteral("Select first cuepoint on load"), 120,
                             2400, 3015, kTag),
               settings.selectFirstCueOnLoad);

  form.addLabel(f, QStringLiteral("Cue Mode:"), 120, 2730, kTag);
  QComboBox* cueMode = form.addCombo(f, QStringLiteral("cmbCueMode"), 1200, 2700, 1935,
                                     {QStringLiteral("Turnova"), QStringLiteral("CDJ"), QStringLiteral("Zorb A"), QStringLiteral("Zorb B")},
                                     true, kTag);
  // cueModeFrom gives an empty optional for text it does not know, and then the stored mode stays
  // as it was.
  form.onChange(cueMode, [&form](const QString& text) {
    if (form.filling) return;
    if (const auto mode = options::cueModeFrom(text)) settings.cueMode = *mode;
  });
  form.addLabel(f, QStringLiteral("Autoplay:"), 120, 3090, kTag);
  form.addLabel(f, QStringLiteral("Mode:"), 240, 3420, kTag);
  QComboBox* mode = form.addCombo(f, QStringLiteral("cmbAutoAdvanceMode"), 1200, 3390, 1935,
                                  {QStringLiteral("1 - Basic"), QStringLiteral("2 - Beatmatching"),
                                   QStringLiteral("3 - Fully Automatic")},
                                  true, kTag);
  form.addLabel(f, QStringLiteral("Fadetime:"), 240, 3780, kTag);
  QLineEdit* fade = form.addText(f, QStringLiteral("txtCrossfadeTime"), 1200, 3750, 615, 0, kTag);
  form.addLabel(f, QStringLiteral("seconds"), 1860, 3780, kTag);
  form.onChange(mode, [&form, fade](const QString& text) {
    const auto chosen = options::automixModeFrom(text);
    // During filling neither the setting nor the fade time field is touched, which is why
    // fillGeneral enables or disables that field itself. Text that names no mode is ignored as
    // well.
    if (form.filling || !chosen) return;
    settings.autoAdvanceMode = *chosen;
    // The fade time can be edited in every mode except the one stored as 2. fillGeneral makes the
    // same test, so the two must change together.
    fade->setEnabled(*chosen != 2);
  });
  // The field shows the time rounded to one decimal, so the guard matters: without it, filling the
  // page with a stored 4.26 would show "4.3" and then store 4.3.
  form.onChange(fade, [&form](const QString& text) {
    if (!form.filling) settings.automixFadeTime = options::fadeTimeFrom(text);
  });
  form.addLabel(f, QStringLiteral("Start song:"), 240, 4140, kTag);
  QComboBox* start = form.addCombo(f, QStringLiteral("cmbAutoFadeStartSong"), 1200, 4110, 1935,
                                   {QStringLiteral("0% - Instantly"), QStringLiteral("25%"), QStringLiteral("50% - Half fade"),
                                    QStringLiteral("75%"), QStringLiteral("90% - End of fade")},
                                   true, kTag);
  // The setting is a fraction and the list shows percentages: fillGeneral multiplies by 100 to
  // show it, so 0.5 belongs to "50% - Half fade".
  form.onChange(start, [&form](const QString& text) {
    if (!form.filling) settings.autoFadeStartSong = options::fadeStartFrom(text);
  });
  auto* stop = form.addCheck(f, QStringLiteral("chkAutoAdvanceStopOnEnd"), QStringLiteral("Stop playback at end of playlist"), 120,
                             4470, 3015, kTag);
  // This setting is a number, not a bool, so it is stored as 1 or 0 by hand. fillGeneral checks
  // the box only when it is exactly 1.
  stop->Click = [stop] { settings.stopAtEndOfPlaylist = stop->selected() ? 1 : 0; };
}

void buildLogging(OptionsForm& form) {
  QGroupBox* f = form.addFrame(QStringLiteral("frmLogging"), QStringLiteral("Logging"), QStringLiteral("GeneralMAIN"), 3255, 1080);
  OptionsForm::bindCheck(form.addCheck(f, QStringLiteral("chkWriteScrobblerLog"), QStringLiteral("Write scrobbler.log"), 120, 240, 3015, kTag),
               settings.writeScrobblerLog);
  auto* txt = form.addCheck(f, QStringLiteral("chkWritePlayedFilesTxt"), QStringLiteral("Write playedfiles text log"), 120, 480, 3015, kTag);
  OptionsForm::bindCheck(txt, settings.writePlayedTxt);
  // Button 2 is the right button: it opens the log folder, while the setting bound above follows
  // the box's own state. The m3u box below works the same way with its own folder.
  txt->MouseDown = [](short& button) {
    if (button == 2) optionsServices().openInExplorer(textLogFolder());
  };
  auto* m3u = form.addCheck(f, QStringLiteral("chkWritePlayedFilesM3u"), QStringLiteral("Write playedfiles m3u log"), 120, 720, 3015, kTag);
  OptionsForm::bindCheck(m3u, settings.writePlayedM3u);
  m3u->MouseDown = [](short& button) {
    if (button == 2) optionsServices().openInExplorer(m3uLogFolder());
  };
}

// The first two boxes only store their settings. The length box also changes what the engine does
// while it lists folders, so its handler has to reach the engine and the tag cache.
void buildTags(OptionsForm& form) {
  QGroupBox* f = form.addFrame(QStringLiteral("frmTags"), QStringLiteral("Tags"), QStringLiteral("GeneralRIGHT"), 4455, 1080);
  OptionsForm::bindCheck(form.addCheck(f, QStringLiteral("Check7"), QStringLiteral("Save ID3v2 Tags"), 120, 240, 2895, kTag), settings.saveTags);
  OptionsForm::bindCheck(form.addCheck(f, QStringLiteral("Check13"), QStringLiteral("Overwrite read-only files"), 120, 480, 2895, kTag,
                             QStringLiteral("Tags will be saved for read-only files also")),
               settings.overwriteReadOnlyFiles);
  auto* length = form.addCheck(f, QStringLiteral("chkGetLengthOnLoad"), QStringLiteral("Get length when browsing"), 120, 720,
                               2895, kTag,
                               QStringLiteral("Calculates the length for new files in the browser (may slow down browsing)"));
  // The engine measures the lengths of the folders it lists from now on, not only after a restart;
  // folders listed before are listed again at their next visit, which measures theirs.
  length->Click = [length] {
    settings.getLengthWhenBrowsing = length->selected();
    // The call sets both options at once, so the current logAll is passed along; a fixed value
    // here would change the engine's logging whenever this box is clicked.
    engineFolderExports().tc_setOptions(settings.getLengthWhenBrowsing, logAll);
    // Listings are expired only on switching on, when they may lack lengths. Switching off leaves
    // them alone, since lengths already measured do no harm.
    if (settings.getLengthWhenBrowsing) tagCache().expireListings();
  };
}

// Shows the stored settings in controls found by name, so the page must be built first. The combo
// and text handlers store whatever they see unless form.filling is set, so the flag has to be on
// while this runs.
void fillGeneral(OptionsForm& form) {
  form.showChecked("Check7", settings.saveTags);
  form.showChecked("Check13", settings.overwriteReadOnlyFiles);
  form.showChecked("chkGetLengthOnLoad", settings.getLengthWhenBrowsing);
  form.showChecked("Check16", settings.calculateBpm);
  form.showChecked("Check10", settings.bpmAlternativeMethod);
  form.showChecked("chkDisableAutoBPMMatching", settings.disableAutoBpmMatching);
  form.showChecked("chkDisableCrossfader", settings.disableCrossfader);
  form.showChecked("chkDisableLoadSongWarning", settings.disableLoadWarning);
  form.showChecked("chkLoopSetStart", settings.loopSetStart);
  form.showChecked("chkDisableTempoControlOnEffects", settings.disableTempoControlOnEffects);
  form.showChecked("chkEnableTempoControlOnBend", settings.enableTempoControlOnBend);
  form.showChecked("chkAutoCue", settings.autoCue);
  form.showChecked("chkSelectFirstCuePointOnLoad", settings.selectFirstCueOnLoad);
  form.showChecked("chkAutoAdvanceStopOnEnd", settings.stopAtEndOfPlaylist == 1);
  form.showChecked("chkWriteScrobblerLog", settings.writeScrobblerLog);
  form.showChecked("chkWritePlayedFilesTxt", settings.writePlayedTxt);
  form.showChecked("chkWritePlayedFilesM3u", settings.writePlayedM3u);
  // The three log tooltips are set here and not at building, so each filling shows the paths that
  // apply at that time.
  form.control<controls::SimpleCheckBox>(QStringLiteral("chkWriteScrobblerLog"))
      ->setToolTipText(QStringLiteral("Writes Scrobbler Log file to ") + scrobblerLog());
  form.control<controls::SimpleCheckBox>(QStringLiteral("chkWritePlayedFilesTxt"))
      ->setToolTipText(QStringLiteral("Writes text log of played files to ") + textLogFolder());
  form.control<controls::SimpleCheckBox>(QStringLiteral("chkWritePlayedFilesM3u"))
      ->setToolTipText(QStringLiteral("Writes playlist of played files to ") + m3uLogFolder());
  // A stored mode without a text gives an empty string, and the combo then keeps the text it had.
  if (const QString cue = options::cueModeText(settings.cueMode); !cue.isEmpty())
    OptionsForm::setText(form.control<QComboBox>(QStringLiteral("cmbCueMode")), cue);
  auto* mode = form.control<QComboBox>(QStringLiteral("cmbAutoAdvanceMode"));
  // Each entry goes through the same parser the handler uses, so list and setting cannot disagree
  // on the numbering. If no entry matches, the combo's text stays unchanged.
  for (int i = 0; i < mode->count(); ++i)
    if (options::automixModeFrom(mode->itemText(i)) == settings.autoAdvanceMode) OptionsForm::setText(mode, mode->itemText(i));
  auto* fade = form.control<QLineEdit>(QStringLiteral("txtCrossfadeTime"));
  fade->setEnabled(settings.autoAdvanceMode != 2);
  // Rounds to tenths with halves going to the even digit, then prints exactly one decimal: 2.25
  // becomes 22.5, then 22, and shows "2.2"; 8 shows "8.0".
  fade->setText(QString::number(roundHalfEven(settings.automixFadeTime * 10.0) / 10.0, 'f', 1));
  auto* start = form.control<QComboBox>(QStringLiteral("cmbAutoFadeStartSong"));
  // The plain percentage goes in first as a fallback, so a stored 0.3, which has no entry, shows
  // "30%".
  OptionsForm::setText(start, QString::number(std::lround(settings.autoFadeStartSong * 100)) + QStringLiteral("%"));
  // A matching entry then replaces it with its full text: 0.5 equals 50 / 100.0, so "50%" becomes
  // "50% - Half fade". The comparison is exact, so a value merely close to an entry keeps the
  // plain percentage.
  for (int i = 0; i < start->count(); ++i)
    if (leadingNumber(start->itemText(i)) / 100.0 == settings.autoFadeStartSong) OptionsForm::setText(start, start->itemText(i));
}

}  // namespace

// DJ Tools and Logging go into GeneralMAIN, the hardware frame and Tags into GeneralRIGHT; the
// calls set the order in which frames are added to each. All four must be built before
// fillGeneralAndPlaylistPages looks up their controls.
void buildGeneralPage(OptionsForm& form) {
  buildDjTools(form);
  buildLogging(form);
  buildHardwareFrame(form);
  buildTags(form);
}

void buildZorbPage(OptionsForm& form) {
  QGroupBox* f = form.addFrame(QStringLiteral("frmGeneralZorb"), QStringLiteral("Zorb Amber Mobile"), QStringLiteral("ZorbMAIN"), 3255, 840);
  // This is the same setting as "Accurate MP3 Time" on the Debug page, under another control name.
  OptionsForm::bindCheck(form.addCheck(f, QStringLiteral("chkAccurateMP3Time"), QStringLiteral("Accurate MP3 Time Reading"), 120, 240, 3015, kZorb),
               settings.accurateMp3Time);
  auto* daylight = form.addCheck(f, QStringLiteral("chkDayLightSkin"), QStringLiteral("Daylight Skin"), 120, 480, 3015, kZorb);
  // Only pendingSkin is written, and only when daylightSkinChoice finds a skin for the wanted
  // state; currentSkin is left as it is.
  daylight->Click = [daylight] {
    if (const auto skin = options::daylightSkinChoice(zorbSkins, currentSkin, daylight->selected())) pendingSkin = *skin;
  };
  auto* waitlist = form.addCheck(f, QStringLiteral("chkDeleteWaitlistOnLoad0"), QStringLiteral("Delete Waitlist tracks on load"), 120,
                                 720, 3015, kZorb);
  OptionsForm::bindCheck(waitlist, settings.deleteWaitlistOnLoad);
}

void fillZorbPage(OptionsForm& form) {
  form.control<controls::SimpleCheckBox>(QStringLiteral("chkAccurateMP3Time"))->setSelected(settings.accurateMp3Time);
  // The box counts as checked for any current skin other than the normal and the wide one, not
  // just for a particular daylight skin.
  form.control<controls::SimpleCheckBox>(QStringLiteral("chkDayLightSkin"))
      ->setSelected(currentSkin != zorbSkins.normal && currentSkin != zorbSkins.wide);
  form.control<controls::SimpleCheckBox>(QStringLiteral("chkDeleteWaitlistOnLoad0"))->setSelected(settings.deleteWaitlistOnLoad);
}

// Fills the General page in two parts, its own frames and the hardware frame, and then the
// playlist page. The Zorb page is not included and has its own fill above.
void fillGeneralAndPlaylistPages(OptionsForm& form) {
  fillGeneral(form);
  fillHardwareFrame(form);
  fillPlaylistPage(form);
}

}  // namespace turnova
