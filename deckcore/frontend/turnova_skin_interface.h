#pragma once
// The second front end's control surface: the engine's SkinInterface with the front end's value
// vocabulary (frontend_vocabulary.h), its player counts and its browser list boxes. Operations it
// does not replace stay the engine's, and every case it does not know goes to the base.
//
// Threads: the window thread only, as its base.
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/skin_interface.h"
#include "platform/system/drives.h"

namespace deckcore {

class Skin;
class SkinListBox;
class SkinListItem;
class SkinObject;
struct SkinRect;
class Turnova;
class TurnovaPlayer;
class ControllerDevice;
class EffectGroup;
class Player;
class Picture;
class WaveformStore;
struct SpecialObjectState;

class TurnovaSkinInterface : public SkinInterface {
 public:
  // owner: the application object (none in tests that need no application); system: the machine
  // facts to read (none: the machine's).
  explicit TurnovaSkinInterface(Turnova* owner, SurfaceSystem* system = nullptr);

  int getPlayerCount(int valueId) override;
  int getObjectTypeId(const std::string& word) override;
  int getValueId(const std::string& word) override;
  int getValueSpecifierId(const std::string& word) override;
  // The texts of the decks', chains' and application's values (turnova_texts.h); other ids
  // are the engine's.
  std::string getText(int valueId, const std::string& specifier, int player) override;
  // The browser's list box for a list object; other objects fall back to the engine's.
  SkinListBox* createListBox(SkinObject* object) override;
  // A command line handed over by a second start.
  void commandLine(const std::string& text) override;
  // The front end's actions; loadsong and forceloadsong load their specifier, a path, as it is.
  void executeAction(SkinObject* object, float x, float y, int kind, int button, int keyFlags, SkinWindow* window,
                     int playerIndex, int released) override;
  void log(const std::string& text) override;

  // ---- Values: numbers, states and typed text (turnova_values.cpp, turnova_states.cpp,
  // turnova_text_input.cpp). Player 8 or more, and 4 to 7 but for the sampler's ids, set nothing.
  double getValue(int valueId, const std::string& specifier, int player) override;
  double getMinimum(int valueId, const std::string& specifier, int player) override;
  double getMaximum(int valueId, const std::string& specifier, int player) override;
  double getRelative(int valueId, const std::string& specifier, int player) override;
  void setValue(int valueId, const std::string& specifier, int player, double value) override;
  void setRelative(int valueId, const std::string& specifier, int player, double fraction) override;
  void resetValue(int valueId, const std::string& specifier, int player) override;
  bool getState(int valueId, const std::string& specifier, int player, SkinWindow* window) override;
  // The specifier is the object's own: the search field and the purchase form change it.
  void setText(int valueId, std::string& specifier, int player, const std::string& text) override;
  // ---- end of values
  // ---- Waveforms, overviews and controller display pages ----
  // Draws the object when it is a local waveform, an overview (deck or sampler slot) or a pair
  // view and returns true; false for any other object, which the caller draws.
  bool drawWaveformObject(Picture* target, SkinObject* object, int index);
  static bool isWaveformObject(const SkinObject* object);
  // A waveform object due for drawing again (for the other objects: false): the local waveform
  // after 1 ms of movement or 1500 ms, an overview after half the track's length over its stripe
  // count or 1500 ms, a pair view every frame.
  bool waveformObjectDue(SkinObject* object, int playerIndex);
  // Marks a waveform object for redraw when it is due and returns true; false for any other
  // object, which the caller updates.
  bool updateWaveformObject(SkinObject* object, int playerIndex);
  void drawLocalWaveform(Picture* target, SkinObject* object, int deck);
  // playerIndex: the deck's, or -1 for a sampler slot, whose player is passed.
  void drawWaveformOverview(Picture* target, SkinObject* object, Player* player, int playerIndex);
  void drawBothWaveforms(Picture* target, SkinObject* object, int playerIndex);
  void drawWaveformStrip(Picture* target, SkinObject* object, Player* player, WaveformStore* store, int width,
                         int height, int drawType, bool vertical, unsigned colour, unsigned loopColour,
                         double firstPixel, double zoom);
  void drawWaveformRing(Picture* target, Player* player, int w, int h, int x, int y, int drawType, unsigned colour,
                        unsigned loopColour, double turnsPerMinute);
  void drawOverviewStrip(Picture* target, WaveformStore* store, Player* player, float x, float y, float w, float h,
                         bool vertical, unsigned colour, unsigned colour2, int drawType);
  void drawOverviewRing(Picture* target, Player* player, int w, int h, int x, int y, unsigned colour,
                        unsigned loopColour);
  void drawDeckPairWaveforms(Picture* target, TurnovaPlayer* first, TurnovaPlayer* second, Player* firstPlayer,
                             Player* secondPlayer, int x, int y, int right, int bottom, int w, int h, bool vertical,
                             unsigned colour, unsigned colour2, int drawType, double zoom);
  // Cover, waveform and cue pages for controllers with a screen, as 65-byte output reports.
  void updateSpecialOutput(HIDDevice* device, HIDObject* output, int mappedPlayer, int playerIndex) override;
  void updateControllerDisplay(HIDDevice* device, HIDObject* output, int player);
  // A drop box never acts on the mouse.
  bool isActionObject(SkinObject* object) override;
  void applyInputBoxResult(const std::string& text) override;
  // Per object and player index: the smoothed speed of the trail, and when and where it was
  // last drawn (for the redraw rule).
  struct WaveformDrawState {
    double trail = 0, drawnAt = -1e300, drawnPosition = -1e300;
  };
  std::map<const SkinObject*, std::array<WaveformDrawState, 4>> waveformStates;
  // The pages' track identity per output and player (with the period stamp kept in the output).
  std::map<const HIDObject*, std::array<const void*, 4>> displayTracks;
  // ---- end of waveforms, overviews and controller display pages ----
  // ---- Special objects (special_objects.cpp) ----
  // Draws the front end's special objects (waveforms first through drawWaveformObject) and keeps
  // the browser lists' progress; everything else is the engine's.
  void drawObject(Picture* target, SkinObject* object, int index, SkinWindow* window) override;
  // Marks special objects for redraw by their own rules (position moved, time passed, settings
  // changed); other objects as the engine does.
  void updateObject(SkinObject* object, int playerIndex) override;
  // How often a response curve was computed (it is recomputed only when its settings change).
  long responseComputations = 0;
  // The clock of the redraw rules and the disc: the mixer's when there is an application.
  double drawClock() const;
  // The special objects' own states (special_objects.h), by object, for the skin they belong to.
  std::map<const SkinObject*, std::array<std::shared_ptr<SpecialObjectState>, 4>> specialStates;
  Skin* specialStatesSkin = nullptr;
  // ---- end of special objects ----
  // ---- Action dispatcher (action_dispatcher.cpp, actions_*.cpp) ----
  // One choice of a popup list: a header row has no value and takes the header colour.
  struct PopupRow {
    std::string text, specifier;
    bool current = false;
    bool header = false;
    std::string value{};     // this row's own value word; empty: the list's
    unsigned textColor = 0;  // a coloured row that keeps its value; 0: the list's colour
  };
  // Fills the list of the skin window "_popupwindow" with rows of (text, value, specifier,
  // player) and opens it at the pointer in the object's window; the last current row is made
  // current. Choosing a row runs its value word with its specifier. Nothing without that window.
  void openPopupList(SkinObject* object, float x, float y, int player, const std::string& value,
                     const std::vector<PopupRow>& rows, unsigned headerColor = 0x808080);
  // Default-kind presses and releases of buttons, by group; false: not this group's value.
  bool runTransportAction(SkinObject* object, int valueId, int player, int keyFlags, bool released);
  bool runLoopEffectAction(SkinObject* object, float x, float y, int valueId, int player, bool released);
  bool runInputVideoAction(SkinObject* object, float x, float y, int valueId, int player, SkinWindow* window);
  // A skin window's picture aspect ratio for a player, by window name (0: the picture's own).
  double windowAspectRatio(const std::string& windowName, int player) const;
  std::map<std::string, std::array<double, 4>> aspectRatios;
  // Movements of jog wheels, platters and encoders (actions_jog_input.cpp): deck nudges, bends,
  // scratches and platter following, loop moves and steps, list scrolling; a factor of 0 is 1.
  void addScaled(int valueId, const std::string& specifier, int player, double input, double factor, int timeMs,
                 int unused) override;
  void addRelative(int valueId, const std::string& specifier, int player, double delta) override;
  // A named command of the value "keyboard" (actions_named_commands.cpp), pressed and released.
  void runNamedCommand(SkinObject* object, int player, bool released);
  // The list box of the skin window "_popupwindow", or none.
  SkinListBox* popupListBox();
  // Drags on the disc, a special title bar and the touchpad; rows dragged out of file and
  // playlist lists; keys for the search field and the keyboard mapping (actions_keys_drags.cpp).
  void handleDrag(SkinObject* object, float x, float y, float lastX, float lastY, int kind, int buttons,
                  int keyFlags, SkinWindow* window, int playerIndex) override;
  void dragListItems(SkinObject* object, const std::vector<SkinListItem*>& selected) override;
  bool handleKeyInput(SkinObject* focused, int keyCode, int data, bool keyUp, int playerIndex) override;
  std::string keyTextBefore_;  // the focused object's text when its last key went down
  // A drag of files shows the multiple-files cursor until the mouse button is let go (the cursor
  // picture is read once, on the first drag).
  void showMultipleFilesCursor();
  bool dragCursorTried_ = false;
  // A key typed into a "hidlearn" learn box, taught to the edited keyboard mapping.
  void learnKey(const std::string& specifier, int keyCode, int data, bool keyUp);
  // ---- end of action dispatcher ----
  // ---- Plug-in slots, application, playlist and picker actions (actions_vst.cpp,
  // vst_editor_window.cpp, actions_application.cpp, actions_playlists.cpp, actions_pickers.cpp) ----
  // Default-kind presses of their value words; false: not this group's value.
  bool runVstAction(SkinObject* object, float x, float y, int valueId, int player);
  // Presses, and the releases of the words that act on release (quit, recording, the browser
  // switches of "option", held controller tabs).
  bool runApplicationAction(SkinObject* object, float x, float y, int valueId, int button, int keyFlags,
                            SkinWindow* window, int playerIndex, int player, bool released);
  bool runPlaylistAction(SkinObject* object, float x, float y, int valueId, int player);
  bool runPickerAction(SkinObject* object, float x, float y, int valueId, int player, SkinWindow* window);
  // The plug-in editor window of a player's slot ("_vstwindow" + player + specifier), made from
  // skin text on first use; none without a skin.
  SkinWindow* pluginEditorWindow(const std::string& specifier, int player);
  // Shows or hides a slot's editor window; the object pressed gives the first place.
  void togglePluginEditor(SkinObject* pressed, const std::string& specifier, int player);
  // The rows of support/countries.lst's text: "Name CC" a line (CR LF or LF), shorter lines skipped.
  static std::vector<PopupRow> countryRows(const std::string& text);
  // ---- end of plug-in slots, application, playlist and picker actions ----
  // ---- Settings actions: the options pages and the controller mapping editor
  // (actions_settings.cpp, actions_audio_settings.cpp, actions_mapping_editor.cpp) ----
  // The presses of `option`, `audiocontrolpanel` and `hidlearn`; false: not these values, or an
  // `option` specifier that names no setting here (the engine's base then has it).
  bool runSettingsAction(SkinObject* object, float x, float y, int valueId, int player);
  // The names the audio device lists offer; the machine's (PortAudio endpoints, reachable JACK
  // servers) unless a test sets them.
  struct AudioDeviceNames {
    std::vector<std::string> outputs, inputs, jackServers;
    bool defaultOutput = false, defaultInput = false;
  };
  std::function<AudioDeviceNames()> audioDeviceNames;
  // The vinyl plug-in downloads: how one is queued and the standing ones read (the background
  // worker's unless a test sets them).
  struct DownloadState {
    std::string destination;
    double progress = 0;
    bool done = false, running = false, failed = false;
  };
  std::function<void(const std::string& url, const std::string& destination)> queueDownload;
  std::function<std::vector<DownloadState>()> standingDownloads;
  // Certificate authority file for the plug-in list's https fetch (tests); empty: the system's.
  std::string pluginServerCaFile;
  // ---- end of settings actions ----

  // ---- Browser lists: popups, header clicks, row clicks and deletes, file drags (popup_lists.cpp,
  // file_drag.cpp, actions_folders.cpp) ----
  // The named menu's file: the skin folder's <menu>.lst, else the application folder's
  // support/<menu>.lst, else the name as it is for the base.
  SkinListBox* showPopupMenu(SkinWindow* window, int playerIndex, const std::string& menu, int player,
                             const std::string& text, float x, float y, int unused, bool show) override;
  // Header clicks of file and playlist lists: a left click sorts, a right click opens the column
  // popup.
  void clickListColumn(SkinObject* object, int column, int button) override;
  // Row clicks of the browser's, the controllers' and the popup lists.
  void selectFromPopupList(SkinObject* list, const std::vector<SkinListItem*>& chosen, int button,
                           int clickX) override;
  // Delete or Backspace on a row: playlist entries leave their playlist, files and folders stay.
  void removeListItem(SkinObject* object, SkinListItem* item, bool& keep) override;
  // Rows dragged out of a file or playlist list are also offered to other programs: the first
  // file, as a file URL with the copy action.
  void beginDrag(SkinObject* source, int player, const std::vector<std::string>& texts) override;
  // The browser's named commands (wait list, playlist adds, tag editor, colour tags), on
  // press: false when the word is not one of them.
  bool runBrowserCommand(const std::string& word, double number, int player);
  // The folder actions of the browser: false when the value is not one of them.
  bool runFolderAction(SkinObject* object, float x, float y, int valueId, int player);
  // Where a row popup opens: below the clicked row at the pointer's x (window coordinates).
  float popupX = 0, popupY = 0;
  // The preview page of the video catalogue ("/searchvid.zorb?vidid=" and the id follow).
  std::string videoPreviewAddress = "https://www.vidnest.com";
  // Starts a drag of files out of the program (the platform's unless a test sets it); false
  // when none could start.
  std::function<bool(const std::string& path)> fileDragStarter;
  // One field of a specifier that joins several ("MidiConfig:" name ":-:" number ":=" file):
  // "%", "|", "=" and a ":" before "-", "=" or the end percent-escaped, so no name can change
  // where the specifier splits; names without them read the same. And back.
  static std::string escapePopupField(const std::string& text);
  static std::string unescapePopupField(const std::string& text);
  // Where the drive popup reads the drives (the machine's unless a test sets a fake tree).
  tnv::platform::DriveSources driveSources;

 private:
  void openRowPopup(SkinObject* listObject, SkinListItem* row, SkinListBox* popup, int player);
  void showFolderPopup(SkinObject* listObject, SkinListItem* row, const std::string& path, int tabIndex);
  void showFilePopup(SkinObject* listObject, SkinListItem* row, const std::vector<SkinListItem*>& chosen,
                     int tabIndex);
  void doubleClickLoad(const std::string& file);
  void doubleClickAdd(const std::string& file, int tabIndex);
  void showMappingPopup(SkinObject* listObject, SkinListItem* row);
  void showPlayerOffsetPopup(SkinObject* listObject, SkinListItem* row);
  void showFavouritesPopup(SkinObject* object, float x, float y, int player, const std::string& specifier);
  void showDrivePopup(SkinObject* object, float x, float y, int player);
  void addFavouriteFolder(const std::string& specifier, int player);
  void driveEvent(const std::string& specifier);
  void setSinger(const std::string& specifier, int player);

 public:
  // ---- end of browser lists ----
  // ---- Files, the song store and the sampler (actions_files.cpp, actions_store.cpp,
  // actions_sampler.cpp, actions_drops.cpp) ----
  // buildtagcache, analyse, movefile, deletefile and copyfile; false: not one of them.
  bool runFileAction(int valueId, const std::string& specifier, int player);
  // converttrack, purchasesongdetails' output folder and downloadsong; false: not one of them.
  bool runStoreAction(int valueId, const std::string& specifier, int player);
  // The sampler's buttons; the player is the slot (the deck for the createfrom operations).
  void runSamplerAction(SkinObject* object, float x, float y, const std::string& specifier, int player);
  // Files dropped from the desktop or dragged inside the skin onto an object.
  void filesDropped(SkinObject* object, const std::vector<std::string>& texts, int player, float x, float y) override;
  // ---- end of files, store and sampler ----

  // The browser's list-box factory (the application's by default; none when it declines).
  std::function<SkinListBox*(SkinObject*, int player, const SkinRect&)> browserListBox;

  Turnova* const owner;
  void* dragCursor = nullptr;
  void* instanceHandle = nullptr;  // the launcher's
  // A skin the skin-change action has loaded; the frame loop swaps it in between two frames.
  Skin* pendingSkin = nullptr;

  // ---- Values (turnova_values.cpp, turnova_states.cpp, turnova_text_input.cpp) ----
 private:
  std::optional<double> deckValue(TurnovaPlayer& d, int valueId, const std::string& specifier, int player);
  std::optional<double> effectValue(TurnovaPlayer& d, const std::string& specifier);
  bool setDeckValue(TurnovaPlayer& d, int valueId, const std::string& specifier, int player, double v);
  void setEffectValue(TurnovaPlayer& d, const std::string& specifier, double v);
  void setSurroundValue(TurnovaPlayer& d, const std::string& specifier, double v);
  bool bounds(int valueId, const std::string& specifier, int player, double& low, double& high);
  bool heldInBounds(int valueId, const std::string& specifier);
  double remainingTime(TurnovaPlayer& d, const std::string& specifier);
  double beatPhaseOffset();
  bool tempoControlOn(TurnovaPlayer& d, int player);
  bool pluginAddress(TurnovaPlayer& d, const std::string& specifier, EffectGroup*& chain, int& slot, int& parameter);
  // The decks' clock (the mixer's), which blinking and seek times follow.
  double deckClock();
  // A controller's pitch display told a new speed: the platter follow resynchronises.
  void reportSpeed(TurnovaPlayer& d, double s);
  bool deckState(TurnovaPlayer& d, int valueId, const std::string& specifier, int player, SkinWindow* window,
                 bool& state);
  // ---- end of values ----
};

// The three vocabulary list files' texts, made from the front end's table and the engine's base
// words: objectvalues.lst, objecttypes.lst and objectspecifiers.lst.
std::string frontEndValueList();
std::string frontEndTypeList();
std::string frontEndSpecifierList();

}  // namespace deckcore
