// Skin objects: construction from a definition, presets, link targets and invalidation.
#include <algorithm>

#include "devices/skin_interface.h"
#include "devices/skin_vocabulary.h"
#include "skin/skin.h"
#include "skin/skin_list_box.h"
#include "skin/skin_text_box.h"
#include "utils/imaging/picture.h"
#include "utils/numbers.h"
#include "utils/tag_reader.h"
#include "utils/text.h"

namespace deckcore {
namespace {

// Builds skin objects from their definition text and spreads redraw requests between them. The
// constructor reads in a fixed order: preset, the definition's own keys, position and links,
// colours and pictures, font, and last the growth and opacity that need the finished rectangle and
// pictures. Links are resolved against the objects that exist at that moment, so the order of
// definitions matters. Afterwards invalidate marks one player's state and passes the mark on
// through an overlap list, which is built on first need and kept until resetOverlaps.
bool validIndex(int player) { return player >= 0 && player < kSkinPlayerIndexes; }

SkinInterface* ownerOf(const SkinWindow* window) {
  return window && window->skin ? window->skin->owner : nullptr;
}

}  // namespace

SkinObject* findLinkTarget(SkinTab* tab, const std::string& targetName, SkinWindow* window) {
  if (tab)
    if (SkinObject* o = tab->findObject(targetName)) return o;
  return window ? window->findObject(targetName) : nullptr;
}

// Without a window there is neither owner nor skin: type and value ids given in the definition
// become 0, and actions, colours, pictures and font are skipped.
SkinObject::SkinObject(SkinWindow* w, const std::string& definition, SkinTab* t) : window(w), tab(t) {
  std::string lower = toLower(definition);
  int end = 0;
  const auto key = [&](std::string_view k) { return getXmlValue(definition, lower, k, 0, end); };
  SkinInterface* owner = ownerOf(window);
  Skin* skin = window ? window->skin : nullptr;
  // Differs from the header's default of 1: only a knob gets 1 again below, any other type stays
  // at 0 unless its definition has the key.
  typeVariable = 0;
  rect.vertical = false;
  for (SkinObjectState& s : states) s.needsRedraw = true;  // drawn once for every player

  if (const std::string preset = toLower(key("loadpreset")); !preset.empty() && window)
    for (const auto& p : window->presets)
      if (toLower(p->name) == preset) {
        // Has to run before the keys below, which mostly overwrite only when present, so a missing
        // key leaves the preset's value standing.
        copyFromPreset(*p);
        break;
      }
  if (std::string v = key("name"); !v.empty()) name = v;
  if (std::string v = key("type"); !v.empty()) type = owner ? owner->getObjectTypeId(v) : 0;
  if (std::string v = key("value"); !v.empty()) valueId = owner ? owner->getValueId(v) : 0;
  if (std::string v = key("valuespecifier"); !v.empty()) valueSpecifier = v;
  invert = toBool(getXmlValueOr(definition, lower, "invert", "no"));
  if (std::string v = key("typevariable"); !v.empty()) typeVariable = static_cast<float>(toDouble(v));
  if (type == kTypeKnob) {
    // For a knob the specifier carries the drag distance: "word|2.5" becomes "word" and 2.5.
    // Without a bar the distance is 1, even if a typevariable key was read just above.
    if (valueSpecifier.find('|') == std::string::npos) {
      typeVariable = 1.0f;
    } else {
      const std::vector<std::string> pieces = split(valueSpecifier, "|");
      valueSpecifier = trim(pieces[0]);
      typeVariable = static_cast<float>(toDouble(trim(pieces.size() > 1 ? pieces[1] : std::string())));
    }
  }
  if (window) {
    static constexpr std::string_view kActionKeys[] = {"left-action", "center-action", "right-action",
                                                       "doubleclick-action"};
    for (std::size_t k = 0; k < 4; ++k) {
      const std::string v = key(kActionKeys[k]);
      if (!v.empty())
        actions[k] = owner ? owner->getValueSpecifierId(v) : 0;
      else if (type == kTypeTextBox && k != 1)
        actions[k] = kActionDefault;
    }
  }
  if (std::string v = key("drawtype"); !v.empty()) drawType = toInt(v);
  // Any other text goes through toInt, so "2" is the fixed player 2.
  if (std::string v = toLower(key("player")); !v.empty()) player = v == "auto" ? -1 : v == "active" ? -2 : toInt(v);
  const std::string position = key("position");
  if (!position.empty()) {
    bool unusable = false;
    // Replaces the whole rectangle: a position that gives only x also drops the width taken from a
    // preset.
    rect = SkinRect::fromPosition(position, &unusable);
    if (unusable && owner) owner->logOnce("Skin position value unusable (taken as absent) in window " + window->name);
  }
  // Objects without any link word skip the second lower-cased copy and the four lookups.
  if (toLower(position).find("link") != std::string::npos) {
    std::string positionLower = toLower(position);
    const auto linkValue = [&](std::string_view k) {
      int e = 0;
      return getXmlValue(position, positionLower, k, 0, e);
    };
    // Reserved words are compared before names and in exact case, so "side" means the window's
    // side while "Side" is looked up as an object. An empty value leaves kind and target
    // untouched, and a name not found gives kLinkNone.
    const auto link = [&](const std::string& v, int& kind, SkinObject*& target,
                          std::initializer_list<std::pair<const char*, int>> words) {
      if (v.empty()) return;
      for (const auto& [word, wordKind] : words)
        if (v == word) {
          kind = wordKind;
          return;
        }
      target = findLinkTarget(tab, v, window);
      kind = target ? kLinkObject : kLinkNone;
    };
    const std::string left = linkValue("linkleft");
    if (left == "previous") {
      // This object is still being constructed and not yet in the list, so back() is the one
      // before it. In an empty tab the link stays kLinkNone.
      if (tab && !tab->objects.empty()) {
        leftLinkKind = kLinkObject;
        leftLink = tab->objects.back().get();
      }
    } else {
      link(left, leftLinkKind, leftLink, {{"side", kLinkSide}, {"rightside", kLinkRightSide}});
    }
    // Each side passes its own words; a word meant for another side is searched for as an object
    // name.
    link(linkValue("linkright"), rightLinkKind, rightLink, {{"side", kLinkSide}});
    link(linkValue("linktop"), topLinkKind, topLink, {{"side", kLinkSide}, {"bottomside", kLinkBottomSide}});
    link(linkValue("linkbottom"), bottomLinkKind, bottomLink, {{"side", kLinkSide}});
  }
  static constexpr std::string_view kColorKeys[] = {"color", "color2", "color3", "color4"};
  for (std::size_t k = 0; k < 4; ++k)
    if (std::string v = key(kColorKeys[k]); !v.empty() && skin) {
      colors[k] = skin->parseColor(v);
      // Kept apart from the value, because colours start at 0 and 0 alone would not tell whether
      // one was given.
      colorSet[k] = true;
    }
  tooltip = key("tooltip");
  static constexpr std::string_view kPictureKeys[] = {"additionalpic_1", "additionalpic_2", "additionalpic_3",
                                                      "additionalpic_4"};
  // A skin here implies a window, since it was taken from the window, so the window's pictures can
  // be read without another check.
  for (std::size_t k = 0; k < 4 && skin; ++k) {
    const std::string v = key(kPictureKeys[k]);
    if (v.empty()) continue;
    std::string vLower = toLower(v);
    int e = 0;
    const std::string ref = getXmlValue(v, vLower, "ref", 0, e);
    Picture* statePicture = nullptr;
    bool stateRef = true;
    if (ref == "background") statePicture = window->background;
    else if (ref == "selected") statePicture = window->selected;
    else if (ref == "mouseover") statePicture = window->mouseover;
    else if (ref == "active") statePicture = window->active;
    else stateRef = false;
    if (stateRef) {
      // The area cut from the window's picture is the object's own rectangle, which is why the
      // position has to be read before the pictures.
      pictures[k] = SkinImageRef(statePicture, rect);
    } else if (std::unique_ptr<SkinImageRef> found = skin->findImageRef(v)) {
      pictures[k] = *found;
    } else {
      // A picture that is named but not found empties the slot, even one filled by a preset; an
      // absent key keeps the preset's picture.
      pictures[k] = SkinImageRef();
    }
  }
  if (window && skin) {
    const std::string fontName = key("font");
    // A font from a preset survives a missing key; with no font yet, the empty name is still
    // passed on to getFont.
    if (!fontName.empty() || !font) font = skin->getFont(fontName);
  }
  const SkinImageRef& third = pictures[2];
  // A button grows to its third picture but never shrinks: 10 by 10 with a 60 by 30 picture
  // becomes 60 by 30. Right and bottom are recomputed from left and top to match.
  if (type == kTypeButton && third.sheet && !(window && window->name == "playlist")) {
    if (third.rect.width > rect.width) {
      rect.width = third.rect.width;
      rect.right = rect.left + rect.width;
    }
    if (third.rect.height > rect.height) {
      rect.height = third.rect.height;
      rect.bottom = rect.top + rect.height;
    }
  }
  if (type == kTypeButton &&
      ((drawType == 100 && pictures[0].sheet && pictures[0].sheet->transparencyMode == kModeCopy) || drawType == 101))
    opaque = true;
}

SkinObject::~SkinObject() {
  for (SkinObjectState& s : states) {
    // The cache is a raw pointer owned by the state, unlike the list and text widgets, which free
    // themselves.
    delete s.knobCache;
  }
}

void SkinObject::copyFromPreset(const SkinObject& preset) {
  name = preset.name;
  type = preset.type;
  valueId = preset.valueId;
  valueSpecifier = preset.valueSpecifier;
  actions = preset.actions;
  player = preset.player;
  // Only sides, size and direction are taken; the percent fields of the rectangle are not copied.
  rect.left = preset.rect.left;
  rect.right = preset.rect.right;
  rect.top = preset.rect.top;
  rect.bottom = preset.rect.bottom;
  rect.width = preset.rect.width;
  rect.height = preset.rect.height;
  rect.vertical = preset.rect.vertical;
  colors = preset.colors;
  colorSet = preset.colorSet;
  pictures = preset.pictures;
  for (SkinImageRef& p : pictures) p.name.clear();
  drawType = preset.drawType;
  font = preset.font;
}

SkinObjectState* SkinObject::state(int index) {
  return validIndex(index) ? &states[static_cast<std::size_t>(index)] : nullptr;
}

void SkinObject::markDrawn(int index) {
  if (validIndex(index)) states[static_cast<std::size_t>(index)].needsRedraw = false;
}

// Needed after a rectangle changes, as invalidate does not notice it. Opacity gained from
// containment stays until the next build.
void SkinObject::resetOverlaps() {
  overlapList.clear();
  overlapsBuilt = false;
}

void SkinObject::buildOverlaps() {
  ++overlapBuilds;
  overlapsBuilt = true;
  if (!window) return;
  // Opacity that came from an earlier layout is withdrawn and decided anew; opacity from the draw
  // type has containment false and stays.
  if (containment) {
    opaque = false;
    containment = false;
  }
  SkinInterface* owner = ownerOf(window);
  const auto isAction = [&](SkinObject* o) { return owner && owner->isActionObject(o); };
  for (const auto& group : window->tabGroups) {
    // In its own group only the object's own tab counts; from the other groups the objects of all
    // tabs are listed, whichever tab is selected.
    if (tab && group.get() == tab->group) {
      for (const auto& other : tab->objects) {
        if (other.get() == this || !isAction(other.get()) || !other->rect.overlaps(rect)) continue;
        overlapList.push_back(other.get());
        if (!opaque && other->rect.contains(rect)) {
          opaque = true;
          containment = true;
        }
      }
      continue;
    }
    for (const auto& t : group->tabs)
      for (const auto& other : t->objects)
        if (other.get() != this && isAction(other.get()) && other->rect.overlaps(rect))
          overlapList.push_back(other.get());
  }
}

void SkinObject::invalidate(int index) {
  if (!validIndex(index)) return;
  SkinObjectState& s = states[static_cast<std::size_t>(index)];
  if (s.needsRedraw) return;
  // Set before the recursion, so that two objects overlapping each other end at the check above.
  // An object not marked drawn since its last mark passes nothing on.
  s.needsRedraw = true;
  if (!overlapsBuilt) buildOverlaps();
  for (SkinObject* other : overlapList) other->invalidate(index);
}

}  // namespace deckcore
