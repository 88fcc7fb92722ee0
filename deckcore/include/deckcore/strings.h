#pragma once
// String exports for the main program. Text crosses the boundary as zero-terminated C strings
// (legacy bytes read as Windows-1252 when not UTF-8), as char16_t text with a count (-1: up to
// the zero unit), or as bytes with a count. Engine-held strings are a pointer and a byte length,
// valid until the same export is called again on the same thread. Every caller buffer comes
// with its capacity, and no export writes past it.
#include <cstdint>

#include "deckcore/export.h"

// Copies an engine-held string (byteLength bytes) into dest as UTF-16, at most destCapacity
// units, no terminating zero; ansi != 0 for strings known to hold legacy bytes. Returns the
// units written.
DECKCORE_API int getVBStringFromTString(const char* text, int byteLength, char16_t* dest,
                                        int destCapacity, int ansi);

// Decodes zero-terminated Base64 text into dest (at most destCapacity bytes); returns the bytes
// written. `length` is not used.
DECKCORE_API int base64decode(const char16_t* text, int length, uint8_t* dest, int destCapacity);

// Turns the Base64 value of a METADATA_BLOCK_PICTURE comment into the body of an ID3v2 APIC
// frame in dest. Returns its length, or 0 for a damaged block or a body over destCapacity.
DECKCORE_API int oggImgToAPIC(const char16_t* text, int length, uint8_t* dest, int destCapacity);

// Compares two UTF-16 texts without regard to case (locale-independent): the difference of the
// first differing folded units, else 1 / -1 / 0 by length. A length of -1 runs to the zero unit.
DECKCORE_API int vbStrCmp_CI(const char16_t* a, int lengthA, const char16_t* b, int lengthB);

// Bytes before the terminating zero; 0 for null.
DECKCORE_API int sql_strlength(const char* text);
