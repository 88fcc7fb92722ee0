#pragma once
// Vorbis-comment tags of FLAC and Ogg Vorbis files.
#include <string>

namespace deckcore {

class CID3v2Tag;

bool readFlacFileTag(CID3v2Tag& tag, const std::string& path);
bool writeFlacFileTag(CID3v2Tag& tag, const std::string& path);
bool readOggFileTag(CID3v2Tag& tag, const std::string& path);
bool writeOggFileTag(CID3v2Tag& tag, const std::string& path);

}  // namespace deckcore
