#pragma once
// Cover pictures of Vorbis and FLAC comments (METADATA_BLOCK_PICTURE) for the tag code.
#include <string>
#include <string_view>

namespace deckcore {

// The body of an ID3v2 APIC frame (encoding byte 3 = UTF-8, MIME type, 0, picture type,
// description, 0, picture data) made from a FLAC picture block. Every length is checked
// against the block: a block whose MIME type or description runs past its end gives "",
// and picture data shorter than its stated length gives the bytes that are there.
std::string pictureBlockToApic(std::string_view block);

}  // namespace deckcore
