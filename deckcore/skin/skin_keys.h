#pragma once
// The virtual-key codes the skin widgets act on.

namespace deckcore {

enum SkinKey : int {
  kSkinKeyBackspace = 8,
  kSkinKeyTab = 9,
  kSkinKeyEnter = 13,
  kSkinKeyShift = 16,
  kSkinKeyControl = 17,
  kSkinKeyEscape = 27,
  kSkinKeyPageUp = 33,
  kSkinKeyPageDown = 34,
  kSkinKeyEnd = 35,
  kSkinKeyHome = 36,
  kSkinKeyLeft = 37,
  kSkinKeyUp = 38,
  kSkinKeyRight = 39,
  kSkinKeyDown = 40,
  kSkinKeyDelete = 46,
  kSkinKeyA = 65,
  kSkinKeyC = 67,
  kSkinKeyV = 86,
  kSkinKeyX = 88,
  kSkinKeyZ = 90,
  kSkinKeyApplications = 93,
  kSkinKeyPlus = 187,
  kSkinKeyMinus = 189,
};

// Modifier bits of mouse events.
enum SkinKeyFlag : int { kSkinFlagShift = 1, kSkinFlagControl = 2, kSkinFlagAlt = 4 };

}  // namespace deckcore
