// A cue sheet's own tag: performer, title and the length of the audio file its header names.
#include "library/tags/id3_tag.h"

#include <cstdint>
#include <optional>

#include "utils/files.h"
#include "utils/paths.h"
#include "utils/text.h"

namespace deckcore {

namespace {

constexpr const char* kAudioExtensions[] = {"wav", "mp3", "flac", "ogg", "wma", "aif", "aiff", "ape", "mp4", "m4a"};
// A sheet holds a header and at most 99 tracks of a few lines each; a FIFO or a device named
// ".cue" is refused unread.
constexpr int64_t kMaxCueSheetBytes = int64_t(1) << 20;

// The text between the first double quote and the next one; the closing quote is looked for
// from the second character after the opening one.
bool quotedValue(const std::string& line, std::string& value) {
  const size_t open = line.find('"');
  if (open == std::string::npos) return false;
  const size_t close = line.find('"', open + 2);
  if (close == std::string::npos) return false;
  value = line.substr(open + 1, close - open - 1);
  return true;
}

}  // namespace

bool readCueSheetTag(CID3v2Tag& tag, const std::string& sheetPath) {
  const std::optional<std::string> read = readRegularFileToString(sheetPath, kMaxCueSheetBytes);
  if (!read || read->empty()) return false;
  const std::string& text = *read;
  bool performer = false, title = false;
  for (const std::string& raw : split(text, "\n")) {
    const std::string line = trim(raw);
    std::string value;
    if (hasPrefixNoCase(line, "performer")) {
      if (quotedValue(line, value) && !value.empty()) {
        tag.setFrame("TPE1", value, 0);
        performer = true;
      }
    } else if (hasPrefixNoCase(line, "title")) {
      if (quotedValue(line, value) && !value.empty()) {
        tag.setFrame("TIT2", value, 0);
        title = true;
      }
    } else if (hasPrefixNoCase(line, "file")) {
      if (!quotedValue(line, value)) continue;
      const size_t dot = value.rfind('.');
      if (dot == std::string::npos) continue;
      const std::string stem = getFolderPath(sheetPath) + value.substr(0, dot + 1);
      for (const char* ext : kAudioExtensions) {
        const std::string audio = stem + ext;
        if (!fileOrFolderExists(audio)) continue;
        CID3v2Tag audioTag;
        audioTag.readFromFile(audio);
        if (const std::string* length = audioTag.findFrame("TLEN", false)) tag.setFrame("TLEN", *length, 3);
        break;
      }
    } else if (hasPrefixNoCase(line, "track")) {
      break;
    }
  }
  return performer && title;
}

}  // namespace deckcore
