#pragma once
// How text and bytes leave the engine through its exports. Every export that fills a caller's
// buffer takes the buffer's capacity and never writes past it; every export that returns an
// engine-held string returns a pointer valid until the same export is called again on the
// same thread.
#include <cstdint>
#include <string>
#include <string_view>

namespace deckcore {

// Copies up to `capacity` units (no terminating zero, never half a surrogate pair); returns
// the number written. Null or non-positive capacity writes nothing.
int copyToCallerBuffer(std::u16string_view text, char16_t* dest, int capacity);
// Copies up to `capacity` bytes; returns the number written.
int copyToCallerBuffer(std::string_view bytes, uint8_t* dest, int capacity);

// Keeps `value` in `holder` (an export's thread_local scratch) and returns it as an
// engine-held string: the pointer, with its byte length in *length. Null and 0 when empty.
const char* holdEngineString(std::string& holder, std::string value, int* length);

}  // namespace deckcore
