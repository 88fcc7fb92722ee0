// The string and file exports, called directly; the shell's tests call them through the binder.
#include <gtest/gtest.h>
#include <sys/stat.h>


#include "deckcore/files.h"
#include "deckcore/strings.h"
#include "utils/base64.h"
#include "utils/caller_buffers.h"
#include "utils/encoding.h"
#include "utils/files.h"
#include "utils/picture_comment.h"
#include "utils/test_support.h"

using namespace deckcore;

namespace {

// Writes the high byte first: 640 (0x280) becomes 00 00 02 80.
std::string be32(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// Lays out a block as type, MIME length and text, description length and text, four fixed 32-bit
// fields, data length and data. A statedLength of 0 or more replaces the real data length, so a
// test can build a block that claims more than it carries.
std::string pictureBlock(const std::string& mime, const std::string& description,
                         const std::string& data, uint32_t type = 3, int64_t statedLength = -1) {
  return be32(type) + be32(uint32_t(mime.size())) + mime + be32(uint32_t(description.size())) +
         description + be32(640) + be32(480) + be32(24) + be32(0) +
         be32(statedLength < 0 ? uint32_t(data.size()) : uint32_t(statedLength)) + data;
}

}  // namespace

TEST(StringExports, EngineStringCopiesIntoABoundedBuffer) {
  const std::string euro = "\xE2\x82\xAC";
  // Filled with x so that a unit the call leaves alone can be told from one it wrote.
  char16_t buf[3] = {u'x', u'x', u'x'};
  EXPECT_EQ(getVBStringFromTString(euro.data(), 3, buf, 3, 0), 1);
  EXPECT_EQ(buf[0], u'\u20AC');
  EXPECT_EQ(buf[1], u'x');  // no terminating zero
  // The four ANSI bytes make four units, and the room for three cuts off the last one.
  EXPECT_EQ(getVBStringFromTString("caf\xE9", 4, buf, 3, 1), 3);  // capacity holds
  EXPECT_EQ(std::u16string(buf, 3), u"caf");
  EXPECT_EQ(getVBStringFromTString(nullptr, 5, buf, 3, 0), 0);
  EXPECT_EQ(getVBStringFromTString("abc", 3, nullptr, 3, 0), 0);
  const std::string pair = "\xF0\x9F\x8E\xA7";  // one surrogate pair
  EXPECT_EQ(getVBStringFromTString(pair.data(), 4, buf, 1, 0), 0);  // never half a pair
}

TEST(StringExports, Base64DecodeStopsAtTheLineBreakAndHonoursCapacity) {
  // 76 characters decode to 76 / 4 * 3 = 57 bytes. The four after the line break would add 3 more,
  // so a result of 57 proves that decoding stopped there.
  const std::string line1(76, 'Q');
  const std::u16string text = utf8ToWide(line1 + "\n" + "QUJD");
  uint8_t out[100];
  EXPECT_EQ(base64decode(text.c_str(), static_cast<int>(text.size()), out, sizeof out), 57);
  // QUJD decodes to ABC; with room for two bytes the call delivers the first two, unlike the
  // picture export, which refuses a partial result.
  EXPECT_EQ(base64decode(u"QUJD", 4, out, 2), 2);
  EXPECT_EQ(out[0], 'A');
  EXPECT_EQ(base64decode(nullptr, 0, out, 10), 0);
}

TEST(StringExports, PictureBlockToApic) {
  const std::string data(1000, '\x5A');
  const std::string apic = pictureBlockToApic(pictureBlock("image/jpeg", "", data));
  // 1014 is 1 encoding byte, 10 + 1 for the MIME type and its zero, 1 type byte, 1 zero for the
  // empty description and 1000 data bytes.
  ASSERT_EQ(apic.size(), 1014u);
  EXPECT_EQ(apic[0], '\x03');
  EXPECT_EQ(apic.substr(1, 11), std::string("image/jpeg\0", 11));
  EXPECT_EQ(apic[12], '\x03');
  EXPECT_EQ(apic[13], '\0');
  EXPECT_EQ(apic.substr(14), data);
  // The type 0x103 does not fit the single type byte of the result; its low byte 3 is what
  // remains.
  EXPECT_EQ(pictureBlockToApic(pictureBlock("image/png", "cover", "PNG", 0x103)),
            std::string("\x03image/png\0\x03" "cover\0PNG", 21));

  const std::string good = pictureBlock("image/png", "d", "abcdef");
  // The first block states 1000 data bytes but holds 3, and the conversion keeps those 3. The
  // others break off or point past the end before any data is reached, and give an empty result.
  // The two lengths near the top of the 32-bit range also check that adding them to a position
  // does not wrap round.
  const struct {
    std::string block, apic;
  } damaged[] = {
      {pictureBlock("image/png", "d", "abc", 3, 1000), std::string("\x03image/png\0\x03" "d\0abc", 17)},
      {good.substr(0, 6), ""},                                    // cut inside the MIME length
      {good.substr(0, 14), ""},                                   // cut inside the MIME type
      {be32(3) + be32(0xFFFFFFF0u) + "x", ""},                    // MIME length past the end
      {be32(3) + be32(1) + "x" + be32(0x7FFFFFFF) + "d", ""},     // description past the end
      {good.substr(0, good.size() - 6 - 4), ""},                  // no data length
      {"", ""},
  };
  for (const auto& c : damaged) EXPECT_EQ(pictureBlockToApic(c.block), c.apic);
}

TEST(StringExports, OggImgToApicThroughBase64AndCapacity) {
  const std::string block = pictureBlock("image/jpeg", "", std::string(1000, '\x01'));
  const std::u16string text = utf8ToWide(base64Encode(block));
  // The base64 text is longer than the bytes it encodes, so a buffer of its length has room for
  // the whole result.
  std::vector<uint8_t> out(text.size());
  EXPECT_EQ(oggImgToAPIC(text.c_str(), -1, out.data(), static_cast<int>(out.size())), 1014);
  EXPECT_EQ(out[0], 3);
  // One byte short of the 1014 needed, so nothing is delivered.
  EXPECT_EQ(oggImgToAPIC(text.c_str(), -1, out.data(), 1013), 0);  // never a cut picture
  EXPECT_EQ(oggImgToAPIC(u"!!", 2, out.data(), 100), 0);
}

TEST(StringExports, CaseInsensitiveCompareOfUtf16) {
  const struct {
    std::u16string a, b;
    int sign;
  } cases[] = {{u"abc", u"ABC", 0},    {u"ab", u"abc", -1},  {u"abc", u"ab", 1},
               {u"b", u"a", 1},        {u"A", u"b", -1},     {u"\u00C4rger", u"\u00E4RGER", 0},
               {u"", u"", 0},          {u"", u"a", -1}};
  for (const auto& c : cases) {
    const int r = vbStrCmp_CI(c.a.data(), int(c.a.size()), c.b.data(), int(c.b.size()));
    // Reduced to -1, 0 or 1 because the export may return any difference between two folded units.
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
  }
  // When one text is the start of the other the result is exactly -1 or 1, so it can be compared
  // directly.
  EXPECT_EQ(vbStrCmp_CI(u"ab", 2, u"abc", 3), -1);
  EXPECT_EQ(vbStrCmp_CI(u"Abc", -1, u"aBC", -1), 0);
  EXPECT_EQ(vbStrCmp_CI(nullptr, 0, u"", 0), 0);
  EXPECT_EQ(sql_strlength("h\xC3\xA9"), 3);
  EXPECT_EQ(sql_strlength(nullptr), 0);
}

TEST(StringExports, HeldEngineStrings) {
  thread_local std::string scratch;
  // Starts at -1 so that the 0 checked below must have been written by the call. An empty string
  // is handed out as a null pointer, not as a pointer to an empty text.
  int length = -1;
  EXPECT_EQ(holdEngineString(scratch, "", &length), nullptr);
  EXPECT_EQ(length, 0);
  const char* p = holdEngineString(scratch, "value", &length);
  EXPECT_EQ(std::string(p, length), "value");
}

TEST(FileExports, ReadOnlyAttribute) {
  test::ScratchDir scratch;
  const std::string dir = scratch.path();
  const std::string file = dir + "/caf\xC3\xA9.mp3";
  // The mode is set explicitly after writing, so the later checks do not depend on the umask of
  // the test run.
  ASSERT_TRUE(writeFileAtomically(file, "x"));
  ::chmod(file.c_str(), 0664);
  EXPECT_EQ(getFileAttrib_ReadOnly(file.c_str()), 0);
  EXPECT_EQ(setFileAttrib_ReadOnly(file.c_str(), 0), 1);  // already so: nothing changes
  struct stat st;
  ::stat(file.c_str(), &st);
  // Clearing an attribute that is not set must leave the group's write bit in place.
  EXPECT_EQ(st.st_mode & 0777, 0664u);
  EXPECT_EQ(setFileAttrib_ReadOnly(file.c_str(), 1), 1);
  EXPECT_EQ(getFileAttrib_ReadOnly(file.c_str()), 1);
  // The lone byte E9 is not valid UTF-8, yet the answer is 1. A path that is not found answers 0,
  // as checked below, so the call must have reached the file whose name holds C3 A9.
  EXPECT_EQ(getFileAttrib_ReadOnly((dir + "/caf\xE9.mp3").c_str()), 1);  // legacy path
  ::stat(file.c_str(), &st);
  // Setting the attribute removes the write bits of owner, group and others: 0664 becomes 0444.
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_EQ(setFileAttrib_ReadOnly(file.c_str(), 0), 1);
  EXPECT_EQ(getFileAttrib_ReadOnly(file.c_str()), 0);
  // For the getter 0 means either writable or missing, while for the setter 0 means failure.
  EXPECT_EQ(getFileAttrib_ReadOnly((dir + "/missing").c_str()), 0);
  EXPECT_EQ(setFileAttrib_ReadOnly((dir + "/missing").c_str(), 1), 0);
  EXPECT_EQ(dragFileToWindows(nullptr, file.c_str()), 0);
}
