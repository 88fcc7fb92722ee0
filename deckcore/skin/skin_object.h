#pragma once
// One object of a skin window: what it shows (type, draw type, pictures, colours, font), the
// value it is bound to (value id, specifier, player) and its state for each player index.
#include <array>
#include <string>

#include "skin/skin_image_ref.h"
#include "skin/skin_object_state.h"
#include "skin/skin_rect.h"

namespace deckcore {

class SkinFont;
class SkinTab;
class SkinWindow;

constexpr int kSkinPlayerIndexes = 4;

class SkinObject {
 public:
  SkinObject() = default;
  virtual ~SkinObject();
  SkinObject(const SkinObject&) = delete;
  SkinObject& operator=(const SkinObject&) = delete;

  // Marks the object for redraw for the player index, and the action objects it overlaps in
  // its tab. An index outside 0..3 is ignored.
  void invalidate(int player);
  // The state of a player index, none outside 0..3.
  SkinObjectState* state(int player);

  std::string name;
  std::string tooltip;
  int type = 0;
  int drawType = 0;
  int valueId = 0;
  std::string valueSpecifier;
  int player = -1;  // below 0: the player index of the window that shows it
  bool invert = false;
  std::array<std::string, 4> actions;  // left, center, right and double-click
  SkinRect rect;
  std::array<unsigned, 4> colors{};
  std::array<bool, 4> colorSet{};
  std::array<SkinImageRef, 4> pictures;
  SkinFont* font = nullptr;      // owned by the skin
  SkinWindow* window = nullptr;  // none for a temporary button
  SkinTab* tab = nullptr;
  float typeVariable = 1;  // knobs: the drag distance, in 60-unit steps, of a full turn
  // The divider bars an edge of the object follows when the window is laid out.
  SkinObject* leftLink = nullptr;
  SkinObject* topLink = nullptr;
  SkinObject* rightLink = nullptr;
  SkinObject* bottomLink = nullptr;
  std::array<SkinObjectState, kSkinPlayerIndexes> states;
};

}  // namespace deckcore
