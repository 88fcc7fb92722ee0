// Tags by file type: the reader or writer chosen by the file name's extension, the file-name
// rule that fills what a file does not say, and the file facts kept with every tag.
#include <algorithm>

#include "library/sources/cd_track_tags.h"
#include "library/tags/file_facts.h"
#include "library/tags/flac_ogg_tags.h"
#include "library/tags/id3_tag.h"
#include "utils/files.h"
#include "utils/paths.h"
#include "utils/text.h"

namespace deckcore {

namespace {

// The last four characters lower-cased ("aiff", "flac" and "wave" are parts of longer ones).
std::string extensionKey(const std::string& path) {
  return path.size() > 4 ? toLower(std::string_view(path).substr(path.size() - 4)) : std::string();
}

// The order decides which companion wins when several lie beside the graphics: the first name
// found is used and the search stops. The names carry no dot because the stem they are appended to
// still ends in one.
constexpr const char* kCdgCompanions[] = {"mp3", "m4a", "wma", "wav", "aif", "ogg", "flac", "mp4"};

bool isNumberPart(const std::string& s) { return isNumber(s); }

}  // namespace

// Picks the reader from the extension, lets the file name fill gaps, then records the file facts.
// The result is true on every path, a missing file included, so it does not tell whether a tag was
// found.
bool CID3v2Tag::readFromFile(const std::string& filePath) {
  tagFileReadCount.fetch_add(1, std::memory_order_relaxed);
  clear();
  fileSize = 0;
  const std::string key = extensionKey(filePath);
  // Stays true unless the MP3 or APE reader returns true; for every other type the name rule runs
  // after the reader and adds only the frames still absent.
  bool nameRule = true;
  bool companion = false;
  if (key == ".wav") {
    readWav(filePath);
  } else if (key == ".aif" || key == "aiff") {
    readAiff(filePath);
  } else if (key == ".mp3") {
    nameRule = !readMp3(filePath);
  } else if (key == ".ogg") {
    readOggFileTag(*this, filePath);
  } else if (key == ".wma") {
    readWMA(filePath);
  } else if (key == "flac") {
    readFlacFileTag(*this, filePath);
  } else if (key == ".m4a" || key == ".mp4" || key == ".m4v") {
    readM4A(filePath);
  } else if (key == ".zip") {
    readZip(filePath);
  } else if (key == ".cdg") {
    // CD+G graphics take the tag of the audio file beside them.
    const std::string stem = filePath.substr(0, filePath.size() - 3);
    for (const char* ext : kCdgCompanions) {
      if (fileOrFolderExists(stem + ext)) {
        // The nested call is a complete read of the audio file, so path and file facts are then
        // the companion's. The steps below put the path and times of the .cdg back, while
        // fileSize, already non-zero, stays that of the audio.
        readFromFile(stem + ext);
        companion = true;
        break;
      }
    }
  } else if (key == ".ape") {
    nameRule = !readApe(filePath);
  } else if (key == ".cue") {
    readCueSheetTag(*this, filePath);
  } else if (key == ".cda") {
    if (!readCdTextTrackTag(filePath, *this)) readCddbTrackTag(*this, filePath);
  }
  if (nameRule) fillFromFileName(filePath);
  if (!fileFactsRead || companion) {
    FileFacts facts;
    if (readFileFacts(filePath, facts)) {
      modifiedTime = facts.modified;
      createdTime = facts.created;
      sizeWhenRead = static_cast<int64_t>(facts.size);
      if (fileSize == 0) fileSize = static_cast<int64_t>(facts.size);
    } else {
      modifiedTime = createdTime = 0;
      // Minus one cannot be mistaken for the size of an empty file, which would be 0.
      sizeWhenRead = -1;
    }
  }
  // Lowered again so that the next read on this object does not skip the facts on the strength of
  // this one.
  fileFactsRead = false;
  incomplete = false;
  return true;
}

// A tag built from the tag cache's rows lacks what the rows do not keep (pictures, cue points,
// private frames) and holds long values cut. Before it is written the file's tag is read again:
// its other frames come back unless the caller made new ones of that id, and of the frames the
// rows keep, the unchanged ones take back their original bytes (encoding, language, description,
// the full text) while changed, added and removed ones stay as the caller left them.
void CID3v2Tag::mergeFileFrames(const std::string& filePath) {
  CID3v2Tag onDisk;
  onDisk.readFromFile(filePath);
  std::vector<std::unique_ptr<CID3Frame>> merged;
  auto ownFrameWithId = [&](const std::string& id) {
    return std::any_of(frames.begin(), frames.end(), [&](const auto& f) { return f->id == id; });
  };
  // Marks file frames already moved out. Their pointers are null from then on, so the flag has to
  // be tested before the id is looked at. It also lets two equal frames in memory claim two
  // different originals.
  std::vector<bool> taken(onDisk.frames.size(), false);
  for (size_t i = 0; i < onDisk.frames.size(); ++i) {
    CID3Frame& frame = *onDisk.frames[i];
    if (isStorableFrameId(frame.id) || ownFrameWithId(frame.id)) continue;
    taken[i] = true;
    merged.push_back(std::move(onDisk.frames[i]));
  }
  for (auto& frame : frames) {
    if (isStorableFrameId(frame->id)) {
      const std::string& text = frame->getText();
      for (size_t i = 0; i < onDisk.frames.size(); ++i) {
        if (taken[i] || onDisk.frames[i]->id != frame->id) continue;
        const std::string& original = onDisk.frames[i]->getText();
        // A cut text matches any original that begins with it, so "Long com" takes back "Long
        // comment"; an uncut text must be equal, otherwise the caller has changed it and its own
        // frame stays.
        if (frame->incomplete ? hasPrefix(original, text) : original == text) {
          taken[i] = true;
          frame = std::move(onDisk.frames[i]);
          break;
        }
      }
      frame->incomplete = false;
    }
    merged.push_back(std::move(frame));
  }
  frames = std::move(merged);
  incomplete = false;
}

// The keys here and in writeToFile have to stay in step. Several types that can be read, such as
// .wma, .aif and .ape, have no writer.
bool CID3v2Tag::writesTagsTo(const std::string& filePath) {
  if (filePath.size() < 4) return false;
  const std::string key = extensionKey(filePath);
  return key == ".mp3" || key == ".ogg" || key == "flac" || key == ".wav" || key == "wave" || key == ".m4a" ||
         key == ".mp4" || key == ".m4v";
}

bool CID3v2Tag::writeToFile(const std::string& filePath) {
  if (filePath.size() < 4) return false;
  const bool fromRows = incomplete || std::any_of(frames.begin(), frames.end(), [](const auto& f) {
    return f->incomplete;
  });
  // This has to come before the writer runs, since the file is the one place where the frames
  // missing in memory can still be found.
  if (fromRows && fileOrFolderExists(filePath)) mergeFileFrames(filePath);
  const std::string key = extensionKey(filePath);
  if (key == ".mp3") return writeMp3(filePath);
  if (key == ".ogg") return writeOggFileTag(*this, filePath);
  if (key == "flac") return writeFlacFileTag(*this, filePath);
  if (key == ".wav" || key == "wave") return writeWav(filePath);
  if (key == ".m4a" || key == ".mp4" || key == ".m4v") return writeM4A(filePath);
  return false;
}

void CID3v2Tag::ensureComplete() {
  bool needed = incomplete;
  for (const auto& f : frames) needed = needed || f->incomplete;
  if (needed) readFromFile(path);
}

void CID3v2Tag::fillFromFileName(const std::string& filePath) {
  path = filePath;
  std::string name = replaceAll(getFileName(filePath), "_", " ");
  // Cuts an extension of three or four characters, told by a dot in fourth or fifth place from the
  // end: "Song.mp3" and "Song.flac" both become "Song". A name without such a dot stays whole.
  if (name.size() >= 5 && name[name.size() - 4] == '.') name.resize(name.size() - 4);
  else if (name.size() >= 6 && name[name.size() - 5] == '.') name.resize(name.size() - 5);

  std::vector<std::string> parts;
  const size_t doubleBlank = name.find("  ");
  // The spaced dash is tried first so that "A-ha - Song" splits into "A-ha" and "Song", not at the
  // inner hyphen. A double blank separates only when no second one follows; searching from three
  // places on lets a run of three or four blanks still count as one.
  if (name.find(" - ") != std::string::npos) {
    parts = split(name, " - ");
  } else if (name.find('-') != std::string::npos) {
    parts = split(name, "-");
  } else if (doubleBlank != std::string::npos && name.find("  ", doubleBlank + 3) == std::string::npos) {
    parts = {name.substr(0, doubleBlank), name.substr(doubleBlank + 2)};
  } else {
    parts = {name};
  }
  std::vector<std::string> p;
  for (const auto& s : parts) p.push_back(trim(s));

  std::string title, artist, album, track;
  switch (p.size()) {
    case 1: {
      bool done = false;
      // Round brackets are tried before square ones. "Song Title (Artist)" gives the artist
      // "Artist" and the title "Song Title " with its trailing blank, which the tests expect;
      // "(Artist) Song" gives the title "Song".
      for (const char* brackets : {"()", "[]"}) {
        const size_t open = name.find(brackets[0]), close = name.find(brackets[1]);
        if (open == std::string::npos || close == std::string::npos || open > close) continue;
        title = open > 0 ? trim(name.substr(0, open)) + " " : std::string();
        title += trim(name.substr(close + 1));
        artist = trim(name.substr(open + 1, close - open - 1));
        done = true;
        break;
      }
      if (!done) title = name;
      break;
    }
    // "01 - Song" gives a track number, "Artist - Song" an artist; the second part is the title
    // either way.
    case 2:
      (isNumberPart(p[0]) ? track : artist) = p[0];
      title = p[1];
      break;
    case 3:
      if (isNumberPart(p[0])) {
        track = p[0];
        artist = p[1];
      } else if (isNumberPart(p[1]) || p[1].size() == 2) {
        // A middle part of two characters counts as a track even when it is no number, so "Artist
        // - A1 - Song" stores the track "A1".
        artist = p[0];
        track = p[1];
      } else {
        album = p[0];
        artist = p[1];
      }
      title = p[2];
      break;
    // The place of the number tells the order of the other parts. With no number among the first
    // three they are joined again as the artist: "a - b - c - d" gives the artist "a - b - c" and
    // the title "d".
    case 4:
      if (isNumberPart(p[0])) {
        track = p[0], album = p[1], artist = p[2];
      } else if (isNumberPart(p[2])) {
        artist = p[0], album = p[1], track = p[2];
      } else if (isNumberPart(p[1])) {
        album = p[0], track = p[1], artist = p[2];
      } else {
        artist = p[0] + " - " + p[1] + " - " + p[2];
      }
      title = p[3];
      break;
    default:
      title = name;
  }
  const auto store = [&](const char* id, const std::string& value) {
    // A frame the file already has is left alone, and an empty value makes no frame.
    if (!value.empty() && !findFrameObject(id)) setFrame(id, value, 3);
  };
  store("TIT2", title);
  store("TPE1", artist);
  store("TALB", album);
  store("TRCK", track);
  // Lengths 6 to 8 leave one to three characters after "track": "Track05" and "Track 05" both
  // store the number "05", and the title is kept as it is.
  if (track.empty() && title.size() >= 6 && title.size() <= 8 && toLower(title.substr(0, 5)) == "track") {
    const std::string rest = trim(title.substr(5));
    if (isNumber(rest)) store("TRCK", rest);
  }
}

}  // namespace deckcore
