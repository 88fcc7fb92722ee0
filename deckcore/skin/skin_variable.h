#pragma once
// A named skin variable; kept ones are saved with the skin state.
#include <string>

namespace deckcore {

struct SkinVariable {
  std::string name;
  std::string value;
  bool kept = false;
};

}  // namespace deckcore
