// The status bar's two views drawn into a picture: the progress bar's length, the first field
// by offset and the wrapping of fields into rows.
#include <gtest/gtest.h>

#include "platform/gdi/gdi.h"
#include "shell/log.h"
#include "tests/support/golden_image.h"
#include "skin/picture.h"
#include "skin/status_bar.h"

namespace turnova {
namespace {

namespace gdi = tnv::gdi;

class StatusBarTest : public ::testing::Test {
 protected:
  void TearDown() override {
    progressPercent = 0;
    progressState = kProgressNone;
  }
  CExtendedRect rect(int w, int h) {
    CExtendedRect r;
    r.right = r.Width = static_cast<std::int16_t>(w);
    r.bottom = r.Height = static_cast<std::int16_t>(h);
    return r;
  }
  void draw(int w, int h, int offset, int view) {
    pic.createPicture(w, h);
    DrawMenuBar(pic.hdc, rect(w, h), true, offset, nullptr, 0, 0, view);
  }
  std::uint32_t at(int x, int y) { return gdi::GetPixel(static_cast<gdi::HDC>(pic.hdc), x, y); }
  static int red(std::uint32_t c) { return static_cast<int>(c & 0xFF); }
  // Pixels of exactly that colour in the box.
  int count(int x1, int y1, int x2, int y2, std::uint32_t colour) {
    int n = 0;
    for (int y = y1; y < y2; ++y)
      for (int x = x1; x < x2; ++x) n += at(x, y) == colour ? 1 : 0;
    return n;
  }
  CPicture pic;
};

TEST_F(StatusBarTest, AProgressOf100FillsAHundredPixels) {
  progressPercent = 100;
  draw(400, 35, 0, 1);
  // The bar starts 50 px left of the middle, inside a frame one pixel wider on each side.
  EXPECT_LT(red(at(150, 18)), 100);
  EXPECT_LT(red(at(249, 18)), 100);
  EXPECT_EQ(red(at(250, 18)), 127);  // the frame
  progressPercent = 0;
  draw(400, 35, 0, 1);
  EXPECT_EQ(red(at(150, 18)), 127);
}

TEST_F(StatusBarTest, TheOffsetChoosesTheFirstFieldAndFieldsWrapInRowsOf17Pixels) {
  const std::uint32_t grey = 0x00808080;  // the version label's colour
  draw(600, 17, 20, 2);
  EXPECT_GT(count(1, 0, 40, 17, grey), 0);
  draw(600, 17, 0, 2);
  EXPECT_EQ(count(1, 0, 40, 17, grey), 0);
  const std::uint32_t background = 0x00302020;  // RGB(32, 32, 48)
  draw(70, 60, 0, 2);
  EXPECT_LT(count(0, 17, 70, 34, background), 70 * 17);  // a second row
  EXPECT_EQ(count(0, 51, 70, 60, background), 70 * 9);   // nothing below the last full row
}

TEST_F(StatusBarTest, TheProgressViewMatchesTheReviewedPicture) {
  progressText = QStringLiteral("Loading skin");
  lastLogLine = QStringLiteral("Ready");
  progressPercent = 40;
  draw(400, 35, 0, 1);
  // The step message left of the bar, the log line right of it.
  const std::vector<QRect> text{QRect(15, 0, 130, 35), QRect(255, 0, 130, 35)};
  testing::expectMatchesGolden(testing::imageOfDc(pic.hdc, 400, 35), QStringLiteral("status_progress"), text);
  progressText.clear();
  lastLogLine.clear();
}

TEST_F(StatusBarTest, FieldsMatchTheReviewedPicture) {
  pic.createPicture(260, 17);
  DrawMenuBar(pic.hdc, rect(260, 17), true, 0, nullptr, 0, 0, 3);  // only the background
  const struct {
    const char* label;
    FieldKind kind;
    double meter;
    const char* value;
  } fields[] = {{"Time", FieldKind::Text, 0, "12:34"},
                {"CPU", FieldKind::Meter, 0.5, "50%"},
                {"BPM", FieldKind::Meter, 0.75, ""},
                {"Use", FieldKind::LabelOnly, 0, ""}};
  std::vector<QRect> text;
  int x = 1;
  for (const auto& f : fields) {
    const int start = x;
    drawMenuBarField(pic.hdc, x, 0, 260, 17, QString::fromLatin1(f.label), 0x00FFFFFF, f.kind, f.meter,
                     QString::fromLatin1(f.value), 0);
    text.emplace_back(start, 0, (f.kind == FieldKind::Meter ? x - 8 : x) - start, 17);  // a meter's 8 px are exact
    x += 4;
  }
  testing::expectMatchesGolden(testing::imageOfDc(pic.hdc, 260, 17), QStringLiteral("status_fields"), text);
}

}  // namespace
}  // namespace turnova
