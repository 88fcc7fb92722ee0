/*
 * Carries values between a tag's ID3 frames and NAME=value comment entries. Reading looks up each
 * mapped name and sets the matching frame, then rebuilds timing events from numbered entries and
 * converts rating, colour, replay gain and picture one by one. Writing goes the other way, into
 * the list the file already holds, so entries with unmapped names survive; a picture is read here
 * but not written. Both directions share the get, set and remove helpers, which settle how names
 * match.
 */
#include "library/tags/vorbis_comments.h"

#include <cmath>
#include <cstdint>

#include "library/tags/id3_tag.h"
#include "utils/base64.h"
#include "utils/numbers.h"
#include "utils/picture_comment.h"
#include "utils/text.h"

namespace deckcore {

namespace {

constexpr uint8_t kCuePoint = 224, kLoopStart = 225, kLoopEnd = 226, kUserBeat = 227;

struct PlainField {
  const char* name;
  const char* frame;
};

// Read in this order; LENGTH sits between CONTACT and BPM and is read for Ogg only.
constexpr PlainField kReadFields[] = {
    {"TRACKNUMBER", "TRCK"}, {"DISCNUMBER", "TPOS"}, {"TITLE", "TIT2"}, {"VERSION", "TIT3"},
    {"ARTIST", "TPE1"},      {"ALBUM", "TALB"},      {"COMMENT", "COMM"}, {"MOOD", "TMOO"},
    {"DATE", "TYER"},        {"GENRE", "TCON"},      {"CONTACT", "WOAF"}, {"LENGTH", "TLEN"},
    {"BPM", "TBPM"},         {"KEY", "TKEY"}};

// A field the file lacks is appended, so this order is the order of new entries in the file.
// LENGTH has no condition here: it is written for FLAC as well as Ogg whenever the tag has TLEN.
constexpr PlainField kWrittenFields[] = {
    {"TRACKNUMBER", "TRCK"}, {"TITLE", "TIT2"}, {"VERSION", "TIT3"}, {"ARTIST", "TPE1"},
    {"ALBUM", "TALB"},       {"COMMENT", "COMM"}, {"MOOD", "TMOO"},  {"DATE", "TYER"},
    {"GENRE", "TCON"},       {"CONTACT", "WOAF"}, {"LENGTH", "TLEN"}, {"KEY", "TKEY"},
    {"DISCNUMBER", "TPOS"},  {"BPM", "TBPM"}};

std::string entryName(std::string_view entry) { return std::string(entry.substr(0, entry.find('='))); }

// A prefix test is a name test only because callers end `key` with "=": "TITLE=" cannot match
// "TITLESORT=x".
bool namedAs(std::string_view entry, std::string_view key) { return hasPrefixNoCase(entry, key); }

// The number after `prefix` in an entry named prefix + digits; -1 otherwise.
long numberedIndex(std::string_view entry, std::string_view prefix) {
  const std::string name = entryName(entry);
  // At most nine digits are accepted, which keeps the number below 2^31 where long has 32 bits.
  // CUEPOINT12 gives 12; CUEPOINT and CUEPOINTS both give -1.
  if (name.size() <= prefix.size() || name.size() > prefix.size() + 9 || !hasPrefixNoCase(name, prefix)) return -1;
  long n = 0;
  for (size_t i = prefix.size(); i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

// Drops the series entries numbered `from` and above (the tag holds fewer than the file did).
void removeNumberedFrom(VorbisCommentList& list, std::string_view prefix, long from) {
  // Runs backwards because a removal shifts the entries behind it. Entries outside the series have
  // index -1, and `from` is a count of 0 or more, so they stay.
  for (size_t i = list.count(); i-- > 0;)
    if (numberedIndex(list.entry(i), prefix) >= from) list.remove(i);
}

std::string numbered(std::string_view prefix, int n) { return std::string(prefix) + intToString(n); }

// Writes the series of one event type as prefix0, prefix1, ...; returns how many.
int writeEventSeries(CID3v2Tag& tag, VorbisCommentList& list, uint8_t type, std::string_view prefix) {
  int n = 0;
  // A negative time means there is no n-th event of this type, which ends the series and leaves n
  // as its length.
  for (int64_t t; (t = tag.getTimingEvent(type, n)) >= 0; ++n)
    setVorbisField(list, numbered(prefix, n), int64ToString(t));
  removeNumberedFrom(list, prefix, n);
  return n;
}

void readEventSeries(const VorbisCommentList& list, CID3v2Tag& tag, uint8_t type, std::string_view prefix) {
  for (int n = 0;; ++n) {
    const std::string v = getVorbisField(list, numbered(prefix, n));
    // The first missing or empty number ends the series; anything numbered after a gap is not
    // read.
    if (v.empty()) break;
    tag.addTimingEvent(static_cast<uint32_t>(toInt(v)), type);
  }
}

std::string fixed(double v, int decimals) { return doubleToStringFixed(v, decimals); }

}  // namespace

std::string getVorbisField(const VorbisCommentList& list, std::string_view name) {
  if (name.empty()) return {};
  const std::string key = toLower(trim(name)) + "=";
  for (size_t i = 0; i < list.count(); ++i) {
    const std::string_view e = list.entry(i);
    // Cuts at the first "=" so the value may hold more of them: "comment=a=b" gives "a=b".
    if (namedAs(e, key)) return std::string(e.substr(e.find('=') + 1));
  }
  return {};
}

void setVorbisField(VorbisCommentList& list, std::string_view name, std::string_view value) {
  if (name.empty()) return;
  const std::string key = trim(name) + "=";
  const std::string entry = key + std::string(value);
  for (size_t i = 0; i < list.count(); ++i) {
    if (namedAs(list.entry(i), key)) {
      list.replace(i, entry);
      return;
    }
  }
  list.append(entry);
}

void removeVorbisField(VorbisCommentList& list, std::string_view name) {
  if (name.empty()) return;
  const std::string key = trim(name) + "=";
  // Backwards, so that a removal does not make the loop skip the entry that moves into its place.
  for (size_t i = list.count(); i-- > 0;)
    if (namedAs(list.entry(i), key)) list.remove(i);
}

void copyFrameToVorbisField(std::string_view frameId, CID3v2Tag& tag, VorbisCommentList& list,
                            std::string_view name) {
  // A COMM frame has a language and a description ahead of its text, so it goes through its own
  // reader.
  const std::string text = frameId == "COMM" ? tag.getCommentText() : tag.getFrameText(frameId);
  if (text.empty()) removeVorbisField(list, name);
  else setVorbisField(list, name, text);
}

void applyVorbisComments(const VorbisCommentList& list, CID3v2Tag& tag, bool withLength) {
  for (const auto& f : kReadFields) {
    if (!withLength && std::string_view(f.name) == "LENGTH") continue;
    const std::string v = getVorbisField(list, f.name);
    // A field that is absent or empty leaves the tag's frame as it was.
    if (!v.empty()) tag.setFrame(f.frame, v, 3);
  }
  // 0..99 onto 0..255, to nearest both ways so that a read and a write give the same value back.
  const std::string rating = getVorbisField(list, "RATING");
  // The 0..255 scale is the finer one: rounding here is off by at most 0.5, which is about 0.19 on
  // the 0..99 scale, so rounding back finds the same number.
  if (!rating.empty()) tag.setRatingByte(static_cast<int>(std::lround(toInt(rating) * 255.0 / 99.0)));
  const std::string colour = getVorbisField(list, "COLOR");
  if (!colour.empty()) tag.setUserText("Color", colour);
  readEventSeries(list, tag, kCuePoint, "CUEPOINT");
  readEventSeries(list, tag, kUserBeat, "USERBEAT");
  for (int n = 0;; ++n) {
    const std::string start = getVorbisField(list, numbered("LOOPSTARTPOINT", n));
    // The start entry decides whether a loop exists. A start without an end still adds an end
    // event, at 0.
    if (start.empty()) break;
    tag.addTimingEvent(static_cast<uint32_t>(toInt(start)), kLoopStart);
    tag.addTimingEvent(static_cast<uint32_t>(toInt(getVorbisField(list, numbered("LOOPENDPOINT", n)))), kLoopEnd);
  }
  const std::string trackGain = getVorbisField(list, "REPLAYGAIN_TRACK_GAIN");
  // Track gain is the condition for all three values: an album gain or a peak alone is ignored.
  if (!trackGain.empty()) {
    tag.setReplayGain(static_cast<float>(toDouble(getVorbisField(list, "REPLAYGAIN_TRACK_PEAK"))),
                      static_cast<float>(toDouble(trackGain)),
                      static_cast<float>(toDouble(getVorbisField(list, "REPLAYGAIN_ALBUM_GAIN"))));
  }
  const std::string picture = getVorbisField(list, "METADATA_BLOCK_PICTURE");
  if (!picture.empty()) {
    const std::string apic = pictureBlockToApic(base64Decode(picture));
    // Empty means the block could not be converted, and the tag then keeps the picture it had.
    if (!apic.empty()) tag.setFrame("APIC", apic, 0);
  }
}

void fillVorbisComments(CID3v2Tag& tag, VorbisCommentList& list) {
  for (const auto& f : kWrittenFields) copyFrameToVorbisField(f.frame, tag, list, f.name);
  writeEventSeries(tag, list, kCuePoint, "CUEPOINT");
  writeEventSeries(tag, list, kUserBeat, "USERBEAT");
  int loops = 0;
  // Stops at the first loop that lacks a start or an end, so starts 3000 and 4000 with the single
  // end 5000 write one pair. The removals below then drop both entries of every higher number.
  for (int64_t start, end; (start = tag.getTimingEvent(kLoopStart, loops)) >= 0 &&
                           (end = tag.getTimingEvent(kLoopEnd, loops)) >= 0;
       ++loops) {
    setVorbisField(list, numbered("LOOPSTARTPOINT", loops), int64ToString(start));
    setVorbisField(list, numbered("LOOPENDPOINT", loops), int64ToString(end));
  }
  removeNumberedFrom(list, "LOOPSTARTPOINT", loops);
  removeNumberedFrom(list, "LOOPENDPOINT", loops);
  const int rating = tag.getRatingByte();
  if (rating > 0) setVorbisField(list, "RATING", intToString(static_cast<int>(std::lround(rating * 99.0 / 255.0))));
  else removeVorbisField(list, "RATING");
  // Replay gain is the analyser's, not the user's: a tag without it leaves the file's alone.
  const std::string* rgad = tag.findFrame("RGAD", true);
  if (rgad && !rgad->empty()) {
    const ReplayGain g = tag.getReplayGain();
    // A zero is neither written nor removed, so an entry the file already has for it stays.
    if (g.peak != 0.0f) setVorbisField(list, "REPLAYGAIN_TRACK_PEAK", fixed(g.peak, 8));
    if (g.trackGain != 0.0f) setVorbisField(list, "REPLAYGAIN_TRACK_GAIN", fixed(g.trackGain, 2) + " dB");
    if (g.albumGain != 0.0f) setVorbisField(list, "REPLAYGAIN_ALBUM_GAIN", fixed(g.albumGain, 2) + " dB");
  }
  const std::string colour = tag.getUserText("Color");
  if (colour.empty()) removeVorbisField(list, "COLOR");
  else setVorbisField(list, "COLOR", colour);
}

std::string apicData(std::string_view mime, uint8_t pictureType, std::string_view description,
                     std::string_view picture) {
  // 3 marks UTF-8, in which a single NUL ends the description. The picture comes last without a
  // length and may contain NULs itself.
  std::string d(1, '\x03');
  d += mime;
  d += '\0';
  d += static_cast<char>(pictureType);
  d += description;
  d += '\0';
  d += picture;
  return d;
}

}  // namespace deckcore
