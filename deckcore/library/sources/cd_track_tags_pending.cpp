// CD-TEXT and CD-database track tags are not built yet: both answer false with the tag
// untouched, so a track gets its title from its file name.
#include "library/sources/cd_track_tags.h"

namespace deckcore {

bool readCdTextTrackTag(const std::string&, CID3v2Tag&) { return false; }
bool readCddbTrackTag(CID3v2Tag&, const std::string&) { return false; }

}  // namespace deckcore
