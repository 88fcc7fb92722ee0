/*
 * Limits each copy to the smaller of source length and capacity, and parks returned strings in
 * storage the caller of the helper owns.
 */
#include "utils/caller_buffers.h"

#include <cstring>

namespace deckcore {

int copyToCallerBuffer(std::u16string_view text, char16_t* dest, int capacity) {
  if (!dest || capacity <= 0) return 0;
  size_t n = std::min(text.size(), static_cast<size_t>(capacity));
  // A cut right after a high surrogate drops that unit too: D83C DFA7 with capacity 1 copies 0
  // units.
  if (n < text.size() && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  std::memcpy(dest, text.data(), n * sizeof(char16_t));
  return static_cast<int>(n);
}

int copyToCallerBuffer(std::string_view bytes, uint8_t* dest, int capacity) {
  if (!dest || capacity <= 0) return 0;
  const size_t n = std::min(bytes.size(), static_cast<size_t>(capacity));
  std::memcpy(dest, bytes.data(), n);
  return static_cast<int>(n);
}

const char* holdEngineString(std::string& holder, std::string value, int* length) {
  // Must come first: length and pointer are taken from the holder.
  holder = std::move(value);
  if (length) *length = static_cast<int>(holder.size());
  return holder.empty() ? nullptr : holder.data();
}

}  // namespace deckcore
