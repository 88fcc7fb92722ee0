// Any bytes as a picture comment (a FLAC picture block turned into an APIC body) and as an
// ID3v2 tag whose APIC pictures are loaded as the tag code hands them out.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "library/tags/id3_tag.h"
#include "utils/imaging/picture.h"
#include "utils/picture_comment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string apic = deckcore::pictureBlockToApic(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!apic.empty() && apic[0] != 3) __builtin_trap();
  deckcore::CID3v2Tag tag;
  if (!tag.parseTag(data, size)) return 0;
  for (int i = 0; i < tag.getFrameCount(); ++i) {
    deckcore::CID3Frame* frame = tag.getFrameAt(i);
    frame->getText();
    if (frame->id != "APIC") continue;
    // Encoding, MIME type, 0, picture type, description, 0, picture data.
    const std::string& body = frame->data;
    const size_t mimeEnd = body.find('\0', 1);
    if (mimeEnd == std::string::npos || mimeEnd + 2 > body.size()) continue;
    const size_t descriptionEnd = body.find('\0', mimeEnd + 2);
    if (descriptionEnd == std::string::npos) continue;
    deckcore::Picture picture;
    picture.loadFromMemory(body.substr(1, mimeEnd - 1), reinterpret_cast<const uint8_t*>(body.data()) + descriptionEnd + 1,
                           int64_t(body.size() - descriptionEnd - 1));
  }
  tag.getCommentText();
  tag.getReplayGain();
  tag.getBpmNumber();
  return 0;
}
