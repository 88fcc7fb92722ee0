#pragma once
// The Vorbis comment (vendor text and NAME=value fields) that Ogg Vorbis files carry as their
// second header packet and FLAC files as their VORBIS_COMMENT block, and the one mapping
// between its fields and the tag object's frames that both formats share. Field texts are kept
// as the file's bytes; values are UTF-8.
// User-interface thread only.
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace turnova {

class CID3v2Tag;

struct VorbisCommentHeader {
  std::uint8_t packetType = 0;        // 3 in an Ogg comment packet
  std::string vorbis;                 // "vorbis" in an Ogg comment packet
  std::string vendor;
  std::vector<std::string> fields{std::string()};  // NAME=value; no field is one empty entry
  std::uint8_t framing = 0;
  // The packet that follows the comment in the Ogg stream (the setup header), kept unchanged
  // by a rewrite; empty for FLAC.
  std::string tail;
  bool valid = false;
};

// Four bytes, least significant first, to a number and back (text of another length reads 0).
std::uint32_t getUInt32LE(const std::string& fourBytes);
std::string putUInt32LE(std::uint32_t number);

// The value of the first field of the name (letter case and the blanks around the name
// ignored), empty when there is none or it is not UTF-8.
std::string getVorbisField(const VorbisCommentHeader& comment, const std::string& name);
// The first field of the name becomes NAME=value; an empty value removes it (the last field
// moves into its place); a name no field has is appended (into an empty last entry).
void setVorbisField(VorbisCommentHeader& comment, const std::string& name, const std::string& value);

// Reads the packet (FLAC: withoutHeader, the fields start at the first byte); the framing
// byte is read only when writing with a header. False for a packet that does not hold a
// whole comment; the comment is then unchanged.
bool parseCommentHeader(const std::string& packet, VorbisCommentHeader& comment, bool withoutHeader,
                        bool reading);
// The packet bytes: header (unless withoutHeader), vendor, fields, framing byte (unless
// withoutHeader) and that many zero bytes of padding. A comment never read valid is first
// made the reference encoder's empty comment.
std::string buildCommentPacket(VorbisCommentHeader& comment, size_t padding, bool withoutHeader);

// The tag takes the path and the fields' frames; it is not changed afterwards.
void vorbisCommentToTag(const QString& path, const VorbisCommentHeader& comment, CID3v2Tag& tag);
// The fields take the tag's frames; fields the mapping does not name stay as they are.
void tagToVorbisComment(VorbisCommentHeader& comment, const CID3v2Tag& tag);

}  // namespace turnova
