// Zipped panel-format skins: a zip archive holding one layout file per screen size ("1024x768.xml")
// and one sheet picture with every graphic. The chosen layout and its sheet are unpacked into a
// private folder, read into one window "main" whose panels become tabs, and the folder is removed.
//
// Threads: the thread that calls Skin::load; no locks of its own.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "devices/skin_interface.h"
#include "devices/skin_vocabulary.h"
#include "skin/skin.h"
#include "skin/skin_files.h"
#include "skin/skin_panel.h"
#include "utils/imaging/picture.h"
#include "utils/numbers.h"
#include "utils/paths.h"
#include "utils/system_facts.h"
#include "utils/tag_reader.h"
#include "utils/text.h"
#include "utils/zip_archive.h"

namespace deckcore {
namespace {

// The two members unpacked are bounded together; a layout text is bounded as a skin text is.
constexpr unsigned long long kMaxPanelBytes = 256ull << 20;
// Coordinates further out than this count as absent, as they do in the other skin files.
constexpr double kMaxCoordinate = 1e6;

// Attributes of the first element of that name in a text, with the lower-case copy they are
// searched in; empty when there is no such element.
struct Attributes {
  std::string text, lower;
  Attributes() = default;
  // text is declared before lower and so is initialised first; lower is built from the member
  // because the parameter has already been moved from. Swapping the two declarations would
  // lower-case an empty string.
  explicit Attributes(std::string t) : text(std::move(t)), lower(toLower(text)) {}
  static Attributes of(const std::string& content, std::string& contentLower, std::string_view element) {
    int end = 0;
    return Attributes(getXmlAttributes(content, contentLower, element, 0, end));
  }
  bool empty() const { return text.empty(); }
  std::string get(std::string_view name) const { return getXmlAttribute(text, lower, name); }
  double number(std::string_view name) const { return usable(toDouble(get(name))); }
  // Infinities, NaN and values beyond the limit all become 0, so later casts to integer types
  // start from a finite, bounded number.
  static double usable(double v) { return std::isfinite(v) && std::fabs(v) <= kMaxCoordinate ? v : 0; }
};

bool isPictureName(const std::string& name) {
  for (const char* extension : {".jpg", "jpeg", ".bmp", ".gif", ".png"})
    if (hasSuffixNoCase(name, extension)) return true;
  return false;
}

// A member used only when it lies at the top of the archive under a name fit to write.
bool plainMember(const std::string& name) { return !name.empty() && safeMemberFileName(name) == name; }

// The value of a position attribute: signed values count from the object's edge.
double placed(const Attributes& a, std::string_view name, float edge) {
  // The sign is looked up in the text because the parsed number can't tell "+4" from "4". With an
  // edge of 100, "+4" gives 104, "-4" gives 96 and "4" stays 4. The coordinate limit is applied to
  // the written number, before the edge is added.
  const std::string v = a.get(name);
  const double n = Attributes::usable(toDouble(v));
  return !v.empty() && (v[0] == '+' || v[0] == '-') ? n + edge : n;
}

// The sheet in straight alpha while masks are cut into it; premultiplied once the window is built.
void toStraightAlpha(Picture* sheet) {
  if (sheet->transparencyMode == kModePremultiplied) sheet->unpremultiply();
  // Copy-mode pixels get full opacity first, so the parts of the sheet that no mask touches stay
  // opaque once the alpha byte counts.
  if (sheet->transparencyMode == kModeCopy) {
    for (std::size_t i = 0, n = static_cast<std::size_t>(sheet->width) * sheet->height; i < n; ++i)
      sheet->pixels[4 * i + 3] = 255;
  }
  // The new mode is also a marker: makePanelImageRef skips the conversion for the next mask, which
  // keeps opacity already cut, and buildPanelSkin sees that the sheet still has to be
  // premultiplied.
  sheet->transparencyMode = kModeAlpha;
}

// Relative values are passed over: a relative XDG_CACHE_HOME falls through to HOME, and with no
// absolute path in either the result is empty.
std::string cacheBase() {
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/') return cache;
  if (const char* home = std::getenv("HOME"); home && *home == '/') return joinPath(home, ".cache");
  return {};
}

}  // namespace

// objectRect is input and output. It supplies the edges for signed positions and the missing
// sizes, and a mask then shrinks it in place, so a second masked call on the same object would
// shrink it again. A 32x32 object at 0,0 with a mask ends as 20x20 at 6,6.
SkinImageRef makePanelImageRef(SkinRect& objectRect, const std::string& maskAttributes,
                               const std::string& pictureAttributes, Picture* sheet) {
  const Attributes p(pictureAttributes), m(maskAttributes);
  double x = placed(p, "x", objectRect.left), y = placed(p, "y", objectRect.top);
  double w = p.get("width").empty() ? objectRect.width : p.number("width");
  double h = p.get("height").empty() ? objectRect.height : p.number("height");
  // The shrinking below depends only on the mask element being present, not on a usable sheet, so
  // the geometry is the same when the picture could not be loaded.
  if (!maskAttributes.empty()) {
    const long mx = static_cast<long>(placed(m, "x", objectRect.left)), my = static_cast<long>(placed(m, "y", objectRect.top));
    // Fractions are dropped here too, so the returned area begins on the same whole pixel as the
    // opacity written below.
    x = static_cast<long>(x);
    y = static_cast<long>(y);
    if (sheet && !sheet->empty()) {
      if (sheet->transparencyMode != kModeAlpha) toStraightAlpha(sheet);
      // Only the columns and rows where both the mask and the picture lie on the sheet.
      const long px = static_cast<long>(x), py = static_cast<long>(y);
      // i and j are offsets shared by both areas. A picture at px = -5 starts at i = 5, its first
      // column on the sheet. For a sheet 64 wide, a picture at 0, a mask at 32 and w = 32, i runs
      // from 0 to 31. Areas without common pixels give an empty range and the loops do nothing.
      const long i0 = std::max({0L, -px, -mx}), j0 = std::max({0L, -py, -my});
      const long i1 = std::min({static_cast<long>(w), sheet->width - px, sheet->width - mx});
      const long j1 = std::min({static_cast<long>(h), sheet->height - py, sheet->height - my});
      for (long j = j0; j < j1; ++j)
        for (long i = i0; i < i1; ++i) {
          // Only the alpha byte of the picture pixel is written, so the mask's colours read the
          // same even where the two areas overlap.
          const uint8_t* mp = sheet->pixelAt(static_cast<int32_t>(mx + i), static_cast<int32_t>(my + j));
          uint8_t* pp = sheet->pixelAt(static_cast<int32_t>(px + i), static_cast<int32_t>(py + j));
          // Without this exception black artwork under a black mask would vanish, as a mask red of
          // 0 means fully transparent. Red 128 over a coloured pixel gives opacity 128.
          const bool dark = mp[0] < 6 && mp[1] < 6 && mp[2] < 6 && pp[0] < 6 && pp[1] < 6 && pp[2] < 6;
          pp[3] = dark ? 255 : mp[2];  // red of a 0x00BBGGRR pixel in memory order B, G, R, A
        }
    }
    // The opacity was cut over the full size above; only now do the area and the object move
    // inwards, by the same amount, so the picture stays aligned with its place in the window.
    x += 6;
    y += 6;
    w -= 12;
    h -= 12;
    objectRect.left += 6;
    objectRect.top += 6;
    objectRect.width -= 12;
    objectRect.height -= 12;
    // The right and bottom edges are stored separately from the size and must follow it: 0 to 32
    // with width 32 becomes 6 to 26 with width 20.
    objectRect.right -= 6;
    objectRect.bottom -= 6;
  }
  // The area is recorded even when sheet is null, so an object keeps its picture geometry without
  // pixels.
  SkinRect area;
  area.set(static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h));
  return SkinImageRef(sheet, area);
}

// Builds one object in a fixed order: rectangle, action text, settings for the element kind, the
// "os" override, and last the defined size. Pictures need the rectangle first, since signed
// positions and missing sizes refer to it. window and tab may be null; value ids looked up by word
// are then 0 and no font is added.
std::unique_ptr<SkinObject> SkinObject::fromPanelElement(const std::string& kind, const std::string& content,
                                                         const std::string& attributeText, Picture* sheet,
                                                         SkinWindow* window, SkinTab* tab) {
  auto o = std::make_unique<SkinObject>(window, std::string(), tab);
  SkinInterface* owner = window && window->skin ? window->skin->owner : nullptr;
  Skin* skin = window ? window->skin : nullptr;
  std::string body = content, bodyLower = toLower(content);
  const Attributes a(attributeText);
  const Attributes size = Attributes::of(body, bodyLower, "size"), pos = Attributes::of(body, bodyLower, "pos");
  const float w = static_cast<float>(size.number("width")), h = static_cast<float>(size.number("height"));
  o->rect.set(static_cast<float>(pos.number("x")), static_cast<float>(pos.number("y")), w, h);
  // A square counts as vertical. Sliders replace this guess with their orientation attribute.
  o->rect.vertical = w <= h;

  std::string action = a.get("action");
  if (action.empty()) action = a.get("source");
  // Takes the deck off the front and stores it counted from 0: "deck 2 play" gives player 1 and
  // "play", "deck left play" gives player 0 and "play". The number is read as a single digit. The
  // size checks keep substr within the text when nothing follows the deck.
  if (hasPrefix(action, "deck ")) {
    if (action.size() > 5 && isNumber(action.substr(5, 1))) {
      o->player = toInt(action.substr(5, 1)) - 1;
      action = action.size() > 7 ? action.substr(7) : std::string();
    } else if (action.size() >= 10 && action.compare(5, 4, "left") == 0) {
      o->player = 0;
      action = action.size() > 10 ? action.substr(10) : std::string();
    } else if (action.size() >= 10 && action.compare(5, 5, "right") == 0) {
      o->player = 1;
      action = action.size() > 11 ? action.substr(11) : std::string();
    }
  }
  // Dropped after the deck, so "deck left get play" ends as "play".
  if (hasPrefix(action, "get ")) action = action.substr(4);
  // The interface gets the first try; the two tab-selecting forms are read here only when it
  // declines the text or there is no owner.
  if (!(owner && owner->translateObjectText(action, o.get()))) {
    if (hasPrefix(action, "skin_pannel '")) {
      o->valueId = kValueTabSelect;
      // The prefix has 13 characters and the ending 4, so at least 17 are needed before the
      // subtraction is valid. "skin_pannel 'fx' on" has 19, which leaves the 2 characters "fx".
      // Without the closing part the value id is still set, but no tab name.
      if (action.size() >= 17 && hasSuffix(action, "' on")) o->valueSpecifier = action.substr(13, action.size() - 17);
    } else if (hasPrefix(action, "page '")) {
      o->valueId = kValueTabSelect;
      if (action.size() >= 7 && hasSuffix(action, "'")) o->valueSpecifier = action.substr(6, action.size() - 7);
    }
  }
  if (a.get("rightclick") == "reset") o->actions[2] = kActionReset;
  if (a.get("dblclick") == "reset") o->actions[3] = kActionReset;

  const auto valueOf = [&](const char* word) { return owner ? owner->getValueId(word) : 0; };
  // Layouts count players from 1 and objects from 0, so chan="2" becomes player 1.
  const auto playerFrom = [&](std::string_view attribute) { return toInt(a.get(attribute)) - 1; };
  // A missing picture element gives an empty reference. A missing mask element gives an empty mask
  // text, which leaves the picture unmasked and the object at its full size.
  const auto picture = [&](std::string_view element, std::string_view maskElement = {}) {
    const Attributes pa = Attributes::of(body, bodyLower, element);
    if (pa.empty()) return SkinImageRef();
    const std::string mask = maskElement.empty() ? std::string() : Attributes::of(body, bodyLower, maskElement).text;
    return makePanelImageRef(o->rect, mask, pa.text, sheet);
  };
  const auto textFont = [&](const Attributes& t) {
    if (skin) o->font = skin->addFont("<size>" + t.get("size") + "</size><face>" + t.get("font") + "</face>");
  };

  if (kind == "pannel") {
    const Attributes down = Attributes::of(body, bodyLower, "down");
    // The window background already shows the top left of the sheet, so a panel whose "down" area
    // lies at its own position needs no drawing. Only one taken from another place on the sheet
    // becomes a drawn button, with that area in the slot buttons use for "up".
    const bool elsewhere = !down.empty() && (placed(down, "x", o->rect.left) != o->rect.left ||
                                             placed(down, "y", o->rect.top) != o->rect.top);
    if (elsewhere) o->type = kTypeButton;
    o->drawType = elsewhere ? 1 : -1;
    o->pictures[3] = picture("down");
  } else if (kind == "button") {
    o->type = kTypeButton;
    o->drawType = 1;
    o->actions[0] = kActionDefault;
    o->pictures[0] = picture("over");
    o->pictures[1] = picture("down");
    o->pictures[2] = picture("selected");
    o->pictures[3] = picture("up");
  } else if (kind == "dropzone") {
    o->type = kTypeSpecial;
    o->valueId = valueOf("dropbox");
    o->drawType = -1;
    o->actions[0] = kActionDefault;
    o->player = playerFrom("chan");
  } else if (kind == "grabzone") {
    o->type = kTypeMoveWindow;
    // Clears any value the action text may have set above, as this area only moves the window.
    o->valueId = 0;
    o->drawType = -1;
    o->actions[0] = kActionDefault;
  } else if (kind == "slider") {
    const std::string orientation = a.get("orientation");
    if (orientation == "vertical" || orientation == "horizontal") {
      o->type = kTypeSlider;
      o->drawType = 1;
      o->actions[0] = kActionDefault;
      o->rect.vertical = orientation == "vertical";
      int end = 0;
      const std::string fader = getXmlValueWithAttributes(body, bodyLower, "fader", 0, end);
      if (!fader.empty()) o->pictures[0] = makePanelImageRef(o->rect, std::string(), fader, sheet);
      if (a.get("direction") == "down") o->invert = true;
    } else if (orientation == "round") {
      o->type = kTypeKnob;
      o->drawType = 0;
      o->actions[0] = kActionDefault;
      o->typeVariable = 1.0f;
    }
  } else if (kind == "textzone") {
    const Attributes t = Attributes::of(body, bodyLower, "text");
    const std::string format = t.get("format");
    // The first match wins, so "%Title - %Author" shows the artist. A format with none of the
    // three leaves word null, and the object is kept but not drawn.
    const char* word = format.find("%Author") != std::string::npos  ? "trackinfoartist"
                       : format.find("%Title") != std::string::npos ? "trackinfotitle"
                       : format.find("%Ppitch") != std::string::npos ? "pitch"
                                                                     : nullptr;
    o->type = kTypeText;
    o->player = playerFrom("chan");
    if (o->player < 0) o->player = playerFrom("deck");
    if (skin) {
      o->colors[0] = skin->parseColor(t.get("color"));
      o->colorSet[0] = true;
    }
    textFont(t);
    if (word) {
      o->valueId = valueOf(word);
      const std::string align = t.get("align");
      const bool scroll = toBool(t.get("scroll"));
      // Each alignment has a still and a scrolling draw type: right 4 or 9, centre 2 or 8, and
      // anything else, left included, 5 or 3.
      if (align == "right") o->drawType = scroll ? 9 : 4;
      else if (align == "middle" || align == "center") o->drawType = scroll ? 8 : 2;
      else o->drawType = scroll ? 3 : 5;
    } else {
      o->drawType = -1;
    }
  } else if (kind == "video") {
    const std::string source = a.get("source");
    o->type = kTypeSpecial;
    o->drawType = 0;
    if (source == "master") {
      o->valueId = valueOf("videomix");
    } else if (source == "channel") {
      o->valueId = valueOf("playervideo");
      o->player = playerFrom("chan");
    }
  } else if (kind == "songpos") {
    if (toBool(a.get("waveform"))) {
      o->type = kTypeSpecial;
      o->valueId = valueOf("waveformcomplete");
      o->drawType = 3;
      o->actions[0] = kActionDefault;
      o->player = playerFrom("deck");
    } else {
      o->drawType = -1;
    }
  } else if (kind == "rhythm") {
    o->type = kTypeSpecial;
    o->valueId = valueOf("bothwaveforms");
    o->drawType = 1;
    o->player = playerFrom("deck");
    o->colors[0] = 0x00FF0000;
    o->colors[1] = 0x000000FF;
  } else if (kind == "visual") {
    const std::string type = a.get("type");
    if (type == "linear") {
      o->type = kTypeSlider;
      o->drawType = 6;
      o->pictures[0] = picture("down");
    } else if (type == "rotation") {
      // The deck and "get " prefixes are gone by now, so "deck 2 rotation" is treated as a disc
      // too, with its player already set.
      if (action == "rotation") {
        o->type = owner ? owner->getObjectTypeId("Special") : kTypeSpecial;
        o->valueId = valueOf("Disc");
        o->actions[0] = kActionDefault;
      } else {
        o->type = kTypeKnob;
      }
      o->drawType = 1;
      // The one picture read with a mask. It shrinks o->rect, so it has to come before the defined
      // size is stored at the end.
      o->pictures[0] = picture("down", "mask");
    } else {
      o->drawType = -1;
    }
  } else if (kind == "browser" || kind == "browser2") {
    o->type = kTypeListBox;
    o->drawType = 0;
    // Fills every action slot, including the right-click and double-click ones that may have been
    // set to reset above.
    o->actions.fill(kActionDefault);
    SkinRect& r = o->rect;
    if (kind == "browser") {
      o->valueId = kValueFolders;
      // One browser element becomes two lists, both measured from its full width w. At x = 100 and
      // 500 wide, the folders take 100 to 200 and the files 210 to 610, after a gap of 10.
      r.width = w * 0.2f;
      r.right = r.left + r.width;
      textFont(Attributes::of(body, bodyLower, "text"));
      if (tab) {
        // The recursive call takes the "browser2" branch and so goes one level deep. It adds the
        // file list to the tab before this folder list is returned, so files come first in the
        // tab's objects. The font is shared afterwards, which is why textFont runs earlier.
        // Without a tab there is no file list.
        SkinObject* files =
            tab->addObject(fromPanelElement("browser2", content, attributeText, sheet, window, tab));
        files->font = o->font;
      }
    } else {
      o->valueId = kValueFiles;
      r.width = w * 0.8f;
      r.left = r.left + 0.2f * w + 10;
      r.right = r.left + r.width;
    }
  }
  // Runs after the kind has set its type, so it overrides all of them. The object stays in its
  // tab, untyped and undrawn.
  if (a.get("os") == "mac") {
    o->type = kTypeNone;
    o->drawType = -1;
  }
  SkinRect& r = o->rect;
  // Stored last, so the defined size includes the mask's shrinking and the browser split.
  r.definedX = r.left;
  r.definedY = r.top;
  r.definedWidth = r.width;
  r.definedHeight = r.height;
  return o;
}

SkinObject* SkinTab::addPanelObject(const std::string& kind, const std::string& content, const std::string& attributes,
                                    Picture* sheet) {
  return addObject(SkinObject::fromPanelElement(kind, content, attributes, sheet, window, this));
}

std::unique_ptr<SkinWindow> SkinWindow::fromPanelSkin(Skin* skin, const std::string& layout,
                                                     const std::string& sheetName, const std::string& windowName) {
  auto window = std::make_unique<SkinWindow>();
  window->name = windowName;
  window->buildPanelSkin(skin, layout, sheetName);
  window->name = windowName;
  return window;
}

// The order matters: the background is copied before masks change the sheet, panels create their
// tabs before other elements look them up by name, and the sheet is premultiplied only after the
// last mask is cut.
void SkinWindow::buildPanelSkin(Skin* s, const std::string& layout, const std::string& sheetName) {
  std::string text = layout, lower = toLower(layout);
  skin = s;
  zoom = 1;
  layoutScale = 1;
  for (int p = 0; p < kSkinPlayerIndexes; ++p) {
    states[static_cast<std::size_t>(p)] = SkinWindowState();
    focusedObject[static_cast<std::size_t>(p)] = nullptr;
  }
  minWidth = minHeight = 0;
  const Attributes skinSize = Attributes::of(text, lower, "skin");
  // The 100x100 size holds only when the layout has no skin element, as with an empty layout text.
  width = height = 100;
  if (!skinSize.empty()) {
    width = static_cast<float>(skinSize.number("width"));
    height = static_cast<float>(skinSize.number("height"));
  }
  Picture* sheet = skin && !sheetName.empty() ? skin->loadPicture(sheetName) : nullptr;
  if (sheet && sheet->empty()) sheet = nullptr;
  if (skin) {
    auto back = std::make_unique<Picture>();
    if (back->allocate(static_cast<int32_t>(std::max(1.0f, width)), static_cast<int32_t>(std::max(1.0f, height))) &&
        sheet) {
      // Copies the top left of the sheet, clipped to the smaller of the two pictures in each
      // direction, at 4 bytes a pixel. The rest of a larger window is not filled from the sheet.
      const int32_t rows = std::min(back->height, sheet->height), bytes = std::min(back->width, sheet->width) * 4;
      for (int32_t y = 0; y < rows; ++y) std::memcpy(back->pixelAt(0, y), sheet->pixelAt(0, y), static_cast<std::size_t>(bytes));
    }
    background = skin->keepPicture(std::move(back));
  }

  // Made before any panel, so the default tab is the first tab of the first group. Elements that
  // name no panel, or an unknown one, go there.
  SkinTabGroup* defaultGroup = addTabGroup(std::make_unique<SkinTabGroup>());
  SkinTab* defaultTab = defaultGroup->addTab(std::make_unique<SkinTab>());

  for (int at = 0;;) {
    int end = 0, attributesEnd = 0;
    const std::string content = getXmlValueWithAttributes(text, lower, "pannel", at, end);
    if (content.empty()) break;
    // Searches from the same position as the content, so both belong to one element; at may move
    // on only after this call. Empty content ends the scan.
    Attributes attributes(getXmlAttributes(text, lower, "pannel", at, attributesEnd));
    at = end;
    const std::string groupName = attributes.get("group"), tabName = attributes.get("id");
    // Panels with the same group and id share one tab; a group or tab is made only for a name not
    // seen before.
    SkinTabGroup* group = nullptr;
    for (const auto& g : tabGroups)
      if (g->name == groupName) {
        group = g.get();
        break;
      }
    if (!group) {
      group = addTabGroup(std::make_unique<SkinTabGroup>());
      group->name = groupName;
    }
    SkinTab* tab = nullptr;
    for (const auto& t : group->tabs)
      if (t->name == tabName) {
        tab = t.get();
        break;
      }
    if (!tab) {
      tab = group->addTab(std::make_unique<SkinTab>());
      tab->name = tabName;
    }
    tab->addPanelObject("pannel", content, attributes.text, sheet);
  }

  // The text is scanned once for each kind, so objects in a tab follow this list and not the
  // layout: all buttons come before all sliders, and the browser lists come last.
  for (const char* kind : {"button", "dropzone", "slider", "grabzone", "video", "songpos", "rhythm", "textzone",
                           "visual", "browser"}) {
    for (int at = 0;;) {
      int end = 0, attributesEnd = 0;
      const std::string content = getXmlValueWithAttributes(text, lower, kind, at, end);
      if (content.empty()) break;
      Attributes attributes(getXmlAttributes(text, lower, kind, at, attributesEnd));
      at = end;
      const std::string panel = attributes.get("pannel");
      SkinTab* tab = panel.empty() ? nullptr : findTab(panel);
      (tab ? tab : defaultTab)->addPanelObject(kind, content, attributes.text, sheet);
    }
  }
  if (skin) readIcons(text, lower);
  // Done once for the whole sheet, since several objects may refer to it. Under opacity 128 a
  // colour value of 200 becomes about 100.
  if (sheet && sheet->transparencyMode == kModeAlpha) sheet->premultiply();
  setSize(width, height);
}

void Skin::loadPanelSkin(const std::string& path) {
  const std::vector<std::string> members = listZipEntries(path);
  int screenWidth = panelScreenWidth, screenHeight = panelScreenHeight;
  // A preset size is used only when both numbers are positive; otherwise the monitor is asked. If
  // that fails too, the size stays as it was, and with 0 no layout fits and the narrowest is
  // taken.
  if (screenWidth <= 0 || screenHeight <= 0) {
    MonitorRect screen;
    if (getMonitorRect(-1, screen, false)) {
      screenWidth = screen.right;
      screenHeight = screen.bottom;
    }
  }
  int best = 0;
  std::string base;
  for (const std::string& m : members) {
    if (!hasSuffix(m, ".xml") || !plainMember(m)) continue;
    const std::string cut = m.substr(0, m.size() - 4);
    const std::vector<std::string> pieces = split(cut, "x");
    if (pieces.size() != 2) continue;
    const int w = toInt(pieces[0]), h = toInt(pieces[1]);
    // The widest fitting layout wins, or the narrowest one if none fits: 800, 1024 and 1280 on a
    // 640x480 screen give 800. Both rules share one running best, so archive order counts: on
    // 1024x768, a 1280 layout listed first stays, as the fitting 1024 is not wider. Equal widths
    // keep the earlier one.
    const bool fits = w <= screenWidth && h <= screenHeight;
    if (fits ? w > best : (best == 0 || w < best)) {
      best = w;
      base = cut;
    }
  }
  // The fallback when no listed picture matches. Otherwise the last picture whose name starts with
  // the layout's name is used, so "1024x768_alt.png" listed after "1024x768.png" becomes the
  // sheet.
  std::string sheetMember = base + ".bmp";
  for (const std::string& m : members)
    if (!base.empty() && hasPrefix(m, base) && !hasSuffix(m, ".xml") && isPictureName(m) && plainMember(m))
      sheetMember = m;

  name = base;
  if (const std::vector<std::string> size = split(base, "x"); size.size() == 2) {
    resolutionWidth = toInt(size[0]);
    resolutionHeight = toInt(size[1]);
  }
  std::string layout;
  const std::string unpacked =
      base.empty() ? std::string() : makePrivateExtractFolder(joinPath(cacheBase(), "Turnova/frontend"), "panel-");
  if (unpacked.empty()) {
    // Logged only when a layout had been chosen. In either case loading goes on with an empty
    // layout, and the main window is still built.
    if (!base.empty() && owner) owner->log("Panel skin not unpacked (no private folder could be made): " + path);
  } else {
    ZipLimits limits;
    limits.maxTotalBytes = kMaxPanelBytes;
    limits.maxMembers = 100000;
    // Just the layout and the sheet are requested. Both names are free of folders: the sheet's was
    // checked or is formed from the checked layout name.
    extractZipEntries(path, {base + ".xml", sheetMember}, unpacked, limits);
    bool cut = false;
    layout = readBounded(joinPath(unpacked, base + ".xml"), kMaxSkinText, cut);
    if (cut && owner) owner->log("Panel skin layout cut in " + path + ": a skin's text holds at most 64M characters");
  }
  // Set before the window is built, because the sheet is passed on by its bare file name and lies
  // in this folder.
  folder = unpacked.empty() ? std::string() : unpacked + "/";
  SkinWindow* main = addWindow(SkinWindow::fromPanelSkin(this, layout, base.empty() ? std::string() : sheetMember, "main"));
  main->states[0].shown = true;
  addSupportWindows(path);
  if (!unpacked.empty()) {
    // A failed removal is not reported and does not stop the load.
    std::error_code ignored;
    std::filesystem::remove_all(unpacked, ignored);
    // Its files are gone: a scale change starts from the pictures' own (masked) pixels.
    for (CachedPicture& c : cachedPictures)
      if (hasPrefix(c.path, unpacked + "/")) c.path.clear();
  }
  // The last four characters are taken as the extension: "dark.zip" with layout "1024x768" is
  // named "dark(1024x768)". A shorter file name leaves that part empty, and no layout gives
  // "dark()".
  const std::string archiveName = getFileName(path);
  name = archiveName.substr(0, archiveName.size() >= 4 ? archiveName.size() - 4 : 0) + "(" + base + ")";
  loaded = true;
}

}  // namespace deckcore
