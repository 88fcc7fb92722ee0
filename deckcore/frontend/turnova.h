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
#include "frontend/browser_tab.h"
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
class TurnovaBackgroundWorker;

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
struct PlaylistEntry;
class SkinFont;
class NetworkConnection;
class SQLDatabase;
class TurnovaBackgroundWorker;
struct BackgroundTask;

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

  // Neighbours the application reaches by name: the stress test and the light-show listener of
  // the frame work, the browser's tab lists, the controller editor, the now-playing report.
  void startStressTest();
  void addToPlaylist(int tab, const std::string& path, int index);
  void sendNowPlaying(const std::string& artist, const std::string& album, const std::string& title, bool enabled);

  // ---- Browser lists: tabs, list boxes, folder tree, file and playlist lists, controller lists
  // (browser_lists.cpp, folder_tree.cpp, file_lists.cpp, controller_lists.cpp) ----
  BrowserTab browserTabs[4];
  // Set once the windows are laid out for the skin; no list box is made before.
  bool browserReady = false;
  std::vector<std::string> favoriteFolders;
  bool folderOpenCloseMode = false, columnMode = true, sidePictureMode = false;
  float playlistFontSizeInc = 0;
  SkinFont* playlistFont = nullptr;  // the playlist lists' font and its height before the increment
  float playlistFontHeight = 0;
  bool audioFilter = true, videoFilter = true, karaokeFilter = true;
  std::vector<std::string> playedList;  // paths of the tracks played since start
  std::string playlistsFolder, purchasesFolder;
  // Calendar seconds for the rows' ages and play times (the system's unless a test sets it).
  std::function<int64_t()> browserNow;
  // Input device n of the device layer: false past the last (HIDDevice's unless a test sets it).
  std::function<bool(int index, std::string& name, std::string& number)> inputDevice;
  // The drives of the folder tree: root (ending with "/"), kind word and label; the mount table's
  // unless a test sets it. Kinds: "fixed", "cdrom", "removable", "network".
  struct TreeDrive {
    std::string root, kind, label;
  };
  std::function<std::vector<TreeDrive>()> listTreeDrives;
  // The controller set-up's two lists (what they edit is learningDevice and learningObject).
  SkinListBox* controllerList = nullptr;
  SkinListBox* hidObjectList = nullptr;
  // The list the keyboard list commands address (set by the keyboard list choice).
  SkinListBox* keyboardList = nullptr;

  // The browser's list box for a list object (player outside 0..3: tab 0), or none.
  SkinListBox* createBrowserListBox(SkinObject* object, int player, const SkinRect& rect);
  void loadBrowserIcons(int valueId, SkinWindow* window, int tab);
  // True for the four file lists and the four playlist lists.
  bool isBrowserListBox(const SkinListBox* list) const;
  // A browser tab's list of that value (folders, files or playlist), or none.
  SkinListBox* getTabList(int tab, int listValueId);
  int fillControllerList();
  void fillHidObjectList();
  void fillFolderTree(int tab);
  void addTreeSubfolders(TagCacheDirectory* listing, SkinListBox* tree, const std::string& current, int level,
                         bool listPlaylists, bool ignoreRemembered);
  // Schedules a refill of the tab's file list on the refill thread.
  void refreshFileList(int tab);
  void startPlaylistUpdateThread();
  // Fills the tab's file list (the refill thread); false when a stop cut it short.
  bool fillFileList(int tab);
  void fillPlaylistList(int tab);
  // Makes a playlist file the tab's playlist: the browser's state, which its list shows and the
  // settings follow, and the list refilled.
  void openPlaylist(int tab, const std::string& path);
  // Appends one row for a track, or nothing when the kind filter rejects it.
  SkinListItem* setListItemColumns(const PlaylistEntry* entry, SkinListBox* list, std::shared_ptr<CID3v2Tag> tag,
                                   bool filterByKind);
  // A row as setListItemColumns makes it, without appending it (any thread); none when rejected.
  BuiltRow buildTrackRow(const PlaylistEntry* entry, SkinListBox* list, const std::shared_ptr<CID3v2Tag>& tag,
                         bool filterByKind, int64_t now);
  // Stops the refill thread and joins it.
  void stopBrowserRefill();
  // The windows are laid out again: the refill stops and the tabs' boxes go (their objects make
  // new ones on request).
  void forgetBrowserBoxes();
  // The frame's work of the browser lists: rows handed over by the refill thread, and fills that
  // waited for their listing.
  void updateBrowserLists();
  bool browserRefillRunning() const { return browserRefill_.running.load(); }
  // Rows the refill built that the frames have not given to their lists yet (window thread).
  bool browserRowsPending();
  // The most rows one frame gives to the lists (at least 1).
  void setBrowserRowsPerFrame(int rows) { browserRefill_.rowsPerFrame = rows < 1 ? 1 : rows; }
  // ---- end of browser lists ----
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
  void changeFolder(int tab, const std::string& path);
  // Searches the browser tab's lists for the text.
  void searchInBrowser(int tab, const std::string& text);
  // The folder listing a browser tab's file list shows (owned by the tag cache), or none.
  TagCacheDirectory* getTabFolder(int tab);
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
  // Once a frame: a recording whose file could not be written (a full disk, a file system gone
  // read only, a medium removed) is stopped, its file already finished by the recorder, and the
  // log and a notice line say "Recording stopped: <path>: <reason>". A broadcast that the
  // server refuses or that is lost, and one that is back on air, is told the same way.
  void watchRecording();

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
  // empty when there is none. tagOut, hint (in: a position, out: the chosen one) and singerOut
  // (the chosen entry's karaoke singer, empty without one) may be null.
  std::string getNextTrack(const std::string& current, bool remember, std::shared_ptr<CID3v2Tag>* tagOut, int step,
                           bool stopAtEnd, int* hint, std::string* singerOut = nullptr);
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
  // Where the now-playing text of the messenger form goes: nowhere on Linux (no messenger
  // windows); tests record it.
  std::function<void(const std::string& text)> nowPlayingSink;
  // Where the playing track is shown to the desktop (the session bus's media-player interface,
  // platform/system/now_playing_mpris.h): the track (empty texts and false: none), and play or pause of
  // the track shown. None in tests that do not set them.
  std::function<void(const std::string& artist, const std::string& title, bool playing)> nowPlayingShown;
  std::function<void(bool playing)> nowPlayingPlays;
  // The light-show link while -glimvo asked for it (owned by the front end's parts).
  NetworkConnection* lightShowLink = nullptr;
  // ---- Background worker ----
  // The worker of the long jobs (frontend/background_worker.h), while the application runs;
  // tasks are added with backgroundWorker->addTask on the window thread.
  TurnovaBackgroundWorker* backgroundWorker = nullptr;
  // Once the application is complete: hands the worker the tag cache and the log, and starts
  // the saved tasks.
  void startBackgroundWorker();
  // ---- end of background worker ----
  // The skin interface's vu_player value of a deck (0..1); none: 0.
  std::function<double(int deck)> deckVuLevel;
  // ---- end of frame work ----

  // ---- Browser: folder changes, search, playlist editing, keyboard list, drives (browser_folders.cpp,
  // browser_playlists.cpp, keyboard_list.cpp, file_drag.cpp, popup_lists.cpp, actions_folders.cpp) ----
  // A tab (0 to 3; other numbers: tab 0).
  BrowserTab& browserTab(int tab) { return browserTabs[tab >= 0 && tab < 4 ? tab : 0]; }
  // A playlist named in the playlists folder (".m3u" added to a name without a playlist ending),
  // made empty when new and never emptied when it exists; shown as the tab's folder or playlist.
  // The path, or empty when it cannot be made.
  std::string createPlaylist(int tab, const std::string& name, bool showAsFolder);
  void addToFolderPlaylist(int tab, const std::string& path, int position);
  void addToPlaylistFile(const std::string& path, const std::string& playlistPath);
  // The playlists folder with its trailing "/" (the data folder's "playlists" before the
  // browser took its settings); empty without an application.
  std::string playlistsFolderPath() const;
  // The picture slide show's folder (empty: none), as the folder popup offers it.
  std::string slideShowFolder;
  // The singer specifier "playlist||file" of a karaoke entry, its two paths escaped ("%", "|" and
  // "=" as %25, %7C, %3D) so that no file name can move where it splits; and back, with the
  // singer after the first "=" when there is one. False when it has no "||".
  static std::string singerSpecifier(const std::string& playlist, const std::string& file);
  static bool parseSingerSpecifier(const std::string& specifier, std::string& playlist, std::string& file,
                                   std::string& singer, bool& hasSinger);
  // ---- end of browser ----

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
  std::shared_ptr<PictureSlideShow> slideShow;
  std::shared_ptr<TurnovaVisualsRenderer> visualsRenderer;
  bool visualsOn = true;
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
  // The edited controller device (chosen in the controller list, none when it is not connected)
  // and its selected control (chosen in the object list): what the object list shows, the
  // mapping editor changes and key learning maps.
  HIDObject* learningObject = nullptr;
  HIDDevice* learningDevice = nullptr;
  std::string videoTransitionName;          // empty: the default transition
  // Sampler slots' tags, fetched once for the slot's file.
  std::shared_ptr<CID3v2Tag> samplerTags[8];
  // ---- end of skin texts ----
  // ---- Settings actions: the options pages and the controller mapping editor ----
  // The background worker of the application's parts, or none.
  TurnovaBackgroundWorker* getBackgroundWorker();
  // ---- end of settings actions ----
  // ---- Sample sets, finished tasks, purchases, track preview, history archive and the work
  // the file, store and sampler actions hand to the background worker ----
  // Writes slots 1..8 with a sample into the folder (made when missing) as n.ini (n.wav for a
  // recorded one) and deletes the files of empty slots there; false when the folder cannot be
  // made or lies outside the data folder's "samplesets" when given by name.
  bool saveSampleSet(const std::string& folder);
  // A set by folder path or by name below the data folder's "samplesets"; a name with a
  // separator or "..", or a folder that does not exist, changes nothing (false).
  bool loadSampleSet(const std::string& nameOrFolder);
  // The worker's completion callback (any thread): hands a copy of the task to the window
  // thread, where onTaskFinished finishes it.
  static void taskFinishedCallback(const BackgroundTask& task, void* application);
  void onTaskFinished(const BackgroundTask& task);
  // The purchases database vidnest.db in the data folder (every value bound).
  bool openPurchases();
  void addPurchase(const std::string& path, const std::string& key);
  // Track preview on sampler slot 7: a second preview of the playing file stops it.
  void previewTrack(const std::string& path);
  void stopPreview();
  void skipPreview(double seconds);
  // Moves the daily history lists older than 45 days into logs/<year>/<month>/.
  void archiveHistory();
  // Queues a task on the background worker (or, in tests, hands it to backgroundTaskSink).
  void addBackgroundTask(int kind, const std::string& source, const std::string& destination,
                         const std::string& settings);
  std::function<void(int, const std::string&, const std::string&, const std::string&)> backgroundTaskSink;
  // The song store's pending purchase: the store ("VidNest" or "MediaNet") and "<ID>id</ID>".
  std::string purchaseStoreName, purchaseItem;
  // The wall clock of the history archive in seconds (time() unless a test sets it).
  std::function<int64_t()> archiveClock;
  std::shared_ptr<SQLDatabase> purchasesDatabase;
  // ---- end of sample sets, finished tasks, purchases, preview and history ----

 private:
  // ---- Browser lists ----
  BrowserRefill browserRefill_;
  std::mutex scrollPositionsLock_;
  std::vector<std::pair<TagCacheDirectory*, float>> scrollPositions_;  // a listing's last scroll
  static void playlistUpdateThread(void* self);
  void takeBrowserSettings();
  void giveBrowserSettings();
  void handOver(RowBatch batch);
  void deliverBrowserRows();
  void rememberScroll(TagCacheDirectory* listing, float scroll);
  float rememberedScroll(TagCacheDirectory* listing);
  // The rows of a deck's track show the tempo its tag holds once it changes there.
  void showDeckTempos();
  std::string shownDeckTempo_[4];  // each deck's tag's tempo text the rows were last given
  // ---- end of browser lists ----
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
  int toldBroadcastState_ = -1;  // the running broadcast's state the DJ was last told of
};

}  // namespace deckcore
