#pragma once
// What the options dialog asks of the rest of the program: the output restart, the engine's
// device facts, the decks' equaliser and headphone tap, the playlist window, the MIDI devices
// and the controller models. The installed services answer with the program's own unless a
// test puts a recording double in place (deck transport goes through deckActions(), engine
// parameters through deckEngine(), both faked the same way). User-interface thread only.
#include <QString>
#include <QStringList>

#include <optional>

namespace turnova {

class OptionsServices {
 public:
  virtual ~OptionsServices() = default;
  // The output restart.
  virtual void closeSoundEngine();
  virtual void waitMs(int ms);
  virtual void InitSoundEngine();
  virtual void InitASIO(bool quiet);
  virtual void applyAsioChannels(bool quiet);
  virtual void LoadSong(int deck);
  virtual void startVinylControl(int deck, int input, int kind);
  virtual void stopVinylControl(int deck);
  // The deck's track is decoded from that place on (a little past it) or to its end; a pause
  // while waiting for that.
  virtual bool decodedAt(int deck, double positionMs);
  virtual void pauseMs(int ms);
  // Device facts: the engine's low-latency drivers (element 0 empty), output and recording
  // devices of the device library by number (nothing past the last; the outputs are the cards'
  // own devices while exclusiveMode is set) as the last probe of them found them, the open
  // driver's facts and whether it takes a rate. A probe of the devices is asked for (it runs off
  // this thread, none when one still runs) and whether one still runs.
  virtual QStringList asioDriverNames();
  virtual void probeDevices();
  virtual bool devicesProbing();
  virtual std::optional<QString> audioDeviceName(int device);
  virtual std::optional<QString> recorderDeviceName(int device);
  virtual double asioParameter(int id);
  virtual bool canSampleRate(int rate);
  virtual bool asioRunning();
  // A JACK control program started, false when none is on the path.
  virtual bool startJackControlProgram();
  // Decks and mixer.
  virtual void SetEqualizerFrequencies();
  virtual void reapplyEqualizer(int deck);
  virtual void SetEffectPFL(int mode);
  virtual void SetCrossfader(float position, bool keepTarget);
  virtual void setDeckTitle(int deck);
  virtual void openInExplorer(const QString& folder);
  // The playlist window.
  virtual void setColumnMode(bool on);
  virtual void updateGraphicMode();
  // list 1 the playlist (LB1), 2 the file list (LB2): the format becomes its print string
  // unless the list shows columns; then it redraws.
  virtual void applyListFormat(int list, const QString& format);
  virtual int iTunesPlaylistCount();
  virtual void stopinitItunesPlaylists();
  virtual void initItunesPlaylists(const QString& path);
  // MIDI and the controller models (by form name, "frmBCD2000").
  virtual void openMidiDevices();
  virtual void closeMidiDevices();
  virtual void midiOutClockStart();
  virtual void midiOutClockStop();
  virtual bool controllerConnected(const QString& form);
  virtual void btnConnect_Click(const QString& form);
  // A model's settings window shown (made at its first use), hidden, or unloaded with its
  // driver's run-time state.
  virtual void showForm(const QString& form);
  virtual void hideForm(const QString& form);
  virtual void unloadForm(const QString& form);
  // The MIDI binding editor (frmMidi); the MIDI device setup window (frmMidi2), its device
  // list read again when refill is set.
  virtual void showMidiBindingEditor();
  virtual void showMidiDeviceSetup(bool refill);
};

OptionsServices& optionsServices();
void setOptionsServices(OptionsServices* services);  // null: the program's own again

}  // namespace turnova
