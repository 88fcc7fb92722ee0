#pragma once
// Skin fonts and colours. A font is made from a "font" definition of the skin, scaled with the
// skin zoom when the skin allows it; colours are 0x00BBGGRR.
#include <QString>

#include <cstdint>
#include <functional>

#include "platform/gdi/gdi.h"

namespace turnova {

class CSkinFont {
 public:
  CSkinFont() = default;
  ~CSkinFont();
  CSkinFont(const CSkinFont&) = delete;
  CSkinFont& operator=(const CSkinFont&) = delete;

  QString name;  // lower case
  tnv::gdi::HFONT Font = nullptr;
  QString sourceXML;
  std::int32_t weight = 400;
  std::int32_t height = 14;  // < 0: character height in pixels; > 0: cell height
  QString face = QStringLiteral("Arial");
  std::int32_t quality = tnv::gdi::ANTIALIASED_QUALITY;
  std::int32_t escapement = 0;  // tenths of a degree

  // Reads the definition and makes the font. Raises an error when a zoomed "pointsize" is
  // not a number.
  void initFromXML(const QString& fontText);
  // One pixel larger or smaller (never below 2 pixels); the font is made again and the one
  // it replaces freed.
  void increaseFontSize();
  void decreaseFontSize();
  // Makes the font from the members, freeing the one made before.
  void makeFont();
};

struct CSkinColor {
  QString name;  // as written
  std::uint32_t col = 0;
};

// The "r", "g" and "b" elements of a colour text: leading numbers rounded, clamped to 0..255.
std::uint32_t colorFromComponents(const QString& colorText);
// A "color" or "songcolor" element of the skin.
CSkinColor readSkinColor(const QString& colorText);

// Vertical pixels per inch of the screen fonts are made for; tests put in their own.
using ScreenDpiQuery = std::function<int()>;
void setScreenDpiQuery(ScreenDpiQuery query);  // empty: the screen's
int screenDpiY();
// Whether "auto" smoothing means ClearType; tests put in their own desktop.
using SubpixelQuery = std::function<bool()>;
void setSubpixelQuery(SubpixelQuery query);  // empty: the fontconfig default

}  // namespace turnova
