#pragma once
// An area of a picture that a skin draws from: a sheet (not owned) and the area within it.
//
// Threads: the thread that builds or uses its window.
#include <memory>
#include <string>

#include "skin/skin_rect.h"

namespace deckcore {

class Picture;

class SkinImageRef {
 public:
  SkinImageRef() = default;
  SkinImageRef(Picture* sheet, const SkinRect& area) : sheet(sheet), rect(area) {}
  // From an element definition: its name and its position on the sheet.
  SkinImageRef(const std::string& definition, Picture* sheet);
  virtual ~SkinImageRef() = default;
  SkinImageRef(const SkinImageRef&) = default;
  SkinImageRef& operator=(const SkinImageRef&) = default;

  // A new picture holding a plain copy of the area, with the sheet's transparency mode; blank
  // without a sheet.
  std::unique_ptr<Picture> extractPicture() const;

  std::string name;
  Picture* sheet = nullptr;
  SkinRect rect;
};

}  // namespace deckcore
