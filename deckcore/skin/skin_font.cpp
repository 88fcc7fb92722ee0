#include "skin/skin_font.h"

#include <cmath>

#include "utils/numbers.h"
#include "utils/tag_reader.h"
#include "utils/text.h"

namespace deckcore {

SkinFont::SkinFont(const std::string& definition) {
  std::string lower = toLower(definition);
  int end = 0;
  name = getXmlValue(definition, lower, "name", 0, end);
  weight = toBool(getXmlValueOr(definition, lower, "bold", "false")) ? 700.0f : 400.0f;
  const double points = toDouble(getXmlValue(definition, lower, "pointsize", 0, end));
  if (points > 1)
    height = static_cast<float>(-std::lround(static_cast<int>(points) * 96.0 / 72.0));
  else
    height = static_cast<float>(toDouble(getXmlValueOr(definition, lower, "size", "14")));
  std::string clearType = toLower(getXmlValueOr(definition, lower, "cleartype", "auto"));
  if (clearType == "auto") clearType = "yes";
  quality = toBool(clearType) ? 5 : 4;
  face = getXmlValueOr(definition, lower, "face", "Arial");
  angle = toInt(getXmlValue(definition, lower, "angle", 0, end));
  recreate();
}

SkinFont::~SkinFont() {
  if (handle) tnv::gdi::DeleteObject(handle);
}

void SkinFont::recreate() {
  if (handle) tnv::gdi::DeleteObject(handle);
  handle = tnv::gdi::CreateFontA(static_cast<int>(height), 0, angle, angle, static_cast<int>(weight), false, false,
                                 false, 0, 0, 0, static_cast<std::uint32_t>(quality), 0, face.c_str());
}

}  // namespace deckcore
