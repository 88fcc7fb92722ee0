/*
 * Connects the options dialog to the rest of the program. Callers fetch one shared object through
 * optionsServices(), and its virtual methods mostly pass straight on to free functions, the engine
 * or the windows, a few adding a range check, a unit conversion or a fixed argument. A replacement
 * put in with setOptionsServices() takes over at the next fetch, so a reference kept from before
 * still leads to the old object. The installed pointer is plain shared state without a lock.
 */
#include "options/options_services.h"

#include <QProcess>
#include <QStandardPaths>

#include <array>

#include "bindings/midi_clock_out.h"
#include "bindings/midi_dispatch.h"
#include "bindings/midi_setup_windows.h"
#include "controllers/controllers.h"
#include "controls/custom_list_box.h"
#include "deckcore/itunes.h"
#include "deckcore/output.h"
#include "decks/asio_setup.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "decks/deck_engine.h"
#include "effects/deck_effects.h"
#include "library/playlist_window.h"
#include "options/device_probe.h"
#include "shell/deck_titles.h"
#include "shell/deckcore_binding.h"
#include "shell/exact_time.h"
#include "shell/exit_helpers.h"
#include "shell/main_loop.h"
#include "shell/settings.h"
#include "shell/sound_engine.h"
#include "skin/object_ids.h"
#include "skin/skin_drops.h"
#include "skin/value_engine.h"
#include "tags/tag_database.h"
#include "vinyl/vinyl_control.h"

TNV_DECKCORE_IMPORT(dsp_asio_getASIOParameter)
TNV_DECKCORE_IMPORT(dsp_asio_canSamplerate)
TNV_DECKCORE_IMPORT(iTunesGetNbPlaylists)

namespace turnova {
namespace {

// Not owned: whoever installs an object keeps it alive and sets null again before destroying it.
OptionsServices* installed = nullptr;

}  // namespace

OptionsServices& optionsServices() {
  static OptionsServices own;
  return installed ? *installed : own;
}
void setOptionsServices(OptionsServices* services) { installed = services; }

void OptionsServices::closeSoundEngine() { turnova::closeSoundEngine(false); }
void OptionsServices::waitMs(int ms) { turnova::waitMs(ms, false); }
// The turnova:: prefix matters in these forwarders: inside the class the bare name finds the
// member first, so this one would call itself without end.
void OptionsServices::InitSoundEngine() { turnova::InitSoundEngine(); }
void OptionsServices::InitASIO(bool quiet) { turnova::InitASIO(quiet); }
void OptionsServices::applyAsioChannels(bool quiet) { turnova::applyAsioChannels(quiet); }
void OptionsServices::LoadSong(int deck) { turnova::LoadSong(deck, 0, 1); }
void OptionsServices::startVinylControl(int deck, int input, int kind) { turnova::startVinylControl(deck, input, kind); }
void OptionsServices::stopVinylControl(int deck) { turnova::stopVinylControl(deck); }
bool OptionsServices::decodedAt(int deck, double positionMs) {
  const DeckState& d = players[static_cast<std::size_t>(deck)];
  // Without a sample rate the position can't be turned into frames, so the answer is yes and a
  // caller waiting for the decoder isn't held up.
  if (d.fileSampleRate <= 0) return true;
  // The player's parameters 2 and 7: the track's length and the frames decoded so far.
  const double length = deckEngine().dsp_asio_getPlayerParameter(deck, 2, 0, 0);
  const double decoded = deckEngine().dsp_asio_getPlayerParameter(deck, 7, 0, 0);
  constexpr double kAheadSeconds = 0.25;
  // Both sides are in frames. At 44100 Hz and 10000 ms the target is 10.25 s, or 452025 frames; in
  // a track of 450000 frames the minimum lowers it to 450000, since the decoder can't get past the
  // end.
  return decoded >= std::min(length, (positionMs / 1000.0 + kAheadSeconds) * d.fileSampleRate);
}
void OptionsServices::pauseMs(int ms) { accurateSleepMs(ms); }

QStringList OptionsServices::asioDriverNames() {
  QStringList names;
  getAsioDriverNames(names);
  return names;
}
void OptionsServices::probeDevices() { turnova::probeDevices(); }
bool OptionsServices::devicesProbing() { return turnova::devicesProbing(); }
std::optional<QString> OptionsServices::audioDeviceName(int device) {
  // In exclusive mode the engine numbers the cards' own devices.
  const ProbedDevices probed = probedDevices();
  // The reference points into the local probed, which therefore has to stay a named variable until
  // the name is copied out below.
  const QStringList& names = settings.exclusiveMode ? probed.cardOutputs : probed.outputs;
  // With three names, devices 0 to 2 give a name; a negative number or 3 gives nothing.
  return device >= 0 && device < names.size() ? std::optional<QString>(names[device]) : std::nullopt;
}
std::optional<QString> OptionsServices::recorderDeviceName(int device) {
  const QStringList names = probedDevices().recorders;
  return device >= 0 && device < names.size() ? std::optional<QString>(names[device]) : std::nullopt;
}
double OptionsServices::asioParameter(int id) { return dc::dsp_asio_getASIOParameter(id); }
bool OptionsServices::canSampleRate(int rate) { return dc::dsp_asio_canSamplerate(rate) != 0; }
bool OptionsServices::asioRunning() { return asioOpen; }

bool OptionsServices::startJackControlProgram() {
  // Tried in this order. A program that is found but fails to start doesn't end the search; the
  // next one gets its turn.
  for (const char* program : {"qjackctl", "cadence", "jack-config"}) {
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(program));
    if (!path.isEmpty() && QProcess::startDetached(path, {})) return true;
  }
  return false;
}

void OptionsServices::SetEqualizerFrequencies() { turnova::SetEqualizerFrequencies(); }
void OptionsServices::reapplyEqualizer(int deck) {
  // Setting the low band to what it is recomputes the deck's equaliser for the new type.
  const QString band = QStringLiteral("eq_low");
  skinSetValue(kValueEffect, band, skinGetValue(kValueEffect, band, deck), deck);
}
void OptionsServices::SetEffectPFL(int mode) { turnova::SetEffectPFL(mode); }
void OptionsServices::SetCrossfader(float position, bool keepTarget) { turnova::SetCrossfader(position, keepTarget); }
void OptionsServices::setDeckTitle(int deck) { turnova::setDeckTitle(deck, QString()); }
void OptionsServices::openInExplorer(const QString& folder) { turnova::openInExplorer(folder, true); }

void OptionsServices::setColumnMode(bool) { frmPlaylist::setColumnMode(); }
void OptionsServices::updateGraphicMode() { frmPlaylist::updateGraphicMode(); }
void OptionsServices::applyListFormat(int list, const QString& format) {
  // Any number other than 1 means the second list.
  CustomListBox& box = list == 1 ? frmPlaylist::LB1() : frmPlaylist::LB2();
  // In column mode the format is dropped, not remembered, so it has to be applied again once the
  // list has left that mode. The redraw follows in both cases.
  if (!box.ColumnMode) box.PrintString = format;
  box.RedrawListbox(true);
}
int OptionsServices::iTunesPlaylistCount() { return dc::iTunesGetNbPlaylists(); }
void OptionsServices::stopinitItunesPlaylists() { engineFolderExports().stopinitItunesPlaylists(); }
void OptionsServices::initItunesPlaylists(const QString& path) { engineFolderExports().initItunesPlaylists(path); }

void OptionsServices::openMidiDevices() { turnova::openMidiDevices(); }
void OptionsServices::closeMidiDevices() { turnova::closeMidiDevices(); }
void OptionsServices::midiOutClockStart() { turnova::midiOutClockStart(); }
void OptionsServices::midiOutClockStop() { turnova::midiOutClockStop(); }
bool OptionsServices::controllerConnected(const QString& form) {
  // This one model is asked directly; the other form names go to the general lookup.
  return form == u"frmHID" ? frmHID::XP10_Connected() : turnova::controllerConnected(form);
}
void OptionsServices::btnConnect_Click(const QString& form) { turnova::btnConnect_Click(form); }
void OptionsServices::showForm(const QString& form) { showControllerWindow(form); }
void OptionsServices::hideForm(const QString& form) { hideControllerWindow(form); }
void OptionsServices::unloadForm(const QString& form) { unloadControllerModel(form); }
void OptionsServices::showMidiBindingEditor() { showMidiSetupWindow(); }
void OptionsServices::showMidiDeviceSetup(bool refill) {
  if (refill) {
    showDeviceSetupWindow();
    return;
  }
  DeviceSetupWindow& w = frmMidi2();
  // Showing a window that is already open doesn't bring it forward, hence the raise and the
  // activation after it.
  w.show();
  w.raise();
  w.activateWindow();
}

}  // namespace turnova
