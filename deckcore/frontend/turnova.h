#pragma once
// The second front end's application object: its decks and mixer state (TurnovaMixer), its
// folders and settings, and the operations the entry, the decks and the skin bindings call.
//
// Threads: the window thread, but for what the mixer and decks say of their own fields.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/broadcast/broadcast_feed.h"
#include "frontend/front_end_settings.h"

#include "frontend/frontend_windows.h"
#include "frontend/video_output_window.h"
#include "frontend/turnova_mixer.h"
#include "frontend/turnova_player.h"

namespace deckcore {

class CID3v2Tag;
class Skin;
class SkinListBox;
class SkinObject;
struct SkinRect;
class TurnovaSkinInterface;
class TurnovaApplication;
// Drawing (track_info.cpp, visuals_renderer.h, picture_slide_show.h).
class Picture;
class PictureSlideShow;
class TurnovaVisualsRenderer;
class SkinInterface;
class SkinListItem;
class SkinImageRef;
class SkinWindow;
struct ListPictureCache;
std::shared_ptr<ListPictureCache> makeListPictureCache();
class TurnovaAudioDevice;
class Recorder;
class FinalScratch;
class HIDDevice;
class HIDObject;

// The spectrum meters of the four decks as heard: the summed wide (bands 0-31 of each deck's
// spectrum) and narrow (32-47) bands, the narrow peaks (never lowered) and the two slowly
// decaying normalisers.
struct TurnovaMeters {
  float wide[32] = {};
  float narrow[16] = {};
  float narrowPeaks[16] = {};
  float narrowMaximum = 0.00001f;
  float wideMaximum = 0.0f;
  double lastRefresh = 0;  // ms on the mixer's clock; 0 before the first
};
class TagCacheDirectory;
class NetworkConnection;

// A recording's time as [HH:]MM:SS with decimals (0 or 1) tenths.
std::string recordingTimeText(double seconds, int decimals);
struct FrontEndEnvironment;

class Turnova : public TurnovaMixer {
 public:
  // The mixer and its four decks alone, without folders or settings (tools and tests that need
  // no user data).
  Turnova();
  // The whole application over the environment (empty members: the real program's parts):
  // folders, defaults, the four decks and the settings of config.xml; no window. Throws
  // FrontEndStartError when the user has no data area.
  explicit Turnova(FrontEndEnvironment environment);
  // Stores the skin's state, settings and playlists, stops audio and the background worker.
  ~Turnova() override;

  // The frame's work of the application.
  void tick();
  // Splits a command line and acts on its switches and files; fromSecondStart: handed over by
  // a second start, whose network and stress switches are not honoured.
  void handleCommandLine(const std::string& text, bool fromSecondStart);
  // After a skin load: saved state and values, genre colours, skin scale, start-up scripts.
  void prepareSkin();
  void startAudio();
  void stopAudio(bool keepRecording);
  void connectControllers();
  void writeLog(const std::string& text);
  // The save point: the skin's state and the mixer's settings into config.xml now.
  bool saveSettings();
  // Lays the current skin out for the screen (skin scale from SKINRESIZE and the screen).
  void applySkinScale();
  // Builds or places the "_videooutput" window; hide: the layout after a skin load.
  void createVideoOutputWindow(bool hide);
  // The browser's list box for a list object, or none.
  SkinListBox* createBrowserListBox(SkinObject* object, int player, const SkinRect& rect);

  // Neighbours the application reaches by name: the stress test and the light-show listener of
  // the frame work, the browser's tab lists, the controller editor, the now-playing report.
  void startStressTest();
  void addToPlaylist(int tab, const std::string& path, int index);
  void fillPlaylistList(int tab);
  int fillControllerList();
  void sendNowPlaying(const std::string& artist, const std::string& album, const std::string& title, bool enabled);

  // ---- Decks' frame work ----
  // The list box the keyboard list commands and the record's track-selection area address.
  SkinListBox* getKeyboardListBox();
  // ---- end of decks' frame work ----
  // ---- Action dispatcher ----
  // Makes a browser list the keyboard list and returns it: for a list value id the folder list of
  // the player's tab (folder values), its playlist list or its file list; for 0 the browser's own
  // choice (the list touched last). None when there is none.
  SkinListBox* selectKeyboardList(int kind, int player = 0);
  // The video transition file between the decks' pictures (empty: none).
  std::string videoTransition;
  // The browser's lists and folders and the preview slot, as the named commands reach them.
  void scrollActiveListUp();
  void scrollActiveListDown();
  // A browser tab's list of that value (folders, files or playlist), or none.
  SkinListBox* getTabList(int tab, int listValueId);
  void changeFolder(int tab, const std::string& path);
  void previewTrack(const std::string& path);
  void stopPreview();
  void seekPreview(double steps);
  // Searches the browser tab's lists for the text.
  void searchInBrowser(int tab, const std::string& text);
  // The folder listing a browser tab's file list shows (owned by the tag cache), or none.
  TagCacheDirectory* getTabFolder(int tab);
  // Refills the controller-object list of the edited description (after a key was learned).
  void fillHidObjectList();
  // ---- end of action dispatcher ----

  // Loading and unloading: the file stored for a catalogue purchase (empty when none), and the
  // one tag object of a file that every deck and list of this run shares.
  std::string getPurchasedFile(const std::string& purchaseKey);
  std::shared_ptr<CID3v2Tag> getCachedTag(const std::string& path);

  // Identity and folders.
  std::string titleText = "Turnova";
  std::string defaultSkinName = "orvane";
  std::string iconFile;           // PNG of the windows' icons
  std::string applicationFolder;  // "skins", "settings" and "support" below it
  std::string userDataFolder;     // "skins", "logs", ... below it
  std::string skinName;           // SKIN
  double skinResize = -1.0;       // SKINRESIZE: -1 automatic
  bool logAll = false;            // -logall
  Skin* skin = nullptr;           // the current skin
  TurnovaSkinInterface* skinSurface = nullptr;
  // The primary screen's facts for the layout (the screen's by default; tests inject them).
  std::function<ScreenFacts()> screenFacts;
  // The monitors' whole rectangles for the video output window (the screens' by default).
  MonitorQuery monitors;
  // Folders, settings, log, tag cache, sampler and controllers; none for the bare mixer.
  std::unique_ptr<TurnovaApplication> application;

  // ---- Sound ----
  // The mixer of one device's block, on that device's audio thread under its lock: inputs,
  // decks, chains, ramps into the pairs, sampler, master chain, recorder, the decks' own
  // outputs and the headphone hand-off. Never waits, allocates or logs.
  void processAudio(TurnovaAudioDevice* device);
  // Opens or updates the devices' input side from the decks' input use.
  void startInputs();
  // Every device's lock in list order (a deck swapping its engine player); and back.
  void lockAudioDevices();
  void unlockAudioDevices();
  // The decks' summed spectrum as heard (deck volume x crossfader gain), refreshed at most every
  // 10 ms (main thread, when a spectrum display is drawn).
  const TurnovaMeters& updateMeters();
  // A deck's 48-band spectrum (bands 0-31 wide, 32-47 narrow); false keeps its last one. The
  // deck chain's analyser unless a test sets it.
  std::function<bool(int deck, float* spectrum48)> deckSpectrum;
  // Headphone pre-listen (value hyperdrive): the headphones hear each deck this many ms ahead of
  // its play position; 0 off.
  std::atomic<double> preListenMs{0};
  // An output device's rate becomes the mixer's (decks, chains, sampler).
  void applyDeviceSampleRate(TurnovaAudioDevice* device);
  // Once a frame: every device's watchdog; restarts are logged.
  void checkAudioDevices();
  const std::vector<std::unique_ptr<TurnovaAudioDevice>>& audioDeviceList() const { return devices_; }
  // Makes a device of a kind ("ASIO", "WASAPI", "WaveIn") for a configured name; the real
  // devices unless a test sets it. Null: the kind cannot be made here.
  std::function<std::unique_ptr<TurnovaAudioDevice>(const std::string& name, const std::string& kind, bool input)>
      audioDeviceFactory;
  // A message box (text, caption); the prompter of the program unless a test sets it.
  std::function<void(const std::string& text, const std::string& caption)> showAudioMessage;
  // The routing of config.xml (OUTPUTDEVICEn, OUTPUTCHANNELSn, INPUTDEVICEn, ...) and BUFFERSIZE.
  DeckSettings audioRouting[4];
  int bufferSize = 0;
  // The input pair whose recording a recorder takes; -1 the mix.
  int recordingInput = -1;
  // The broadcast server of the SHOUTCAST* settings, handed to the broadcast plug-in as a record
  // (never as text, never into a log line).
  BroadcastServer broadcastServer;

  // Recording the mix to a file: format and quality by the path's ending, channels by "4ch_" or
  // "6ch_" at the start of the file name. A recorder that cannot open its file is shown as an
  // error and nothing is attached.
  void startRecording(const std::string& path);
  void stopRecording();
  bool isRecording() const;
  Recorder* getActiveRecorder() const;
  std::string getRecordingStatusText() const;

  // ---- Frame work: the tick, automix, track changes and the light-show link ----
  // The frame's clock (timeGetExactTime unless a test sets it) is the mixer's `clock`.
  // Work other threads hand to the window thread; the tick runs it first. Safe from any thread.
  void postToMainThread(std::function<void()> task);
  // Automix (the tick runs it while automixRunning).
  void runAutomix();
  void runOneDeckAutomix();
  // The tag cache's listing automix walks, or none.
  TagCacheDirectory* openAutoplayList();
  // The next track of the autoplay list after `current` (empty: the first), `step` places on;
  // empty when there is none. tagOut and hint (in: a position, out: the chosen one) may be null.
  std::string getNextTrack(const std::string& current, bool remember, std::shared_ptr<CID3v2Tag>* tagOut, int step,
                           bool stopAtEnd, int* hint);
  // A new walking order of n tracks: element j swapped with element randomSource() % n, for
  // each j in turn (the C library's rand unless a test sets one).
  void shuffleAutoplayOrder(int n);
  // Once every 2 s: the deck that carries the mix reports a new track (now playing, cue sheet).
  void onTrackChange();
  // The light-show peer's commands run, and the decks' states sent to it.
  void sendPlayerStates();
  // The cue sheet's path beside a recording ("x.flac" -> "x.cue").
  static std::string cueSheetPath(const std::string& recordingPath);
  // A cue sheet's INDEX time of a recorded time: minutes (two digits at least), seconds, frames 00.
  static std::string cueIndexTime(double recordedMs);

  double lastTickTime = 0;
  bool fadeEndPending = false;  // "mixnow" without automix: the faded-out side pauses on arrival
  int automixMode = 0;          // 0 basic, 1 one deck, 2 beat matching, 3 fully automatic
  bool automixRepeat = true;
  bool shuffle = false;
  std::vector<int> shuffleOrder;
  int lastAutoplayIndex = -1;
  std::string autoplayFolder;
  bool karaokeMode = false;
  int automixState[4] = {};            // 0 new, 1 on air, 2 cued, 3 fading in, 4 waiting
  double automixStartTime[4] = {};     // ms of the clock; not above 0: none
  std::function<int()> randomSource;   // rand unless a test sets one
  // Loads a track into a deck for automix (the deck's own load unless a test sets one).
  std::function<void(TurnovaPlayer* deck, const std::string& path, bool force)> loadIntoDeck;
  // The autoplay list as file paths, in place of the tag cache's (tests and tools).
  std::function<std::vector<std::string>()> autoplayFiles;
  // Track changes.
  double lastTrackCheckTime = 0;
  std::string lastReportedPath, reportedPathBefore;
  int cueTrackCount = 0;
  std::string cueRecordingPath;  // the recording the count belongs to
  std::string cuePerformer;      // PERFORMER of the cue sheet; left out when empty
  // Where the now-playing text goes: nowhere on Linux (no messenger windows); tests record it.
  std::function<void(const std::string& text)> nowPlayingSink;
  // The light-show link while -glimvo asked for it (owned by the front end's parts).
  NetworkConnection* lightShowLink = nullptr;
  // The skin interface's vu_player value of a deck (0..1); none: 0.
  std::function<double(int deck)> deckVuLevel;
  // ---- end of frame work ----

  // ---- Skin values ----
  // The two waveform zoom factors (the deck views' and the shared view's).
  double waveformZoom = 40.0, bothWaveformsZoom = 40.0;
  // The purchase form's card security code: this run's memory only, never shown nor stored.
  std::string purchaseSecurityCode;
  // When the audio settings were last applied (ms of the clock); none yet: far in the past.
  double audioSettingsAppliedTime = -1e12;
  // The background worker's progress, 0..1 (1 while it has nothing to do).
  double getBackgroundWorkerProgress();
  // Whether a connected controller shows the named tab for the player.
  bool isControllerTabSelected(const std::string& tab, int player);
  // ---- end of skin values ----
  // ---- Drawing: generated content, information panels and pictures (track_info.cpp) ----
  // The video mix shows the slide show when one is set, else generated visuals while visualsOn.
  // Off by default: while the visuals draw, a click on the video output does not reach its hide
  // button yet.
  std::shared_ptr<PictureSlideShow> slideShow;
  std::shared_ptr<TurnovaVisualsRenderer> visualsRenderer;
  bool visualsOn = false;
  // The largest overview object drawn, width and height (the overview stripe size follows it).
  float largestOverviewSize = 0;
  // The browser lists' callbacks, installed with the application (or, for the list panel, the
  // listing) as context: a row's information panel, the listing's, and a row's picture (owned
  // by its tag or listing; any thread, one at a time). Rows are TrackListItems.
  static void drawTrackInfo(Picture* target, SkinInterface* surface, SkinListItem* row, const int rect[4],
                            void* application);
  static void drawListInfo(Picture* target, SkinInterface* surface, SkinListBox* list, const int rect[4],
                           void* listing);
  static Picture* getListPicture(SkinListItem* row, int size, void* application);
  // The karaoke queue, refreshed at most once a second; deck 0 shows it while stopped.
  void updateKaraokeQueuePicture();
  Picture* karaokeQueuePicture() const { return karaokePicture_.get(); }
  // An element area of the skin's sheet (with a window), else the skin's picture file of that
  // name; owned by the skin, null without one.
  Picture* getSkinPicture(SkinWindow* window, SkinImageRef* area, const std::string& name);
  // The browser rows' covers, read from the files on the loaders' threads (never from the
  // shared tags the window thread reads), kept for the application's life.
  std::shared_ptr<ListPictureCache> listPictures = makeListPictureCache();
  // ---- end of drawing ----
  // ---- Skin texts: musical keys and what the setting and status texts read ----
  // A key text (note name or Camelot code) as a semitone from C and a minor flag (1 minor);
  // the semitone may lie outside 0..11 (Cb is -1, B# 12) and callers wrap it.
  static int parseMusicalKey(const std::string& text, int& minor);
  // The note name (sharps only, "m" for minor) and the Camelot number and code of a semitone,
  // wrapped into 0..11 first; the mode is the flag's alone.
  static std::string getKeyName(int semitone, int minor);
  static int getCamelotNumber(int semitone, int minor);
  static std::string getCamelotCode(int semitone, int minor);
  // The background worker's status line; empty while it is idle.
  std::string getBackgroundWorkerStatus();
  std::shared_ptr<CID3v2Tag> tagEditorTag;  // the tag the tag editor shows; none when closed
  HIDObject* learningObject = nullptr;      // the controller control being learned, and its device
  HIDDevice* learningDevice = nullptr;
  std::string videoTransitionName;          // empty: the default transition
  // Sampler slots' tags, fetched once for the slot's file.
  std::shared_ptr<CID3v2Tag> samplerTags[8];
  // ---- end of skin texts ----

 private:
  std::shared_ptr<Picture> karaokePicture_;
  double karaokePictureTime_ = -1e18;
  // The settings the mixer and the skin keep in fields of their own, to and from config.xml's.
  void takeSettings();
  void giveSettings();
  std::unique_ptr<TurnovaAudioDevice> makeAudioDevice(const std::string& name, bool input);
  // The device of a configured name that an earlier step made (the last such), or none.
  TurnovaAudioDevice* findAudioDevice(const std::string& name) const;

  void showAudioText(const std::string& text, const std::string& caption);

  std::vector<std::unique_ptr<TurnovaAudioDevice>> devices_;
  TurnovaMeters meters_;
  float deckSpectra_[4][48] = {};
  // Timecode decoders of the decks whose vinyl control is on, made by startInputs and kept
  // until the application goes (a device's callback may hold one).
  std::unique_ptr<FinalScratch> timecodeDecoders_[4];
  // ---- Frame work ----
  std::mutex mainQueueLock_;
  std::vector<std::function<void()>> mainQueue_, mainQueueRunning_;
  std::string lightShowText_;  // the records of one tick, kept for its capacity
  std::string lightShowFiles_[4];  // the file each deck last told the peer
  // Last of the frame work: joined before the queue and the application go.
  struct StressTest;
  struct StressTestDelete {
    void operator()(StressTest* test) const;
  };
  std::unique_ptr<StressTest, StressTestDelete> stressTest_;
  // ---- end of frame work ----
  // Deleted in recording.cpp: the recorder's header does not mix with Qt's.
  struct RecorderDelete {
    void operator()(Recorder* recorder) const;
  };
  std::unique_ptr<Recorder, RecorderDelete> recorder_;
};

}  // namespace deckcore
