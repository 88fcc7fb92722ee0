// Skin fonts and colours, and the skin root's font and colour lists.
#include <stdexcept>

#include "skin/skin.h"
#include "skin/skin_numbers.h"
#include "skin/tag_text.h"

namespace turnova {

namespace {

// Returns a reference to the one stored query, so the setter can replace it; while it is empty,
// screenDpiY asks the device instead.
ScreenDpiQuery& dpiQuery() {
  static ScreenDpiQuery query;
  return query;
}

SubpixelQuery& subpixelQuery() {
  static SubpixelQuery query;
  return query;
}

bool desktopUsesClearType() {
  return subpixelQuery() ? subpixelQuery()() : tnv::gdi::desktopUsesSubpixelText();
}

std::uint32_t component(const QString& colorText, const char* key) {
  QString text = colorText;
  const double v = roundHalfEven(leadingNumber(getXMLTag(text, QString::fromLatin1(key))));
  // Clamped before the cast, since converting a negative or too large double to an unsigned
  // integer is undefined. 10.5 gives 10, 300 gives 255, and a missing element gives 0.
  return v <= 0 ? 0u : v >= 255 ? 255u : static_cast<std::uint32_t>(v);
}

}  // namespace

void setScreenDpiQuery(ScreenDpiQuery query) { dpiQuery() = std::move(query); }
void setSubpixelQuery(SubpixelQuery query) { subpixelQuery() = std::move(query); }

int screenDpiY() { return dpiQuery() ? dpiQuery()() : tnv::gdi::GetDeviceCaps(nullptr, tnv::gdi::LOGPIXELSY); }

// Red takes the lowest byte: 10, 20 and 255 give 0xFF140A.
std::uint32_t colorFromComponents(const QString& colorText) {
  return component(colorText, "r") | (component(colorText, "g") << 8) | (component(colorText, "b") << 16);
}

CSkinColor readSkinColor(const QString& colorText) {
  QString text = colorText;
  return CSkinColor{getXMLTag(text, QStringLiteral("name")), colorFromComponents(colorText)};
}

// --- CSkinFont ---

CSkinFont::~CSkinFont() {
  if (Font) tnv::gdi::DeleteObject(Font);
}

void CSkinFont::makeFont() {
  // Must live until CreateFontA returns, as constData points into it.
  const QByteArray faceBytes = face.toUtf8();
  tnv::gdi::HFONT made = tnv::gdi::CreateFontA(
      height, 0, escapement, escapement, weight, false, false, false, tnv::gdi::ANSI_CHARSET, tnv::gdi::OUT_TT_PRECIS,
      tnv::gdi::CLIP_DEFAULT_PRECIS, static_cast<std::uint32_t>(quality),
      tnv::gdi::DEFAULT_PITCH | tnv::gdi::FF_DONTCARE, faceBytes.constData());
  // The font replaced is freed here; a context still holding it keeps it until it lets go.
  if (Font) tnv::gdi::DeleteObject(Font);
  Font = made;
}

// The font is made last, so when a bad "pointsize" raises its error, Font is still the earlier
// one, while sourceXML, name and weight already hold the new values.
void CSkinFont::initFromXML(const QString& fontText) {
  sourceXML = fontText;
  QString text = fontText;
  name = lowerCaseCopy(getXMLTag(text, QStringLiteral("name")));
  weight = parseYesNo(getXMLTag(text, QStringLiteral("bold"), false, QStringLiteral("no")), false) ? 700 : 400;
  // Both permissions count as "yes" when absent. At a zoom of exactly 1 nothing is scaled.
  const bool scaled =
      (skinZoom > 1 && parseYesNo(getXMLTag(text, QStringLiteral("allowlarger"), false, QStringLiteral("yes")), false)) ||
      (skinZoom < 1 && parseYesNo(getXMLTag(text, QStringLiteral("allowsmaller"), false, QStringLiteral("yes")), false));
  const QString pointSize = getXMLTag(text, QStringLiteral("pointsize"));
  if (!pointSize.isEmpty()) {
    // Only scaling demands a clean number: "10pt" is read as 10 unscaled but raises the error when
    // scaled.
    if (scaled && !isNumber(pointSize)) throw std::runtime_error("Type mismatch: pointsize \"" + pointSize.toStdString() + '"');
    const double points = scaled ? leadingNumber(pointSize) * skinZoom : leadingNumber(pointSize);
    // Negative, so the points set the character height and not the cell height. 10 points at zoom
    // 1.5 and 96 dpi: 15 * 96 / 72 = 20, stored as -20.
    height = -tnv::gdi::MulDiv(toInt32(points), screenDpiY(), 72);
  } else {
    const double size = leadingNumber(getXMLTag(text, QStringLiteral("size"), false, QStringLiteral("14")));
    height = toInt32(scaled ? size * skinZoom : size);
  }
  QString cleartype = lowerCaseCopy(getXMLTag(text, QStringLiteral("cleartype"), false, QStringLiteral("auto")));
  // Only "auto" asks the desktop; a text that is neither yes nor no falls back to plain smoothing.
  if (cleartype.trimmed() == u"auto" && desktopUsesClearType()) cleartype = QStringLiteral("yes");
  quality = parseYesNo(cleartype, false) ? tnv::gdi::CLEARTYPE_QUALITY : tnv::gdi::ANTIALIASED_QUALITY;
  face = getXMLTag(text, QStringLiteral("face"), false, QStringLiteral("Arial"));
  // Degrees to tenths: 90 becomes 900.
  escapement = toInt32(leadingNumber(getXMLTag(text, QStringLiteral("angle"), false, QStringLiteral("0"))) * 10);
  makeFont();
}

void CSkinFont::increaseFontSize() {
  // Growing means moving away from zero, and the sign must stay because it selects the kind of
  // height. Zero goes to -1.
  height = height <= 0 ? height - 1 : height + 1;
  makeFont();
}

// Heights from -2 to 2 stay as they are, but the font is made again all the same.
void CSkinFont::decreaseFontSize() {
  if (height > 2)
    --height;
  else if (height < -2)
    ++height;
  makeFont();
}

// --- the skin root's lists ---

CSkin::CSkin() {
  // This font becomes entry 1, the lists being counted from 1. getFontHandle and getFont fall back
  // on that entry without checking it, so it must exist from the start.
  auto font = std::make_shared<CSkinFont>();
  font->name = QStringLiteral("default");
  font->height = 14;
  font->weight = 400;
  font->quality = tnv::gdi::ANTIALIASED_QUALITY;
  font->makeFont();
  fonts.push_back(font);
  songColors.push_back(CSkinColor{QStringLiteral("Remove Color"), 0});
}

CSkin::~CSkin() {
  // Another skin may have become appSkin in the meantime; that one must stay.
  if (appSkin == this) appSkin = nullptr;
}

void CSkin::addFontFromXML(const QString& fontText) {
  QString text = fontText;
  auto font = std::make_shared<CSkinFont>();
  // A "default" font takes the place of entry 1, which changes the fallback for every lookup.
  // Other names are appended even when already present, and the later one then wins.
  if (lowerCaseCopy(getXMLTag(text, QStringLiteral("name"))) == u"default")
    fonts[1] = font;
  else
    fonts.push_back(font);
  font->initFromXML(fontText);
}

// A text with an "r" element is read as components; otherwise its "name" element, or the whole
// trimmed text, is looked up. The first match wins. An unknown name gives 0, the same value as
// black.
std::uint32_t CSkin::GetColor(const QString& colorText) const {
  QString text = colorText;
  if (!getXMLTag(text, QStringLiteral("r")).isEmpty()) return colorFromComponents(colorText);
  QString key = getXMLTag(text, QStringLiteral("name"));
  key = lowerCaseCopy(key.isEmpty() ? colorText.trimmed() : key);
  for (std::size_t i = 1; i < colors.size(); ++i)
    if (lowerCaseCopy(colors[i].name) == key) return colors[i].col;
  return 0;
}

// Counted from 1 to getNbSongColors(). An index past the end, or a negative one, which the cast
// makes huge, raises std::out_of_range.
const CSkinColor& CSkin::getSongColor(int i) const { return songColors.at(static_cast<std::size_t>(i)); }

// The 64-bit result leaves room for -1 as "not found" beside every 32-bit colour.
std::int64_t CSkin::getSongColorByName(const QString& name) const {
  const QString key = lowerCaseCopy(name);
  for (std::size_t i = 1; i < songColors.size(); ++i)
    if (lowerCaseCopy(songColors[i].name) == key) return songColors[i].col;
  return -1;
}

int CSkin::getNbSongColors() const { return int(songColors.size()) - 1; }

// There is no break, so the last font of a given name wins. Without a name the caller's handle is
// kept, and only a null one is filled, by the first "default" font.
tnv::gdi::HFONT CSkin::getFontHandle(const QString& fontname, tnv::gdi::HFONT fonthandle) const {
  const QString key = fontname.isEmpty() ? QStringLiteral("default") : lowerCaseCopy(fontname);
  for (std::size_t i = 1; i < fonts.size(); ++i)
    if (fonts[i] && fonts[i]->name == key && (!fontname.isEmpty() || !fonthandle)) fonthandle = fonts[i]->Font;
  return fonthandle ? fonthandle : fonts[1]->Font;
}

// Follows the same order as getFontHandle: last match for a name, first for none, else entry 1.
std::shared_ptr<CSkinFont> CSkin::getFont(const QString& fontname) const {
  const QString key = fontname.isEmpty() ? QStringLiteral("default") : lowerCaseCopy(fontname);
  std::shared_ptr<CSkinFont> found;
  for (std::size_t i = 1; i < fonts.size(); ++i) {
    if (!fonts[i] || fonts[i]->name != key) continue;
    found = fonts[i];
    if (fontname.isEmpty()) break;  // without a name, the first "default" font
  }
  return found ? found : fonts[1];
}

}  // namespace turnova
