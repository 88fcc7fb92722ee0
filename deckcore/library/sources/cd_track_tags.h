#pragma once
// Tags of audio-CD tracks (TrackNN.cda under a drive's root): from the disc's CD-TEXT, or from
// the cached CD-database record. Both cache files sit in cddbCacheFolder(), named after the
// disc id and the track count: <id>_<n>.toc holds the drive's CD-TEXT reply followed by four
// zero bytes (3 bytes or fewer: the disc has none), <id>_<n>.txt the CD-database record.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace deckcore {

class CID3v2Tag;

// True when the disc's CD-TEXT (cached or from the drive) gave the frames TIT2, TPE1, TCON,
// TRCK and TALB; false with the tag untouched when the disc cannot be read or has none.
bool readCdTextTrackTag(const std::string& path, CID3v2Tag& tag);
// True when the cached record names the path's track; false with the tag untouched otherwise.
bool readCddbTrackTag(CID3v2Tag& tag, const std::string& path);

// The disc values of a CD-database record, gathered line by line.
struct CddbDisc {
  std::string artist;
  std::string album;
  std::string genre;
  std::string year;
};
// Applies one record line: DTITLE, DGENRE and DYEAR lines set disc values; a TTITLE line gives
// its track index (0-based, below 99) and its title. -1 for every other line.
int readCddbLine(std::string_view line, CddbDisc& disc, std::string* title);
// Sets TPE1 and TIT2 from a track title (split into performer and title when the disc artist
// leaves room for it), then TALB, TCON and TYER; the tag is left unchanged-marked.
void setCddbTitleFrames(CID3v2Tag& tag, const std::string& title, const CddbDisc& disc);

// Parses a CD-TEXT reply (4-byte header, then 18-byte packs; `length` counts the bytes the
// packs may take, header included) into the values of one track; track 0 takes disc values.
struct CdTextValues {
  std::string title, performer, genre;  // of the track
  std::string discTitle, discPerformer, discGenre;
};
CdTextValues parseCdText(std::string_view reply, int length, int track);

// How often the drive itself was asked for CD-TEXT (tests prove the cache answers instead).
extern std::atomic<int64_t> cdTextDriveReads;

}  // namespace deckcore
