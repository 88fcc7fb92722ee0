#pragma once
// Tags of audio inside zip archives: the first audio member is extracted into a private folder
// of its own, read through the tag dispatch, and removed with its folder.
#include <atomic>
#include <cstdint>

namespace deckcore {

// Members larger than this (uncompressed, as the archive states) are not extracted.
std::atomic<uint64_t>& zipTagMemberCap();

}  // namespace deckcore
