#pragma once
// A named colour of the skin, 0x00BBGGRR.
#include <string>

namespace deckcore {

struct SkinColor {
  std::string name;
  unsigned color = 0;
};

}  // namespace deckcore
