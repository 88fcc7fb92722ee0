/*
 * Turns the bytes of a comment packet into a list of NAME=value texts and back, and carries those
 * texts to and from a tag's frames. A rewrite runs in four steps on one VorbisCommentHeader: parse
 * the packet, let the tag overwrite the fields it maps, build the packet, store it. Field access
 * goes through getVorbisField and setVorbisField, which match names without regard to case and
 * keep the list from becoming empty. The comment must be valid before fields are set, because
 * building one that is not valid replaces its whole list.
 */
#include "tags/vorbis_comment.h"

#include <QByteArray>

#include <charconv>
#include <cmath>

#include "deckcore/strings.h"
#include "decks/etco_frame.h"
#include "shell/deckcore_binding.h"
#include "shell/log.h"
#include "tags/tag_files.h"

TNV_DECKCORE_IMPORT(oggImgToAPIC)

namespace turnova {

namespace {

// The fields that are plain text in both directions, in the mapping's order up to RATING.
struct TextField {
  const char* field;
  const char* frame;
  // False for a field that is read into its frame but left as stored when the tag is written back.
  bool written;
};
constexpr TextField kTextFields[] = {
    {"TRACKNUMBER", "TRCK", true}, {"DISCNUMBER", "TPOS", false}, {"TITLE", "TIT2", true},
    {"VERSION", "TIT3", true},     {"ARTIST", "TPE1", true},      {"ALBUM", "TALB", true},
    {"COMMENT", "COMM", true},     {"MOOD", "TMOO", true},        {"DATE", "TYER", true},
    {"GENRE", "TCON", true},       {"CONTACT", "WOAF", true},     {"LENGTH", "TLEN", true},
    {"KEY", "TKEY", true},
};

// The stored field's name: its text before the first "=", upper case; none without "=".
bool fieldHasName(const std::string& field, const std::string& upperName) {
  // The stored name is compared with its blanks, as the callers trim just the name they look for:
  // "TITLE =x" does not match TITLE.
  const size_t eq = field.find('=');
  return eq != std::string::npos && asciiUpper(field.substr(0, eq)) == upperName;
}

bool validUtf8(const std::string& bytes) {
  const QByteArray b(bytes.data(), static_cast<qsizetype>(bytes.size()));
  return QString::fromUtf8(b).toUtf8() == b;  // a damaged sequence comes back as U+FFFD
}

// File formats never follow the locale: "." whatever the user's settings.
std::string fixedText(double value, int decimals) {
  // Room for any float with 8 decimals: a sign, 39 digits, the point and 8 decimals make 49
  // characters. to_chars writes no closing null, so the length comes from r.ptr.
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return std::string(buffer, r.ptr);
}

std::string wholeText(double value) { return fixedText(std::nearbyint(value), 0); }

// Halves go away from zero: 1000.5 gives 1001, while wholeText gives the even 1000.
std::int64_t roundedMs(const std::string& text) { return std::llround(leadingNumber(text)); }

// Hands the picture text to the imported converter as UTF-16 and stores the bytes it returns as
// the APIC frame. If the binding fails, length stays 0, no frame is set and the caller goes on
// with its remaining work.
void pictureToFrame(const std::string& text, CID3v2Tag& tag) {
  const QString wide = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  std::u16string utf16(reinterpret_cast<const char16_t*>(wide.utf16()), static_cast<size_t>(wide.size()));
  std::string apic(utf16.size() + 1, '\0');
  int length = 0;
  try {
    length = dc::oggImgToAPIC(utf16.c_str(), static_cast<int>(utf16.size()), reinterpret_cast<std::uint8_t*>(apic.data()),
                              static_cast<int>(apic.size()));
  } catch (const DeckcoreBindError& e) {
    writeLog(QStringLiteral("Cover of an Ogg or FLAC file not read: ") + QString::fromUtf8(e.what()));
  }
  if (length > 0) tag.setFrameID3v2("APIC", apic.substr(0, static_cast<size_t>(length)), 0);
}

}  // namespace

std::uint32_t getUInt32LE(const std::string& fourBytes) {
  if (fourBytes.size() != 4) return 0;
  std::uint32_t v = 0;
  // The cast keeps bytes above 0x7F from being sign-extended over the higher ones. The bytes 01 02
  // 00 00 give 513.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(fourBytes[static_cast<size_t>(i)]);
  return v;
}

std::string putUInt32LE(std::uint32_t number) { return toUInt32LE(number); }

std::string getVorbisField(const VorbisCommentHeader& comment, const std::string& name) {
  const std::string wanted = asciiUpper(trimSpaces(name));
  for (const std::string& field : comment.fields) {
    if (!fieldHasName(field, wanted)) continue;
    std::string value = field.substr(field.find('=') + 1);
    // The first field of the name decides. If its value is not UTF-8 the result is empty, even
    // when a later field of the same name is readable.
    return validUtf8(value) ? value : std::string();
  }
  return {};
}

void setVorbisField(VorbisCommentHeader& comment, const std::string& name, const std::string& value) {
  const std::string upper = asciiUpper(trimSpaces(name));
  // A blank name would otherwise add a field that starts with "=".
  if (upper.empty()) return;
  std::vector<std::string>& fields = comment.fields;
  // Keeps at least one entry, which fields.back() below relies on.
  if (fields.empty()) fields.emplace_back();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (!fieldHasName(fields[i], upper)) continue;
    if (!value.empty()) {
      fields[i] = upper + "=" + value;
    } else if (fields.size() == 1) {
      // The last remaining entry is emptied, not removed: one empty entry is how the list says "no
      // fields".
      fields[0].clear();
    } else {
      // Removing A from A, B, C leaves C, B. Further fields of the same name stay, as the loop
      // ends at the first.
      fields[i] = std::move(fields.back());
      fields.pop_back();
    }
    return;
  }
  if (value.empty()) return;
  if (fields.back().empty()) fields.back() = upper + "=" + value;
  else fields.push_back(upper + "=" + value);
}

bool parseCommentHeader(const std::string& packet, VorbisCommentHeader& comment, bool withoutHeader, bool reading) {
  // Works on a copy, so a failure half way leaves the caller's comment whole. The copy also
  // carries over the tail, which is not part of this packet.
  VorbisCommentHeader c = comment;
  size_t at = 0;
  const auto take = [&](size_t n, std::string& out) {
    // Compares with what is left instead of adding n to at, so a huge length from the file cannot
    // wrap around. at never passes the packet's end.
    if (n > packet.size() - at) return false;
    out.assign(packet, at, n);
    at += n;
    return true;
  };
  std::string word;
  if (!withoutHeader) {
    if (!take(7, word) || word[0] != 3 || word.compare(1, 6, "vorbis") != 0) return false;
    c.packetType = 3;
    c.vorbis = "vorbis";
  }
  if (!take(4, word) || !take(getUInt32LE(word), c.vendor) || !take(4, word)) return false;
  const std::uint32_t count = getUInt32LE(word);
  // Every field needs its four length bytes: a larger count is damage, not a reason to allocate.
  if (count > (packet.size() - at) / 4) return false;
  c.fields.clear();
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string field;
    if (!take(4, word) || !take(getUInt32LE(word), field)) return false;
    c.fields.push_back(std::move(field));
  }
  // Restores the single empty entry that stands for no fields.
  if (c.fields.empty()) c.fields.emplace_back();
  // A writer refuses a packet that ends before its framing byte; a reader accepts it and takes the
  // byte as 1.
  if (!withoutHeader && !reading) {
    if (at >= packet.size()) return false;
    c.framing = static_cast<std::uint8_t>(packet[at]);
  } else if (!withoutHeader) {
    c.framing = at < packet.size() ? static_cast<std::uint8_t>(packet[at]) : 1;
  }
  c.valid = true;
  comment = std::move(c);
  return true;
}

// withoutHeader should match the way the comment was parsed: one parsed without a header into a
// fresh object has type 0 and no "vorbis" text to write.
std::string buildCommentPacket(VorbisCommentHeader& comment, size_t padding, bool withoutHeader) {
  if (!comment.valid) {
    comment.packetType = 3;
    comment.vorbis = "vorbis";
    comment.framing = 1;
    comment.fields.assign(1, std::string());
    comment.vendor = "Xiph.Org libVorbis I 20020717";
    comment.valid = true;
  }
  std::string p;
  if (!withoutHeader) p = std::string(1, static_cast<char>(comment.packetType)) + comment.vorbis;
  p += putUInt32LE(static_cast<std::uint32_t>(comment.vendor.size())) + comment.vendor;
  // The single empty entry is a placeholder and is written as a count of 0, not as a field of
  // length 0.
  const bool none = comment.fields.size() == 1 && comment.fields[0].empty();
  p += putUInt32LE(none ? 0 : static_cast<std::uint32_t>(comment.fields.size()));
  if (!none)
    for (const std::string& f : comment.fields) p += putUInt32LE(static_cast<std::uint32_t>(f.size())) + f;
  if (!withoutHeader) p += static_cast<char>(comment.framing ? comment.framing : 1);
  p.append(padding, '\0');
  return p;
}

void vorbisCommentToTag(const QString& path, const VorbisCommentHeader& comment, CID3v2Tag& tag) {
  tag.file = path;
  const auto field = [&](const std::string& name) { return getVorbisField(comment, name); };
  for (const TextField& t : kTextFields) {
    const std::string v = field(t.field);
    if (!v.empty()) tag.setFrameID3v2(t.frame, v, 0);
  }
  // Scales 0 to 99 up to 0 to 255: 50 gives 128.8, stored as 129.
  if (const std::string v = field("RATING"); !v.empty())
    tag.setRating(static_cast<int>(std::lround(leadingNumber(v) * 255.0 / 99.0)));
  if (const std::string v = field("BPM"); !v.empty()) tag.setFrameID3v2("TBPM", v, 0);
  if (const std::string v = field("COLOR"); !v.empty()) tag.setFrameID3v2_TXXX("Color", v);
  // The fields are numbered from 0 and the first missing or empty number ends the list, so
  // CUEPOINT2 is not reached without CUEPOINT1.
  for (const auto& [prefix, type] : {std::pair{"CUEPOINT", kEtcoHotCue}, std::pair{"USERBEAT", kEtcoBeatMark}}) {
    for (int n = 0;; ++n) {
      const std::string v = field(prefix + std::to_string(n));
      if (v.empty()) break;
      addETCOEvent(roundedMs(v), tag, static_cast<std::uint8_t>(type));
    }
  }
  for (int n = 0;; ++n) {
    const std::string start = field("LOOPSTARTPOINT" + std::to_string(n));
    if (start.empty()) break;
    const std::int64_t s = roundedMs(start), e = roundedMs(field("LOOPENDPOINT" + std::to_string(n)));
    // A pair of two zeros ends the list like a missing start does.
    if (s == 0 && e == 0) break;
    addETCOLoop(s, e, tag);
  }
  // Peak and album gain are taken over just when there is a track gain. The frame holds tenths of
  // a dB, so -6.48 becomes -6.5.
  if (const std::string gain = field("REPLAYGAIN_TRACK_GAIN"); !gain.empty()) {
    std::string rgad;
    encodeRGAD(rgad, static_cast<float>(leadingNumber(field("REPLAYGAIN_TRACK_PEAK"))),
               static_cast<float>(leadingNumber(gain)), static_cast<float>(leadingNumber(field("REPLAYGAIN_ALBUM_GAIN"))));
    tag.setFrameID3v2("RGAD", rgad, 0);
  }
  if (const std::string v = field("METADATA_BLOCK_PICTURE"); !v.empty()) pictureToFrame(v, tag);
  tag.changed = false;
}

void tagToVorbisComment(VorbisCommentHeader& comment, const CID3v2Tag& tag) {
  // An empty frame text removes its field.
  for (const TextField& t : kTextFields)
    if (t.written) setVorbisField(comment, t.field, tag.getFrameID3v2(t.frame));
  // The fraction is cut off: 129 gives 50.08 and is written as 50. A rating of 0 leaves a stored
  // RATING alone.
  if (const int rating = tag.getRating(); rating > 0)
    setVorbisField(comment, "RATING", std::to_string(static_cast<int>(99.0 / 255.0 * rating)));
  setVorbisField(comment, "BPM", tag.getFrameID3v2("TBPM"));
  setVorbisField(comment, "COLOR", tag.getFrameID3v2_TXXX("Color"));
  for (const auto& [prefix, type] : {std::pair{"CUEPOINT", kEtcoHotCue}, std::pair{"USERBEAT", kEtcoBeatMark}}) {
    for (int n = 0;; ++n) {
      const double ms = getETCOEventTime(n, &tag, static_cast<std::uint8_t>(type));
      // A negative time means there is no event of that number, which ends the list.
      if (ms < 0) break;
      setVorbisField(comment, prefix + std::to_string(n), wholeText(ms));
    }
  }
  for (int n = 0;; ++n) {
    double start = 0, end = 0;
    if (getETCOLoop(n, &tag, start, end) != 0) break;
    setVorbisField(comment, "LOOPSTARTPOINT" + std::to_string(n), wholeText(start));
    setVorbisField(comment, "LOOPENDPOINT" + std::to_string(n), wholeText(end));
  }
  if (const std::string rgad = tag.getFrameID3v2("RGAD", true); !rgad.empty()) {
    // decodeRGAD leaves a value untouched when it refuses the field, so these zeros mean "not
    // given" and the stored field is kept.
    float peak = 0, trackGain = 0, albumGain = 0;
    decodeRGAD(rgad, peak, trackGain, albumGain);
    if (peak != 0) setVorbisField(comment, "REPLAYGAIN_TRACK_PEAK", fixedText(peak, 8));
    if (trackGain != 0) setVorbisField(comment, "REPLAYGAIN_TRACK_GAIN", fixedText(trackGain, 2) + " dB");
    if (albumGain != 0) setVorbisField(comment, "REPLAYGAIN_ALBUM_GAIN", fixedText(albumGain, 2) + " dB");
  }
}

}  // namespace turnova
