#pragma once
// Tags of audio-CD tracks (TrackNN.cda under a drive's root): from the disc's CD-TEXT, or from
// the cached CD-database record.
#include <string>

namespace deckcore {

class CID3v2Tag;

bool readCdTextTrackTag(const std::string& path, CID3v2Tag& tag);
bool readCddbTrackTag(CID3v2Tag& tag, const std::string& path);

}  // namespace deckcore
