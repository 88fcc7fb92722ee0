// The one-line stored form of a tag, as the tag cache keeps it per file.
#include <cstdint>

#include "library/tags/id3_tag.h"
#include "utils/numbers.h"
#include "utils/tag_reader.h"
#include "utils/text.h"

namespace deckcore {

namespace {

constexpr char kZeroMark[] = "///0///";

// The explicit length 1 matters: a view built from the bare literal would stop at the NUL and be
// empty.
std::string withZeroMarks(const std::string& s) { return replaceAll(s, std::string_view("\0", 1), kZeroMark); }
std::string withoutZeroMarks(const std::string& s) { return replaceAll(s, kZeroMark, std::string_view("\0", 1)); }

}  // namespace

std::string CID3v2Tag::toXml() {
  std::string x = "<tag><file>" + path + "</file><creationdate>" + int64ToString(createdTime) +
                  "</creationdate><modifieddate>" + int64ToString(modifiedTime) + "</modifieddate><filesize>" +
                  int64ToString(fileSize) + "</filesize>";
  for (const auto& f : frames) {
    if (f->id.size() < 2) continue;
    x += "<frame><id>" + f->id + "</id><data>" + withZeroMarks(f->data) + "</data><ah>" +
         withZeroMarks(f->additionalHeader) + "</ah></frame>";
  }
  return x + "</tag>";
}

// Replaces whatever the tag held. The single values are each searched from the start of the text,
// so their order there does not matter.
void CID3v2Tag::fromXml(const std::string& text) {
  clear();
  std::string lower = toLower(text);
  int end = 0;
  path = getXmlValue(text, lower, "file", 0, end);
  const auto number = [&](const char* name) {
    const std::string v = getXmlValue(text, lower, name, 0, end);
    // A missing or empty element counts as 0.
    return toInt64(v.empty() ? "0" : v);
  };
  createdTime = number("creationdate");
  modifiedTime = number("modifieddate");
  // Records written before sizes were 64-bit kept 2 to 4 GiB as a negative 32-bit number.
  fileSize = number("filesize");
  // For example, 3000000000 was kept as -1294967296, and adding 4294967296 restores it.
  if (fileSize < 0 && fileSize >= INT32_MIN) fileSize += int64_t{1} << 32;
  int next = 0;
  // `next` is both the start of a search and the place where it ended, so each pass goes on from
  // the previous frame. The first empty result ends the loop.
  for (std::string frame = getXmlValue(text, lower, "frame", 0, next); !frame.empty();
       frame = getXmlValue(text, lower, "frame", next, next)) {
    std::string frameLower = toLower(frame);
    // A position of its own, since the lookups inside a frame must not disturb `next`.
    int e = 0;
    auto f = std::make_unique<CID3Frame>();
    f->id = getXmlValue(frame, frameLower, "id", 0, e);
    f->data = withoutZeroMarks(getXmlValue(frame, frameLower, "data", 0, e));
    f->additionalHeader = withoutZeroMarks(getXmlValue(frame, frameLower, "ah", 0, e));
    frames.push_back(std::move(f));
  }
  incomplete = text.find("<omitted>") != std::string::npos;
}

}  // namespace deckcore
