// Skin windows: reading a window, its frame of edge objects and its icons, the layout of its
// objects at any size and scale, and its part of the skin state.
#include "skin/skin_window.h"

#include <algorithm>

#include "devices/skin_interface.h"
#include "skin/skin.h"
#include "utils/imaging/picture.h"
#include "utils/numbers.h"
#include "utils/tag_reader.h"
#include "utils/text.h"

namespace deckcore {
namespace {

// Builds a skin window from its definition text and keeps its geometry and saved state. The
// constructor reads pictures, start positions, presets, tab groups, objects, list styling, frame
// edges and icons, then ends in setSize, which resolves percent sizes and links against the window
// size. Later size changes go through setSize too: setScale first scales the tab groups and then
// calls it, and loadState calls it with the stored sizes. One layout serves all player indexes, so
// setSize marks each of them for redraw, while place, visibility and redraw flags are kept per
// index.
bool validIndex(int player) { return player >= 0 && player < kSkinPlayerIndexes; }

// The edge slots and what the "pl" picture of a playlist window gives each (x, y, width, height;
// width 0: nothing), in slot order.
enum Edge { kRightTop, kLeftBottom, kLeftTop, kRightBottom, kTop, kRight, kBottom, kLeft, kEdgeCount };
// One row of the edge table: the definition key that names the edge's image, the area of the
// fallback picture, and the text pieces its object definition is assembled from.
struct EdgeSpec {
  const char* key;
  float x, y, w, h;
  const char* head;  // the fixed part that opens the object definition (A or B)
  // Follows the last number written, so it has to begin by closing the element that number sits
  // in.
  const char* tail;  // after the second size
};
// Stops inside an open HEIGHT element, so the height must be the next text appended; kB stops the
// same way inside WIDTH.
constexpr const char* kA =
    "<OBJECT><TYPE>Button</TYPE><DRAWTYPE>100</DRAWTYPE><POSITION><LEFT>0</LEFT><TOP>0</TOP><HEIGHT>";
constexpr const char* kB =
    "<OBJECT><TYPE>Button</TYPE><DRAWTYPE>100</DRAWTYPE><POSITION><LEFT>0</LEFT><TOP>0</TOP><WIDTH>";
constexpr const char* kBottomEnd = "</POSITION><MOVETOBOTTOM>yes</MOVETOBOTTOM></OBJECT>";
// Indexed by Edge, so the rows must stay in the order of that enum. The right-top and left-bottom
// rows have width 0 and therefore appear only when the definition names an image for them.
constexpr EdgeSpec kEdges[kEdgeCount] = {
    {"image-edge-righttop", 0, 0, 0, 0, kB, "</HEIGHT><LINKLEFT>rightside</LINKLEFT>"},
    {"image-edge-leftbottom", 0, 0, 0, 0, kB, "</HEIGHT><LINKTOP>bottomside</LINKTOP>"},
    {"image-edge-lefttop", 0, 0, 79, 17, kA, "</WIDTH>"},
    {"image-edge-rightbottom", 0, 17, 20, 20, kB, "</HEIGHT><LINKLEFT>rightside</LINKLEFT><LINKTOP>bottomside</LINKTOP>"},
    {"image-edge-top", 81, 0, 33, 17, kA, "</HEIGHT><WIDTHPRCNT>100</WIDTHPRCNT>"},
    {"image-edge-right", 81, 17, 5, 20, kB, "</WIDTH><HEIGHTPRCNT>100</HEIGHTPRCNT><LINKLEFT>rightside</LINKLEFT>"},
    {"image-edge-bottom", 26, 17, 33, 4, kA, "</HEIGHT><WIDTHPRCNT>100</WIDTHPRCNT><LINKTOP>bottomside</LINKTOP>"},
    {"image-edge-left", 81, 17, 5, 20, kB, "</WIDTH><HEIGHTPRCNT>100</HEIGHTPRCNT>"},
};
// The order the edge objects are added in; each moves to the front of the default tab.
constexpr Edge kEdgeAddOrder[] = {kLeftTop, kRightTop, kRightBottom, kLeftBottom, kTop, kLeft, kRight, kBottom};

// The definition of an edge object of a w by h image.
std::string edgeDefinition(Edge edge, int w, int h) {
  const EdgeSpec& e = kEdges[edge];
  const std::string ws = std::to_string(w), hs = std::to_string(h);
  // Corners get both sizes in pixels, while the other edges get only their thickness and take 100
  // percent of the window along their length. A 33 by 17 top image thus writes HEIGHT 17 and
  // leaves out the 33; a 79 by 17 left-top image writes both.
  switch (edge) {
    case kLeftTop: return std::string(kA) + hs + "</HEIGHT><WIDTH>" + ws + e.tail + kBottomEnd;
    case kTop:
    case kBottom: return std::string(kA) + hs + e.tail + kBottomEnd;
    case kLeft:
    case kRight: return std::string(kB) + ws + e.tail + kBottomEnd;
    default: return std::string(kB) + ws + "</WIDTH><HEIGHT>" + hs + e.tail + kBottomEnd;
  }
}

// Indexed by SkinIcon, so a new icon needs its key here, its enum value and its fallback at the
// same position.
constexpr const char* kIconKeys[kSkinIconCount] = {
    "icon-file", "icon-file-new", "icon-file-hot", "icon-file-link", "icon-file-played",
    "icon-file-karaoke", "icon-file-karaoke-played", "icon-file-video", "icon-file-video-played",
    "icon-folder-closed", "icon-folder-open", "icon-folder-autoplay", "icon-playlist-open",
    "icon-playlist-closed", "icon-playlist-autoplay", "icon-smartlist-open", "icon-smartlist-closed",
    "icon-smartlist-autoplay"};
// The icon an empty slot takes (-1: none); each fallback comes earlier in the list.
constexpr int kIconFallback[kSkinIconCount] = {-1, -1, -1, -1, -1, kIconFile, kIconFilePlayed, kIconFile,
                                               kIconFilePlayed, -1, -1, kIconFolderClosed, kIconFolderOpen,
                                               kIconFolderClosed, kIconFolderAutoplay, kIconPlaylistOpen,
                                               kIconPlaylistClosed, kIconPlaylistAutoplay};

// Indexed by SkinListColor; the order must match that enum.
constexpr const char* kListColorKeys[kSkinListColorCount] = {
    "playlist-background-color", "playlist-background-color2", "playlist-side-color",
    "playlist-font-color",       "playlist-selected-font-color", "playlist-selected-back-color",
    "playlist-header-back-color", "playlist-scrollbar-color",   "playlist-scrollbar-pressed-color"};

// The link of an object's near side (left or top): the window's side (which alone leaves the
// overlap list alone), the window's far side, or the far edge of the target. True when it moved
// the side in a way that depends on the window size or on another object.
bool linkNearSide(int kind, int farSideKind, const float* targetFar, float windowSize, float& start, float& end,
                  float size, float defined, float definedSize, float sideExtra) {
  // This is the one case that adds sideExtra to the end. The caller passes the negative part of
  // the defined height for the top side and 0 for the left side.
  if (kind == kLinkSide) {
    start = defined;
    end = start + size + sideExtra;
    return false;
  }
  if (kind == farSideKind) {
    // Here the defined position is the gap left at the far side: with a window of 400, a defined
    // size of 50 and a defined position of 10, the start is 340, and a size of 50 ends at 390.
    start = windowSize - definedSize - defined;
  } else if (kind == kLinkObject && targetFar) {
    // The defined position is the gap after the target: a far edge at 120 and a defined 5 give
    // 125. A link without a target falls to the last branch and leaves the object where it is.
    start = *targetFar + defined;
  } else {
    return false;
  }
  end = start + size;
  return true;
}

}  // namespace

// Passes an empty name, which makes the constructor take the name from the definition.
std::unique_ptr<SkinWindow> SkinWindow::fromDefinition(Skin* skin, const std::string& definition) {
  return std::make_unique<SkinWindow>(skin, definition, std::string());
}

SkinWindow::SkinWindow(Skin* s, const std::string& definition, const std::string& windowName)
    : name(windowName), skin(s) {
  std::string text = definition;
  std::string lower = toLower(text);
  int end = 0;
  // Searches from the start of the text each time, so the order of the keys in the definition
  // doesn't matter. It overwrites end, which is why the object loop below keeps its own position.
  const auto key = [&](std::string_view k) { return getXmlValue(text, lower, k, 0, end); };
  // Has to come before the list styling, where the name "playlist" switches on the default
  // pictures.
  if (name.empty()) name = key("name");
  // Gives null for an absent key and for a window without a skin, so a window can be built from
  // text alone.
  const auto picture = [&](std::string_view k) -> Picture* {
    const std::string v = key(k);
    return v.empty() || !skin ? nullptr : skin->loadPicture(v);
  };
  background = picture("background");
  selected = picture("selected");
  active = picture("active");
  mouseover = picture("mouseover");
  // The starting size is 100 by 100, replaced by the background picture's size and then by any
  // positive size in a start position.
  width = height = 100;
  if (background) {
    width = static_cast<float>(background->width);
    height = static_cast<float>(background->height);
  }
  minWidth = minHeight = 0;
  // Player index 0 reads startposition_1, and so on. Width and height belong to the whole window,
  // so the last start position with a positive value wins; one without a size keeps what was set
  // before.
  for (int p = 0; p < kSkinPlayerIndexes; ++p) {
    SkinWindowState& st = states[static_cast<std::size_t>(p)];
    st.x = st.y = 0;
    std::string start = key("startposition_" + std::to_string(p + 1));
    if (start.empty()) continue;
    std::string startLower = toLower(start);
    const auto number = [&](std::string_view k, const std::string& absent) {
      return static_cast<float>(toInt(getXmlValueOr(start, startLower, k, absent)));
    };
    st.x = number("x", "0");
    st.y = number("y", "0");
    if (const float w = number("width", "0"); w > 0) width = w;
    if (const float h = number("height", "0"); h > 0) height = h;
    // The current minimum is the default, so a start position that omits it doesn't reset the one
    // read for an earlier player.
    minWidth = number("minwidth", std::to_string(static_cast<int>(minWidth)));
    minHeight = number("minheight", std::to_string(static_cast<int>(minHeight)));
  }
  // Presets, and the tab groups after them, are taken out of the text before the object loop runs;
  // otherwise their objects would also be found there and added to the default tab.
  if (std::string presetsText = takeXmlValue(text, lower, "presets"); !presetsText.empty()) {
    std::string presetsLower = toLower(presetsText);
    for (std::string p = takeXmlValue(presetsText, presetsLower, "preset"); !p.empty();
         p = takeXmlValue(presetsText, presetsLower, "preset"))
      presets.push_back(std::make_unique<SkinObject>(this, p, nullptr));
  }
  // The default group is added first and so holds index 0, which saveState and loadState use to
  // name it.
  SkinTabGroup* defaultGroup = addTabGroup(std::make_unique<SkinTabGroup>());
  SkinTab* defaultTab = defaultGroup->addTab(std::make_unique<SkinTab>());
  for (std::string tabs = takeXmlValue(text, lower, "tabs"); !tabs.empty(); tabs = takeXmlValue(text, lower, "tabs"))
    addTabGroup(std::make_unique<SkinTabGroup>(tabs, this));
  for (int at = 0;;) {
    // Reads without removing, so the search must go on from the end of the last object; the first
    // empty result ends the loop.
    const std::string object = getXmlValue(text, lower, "object", at, end);
    if (object.empty()) break;
    at = end;
    defaultTab->addObject(object);
  }
  // Created even when the key is absent, so a window without a background picture has a colour
  // object in any case.
  if (!background) backgroundColor = std::make_unique<SkinColor>(key("window-background-color"));
  for (std::size_t c = 0; c < listColors.size(); ++c)
    if (std::string v = key(kListColorKeys[c]); !v.empty()) listColors[c] = std::make_unique<SkinColor>(v);
  if (skin) {
    if (std::string v = key("playlist-font"); !v.empty()) listFont = skin->getFont(v);
    if (std::string v = key("playlist-font-selected"); !v.empty()) listSelectedFont = skin->getFont(v);
    static constexpr std::string_view kScrollKeys[] = {"image-scrollbar-up", "image-scrollbar-up-selected",
                                                       "image-scrollbar-down", "image-scrollbar-down-selected"};
    static constexpr const char* kScrollDefaults[] = {"scrollup", "scrollup_sel", "scrolldown", "scrolldown_sel"};
    // A key that is present shuts out the default, even if its image isn't found: the slot then
    // stays null. Only the window named "playlist" has defaults.
    for (std::size_t k = 0; k < 4; ++k) {
      const std::string v = key(kScrollKeys[k]);
      if (!v.empty()) {
        if (std::unique_ptr<SkinImageRef> ref = skin->findImageRef(v)) scrollPictures[k] = ref->sheet;
      } else if (name == "playlist") {
        scrollPictures[k] = skin->loadPicture(kScrollDefaults[k]);
      }
    }
    Picture* pl = name == "playlist" ? skin->loadPicture("pl") : nullptr;
    std::array<std::unique_ptr<SkinImageRef>, kEdgeCount> edges;
    // As with the scroll arrows, a named image that isn't found leaves the edge out and doesn't
    // fall back to "pl".
    for (int e = 0; e < kEdgeCount; ++e) {
      const EdgeSpec& spec = kEdges[e];
      if (std::string v = key(spec.key); !v.empty()) {
        edges[static_cast<std::size_t>(e)] = skin->findImageRef(v);
      } else if (pl && spec.w > 0) {
        SkinRect area;
        area.set(spec.x, spec.y, spec.w, spec.h);
        edges[static_cast<std::size_t>(e)] = std::make_unique<SkinImageRef>(pl, area);
      }
    }
    // Adding in this separate order, not in slot order, settles how the edges stack where they
    // overlap. The image size goes into the definition text, and the picture itself is set on the
    // finished object.
    for (Edge e : kEdgeAddOrder) {
      std::unique_ptr<SkinImageRef>& image = edges[static_cast<std::size_t>(e)];
      if (!image) continue;
      SkinObject* object = defaultTab->addObject(
          edgeDefinition(e, static_cast<int>(image->rect.width), static_cast<int>(image->rect.height)));
      object->pictures[0] = *image;
      // A sheet in copy mode has no transparency to blend, so the object can be marked as covering
      // what lies under it.
      if (image->sheet && image->sheet->transparencyMode == kModeCopy) object->opaque = true;
      image.reset();
    }
    readIcons(text, lower);
  }
  // Must come after the last object is added, since percent sizes and links, including those of
  // the edges, are worked out against the final window size here.
  setSize(width, height);
}

SkinWindow::~SkinWindow() = default;

// Expects lower to be the lower-case copy of text. When no element starts with "<icon", it returns
// at once and leaves the slots as they are.
void SkinWindow::readIcons(const std::string& text, std::string& lower) {
  if (!skin || lower.find("<icon") == std::string::npos) return;
  for (int i = 0; i < kSkinIconCount; ++i) {
    int end = 0;
    if (std::unique_ptr<SkinImageRef> ref = skin->findImageRef(getXmlValue(text, lower, kIconKeys[i], 0, end))) {
      iconRefs.push_back(std::move(ref));
      // The slot points at the reference itself, not at the vector's element, so it stays valid
      // when iconRefs grows.
      icons[static_cast<std::size_t>(i)] = iconRefs.back().get();
    } else if (kIconFallback[i] >= 0) {
      // Works in one pass because the fallback slot is already filled, and fallbacks chain: with
      // only "icon-folder-closed" given, folder autoplay takes it, playlist autoplay takes it from
      // there, and smartlist autoplay from that. If the fallback is empty, so is this slot.
      icons[static_cast<std::size_t>(i)] = icons[static_cast<std::size_t>(kIconFallback[i])];
    }
  }
}

// Sizes, percent forms and links laid out again for the window size. A positive defined width
// or height counts once (it is already in the width): only a negative one, the margin of an
// object anchored at its far side, moves the far edge.
void SkinWindow::setSize(float newWidth, float newHeight) {
  const float W = std::max(1.0f, newWidth);
  const float H = std::max(1.0f, newHeight);
  width = W;
  height = H;
  for (const auto& group : tabGroups)
    for (const auto& tab : group->tabs)
      for (const auto& object : tab->objects) {
        // Objects are laid out in list order, and a link reads its target's rectangle as it stands
        // at that moment, so a target earlier in the order already has its new place.
        SkinObject& o = *object;
        SkinRect& r = o.rect;
        const float farWidth = std::min(r.definedWidth, 0.0f), farHeight = std::min(r.definedHeight, 0.0f);
        bool changed = false;
        // A negative percent field means unset. The value is multiplied directly, so 0.5 in a
        // window 400 wide gives 200. Position comes before size because the size step computes the
        // far edge from the near one.
        if (r.xPercent >= 0) {
          r.left = r.xPercent * W;
          r.right = r.left + r.width + farWidth;
          changed = true;
        }
        if (r.widthPercent >= 0) {
          r.width = r.widthPercent * W;
          r.right = r.left + r.width + farWidth;
          changed = true;
        }
        if (r.yPercent >= 0) {
          r.top = r.yPercent * H;
          r.bottom = r.top + r.height + farHeight;
          changed = true;
        }
        if (r.heightPercent >= 0) {
          r.height = r.heightPercent * H;
          r.bottom = r.top + r.height + farHeight;
          changed = true;
        }
        changed |= linkNearSide(o.topLinkKind, kLinkBottomSide, o.topLink ? &o.topLink->rect.bottom : nullptr, H,
                                r.top, r.bottom, r.height, r.definedY, r.definedHeight, farHeight);
        // Runs after the top link because the height is what remains below r.top. For a window 300
        // high, top 40 and defined height 10, the height is 250 and the bottom 290. If nothing
        // remains, the object collapses to height 0 at its top.
        if ((o.bottomLinkKind == kLinkSide) || (o.bottomLinkKind == kLinkObject && o.bottomLink)) {
          const float edge = o.bottomLinkKind == kLinkSide ? H : o.bottomLink->rect.top;
          r.height = edge - r.top - r.definedHeight;
          r.bottom = r.top + r.height;
          if (r.height < 0) {
            r.height = 0;
            r.bottom = r.top;
          }
          changed = true;
        }
        changed |= linkNearSide(o.leftLinkKind, kLinkRightSide, o.leftLink ? &o.leftLink->rect.right : nullptr, W,
                                r.left, r.right, r.width, r.definedX, r.definedWidth, 0);
        if ((o.rightLinkKind == kLinkSide) || (o.rightLinkKind == kLinkObject && o.rightLink)) {
          if (o.rightLinkKind == kLinkSide) {
            r.width = W - r.left - r.definedWidth;
            r.right = r.left + r.width;
          } else {
            // Linked to an object, the right edge lands on the target's left while the width stops
            // short by the defined width: target at 200, left 50 and defined width 10 give width
            // 140 and right 200.
            r.width = o.rightLink->rect.left - r.left - r.definedWidth;
            r.right = r.left + r.width + r.definedWidth;
          }
          if (r.width < 0) {
            r.width = 0;
            r.right = r.left;
          }
          changed = true;
        }
        // A negative defined size larger than the object puts the far edge before the near one:
        // left 50, width 10 and defined width -30 give right 30, swapped to 30 and 50. The width
        // field is not touched.
        if (r.left > r.right) std::swap(r.left, r.right);
        if (r.top > r.bottom) std::swap(r.top, r.bottom);
        if (changed) o.resetOverlaps();
      }
  for (int p = 0; p < kSkinPlayerIndexes; ++p) invalidate(p, false);
}

void SkinWindow::setScale(double newScale) {
  // Written as a negated comparison so that NaN is refused along with zero and negative scales.
  if (newScale == layoutScale || !(newScale > 0)) return;
  // Relative to the present scale, since the geometry already carries it: going from 1.5 to 3
  // multiplies by 2.
  const double factor = newScale / layoutScale;
  for (const auto& group : tabGroups) group->scale(static_cast<float>(factor));
  setSize(static_cast<float>(width * factor), static_cast<float>(height * factor));
  minWidth = static_cast<float>(minWidth * factor);
  minHeight = static_cast<float>(minHeight * factor);
  for (SkinWindowState& s : states) {
    s.x = static_cast<float>(s.x * factor);
    s.y = static_cast<float>(s.y * factor);
  }
  layoutScale = newScale;
}

SkinWindowState* SkinWindow::state(int player) {
  return validIndex(player) ? &states[static_cast<std::size_t>(player)] : nullptr;
}

void SkinWindow::invalidate(int player, bool allActionObjects) {
  // An index out of range is ignored, so callers need not check it.
  if (!validIndex(player)) return;
  states[static_cast<std::size_t>(player)].redraw = true;
  if (!allActionObjects || !skin || !skin->owner) return;
  // Needs the skin's owner, which decides what counts as an action object; without one, only the
  // window's redraw flag is set. A group with no current tab for the player is skipped.
  for (const auto& group : tabGroups)
    if (SkinTab* tab = group->getCurrentTab(player))
      for (const auto& object : tab->objects)
        if (skin->owner->isActionObject(object.get())) object->states[static_cast<std::size_t>(player)].needsRedraw = true;
}

// Takes ownership and points the group, its tabs and their objects at this window. The returned
// pointer stays valid as more groups are added, because the vector holds pointers.
SkinTabGroup* SkinWindow::addTabGroup(std::unique_ptr<SkinTabGroup> group) {
  group->window = this;
  for (const auto& tab : group->tabs) {
    tab->window = this;
    for (const auto& o : tab->objects) o->window = this;
  }
  tabGroups.push_back(std::move(group));
  return tabGroups.back().get();
}

// Searches the tab groups only; presets are not found by name here.
SkinObject* SkinWindow::findObject(const std::string& objectName) const {
  for (const auto& group : tabGroups)
    for (const auto& tab : group->tabs)
      if (SkinObject* o = tab->findObject(objectName)) return o;
  return nullptr;
}

SkinTab* SkinWindow::findTab(const std::string& tabName) const {
  for (const auto& group : tabGroups)
    for (const auto& tab : group->tabs)
      if (tab->name == tabName) return tab.get();
  return nullptr;
}

// Groups are written by position, so the state fits only a window whose groups come in the same
// order.
std::string SkinWindow::saveState() const {
  std::string out;
  for (std::size_t g = 0; g < tabGroups.size(); ++g) {
    const std::string n = std::to_string(g);
    out += "<TABGROUP_" + n + ">" + tabGroups[g]->saveState() + "</TABGROUP_" + n + ">";
  }
  // Sizes are stored without the layout scale, so 600 at scale 1.5 is written as 400; fractions
  // are cut off.
  const double layout = layoutScale > 0 ? layoutScale : 1.0;
  for (int p = 0; p < kSkinPlayerIndexes; ++p) {
    // Index 0 is written even when hidden, so the size is there in any saved state.
    if (p != 0 && !states[static_cast<std::size_t>(p)].shown) continue;
    const std::string n = std::to_string(p);
    out += "<WINDOW_WIDTH_" + n + ">" + std::to_string(static_cast<long long>(width / layout)) + "</WINDOW_WIDTH_" + n +
           ">";
    out += "<WINDOW_HEIGHT_" + n + ">" + std::to_string(static_cast<long long>(height / layout)) +
           "</WINDOW_HEIGHT_" + n + ">";
  }
  return out;
}

void SkinWindow::loadState(const std::string& text) {
  std::string lower = toLower(text);
  int end = 0;
  // Searches with lower-case names because the lookup goes through the lower-case copy, while
  // saveState writes the tags in capitals.
  for (std::size_t g = 0; g < tabGroups.size(); ++g)
    tabGroups[g]->loadState(getXmlValue(text, lower, "tabgroup_" + std::to_string(g), 0, end));
  for (int p = 0; p < kSkinPlayerIndexes; ++p) {
    const std::string w = getXmlValue(text, lower, "window_width_" + std::to_string(p), 0, end);
    const std::string h = getXmlValue(text, lower, "window_height_" + std::to_string(p), 0, end);
    // A size counts only when both numbers are present. Each complete pair resizes the same shared
    // layout, so the highest index wins. The clamp keeps damaged numbers within 1 to 1000000.
    if (!w.empty() && !h.empty())
      setSize(static_cast<float>(std::clamp(toDouble(w), 1.0, 1e6)), static_cast<float>(std::clamp(toDouble(h), 1.0, 1e6)));
  }
}

}  // namespace deckcore
