#pragma once
// The second front end's application object: its decks and mixer state (TurnovaMixer), its
// folders and settings, and the operations the entry, the decks and the skin bindings call.
//
// Threads: the window thread, but for what the mixer and decks say of their own fields.
#include <functional>
#include <memory>
#include <string>

#include "frontend/frontend_windows.h"
#include "frontend/video_output_window.h"
#include "frontend/turnova_mixer.h"
#include "frontend/turnova_player.h"

namespace deckcore {

class Skin;
class SkinListBox;
class SkinObject;
struct SkinRect;
class TurnovaSkinInterface;
class TurnovaApplication;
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

 private:
  // The settings the mixer and the skin keep in fields of their own, to and from config.xml's.
  void takeSettings();
  void giveSettings();
};

}  // namespace deckcore
