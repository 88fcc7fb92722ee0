// The front end's default skin drawn offscreen: each window's back buffer equals its reviewed
// reference picture in golden/ (TNV_WRITE_GOLDEN=1 writes them anew; review before committing).
// Text edges may differ slightly between FreeType builds, so a hundredth of the pixels may differ.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <cstdlib>
#include <memory>

#include "frontend/frontend_windows.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "skin/skin.h"
#include "skin/skin_top_window.h"
#include "skin/skin_window.h"

namespace deckcore {
namespace {

TEST(FrontEndWindowsOffscreen, EachWindowDrawsItsReviewedPicture) {
  static int argc = 1;
  static char name[] = "frontend_windows_golden_test";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
  Turnova app;  // the mixer alone: the title and the decks' values, no user folders
  TurnovaSkinInterface surface(&app);
  auto skin = std::make_unique<Skin>(&surface);
  skin->load(TNV_BIN_DIR "/frontend/skins/orvane.xml");
  Skin* current = skin.get();
  FrontEndWindows windows(current, surface, "Turnova", QIcon());
  windows.refreshMainWindow();
  windows.draw();
  ASSERT_FALSE(windows.windows().empty());
  const bool write = std::getenv("TNV_WRITE_GOLDEN") && std::string(std::getenv("TNV_WRITE_GOLDEN")) == "1";
  for (const auto& top : windows.windows()) {
    const Picture& back = top->backBuffer();
    ASSERT_NE(back.pixels, nullptr) << top->window()->name;
    const QImage drawn = QImage(reinterpret_cast<const uchar*>(back.pixels), back.width, back.height, back.width * 4,
                                QImage::Format_RGB32)
                             .copy(0, 0, top->width(), top->height());
    const QString path = QStringLiteral(TNV_SOURCE_DIR "/deckcore/frontend/golden/%1_%2.png")
                             .arg(QString::fromStdString(top->window()->name))
                             .arg(top->slot());
    if (write) {
      EXPECT_TRUE(drawn.save(path)) << path.toStdString();
      continue;
    }
    const QImage golden = QImage(path).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(golden.size(), drawn.size()) << path.toStdString();
    int differing = 0;
    for (int y = 0; y < drawn.height(); ++y)
      for (int x = 0; x < drawn.width(); ++x) differing += drawn.pixel(x, y) != golden.pixel(x, y);
    EXPECT_LE(differing, drawn.width() * drawn.height() / 100) << path.toStdString();
  }
  windows.destroyAll();
}

}  // namespace
}  // namespace deckcore
