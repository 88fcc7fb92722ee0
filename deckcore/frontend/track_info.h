#pragma once
// The browser's information panels and row pictures: a row of a track list carries its tag,
// and the covers handed to the lists' picture loaders are kept here.
//
// Threads: rows are made and read on the window thread; ListPictureCache is used by the lists'
// picture-loading threads under its own lock.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "skin/skin_list_box.h"

namespace deckcore {

class CID3v2Tag;
class Picture;

// A browser row that shows a track.
class TrackListItem : public SkinListItem {
 public:
  using SkinListItem::SkinListItem;
  std::shared_ptr<CID3v2Tag> tag;
};

// The tag of a row, none for rows that are not tracks.
std::shared_ptr<CID3v2Tag> tagOfRow(SkinListItem* row);

struct ListPictureCache {
  std::mutex lock;  // one fetch at a time across all lists
  // By file and size; a null entry remembers a file without a cover.
  std::map<std::pair<std::string, int>, std::unique_ptr<Picture>> covers;
  long fileReads = 0;  // covers read from files (each file and size once)
};

// The "Last Played" text of a play time, `now` seconds since 1970.
std::string lastPlayedText(int64_t lastPlayed, int64_t now);
// The side of the cover square in a panel of that rectangle.
int infoCoverSize(const int rect[4]);

}  // namespace deckcore
