#pragma once
// An area of a picture that a skin draws from: a sheet (not owned) and the area within it.
#include <string>

#include "skin/skin_rect.h"

namespace deckcore {

class Picture;

class SkinImageRef {
 public:
  virtual ~SkinImageRef() = default;

  std::string name;
  Picture* sheet = nullptr;
  SkinRect rect;
};

}  // namespace deckcore
