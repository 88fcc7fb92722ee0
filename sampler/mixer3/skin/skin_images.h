#pragma once
// Picture areas of a skin: named rectangles of the element sheet, and the picture area a skin
// object or window draws from.
#include <QString>

#include <memory>
#include <optional>

#include "skin/extended_rect.h"
#include "skin/picture.h"

namespace turnova {

struct CSkinElement {
  QString name;  // as written in the skin
  std::shared_ptr<CExtendedRect> position = std::make_shared<CExtendedRect>();
};

// What the drawing code gets: the whole picture's context and size, and the area.
struct CImageReference {
  void* hdc = nullptr;
  int srcWidth = 0, srcHeight = 0;
  int left = 0, top = 0, Width = 0, Height = 0;
};

struct CSkinImageRef {
  std::shared_ptr<CPicture> pic;  // none: draws nothing
  // Shared with the element when the reference was made from one.
  std::shared_ptr<CExtendedRect> position = std::make_shared<CExtendedRect>();

  // None when there is no picture to draw from.
  std::optional<CImageReference> getCImgRef() const;
};

}  // namespace turnova
