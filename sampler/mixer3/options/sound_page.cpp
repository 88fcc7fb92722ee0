// The Sound page: mixing quality and mono output (both restart the output at OK), memory per
// stream, the equaliser type (at once), auto-gain, DC filter, limiter, volume with pitch, the
// headphone tap before or after the effects (at once), master tempo at start and the
// recording qualities. User-interface thread only.
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>

#include "controls/simple_controls.h"
#include "decks/deck_engine.h"
#include "decks/deck_state.h"
#include "options/option_values.h"
#include "options/options_form.h"
#include "options/options_pages.h"
#include "options/options_services.h"
#include "shell/settings.h"

namespace turnova {
namespace {

// Carried by each control of the page; its two frames carry the same word with MAIN added.
const QString kTag = QStringLiteral("Sound");
// The deck player's parameter: its gain follows its speed.
constexpr int kGainFollowsSpeed = 36;

// A memory box: megabytes to bytes, a number above 1024 shown as 1024.
void memoryBox(OptionsForm& form, QLineEdit* box, int& setting) {
  // Shared by the two memory boxes. The setting is held by reference, so it must outlive the form;
  // both callers pass fields of the global settings.
  form.onChange(box, [&form, box, &setting](const QString& text) {
    if (form.filling) return;
    const auto choice = options::memoryPerStreamFrom(text);
    // A text that yields no amount leaves the last stored value in force, so the box may hold
    // something unusable for a moment while the user types.
    if (!choice) return;
    // Rewriting the box changes its text, so this handler can run again with 1024. That is not
    // above the limit, so the repeat stops there, and both runs store the same amount.
    if (choice->capped) box->setText(QStringLiteral("1024"));
    // The cap keeps the cast within range: 1024 megabytes of 1,048,576 bytes each are
    // 1,073,741,824, below the int maximum of 2,147,483,647.
    setting = static_cast<int>(choice->bytes);
  });
}

}  // namespace

// Creates the controls and wires each to its setting, leaving the values to fillSoundPage. Each
// change handler does nothing while form.filling is set, since the text then comes from the
// settings and must not count as a user's change.
void buildSoundPage(OptionsForm& form) {
  QGroupBox* frame = form.addFrame(QStringLiteral("Frame7"), QStringLiteral("Sound Configuration"),
                                   QStringLiteral("SoundMAIN"), 6255, 3495);
  form.addLabel(frame, QStringLiteral("Mixer :"), 120, 240, kTag);
  QComboBox* mixer = form.addCombo(frame, QStringLiteral("Combo3"), 1320, 240, 1455,
                                   {QStringLiteral("Extreme Quality"), QStringLiteral("Highest Quality"),
                                    QStringLiteral("High Quality"), QStringLiteral("Normal Quality")},
                                   true, kTag, QStringLiteral("Mixing Quality"));
  form.onChange(mixer, [&form](const QString& text) {
    if (form.filling) return;
    settings.mixerQuality = text;
    // Only marks the output as changed. Restarting it here would interrupt the sound for each
    // entry the user tries.
    form.outputChanged = true;
  });
  form.addLabel(frame, QStringLiteral("Output :"), 120, 600, kTag);
  QComboBox* mono = form.addCombo(frame, QStringLiteral("cmbMonoOutput"), 1320, 600, 1455,
                                  {QStringLiteral("Mono"), QStringLiteral("Stereo")}, true, kTag,
                                  QStringLiteral("Stereo/Mono"));
  form.onChange(mono, [&form](const QString& text) {
    if (form.filling) return;
    settings.monoOutput = options::monoFrom(text);
    // Set even when the text reads as the mode already stored, since the old value is not
    // compared.
    form.outputChanged = true;
  });
  form.addLabel(frame, QStringLiteral("ASIO CPU Load"), 120, 960, kTag);
  QLineEdit* cpu = form.addText(frame, QStringLiteral("txtASIOCPULoad"), 1320, 960, 1095, 4, kTag);
  form.addLabel(frame, QStringLiteral("%"), 2460, 990, kTag);
  form.onChange(cpu, [&form](const QString& text) {
    if (form.filling) return;
    // A text that gives no load is dropped and the previous load stays stored; the box itself is
    // not corrected.
    if (const auto load = options::cpuLoadFrom(text)) settings.asioCpuLoad = *load;
  });
  form.addLabel(frame, QStringLiteral("Memory per stream"), 126, 1512, kTag);
  memoryBox(form, form.addText(frame, QStringLiteral("Text6"), 480, 1800, 615, 6, kTag), settings.memoryPerStream);
  form.addLabel(frame, QStringLiteral("MB"), 1140, 1830, kTag);
  form.addLabel(frame, QStringLiteral("Maximum Memory per stream"), 120, 2400, kTag);
  memoryBox(form,
            form.addText(frame, QStringLiteral("txtASIOMaxMemory"), 480, 2640, 615, 6, kTag,
                         QStringLiteral("If more memory is needed to load a song, streaming asio mode is used instead")),
            settings.asioMaxMemory);
  form.addLabel(frame, QStringLiteral("MB"), 1140, 2670, kTag);

  form.addLabel(frame, QStringLiteral("Equalizer Type"), 3120, 240, kTag);
  QComboBox* eq = form.addCombo(frame, QStringLiteral("Combo10"), 4440, 240, 1575,
                                {QStringLiteral("Shelving"), QStringLiteral("Passing"), QStringLiteral("Full Spectrum"),
                                 QStringLiteral("4-Band")},
                                true, kTag,
                                QStringLiteral("How the equalizer works, you should try both and see which one you like best"));
  form.onChange(eq, [&form](const QString& text) {
    if (form.filling) return;
    // Stored first, because SetEqualizerFrequencies takes no argument and has to find the new type
    // in the settings.
    settings.eqType = options::eqTypeFrom(text);
    // The frequencies are set once for the new type, and only then is the equaliser applied again
    // to decks 0 to 3. Turned round, the decks would be reapplied before the frequencies had
    // changed.
    optionsServices().SetEqualizerFrequencies();
    for (int deck = 0; deck < 4; ++deck) optionsServices().reapplyEqualizer(deck);
  });
  // A bound check box only writes its setting. Boxes that must also reach the engine or the
  // services have a Click handler of their own further down.
  OptionsForm::bindCheck(form.addCheck(frame, QStringLiteral("chkAutoGain"), QStringLiteral("Auto-Gain (ReplayGain)"), 3120, 720, 2895, kTag),
               settings.autoGain);
  form.addLabel(frame, QStringLiteral("Pre-Amp:"), 3480, 1080, kTag);
  QLineEdit* preAmp = form.addText(frame, QStringLiteral("txtAutoGainPreAmp"), 4200, 1080, 615, 0, kTag);
  form.addLabel(frame, QStringLiteral("dB"), 4860, 1110, kTag);
  form.onChange(preAmp, [&form](const QString& text) {
    if (form.filling) return;
    // As with the CPU load, an unusable text leaves the stored gain alone, for example when the
    // box has just been emptied to type a new number.
    if (const auto db = options::preAmpFrom(text)) settings.autoGainPreAmp = *db;
  });
  OptionsForm::bindCheck(form.addCheck(frame, QStringLiteral("chkReplayGainCalc"), QStringLiteral("Real Time calculation"), 3480, 1440,
                             2535, kTag,
                             QStringLiteral("When enabled, the gain will be calculated while loading the song (uses a lot of CPU!)")),
               settings.replayGainRealtime);
  OptionsForm::bindCheck(form.addCheck(frame, QStringLiteral("chkDCFilterEnabled"), QStringLiteral("DC Filter"), 3120, 1800, 2895, kTag,
                             QStringLiteral("A DC Filter filters extremely low tones from the sound to protect your speakers "
                                            "and amplifier (recommended to leave this on)")),
               settings.dcFilter);
  OptionsForm::bindCheck(form.addCheck(frame, QStringLiteral("chkLimiterEnabled"), QStringLiteral("0dB limiter"), 3120, 2040, 2895, kTag,
                             QStringLiteral("When the sound goes into clipping, the limiter makes sure the sound level is "
                                            "lowered to improve sound quality")),
               settings.limiter);
  auto* adapt = form.addCheck(frame, QStringLiteral("chkAdaptVolumeWithPitch"), QStringLiteral("Adapt volume with pitch (Vinyl mode)"),
                              3120, 2400, 2895, kTag,
                              QStringLiteral("On real vinyl, the volume increases when the sound is played faster, and "
                                             "decreases when playing slower"));
  // Stores the choice and passes it on to the decks at once, whether or not they are playing.
  adapt->Click = [adapt] {
    settings.adaptVolumeWithPitch = adapt->selected();
    for (int deck = 0; deck < 4; ++deck) {
      // A line input has no speed to follow.
      if (players[static_cast<std::size_t>(deck)].sourceKind == kSourceLineInput) continue;
      // The parameter is a switch sent as a number: 1.0 lets the gain follow the speed, 0.0 turns
      // that off.
      deckEngine().dsp_asio_setPlayerParameter(deck, kGainFollowsSpeed, adapt->selected() ? 1.0 : 0.0, 0, 0);
    }
  };
  auto* cueBefore = form.addCheck(frame, QStringLiteral("chkCueBeforeEffects"), QStringLiteral("Cue output before effects and eq"),
                                  3120, 2760, 2895, kTag,
                                  QStringLiteral("When enabled, effects and equalizer are not applied on the headphone output"));
  // The box says "before" while the setting says "after", so the two are opposites. With
  // cueAfterEffects true the box is clear; a click flips the setting to false and the box ends up
  // ticked.
  cueBefore->Click = [cueBefore] {
    // Mode -1 asks for a switch to the other state rather than naming one, so the result is known
    // only after the call.
    optionsServices().SetEffectPFL(-1);
    // The mark is taken from the setting after the call, not from the click, so it shows the state
    // that really holds even if the two had drifted apart.
    cueBefore->setSelected(!settings.cueAfterEffects);
  };
  OptionsForm::bindCheck(form.addCheck(frame, QStringLiteral("chkMasterTempoDefault"), QStringLiteral("Enable Master Tempo on startup"), 3120,
                             3120, 2895, kTag),
               settings.masterTempoOnStartup);

  QGroupBox* recording = form.addFrame(QStringLiteral("Frame10"), QStringLiteral("Recording Quality"),
                                       QStringLiteral("SoundMAIN"), 6255, 855);
  form.addLabel(recording, QStringLiteral("MP3 Quality :"), 120, 360, kTag);
  QComboBox* mp3 = form.addCombo(recording, QStringLiteral("Combo11"), 1440, 360, 855,
                                 {QStringLiteral("128"), QStringLiteral("160"), QStringLiteral("192"), QStringLiteral("320")},
                                 true, kTag);
  form.onChange(mp3, [&form](const QString& text) {
    if (form.filling) return;
    // The setting changes only when the text gives a bitrate; otherwise recordings keep the
    // previous one.
    if (const auto kbps = options::mp3QualityFrom(text)) settings.mp3RecordingBitrate = *kbps;
  });
  form.addLabel(recording, QStringLiteral("Ogg Quality :"), 3240, 360, kTag);
  QComboBox* ogg = form.addCombo(recording, QStringLiteral("Combo12"), 4440, 360, 855,
                                 {QStringLiteral("2.00"), QStringLiteral("3.00"), QStringLiteral("4.00"), QStringLiteral("5.00"),
                                  QStringLiteral("6.00")},
                                 true, kTag);
  form.onChange(ogg, [&form](const QString& text) {
    if (form.filling) return;
    // Handled like the MP3 bitrate: no quality read, nothing stored.
    if (const auto q = options::oggQualityFrom(text)) settings.oggRecordingQuality = *q;
  });
}

// Shows the stored values in the controls, found by the names given in buildSoundPage. Where a
// handler turns text into a stored value, the reverse conversion is used here.
void fillSoundPage(OptionsForm& form) {
  form.showText("Combo11", QString::number(settings.mp3RecordingBitrate));
  form.showText("Combo12", QString::number(settings.oggRecordingQuality));
  form.showText("Combo3", settings.mixerQuality);
  // Stored in bytes but shown in megabytes, the unit memoryBox reads back.
  form.showText("Text6", options::megabytesText(settings.memoryPerStream));
  form.showText("txtASIOMaxMemory", options::megabytesText(settings.asioMaxMemory));
  form.showText("txtASIOCPULoad", QString::number(settings.asioCpuLoad));
  form.showChecked("chkAutoGain", settings.autoGain);
  form.showChecked("chkReplayGainCalc", settings.replayGainRealtime);
  form.showText("txtAutoGainPreAmp", QString::number(settings.autoGainPreAmp));
  // The words must match the entries of the combo, since monoFrom turns the same texts back into
  // the setting.
  form.showText("cmbMonoOutput", settings.monoOutput ? QStringLiteral("Mono") : QStringLiteral("Stereo"));
  form.showText("Combo10", options::eqTypeText(settings.eqType));
  form.showChecked("chkDCFilterEnabled", settings.dcFilter);
  form.showChecked("chkLimiterEnabled", settings.limiter);
  form.showChecked("chkAdaptVolumeWithPitch", settings.adaptVolumeWithPitch);
  // Inverted, as in the Click handler of this box.
  form.showChecked("chkCueBeforeEffects", !settings.cueAfterEffects);
  form.showChecked("chkMasterTempoDefault", settings.masterTempoOnStartup);
}

}  // namespace turnova
