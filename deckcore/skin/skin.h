#pragma once
// The engine skin: its windows with everything they share (pictures, fonts, colours, element
// areas, variables, scripts and triggers) and the scale they are laid out at.
//
// Threads: the thread that owns the skin (the host's user-interface thread), except that load
// jobs (skin_load_jobs.h) build and rescale windows and pictures on load threads. Those touch the
// window list and the picture cache only under skinLoadLock(), and the owner waits for them
// (waitForLoadJobs) before it uses the skin again.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "skin/skin_image_ref.h"

#include "skin/skin_color.h"
#include "skin/skin_font.h"
#include "skin/skin_variable.h"
#include "skin/skin_window.h"
#include "utils/imaging/picture.h"

namespace deckcore {

class SkinInterface;
class SkinScript;
class SkinScriptTrigger;

class Skin {
 public:
  // The interface then refers to this skin as its skin; the skin never belongs to it.
  explicit Skin(SkinInterface* owner);
  virtual ~Skin();
  Skin(const Skin&) = delete;
  Skin& operator=(const Skin&) = delete;

  // Loads a skin file and builds its windows (a ".zip" file is a panel skin); failures are
  // silent but for the log, and a line with the time taken goes to standard output.
  void load(const std::string& path);
  // Adds the popup window and the support windows the skin does not define itself.
  void addSupportWindows(const std::string& skinFile);
  // Brings the objects of a "playlist" window to the list boxes, buttons and text box it means.
  void convertPlaylistWindow();
  // A zipped panel-format skin, unpacked into a private folder and built.
  void loadPanelSkin(const std::string& path);

  // Deletes the windows, pictures, colours, fonts and element areas of a loaded skin; a skin
  // never loaded is left as it is.
  void clear();
  // The window of that name (exact case), or none.
  SkinWindow* getWindow(const std::string& windowName) const;
  SkinWindow* addWindow(std::unique_ptr<SkinWindow> window);

  // The picture of a name without extension ("/" or "\" between folders), from the skin folder,
  // the folder that holds it, then (".png" only) the two support folders; the same picture
  // object for every request. A file that cannot be decoded gives an empty picture.
  Picture* loadPicture(const std::string& pictureName);
  // Takes a picture made in memory into the cache (rescaled from its own pixels) and returns it.
  Picture* keepPicture(std::unique_ptr<Picture> picture);
  // An element area by name, or a whole picture file; none when nothing is found.
  std::unique_ptr<SkinImageRef> findImageRef(const std::string& definition);
  // Appends the genre colours of a file.
  void loadGenreColors(const std::string& path);
  SkinFont* addFont(const std::string& definition);
  // For the load jobs, under skinLoadLock(): a window build's place in the window list, and the
  // built window put there (the list stays in the order the builds were queued).
  long reserveWindowPlace() { return nextWindowPlace_++; }
  void placeWindow(std::unique_ptr<SkinWindow> window);
  // A rescale job's work: the picture brought to the requested scale from its original.
  void rescalePicture(Picture* picture);

  // Rescales every window, picture and font from the originals to the scale and waits for the
  // jobs; a change below 0.01 does nothing.
  void setScale(double scale);

  // The script of that name, found again or made: a file of the skin folder, an inline
  // "script:" text, or a file inside the skin or settings folder. None for anything else.
  SkinScript* getScript(const std::string& scriptName);
  // The script of that name, or a new one made from the text.
  SkinScript* getInlineScript(const std::string& scriptName, const std::string& text);
  // Stops the player's run of every script of that name (a pending wait is dropped).
  void cancelScriptRun(const std::string& scriptName, int player);
  // Resumes the waits that are due and polls the triggers; the host calls it once a frame.
  void runTimedScripts();

  // Value of the variable (name ignoring case); empty when there is none.
  std::string getVariable(const std::string& variableName);
  void setVariable(const std::string& variableName, const std::string& value);
  // Marks the variable as saved with the skin state, adding it with the value when new.
  void keepVariable(const std::string& variableName, const std::string& value);
  // The kept variables as tag-structured text (values escaped), and back (as not kept).
  std::string saveVariables() const;
  void loadVariables(const std::string& text);

  // The tab orders, current tabs, moved objects and window sizes of every window, at scale 1, and
  // back; a state text of another skin name is ignored.
  std::string saveState() const;
  void loadState(const std::string& text);

  // Takes the trigger over.
  void addTrigger(std::unique_ptr<SkinScriptTrigger> trigger);
  // Deletes every trigger of that name (ignoring case).
  void removeTriggers(const std::string& triggerName);

  // 0x00BBGGRR from r/g/b elements, a skin colour's name, or "#" and hexadecimal digits.
  unsigned parseColor(const std::string& definition) const;
  // The font of that name; unknown names give "default", which is made when missing.
  SkinFont* getFont(const std::string& fontName);

  // A picture of the cache with what rescaling starts from: the file it came from and its size
  // there (a resampled picture keeps both, so every scale starts from the original pixels).
  struct CachedPicture {
    std::unique_ptr<Picture> picture;
    std::string path;
    int originalWidth = 0, originalHeight = 0;
  };

  SkinInterface* owner;
  std::vector<std::unique_ptr<SkinWindow>> windows;
  std::string folder;          // the skin's folder, ending in "/"
  std::string settingsFolder;  // the other folder scripts may be read from
  std::string name;            // from info; names the resized-picture cache files
  bool loaded = false;
  int minimalBuild = 0;
  int players = 0;
  bool showBackground = false;
  bool showEffects = false;
  int resolutionWidth = 0, resolutionHeight = 0;
  std::vector<std::unique_ptr<SkinImageRef>> elements;
  std::vector<CachedPicture> cachedPictures;
  bool altDown = false, controlDown = false, shiftDown = false;
  Picture* background = nullptr;
  std::vector<SkinColor> songColors;
  std::vector<SkinColor> genreColors;
  double requestedScale = 1;
  double appliedScale = 1;
  // Resampled pictures, and resampled pictures read back from the cache folder (for tests).
  std::atomic<int> resampleCount{0};
  std::atomic<int> cacheLoadCount{0};
  // The screen a panel skin's layout is chosen for; 0 takes the primary monitor's size.
  int panelScreenWidth = 0, panelScreenHeight = 0;
  float originX = 0, originY = 0;  // where window position 0,0 lies on the screen
  SkinWindow* activeWindow = nullptr;
  int activePlayer = 0;
  std::vector<std::unique_ptr<SkinScript>> scripts;
  std::vector<std::unique_ptr<SkinScriptTrigger>> triggers;
  std::vector<SkinVariable> variables;
  std::vector<SkinColor> colors;
  std::vector<std::unique_ptr<SkinFont>> fonts;

 private:
  SkinScript* addScript(std::unique_ptr<SkinScript> script);
  // Shows the well-known windows for the players the skin has.
  void applyVisibility();
  // The font of that name, made from the definition when missing; under skinLoadLock().
  SkinFont* fontOrMade(const std::string& fontName, const char* definition);
  // The file a script name stands for, when it lies inside the skin or settings folder.
  std::string resolveScriptFile(const std::string& scriptName) const;

  std::size_t lastVariable_ = 0;
  long nextWindowPlace_ = 0;
  bool pollingTriggers_ = false;
};

}  // namespace deckcore
