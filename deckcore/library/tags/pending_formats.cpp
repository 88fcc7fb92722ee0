// Readers and writers of MP4, WMA and zipped audio are not built yet: they answer
// false, so the dispatch falls back to the file-name rule and writes report failure.
#include "library/tags/id3_tag.h"

namespace deckcore {

bool CID3v2Tag::readWMA(const std::string&) { return false; }
bool CID3v2Tag::readM4A(const std::string&) { return false; }
bool CID3v2Tag::writeM4A(const std::string&) { return false; }
bool CID3v2Tag::readZip(const std::string&) { return false; }

}  // namespace deckcore
