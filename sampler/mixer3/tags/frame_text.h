#pragma once
// Text inside ID3v2 frame bytes: the encoding byte (0 Latin-1, 1 UTF-16 with a byte-order mark,
// 2 UTF-16 little-endian, 3 UTF-8) decides how AddHeader and Data turn into program text (UTF-8)
// and back. A value that Latin-1 cannot hold is stored as UTF-16 with a mark instead, so no
// character is lost. Also the few plain-text helpers the tag code shares.
#include <string>

namespace turnova {

class CID3Frame;

char asciiLower(char c);
// The text with its ASCII letters in upper case (names compared without regard to case).
std::string asciiUpper(std::string text);
// The text is at least as long as the prefix and begins with it, ASCII letter case ignored.
bool startsWithCI(const std::string& text, const std::string& prefix);
std::string trimSpaces(const std::string& text);
// The number at the start of the text ("." decimal point, leading blanks and a sign allowed),
// 0 when there is none.
double leadingNumber(const std::string& text);
// The shortest decimal text of the number, "." as decimal point.
std::string numberText(double value);

std::string latin1ToUtf8(const std::string& bytes);
// False when the text holds a character above U+00FF (out is then unchanged).
bool utf8ToLatin1(const std::string& utf8, std::string& out);
std::string utf16ToUtf8(const std::string& bytes, bool bigEndian);
std::string utf8ToUtf16LE(const std::string& utf8);

// The frame's encoding byte (first byte of AddHeader), 0 without one.
int frameEncoding(const CID3Frame& frame);
// Data that begins with a byte-order mark or with an encoding byte left in front of one.
bool hasByteOrderPrefix(const std::string& data);
// The value of a T, W or COMM frame by its encoding, zero characters removed.
std::string decodeFrameText(const CID3Frame& frame);
// A T or W frame takes the value in that encoding (Data and the one-byte AddHeader).
void setFrameTextValue(CID3Frame& frame, const std::string& utf8, int encoding);
// A COMM frame takes the value with an English, empty-description header.
void setCommentValue(CID3Frame& frame, const std::string& utf8);

// A TXXX frame's description and value; hasTerminator false when Data has no description end.
struct UserText {
  std::string description;
  std::string value;
  bool hasTerminator = false;
};
UserText splitUserText(const CID3Frame& frame);
// Data becomes description, terminator, value in the frame's encoding (UTF-16 when Latin-1
// cannot hold them).
void setUserTextValue(CID3Frame& frame, const std::string& description, const std::string& value);

}  // namespace turnova
