#pragma once
// The second front end's settings file, config.xml, and what it holds. It is real XML: values
// are escaped by the XML library on write, so no folder or file name can open or close another
// element. Reading looks keys up among the root's children without regard to case, the first in
// document order winning, values never trimmed. A file that is not well-formed (an old one with
// a raw "&") is still read element by element with the tag reader, so nothing it held is lost.
// Numbers go through utils/numbers.h both ways, never through the C library, so the process
// locale never changes a written point.
//
// Secrets stay out of this file: the card number and expiry are never written anywhere, and
// the broadcast password lives in a 0600 file of its own beside config.xml.
//
// Threads: read and written on the front end's main thread only.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace deckcore {

// One configured controller, stored as HIDCONFIG4.
struct ControllerConfig {
  std::string deviceName;
  std::string deviceNumber = "0";
  int playerOffset = 0;
  std::string descriptionFile;
};

// Audio routing and timecode settings of one deck.
struct DeckSettings {
  std::string inputDevice, outputDevice;
  int inputChannels[2] = {-1, -1};
  int outputChannels[2] = {-1, -1};
  int defaultVinyl = 0;
  bool vcRelativeMode = false;
  double vcGain = 1.0;
  float vcPitchVariance = 0.0003f;
  bool vcSuperRelative = false;
};

// The browser tab settings config.xml keeps. The column-width texts are written only while the
// tab's list exists (the flags say so).
struct BrowserTabSettings {
  bool hasFileList = false, hasPlaylistList = false;
  std::string fileListColumns;      // LBFILESn
  std::string sortOrder = "TPE1";   // LBSORTORDERn
  std::string playlistColumns;      // LBPLn
  std::string currentFolder;        // CURRENTFOLDERn
  std::string currentPlaylist;      // CURRENTPLAYLISTn, written but not read back
};

struct FrontEndSettings {
  FrontEndSettings();

  bool useExternalMixer = false;
  DeckSettings decks[4];
  int vcLoopBehavior = 1;
  double vcMinSensitivity = -1, vcLatency = 7, vcMpBufferSize = 64, vcMpThreshold = -25, vcMpCutoff = 1;
  bool vcTrackSelectionArea = true, vcCorrectPitchOnDisable = true;

  BrowserTabSettings tabs[4];
  std::vector<std::string> folderHistory;  // tab 0's, oldest first
  std::vector<std::string> favoriteFolders;

  float playlistFontSizeInc = 0;
  int plFileDoubleClickAction = 0;
  bool warnWhenLoadingTrack = true, columnMode = true, sidePictureMode = false, folderOpenCloseMode = false;
  bool readLengthWhileBrowsing = true, searchWhileTyping = true;
  int tagCacheThreadPriority = 0;
  bool autoMatchBpm = true;
  int defaultMatchMode = 0;
  bool cuePreFx = false, tempoControlEnableOnStartup = false, tempoControlDynamicQuality = true;
  bool loopSetStart = false;
  int streamingMode = 2;
  bool accurateMp3Time = false;
  int eqType = 1, automixMode = 0;
  bool automixRepeat = true, msnStatusUpdates = true, disableCrossfader = false;
  bool loadFirstCuePointOnLoad = false, replayGain = true;
  bool autoCue = true;  // AUTOCUE: the deck finds where the track's sound starts and ends
  double replayGainPreamp = 6;
  int bufferSize = 0;
  std::string skin = "orvane";
  double skinResize = -1;
  bool waveformColored = true, waveformOverviewColored = true, deleteFromWaitlistOnLoad = false;
  bool writeTags = true, overwriteReadOnlyFiles = false;
  int crossfaderType = 0;
  double crossfaderSpeed = 1, crossfaderCurve = 0;
  int cueMode = 1;
  std::string variables;     // VARIABLES, the skin's saved variables
  std::string skinTabOrder;  // SKINTABORDER, the skin's saved state

  std::vector<ControllerConfig> controllers;
  bool hidJogBackspinDetection = true, hidJogForwardSpinDetection = false, hidRelativePitchSlider = true;
  double hidJogWheelScratchSensitivity = 1.0, hidJogWheelBendSensitivity = 1.0;
  int hidSeekMode = 2;

  bool loadSampleSetOnStartup = false;
  std::string sampleSet;
  // Demonstration songs already moved to the music folder, each name exactly once.
  std::vector<std::string> copiedSongs;

  std::string purchaseFirstName, purchaseLastName, purchaseAddress1, purchaseAddress2, purchaseCity,
      purchaseState, purchaseZipCode, purchaseCountry, purchasePhoneNumber, purchaseEmail;
  // Held for the purchase form of this run only; never written to any file.
  std::string purchaseCreditCardNumber, purchaseCreditExpireMonth, purchaseCreditExpireYear;
  std::string purchaseOutputDir;

  std::string backgroundWorkerTasks;

  std::string shoutcastServer = "127.0.0.1", shoutcastServerPort;
  std::string shoutcastDescription;
  std::string shoutcastPassword;  // kept in broadcast_password, 0600, never in config.xml
  int shoutcastType = 0, shoutcastBitrate = 128;
  // Where listeners find the stream ("/" first) and what it is encoded as ("mp3" or "ogg").
  std::string shoutcastMount = "/turnova", shoutcastFormat = "mp3";
  std::string vstFolder;
  // Where the vinyl-control plug-in list and tables are fetched from (scheme and host).
  std::string vinylPluginServer = "https://plugins.turnova.org";

  // The light-show listener: loopback unless a setting opens it, an unprivileged port. Its token
  // lives in a 0600 file of its own.
  std::string lightShowAddress = "127.0.0.1";
  int lightShowPort = 8181;
  // A second start may open or renew the listener only when this is set.
  bool lightShowFromSecondStart = false;
};

// The entry for that device name and number (exact bytes) gets the description file; a new
// entry (player offset 0) is appended when there is none.
ControllerConfig& setControllerConfig(std::vector<ControllerConfig>& list, const std::string& deviceNumber,
                                      const std::string& descriptionFile, const std::string& deviceName);

// Every field equal (the held card data excepted, which no file keeps).
bool sameStoredSettings(const FrontEndSettings& a, const FrontEndSettings& b);

// The text of config.xml for these settings, in the file's fixed order and line layout.
std::string settingsFileText(const FrontEndSettings& settings);

// What reading found.
enum class SettingsFileState { Missing, Read, ReadAsTags, Damaged };

// Reads config.xml's text into the settings. Well-formed XML is read through the XML library;
// anything else through the tag reader. Damaged: no key could be found at all.
SettingsFileState readSettingsText(const std::string& text, FrontEndSettings& settings);

// Reads the file at path (missing, a folder, unreadable: see the states). A damaged file or a
// folder in its place is moved to path + ".bad" (an older .bad replaced) and `log` is told.
// The broadcast password is read from its own file beside it.
SettingsFileState readSettingsFile(const std::string& path, FrontEndSettings& settings,
                                   const std::function<void(const std::string&)>& log);

// How a settings file reaches disk; tests replace it to stop a write half way.
using SettingsFileWriter = std::function<bool(const std::string& path, std::string_view bytes)>;
// Writes config.xml and the broadcast password file beside it (both 0600, each through a
// temporary file, fsync and rename). False leaves the old files as they were.
bool writeSettingsFile(const std::string& path, const FrontEndSettings& settings,
                       const SettingsFileWriter& writer = {});

// The broadcast password's own file beside config.xml.
std::string broadcastPasswordPath(const std::string& configPath);
// A broadcast's mount as the plug-in takes it: "/" first, "/turnova" for an empty or blank one
// (a mount of spaces or control characters names no path a listener can open).
std::string broadcastMount(const std::string& text);
// "ogg" for a text that says Ogg in any case, else "mp3": the two formats the plug-in encodes.
std::string broadcastFormat(const std::string& text);

// The light-show listener's token, kept in a 0600 file of its own in the data folder and made
// (32 random hexadecimal digits) when missing; empty when it can be neither read nor made.
std::string lightShowToken(const std::string& dataFolder);

}  // namespace deckcore
