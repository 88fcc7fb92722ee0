#pragma once
// The second front end's mixer state: sample rate, master and cue-master volume, the common cue
// level, the crossfader and the video crossfader with their glide targets, and the crossfader
// curve. It holds the four decks (the application object creates them) and re-applies every
// deck's gains when something changes what a deck should sound like. The application object is
// a mixer; decks and tests reach the mixer alone.
//
// Threads: the window thread only. Setters change ramp targets, which the audio threads read and
// glide towards themselves, so no lock is taken.
#include <functional>
#include <string>
#include <vector>

namespace deckcore {

class EffectGroup;
struct FrontEndSettings;
class Sampler;
class SkinInterface;
class TurnovaPlayer;

// One audio device as the mixer sees it (the front end's audio devices are these).
struct MixerDevice {
  virtual ~MixerDevice() = default;
  virtual bool isOpen() const = 0;
  virtual double loadFigure() const = 0;  // callback time per buffer period, 0..1
  virtual bool isMainOutput() const = 0;
  virtual bool servesDeck(int deck) const = 0;
};

class TurnovaMixer {
 public:
  TurnovaMixer();
  virtual ~TurnovaMixer();
  TurnovaMixer(const TurnovaMixer&) = delete;
  TurnovaMixer& operator=(const TurnovaMixer&) = delete;

  // Creates the four decks (indexes 0 to 3) with the sides of a fresh start: video sides 1 and 2
  // on decks 0 and 1, then crossfader sides 1 and 2; decks 2 and 3 unassigned.
  void createDecks();
  // Deletes the decks (the application's teardown decides when).
  void destroyDecks();

  double getSampleRate() const { return sampleRate_; }
  // A device starting with a rate: without the external mixer only the main output counts.
  void setSampleRate(MixerDevice* device, double rate);
  double getDeckSampleRate(int deck) const { return deckSampleRates_[deck & 3]; }
  // Sum of the load figures of the open devices.
  double getCpuUsage() const;

  double getMasterVolume() const { return masterVolume_; }
  void setMasterVolume(double v);
  double getCueMasterVolume() const { return cueMasterVolume_; }
  void setCueMasterVolume(double v);
  // Deck 0's remembered cue level.
  double getCueAllChannels() const;
  // Every deck remembers v (at least 0.05); decks whose cue is on take it at once.
  void setCueAllChannels(double v);

  double getCrossfader(bool target) const { return target ? crossfaderTarget_ : crossfader_; }
  void setCrossfader(bool target, double position);
  double getVideoCrossfader(bool target) const { return target ? videoCrossfaderTarget_ : videoCrossfader_; }
  void setVideoCrossfader(double position, bool target);
  // Gain of a side at a position, for a curve type (negative: the configured one).
  double getCrossfaderGain(double position, int curveType, int side) const;

  // Equaliser type 1 on every deck's chain and every sampler slot.
  void initEqType();
  // Re-applies every deck's gains.
  void reapplyDecks();

  // The clock of the decks' live-input position (timeGetExactTime; tests inject one).
  std::function<double()> clock;

  TurnovaPlayer* players[4] = {};
  EffectGroup* masterEffects = nullptr;  // the master chain, owned by the application
  Sampler* sampler = nullptr;            // owned by the application
  SkinInterface* skinInterface = nullptr;  // the skin's interface; none before the skin exists
  std::vector<MixerDevice*> audioDevices;  // the open audio devices, in list order; not owned

  // Settings kept in config.xml.
  bool useExternalMixer = false;  // USEEXTERNALMIXER
  int crossfaderType = 0;         // CROSSFADERTYPE
  double crossfaderCurve = 0.0;   // CROSSFADERCURVE
  double crossfaderSpeed = 1.0;   // CROSSFADERSPEED, seconds of a whole glide
  bool crossfaderDisabled = false;  // DISABLECROSSFADER
  bool cuePreFx = false;            // CUEPREFX: headphones take the deck before its chain
  // Switches of the skin's actions.
  bool videoCrossfaderFollows = true;
  bool crossfadersLocked = false;  // crossfaderslock: a deck's video side follows its side
  bool automixRunning = false;
  int eqType = 0;  // EQTYPE
  bool synchronizedLoop = false;  // synchronizedloop: engine loops keep their length in beats
  // The application's settings the decks read (cue mode, loop start, vinyl loop behaviour, jog
  // spin detection); the decks take the defaults while none is set.
  const FrontEndSettings* settings = nullptr;
  // Makes a tab current for a deck on every connected controller; none for the bare mixer.
  std::function<void(const std::string& tab, int deck)> selectControllerTab;

 private:
  bool ownsDecks_ = false;
  double sampleRate_ = 48000;
  double deckSampleRates_[4] = {48000, 48000, 48000, 48000};
  double masterVolume_ = 1.0;
  double cueMasterVolume_ = 0.0;
  double crossfader_ = 0.5, crossfaderTarget_ = 0.5;
  double videoCrossfader_ = 0.5, videoCrossfaderTarget_ = 0.5;
};

}  // namespace deckcore
