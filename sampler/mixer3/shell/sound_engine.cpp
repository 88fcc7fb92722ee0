/*
 * Opens and restarts the program's sound output, and picks one on a first start. InitSoundEngine
 * opens the driver named in the settings, while startFirstOutput tries JACK, then the desktop's
 * default device, then the null output. Both work out the mixing quality level first, because
 * startDeviceOutput hands it to the engine. The steps pass their choices to each other through the
 * global settings and leave the outcome in soundEngineRunning or asioOpen. Device engine calls go
 * through soundEngineOutput(), which can be pointed at another implementation.
 */
#include "shell/sound_engine.h"

#include <QByteArray>

#include <cstdio>

#include "deckcore/deck.h"
#include "deckcore/output.h"
#include "deckcore/sampler.h"
#include "decks/asio_setup.h"
#include "platform/audio/audio_device.h"
#include "platform/audio/output_drivers.h"
#include "platform/forms/prompter.h"
#include "sampler/sample_slot.h"
#include "shell/app_globals.h"
#include "shell/deckcore_binding.h"
#include "shell/engine_texts.h"
#include "shell/log.h"
#include "shell/machine_facts.h"
#include "shell/settings.h"
#include "shell/switches.h"

TNV_DECKCORE_IMPORT(initWavoSoundEngine)
TNV_DECKCORE_IMPORT(closeWavoSoundEngine)
TNV_DECKCORE_IMPORT(getSoundEngineSamplerate)
TNV_DECKCORE_IMPORT(dsp_asio_setSamplerate)
TNV_DECKCORE_IMPORT(sampler_Close)
TNV_DECKCORE_IMPORT(dsp_asio_closePlayer)
TNV_DECKCORE_IMPORT(dsp_asio_getASIOParameter)

namespace turnova {
namespace {

// Plain forwarding to the deckcore functions, used whenever no override is set.
class DeckcoreSoundEngineOutput final : public SoundEngineOutput {
 public:
  int initWavoSoundEngine(int twoDevices, int driverKind, int qualityLevel, int device1, int device2, int bufferMs,
                          int exclusive, int sampleRate, int channels, int oneDeckPerDevice, char* message) override {
    return dc::initWavoSoundEngine(twoDevices, driverKind, qualityLevel, device1, device2, bufferMs, exclusive,
                                   sampleRate, channels, oneDeckPerDevice, message);
  }
  void closeWavoSoundEngine() override { dc::closeWavoSoundEngine(); }
  double getSoundEngineSamplerate() override { return dc::getSoundEngineSamplerate(); }
  int dsp_asio_setSamplerate(int rate) override { return dc::dsp_asio_setSamplerate(rate); }
  void sampler_Close() override { dc::sampler_Close(); }
  void dsp_asio_closePlayer(int slot, int deleteFlag) override { dc::dsp_asio_closePlayer(slot, deleteFlag); }
};

SoundEngineOutput* outputOverride = nullptr;

QString shownDriver(const QString& stored) {
  return QString::fromStdString(tnv::platform::shownDriverName(stored.toStdString()));
}

// Opens the output described by the settings, so callers fill in driver, devices and mode
// beforehand. The result is left in soundEngineRunning. Modes 4 and 5 use two devices, and mode 4
// also asks for one deck per device.
void startDeviceOutput(int driverKind) {
  Settings& s = settings;
  const bool twoDevices = s.outputMode == 4 || s.outputMode == 5;
  // The stored buffer size counts steps of 6 ms: a setting of 10 requests 60 ms.
  const int bufferMs = 6 * s.outputBufferSize;
  writeLog(QStringLiteral("  Requested Buffersize : %1 ms").arg(bufferMs));
  // The engine writes a zero-terminated text; the last byte stays zero whatever it writes.
  QByteArray message(kEngineMessageBytes, '\0');
  // Modes 1 and 3 ask for six channels, every other mode for a stereo pair.
  const int channels = (s.outputMode == 1 || s.outputMode == 3) ? 6 : 2;
  const int result = soundEngineOutput().initWavoSoundEngine(
      twoDevices ? 1 : 0, driverKind, mixingQualityLevel, s.outputDevice1, s.outputDevice2, bufferMs,
      s.exclusiveMode ? 1 : 0, s.sampleRate, channels, s.outputMode == 4 ? 1 : 0, message.data());
  message[kEngineMessageBytes - 1] = '\0';
  const QString engineText = stringFromAnsiBytes(message);
  writeLog(QStringLiteral("  ") + engineText);
  if (result != 0) {
    writeLog(QStringLiteral("Error initializing Sound Engine: %1").arg(result));
    // One box per failing driver: repeated failures of the same driver are logged without asking
    // again. tryDesktopDevice relies on this test to stay quiet.
    if (s.outputDriver != lastFailedDriver) {
      lastFailedDriver = s.outputDriver;
      // The engine's own text names its internals: it goes to the log alone.
      tnv::platform::prompter().message(
          QStringLiteral("The sound output %1 could not be opened (error %2).\r\n"
                         "Choose another output driver or device on the In/Out page of the options.")
              .arg(shownDriver(s.outputDriver))
              .arg(result)
              .toStdString(),
          "Error initializing sound engine", tnv::platform::PromptButtons::Ok, tnv::platform::PromptIcon::Warning);
    }
    soundEngineRunning = false;
  } else {
    soundEngineRunning = true;
    // The engine may run at another rate than requested, so the setting takes the rate it reports,
    // fraction dropped. With 44100 requested and 48000.0 reported, 48000 is stored and passed on
    // below. After a failure the requested rate is passed on unchanged.
    s.sampleRate = static_cast<int>(soundEngineOutput().getSoundEngineSamplerate());
  }
  soundEngineOutput().dsp_asio_setSamplerate(s.sampleRate);
}

// The output a first start settles on, in one line on the console and in the log.
void tellOutput(const QString& line) {
  writeLog(line, true);
  std::fprintf(stderr, "%s\n", line.toUtf8().constData());
  std::fflush(stderr);
}

// The mode for an output of that many channels: a pair alone carries the master on both sides.
void fitModeToChannels(int channels) {
  if (channels < 4) settings.outputMode = 0;
}

// Tries each JACK driver in turn until one opens. After a failure settings.outputDriver still
// names the last one tried, so the caller has to choose another.
bool tryJack() {
  QStringList drivers;
  getAsioDriverNames(drivers);
  // Entry 0 is passed over, so a list with fewer than two names tries nothing.
  for (int n = 1; n < drivers.size(); ++n) {
    if (!drivers[n].startsWith(QStringLiteral("JACK ("))) continue;
    settings.outputDriver = QStringLiteral("ASIO - ") + drivers[n];
    const QString shownBefore = lastAsioFailure;
    lastAsioFailure = settings.outputDriver;  // a server that went away is no reason for a box
    InitASIO(true);
    // Put back on success and failure alike, so the silenced attempt leaves no trace in the record
    // of failures.
    lastAsioFailure = shownBefore;
    if (!asioOpen) continue;
    const int ports = static_cast<int>(dc::dsp_asio_getASIOParameter(0));
    const int connected = static_cast<int>(dc::dsp_asio_getASIOParameter(7));
    fitModeToChannels(ports);
    tellOutput(connected < ports ? QStringLiteral("Sound output: %1, %2 output ports, %3 of them connected to its playback ports.")
                                       .arg(drivers[n])
                                       .arg(ports)
                                       .arg(connected)
                                 : QStringLiteral("Sound output: %1, %2 output ports.").arg(drivers[n]).arg(ports));
    return true;
  }
  return false;
}

// Tries the default output in shared mode. The early returns leave the settings alone; a failed
// start leaves them changed, and startFirstOutput then replaces driver and mode.
bool tryDesktopDevice() {
  if (programCommandLine.hasExact(QStringLiteral("-nodx"))) return false;
  const int index = tnv::platform::portAudioDefaultOutputIndex();
  const auto devices = tnv::platform::portAudioOutputDevices();
  // Covers both a missing default device and an index beyond the list.
  if (index < 0 || index >= static_cast<int>(devices.size())) return false;
  const tnv::platform::AudioDeviceInfo& device = devices[static_cast<std::size_t>(index)];
  settings.outputDriver = QStringLiteral("Windows Audio Session");
  settings.exclusiveMode = false;
  settings.outputDevice1 = index;
  // The desktop's default is a shared mix that often claims many channels for two speakers:
  // rear channels would bring the headphones into the master there.
  settings.outputMode = 0;
  const QString shownBefore = lastFailedDriver;
  // Naming this driver as the last failed one keeps startDeviceOutput from showing its box, since
  // a failure here merely leads to the next choice. The old value returns afterwards, so a later
  // failure can still be shown.
  lastFailedDriver = settings.outputDriver;
  startDeviceOutput(tnv::platform::deviceOutputDriver("Windows Audio Session")->driverKind);
  lastFailedDriver = shownBefore;
  if (!soundEngineRunning) {
    // The engine is closed after the failed start, before the caller turns to the null output.
    soundEngineOutput().closeWavoSoundEngine();
    return false;
  }
  tellOutput(QStringLiteral("Sound output: %1 \"%2\" (the desktop's default).")
                 .arg(shownDriver(settings.outputDriver), QString::fromStdString(device.name)));
  return true;
}

}  // namespace

void startFirstOutput() {
  currentLocation = QStringLiteral("startFirstOutput");
  mixingQualityLevel = qualityLevelFor(settings.mixerQuality, processorCount);
  // The order matters: the desktop device is tried after every JACK driver has failed, and the
  // null output after both.
  if (!tryJack() && !tryDesktopDevice()) {
    settings.outputDriver = QStringLiteral("ASIO - Null output");
    settings.outputMode = 0;
    InitASIO(true);
    tellOutput(QStringLiteral("Sound output: no JACK server and no sound device found; playing to the null output (silent)."));
  }
}

SoundEngineOutput& soundEngineOutput() {
  static DeckcoreSoundEngineOutput deckcore;
  return outputOverride ? *outputOverride : deckcore;
}

// The pointer is kept, not owned: the object must outlive its use here. Null returns to deckcore.
void setSoundEngineOutput(SoundEngineOutput* output) { outputOverride = output; }

// An empty name asks about the driver currently in the settings.
bool isWindowsAudioDriver(const QString& name) {
  const QString& driver = name.isEmpty() ? settings.outputDriver : name;
  return tnv::platform::deviceOutputDriver(driver.toStdString()) != nullptr;
}

// Turns the quality text into the engine's level. An unknown or empty text is replaced in the
// caller's string by a default for the machine: with 2 processors "High Quality" and 7, with 3 or
// more "Highest Quality" and 13.
int qualityLevelFor(QString& mixingQuality, int processors) {
  struct Level {
    const char* text;
    int level;
  };
  static constexpr Level kLevels[] = {{"Extreme Quality", 35}, {"Insane Quality", 35}, {"Highest Quality", 13},
                                      {"High Quality", 7},     {"Normal Quality", 5},  {"Low Quality", 4}};
  for (const Level& l : kLevels)
    if (mixingQuality == QLatin1String(l.text)) return l.level;
  if (processors < 3) {
    mixingQuality = QStringLiteral("High Quality");
    return 7;
  }
  mixingQuality = QStringLiteral("Highest Quality");
  return 13;
}

void InitSoundEngine() {
  currentLocation = QStringLiteral("InitSoundEngine");
  const std::string driver = settings.outputDriver.toStdString();
  const tnv::platform::OutputDriverEntry* device = tnv::platform::deviceOutputDriver(driver);
  if (device) {
    // With -nodx a device driver is not opened, and the quality level and the sampler stay as they
    // are too.
    if (programCommandLine.hasExact(QStringLiteral("-nodx"))) return;
    writeLog(QStringLiteral("Initializing Sound Engine..."));
  }
  mixingQualityLevel = qualityLevelFor(settings.mixerQuality, processorCount);
  if (device)
    startDeviceOutput(device->driverKind);
  else if (tnv::platform::outputBackendFor(driver) == tnv::platform::OutputBackend::Jack)
    InitASIO(0);
  // A sampler that was already started is set up again once the output has been dealt with, even
  // if opening it failed. The flag is cleared first, so initSampler finds it unset.
  if (samplerStarted) {
    samplerStarted = false;
    initSampler();
  }
}

}  // namespace turnova
