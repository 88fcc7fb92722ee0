#pragma once
// The second front end's application object: its decks and mixer state (TurnovaMixer), its
// folders and settings, and the operations the entry, the decks and the skin bindings call.
//
// Threads: the window thread, but for what the mixer and decks say of their own fields.
#include <functional>
#include <string>

#include "frontend/frontend_windows.h"
#include "frontend/turnova_mixer.h"
#include "frontend/turnova_player.h"

namespace deckcore {

class Skin;
class SkinListBox;
class SkinObject;
struct SkinRect;
class TurnovaSkinInterface;

class Turnova : public TurnovaMixer {
 public:
  // Folders, defaults, the four decks and the settings of config.xml; no window.
  Turnova();
  // Stores settings and playlists, stops audio and the background worker.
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
  // Lays the current skin out for the screen (skin scale from SKINRESIZE and the screen).
  void applySkinScale();
  // The browser's list box for a list object, or none.
  SkinListBox* createBrowserListBox(SkinObject* object, int player, const SkinRect& rect);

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
};

}  // namespace deckcore
