#pragma once
// The program's settings as held in memory. InitDefaults gives every field its start value
// (some by machine speed); the settings file then overrides what it holds.
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

namespace turnova {

struct Settings {
  // Display and pacing
  double skinZoomFactor = 1.0;
  int redrawInterval = 30;  // "Graphical FPS" as an interval (ms)
  QString titleFormatLine1;
  QString titleFormatLine2;
  bool searchWhileTyping = false;
  QString playlistRowFormat;
  QString browserRowFormat;
  bool drawWaveform = false;
  bool hqZoomableWaveform = false;
  bool multiColorOverview = false;
  bool multiColorDetailed = false;
  std::array<double, 4> waveformZoom{};
  std::array<int, 4> deckMode{};
  std::array<double, 4> waveformZoom2{};
  int stripesPerSecond = 0;
  int playlistWindowMode = 0;
  int listPictureSize = 0;
  QStringList statusBarFields;
  bool showBenchmark = false;
  bool askOnError = false;  // "Show Error Messages"

  // Analysis
  bool calculateBpm = false;
  bool drawSpectrum = false;
  bool alternativeBpmMethod = false;

  // Output
  QString outputDriver;
  int outputMode = 1;
  bool monoOutput = false;
  int sampleRate = 0;
  int trackLoadingPriority = 0;
  int asioCpuLoad = 0;
  int bufferSizeSetting = 0;
  QString mixingQuality;
  int outputDevice1 = 0;
  int outputDevice2 = 0;
  QString asioMasterPair;
  QString asioHeadphonePair;
  QString recorderPair;
  bool limiter0dB = false;
  bool dcFilter = false;
  std::int64_t memoryPerStream = 0;     // bytes
  std::int64_t maxMemoryPerStream = 0;  // bytes
  bool adaptVolumeWithPitch = false;
  bool speedLoading = false;
  bool streamingMode = false;
  bool tempoControlOnPitchBend = false;
  QString equalizerType;
  int mp3Quality = 0;
  double oggQuality = 0.0;
  double masterVolume = 0.0;
  double masterVolumeTarget = 0.0;
  double crossfadeTime = 0.0;
  int autoAdvanceMode = 0;

  // Controllers
  double jogSensitivity = 0.0;
  double jogScratchSensitivity = 0.0;
  int serialControllerPort = 0;
  bool relativePitchSlider = false;
  int jogScaling = 0;
  bool autoGain = false;
  double preAmpDb = 0.0;
  bool autoCue = false;
  bool jogWheelOption = false;
  int vestaxChannel = 0;
  int denonChannel = 0;
  std::array<int, 3> herculesMapping{};
  bool herculesVolume = false;

  // Tags and logs
  bool saveId3v2Tags = false;
  QStringList pendingTagWrites;
  bool overwriteReadOnly = false;
  QString itunesLibraryFile;
  bool readItunesLibrary = false;
  bool writePlayedFilesM3u = false;

  // Vinyl control
  int vinylLatencyMs = 0;
  std::array<int, 4> vinylGeneration{};
  std::array<double, 4> vinylInputGain{};
  std::array<double, 4> vinylPitchDeviation{};
  std::array<double, 4> vinylSpeedMultiplier{};
  std::array<int, 4> vinylMinimumSignal{};
  int vinylBlockSize = 0;
  double vinylCutoff = 0.0;
  double vinylThreshold = 0.0;
  int vinylLeadInMs = 0;
  bool noiseRumbleFilter = false;
  int pitchSmoothingMethod = 0;
  int internalSmoothing = 0;
  bool useTrackSelectionArea = false;

  // Bindings and lists
  QStringList recentFolders;
  QStringList favouriteFolders;
  QStringList midiDevices;
  QString keyLayout;
};

inline Settings settings;

}  // namespace turnova
