#pragma once
// The sampler's slots as the main program sees them: six CSample objects (slots 0-5; the
// sampler window shows the first five) over the engine sampler's first six of its eight slots.
// A slot keeps what the rest of the program needs to know (its file and tag, whether it holds a
// capture from a deck, its speed, bend and volumes, the deck whose volume it follows) and wraps
// the engine calls for its slot. Everything runs on the user-interface thread; the engine
// renders the slots on its audio thread and is only reached through samplerEngine().
#include <QString>

#include <array>
#include <memory>

namespace turnova {

class CID3v2Tag;

// Sampler slots re-apply their main volume (which includes the master volume).
void refreshSamplerMainVolumes();

// Player parameter ids of a slot (and of a deck, read for captures).
namespace slot_parameter {
inline constexpr int kPlayState = 0, kPosition = 1, kLength = 2, kSampleRate = 4, kSpeed = 5, kRepeat = 8,
                     kOverview = 10, kLoopIn = 13, kLoopOut = 15, kLoopOn = 16, kKeyLockTempo = 44;
}

class CSample {
 public:
  std::shared_ptr<CID3v2Tag> Tag;  // none: reads as an empty tag (BPM 0)
  QString file;                     // the file loaded, or the deck's file a capture came from
  QString audioFile;                // the file the slot plays (a set's n.wav for a restored capture)
  bool isLoop = false;              // holds a capture from a deck
  int outputToPlayer = -1;          // deck 0-3 whose volume the slot follows; -1 none
  double srcLoopStart = 0.0, srcLoopEnd = 0.0;  // the captured range, frames of the deck's file
  double Pitch = 1.0;               // the speed ratio last sent
  bool changed = false;             // changed since last saved or loaded as part of a set

  void Init(int slotNb);
  // Pauses the slot and forgets its file and tag; the engine keeps the audio.
  void CloseSample();
  // Mode 5 bends by pos (rate and direction), mode 0 ends the bend; param is not used.
  void setPitchMode(int mode, double pos, int param);
  void setPitch(double pit, double fadeTime);
  void Update(double deltatime);
  // A negative volume re-sends the stored one.
  void setMainVolume(double vol);
  void setCueVolume(double vol);
  void setOutputChannel(int chan);
  int getOutputChannel() const { return outputChannel_; }
  double getMainVolume() const { return mainVolume_; }
  double getCueVolume() const { return cueVolume_; }
  void updatePitch(double deltatime);
  void LoadSample(const QString& path);
  // Captures the deck's active loop (decks 0-3, 4 the preview player).
  void CreateFromLoop(int player);
  // Captures frames [startSample, endSample) of the deck's file.
  void CreateFromPlayerPart(int player, double startSample, double endSample);
  double getparameter(int param, int specifier) const;
  void setparameter(int param, double value, double specifier);
  // At least 6; with afterResample at the slot's current speed.
  double getBPM(bool afterResample);
  // Switches a loop of four beats on, or the loop off.
  void setLoop(double nbBeats);
  double getTime() const;  // ms
  void setTime(double ms);

  int slotNumber() const { return slotNb_; }
  bool isLoaded() const { return loaded_; }
  int pitchMode() const { return pitchMode_; }
  // The slot's tag, made empty when it has none.
  CID3v2Tag& tag();

 private:
  void captureFromDeck(int player, double first, double end);

  int slotNb_ = 0;
  int outputChannel_ = 0;
  // A slot is heard at full volume until its volume is set; the headphones do not hear it.
  double mainVolume_ = 1.0, cueVolume_ = 0.0;
  bool inited_ = false;
  bool loaded_ = false;
  int pitchMode_ = 0;
  double savedPitch_ = 1.0;
  double bendAmount_ = 0.0;
  double bendStartTime_ = 0.0;
  bool keyLockByBend_ = false;
};

inline constexpr int kSampleSlots = 6;
inline std::array<std::unique_ptr<CSample>, kSampleSlots> samples;
// The slot object, made on first use (0-5; others throw std::out_of_range).
CSample& sample(int slot);

// Starts the engine sampler at the output's rate once per sound-engine start and initialises
// the six slots.
void initSampler();
// The per-frame work of every slot that exists.
void updateSamplerSlots();

}  // namespace turnova
