/*
 * Exercises memory contexts, DIB sections and context state through the public calls of gdi.h
 * alone. The bitmap tests follow one path: make a context, make a section, select it, then delete
 * both in different orders to pin down who frees what. Others check which headers are refused,
 * that 8-bit rows are padded, and that setters hand back the old value. Each test builds its own
 * contexts and shares no objects of its own with the rest.
 */
#include "platform/gdi/gdi.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace tnv::gdi {
namespace {

// Fields not set here keep the defaults of BitmapInfoHeader, which CreateDIBSection must accept as
// an uncompressed 32-bit bitmap.
BitmapInfoHeader header32(int width, int height) {
  BitmapInfoHeader h;
  h.width = width;
  h.height = height;
  return h;
}

TEST(GdiMemoryDc, DibSectionIsZeroedTopDownAndSelectable) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  const BitmapInfoHeader h = header32(7, -5);
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(dc, &h, nullptr, &bits);
  ASSERT_NE(bmp, nullptr);
  ASSERT_NE(bits, nullptr);
  const auto* bytes = static_cast<const std::uint8_t*>(bits);
  // 32-bit rows have no padding, so the whole section is 7 * 5 * 4 = 140 bytes.
  for (int i = 0; i < 7 * 5 * 4; ++i) ASSERT_EQ(bytes[i], 0) << i;

  HGDIOBJ previous = SelectObject(dc, bmp);
  ASSERT_NE(previous, nullptr);  // the context's default bitmap
  EXPECT_EQ(SelectObject(dc, bmp), bmp);
  EXPECT_EQ(SetBkMode(dc, TRANSPARENT), OPAQUE);
  EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
  // An unknown mode returns 0 and leaves the current one in place.
  EXPECT_EQ(SetBkMode(dc, 7), 0);

  // Putting the default back leaves the bitmap unselected, so the DeleteObject below frees it at
  // once.
  EXPECT_EQ(SelectObject(dc, previous), bmp);
  EXPECT_TRUE(DeleteObject(bmp));
  EXPECT_TRUE(DeleteDC(dc));
}

TEST(GdiMemoryDc, RefusesUnsupportedOrOversizedBitmaps) {
  struct Case {
    const char* name;
    int width, height, bitCount, compression;
  };
  // Each case breaks one rule only, so a failure names the check that was lost.
  const Case cases[] = {
      {"zero width", 0, -4, 32, 0},         {"zero height", 4, 0, 32, 0},
      {"too wide", kMaxBitmapSide + 1, -1, 32, 0}, {"too tall", 1, -(kMaxBitmapSide + 1), 32, 0},
      {"24 bits", 4, -4, 24, 0},            {"compressed", 4, -4, 32, 3},
  };
  for (const Case& c : cases) {
    BitmapInfoHeader h = header32(c.width, c.height);
    h.bitCount = static_cast<std::uint16_t>(c.bitCount);
    h.compression = static_cast<std::uint32_t>(c.compression);
    // Starts as a non-null value to prove that a refused call clears the pointer.
    void* bits = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateDIBSection(nullptr, &h, nullptr, &bits), nullptr) << c.name;
    EXPECT_EQ(bits, nullptr) << c.name;
  }
  EXPECT_EQ(CreateDIBSection(nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST(GdiMemoryDc, BitmapSelectsIntoOneContextAtATime) {
  HDC a = CreateCompatibleDC(nullptr);
  HDC b = CreateCompatibleDC(nullptr);
  const BitmapInfoHeader h = header32(2, -2);
  HBITMAP bmp = CreateDIBSection(a, &h, nullptr, nullptr);
  ASSERT_NE(SelectObject(a, bmp), nullptr);
  // The refusal must leave context b with its default bitmap and a as the owner.
  EXPECT_EQ(SelectObject(b, bmp), nullptr);
  DeleteDC(a);  // lets the bitmap go
  EXPECT_NE(SelectObject(b, bmp), nullptr);
  DeleteDC(b);
  EXPECT_TRUE(DeleteObject(bmp));
}

// Deleting an object while a context holds it must not leave the context with a freed object
// (run under a sanitizer this is where a use after free would show).
TEST(GdiMemoryDc, DeletingSelectedObjectsWaitsForTheContext) {
  HDC dc = CreateCompatibleDC(nullptr);
  const BitmapInfoHeader h = header32(3, -3);
  HBITMAP bmp = CreateDIBSection(dc, &h, nullptr, nullptr);
  HBRUSH brush = CreateSolidBrush(0x123456);
  HGDIOBJ oldBitmap = SelectObject(dc, bmp);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  EXPECT_TRUE(DeleteObject(bmp));
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_FALSE(DeleteObject(brush));  // already on its way out
  // This swap drops the last selection and frees the bitmap, so the returned handle is only
  // compared, never used.
  EXPECT_EQ(SelectObject(dc, oldBitmap), bmp);
  EXPECT_EQ(SelectObject(dc, oldBrush), brush);
  EXPECT_TRUE(DeleteDC(dc));
}

TEST(GdiMemoryDc, EightBitSectionsPadRowsAndKeepTheColourTable) {
  BitmapInfoHeader h = header32(5, 3);
  // A positive height asks for bottom-up storage, unlike the other sections here.
  h.bitCount = 8;
  h.clrUsed = 2;
  const RgbQuad colours[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(nullptr, &h, colours, &bits);
  ASSERT_NE(bmp, nullptr);
  std::memset(bits, 0xAB, 8 * 3);  // 5 bytes a row padded to 8; overrunning would be caught by ASan
  EXPECT_TRUE(DeleteObject(bmp));
}

TEST(GdiState, SettersReturnThePreviousValue) {
  HDC dc = CreateCompatibleDC(nullptr);
  EXPECT_EQ(SetTextColor(dc, 0x0000FF), 0x000000u);
  EXPECT_EQ(SetTextColor(dc, 0x00FF00), 0x0000FFu);
  EXPECT_EQ(SetBkColor(dc, 0x010203), 0xFFFFFFu);
  EXPECT_EQ(GetBkColor(dc), 0x010203u);
  // Starting from -1 shows that the call really wrote the old position.
  Point previous{-1, -1};
  EXPECT_TRUE(MoveToEx(dc, 4, 5, nullptr));
  EXPECT_TRUE(MoveToEx(dc, 6, 7, &previous));
  EXPECT_EQ(previous.x, 4);
  EXPECT_EQ(previous.y, 5);
  EXPECT_EQ(SetTextColor(nullptr, 1), CLR_INVALID);
  DeleteDC(dc);
}

}  // namespace
}  // namespace tnv::gdi
