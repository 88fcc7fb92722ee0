// Loading a skin file: the folder and includes, the shared sections, the windows built by the
// load jobs, and what needs every window (the playlist's handle and title bar, the support
// windows, visibility, default tabs and the start-up scripts).
//
// Threads: the thread that owns the skin; the window sections are built by load jobs, which the
// loader waits for before it touches the window list.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "devices/skin_interface.h"
#include "devices/skin_script.h"
#include "devices/skin_vocabulary.h"
#include "skin/skin.h"
#include "skin/skin_files.h"
#include "skin/skin_load_jobs.h"
#include "utils/files.h"
#include "utils/numbers.h"
#include "utils/paths.h"
#include "utils/tag_reader.h"
#include "utils/text.h"

namespace deckcore {
namespace {

namespace fs = std::filesystem;

// The include nesting is bounded, as the main program's loader bounds it: past a bound one line
// is logged and the skin loads what it has.
constexpr int kMaxIncludeDepth = 16;

// Parsed like a window section from a skin file. Its one list box starts at 0,0 and takes 100
// percent of both sides, so it fills the popup whatever size that window is given.
constexpr const char* kPopupWindow =
    "<playlist-selected-back-color><r>45</r><g>85</g><b>225</b></playlist-selected-back-color>"
    "<playlist-background-color><r>255</r><g>255</g><b>255</b></playlist-background-color>"
    "<playlist-side-color><r>220</r><g>220</g><b>220</b></playlist-side-color>"
    "<playlist-font-color><r>0</r><g>0</g><b>0</b></playlist-font-color>"
    "<OBJECT><TYPE>ListBox</TYPE><VALUE>popupmenu</VALUE><POSITION><LEFT>0</LEFT><TOP>0</TOP>"
    "<WIDTHPRCNT>100</WIDTHPRCNT><HEIGHTPRCNT>100</HEIGHTPRCNT></POSITION><LEFT-ACTION>default</LEFT-ACTION>"
    "<RIGHT-ACTION>default</RIGHT-ACTION></OBJECT>";
// The anchor is the far corner, at 100 percent of both sides, and the negative sizes reach back
// from it. In a window 1024 wide the handle therefore starts at 1024 - 15 = 1009 and stays a 15 by
// 15 square in the bottom right corner.
constexpr const char* kResizeHandle =
    "<OBJECT><TYPE>ResizeWindow</TYPE><POSITION><XPRCNT>100</XPRCNT><YPRCNT>100</YPRCNT><WIDTH>-15</WIDTH>"
    "<HEIGHT>-15</HEIGHT></POSITION><LEFT-ACTION>default</LEFT-ACTION></OBJECT>";
// A strip 25 high along the top edge, as wide as the window, by which the playlist can be dragged.
constexpr const char* kTitleBar =
    "<OBJECT><TYPE>MoveWindow</TYPE><POSITION><X>0</X><Y>0</Y><WIDTHPRCNT>100</WIDTHPRCNT><HEIGHT>25</HEIGHT>"
    "</POSITION><LEFT-ACTION>default</LEFT-ACTION></OBJECT>";

// Every element of that name in the text, in document order.
template <typename Each>
void forEachElement(const std::string& text, std::string& lower, const char* elementName, Each each) {
  // The end of one element is the start of the next search. An unmoved end means nothing more was
  // found; the value can't tell that, because an element may be present and empty, and such a one
  // is still passed on.
  int end = 0;
  for (int at = 0;; at = end) {
    std::string value = getXmlValue(text, lower, elementName, at, end);
    if (end == at) return;
    each(value);
  }
}

// For a section that is walked once: it makes its own lower-case copy. A caller that searches the
// same long text repeatedly should keep one copy and use the overload above.
template <typename Each>
void forEachElement(const std::string& text, const char* elementName, Each each) {
  std::string lower = toLower(text);
  forEachElement(text, lower, elementName, each);
}

// Searches from the start of the text on each call, so sections may stand in any order in the
// file. The callers take an empty result to mean that the section is missing.
std::string firstElement(const std::string& text, std::string& lower, const char* elementName) {
  int end = 0;
  return getXmlValue(text, lower, elementName, 0, end);
}


// Include expansion: each included file's own includes are expanded before it is put in place,
// and the search goes on after the inserted text, so an include that follows a missing or short
// one is never passed over, and no file is expanded twice in one chain.
struct IncludeExpansion {
  // Gives the folder that includes are resolved in, and the owner that gets the log lines.
  Skin& skin;
  std::size_t size = 0;  // characters of the whole text so far
  // Set when a file didn't fit. It stops the expansion at every nesting level, and include
  // elements not yet reached stay in the text as they are.
  bool cut = false;
  // Each message is logged once per load, however many includes run into the same limit.
  bool depthLogged = false, loopLogged = false;
  // Canonical paths of the files being expanded at this moment, outermost first. A file leaves it
  // when its expansion ends, so two includes of one file side by side are both read, and only
  // nesting a file in itself is refused.
  std::vector<std::string> chain;

  void log(const std::string& line) {
    if (skin.owner) skin.owner->log(line);
  }

  // Expands the text's includes, keeping its lower-case copy in step.
  void expand(std::string& text, std::string& lower, int depth) {
    // Searches run on the lower-case copy while values are cut from the original, so each position
    // must mean the same place in both. Any edit of one has to be made to the other with the same
    // length.
    std::size_t at = 0;
    while (!cut) {
      const std::size_t open = lower.find("<include>", at);
      if (open == std::string::npos) return;
      const std::size_t valueAt = open + 9;
      const std::size_t close = lower.find("</include>", valueAt);
      // An include that is not closed ends the work on this text and is left in place.
      if (close == std::string::npos) return;
      const std::size_t elementEnd = close + 10;
      // Skin files may write paths with backslashes: "sub\B.xml" is looked up as "sub/B.xml".
      const std::string relative = fromWindowsPath(replaceAll(trim(text.substr(valueAt, close - valueAt)), "\\", "/"));
      std::string contentLower;
      // The content comes back with its own includes already expanded, or empty when the file is
      // missing or refused. In that case the element simply disappears from the text.
      const std::string content = read(relative, depth, contentLower);
      text.replace(open, elementEnd - open, content);
      lower.replace(open, elementEnd - open, contentLower);
      // The content was already counted by read, so only the element it replaces is taken off. A
      // text of 100 characters whose 24-character element brings in 500 ends at 100 + 500 - 24 =
      // 576.
      size -= elementEnd - open;
      // Skips the inserted text, which has been searched already. Starting there again would retry
      // includes that were refused.
      at = open + content.size();
    }
  }

  std::string read(const std::string& relative, int depth, std::string& contentLower) {
    // Includes resolve against the skin's folder, also when they stand in a file of a subfolder.
    // One that is empty or resolves to nothing is dropped without a log line.
    const std::string file = relative.empty() ? std::string() : resolveInside(skin.folder, relative);
    if (file.empty()) return std::string();
    std::error_code error;
    // Resolves links and dots, so that one file reached by two spellings is recognised as the same
    // in the chain.
    const std::string canonical = fs::weakly_canonical(file, error).string();
    // The skin file's own includes are read at depth 0, so depths 0 to 15 are read and the
    // seventeenth file of a chain is refused.
    if (depth >= kMaxIncludeDepth) {
      if (!depthLogged) log("Skin include " + file + " not read: includes nest at most 16 levels");
      depthLogged = true;
      return std::string();
    }
    if (std::find(chain.begin(), chain.end(), canonical) != chain.end()) {
      if (!loopLogged) log("Skin include " + file + " not read again: it includes itself");
      loopLogged = true;
      return std::string();
    }
    // The budget is what the whole text has left, not a limit per file. It is held at zero when
    // size has passed the maximum, since the unsigned subtraction would otherwise wrap to a huge
    // number.
    std::string content = readBounded(file, kMaxSkinText - std::min(size, kMaxSkinText), cut);
    size += content.size();
    // Reading starts only while cut is false, so a true value here belongs to this file and the
    // line is logged once.
    if (cut) log("Skin text cut in " + file + ": a skin's text holds at most 64M characters");
    contentLower = toLower(content);
    // The file must be in the chain before its own includes are looked at, or a file that includes
    // itself would be read again down to the depth limit.
    chain.push_back(canonical);
    expand(content, contentLower, depth + 1);
    chain.pop_back();
    return content;
  }
};

}  // namespace

// A pipe or a terminal never holds the load up.
std::string readBounded(const std::string& path, std::size_t budget, bool& cut) {
  // Cleared first, so that a missing or refused file is not taken for one that was too long.
  cut = false;
  struct stat facts {};
  // Follows links and accepts regular files and character devices. Opening a pipe for reading
  // could wait for a writer, so pipes are refused before the open.
  if (::stat(path.c_str(), &facts) != 0 || !(S_ISREG(facts.st_mode) || S_ISCHR(facts.st_mode))) return std::string();
  const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) return std::string();
  std::string out;
  // One character over the budget is enough to notice an overlong file, so a huge file doesn't
  // reserve its full size. Devices have no useful size and grow the string as they are read.
  if (S_ISREG(facts.st_mode)) out.reserve(static_cast<std::size_t>(std::min<off_t>(facts.st_size, static_cast<off_t>(budget) + 1)));
  char chunk[65536];
  // Reading goes on until the budget is exceeded, not just reached: a file of exactly the budget's
  // size is whole, and one more character proves a cut. The last chunk may overshoot by up to 64K,
  // which the resize below removes.
  while (out.size() <= budget) {
    const ssize_t got = ::read(file, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    // With O_NONBLOCK a device that has nothing ready fails instead of waiting. What was read up
    // to then is kept.
    if (got <= 0) break;  // the end, an error, or nothing there now
    out.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(file);
  if (out.size() > budget) {
    out.resize(budget);
    cut = true;
  }
  return out;
}

// The order of the steps matters: the folder must be known before includes are expanded, the
// shared sections are filled before the first window job is queued, and everything after the wait
// relies on a complete window list.
void Skin::load(const std::string& path) {
  if (hasSuffixNoCase(path, ".zip")) {
    loadPanelSkin(path);
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  const std::string file = fromWindowsPath(replaceAll(path, "\\", "/"));
  bool cut = false;
  std::string text = readBounded(file, kMaxSkinText, cut);
  if (cut && owner) owner->log("Skin text cut in " + file + ": a skin's text holds at most 64M characters");
  std::string lower = toLower(text);

  // Drops the last four characters, taken as the extension: "skins/dark.xml" gives "skins/dark/".
  folder = file.size() > 4 ? file.substr(0, file.size() - 4) + "/" : std::string();
  // Looked up before the includes are expanded, because they are resolved in this folder. A folder
  // element inside an included file therefore has no effect. The value is relative to the skin
  // file: "common" in "skins/other.xml" gives "skins/common/".
  const std::string ownFolder = trim(firstElement(text, lower, "folder"));
  if (!ownFolder.empty()) folder = joinPath(getFolderPath(file), fromWindowsPath(replaceAll(ownFolder, "\\", "/"))) + "/";

  // A cut text has already used the whole budget, so there is no room for included files.
  if (!cut) {
    IncludeExpansion includes{*this, 0, false, false, false, {}};
    includes.size = text.size();
    includes.expand(text, lower, 0);
  }

  // Values are read from their own section, not from the whole text, where the name of a window
  // could be found instead.
  std::string info = firstElement(text, lower, "info");
  std::string infoLower = toLower(info);
  int end = 0;
  name = getXmlValue(info, infoLower, "name", 0, end);
  minimalBuild = toInt(getXmlValueOr(info, infoLower, "minimalbuild", "2000"));
  std::string general = firstElement(text, lower, "general");
  std::string generalLower = toLower(general);
  players = toInt(getXmlValueOr(general, generalLower, "players", "2"));
  showBackground = toBool(getXmlValueOr(general, generalLower, "show-background", "true"));
  showEffects = toBool(getXmlValueOr(general, generalLower, "show-effects", "true"));
  resolutionWidth = toInt(getXmlValueOr(general, generalLower, "resolution-width", "1024"));
  resolutionHeight = toInt(getXmlValueOr(general, generalLower, "resolution-height", "768"));
  const std::string backgroundName = getXmlValueOr(general, generalLower, "background", "");
  if (!backgroundName.empty()) background = loadPicture(backgroundName);

  const std::string elementsSection = firstElement(text, lower, "elements");
  std::string elementsLower = toLower(elementsSection);
  const std::string sheetName = getXmlValueOr(elementsSection, elementsLower, "picture", "");
  // The elements are parts of this one picture and keep a pointer to it. Without a usable picture
  // the whole list is left out.
  if (Picture* sheet = sheetName.empty() ? nullptr : loadPicture(sheetName); sheet && !sheet->empty())
    forEachElement(elementsSection, "element",
                   [&](const std::string& e) { elements.push_back(std::make_unique<SkinImageRef>(e, sheet)); });
  forEachElement(firstElement(text, lower, "fonts"), "font", [&](const std::string& f) { addFont(f); });
  forEachElement(firstElement(text, lower, "colors"), "color", [&](const std::string& c) { colors.emplace_back(c); });
  forEachElement(firstElement(text, lower, "songcolors"), "songcolor",
                 [&](const std::string& c) { songColors.emplace_back(c); });

  // A section that is missing or empty makes no window. The order of the calls below becomes the
  // order of the window list.
  const auto queueWindow = [&](const std::string& definition, const std::string& windowName) {
    if (!definition.empty()) queueLoadJob(windowName, kBuildWindow, definition, nullptr, nullptr, this);
  };
  queueWindow(firstElement(text, lower, "playerwindow"), "player");
  queueWindow(firstElement(text, lower, "main"), "main");
  queueWindow(firstElement(text, lower, "fxwindow"), "fx");
  // These windows are queued without a name and take the one in their own definition.
  forEachElement(text, lower, "window", [&](const std::string& w) {
    queueLoadJob(std::string(), kBuildWindow, w, nullptr, nullptr, this);
  });
  queueWindow(firstElement(text, lower, "playlist"), "playlist");
  // Until this returns, load threads may still be filling the window list, so nothing above it may
  // look up a window.
  waitForLoadJobs();

  if (SkinWindow* playlist = getWindow("playlist"); playlist && !playlist->tabGroups.empty() &&
                                                    !playlist->tabGroups[0]->tabs.empty()) {
    // Added before the sizing, so the handle ends up at the corner of the final window.
    playlist->tabGroups[0]->tabs[0]->addObject(kResizeHandle);
    // Each side is judged by itself: 150 by 300 becomes 1024 by 300.
    playlist->setSize(playlist->width < 200 ? 1024 : playlist->width, playlist->height < 200 ? 400 : playlist->height);
  }
  // Comes after the wait because it asks which support windows the skin brought itself.
  addSupportWindows(file);
  applyVisibility();
  convertPlaylistWindow();
  for (const auto& w : windows)
    for (const auto& g : w->tabGroups) g->applyDefaultTabs(true);
  // The scripts run last, with windows, visibility and tabs in place. If both files exist, both
  // run, in this order.
  for (const char* startup : {"startup.djscript", "startup.tnvscript"})
    if (SkinScript* script = getScript(startup)) script->run(0, 0, 0, 0, 0);
  // Set after the scripts, which still see false. Clearing a skin that was not loaded keeps its
  // contents.
  loaded = true;
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.2f ms to load skin from %s\n", ms, path.c_str());
  std::fflush(stdout);
}

void Skin::addSupportWindows(const std::string& skinFile) {
  auto popup = std::make_unique<SkinWindow>(this, kPopupWindow, "_popupwindow");
  popup->states[0].separateWindow = true;
  addWindow(std::move(popup));
  // The support folder lies beside the skin's folder: for "root/skins/dark.xml" it is
  // "root/support".
  const std::string first = joinPath(parentFolder(getFolderPath(skinFile)), "support");
  const std::string second = owner && !owner->applicationFolder.empty() ? joinPath(owner->applicationFolder, "support")
                                                                        : std::string();
  struct Support {
    const char* window;
    const char* file;
    bool secondFolder;
  };
  // The flag tells whether the application's support folder is tried when the first one lacks the
  // file. The purchase window is taken from the first folder alone.
  static constexpr Support kSupport[] = {{"_options", "optionswindow.xml", true},
                                         {"_tageditor", "tageditor.xml", true},
                                         {"_purchasewindow", "purchasewindow.xml", false},
                                         {"_shoutcast", "shoutcast.xml", true}};
  for (const Support& s : kSupport) {
    // A window from the skin itself wins over the support file and is only marked as separate.
    if (SkinWindow* own = getWindow(s.window)) {
      own->states[0].separateWindow = true;
      continue;
    }
    // A skin path without a folder part gives no place to derive the first folder from, so that
    // one is skipped.
    std::string found = getFolderPath(skinFile).empty() ? std::string() : resolveInside(first, s.file);
    if (found.empty() && s.secondFolder && !second.empty()) found = resolveInside(second, s.file);
    if (found.empty()) continue;
    bool cut = false;
    auto window = std::make_unique<SkinWindow>(this, readBounded(found, kMaxSkinText, cut), s.window);
    window->states[0].separateWindow = true;
    addWindow(std::move(window));
  }
}

void Skin::applyVisibility() {
  // Window states are indexed by player, and at most states 0 to 3 are used: a skin that asks for
  // 6 players shows 4, a negative number shows none.
  const int shownPlayers = std::clamp(players, 0, 4);
  SkinWindow* player = getWindow("player");
  for (const auto& w : windows) {
    const std::string lowerName = toLower(w->name);
    if (lowerName == "main" || lowerName == "mixerwindow-1280" || lowerName == "playlist") {
      w->states[0].shown = true;
    } else if (lowerName == "player") {
      for (int p = 0; p < shownPlayers; ++p) w->states[static_cast<std::size_t>(p)].shown = true;
    } else if (lowerName == "fx" && showEffects) {
      for (int p = 0; p < shownPlayers; ++p) {
        SkinWindowState& s = w->states[static_cast<std::size_t>(p)];
        s.shown = true;
        s.separateWindow = true;
        // A position of 0,0 counts as not given. The effects then go right below the same player's
        // deck: a deck at 10,20 with height 100 puts them at 10,120. Without a player window they
        // stay at 0,0.
        if (s.x == 0 && s.y == 0 && player) {
          s.x = player->states[static_cast<std::size_t>(p)].x;
          s.y = player->height + player->states[static_cast<std::size_t>(p)].y;
        }
      }
    }
  }
}

void Skin::convertPlaylistWindow() {
  // Value ids are known to the owner only, so without one no object is converted and no title bar
  // is added.
  if (!owner) return;
  struct Menu {
    const char* value;
    const char* tooltip;
  };
  static constexpr Menu kMenus[] = {{"addtoplaylistmenu", "*-*Add"},  {"playlistmenu", "*-*Playlist"},
                                    {"cases", "*-*Case"},              {"autoadvance", "*-*AutoAdvance"},
                                    {"modemenu", "*-*Mode"},           {"selectdrive", "*-*Select Drive..."},
                                    {"favouritedirectories", "*-*Favourites..."}, {"sortmenu", "*-*Sort"}};
  // An id of 0 matches no word, so objects without a known value are left out even if the owner
  // returns 0 for a word.
  const auto is = [&](int valueId, const char* word) { return valueId != 0 && valueId == owner->getValueId(word); };
  bool titleBar = false;  // not reset between windows of that name
  for (const auto& w : windows) {
    if (!equalsNoCase(w->name, "playlist")) continue;
    for (const auto& g : w->tabGroups)
      for (const auto& t : g->tabs)
        for (const auto& o : t->objects) {
          if (o->type == kTypePlaylist) {
            if (is(o->valueId, "moveable")) {
              o->type = kTypeMoveable;
            } else if (is(o->valueId, "playlist") || is(o->valueId, "foldersandcases") || is(o->valueId, "folders") ||
                       is(o->valueId, "files")) {
              o->type = kTypeListBox;
            } else {
              for (const Menu& m : kMenus)
                if (is(o->valueId, m.value)) {
                  o->type = kTypeButton;
                  o->drawType = 5;
                  o->tooltip = m.tooltip;
                }
            }
            // Applies to every object that came in as the playlist type, also when its value
            // matched nothing above and its type stayed.
            o->actions = {kActionDefault, kActionDefault, kActionDefault, kActionDefault};
          } else if (o->type == kTypeText && is(o->valueId, "searchfield")) {
            o->type = kTypeTextBox;
            if (o->drawType < 0) o->drawType = 0;
            // The action at index 1 keeps what the skin gave it.
            o->actions[0] = o->actions[2] = o->actions[3] = kActionDefault;
          } else if (o->type == kTypeButton && (o->drawType == -1 || o->drawType == 0)) {
            // Only buttons with no draw type or draw type 0 change; another choice by the skin is
            // kept.
            o->drawType = 5;
          } else if (o->type == kTypeMoveWindow) {
            titleBar = true;
          }
        }
    // Added after the walk, since appending to a list while looping over it would invalidate the
    // loop. A move area in any tab is enough to leave it out.
    if (!titleBar && !equalsNoCase(name, "lumo") && !w->tabGroups.empty() && !w->tabGroups[0]->tabs.empty())
      w->tabGroups[0]->tabs[0]->addObject(kTitleBar);
  }
}

}  // namespace deckcore
