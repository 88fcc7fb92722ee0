#pragma once
// An audio CD's table of contents and its CD-database (CDDB) disc id. A drive is named by its
// device path or a disc image (.cue, .toc, .nrg); its tracks are the virtual files TrackNN.cda
// under it, the two digits before ".cda" being the track number.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace deckcore {

// One row of a table: an absolute disc position (track 1 normally starts at 00:02:00, offset
// 150). A table holds n + 1 rows: the starts of tracks 1..n, then the lead-out.
struct CdTocEntry {
  int32_t frame = 0;   // 0..74
  int32_t second = 0;  // 0..59
  int32_t minute = 0;
  int32_t offset = 0;  // (minute * 60 + second) * 75 + frame
};

// The table from the track starts and the length of the last track, all in frames: the lead-out
// is the last start plus that length plus one frame.
std::vector<CdTocEntry> buildCdToc(const std::vector<int32_t>& trackStarts, int32_t lastTrackLength);
// Eight lower-case hexadecimal digits: digit-sum checksum of the start seconds, playing time in
// whole seconds, track count.
std::string cdDiscId(const std::vector<CdTocEntry>& table);

// Track count n (>= 1), with discId and (when asked) the n + 1 rows; -1 when the drive or image
// cannot be read, leaving discId and table as they were. Audio and data tracks are counted alike,
// as the CD database counts them.
int readCdToc(std::string_view drive, std::string& discId, std::vector<CdTocEntry>* table = nullptr);

// The drive of a track path ("/dev/sr0/Track07.cda" -> "/dev/sr0") and its track number, read
// from the two characters before ".cda" (0 when they are not a number).
std::string cdTrackDrive(std::string_view trackPath);
int cdTrackNumber(std::string_view trackPath);

// The folder of the CD-database cache files, ending in "/": the tag-cache database's folder +
// "cddb/". Empty until an audio-CD fill sets it; while empty nothing is read from or written to
// the cache. Safe to read while another thread sets it.
std::string cddbCacheFolder();
void setCddbCacheFolder(const std::string& folder);

}  // namespace deckcore
