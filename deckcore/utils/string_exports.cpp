// The string exports of the engine for the main program.
#include <algorithm>
#include <cstring>

#include "deckcore/strings.h"
#include "utils/base64.h"
#include "utils/caller_buffers.h"
#include "utils/encoding.h"
#include "utils/picture_comment.h"
#include "utils/text.h"

using namespace deckcore;

// A non-zero ansi decodes the bytes as ANSI, zero as UTF-8. The result counts UTF-16 units, not
// bytes: the three UTF-8 bytes of the euro sign return 1. An exception ends here as 0, the same
// answer as for null or empty input.
DECKCORE_API int getVBStringFromTString(const char* text, int byteLength, char16_t* dest,
                                        int destCapacity, int ansi) {
  try {
    if (!text || byteLength <= 0) return 0;
    const std::string_view bytes(text, static_cast<size_t>(byteLength));
    return copyToCallerBuffer(ansi ? ansiToWide(bytes) : utf8ToWide(bytes), dest, destCapacity);
  } catch (...) {
    return 0;
  }
}

// The stated length is ignored, and -1 goes to the conversion in its place.
DECKCORE_API int base64decode(const char16_t* text, int /*length*/, uint8_t* dest,
                              int destCapacity) {
  try {
    return copyToCallerBuffer(base64Decode(wideBufferToUtf8(text, -1)), dest, destCapacity);
  } catch (...) {
    return 0;
  }
}

DECKCORE_API int oggImgToAPIC(const char16_t* text, int /*length*/, uint8_t* dest,
                              int destCapacity) {
  try {
    // A negative destCapacity is raised to 0 before the check below casts it; cast directly, -1
    // would become a huge size_t and let every picture through.
    const std::string apic = pictureBlockToApic(base64Decode(wideBufferToUtf8(text, -1)));
    // A cut picture would be damaged data: all of it or nothing.
    if (apic.empty() || !dest || apic.size() > static_cast<size_t>(std::max(destCapacity, 0))) {
      return 0;
    }
    return copyToCallerBuffer(apic, dest, destCapacity);
  } catch (...) {
    return 0;
  }
}

DECKCORE_API int vbStrCmp_CI(const char16_t* a, int lengthA, const char16_t* b, int lengthB) {
  // A negative length means zero-terminated text; null counts as empty whatever its length.
  const auto span = [](const char16_t* s, int n) {
    if (!s) return std::u16string_view();
    return n < 0 ? std::u16string_view(s) : std::u16string_view(s, static_cast<size_t>(n));
  };
  const std::u16string_view x = span(a, lengthA), y = span(b, lengthB);
  const size_t common = std::min(x.size(), y.size());
  for (size_t i = 0; i < common; ++i) {
    const int fx = foldCase(x[i]), fy = foldCase(y[i]);
    // The difference of the two folded units is returned, so callers may rely on its sign but not
    // its size.
    if (fx != fy) return fx - fy;
  }
  if (x.size() == y.size()) return 0;
  return x.size() > y.size() ? 1 : -1;
}

DECKCORE_API int sql_strlength(const char* text) {
  return text ? static_cast<int>(std::strlen(text)) : 0;
}
