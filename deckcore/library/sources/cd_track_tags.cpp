/*
 * Names an audio CD's tracks from two kinds of record, both cached under the disc id and track
 * count. readCdTextTrackTag takes a .toc file, or asks the drive when there is none and caches the
 * answer, then has parseCdText gather the values of the track and the disc. readCddbTrackTag takes
 * only a cached .txt record, feeding its lines to readCddbLine until the wanted title turns up and
 * setCddbTitleFrames writes the frames. Both return false with the tag untouched when they find
 * nothing.
 */
#include "library/sources/cd_track_tags.h"

#include <chrono>
#include <thread>

#include "library/sources/cd_toc.h"
#include "library/tags/id3_tag.h"
#include "platform/cd/cd_drive.h"
#include "utils/encoding.h"
#include "utils/files.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace deckcore {

// Counts drives opened to ask for CD-TEXT, whether or not they answer.
std::atomic<int64_t> cdTextDriveReads{0};

namespace {

constexpr int kPackBytes = 18;
constexpr int kCdTextTries = 3;

// CD-TEXT and older records carry 8-bit text: kept as UTF-8 when it is, else read as Windows-1252.
std::string frameText(std::string_view bytes) {
  const std::string_view cut = bytes.substr(0, bytes.find('\0'));
  return isValidUtf8(cut) ? std::string(cut) : windows1252ToUtf8(cut);
}

// Text for another track gets a null result, which place ignores. With track 0 only the disc's
// values can match, so title, performer and genre stay empty.
std::string* valueFor(CdTextValues& v, int type, int packTrack, int track) {
  if (packTrack != 0 && packTrack != track) return nullptr;
  const bool disc = packTrack == 0;
  switch (type) {
    case 0x80: return disc ? &v.discTitle : &v.title;
    case 0x81: return disc ? &v.discPerformer : &v.performer;
    case 0x87: return disc ? &v.discGenre : &v.genre;
    default: return nullptr;
  }
}

void place(std::string* value, size_t position, const std::string& text) {
  if (!value) return;
  // Position 15, the largest the four bits hold, means append at the end. Otherwise the text goes
  // to its own place: "rs" at 3 turns "Sta" into "Stars"; a gap left by a missing pack is filled
  // with zeros, where frameText later cuts.
  if (position == 15) position = value->size();
  if (value->size() < position + text.size()) value->resize(position + text.size(), '\0');
  value->replace(position, text.size(), text);
}

// Asks the drive; the drive's CD-TEXT size query is tried three times, 100 ms apart, and a
// disc that never answers it is marked as having none, so the drive is not asked again.
bool readCdTextFromDrive(const std::string& drive, const std::string& cacheFile, std::string* reply) {
  tnv::platform::CdDrive cd;
  if (!cd.open(drive)) return false;
  cdTextDriveReads.fetch_add(1, std::memory_order_relaxed);
  int length = -1;
  for (int attempt = 0; attempt < kCdTextTries && length < 0; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    length = cd.cdTextLength();
  }
  if (length < 0) {
    if (!cacheFile.empty()) writeFileAtomically(cacheFile, "");
    return false;
  }
  // A failed read writes no file, so the next call asks the drive again.
  if (!cd.readCdText(length, reply)) return false;
  // readCdTextTrackTag takes these four bytes off the file size again.
  if (!cacheFile.empty()) writeFileAtomically(cacheFile, *reply + std::string(4, '\0'));
  return true;
}

}  // namespace

CdTextValues parseCdText(std::string_view reply, int length, int track) {
  CdTextValues v;
  // The count rounds down, so the 4 header bytes in the length add no pack: 112 bytes give six.
  const int packs = length / kPackBytes;
  for (int p = 0; p < packs; ++p) {
    const size_t at = 4 + size_t(p) * kPackBytes;
    if (at + kPackBytes > reply.size()) break;
    const auto* pack = reinterpret_cast<const unsigned char*>(reply.data() + at);
    const int type = pack[0];
    if (type != 0x80 && type != 0x81 && type != 0x87) continue;
    const int packTrack = pack[1] & 0x7f;
    const bool doubleByte = (pack[3] & 0x80) != 0;
    size_t position = pack[3] & 0x0f;
    const unsigned char* text = pack + 4;
    int k = 0;
    size_t i = 0;
    // A zero ends the text for one track and the next text belongs to the following one: "Sun",
    // "Moon" and "Sta" in a pack for track 2 go to tracks 2, 3 and 4. Only the first piece can
    // continue an earlier pack, so the others start at 0; the empty pieces made by trailing zeros
    // change nothing.
    while (i < 12) {
      std::string piece;
      if (doubleByte) {
        std::u16string units;
        for (; i + 1 < 12; i += 2) {
          const char16_t unit = char16_t(text[i] | (text[i + 1] << 8));
          if (unit == 0) break;
          units.push_back(unit);
        }
        piece = wideToUtf8(units);
        i += 2;  // past the zero unit (or the end)
      } else {
        for (; i < 12 && text[i] != 0; ++i) piece.push_back(char(text[i]));
        i += 1;
      }
      place(valueFor(v, type, packTrack + k, track), k == 0 ? position : 0, piece);
      ++k;
    }
  }
  return v;
}

bool readCdTextTrackTag(const std::string& path, CID3v2Tag& tag) {
  const int track = cdTrackNumber(path);
  const std::string drive = cdTrackDrive(path);
  std::string discId;
  const int n = readCdToc(drive, discId);
  // Without the disc's id a cache file could belong to any unreadable disc.
  if (n < 1) return false;
  const std::string folder = cddbCacheFolder();
  const std::string cacheFile = folder.empty() ? std::string() : folder + discId + "_" + intToString(n) + ".toc";
  std::string reply;
  int length = 0;
  if (!cacheFile.empty() && fileOrFolderExists(cacheFile)) {
    reply = readFileToString(cacheFile);
    if (reply.size() <= 3) return false;
    length = static_cast<int>(reply.size()) - 4;
  } else {
    if (!readCdTextFromDrive(drive, cacheFile, &reply)) return false;
    length = static_cast<int>(reply.size());
  }
  CdTextValues v = parseCdText(reply, length, track);
  // Judged by the text as it will be written, since a value that begins with a zero has a size but
  // no text. The title has no such fallback.
  if (frameText(v.performer).empty()) v.performer = v.discPerformer;
  if (frameText(v.genre).empty()) v.genre = v.discGenre;
  tag.setFrame("TIT2", frameText(v.title), 3);
  tag.setFrame("TPE1", frameText(v.performer), 3);
  tag.setFrame("TCON", frameText(v.genre), 3);
  tag.setFrame("TRCK", padLeft(intToString(track), "0", 2), 3);
  tag.setFrame("TALB", frameText(v.discTitle), 3);
  return true;
}

int readCddbLine(std::string_view line, CddbDisc& disc, std::string* title) {
  if (hasPrefix(line, "DTITLE")) {
    const std::string value(line.size() > 7 ? line.substr(7) : std::string_view());
    const std::vector<std::string> pieces = split(value, " / ");
    if (pieces.size() == 2) {
      disc.artist = trim(pieces[0]);
      disc.album = trim(pieces[1]);
    } else {
      disc.artist.clear();
      disc.album = value;
    }
  } else if (hasPrefix(line, "DGENRE")) {
    disc.genre = trim(line.size() > 7 ? line.substr(7) : std::string_view());
  } else if (hasPrefix(line, "DYEAR")) {
    disc.year = trim(line.size() > 6 ? line.substr(6) : std::string_view());
  } else if (hasPrefix(line, "TTITLE")) {
    const size_t equals = line.find('=');
    // The title is everything after the first "=", so a title holding "=" stays whole.
    *title = equals == std::string_view::npos ? std::string() : trim(line.substr(equals + 1));
    // The prefix holds no "=", so equals is at least 6 here and the subtraction cannot wrap.
    const int index = toInt(line.substr(6, equals == std::string_view::npos ? std::string_view::npos : equals - 6));
    // A disc holds at most 99 tracks: a larger index names none of them.
    return index < 99 ? index : -1;
  }
  return -1;
}

void setCddbTitleFrames(CID3v2Tag& tag, const std::string& title, const CddbDisc& disc) {
  const bool roomForPerformer = disc.artist.empty() || disc.artist == "Various";
  // " / " is tried on any title, the looser separators only when the disc names no single
  // performer: "Someone - Song" is split under Various and kept whole under Band. Any count of
  // pieces but two leaves the title whole.
  std::vector<std::string> pieces = split(title, " / ");
  if (pieces.size() == 1 && roomForPerformer) pieces = split(title, " - ");
  if (pieces.size() == 1 && roomForPerformer) pieces = split(title, "/");
  if (pieces.size() == 2) {
    tag.setFrame("TPE1", frameText(pieces[0]), 3);
    tag.setFrame("TIT2", frameText(pieces[1]), 3);
  } else {
    tag.setFrame("TIT2", frameText(title), 3);
    if (!disc.artist.empty() && !equalsNoCase(disc.artist, "Various")) tag.setFrame("TPE1", frameText(disc.artist), 3);
  }
  tag.setFrame("TALB", frameText(disc.album), 3);
  tag.setFrame("TCON", frameText(disc.genre), 3);
  tag.setFrame("TYER", frameText(disc.year), 3);
}

bool readCddbTrackTag(CID3v2Tag& tag, const std::string& path) {
  const std::string folder = cddbCacheFolder();
  if (folder.empty()) return false;
  const int track = cdTrackNumber(path);
  std::string discId;
  const int n = readCdToc(cdTrackDrive(path), discId);
  if (n < 1) return false;
  const std::string record = readFileToString(folder + discId + "_" + intToString(n) + ".txt");
  if (record.empty()) return false;
  CddbDisc disc;
  for (const std::string& line : split(record, "\r\n")) {
    std::string title;
    const int k = readCddbLine(line, disc, &title);
    // Indexes start at 0 and tracks at 1, so track 0 never matches. The first match ends the
    // reading, so disc lines count only when they come before it.
    if (k < 0 || k + 1 != track) continue;
    setCddbTitleFrames(tag, title, disc);
    tag.setFrame("TRCK", padLeft(intToString(track), "0", 2), 3);
    tag.changed = false;
    return true;
  }
  return false;
}

}  // namespace deckcore
