#pragma once
// Pictures of a zipped panel-format skin: areas of its one sheet picture.
//
// Threads: the thread that loads the skin.
#include <string>

#include "skin/skin_image_ref.h"

namespace deckcore {

class Picture;

// The sheet area a picture element names (x, y, width, height; signed x and y count from the
// object's corner, a missing size is the object's). With a mask element, the mask's red channel
// becomes the area's opacity on the sheet itself (near-black under near-black stays opaque), and
// the area and the object shrink by 6 on every side.
SkinImageRef makePanelImageRef(SkinRect& objectRect, const std::string& maskAttributes,
                               const std::string& pictureAttributes, Picture* sheet);

}  // namespace deckcore
