// The deck's track-info text, the browser's information panels and row pictures, the karaoke
// queue picture and the skin pictures the browser asks for.
//
// Threads: the panels, the karaoke picture and the skin pictures run on the window thread;
// getListPicture runs on the lists' picture loaders, one at a time under the cache's lock, and
// reads nothing of the shared tags but their paths.
#include "frontend/track_info.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>

#include "deckcore/player_parameters.h"
#include "devices/skin_interface.h"
#include "frontend/turnova_mixer.h"
#include "frontend/turnova_player.h"
#include "frontend/application.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "library/cache/tag_cache.h"
#include "library/folders/tag_cache_directory.h"
#include "library/tags/id3_tag.h"
#include "skin/skin.h"
#include "skin/skin_font.h"
#include "skin/skin_image_ref.h"
#include "utils/formatting.h"
#include "utils/imaging/picture.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace deckcore {

namespace {
constexpr int kMusicalKeyValue = 164;

// Line breaks become blanks, then one pass folds double blanks.
std::string oneLine(std::string text) {
  text = replaceAll(text, "\n", " ");
  text = replaceAll(text, "\r", " ");
  // A Windows line end leaves two blanks, which fold to one. The pass runs once, so a run of three
  // or four blanks still leaves two.
  text = replaceAll(text, "  ", " ");
  return trim(text);
}
}  // namespace

// Without a tag only a format that asks for the title gives text, so a deck's other fields stay
// blank. With a tag the placeholders are filled in one after the other; text that matches none of
// them stays as written.
std::string TurnovaPlayer::formatTrackInfo(const std::string& format) {
  // A load that failed says so where the title stands, until the next load.
  if (!tag) return format.find("%[Title]") == std::string::npos ? "" : !loadError.empty() ? deckText : "- No track loaded -";
  CID3v2Tag& t = *tag;
  const auto fileNameOnly = [&] {
    const auto slash = t.path.find_last_of('\\');
    return slash == std::string::npos ? t.path : t.path.substr(slash + 1);
  };
  // Without a skin interface the placeholder is replaced by nothing rather than left standing.
  const auto keyText = [&]() -> std::string {
    SkinInterface* surface = owner->skinInterface;
    return surface ? surface->getText(kMusicalKeyValue, "key", index) : std::string();
  };
  // In this order: a value holding a later placeholder is filled again, an earlier one is not.
  const std::pair<const char*, std::function<std::string()>> fields[] = {
      {"%[Comments]", [&] { return oneLine(t.getCommentText()); }},
      {"%[Album]", [&] { return t.getFrameText("TALB"); }},
      {"%[Title]", [&] { return t.getFrameText("TIT2"); }},
      {"%[Artist]", [&] { return t.getFrameText("TPE1"); }},
      {"%[Genre]", [&] { return t.getFrameText("TCON"); }},
      {"%[Year]", [&] { return t.getYearText(false); }},
      {"%[Track]", [&] { return t.getFrameText("TRCK"); }},
      {"%[BPM]", [&] { return doubleToStringFixed(getBpm(), 0); }},
      {"%[BPM0]", [&] { return doubleToStringFixed(getBpm(), 1); }},
      {"%[BPM00]", [&] { return doubleToStringFixed(getBpm(), 2); }},
      {"%[kbps]", [&] { return intToString(static_cast<int>(t.getBitrate())); }},
      {"%[samplerate]", [&] { return doubleToStringFixed(getEngineParameter(kPlayerFileRate), 0); }},
      {"%[FileNameOnly]", fileNameOnly},
      {"%[Key]", keyText},
  };
  std::string text = format;
  // The search runs over the text filled so far, not the format, and a value is fetched only when
  // its placeholder is there. A title holding "%[Artist]" therefore gets the artist put in. The
  // closing bracket is part of the placeholder, which keeps "%[BPM]" from matching inside
  // "%[BPM00]".
  for (const auto& [placeholder, value] : fields)
    if (text.find(placeholder) != std::string::npos) text = replaceAll(text, placeholder, value());
  return text;
}

// ---- Information panels ----

namespace {
constexpr unsigned kWhite = 0xFFFFFF, kLabelGrey = 0xC0C0C0, kSecondaryGrey = 0xC8C8C8, kPathGrey = 0xACACAC;
constexpr unsigned kQueueTitleGrey = 0xDEDEDE, kBarColour = 0xC06480, kBaseColour = 0x5A5A5A;
// Colours hold red in the low byte and blue in the high one, so this is a dark blue.
constexpr unsigned kQueueBackground = 0x800000;

struct PanelFonts {
  SkinFont large{"<face>Arial</face><size>18</size><bold>yes</bold>"};
  SkinFont medium{"<face>Arial</face><size>14</size><bold>yes</bold>"};
  SkinFont small{"<face>Arial</face><size>10</size><bold>no</bold>"};
};

std::string twoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// Keeps the closing slash: "/music/a.mp3" gives "/music/", and a path without a slash gives an
// empty text. getListPicture looks its folder up by this form.
std::string folderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Seconds of a TLEN frame (ms).
double lengthSeconds(CID3v2Tag& tag) { return toDouble(tag.getFrameText("TLEN")) / 1000.0; }
}  // namespace

std::shared_ptr<ListPictureCache> makeListPictureCache() { return std::make_shared<ListPictureCache>(); }

// Returns a share in the tag, so it outlives the row while a caller works with it. A null row and
// a row that is no track both give null.
std::shared_ptr<CID3v2Tag> tagOfRow(SkinListItem* row) {
  auto* track = dynamic_cast<TrackListItem*>(row);
  return track ? track->tag : nullptr;
}

// The rectangle is left, top, right, bottom. Height counts only from a width of 450 on: 500 by 400
// gives 72, 500 by 300 gives 56.
int infoCoverSize(const int rect[4]) {
  const int w = rect[2] - rect[0], h = rect[3] - rect[1];
  if (w < 250) return 32;
  if (w < 350) return 48;
  if (w < 450) return 56;
  return h >= 350 ? 72 : 56;
}

// The age picks the form, in local time. Up to 22 hours (79200 s) only the time is shown; up to
// 12672000 s, about 146 days, the date, time and whole days, so 200000 s reads "2 days ago";
// beyond that the date with its year. A time later than now has a negative age and shows the time
// alone.
std::string lastPlayedText(int64_t lastPlayed, int64_t now) {
  const std::time_t t = static_cast<std::time_t>(lastPlayed);
  std::tm local{};
  localtime_r(&t, &local);
  const int64_t e = now - lastPlayed;
  const std::string time = twoDigits(local.tm_hour) + ":" + twoDigits(local.tm_min);
  const std::string date = twoDigits(local.tm_mon + 1) + "/" + twoDigits(local.tm_mday);
  if (e > 12672000) return date + "/" + std::to_string(local.tm_year + 1900) + " " + time;
  if (e > 79200) return date + " " + time + " (" + std::to_string(e / 86400) + " days ago)";
  return time;
}

// Draws from both ends of the panel: cover, title and field rows go down from the top, the path
// and the waveform strip are placed from the bottom. The last argument is the Turnova behind an
// untyped pointer; when it is null only the waveform is left out.
void Turnova::drawTrackInfo(Picture* target, SkinInterface* surface, SkinListItem* row, const int rect[4],
                            void* application) {
  std::shared_ptr<CID3v2Tag> tag = tagOfRow(row);
  if (!tag || !surface || !target) return;
  static PanelFonts* fonts = new PanelFonts;  // made once, kept for the program's life
  CID3v2Tag& t = *tag;
  const int left = rect[0], top = rect[1], right = rect[2], bottom = rect[3];
  int c = infoCoverSize(rect);
  Picture* cover = t.getCoverPicture(c, c);
  // An empty first answer is not final: the tag is completed and asked once more before the panel
  // settles for the layout without a cover.
  if (!cover || cover->empty()) {
    t.ensureComplete();  // the window thread's own tag: completing it here races with no one
    cover = t.getCoverPicture(c, c);
  }
  const auto text = [&](const std::string& value, float x, float y, float width, float height, unsigned colour,
                        SkinFont& font, int ellipsis, int alignment) {
    surface->drawText(target, value, x, y, width, height, colour, &font, 0, ellipsis, alignment);
  };
  if (cover && !cover->empty() && cover->width > 0) {
    surface->blit(target, left + 5, top + 5, cover->width, cover->height, cover, 0, 0);
    text(t.getFrameText("TIT2"), left + c + 10, top + 5, right - 63, 18, kWhite, fonts->large, 0, 0);
    text(t.getFrameText("TPE1"), left + c + 10, top + 23, right - 83, 18, kLabelGrey, fonts->large, 0, 0);
  } else {
    // From here on c only places the field rows. Title and artist end at top + 41, so 40 starts
    // the rows at top + 50, just below them.
    c = 40;
    text(t.getFrameText("TIT2"), left + 10, top + 5, right - 10, 18, kWhite, fonts->large, 0, 0);
    text(t.getFrameText("TPE1"), left + 10, top + 23, right - 30, 18, kLabelGrey, fonts->large, 0, 0);
  }
  text(formatSeconds(lengthSeconds(t), 0), left + 10, top + 23, right - left - 15, 18, kSecondaryGrey, fonts->large,
       0, 2);
  // The cover begins 5 below the top, which leaves 5 pixels between it and the first row.
  int y = top + c + 10;
  // Each call moves y on by 15 itself, so the order of the calls is the order of the rows, and an
  // extra step of 15 outside makes an empty row. The helper of the same name in drawListInfo
  // leaves y alone.
  const auto field = [&](const std::string& label, const std::string& value) {
    text(label, left + 5, y, 70, 14, kLabelGrey, fonts->medium, 0, 0);
    text(value, left + 80, y, right - left - 85, 14, kWhite, fonts->medium, 0, 0);
    y += 15;
  };
  // Drawn without the row helper, so y stays and the number shares the row of the album.
  if (!t.getFrameText("TRCK").empty())
    text("#" + t.getFrameText("TRCK"), right - 30, y, 25, 14, kSecondaryGrey, fonts->medium, 0, 2);
  field("Album", t.getFrameText("TALB"));
  field("Genre", t.getFrameText("TCON"));
  if (t.findFrameObject("TPUB")) field("Publisher", t.getFrameText("TPUB"));
  field("BPM", doubleToStringFixed(t.getBpmNumber(), 2));
  field("Year", t.getYearText(false));
  field("Comments", t.getCommentText());
  // A time of 0 would print as a date in 1970, so such a track shows its play count alone, without
  // the empty row before it.
  if (t.lastPlayed > 0) {
    y += 15;
    field("Last Played", lastPlayedText(t.lastPlayed, static_cast<int64_t>(std::time(nullptr))));
    field("Playcount", std::to_string(t.playCount));
  } else {
    field("Playcount", std::to_string(t.playCount));
  }
  y += 15;
  const int rating = t.getRatingByte();
  // Whole-number division gives the stars: 255 makes 5, 196 makes 980 / 255 = 3, 128 makes 2.
  field("Rating", rating == 0 ? std::string("No Rating") : std::string(static_cast<size_t>(rating * 5 / 255), '*'));

  // The stored waveform strip, centred above the path.
  auto* app = static_cast<Turnova*>(application);
  TagCache::WaveForm wave;
  // Holds when no waveform can be fetched; the heights are then normally empty and the loop below
  // draws nothing.
  bool incomplete = true;
  if (app && app->application && app->application->tagCache && app->application->tagCache->getWaveForm(0, t.path, &wave))
    incomplete = wave.incomplete != 0;
  const std::string& bytes = wave.heights;
  const int n = static_cast<int>(bytes.size());
  const int yb = bottom - 30;
  // One pixel column a byte: 200 bytes in a panel from 0 to 400 start at 100.
  const int x0 = left + (right - left) / 2 - n / 2;
  surface->beginFill(target, 0);
  for (int i = 0; i < n; ++i) {
    // The cast matters where char is signed: a height above 127 would turn negative. Heights scale
    // to 13 pixels, so 255 gives 13 and 128 gives 6.
    const int b = static_cast<unsigned char>(bytes[static_cast<size_t>(i)]);
    // In an incomplete waveform a zero may be a column not filled yet, so it gets a dash above the
    // base line; in a complete one it is silence and gets the one-pixel base line.
    if (incomplete && b == 0)
      surface->fillRect(target, x0 + i, yb - 8, x0 + i + 1, yb - 4, kBaseColour);
    else if (b == 0)
      surface->fillRect(target, x0 + i, yb - 1, x0 + i + 1, yb, kBaseColour);
    else
      surface->fillRect(target, x0 + i, yb - b * 13 / 255, x0 + i + 1, yb, kBarColour);
  }
  surface->endFill();
  text(t.path, left + 5, bottom - 20, right - left - 10, 16, kPathGrey, fonts->small, 1, 0);
}

// The context is the listed folder behind an untyped pointer. One pass over its tags gathers play
// time, years and the common artist and album; the rows are then written downwards, with file
// dates for a playlist and the lines of an .spl file after them.
void Turnova::drawListInfo(Picture* target, SkinInterface* surface, SkinListBox*, const int rect[4], void* context) {
  auto* listing = static_cast<TagCacheDirectory*>(context);
  if (!listing || !surface || !target) return;
  static PanelFonts* fonts = new PanelFonts;  // made once, kept for the program's life
  const int left = rect[0], top = rect[1], right = rect[2], bottom = rect[3];
  int c = infoCoverSize(rect);
  const auto text = [&](const std::string& value, float x, float y, float width, float height, unsigned colour,
                        SkinFont& font, int ellipsis, int alignment) {
    surface->drawText(target, value, x, y, width, height, colour, &font, 0, ellipsis, alignment);
  };
  // Closing slashes go first, or the cut at the last slash would leave nothing: "/music/house/"
  // gives "house".
  std::string name = listing->path;
  while (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.pop_back();
  const auto cut = name.find_last_of("/\\");
  if (cut != std::string::npos) name = name.substr(cut + 1);
  Picture* picture = listing->getPicture(c, c);
  if (picture && !picture->empty() && picture->width > 0) {
    surface->blit(target, left + 5, top + 5, picture->width, picture->height, picture, 0, 0);
    text(name, left + c + 15, top + 5, right - c - 15, 18, kWhite, fonts->large, 0, 0);
  } else {
    c = 40;
    text(name, left + 10, top + 5, right - 10, 18, kWhite, fonts->large, 0, 0);
  }
  double seconds = 0;
  // Zero stands for no year found yet, and tags without a year are passed over: 1999, 0 and 2004
  // give 1999-2004.
  int smallest = 0, largest = 0;
  std::string artist, album;
  bool sameArtist = true, sameAlbum = true;
  // The first filled value becomes the candidate, and one that differs later ends the comparison
  // for good. Empty values before the candidate are passed over, but an empty one after it counts
  // as different.
  const auto common = [](std::string& value, bool& same, const std::string& next) {
    if (!same) return;
    if (value.empty()) value = next;
    else if (next != value) same = false;
  };
  // Rows whose tag is missing are skipped in the sums below but stay in the number of items shown.
  const int count = listing->getNbTags();
  for (int i = 0; i < count; ++i) {
    std::shared_ptr<CID3v2Tag> tag = listing->getTag(i);
    if (!tag) continue;
    seconds += lengthSeconds(*tag);
    const int year = tag->getYearNumber();
    if (year > 0) {
      smallest = smallest > 0 ? std::min(smallest, year) : year;
      largest = std::max(largest, year);
    }
    common(artist, sameArtist, tag->getFrameText("TPE1"));
    common(album, sameAlbum, tag->getFrameText("TALB"));
  }
  text(formatSeconds(seconds, 0), left + 10, top + 5, right - left - 15, 18, kSecondaryGrey, fonts->large, 0, 2);
  int y = top + c + 10;
  // Leaves y where it is; the caller steps before each row.
  const auto field = [&](const std::string& label, const std::string& value) {
    text(label, left + 5, y, 90, 14, kLabelGrey, fonts->medium, 0, 0);
    text(value, left + 100, y, right - left - 90, 14, kWhite, fonts->medium, 0, 0);
  };
  field("# of items", std::to_string(count));
  y += 15;
  field("Total Play Time:", formatSeconds(seconds, 0));
  y += 15;  // an empty row
  // The step belongs to the condition, so an artist or album that is not common leaves no gap.
  if (sameArtist && !artist.empty()) y += 15, field("Artist:", artist);
  if (sameAlbum && !album.empty()) y += 15, field("Album:", album);
  if (smallest > 0 && largest > 0) {
    y += 15;
    field("Year:", smallest == largest ? std::to_string(smallest)
                                       : std::to_string(smallest) + "-" + std::to_string(largest));
  }
  struct statx facts {};
  if (listing->getType() == kPlaylistFolder &&
      ::statx(AT_FDCWD, listing->path.c_str(), 0, STATX_BTIME | STATX_MTIME, &facts) == 0) {
    y += 30;
    // A file system that keeps no birth time shows no creation time.
    if (facts.stx_mask & STATX_BTIME)
      field("Created:", formatLocalTime("%c", static_cast<int64_t>(facts.stx_btime.tv_sec)));
    // Stepped even when no creation time was written, so the modified row keeps its place.
    y += 15;
    field("Modified:", formatLocalTime("%c", static_cast<int64_t>(facts.stx_mtime.tv_sec)));
  }
  y += 15;
  if (listing->path.size() > 4 && equalsNoCase(listing->path.substr(listing->path.size() - 4), ".spl")) {
    std::ifstream file(listing->path, std::ios::binary);
    std::stringstream whole;
    whole << file.rdbuf();
    std::string content = whole.str();
    // A file without any line feed is split at carriage returns instead. A file that cannot be
    // opened gives an empty text and so no rows.
    const char separator = content.find('\n') != std::string::npos ? '\n' : '\r';
    std::stringstream lines(content);
    for (std::string line; std::getline(lines, line, separator);) {
      // Splitting at line feeds leaves the carriage return of a Windows line end behind.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      y += 15;
      text(line, left + 100, y, right - left - 90, 14, kWhite, fonts->medium, 0, 0);
    }
  }
  text(listing->path, left + 5, bottom - 20, right - left - 10, 16, kPathGrey, fonts->small, 1, 0);
}

// Looks for the file's own cover first, then for the picture of its folder. A cover returned from
// here stays owned by the cache, so the caller must not delete it.
Picture* Turnova::getListPicture(SkinListItem* row, int size, void* application) {
  std::shared_ptr<CID3v2Tag> tag = tagOfRow(row);
  auto* app = static_cast<Turnova*>(application);
  if (!tag || !app || !app->listPictures) return nullptr;
  // Only the path of the shared tag is read: the cover comes from a private reading of the file.
  const std::string path = tag->path;
  ListPictureCache& cache = *app->listPictures;
  std::lock_guard guard(cache.lock);
  // The entry is made before the file is read and stays null when no cover is found, so a file
  // without one is not read again for the same size. Another size of the same path is an entry of
  // its own and reads the file anew.
  auto [entry, added] = cache.covers.try_emplace({path, size});
  if (added) {
    ++cache.fileReads;
    CID3v2Tag copy;
    copy.path = path;
    if (copy.readFromFile(path))
      if (Picture* cover = copy.getCoverPicture(size, size); cover && !cover->empty()) {
        // The pixels are copied because the tag the cover came from ends with this block. If the
        // allocation fails, the entry goes back to null and counts as no cover.
        entry->second = std::make_unique<Picture>();
        if (entry->second->allocate(cover->width, cover->height))
          std::copy(cover->pixels, cover->pixels + cover->byteCount(), entry->second->pixels);
        else
          entry->second.reset();
      }
  }
  if (entry->second) return entry->second.get();
  // The folder's answer is not stored in the cache, so a folder loaded later can still supply a
  // picture for a track without a cover.
  if (app->application && app->application->tagCache)
    if (TagCacheDirectory* folder = app->application->tagCache->findLoadedFolder(folderOf(path)))
      return folder->getPicture(size, size);
  return nullptr;
}

// Redraws the queue at most once a second, from the track on the first deck onwards. The picture
// is kept as a member only once its memory is there, so a failed allocation is tried again at the
// next call.
void Turnova::updateKaraokeQueuePicture() {
  if (!karaokePicture_) {
    auto picture = std::make_shared<Picture>();
    if (!picture->allocate(1024, 576)) return;
    karaokePicture_ = std::move(picture);
    // Getting the default font for this name is taken as the sign that the skin brings none of its
    // own.
    if (skin && skin->getFont("karaokefont") == skin->getFont("default"))
      skin->addFont("<name>karaokefont</name><size>48</size><face>Arial</face>");
  }
  const double now = clock ? clock() : 0.0;
  if (now - karaokePictureTime_ < 1000) return;
  Picture& picture = *karaokePicture_;
  picture.fillRectangle(0, 0, picture.width, picture.height, kQueueBackground);
  SkinFont* font = skin ? skin->getFont("karaokefont") : nullptr;
  SkinInterface* surface = skinSurface;
  // A copy, so walking ahead through the queue does not move the autoplay's own place.
  int hint = lastAutoplayIndex;
  std::shared_ptr<CID3v2Tag> tag;
  std::string singer;
  TurnovaPlayer* deck0 = players[0];
  const std::string current = deck0 && deck0->tag ? deck0->tag->path : std::string();
  std::string next = getNextTrack(current, false, &tag, 1, true, &hint, &singer);
  // Rows of 64 from 0 to 256: at most five tracks, fewer when the queue ends.
  for (int y = 0; !next.empty() && y < 320; y += 64) {
    // The singer stands on the right, the title takes what is left of the row.
    float singerWidth = 0;
    if (!singer.empty() && surface) {
      float height = 0;
      surface->measureText(&picture, singer, &singerWidth, &height, font);
      // The limit of 974 leaves the title at least 20 pixels. A singer 200 wide takes 814 to 1014
      // and the title 10 to 804, a gap of 10 between them.
      singerWidth = std::clamp(singerWidth, 0.0f, static_cast<float>(picture.width - 50));
      surface->drawText(&picture, singer, 1014 - singerWidth, static_cast<float>(y), singerWidth, 64, kWhite, font, 0,
                        0, 2);
    }
    // A track the list holds no tag for shows its file name.
    const std::string title =
        tag ? tag->getFrameText("TIT2") + " - " + tag->getFrameText("TPE1") : next.substr(next.find_last_of('/') + 1);
    if (surface)
      surface->drawText(&picture, title, 10, static_cast<float>(y), 994 - singerWidth, 64, kQueueTitleGrey, font, 0, 1,
                        0);
    // Cleared so that a following track without a tag falls back to its file name instead of
    // repeating this title.
    tag.reset();
    next = getNextTrack(next, false, &tag, 1, true, &hint, &singer);
  }
  karaokePictureTime_ = now;
}

// An area with a sheet is cut out and handed to the skin to keep; otherwise the picture is loaded
// by name. Without a skin there is none.
Picture* Turnova::getSkinPicture(SkinWindow* window, SkinImageRef* area, const std::string& name) {
  if (!skin) return nullptr;
  if (window && area && area->sheet) return skin->keepPicture(area->extractPicture());
  return skin->loadPicture(name);
}

}  // namespace deckcore
