#pragma once
// Base64 (RFC 4648 alphabet) for cover pictures in Vorbis comments and tag data.
#include <string>
#include <string_view>

namespace deckcore {

// Decodes until the first '=' or the first byte outside the alphabet (a line break ends the
// input); a last group of k characters gives k - 1 bytes.
std::string base64Decode(std::string_view text);
// Encodes with '=' padding and no line breaks.
std::string base64Encode(std::string_view bytes);

}  // namespace deckcore
