#pragma once
// One object of a skin window: what it shows (type, draw type, pictures, colours, font), the
// value it is bound to (value id, specifier, player), how its sides follow the window or other
// objects, and its state for each player index.
//
// Threads: built on the thread that builds its window (a load thread); afterwards used by the
// thread that runs the skin windows only.
#include <array>
#include <string>
#include <vector>

#include "skin/skin_image_ref.h"
#include "skin/skin_object_state.h"
#include "skin/skin_rect.h"

namespace deckcore {

class Picture;
class SkinFont;
class SkinTab;
class SkinWindow;

constexpr int kSkinPlayerIndexes = 4;

// How a side of an object follows the layout.
enum SkinLinkKind : int {
  kLinkNone = 0,
  kLinkObject = 1,       // the side follows another object
  kLinkSide = 2,         // the side keeps its margin from the window's side
  kLinkRightSide = 3,    // left side only: placed from the window's right edge
  kLinkBottomSide = 4,   // top side only: placed from the window's bottom edge
};

// Mouse action ids.
enum SkinActionId : int { kActionNone = 0, kActionDefault = 1, kActionReset = 2 };

class SkinObject {
 public:
  // A temporary object: no window, no definition, the defaults.
  SkinObject() = default;
  // Builds the object from its definition; the window may be none only for temporary objects,
  // the tab is none for presets.
  SkinObject(SkinWindow* window, const std::string& definition, SkinTab* tab);
  // An object of a panel skin's element: the kind word, the element's content and the text of
  // its attributes; its pictures are areas of the sheet. A "browser" adds its file list to the
  // tab first.
  static std::unique_ptr<SkinObject> fromPanelElement(const std::string& kind, const std::string& content,
                                                      const std::string& attributes, Picture* sheet,
                                                      SkinWindow* window, SkinTab* tab);
  virtual ~SkinObject();
  SkinObject(const SkinObject&) = delete;
  SkinObject& operator=(const SkinObject&) = delete;

  // Takes a preset's name, type, value, actions, player, geometry, colours, pictures, draw type
  // and font; the keys of the object's own definition then override them.
  void copyFromPreset(const SkinObject& preset);
  // Marks the object for redraw for the player index, and the action objects it overlaps. An
  // object already marked stops there, so overlapping objects never mark each other in a circle.
  // An index outside 0..3 is ignored.
  void invalidate(int player);
  void markDrawn(int player);
  // Forgets the overlap list; the next invalidation builds it for the current layout.
  void resetOverlaps();
  // The state of a player index, none outside 0..3.
  SkinObjectState* state(int player);

  std::vector<SkinObject*> overlapList;  // action objects this one overlaps (not owned)
  bool overlapsBuilt = false;
  int overlapBuilds = 0;  // how often the overlap list was built
  std::string name;
  std::string tooltip;
  // Link kinds (SkinLinkKind) and targets of the four sides.
  int leftLinkKind = kLinkNone, rightLinkKind = kLinkNone, bottomLinkKind = kLinkNone, topLinkKind = kLinkNone;
  SkinObject* leftLink = nullptr;
  SkinObject* rightLink = nullptr;
  SkinObject* bottomLink = nullptr;
  SkinObject* topLink = nullptr;
  std::string valueSpecifier;
  std::array<int, 4> actions{};  // left, center, right and double-click (SkinActionId)
  int drawType = 0;
  int type = 0;
  int valueId = 0;
  bool invert = false;
  int player = -1;  // -1 auto (the window's player index), -2 active, 0 and up a fixed player
  SkinRect rect;
  float typeVariable = 1;  // knobs: the drag distance, in 60-unit steps, of a full turn
  std::array<unsigned, 4> colors{};
  std::array<bool, 4> colorSet{};
  SkinFont* font = nullptr;  // owned by the skin
  std::array<SkinImageRef, 4> pictures;  // a slot holds a picture when its sheet is set
  std::array<SkinObjectState, kSkinPlayerIndexes> states;
  SkinWindow* window = nullptr;  // none for a temporary object
  SkinTab* tab = nullptr;        // none for presets and temporary objects
  bool opaque = false;           // draws its whole rectangle: no background restored under it
  bool containment = false;      // opaque because it lies inside another action object

 private:
  void buildOverlaps();
};

// The object of that name (exact case): in the tab first, then anywhere in the window.
SkinObject* findLinkTarget(SkinTab* tab, const std::string& name, SkinWindow* window);

}  // namespace deckcore
