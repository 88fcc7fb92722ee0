#pragma once
// A font of the skin with its platform font handle, made from a definition such as
// "<name>title</name><face>Arial</face><pointsize>12</pointsize><bold>yes</bold>".
//
// Threads: made by the loader or by the first caller of Skin::getFont under the skin load lock;
// resized on the thread that changes the skin's scale.
#include <string>

#include "platform/gdi/gdi.h"

namespace deckcore {

class SkinFont {
 public:
  explicit SkinFont(const std::string& definition);
  virtual ~SkinFont();
  SkinFont(const SkinFont&) = delete;
  SkinFont& operator=(const SkinFont&) = delete;

  // Deletes the handle and makes a new one from the fields.
  void recreate();
  // Grows the height's magnitude by a positive step, shrinks it by a negative one unless it is
  // 2 or less; the handle is made again in every case.
  void adjustSize(int step);
  // Sets the height for a scale against the height the definition gave (never from a height
  // already scaled, so repeated scale changes do not drift).
  void scaleFromOriginal(double scale);

  std::string name;
  std::string face;
  float weight = 400;
  float height = 14;  // negative: character height in pixels; positive: cell height
  int quality = 5;
  int angle = 0;      // tenths of a degree
  tnv::gdi::HFONT handle = nullptr;
  float originalHeight = 14;  // as the definition gave it
};

}  // namespace deckcore
