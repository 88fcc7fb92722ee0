#pragma once
// Compares a drawn device context with a reviewed reference picture (skin/golden/ unless
// another folder is named). Pixels
// drawn from pictures and brushes must match exactly; inside the given text boxes glyph edges
// may differ slightly between FreeType builds of the pinned fonts, so a few pixels there may
// be off. With TNV_WRITE_GOLDEN=1 in the environment the picture is written as the new
// reference instead (review it before committing).
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

#include <cstdlib>
#include <vector>

#include "platform/gdi/gdi.h"
#include "tests/support/build_paths.h"

namespace turnova::testing {

inline QImage imageOfDc(void* dc, int width, int height) {
  QImage img(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = tnv::gdi::GetPixel(static_cast<tnv::gdi::HDC>(dc), x, y);  // 0x00BBGGRR
      img.setPixel(x, y, qRgb(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                              static_cast<int>((c >> 16) & 0xFF)));
    }
  return img;
}

// textBoxes: where text is drawn; up to a twentieth of their pixels may differ by a small
// amount and a hundredth by any amount (a glyph moved by a pixel), far less than a text drawn
// elsewhere or aligned differently changes.
// folder: the references' folder below the source root.
inline void expectMatchesGolden(const QImage& drawn, const QString& name, const std::vector<QRect>& textBoxes,
                                const QString& folder = QStringLiteral("sampler/mixer3/skin/golden")) {
  const QString path = QString::fromUtf8(TNV_SOURCE_PATH("/")) + folder + u'/' + name + QStringLiteral(".png");
  if (const char* w = std::getenv("TNV_WRITE_GOLDEN"); w && QString::fromLatin1(w) == u"1") {
    ASSERT_TRUE(drawn.save(path)) << path.toStdString();
    GTEST_SKIP() << "wrote " << path.toStdString();
  }
  QImage golden(path);
  ASSERT_FALSE(golden.isNull()) << "no reference " << path.toStdString() << " (TNV_WRITE_GOLDEN=1 writes it)";
  golden = golden.convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(golden.size(), drawn.size()) << name.toStdString();
  const auto inText = [&](int x, int y) {
    for (const QRect& r : textBoxes)
      if (r.contains(x, y)) return true;
    return false;
  };
  int textPixels = 0;
  for (const QRect& r : textBoxes) textPixels += r.width() * r.height();
  int exactMismatches = 0, slight = 0, large = 0;
  QPoint firstExact;
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = 0; x < drawn.width(); ++x) {
      const QRgb a = drawn.pixel(x, y), b = golden.pixel(x, y);
      if (a == b) continue;
      if (!inText(x, y)) {
        if (exactMismatches++ == 0) firstExact = {x, y};
        continue;
      }
      const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
      (d <= 64 ? slight : large)++;
    }
  EXPECT_EQ(exactMismatches, 0) << name.toStdString() << ": first differing pixel outside text at " << firstExact.x()
                                << "," << firstExact.y();
  EXPECT_LE(slight + large, textPixels / 20) << name.toStdString();
  EXPECT_LE(large, textPixels / 100) << name.toStdString();
}

}  // namespace turnova::testing
