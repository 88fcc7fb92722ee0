// The typed values the decks and the library keep in a tag: tempo, year, rating, comment,
// user texts, timing events, replay gain, Traktor data and the bit rate.
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "library/tags/byte_source.h"
#include "library/tags/id3_tag.h"
#include "library/tags/tag_text.h"
#include "utils/files.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace deckcore {

namespace {

constexpr char kRatingOwner[] = "Turnova";
constexpr uint8_t kMillisecondFormat = 2;
constexpr uint8_t kMpegFrameFormat = 1;
// One type byte and a four-byte time, high byte first. The events follow a single format byte, so
// the first starts at offset 1.
constexpr size_t kEventBytes = 5;

// Time 1234 with type 224 becomes the bytes E0 00 00 04 D2.
std::string timingEvent(uint32_t timeMs, uint8_t type) {
  std::string e(1, static_cast<char>(type));
  for (int shift = 24; shift >= 0; shift -= 8) e.push_back(static_cast<char>(timeMs >> shift));
  return e;
}

uint16_t gainWord(float gain, bool album) {
  // The limit of 51.0 keeps the tenths, at most 510, within the nine bits of the mask, whose
  // maximum is 511.
  gain = std::fmax(-51.0f, std::fmin(51.0f, gain));
  // Tenths are cut, not rounded. A track gain of -6.5 gives 65, or 0x41, and with the sign and
  // marker bits the word 0x2E41; a gain of 0 gives 0x2400 for the track.
  uint16_t w = static_cast<uint16_t>(std::fabs(gain * 10.0f)) & 0x1FF;
  if (gain < 0) w |= 0x200;
  w |= 0x400;
  if (gain != 0) w |= 0x800;
  w |= album ? 0x4000 : 0x2000;
  return w;
}

// Undoes the number part of gainWord: 0x2E41 holds 65 with the sign bit set and gives -6.5. The
// marker bits are the caller's to check.
float gainOf(uint16_t w) {
  const float g = static_cast<float>(w & 0x1FF) / 10.0f;
  return (w & 0x200) ? -g : g;
}

// Description and value of a TXXX frame, both UTF-8; false when its text has no separator.
bool splitUserText(CID3Frame& f, std::string& description, std::string& value) {
  const std::string& t = f.getText();
  const size_t zero = t.find('\0');
  // Only the first null separates, so later ones inside the value survive.
  if (zero == std::string::npos) return false;
  description = t.substr(0, zero);
  value = t.substr(zero + 1);
  if (hasPrefix(value, "\xEF\xBB\xBF")) value.erase(0, 3);  // the value's own byte-order mark
  // Taggers close the value with a null of its encoding: not part of the text.
  while (!value.empty() && value.back() == '\0') value.pop_back();
  return true;
}

// TXXX content in the given encoding; a text that encoding 0 cannot carry moves to UTF-16
// (UTF-8 in a version-4 tag) rather than being garbled.
void encodeUserText(CID3Frame& f, std::string_view description, std::string_view value, int version) {
  // The frame's own encoding is kept where it can carry the text; a frame without a header counts
  // as encoding 0.
  int encoding = f.additionalHeader.empty() ? 0 : static_cast<unsigned char>(f.additionalHeader[0]);
  std::string joined = std::string(description) + '\0' + std::string(value);
  if (encoding == 0 && !isAscii(joined)) encoding = version >= 4 ? 3 : 1;
  if (encoding == 0 || encoding == 3) {
    f.data = joined;
  } else if (encoding == 1) {
    f.data = utf8ToUtf16WithMarks(joined);
  } else {
    f.data = utf8ToUtf16Bytes(joined, true);
  }
  f.additionalHeader.assign(1, static_cast<char>(encoding));
  // The text belonged to the old data and must not be served after the change.
  f.text.clear();
}

// Taken only to publish a tag's bit rate the first time it is asked for.
std::mutex& bitrateLock() {
  // One lock serves all tags; as a local static it is created on first use, which the language
  // makes thread-safe.
  static std::mutex lock;
  return lock;
}

}  // namespace

double CID3v2Tag::getBpmNumber() {
  // Tempos stored without their decimal point are scaled down until they are at most 500: 12850
  // becomes 1285 and then 128.5.
  double bpm = toDouble(getFrameText("TBPM"));
  while (bpm > 500) bpm /= 10;
  return bpm;
}

void CID3v2Tag::setBpmNumber(double bpm) { setFrame("TBPM", doubleToStringFixed(bpm, 2), 3); }

int CID3v2Tag::getYearNumber() {
  int y;
  const std::string tyer = getFrameText("TYER");
  if (!tyer.empty()) {
    y = toInt(tyer);
  } else {
    const std::string tdrc = getFrameText("TDRC");
    if (tdrc.empty()) return 0;
    // Only the part before the first dash is the year: "1998-05-01" gives 1998.
    y = toInt(tdrc.substr(0, tdrc.find('-')));
  }
  // Short years are completed around 20: 7 becomes 2007, 19 becomes 2019, 20 becomes 1920 and 85
  // becomes 1985.
  if (y < 20) return y + 2000;
  if (y < 100) return y + 1900;
  return y;
}

// With asStored the TYER text comes back unaltered, even a short one such as "85"; otherwise the
// completed year is given, or nothing when it is not above zero.
std::string CID3v2Tag::getYearText(bool asStored) {
  if (asStored && findFrameObject("TYER")) return getFrameText("TYER");
  const int y = getYearNumber();
  return y > 0 ? intToString(y) : std::string();
}

int CID3v2Tag::getRatingByte() {
  const std::string* d = findFrame("POPM", true);
  if (!d) return 0;
  // The rating is the byte after the null that ends the owner text; a frame that stops at that
  // null counts as unrated.
  const size_t zero = d->find('\0');
  if (zero == std::string::npos || zero + 1 >= d->size()) return 0;
  return static_cast<uint8_t>((*d)[zero + 1]);
}

void CID3v2Tag::setRatingByte(int rating) {
  const char r = static_cast<char>(rating < 0 ? 0 : rating > 255 ? 255 : rating);
  const std::string* d = findFrame("POPM", true);
  std::string popm;
  const size_t zero = d ? d->find('\0') : std::string::npos;
  if (zero != std::string::npos) {
    // Owner and play counter are carried over and only the byte between them changes. The new
    // content is put together before setFrame because d points into the existing frame.
    popm = d->substr(0, zero + 1) + r;
    if (zero + 2 < d->size()) popm += d->substr(zero + 2);
  } else {
    // A new frame gets a play counter of four zero bytes.
    popm = std::string(kRatingOwner) + '\0' + r + std::string(4, '\0');
  }
  setFrame("POPM", popm, 3);
}

std::string CID3v2Tag::getCommentText() {
  const int i = commentFrameIndex();
  return i < 0 ? std::string() : frames[static_cast<size_t>(i)]->getText();
}

// Sets, replaces or, with an empty value, removes one described text. The first frame with that
// description ends the search, and changed is raised only when something really differs.
void CID3v2Tag::setUserText(std::string_view description, std::string_view value) {
  if (description.empty()) return;
  std::string d, v;
  for (size_t i = 0; i < frames.size();) {
    CID3Frame& f = *frames[i];
    if (f.id != "TXXX") {
      ++i;
      continue;
    }
    if (!splitUserText(f, d, v)) {
      // The index stays where it is, as the next frame moves into the freed place. Frames without
      // a separator are dropped this way on the way to the match.
      removeFrameAt(static_cast<int>(i));
      changed = true;
      continue;
    }
    if (d != description) {
      ++i;
      continue;
    }
    if (value.empty()) {
      removeFrameAt(static_cast<int>(i));
      changed = true;
    } else if (v != value) {
      encodeUserText(f, description, value, version);
      changed = true;
    }
    return;
  }
  if (value.empty()) return;
  auto f = std::make_unique<CID3Frame>("TXXX", std::string(), std::string(1, '\0'));
  encodeUserText(*f, description, value, version);
  frames.push_back(std::move(f));
  changed = true;
}

std::string CID3v2Tag::getUserText(std::string_view description) {
  std::string d, v;
  for (auto& f : frames) {
    if (f->id != "TXXX") continue;
    if (splitUserText(*f, d, v)) {
      if (d == description) return v;
    } else {
      const std::string& t = f->getText();
      // Reads a frame that has some other single character between description and value: "Mood
      // calm" asked for "Mood" gives "calm".
      if (t.size() > description.size() && hasPrefix(t, description)) return t.substr(description.size() + 1);
    }
  }
  return {};
}

// Keeps the list sorted by time. An event with the same time and type is not added twice, and one
// with the same time but another type goes behind those already there.
void CID3v2Tag::addTimingEvent(uint32_t timeMs, uint8_t type) {
  const std::string* existing = findFrame("ETCO", true);
  std::string d = existing ? *existing : std::string();
  const std::string event = timingEvent(timeMs, type);
  if (d.size() < 2) {
    d = std::string(1, char(kMillisecondFormat)) + event;
  } else if (uint8_t(d[0]) == kMpegFrameFormat) {
    // Times counted in MPEG frames cannot be mixed with milliseconds, so such a list is left
    // untouched.
    return;
  } else {
    size_t p = 1;
    bool placed = false;
    for (; p + kEventBytes <= d.size(); p += kEventBytes) {
      const uint32_t t = be32(d, p + 1);
      if (t == timeMs && uint8_t(d[p]) == type) return;
      if (t > timeMs) {
        d.insert(p, event);
        placed = true;
        break;
      }
    }
    if (!placed) {
      // Bytes left over after the last whole event show that the list is not made of five-byte
      // events, so it starts anew with this one. With 9 bytes, for instance, p stops at 6.
      if (p != d.size()) d = std::string(1, char(kMillisecondFormat)) + event;
      else d += event;
    }
  }
  setFrame("ETCO", d, 3);
}

void CID3v2Tag::removeTimingEvent(uint32_t timeMs, uint8_t type) {
  CID3Frame* f = findFrameObject("ETCO");
  // Six bytes are the format byte and one event, the least that can hold a match. Removing the
  // last event leaves the format byte alone, which addTimingEvent treats as an empty list.
  if (!f || f->data.size() < 6 || uint8_t(f->data[0]) == kMpegFrameFormat) return;
  for (size_t p = 1; p + kEventBytes <= f->data.size(); p += kEventBytes) {
    if (uint8_t(f->data[p]) == type && be32(f->data, p + 1) == timeMs) {
      f->data.erase(p, kEventBytes);
      changed = true;
      return;
    }
  }
}

// Finds the event of this type with zero-based number n. The 64-bit result lets -1 mean "none"
// while every 32-bit time stays usable.
int64_t CID3v2Tag::getTimingEvent(uint8_t type, int n) {
  CID3Frame* f = findFrameObject("ETCO");
  if (!f || f->data.size() < 2 || uint8_t(f->data[0]) == kMpegFrameFormat) return -1;
  // Some writers leave out the format byte; the cue-point type where it belongs shows it.
  if (uint8_t(f->data[0]) == 224) f->data.insert(f->data.begin(), char(kMillisecondFormat));
  if (f->data.size() < 6) return -1;
  // The count goes down only on events of the wanted type, because the type is compared first.
  for (size_t p = 1; p + kEventBytes <= f->data.size(); p += kEventBytes)
    if (uint8_t(f->data[p]) == type && n-- == 0) return be32(f->data, p + 1);
  return -1;
}

// Makes eight bytes: the peak, then the track and album words, each high byte first. getReplayGain
// accepts exactly this size.
void CID3v2Tag::setReplayGain(float peak, float trackGain, float albumGain) {
  std::string d(4, '\0');
  std::memcpy(d.data(), &peak, 4);  // little-endian IEEE float on every machine we build for
  for (uint16_t w : {gainWord(trackGain, false), gainWord(albumGain, true)}) {
    d.push_back(static_cast<char>(w >> 8));
    d.push_back(static_cast<char>(w & 0xFF));
  }
  setFrame("RGAD", d, 3);
}

ReplayGain CID3v2Tag::getReplayGain() {
  ReplayGain g;
  const std::string* d = findFrame("RGAD", true);
  if (d && d->size() == 8) {
    std::memcpy(&g.peak, d->data(), 4);
    const uint16_t track = uint16_t(uint8_t((*d)[4]) << 8 | uint8_t((*d)[5]));
    const uint16_t album = uint16_t(uint8_t((*d)[6]) << 8 | uint8_t((*d)[7]));
    // The top four bits must name the track, and one of the two bits gainWord sets for the source
    // must be present. A gain of 0 passes, since 0x400 is set even then.
    if ((track & 0xF000) == 0x2000 && (track & 0x0C00)) g.trackGain = gainOf(track);
    if ((album & 0xF000) == 0x4000 && (album & 0x0C00)) g.albumGain = gainOf(album);
    // The user texts below are consulted only when there is no eight-byte frame, even if its words
    // were refused.
    return g;
  }
  const std::string trackText = getUserText("replaygain_track_gain");
  // The track gain is the key to the others: without it, peak and album gain are not read from the
  // user texts.
  if (!trackText.empty()) {
    g.trackGain = static_cast<float>(toDouble(trackText));
    g.peak = static_cast<float>(toDouble(getUserText("replaygain_track_peak")));
    g.albumGain = static_cast<float>(toDouble(getUserText("replaygain_album_gain")));
  }
  return g;
}

std::string CID3v2Tag::findTraktorChunk(std::string_view chunkId) {
  const std::string* d = nullptr;
  // Walks the private frames until one has exactly this owner; when none does, d ends as null.
  for (int n = 0; (d = findFrame("PRIV", true, n)); ++n)
    if (d->compare(0, d->find('\0'), "TRAKTOR4") == 0 && d->find('\0') == 8) break;
  if (!d) return {};
  size_t p = 9;
  while (p + 12 < d->size()) {
    const std::string id = d->substr(p, 4);
    // Held in 64 bits so that adding a large 32-bit size to the offset cannot wrap round and pass
    // the range check.
    const uint64_t size = le32(*d, p + 4), children = le32(*d, p + 8);
    const uint64_t end = p + 12 + size;
    if (end >= d->size()) return {};
    if (id == chunkId) return d->substr(p + 12, size);
    // Stepping over just the 12-byte header enters a chunk that has children, as they lie in its
    // data; a chunk without any is skipped whole. The offset grows in both cases, so the loop
    // ends.
    p += 12;
    if (children == 0) p = end;
  }
  return {};
}

void CID3v2Tag::storeTraktorPriv(std::string_view payload) {
  // Owner and null take nine bytes, which is the offset where findTraktorChunk begins.
  setFrame("PRIV", std::string("TRAKTOR4", 8) + '\0' + std::string(payload), 3);
}

std::string CID3v2Tag::findGeobObject(std::string_view description) {
  for (auto& f : frames) {
    if (f->id != "GEOB" || f->data.size() <= description.size() + 3) continue;
    const std::string& d = f->data;
    const bool wide = d[0] == 1 || d[0] == 2;
    const auto terminatorAfter = [&](size_t from) -> size_t {
      if (!wide) {
        const size_t z = d.find('\0', from);
        return z == std::string::npos ? z : z + 1;
      }
      // Moves in steps of two from the string's start, so that the zero half of one character and
      // the zero half of the next are not taken for the end.
      for (size_t i = from; i + 1 < d.size(); i += 2)
        if (d[i] == 0 && d[i + 1] == 0) return i + 2;
      return std::string::npos;
    };
    // The type name ends with a single null whatever the encoding byte says; only the file name
    // and description after it may be UTF-16.
    const size_t mimeEnd = d.find('\0', 1);
    if (mimeEnd == std::string::npos) continue;
    const size_t nameEnd = terminatorAfter(mimeEnd + 1);
    if (nameEnd == std::string::npos) continue;
    const size_t descEnd = terminatorAfter(nameEnd);
    if (descEnd == std::string::npos) continue;
    std::string desc = d.substr(nameEnd, descEnd - nameEnd - (wide ? 2 : 1));
    // The byte-order mark is removed first because the conversion would keep a leading one as a
    // character, and the comparison would then fail.
    if (wide) desc = utf16BytesToUtf8(desc.size() >= 2 && uint8_t(desc[0]) == 0xFF ? desc.substr(2) : desc, false);
    if (equalsNoCase(desc, description)) return d.substr(descEnd);
  }
  return {};
}

float CID3v2Tag::getBitrate() {
  // Asked from several threads at once: worked out outside the lock (the length's text takes
  // its own), kept once, published with release.
  std::atomic_ref<bool> known(bitrateKnown);
  if (known.load(std::memory_order_acquire)) return bitrate;
  const double lengthMs = toDouble(getFrameText("TLEN"));
  int64_t size = fileSize;
  if (size == 0) getFileInfo(path, nullptr, nullptr, &size);
  std::lock_guard<std::mutex> hold(bitrateLock());
  // Tested again under the lock: another thread may have finished meanwhile, and its value is
  // kept.
  if (!known.load(std::memory_order_relaxed)) {
    // 4,000,000 bytes without the tag over 200,000 ms give 160 kbit/s. When length or size is
    // missing the field stays as it was, yet still counts as known, so the work is not repeated.
    if (lengthMs > 0 && size != 0)
      bitrate = static_cast<float>(double(size - tagSize) / (lengthMs / 1000.0) * 8.0 / 1000.0);
    known.store(true, std::memory_order_release);
  }
  return bitrate;
}

}  // namespace deckcore
