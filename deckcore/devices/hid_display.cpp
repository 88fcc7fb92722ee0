/*
 * Turns texts into messages for the displays of a controller. The constructor reads a display
 * element into a type and a list of segments, whose byte words become literal numbers or negative
 * placeholders. show then picks the protocol: a segment display fills in the patterns of the
 * segments that changed and passes them to the device's sendOutput, while a player screen encodes
 * the text as UTF-16 and splits it over fixed-size reports. storedText and shownText remember the
 * last text per player so that repeats are not sent. The cdj and cdj900 displays also share the
 * device's displayLines, since one message carries the whole screen.
 */
#include "devices/hid_display.h"

#include <algorithm>
#include <cmath>

#include "devices/hid_device.h"
#include "utils/encoding.h"
#include "utils/numbers.h"
#include "utils/tag_reader.h"
#include "utils/text.h"

namespace deckcore {

namespace {

// shownText starts as this, so even an empty first text counts as a change.
constexpr const char* kNoText = "  x x x no text x x x ";
constexpr int kReportLength = 65;
constexpr int kLongestSegment = 1024;

// UTF-8 bytes of the form 10xxxxxx carry on a character that an earlier byte began.
bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Counts the bytes that begin a character, so a two-byte letter counts once.
std::size_t characterCount(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return !isContinuation(c); }));
}

// The longest start of the text of at most maxBytes bytes that ends on a character boundary.
std::string cutToBytes(const std::string& text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // text[end] is the first byte left out; while it carries on a character, the cut would split
  // that character. With a limit of 62 and a three-byte character at bytes 61 to 63, end moves
  // back to 61.
  std::size_t end = maxBytes;
  while (end > 0 && isContinuation(text[end])) --end;
  return text.substr(0, end);
}

// UTF-16 little-endian bytes with the terminating zero character.
void appendWide(std::vector<std::uint8_t>& bytes, const std::string& text) {
  for (char16_t unit : utf8ToWide(text)) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
}

}  // namespace

HIDDisplay::HIDDisplay(HIDDevice* dev, const std::string& element) : device(dev) {
  std::string text = element;
  std::string lower = toLower(text);
  int end = 0;
  name = getXmlValue(text, lower, "name", 0, end);
  const std::string typeWord = toLower(getXmlValue(text, lower, "type", 0, end));
  // A missing or unknown type word leaves the display a segment display.
  if (typeWord == "cdj") type = DisplayType::Cdj;
  else if (typeWord == "cdj2") type = DisplayType::Cdj2;
  else if (typeWord == "cdj900") type = DisplayType::Cdj900;
  allowScrolling = toBool(getXmlValueOr(text, lower, "allowscrolling", "no"));
  refreshOnTabChange = toBool(getXmlValueOr(text, lower, "refreshontabchange", "no"));
  forEachXmlElement(text, lower, "segment", [&](std::string& segmentText) {
    if (static_cast<int>(segments.size()) >= kMaxSegments) {
      device->logRefusal("display segments cut to " + intToString(kMaxSegments));
      return false;
    }
    std::string segmentLower = toLower(segmentText);
    Segment s;
    s.pos = toInt(getXmlValueOr(segmentText, segmentLower, "pos", "0"));
    s.len = toInt(getXmlValueOr(segmentText, segmentLower, "len", "1"));
    s.player = toInt(getXmlValueOr(segmentText, segmentLower, "player", "-1"));
    // Player -1 stands for all players. The limits keep pos + len at 2048 or less, and the player
    // a valid index into the per-player arrays.
    if (s.pos < 0 || s.pos > kLongestSegment || s.len < 1 || s.len > kLongestSegment || s.player < -1 ||
        s.player >= kDevicePlayers) {
      device->logRefusal("display segment out of range refused in " + name);
      return true;
    }
    // Highest player number plus one: segments for players 0 and 1 give 2, and -1 adds nothing.
    // HIDObject::updateOutput reads it to decide whether the display serves a given player.
    playerCount = std::max(playerCount, s.player + 1);
    parseSegmentBytes(getXmlValueOr(segmentText, segmentLower, "bytes", "0"), s.pattern);
    // The end of the farthest segment, so a segment at 8 of length 4 gives 12. Longer texts scroll
    // if that is allowed.
    totalLength = std::max(totalLength, s.pos + s.len);
    segments.push_back(std::move(s));
    return true;
  });
  shownText.fill(kNoText);
}

void HIDDisplay::parseSegmentBytes(const std::string& text, BytePattern& pattern) {
  pattern.clear();
  for (std::string_view token : patternTokens(text)) {
    if (static_cast<int>(pattern.size()) >= kMaxPatternNumbers) {
      device->logRefusal("display pattern cut to " + intToString(kMaxPatternNumbers) + " numbers");
      break;
    }
    // The hex value stands unless one of the words below replaces it.
    int number = patternHexValue(token);
    if (token == "VV") number = kByteValue;
    else if (token == "VS") number = kByteRelativeOffset;
    else if (token == "VT") number = kByteRelativeTwos;
    else if (token == "VH") number = kByteHigh;
    else if (token == "VL") number = kByteLow;
    else if (token[1] == 'P') number = -(240 + playerNibble(token));
    else if (token[0] == 'X') {
      const std::string shortcut(1, token[1]);
      // mappings belongs to the whole display, so a letter used in an earlier segment keeps its
      // place. The display holds at most two mappings, and the place decides which placeholder the
      // word becomes.
      auto held = std::find_if(mappings.begin(), mappings.end(), [&](HIDCharacter* m) { return m->shortcut == shortcut; });
      if (held != mappings.end()) {
        number = held == mappings.begin() ? kByteMapped : kByteMappedSecond;
      } else {
        bool added = false;
        for (auto& m : device->characterMappings)
          if (m->shortcut == shortcut && mappings.size() < 2) {
            mappings.push_back(m.get());
            added = true;
          }
        if (added) number = mappings.size() == 1 ? kByteMapped : kByteMappedSecond;
      }
    }
    pattern.push_back(number);
  }
}

int HIDDisplay::unitNumber() const {
  // Just the last character counts: a name ending in 12 gives 2.
  if (name.empty() || name.back() < '0' || name.back() > '9') return -1;
  return name.back() - '0';
}

void HIDDisplay::show(const std::string& text, int mappedPlayer, int q) {
  // q indexes the four-entry memory arrays, so it is checked before any of them is touched.
  if (!HIDDevice::isDevicePlayer(q)) return;
  switch (type) {
    case DisplayType::Segments: showSegments(text, q); break;
    case DisplayType::Cdj2: showCdj2(text, q); break;
    case DisplayType::Cdj:
    case DisplayType::Cdj900: showCdjScreen(text, mappedPlayer, q); break;
  }
}

// The len characters from character pos on; the whole text for a segment at 0 that the text
// does not fill; else nothing.
static std::string segmentPart(const std::string& text, const HIDDisplay::Segment& s) {
  const std::size_t characters = characterCount(text);
  // Signed arithmetic is needed because the text may be shorter than the segment. With 10
  // characters, a segment at 6 of length 4 fits (6 <= 6), while one at 7 does not and gets
  // nothing.
  if (static_cast<long>(s.pos) <= static_cast<long>(characters) - s.len) {
    const std::size_t from = utf8Advance(text, 0, static_cast<std::size_t>(s.pos));
    return text.substr(from, utf8Advance(text, from, static_cast<std::size_t>(s.len)) - from);
  }
  return s.pos == 0 ? text : std::string();
}

// Fills the mapped placeholders of a segment's pattern; other numbers, player placeholders among
// them, go on to sendOutput unchanged.
BytePattern HIDDisplay::segmentMessage(const Segment& segment, const std::string& part) const {
  BytePattern message;
  message.reserve(segment.pattern.size());
  int k = 0;
  for (int n : segment.pattern) {
    if (n == kByteMapped && !mappings.empty()) {
      // The whole part is tried first, then the character at this placeholder's place. If the
      // mapping has no entry for 12, the first mapped placeholder sends the code for 1 and the
      // second the code for 2; places past the end look up a space.
      int code = mappings[0]->lookup(part);
      if (code < 0) {
        const std::size_t from = utf8Advance(part, 0, static_cast<std::size_t>(k));
        const std::string character =
            from < part.size() ? part.substr(from, utf8Advance(part, from, 1) - from) : std::string(" ");
        code = mappings[0]->lookup(character);
      }
      ++k;
      message.push_back(code);
    } else if (n == kByteMappedSecond && mappings.size() > 1) {
      message.push_back(mappings[1]->lookup(part));
    } else {
      message.push_back(n);
    }
  }
  return message;
}

void HIDDisplay::showSegments(const std::string& text, int q) {
  const double now = device->now();
  if (text != storedText[q]) {
    // A new text starts scrolling from its beginning.
    scrollStart[q] = now;
    scrollPos[q] = 0;
    storedText[q] = text;
  }
  std::string window = text;
  if (allowScrolling && static_cast<int>(text.size()) > totalLength) {
    // e is how far the text overhangs, and scrollPos runs through a cycle of 2e + 8 steps. With e
    // = 4 the window moves forward up to step 4, rests there until 7, moves back until 11 and
    // rests at the start until 16, then begins again. Overhangs above 5 move faster.
    const double e = static_cast<double>(text.size()) - totalLength;
    scrollPos[q] += (now - scrollStart[q]) / (e > 5 ? 250.0 : 600.0);
    // A negative position, as from a clock that went back, restarts the cycle too.
    if (scrollPos[q] > 2 * e + 8 || scrollPos[q] < 0) scrollPos[q] = 0;
    const double p = scrollPos[q];
    double from = 0;
    if (p <= e) from = std::trunc(p);
    else if (p <= e + 3) from = std::trunc(e);
    else if (p <= 2 * e + 3) from = std::trunc(2 * e + 3 - p);
    // The step may land inside a character, so the start is moved back to that character's first
    // byte.
    std::size_t start = std::min(static_cast<std::size_t>(from), text.size());
    while (start > 0 && start < text.size() && isContinuation(text[start])) --start;
    window = text.substr(start);
    scrollStart[q] = now;
  }
  if (window == shownText[q]) return;
  for (const Segment& s : segments) {
    if (s.player != -1 && s.player != q) continue;
    std::string part = segmentPart(window, s);
    // Comparing with the same segment of the last window sends just the segments whose characters
    // changed.
    if (part == segmentPart(shownText[q], s)) continue;
    // Blanks replace an empty part here so that the whole-part lookup in segmentMessage can find a
    // mapping entry made of blanks.
    if (part.empty() && s.len == 1) part = " ";
    if (part.empty() && s.len == 2) part = "  ";
    device->sendOutput(segmentMessage(s, part), q);
  }
  shownText[q] = window;
}

void HIDDisplay::showCdj2(const std::string& text, int q) {
  if (text == storedText[q]) return;
  // 62 bytes of UTF-8 give at most 62 UTF-16 units, so 126 bytes with the terminator and at most 4
  // reports.
  const std::string cut = cutToBytes(text, 62);
  // Stored before the unit check, so a display without a unit number logs once per new text and
  // not at each call.
  storedText[q] = text;
  const int unit = unitNumber();
  if (unit < 0) {
    device->logRefusal("player screen without a unit number: " + name);
    return;
  }
  std::vector<std::uint8_t> bytes;
  appendWide(bytes, cut);
  const int chunks = static_cast<int>((bytes.size() + 31) / 32);
  for (int c = 0; c < chunks; ++c) {
    std::uint8_t report[kReportLength] = {};
    report[1] = static_cast<std::uint8_t>(unit + 1);
    report[2] = 0x60;
    // The high half is the report's number from 1, the low half the number of reports: the second
    // of three gives 0x23.
    report[3] = static_cast<std::uint8_t>((c + 1) * 16 + chunks);
    const std::size_t from = static_cast<std::size_t>(c) * 32;
    std::copy(bytes.begin() + static_cast<long>(from),
              bytes.begin() + static_cast<long>(std::min(bytes.size(), from + 32)), report + 5);
    device->writeReport(report, kReportLength);
  }
}

void HIDDisplay::showCdjScreen(const std::string& text, int mappedPlayer, int q) {
  if (text == storedText[q]) return;
  const bool cdj = type == DisplayType::Cdj;
  const std::size_t lines = cdj ? 6 : 4;
  const std::size_t longest = cdj ? 127 : 63;
  // Counted from 0: the fourth line on a cdj and the third on a cdj900 get flag 0x80 when they
  // hold text.
  const std::size_t marked = cdj ? 3 : 2;
  auto& screen = device->displayLines;
  if (screen.size() < lines) screen.resize(lines);
  const int unit = unitNumber();
  // Each display owns the one line its name ends in. The others keep what their displays last
  // stored, and all lines go out again below.
  if (unit >= 1 && static_cast<std::size_t>(unit) <= lines) screen[static_cast<std::size_t>(unit - 1)] = text;
  std::vector<std::uint8_t> message;
  for (std::size_t k = 0; k < lines; ++k) {
    message.push_back(static_cast<std::uint8_t>(k));
    std::uint8_t flag = 0;
    // The first line's flag carries the player, limited so that it stays within 17 to 32.
    if (k == 0) flag = static_cast<std::uint8_t>(std::clamp(mappedPlayer, 0, 15) + 17);
    else if (k == marked && !screen[k].empty()) flag = 0x80;
    message.push_back(flag);
    appendWide(message, cutToBytes(screen[k], longest));
  }
  // Rounds up. A full cdj screen is 6 lines of 2 + 256 bytes, 1548 in all, so 27 reports; a full
  // cdj900 screen is 520 bytes, so 9. Both fit the one-byte counters.
  const int chunks = static_cast<int>((message.size() + 57) / 58);
  for (int c = 0; c < chunks; ++c) {
    std::uint8_t report[kReportLength] = {};
    report[1] = 0x11;
    report[2] = 0x70;
    report[5] = static_cast<std::uint8_t>(c + 1);
    report[6] = static_cast<std::uint8_t>(chunks);
    const std::size_t from = static_cast<std::size_t>(c) * 58;
    std::copy(message.begin() + static_cast<long>(from),
              message.begin() + static_cast<long>(std::min(message.size(), from + 58)), report + 7);
    device->writeReport(report, kReportLength);
  }
  // pause is an optional hook and may be unset.
  if (!cdj && device->pause) device->pause(30);
  storedText[q] = text;
}

}  // namespace deckcore
