#pragma once
// The program's settings as held in memory: every setting of the settings file (the number
// after each is its item in dj.ini) with its fixed default, and the start values that are
// not stored. InitDefaults resets the record and sets the defaults that depend on the
// machine; OpenINI then overrides what dj.ini holds. A few stored settings live elsewhere as
// globals of their own (frameInterval, fasterGraphics, logAll, currentSkin, the decks' pitch
// ranges and the controller switches); the item table of settings_items.cpp names them all.
// User-interface thread only.
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

namespace turnova {

// Playlist and browser row format: three backslashes part the row's columns.
inline const QString kDefaultRowFormat = QStringLiteral("%[Artist] - %[Title]\\\\\\%[Length]-[%[BPM]]");

// One MIDI input device of the device table (mididevices.cfg). The device numbers are found
// again by name when the device is connected; they and the handles are not stored.
struct MidiDeviceEntry {
  bool inUse = false;
  QString deviceName;
  int inDeviceNumber = -1;
  int port = 0;
  QString mapFile;
  bool sendToVst = false;
  int sendLedStatus = 0;  // 1 on, 0 off
  // While connected: the output of the same name (-1 none), the engine's input and output
  // handles, and the engine's controller device built from mapFile.
  int outDeviceNumber = -1;
  void* inHandle = nullptr;
  void* outHandle = nullptr;
  bool connected = false;
  void* deviceScript = nullptr;

  bool operator==(const MidiDeviceEntry&) const = default;
};

struct Settings {
  int graphicsFrameInterval = 0;  // 4
  QString playlistFormat = kDefaultRowFormat;  // 8
  bool preferId3v1 = false;  // 10
  int fileListSortColumn = 0;  // 12 (the playlist window's file list keeps it while it exists)
  bool saveTags = true;  // 14
  bool automixActive = false;  // 16
  float automixFadeTime = 1.0f;  // 17
  int crossfaderCurve = 0;  // 20
  float playlistWindowLeft = 0.0f;  // 21
  float playlistWindowTop = 0.0f;  // 22
  float playlistWindowHeight = 0.0f;  // 23
  float playlistWindowWidth = 0.0f;  // 24
  QString playlistCurrentPath{};  // 26
  std::array<QString, 5> favouriteFolders{};  // 31
  float deckWindow1Left = 0.0f;  // 51
  float deckWindow1Top = 0.0f;  // 52
  float deckWindow2Left = 0.0f;  // 53
  float deckWindow2Top = 0.0f;  // 54
  float mixerWindowLeft = 0.0f;  // 55
  float mixerWindowTop = 0.0f;  // 56
  bool overwriteReadOnlyFiles = false;  // 57
  int sampleRate = 48000;  // 59
  QString mixerQuality{};  // 60
  int memoryPerStream = 0;  // 65
  QString keyboardPreset{};  // 67
  bool calculateBpm = false;  // 68
  int outputDevice1 = 0;  // 69
  bool showBenchmark = false;  // 71
  bool monoOutput = false;  // 73
  bool drawSpectrum = false;  // 74
  int outputMode = 0;  // 75
  bool cueAfterEffects = false;  // 76
  std::array<QString, 4> recentFolders{};  // 77
  int outputDevice2 = 0;  // 82
  QString keyboardLayout = QStringLiteral("qwerty");  // 83
  bool askOnError = false;  // 84
  int eqType = 1;  // 86
  bool useKrp2 = false;  // 87
  int krp2SerialPort = 1;  // 88
  int mp3RecordingBitrate = 160;  // 90
  float oggRecordingQuality = 5.0f;  // 91
  std::array<QString, 4> inputDevice{};  // 92
  std::array<QString, 4> inputAsioChannels{};  // 94
  std::array<QString, 4> outputAsioChannels{QStringLiteral("0/1"), QStringLiteral("2/3"), QString(), QString()};  // 98
  QString outputDriver{};  // 101
  int playlistWindowMode = 1;  // 102
  bool useDjConsole = false;  // 103
  double timecodeLatency = 7.0;  // 105
  bool drawWaveform = true;  // 107
  float playlistDivider = 0.0f;  // 108
  bool asioStreaming = false;  // 109
  bool riaaCorrection = false;  // 110
  QString asioRecordingChannels = QStringLiteral("0/1");  // 111
  bool djConsoleLedsAsVu = false;  // 115
  bool vinylRelativeDefault = false;  // 116
  bool djConsolePitchAsVolume = true;  // 117
  QString trackInfoArtistFormat = QStringLiteral("%[Artist]");  // 118
  QString trackInfoTitleFormat = QStringLiteral("%[Title] [%[Album]] - %[Genre]/%[Year] - Comments: %[Comments] - %[kbps] kbps");  // 119
  bool autoCue = true;  // 120
  std::array<int, 4> msPinkyGeneration{4, 4, 4, 4};  // 122
  bool playlistColumnMode = false;  // 123
  std::array<double, 4> vinylSpeedMultiplier{1.0, 1.0, 1.0, 1.0};  // 124
  double vinylLeadInTime = 2000.0;  // 125
  bool useMidi = false;  // 126
  QString legacyMidiDevice{};  // 128
  int vinylLoopBehaviour = 0;  // 131
  bool autoGain = false;  // 134
  float autoGainPreAmp = 6.0f;  // 135
  bool replayGainRealtime = false;  // 136
  bool disableLoadWarning = false;  // 137
  double skinResizeMode = 0.0;  // 139
  std::array<float, 4> vinylGain{1.0f, 1.0f, 1.0f, 1.0f};  // 140
  bool djConsoleMinistickAsMouse = false;  // 143
  std::array<int, 4> vinylMinDifference{400, 400, 400, 400};  // 144
  bool masterOnRight = false;  // 146
  bool logVinylControl = false;  // 147
  bool smoothPitchReadout = false;  // 148
  bool autoScrollSongInfo = false;  // 149
  std::array<double, 4> vinylPitchVariance{0.003, 0.003, 0.003, 0.003};  // 150
  std::array<int, 4> defaultVinyl{};  // 151
  int midiClockDevice = 0;  // 154
  bool sendMidiClock = false;  // 155
  int waveformStripesPerSecond = 40;  // 156
  bool highQualityWaveform = false;  // 157
  bool vinylNoiseFilter = true;  // 158
  bool reservedFlag159 = true;  // 159
  bool midiClockSendTap = false;  // 160
  bool dcFilter = false;  // 162
  bool limiter = false;  // 163
  int asioMaxMemory = 0;  // 164
  float asioCpuLoad = 0.0f;  // 167
  int outputBufferSize = 0;  // 168
  int playlistTab = 1;  // 170
  bool startGlimvoServer = false;  // 171
  bool useEksXp10 = false;  // 172
  bool adaptVolumeWithPitch = true;  // 174
  QString browserFormat = kDefaultRowFormat;  // 176
  bool bpmAlternativeMethod = false;  // 177
  bool accurateMp3Time = false;  // 178
  std::array<int, 3> djConsoleBinding{0, 1, 2};  // 179
  bool vinylLowCpu = false;  // 183
  int trackLoadingPriority = 1;  // 184
  bool getLengthWhenBrowsing = false;  // 185
  std::array<bool, 4> superRelativeMode{};  // 186
  bool disableCrossfader = false;  // 189
  bool useBcd2000 = false;  // 190
  float deckWindow3Left = 0.0f;  // 192
  float deckWindow3Top = 0.0f;  // 193
  bool correctPitchOnVinylOff = false;  // 194
  bool folderBrowserPictureMode = false;  // 195
  int pictureSize = 48;  // 196
  bool disableAutoBpmMatching = false;  // 198
  bool controllerPflFades = false;  // 199
  bool controllerNoSyncFlash = false;  // 200
  bool loopSetStart = false;  // 201
  bool lockWindows = false;  // 202
  int pitchSmoothingMethod = 2;  // 205
  bool scratchWhenStopped = true;  // 206
  double jogSensitivity = 1.0;  // 207
  bool fileBrowserPictureMode = false;  // 208
  bool writeScrobblerLog = false;  // 209
  bool writePlayedM3u = true;  // 210
  bool writePlayedTxt = false;  // 211
  bool relativePitchSlider = true;  // 212
  int vinylInternalSmoothing = 2;  // 215
  double jogScratchSensitivity = 1.0;  // 216
  int cueMode = 0;  // 217
  int msPinkyBuffer = 64;  // 218
  QString recordingFormat{};  // 219
  QString controllerDefaultEffect{};  // 220
  int controllerSeekMode = 0;  // 221
  bool searchWhileTyping = true;  // 222
  std::array<int, 4> controllerValue{};  // 223
  std::array<QString, 4> controllerValueSpecifier{};  // 227
  bool speedLoading = false;  // 231
  bool constantPitchBend = false;  // 232
  bool useVci100 = false;  // 233
  std::array<QString, 2> vci100MidiDevice{};  // 235
  QString skinTabOrder{};  // 237
  bool readItunesPlaylists = false;  // 238
  QString itunesLibraryFile{};  // 239
  int eksAbcdAction = 0;  // 240
  bool skipFreeAbsolute = false;  // 241
  bool multiColouredOverview = false;  // 242
  bool multiColouredDetail = false;  // 243
  bool vinylTrackSelectionArea = true;  // 244
  int autoAdvanceMode = 2;  // 245
  bool searchAllFields = false;  // 246
  float deckWindow4Left = 0.0f;  // 247
  float deckWindow4Top = 0.0f;  // 248
  bool useDenon = false;  // 249
  bool useKrp3 = false;  // 250
  bool controllerPitchAsVolume = false;  // 251
  std::array<QString, 2> denonMidiDevice{};  // 252
  bool controllerPitchShowsBpm = false;  // 253
  QString scriptVariables{};  // 254
  QString favouriteFoldersXml{};  // 255
  bool deleteWaitlistOnLoad = false;  // 256
  bool exclusiveMode = false;  // 257
  std::array<QString, 3> denonEffect{};  // 258
  std::array<int, 2> vci100Mode{};  // 262
  std::array<int, 2> vci100Channels{0, 1};  // 265
  std::array<int, 2> denonChannels{0, 1};  // 267
  bool useDjConsoleRmx = false;  // 269
  QString denonParamKnob{};  // 270
  bool useNumarkTotalControl = false;  // 271
  QString numarkMidiDevice{};  // 272
  QString me701MidiDevice{};  // 275
  bool masterTempoOnStartup = false;  // 276
  bool loadSampleSetOnStartup = false;  // 277
  QString sampleSetName{};  // 278
  std::array<int, 2> timeDisplayMode{1, 1};  // 279
  QString playlistPreviousPath{};  // 281
  std::array<int, 2> bcd2000Channels{};  // 282
  std::array<int, 2> denonMode{};  // 285
  bool krp3NoAutomixButtons = false;  // 287
  bool denonNoTouch = false;  // 292
  double autoFadeStartSong = 0.0;  // 293
  bool disableTempoControlOnEffects = false;  // 294
  bool vci100NoBackspin = false;  // 295
  bool sendMidiTimecode = false;  // 296
  bool enableTempoControlOnBend = true;  // 297
  int stopAtEndOfPlaylist = 0;  // 298
  double msPinkyCutoff = 1.0;  // 299
  double msPinkyThreshold = 25.0;  // 300
  int denonMatchButton = 0;  // 301
  bool selectFirstCueOnLoad = false;  // 302
  bool numarkOmniControl = false;  // 303
  // Where the message about an outdated timecode table sends the user; none built in.
  QString timecodeDownloadAddress{};  // 304
  // The remote console's listeners: unprivileged ports, and whether they accept the local
  // network instead of the loopback address only.
  int webServerPort = 8080;  // 305
  int statusServerPort = 8081;  // 306
  bool consoleOnNetwork = false;  // 307

  // Not stored: start values given by InitDefaults.
  double skinZoomFactor = 1.0;
  std::array<double, 4> waveformZoom{};
  std::array<int, 4> deckMode{};
  std::array<double, 4> waveformZoom2{};
  QStringList statusBarFields;  // the menu bar's fields (LoadMenuBar)
  double masterVolume = 0.0;
  double masterVolumeTarget = 1.0;
  int jogScaling = 200;
  int vestaxChannel = 1;
  int denonChannel = 1;
  // Per deck: relative tracking of vinyl control (decks 1 to 3 start from
  // vinylRelativeDefault) and the waveform resolution in stripes a second.
  std::array<bool, 4> vinylRelative{};
  std::array<int, 4> waveformResolution{40, 40, 40, 40};
  // The MIDI device table; entry 0 is never used.
  std::vector<MidiDeviceEntry> midiDevices{MidiDeviceEntry{}};
};

inline Settings settings;

}  // namespace turnova
