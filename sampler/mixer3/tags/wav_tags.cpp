// WAV files carry no ID3v2 tag: a few RIFF chunks map onto the tag's frames. LIST INFO texts
// give title, artist, comment, genre and a web address; "cue " points are cue events (ETCO
// type 224) at byte offsets into the sample data; "acid" holds the tempo; "rgad" the replay
// gain. The writer rebuilds the chunks in front of "data" and leaves the audio alone: in place
// when the new header is as long as the old one, else through a new file renamed over the old.
// The format is read from the first 16 bytes of any "fmt " chunk (extensible ones included).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "decks/etco_frame.h"
#include "platform/system/file_replacement.h"
#include "shell/engine_texts.h"
#include "shell/log.h"
#include "tags/tag_file_io.h"
#include "tags/tag_files.h"

namespace turnova {

namespace {

// Bytes behind the end count as 0, so short data gives a smaller number instead of a failure: the
// two bytes 10 27 (hex) read as 10000.
std::uint32_t le32(const std::string& s, size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | (at + static_cast<size_t>(i) < s.size() ? static_cast<std::uint8_t>(s[at + static_cast<size_t>(i)]) : 0u);
  return v;
}

// The position must not lie behind the end of the text, since substr throws there; parseFormat
// checks the size first.
std::uint16_t le16(const std::string& s, size_t at) { return static_cast<std::uint16_t>(le32(s.substr(at, 2) + std::string(2, '\0'), 0)); }

std::string floatLE(float f) {
  // The bits go through an integer, so the byte order in the file does not depend on the
  // machine's.
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return toUInt32LE(bits);
}

float floatFromLE(const std::string& s, size_t at) {
  const std::uint32_t bits = le32(s, at);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

std::string utf8(const QString& s) {
  const QByteArray b = s.toUtf8();
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

std::string infoText(std::string bytes) {
  // Removes every null, the closing one as well as those used as filling, before the text is
  // decoded.
  bytes.erase(std::remove(bytes.begin(), bytes.end(), '\0'), bytes.end());
  return utf8(decodeAnsiText(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size()))));
}

// ISRC is taken as a web address just when its text looks like one; other ISRC texts are neither
// read nor replaced in an existing list.
bool isWebAddress(const std::string& text) { return startsWithCI(text, "www") || startsWithCI(text, "http"); }

struct InfoMapping {
  const char* chunk;
  const char* frame;
};
// The order here is also the order of the texts in a newly made list.
constexpr InfoMapping kInfoMap[] = {{"INAM", "TIT2"}, {"IART", "TPE1"}, {"ICMT", "COMM"}, {"IGNR", "TCON"}, {"ISRC", "WOAF"}};

const char* frameOfInfo(const std::string& id) {
  for (const InfoMapping& m : kInfoMap)
    if (id == m.chunk) return m.frame;
  return nullptr;
}

// The format record as far as positions need it.
struct WavFormat {
  std::uint16_t formatTag = 0, channels = 0, bitsPerSample = 0;
  std::uint32_t samplesPerSec = 0;
  // 44100 Hz, 2 channels and 16 bits give 176.4 bytes. The result is 0 while no usable format has
  // been read, so callers test it before dividing.
  double bytesPerMs() const { return samplesPerSec / 1000.0 * channels * bitsPerSample / 8.0; }
};

WavFormat parseFormat(const std::string& fmt) {
  WavFormat f;
  // A short record leaves all values at 0, which makes bytesPerMs 0.
  if (fmt.size() < 16) return f;
  f.formatTag = le16(fmt, 0);
  f.channels = le16(fmt, 2);
  f.samplesPerSec = le32(fmt, 4);
  f.bitsPerSample = le16(fmt, 14);
  // An extensible format names its real one in the first two bytes of its sub-format.
  if (f.formatTag == 0xFFFE && fmt.size() >= 26) f.formatTag = le16(fmt, 24);
  return f;
}

struct Chunk {
  std::string id;
  std::uint64_t offset = 0;  // of the chunk's header
  std::uint32_t length = 0;  // of its data
  // Chunks start at even distances, so odd data is followed by a pad byte that the length leaves
  // out: offset 12 and length 5 end at 26. The sum is 64 bits wide and cannot overflow.
  std::uint64_t paddedEnd() const { return offset + 8 + length + (length & 1u); }
};

// Walks the chunks from offset 12, handing each to visit (which returns false to stop). False
// when the file is no RIFF/WAVE file or holds a bad chunk (reported on the console).
template <typename Visit>
bool walkChunks(const TagFile& in, const QString& path, Visit visit) {
  std::string header;
  if (!in.readAt(0, 12, header) || header.size() < 12 || header.compare(0, 4, "RIFF") != 0 ||
      header.compare(8, 4, "WAVE") != 0 || le32(header, 4) <= 16)
    return false;
  const std::uint64_t fileLength = in.length();
  for (std::uint64_t offset = 12; offset + 8 <= fileLength;) {
    std::string h;
    if (!in.readAt(offset, 8, h) || h.size() < 8) return false;
    const Chunk c{h.substr(0, 4), offset, le32(h, 4)};
    // The loop condition guarantees eight bytes from offset on, so the subtraction cannot wrap.
    if (c.length > 0x7FFFFFFFu || c.length > fileLength - offset - 1) {
      writeLog(QStringLiteral("Warning: Bad chunk found in file: ") + path);
      return false;
    }
    // A stop asked for by visit counts as success. The writer depends on this when it stops at
    // "data", and chunks behind that point are then not checked.
    if (!visit(c)) return true;
    // Ends the walk when at most one byte is left, and also when the pad byte of the last chunk is
    // missing.
    if (c.paddedEnd() >= fileLength - 1) break;
    offset = c.paddedEnd();
  }
  return true;
}

// A failed or short read shows just in the size of the result, so a caller that must have all
// bytes compares it with the chunk's length.
std::string chunkData(const TagFile& in, const Chunk& c, size_t most = SIZE_MAX) {
  std::string data;
  in.readAt(c.offset + 8, std::min<size_t>(c.length, most), data);
  return data;
}

// The length field leaves the pad byte out: three bytes of data give a chunk of 12 bytes that
// states a length of 3.
std::string chunkBytes(const std::string& id, const std::string& data) {
  std::string out = id + toUInt32LE(static_cast<std::uint32_t>(data.size())) + data;
  if (data.size() & 1u) out += '\0';
  return out;
}

struct CuePoint {
  std::uint32_t name = 0, position = 0, sampleOffset = 0;
};

std::vector<CuePoint> cuePoints(const std::string& data) {
  std::vector<CuePoint> points;
  // The stated count is limited to the 24-byte records that are really there: 28 bytes hold one
  // point, whatever the count says.
  const std::uint64_t count = std::min<std::uint64_t>(le32(data, 0), data.size() >= 4 ? (data.size() - 4) / 24 : 0);
  for (std::uint64_t i = 0; i < count; ++i) {
    const size_t at = 4 + static_cast<size_t>(i) * 24;
    points.push_back({le32(data, at), le32(data, at + 4), le32(data, at + 20)});
  }
  return points;
}

std::string newInfoList(const CID3v2Tag& tag) {
  std::string subs;
  for (const InfoMapping& m : kInfoMap) {
    // The closing null is part of the stated length, and an empty frame gives a text of one byte,
    // which is skipped.
    const std::string text = tag.getFrameID3v2(m.frame) + '\0';
    if (text.size() >= 2) subs += chunkBytes(m.chunk, text);
  }
  return subs.empty() ? std::string() : chunkBytes("LIST", "INFO" + subs);
}

// Goes through the old list in its order and puts the tag's text in place of each mapped entry.
// Entries without a frame keep their bytes, and a frame that has no entry in the list is not
// added.
std::string rebuiltInfoList(const std::string& data, const CID3v2Tag& tag) {
  std::string subs;
  for (size_t pos = 4; pos + 8 <= data.size();) {
    const std::string id = data.substr(pos, 4);
    const std::uint32_t length = le32(data, pos + 4);
    std::string text = data.substr(pos + 8, std::min<size_t>(length, data.size() - pos - 8));
    if (const char* frame = frameOfInfo(id); frame && (id != "ISRC" || isWebAddress(text)))
      text = tag.getFrameID3v2(frame) + '\0';
    // An entry whose frame is now empty is left out, as is any other entry of fewer than two
    // bytes.
    if (text.size() >= 2) subs += chunkBytes(id, text);
    pos += 8 + static_cast<size_t>(length) + (length & 1u);
  }
  return chunkBytes("LIST", "INFO" + subs);
}

}  // namespace

std::string toUInt32LE(std::uint32_t number) {
  return {static_cast<char>(number & 0xFF), static_cast<char>((number >> 8) & 0xFF), static_cast<char>((number >> 16) & 0xFF),
          static_cast<char>(number >> 24)};
}

// Frames are set while the chunks are walked, so a bad chunk found later leaves those already read
// in the tag.
void readWavTag(const QString& path, CID3v2Tag& tag) {
  TagFile in(path);
  if (!in.ok()) return;
  WavFormat format;
  std::uint64_t dataLength = 0;
  bool haveData = false, failed = false;
  walkChunks(in, path, [&](const Chunk& c) {
    if (c.id == "fmt ") {
      // 64 bytes reach past the sub-format at byte 24 without loading an oversized chunk.
      format = parseFormat(chunkData(in, c, 64));
    } else if (c.id == "data") {
      // Just the length is noted; the walk goes on, as a LIST may stand behind the audio.
      dataLength = c.length;
      haveData = true;
    } else if (c.id == "cue ") {
      const double bytesPerMs = format.bytesPerMs();
      if (bytesPerMs <= 0) {
        writeLog(QStringLiteral("Error reading tag of ") + path + QStringLiteral(" :cue points before the format"), true);
        // Ends the walk and also prevents the length from being set below.
        failed = true;
        return false;
      }
      for (const CuePoint& p : cuePoints(chunkData(in, c)))
        tag.addToETCO(static_cast<std::int64_t>(std::nearbyint(p.sampleOffset / bytesPerMs)), kEtcoHotCue);
    } else if (c.id == "acid" && c.length == 24) {
      const float bpm = floatFromLE(chunkData(in, c), 20);
      // Both limits are excluded, and a tempo that is not a number fails the comparison too.
      if (bpm > 50 && bpm < 300) tag.setBPM(bpm);
    } else if (c.id == "rgad" && c.length == 8) {
      tag.setFrameID3v2("RGAD", chunkData(in, c), 0);
    } else if (c.id == "LIST" && c.length >= 4) {
      const std::string data = chunkData(in, c);
      if (data.compare(0, 4, "INFO") != 0) return true;
      for (size_t pos = 4; pos + 8 <= data.size();) {
        const std::string id = data.substr(pos, 4);
        const std::uint32_t length = le32(data, pos + 4);
        const std::string text = infoText(data.substr(pos + 8, std::min<size_t>(length, data.size() - pos - 8)));
        if (const char* frame = frameOfInfo(id); frame && (id != "ISRC" || isWebAddress(text)))
          tag.setFrameID3v2(frame, text, 0);
        pos += 8 + static_cast<size_t>(length) + (length & 1u);
      }
    }
    return true;
  });
  // The length comes from the audio data alone, not the whole file.
  const double bytesPerMs = format.bytesPerMs();
  // The length is set for format 1 (PCM) alone, which parseFormat also gives for an extensible
  // format that names it.
  if (!failed && haveData && format.formatTag == 1 && bytesPerMs > 0)
    tag.setFrameID3v2("TLEN", std::to_string(static_cast<std::int64_t>(std::nearbyint(dataLength / bytesPerMs))), 0);
}

// Collects all bytes that belong in front of "data" in header, then adds what the file lacked and
// compares the size with the old start of the audio to choose the way of writing. The file is not
// touched before that choice, so earlier failures leave it as it was.
bool writeWavTag(const QString& path, CID3v2Tag& tag) {
  const auto fail = [&](const QString& reason) {
    writeLog(QStringLiteral("Error writing ") + path + QStringLiteral(": ") + reason, true);
    return false;
  };
  TagFile in(path);
  if (!in.ok()) return fail(systemError());
  std::string header = "RIFF" + std::string(4, '\0') + "WAVE";
  WavFormat format;
  // Without a "cue " chunk this one entry of zeros remains, and a cue less than 250 bytes from the
  // start takes it over.
  std::vector<CuePoint> remembered{CuePoint{}};
  bool hadAcid = false, hadList = false, readError = false;
  std::uint64_t audioStart = in.length();  // the "data" chunk's header, or the end
  const bool valid = walkChunks(in, path, [&](const Chunk& c) {
    if (c.id == "data") {
      audioStart = c.offset;
      // Everything from here on, chunks behind the audio included, is carried over as bytes.
      return false;
    }
    const std::string data = chunkData(in, c);
    // Data that comes back short must stop the write, or the rebuilt header would lose bytes.
    if (data.size() != c.length) {
      readError = true;
      return false;
    }
    if (c.id == "fmt ") {
      format = parseFormat(data);
      header += chunkBytes(c.id, data);
    } else if (c.id == "acid") {
      hadAcid = true;
      // The tempo is the last four of 24 bytes; the first 20 stay, and a chunk of another length
      // is kept as it is.
      header += c.length == 24 ? chunkBytes(c.id, data.substr(0, 20) + floatLE(static_cast<float>(tag.getBPM())))
                               : chunkBytes(c.id, data);
    } else if (c.id == "rgad") {
      // rewritten below from the tag
    } else if (c.id == "cue ") {
      remembered = cuePoints(data);
    } else if (c.id == "LIST") {
      hadList = true;
      if (data.compare(0, 4, "INFO") == 0) {
        header += rebuiltInfoList(data, tag);
      } else {
        std::string body = data;
        // The pad byte of an odd list is taken in as data, so its value is kept and chunkBytes
        // adds no second one.
        if (c.length & 1u) {
          std::string pad;
          in.readAt(c.offset + 8 + c.length, 1, pad);
          body += pad.empty() ? std::string(1, '\0') : pad;
        }
        header += chunkBytes(c.id, body);
      }
    } else {
      header += chunkBytes(c.id, data);
    }
    return true;
  });
  if (!valid || readError) return false;

  if (!hadAcid) {
    // The explicit 20 is needed because the literal holds nulls. With the tempo the chunk has the
    // 24 bytes that readWavTag expects.
    header += chunkBytes("acid", std::string("\x11\0\0\0" "\0\x30" "\x80\0" "\0\0\0\0" "\0\0\0\0" "\0\x04" "\0\x04", 20) +
                                     floatLE(static_cast<float>(tag.getBPM())));
  }
  if (!hadList) header += newInfoList(tag);
  if (const std::string rgad = tag.getFrameID3v2("RGAD"); !rgad.empty()) header += chunkBytes("rgad", rgad);
  std::string cues;
  std::uint32_t count = 0;
  const double bytesPerMs = format.bytesPerMs();
  // Without a usable format, times cannot become offsets and no cues are written.
  for (int n = 0; bytesPerMs > 0; ++n) {
    const double ms = getETCOEventTime(n, &tag, kEtcoHotCue);
    if (ms < 0) break;
    const double position = std::nearbyint(ms * bytesPerMs);
    // The limit comes before the cast, since converting a larger double to 32 bits is undefined.
    CuePoint point{static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(std::min(position, 4294967295.0))};
    for (const CuePoint& r : remembered)
      if (std::fabs(static_cast<double>(r.sampleOffset) - position) < 250) point = r;
    // The same 24-byte layout that cuePoints reads, with the offset in bytes 20 to 23.
    cues += toUInt32LE(point.name) + toUInt32LE(point.position) + "data" + toUInt32LE(0) + toUInt32LE(0) +
            toUInt32LE(point.sampleOffset);
    ++count;
  }
  if (count > 0) header += chunkBytes("cue ", toUInt32LE(count) + cues);

  // The RIFF length counts every byte behind its own field, chunks behind "data" included.
  const std::uint64_t total = header.size() + (in.length() - audioStart);
  if (total - 8 > 0xFFFFFFFFu) return fail(QStringLiteral("file too large"));
  // The length can be filled in just now, when all chunks are known; replacing four bytes by four
  // keeps the size.
  header.replace(4, 4, toUInt32LE(static_cast<std::uint32_t>(total - 8)));

  // With equal sizes the audio already stands in its place, and the header alone is overwritten.
  if (header.size() == audioStart) {
    if (!tnv::platform::writeInPlace(nativePath(path), header.data(), header.size(), 0)) return fail(systemError());
  } else {
    tnv::platform::FileReplacement copy(nativePath(path));
    if (!copy.ok()) return fail(systemError());
    if (!copy.write(header.data(), header.size()) ||
        !copy.copyFrom(in.descriptor(), audioStart, in.length() - audioStart, 10485760))
      return fail(systemError());
    // The new file takes over the mode, owner and group of the old one.
    const struct stat& st = in.facts();
    if (!copy.commit(st.st_mode, st.st_uid, st.st_gid)) return fail(systemError());
  }
  // Reached on success alone, so a failed write keeps the tag marked as it was.
  tag.changed = false;
  return true;
}

}  // namespace turnova
