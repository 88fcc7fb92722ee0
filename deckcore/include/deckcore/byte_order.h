#pragma once
// The byte-order swap of the MP4 tag code, for callers that read big-endian atom fields.
// Exported as deckcore_ntohl: the classic decorated name "_ntohl@4" cannot name an ELF symbol,
// whose "@" separates a symbol version.
#include <cstdint>

#include "deckcore/export.h"

// The value with its four bytes in reverse order.
DECKCORE_API uint32_t deckcore_ntohl(uint32_t value);
