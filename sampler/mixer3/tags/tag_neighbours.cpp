/*
 * Returns false at once from each Ogg, FLAC and WMA function, leaving path and tag untouched.
 */
#include "tags/tag_neighbours.h"

namespace turnova {

bool readOggTag(const QString&, CID3v2Tag&) { return false; }
bool writeOggTag(CID3v2Tag&) { return false; }
bool readFlacTag(const QString&, CID3v2Tag&) { return false; }
bool writeFlacTag(CID3v2Tag&) { return false; }
bool readWmaTag(const QString&, CID3v2Tag&) { return false; }

}  // namespace turnova
