#pragma once
// A font of the skin with its platform font handle, made from a definition such as
// "<name>title</name><face>Arial</face><pointsize>12</pointsize><bold>yes</bold>".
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

  std::string name;
  std::string face;
  float weight = 400;
  float height = 14;  // negative: character height in pixels; positive: cell height
  int quality = 5;
  int angle = 0;      // tenths of a degree
  tnv::gdi::HFONT handle = nullptr;
};

}  // namespace deckcore
