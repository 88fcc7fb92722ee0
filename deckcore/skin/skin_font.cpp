/*
 * Turns a tagged font definition into a platform font handle and replaces that handle whenever the
 * height changes: the constructor and both resizing methods end in recreate(), so an edited field
 * shows in the handle only after that call.
 */
#include "skin/skin_font.h"

#include <cmath>
#include <cstring>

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
  // Points become a negative pixel height at 96 dots per inch: 12 gives -16. The fraction is cut
  // off first, so 10.5 counts as 10 and gives -13.
  if (points > 1 && points < 10000)
    height = static_cast<float>(-std::lround(static_cast<int>(points) * 96.0 / 72.0));
  else
    height = static_cast<float>(toDouble(getXmlValueOr(definition, lower, "size", "14")));
  // Written as a negated test so that a NaN height is replaced too.
  if (!(std::abs(height) < 10000)) height = 14;  // a height no screen can show
  originalHeight = height;
  std::string clearType = toLower(getXmlValueOr(definition, lower, "cleartype", "auto"));
  if (clearType == "auto") clearType = "yes";
  quality = toBool(clearType) ? tnv::gdi::CLEARTYPE_QUALITY : tnv::gdi::ANTIALIASED_QUALITY;
  face = getXmlValueOr(definition, lower, "face", "Arial");
  angle = toInt(getXmlValue(definition, lower, "angle", 0, end));
  recreate();
}

SkinFont::~SkinFont() {
  if (handle) tnv::gdi::DeleteObject(handle);
}

void SkinFont::recreate() {
  if (handle) tnv::gdi::DeleteObject(handle);
  tnv::gdi::LogFont request;
  request.height = static_cast<std::int32_t>(height);
  request.weight = static_cast<std::int32_t>(weight);
  request.escapement = angle;
  request.orientation = angle;
  request.quality = static_cast<std::uint8_t>(quality);
  std::strncpy(request.faceName, face.c_str(), sizeof request.faceName - 1);
  // strncpy writes no terminator when the face name fills the buffer.
  request.faceName[sizeof request.faceName - 1] = '\0';
  handle = tnv::gdi::CreateFontIndirect(&request);
}

void SkinFont::adjustSize(int step) {
  if (step > 0) {
    height = height > 0 ? height + static_cast<float>(step) : height - static_cast<float>(step);
  } else if (step < 0 && std::abs(height) > 2) {
    height = height > 0 ? height + static_cast<float>(step) : height - static_cast<float>(step);
  }
  recreate();
}

void SkinFont::scaleFromOriginal(double scale) {
  const float h = originalHeight;
  // The step is the change in magnitude, cut toward zero: -16 at scale 1.5 gives -16 + 24 = 8,
  // which adjustSize() turns into -24.
  const int step = static_cast<int>(h > 0 ? h * scale - h : h - h * scale);
  height = h;
  adjustSize(step);
}

}  // namespace deckcore
