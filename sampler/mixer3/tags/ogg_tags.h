#pragma once
// Tags of Ogg Vorbis files, read and written by the program's own page code. A rewrite keeps
// the identification and setup headers as they are and re-laces the comment and setup packets
// over as many pages as they need: in place when the new header pages fill exactly the old
// ones (the comment is padded to make them), else through a complete copy renamed over the
// file, with the pages after the headers renumbered when their count changed. An ID3v2 tag in
// front of the Ogg data is kept. Page checksums use the table in the program folder's
// ogg_crc_lookup; without it no Ogg file is written.
// User-interface thread only.
#include <QString>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tags/tag_file_io.h"
#include "tags/vorbis_comment.h"

namespace turnova {

class CID3v2Tag;

struct OggPage {
  std::uint8_t version = 0;
  std::uint8_t headerType = 0;  // 1 continued packet, 2 first page, 4 last page
  std::uint32_t granuleLow = 0, granuleHigh = 0;
  std::uint32_t serial = 0, sequence = 0, checksum = 0;
  std::vector<std::uint8_t> lacing;
  std::string body;
  std::uint64_t length = 0;  // 27 + lacing count + body bytes
};

struct VorbisIdentHeader {
  std::uint32_t version = 0;
  std::uint8_t channels = 0;
  std::uint32_t sampleRate = 0;
  std::uint32_t maxBitrate = 0, nominalBitrate = 0, minBitrate = 0;
  std::uint8_t blockSizes = 0;
  std::uint8_t framing = 0;
  bool valid = false;
};

struct OggVorbisInfo {
  QString path;
  OggPage firstPage;
  VorbisIdentHeader ident;
  OggPage secondPage;
  std::vector<OggPage> morePages;  // header pages after the second one
  VorbisCommentHeader comment;     // its tail holds the setup header when read for writing
  std::uint64_t prefixLength = 0;  // bytes of an ID3v2 tag in front of the Ogg data
  std::uint64_t headerEnd = 0;     // file offset behind the last header page
};

bool readOggTag(const QString& path, CID3v2Tag& tag);
bool writeOggTag(CID3v2Tag& tag);

// Reads the header pages: with reading on up to the end of the comment, else up to the end of
// the setup header, which must close its page.
bool readOggComment(const QString& path, OggVorbisInfo& info, bool reading);
bool rewriteOggComment(OggVorbisInfo& info);

// The page at the offset; false when no whole page with "OggS" and version 0 starts there.
bool readOggPage(const TagFile& file, std::uint64_t offset, OggPage& page);
// The page's bytes with its checksum; empty when it needs more than 255 lacing values or
// the checksum table is not loaded.
std::string buildOggPage(const OggPage& page);
// The checksum table from ogg_crc_lookup in the program folder, loaded once it holds the whole
// Ogg CRC-32 table; null when the file is missing, short or holds another table.
const std::array<std::uint32_t, 256>* oggCrcTable();
std::uint32_t oggChecksum(const std::array<std::uint32_t, 256>& table, const std::string& page);

}  // namespace turnova
