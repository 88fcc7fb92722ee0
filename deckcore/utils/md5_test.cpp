/*
 * Checks MD5 and HMAC-MD5 against fixed values and against the md5sum and openssl commands, and
 * Base64 decoding and encoding against fixed texts and round trips. The command tests write the
 * message to a scratch file, so those programs must be installed where the tests run. Random input
 * comes from fixed seeds, which makes a failure repeatable.
 */
#include "utils/md5.h"

#include <gtest/gtest.h>
#include <fstream>
#include <random>

#include "utils/base64.h"
#include "utils/test_support.h"

using namespace deckcore;
using test::runCommand;

namespace {

std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

}  // namespace

TEST(Md5, KnownDigests) {
  EXPECT_EQ(md5Digest("", true), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5Digest("abc", true), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(md5Digest("abc", false).size(), 16u);
  EXPECT_EQ(static_cast<unsigned char>(md5Digest("abc", false)[0]), 0x90);
}

TEST(Md5, EqualsMd5sumOnFiles) {
  test::ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  // Sizes around the 56- and 64-byte padding edges, and one spanning many blocks.
  for (size_t size : {0, 1, 55, 56, 63, 64, 65, 119, 120, 128, 100003}) {
    // The size doubles as the seed, so each length has its own content that is the same on every
    // run.
    const std::string bytes = randomBytes(size, static_cast<unsigned>(size));
    const std::string file = dir / ("f" + std::to_string(size));
    std::ofstream(file, std::ios::binary) << bytes;
    // md5sum prints the file name after the digest, so the first 32 characters are compared.
    EXPECT_EQ(md5Digest(bytes, true), runCommand("md5sum " + file).substr(0, 32)) << size;
  }
}

// The lengths cover an empty key, a short one, one that fills the 64-byte block exactly, and one
// of 100 bytes that has to be hashed first.
TEST(Md5, HmacEqualsOpensslForKeysOf0And16And64And100Bytes) {
  test::ScratchDir dir;
  const std::string message = randomBytes(300, 7);
  const std::string file = dir / "msg";
  std::ofstream(file, std::ios::binary) << message;
  for (size_t keyLength : {0, 16, 64, 100}) {
    std::string key;
    for (size_t i = 0; i < keyLength; ++i) key.push_back(static_cast<char>('A' + i % 26));
    std::string hexKey;
    // The unsigned type keeps %02x at two digits, which is what the three-byte buffer holds with
    // its terminator.
    for (unsigned char c : key) {
      char b[3];
      snprintf(b, sizeof b, "%02x", c);
      hexKey += b;
    }
    const std::string mac = keyLength == 0
        ? runCommand("openssl dgst -md5 -hmac '' " + file)
        : runCommand("openssl dgst -md5 -mac HMAC -macopt hexkey:" + hexKey + " " + file);
    // The digest follows the last "= " of the output; searching from the end passes over anything
    // printed before it. Without that mark the assertion shows what openssl said.
    const size_t at = mac.rfind("= ");
    ASSERT_NE(at, std::string::npos) << mac;
    EXPECT_EQ(hmacMd5Hex(message, key), mac.substr(at + 2, 32)) << keyLength;
  }
  // RFC 2104 test vector.
  EXPECT_EQ(hmacMd5Hex("what do ya want for nothing?", "Jefe"), "750c783e6ab0b503eaa86e310a5db738");
}

// Leftover bits short of a byte are dropped: "QU" carries 12 bits and gives one byte, "Q" carries
// 6 and gives none. Decoding ends at the first foreign byte, so a newline or space hides the valid
// text after it, and '-' and '_' count as foreign.
TEST(Base64, DecodeStopsAtPaddingOrForeignBytes) {
  const struct {
    const char *text, *bytes;
  } cases[] = {{"QUJD", "ABC"},         {"QUI=", "AB"},     {"QU", "A"},     {"Q", ""},
               {"QUJD\nREVG", "ABC"},   {"QUJDREVG", "ABCDEF"}, {"", ""},   {"QU-_", "A"},
               {"QUJD REVG", "ABC"}};
  for (const auto& c : cases) EXPECT_EQ(base64Decode(c.text), c.bytes) << c.text;
}

TEST(Base64, RoundTripsBinaryData) {
  // The sizes leave remainders 0, 1 and 2 when divided by 3, so each padding form occurs.
  for (size_t n : {0, 1, 2, 3, 4, 255, 256, 1000}) {
    const std::string bytes = randomBytes(n, static_cast<unsigned>(n) + 1);
    const std::string text = base64Encode(bytes);
    EXPECT_EQ(text.size() % 4, 0u);
    EXPECT_EQ(base64Decode(text), bytes) << n;
  }
  EXPECT_EQ(base64Encode("AB"), "QUI=");
}
