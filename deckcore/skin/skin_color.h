#pragma once
// A named colour of the skin, 0x00BBGGRR as the interface draws it. Picture pixels are another
// type (BGRA bytes); the two meet only through tnv::gdi::pixelOf and colourOf.
#include <string>

namespace deckcore {

struct SkinColor {
  SkinColor() = default;
  SkinColor(std::string n, unsigned c) : name(std::move(n)), color(c) {}
  // From r, g, b and name elements, each channel cut to its low byte; an empty definition
  // gives black named "empty".
  explicit SkinColor(const std::string& definition);

  std::string name;
  unsigned color = 0;
};

}  // namespace deckcore
