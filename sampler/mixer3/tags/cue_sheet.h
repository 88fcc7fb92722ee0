#pragma once
// Cue sheets read for playing: one audio file divided into tracks. A track is listed and loaded
// under the name of the sheet's path, "/", the track number and ".cue" (set.cue/2.cue).
// The sheet is read in one pass, a keyword being the first word of its line; a track starts at
// its INDEX 01 (its first INDEX when it has none). Text is UTF-8, else Windows-1252.
// User-interface thread only.
#include <QString>

#include <memory>
#include <vector>

namespace turnova {

class CID3v2Tag;

struct CueTrack {
  int number = 0;
  QString title;
  QString performer;
  int lengthMs = 0;  // 0 until the next track's start is known
  int startMs = -1;  // -1 until the track's INDEX line
};

struct CueSheet {
  QString path;
  QString audioFile;
  QString performer;
  QString title;
  std::vector<CueTrack> tracks{CueTrack{}};  // slot 0 holds no track
};

// Fills the sheet from the cue sheet at path; a missing sheet leaves it unchanged, a missing
// audio file leaves it without tracks. An audio file outside the sheet's folder is logged.
void readCueFile(CueSheet& sheet, const QString& path);
// Fills the tag for the track with that number; a number the sheet lacks leaves it unchanged.
void getCueTrackTag(const CueSheet& sheet, CID3v2Tag& tag, int trackNumber);
// The name a track of the sheet is loaded under.
QString cueTrackFileName(const QString& sheetPath, int trackNumber);

}  // namespace turnova
