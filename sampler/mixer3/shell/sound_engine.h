#pragma once
// InitSoundEngine: starts the output the settings choose. The desktop driver names play
// through the engine's device path (PortAudio devices), "ASIO - " names through the
// low-latency driver set-up (JACK); the mixing-quality text becomes the level every deck load
// passes on, and a running sampler restarts at the output's rate. Runs at start-up, from the
// options dialog and from the output watchdog. User-interface thread only.
#include <QString>

namespace turnova {

// The engine calls of the device path; the real one binds deckcore's exports.
class SoundEngineOutput {
 public:
  virtual ~SoundEngineOutput() = default;
  virtual int initWavoSoundEngine(int twoDevices, int driverKind, int qualityLevel, int device1, int device2,
                                  int bufferMs, int exclusive, int sampleRate, int channels, int oneDeckPerDevice,
                                  char* message) = 0;
  virtual void closeWavoSoundEngine() = 0;
  virtual double getSoundEngineSamplerate() = 0;
  virtual int dsp_asio_setSamplerate(int rate) = 0;
  virtual void sampler_Close() = 0;
  virtual void dsp_asio_closePlayer(int slot, int deleteFlag) = 0;
};
// The output in force: deckcore's unless another was set (tests); null puts deckcore's back.
SoundEngineOutput& soundEngineOutput();
void setSoundEngineOutput(SoundEngineOutput* output);

// Bytes of the message buffer the engine fills on a start.
inline constexpr int kEngineMessageBytes = 257;

inline int mixingQualityLevel = 7;
inline bool soundEngineRunning = false;
// The driver whose failure was last shown, so a retried driver shows its box once.
inline QString lastFailedDriver;
inline bool samplerStarted = false;

void InitSoundEngine();
// A first start's output, chosen by what works: a running JACK server, else the desktop's
// default device, else the null output; one line on the console says which. No box is shown.
void startFirstOutput();
// Whether name (outputDriver when empty) is one of the desktop drivers, case counting.
bool isWindowsAudioDriver(const QString& name = QString());
// The quality level of a mixing-quality text; an unknown text gives the level the machine's
// processor count chooses and is rewritten to that level's text.
int qualityLevelFor(QString& mixingQuality, int processors);

}  // namespace turnova
