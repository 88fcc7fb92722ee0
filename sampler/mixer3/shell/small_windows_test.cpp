// The shell's three small windows on a real X11 screen of 1280 x 1024 (Xvfb, started here):
// the picture viewer's size, place and panning, the backdrop's picture and colour, and the
// progress strip's drag, snap and resize, read back from the server and from screen grabs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include "bindings/key_bindings.h"
#include "shell/program_state.h"
#include "skin/object_ids.h"
#include "menus/popup_menus.h"
#include "platform/forms/progress_strip.h"
#include "platform/forms/prompter.h"
#include "platform/forms/twips.h"
#include "platform/gdi/gdi.h"
#include "shell/log.h"
#include "tests/support/neighbour_calls.h"
#include "shell/picture_window.h"
#include "shell/switches.h"
#include "tests/support/xvfb_application.h"
#include "skin/background_window.h"
#include "skin/picture.h"
#include "skin/skin.h"
#include "skin/skin_test_support.h"
#include "../../../tests/support/ci_skip.h"

namespace turnova {
namespace {

using testing::readBack;
using testing::XRect;

// A picture of one colour with marked pixels, written where the test says.
void writePicture(const QString& path, int w, int h, QRgb fill, std::initializer_list<std::pair<QPoint, QRgb>> marks = {},
                  const char* format = nullptr) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(fill);
  for (const auto& [at, colour] : marks) image.setPixel(at, colour);
  ASSERT_TRUE(image.save(path, format));
}

// The colour on screen at a point of the window's client area once the server shows the
// expected one: a loaded machine may map a window well before its first paint reaches the
// server, so the grab is repeated until it matches, or for 20 s, and the last colour returned.
QRgb onScreen(QWidget* w, QPoint at, QRgb expected) {
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    const QRgb seen = w->screen()->grabWindow(w->winId()).toImage().pixel(at) & 0xFFFFFFu;
    if (seen == expected || waited.elapsed() > 20000) return seen;
    testing::XvfbApplication::settle();
    QThread::msleep(20);
  }
}
#define EXPECT_ON_SCREEN(window, at, colour) EXPECT_EQ(onScreen(window, at, colour), (colour))

QRgb fromBgr(std::uint32_t c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

void mouse(QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButton button = Qt::LeftButton,
           Qt::MouseButtons held = Qt::LeftButton) {
  QMouseEvent event(type, QPointF(local), QPointF(w->mapToGlobal(local)), button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}

// A press, moves and release given in screen pixels, as a drag of the pointer is seen.
void dragOnScreen(QWidget* w, QPoint pressLocal, std::initializer_list<QPoint> screenPoints) {
  const QPoint start = w->mapToGlobal(pressLocal);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(pressLocal), QPointF(start), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QPoint last = start;
  for (QPoint p : screenPoints) {
    QMouseEvent move(QEvent::MouseMove, QPointF(w->mapFromGlobal(p)), QPointF(p), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    last = p;
  }
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(w->mapFromGlobal(last)), QPointF(last), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

class SmallWindows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { xvfb = new testing::XvfbApplication("1280x1024"); }
  static void TearDownTestSuite() {
    frmShowPicture().Unload();
    frmBG().Unload();
    delete xvfb;
  }
  void SetUp() override {
    if (!xvfb->available()) TNV_SKIP_UNLESS_CI() << "no Xvfb";
    folder = std::make_unique<testing::SkinFixtureFolder>();
    neighbourCalls().clear();
    logAll = true;
  }
  void TearDown() override {
    frmShowPicture().Unload();
    frmBG().Unload();
    delete appSkin;
    appSkin = nullptr;
    folder.reset();
    logAll = false;
  }
  QString file(const QString& name) const { return folder->skins() + QStringLiteral("/../") + name; }
  static void settle() { testing::XvfbApplication::settle(); }

  std::unique_ptr<testing::SkinFixtureFolder> folder;
  tnv::platform::ScriptedPrompter prompter;
  tnv::platform::ScopedPrompter scoped{prompter};
  static inline testing::XvfbApplication* xvfb = nullptr;
};

TEST_F(SmallWindows, PictureWindowFitsThePictureOrSeventyPercentOfTheScreen) {
  EXPECT_EQ(PictureWindow::windowSizeFor(300, 200, 1280, 1024), QPoint(308, 226));
  EXPECT_EQ(PictureWindow::windowSizeFor(2000, 1500, 1280, 1024), QPoint(896, 716));
  EXPECT_EQ(PictureWindow::windowSizeFor(1152, 200, 1280, 1024), QPoint(896, 226));  // 90 % is not above it

  const QString small = file(QStringLiteral("small.png"));
  writePicture(small, 300, 200, 0xFF102030, {{QPoint(0, 0), 0xFFFF0000}});
  PictureWindow& viewer = frmShowPicture();
  viewer.ShowPicture(small);
  settle();
  QWidget* w = viewer.window();
  ASSERT_NE(w, nullptr);
  const XRect got = readBack(w);
  EXPECT_TRUE(got.mapped);
  EXPECT_EQ(QPoint(got.width, got.height), QPoint(308, 226));
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Picture - small.png"));
  EXPECT_ON_SCREEN(w, QPoint(0, 0), 0xFF0000u);                    // the picture from its corner
  EXPECT_ON_SCREEN(w, QPoint(150, 100), 0x102030u);
  EXPECT_ON_SCREEN(w, QPoint(304, 210), fromBgr(PictureWindow::kFillColor));  // around it

  // A big picture from a place where it would pass the screen's edges: centred both ways.
  const QString big = file(QStringLiteral("big.jpg"));
  writePicture(big, 2000, 1500, 0xFF808080, {}, "JPG");
  w->move(600, 500);
  viewer.ShowPicture(big);
  settle();
  const XRect bigGot = readBack(w);
  EXPECT_EQ(QPoint(bigGot.width, bigGot.height), QPoint(896, 716));
  EXPECT_EQ(QPoint(bigGot.x, bigGot.y), QPoint((1280 - 896) / 2, (1024 - 716) / 2));
}

TEST_F(SmallWindows, PanningFollowsThePointerAndStopsAtThePicturesEdges) {
  const QString big = file(QStringLiteral("big.png"));
  QImage image(2000, 1500, QImage::Format_RGB32);
  for (int y = 0; y < 1500; ++y)
    for (int x = 0; x < 2000; ++x) image.setPixel(x, y, qRgb(x % 251, y % 241, (x + y) % 239));
  ASSERT_TRUE(image.save(big));
  PictureWindow& viewer = frmShowPicture();
  viewer.ShowPicture(big);
  settle();
  QWidget* w = viewer.window();
  ASSERT_NE(w, nullptr);
  struct Step {
    QPoint to;
    QPoint offset;
  };
  // The pointer moves from (500, 400); the picture moves with it.
  const Step steps[] = {{{100, 100}, {400, 300}}, {{-5000, -5000}, {2000 - 896, 1500 - 716}}, {{5000, 5000}, {0, 0}}};
  mouse(w, QEvent::MouseButtonPress, QPoint(500, 400));
  for (const Step& s : steps) {
    mouse(w, QEvent::MouseMove, s.to, Qt::NoButton);
    EXPECT_EQ(QPoint(viewer.LeftX, viewer.LeftY), s.offset) << s.to.x();
  }
  mouse(w, QEvent::MouseMove, QPoint(4000, 4400), Qt::NoButton);  // (1000, 600) from (5000, 5000)
  settle();
  EXPECT_EQ(QPoint(viewer.LeftX, viewer.LeftY), QPoint(1000, 600));
  EXPECT_ON_SCREEN(w, QPoint(0, 0), image.pixel(1000, 600) & 0xFFFFFFu);
  EXPECT_ON_SCREEN(w, QPoint(20, 30), image.pixel(1020, 630) & 0xFFFFFFu);

  // A picture smaller than the window stays at the top left.
  const QString small = file(QStringLiteral("small.png"));
  writePicture(small, 300, 200, 0xFF102030);
  viewer.ShowPicture(small);
  mouse(w, QEvent::MouseButtonPress, QPoint(100, 100));
  mouse(w, QEvent::MouseMove, QPoint(10, 10), Qt::NoButton);
  EXPECT_EQ(QPoint(viewer.LeftX, viewer.LeftY), QPoint(0, 0));
}

TEST_F(SmallWindows, AMissingFileUnloadsAndAnUnreadableOneIsToldAndChangesNothing) {
  const QString small = file(QStringLiteral("small.png"));
  writePicture(small, 300, 200, 0xFF102030);
  PictureWindow& viewer = frmShowPicture();
  viewer.ShowPicture(small);
  viewer.ShowPicture(file(QStringLiteral("gone.png")));
  EXPECT_FALSE(viewer.loaded());
  EXPECT_TRUE(prompter.asked().empty());

  viewer.ShowPicture(small);
  const QString broken = folder->write(QStringLiteral("broken.png"), QByteArray("not a picture"));
  viewer.ShowPicture(broken);
  ASSERT_EQ(prompter.asked().size(), 1u);
  EXPECT_EQ(prompter.asked()[0].text.rfind("Error trying to open broken.png\n", 0), 0u) << prompter.asked()[0].text;
  ASSERT_TRUE(viewer.loaded());
  EXPECT_EQ(viewer.window()->windowTitle(), QStringLiteral("Picture - small.png"));
  EXPECT_EQ(viewer.curPic()->right, 300);

  mouse(viewer.window(), QEvent::MouseButtonDblClick, QPoint(5, 5));  // a double click unloads
  settle();
  EXPECT_FALSE(viewer.loaded());
}

TEST_F(SmallWindows, BackdropCentresItsPictureOnThePicturesOwnColour) {
  struct Case {
    int clientWidth, clientHeight, pictureWidth, pictureHeight;
    QPoint origin;
  };
  const Case cases[] = {{1280, 1024, 200, 100, {540, 447}},   // 1.3 x 100 = 130, raised by 15 px
                        {1281, 1025, 201, 101, {540, 447}},   // halves are whole-number divisions
                        {1280, 1024, 200, 105, {540, 444}},   // 136.5 rounds to 136
                        {100, 100, 400, 300, {-150, -145}}};  // larger than the window
  for (const Case& c : cases)
    EXPECT_EQ(BackgroundWindow::pictureOrigin(c.clientWidth, c.clientHeight, c.pictureWidth, c.pictureHeight),
              c.origin)
        << c.pictureWidth << "x" << c.pictureHeight;

  // The shipped default backdrop, found by a case-insensitive scan.
  const QRgb fill = 0xFF336699, colour = 0xFF102030, corner = 0xFFFF8000;
  writePicture(folder->skins() + QStringLiteral("/Turnova_Background.png"), 200, 100, fill,
               {{QPoint(2, 2), colour}, {QPoint(0, 0), corner}});
  BackgroundWindow& bg = frmBG();
  bg.Show();
  settle();
  QWidget* w = bg.window();
  ASSERT_NE(w, nullptr);
  const XRect got = readBack(w);
  EXPECT_EQ(QRect(got.x, got.y, got.width, got.height), QRect(0, 0, 1280, 1024));
  EXPECT_EQ(fromBgr(bg.BackColor), colour & 0xFFFFFFu);
  EXPECT_EQ(fromBgr(frmMenuBar()->backColour()), colour & 0xFFFFFFu);  // the strip takes it too
  EXPECT_ON_SCREEN(w, QPoint(540, 447), corner & 0xFFFFFFu);
  EXPECT_ON_SCREEN(w, QPoint(600, 500), fill & 0xFFFFFFu);
  EXPECT_ON_SCREEN(w, QPoint(539, 447), colour & 0xFFFFFFu);
  EXPECT_ON_SCREEN(w, QPoint(10, 10), colour & 0xFFFFFFu);
  EXPECT_FALSE(folder->loggedText().contains(QStringLiteral("not found")));

  // The right button opens the main popup menu where the pointer is, in twips.
  mouse(w, QEvent::MouseButtonPress, QPoint(100, 40), Qt::RightButton, Qt::RightButton);
  EXPECT_EQ(lastShownPopupMenu().x, std::lround(100 * tnv::platform::twipsPerPixelX()));
  EXPECT_EQ(lastShownPopupMenu().y, std::lround(40 * tnv::platform::twipsPerPixelY()));
  EXPECT_EQ(lastShownPopupMenu().items.front().caption, QStringLiteral("Console"));
  frmMenus::Hide();
  // A double click puts the backdrop away for the run.
  showBackground = true;
  mouse(w, QEvent::MouseButtonDblClick, QPoint(100, 40));
  settle();
  EXPECT_FALSE(showBackground);
  EXPECT_FALSE(bg.loaded());
  showBackground = true;
}

TEST_F(SmallWindows, BackdropTakesTheSkinsPictureAndWarnsWhenNoDefaultExists) {
  BackgroundWindow& bg = frmBG();
  bg.Show();
  settle();
  EXPECT_TRUE(folder->loggedText().contains(QStringLiteral("Warning: turnova_background.bmp not found!")));
  EXPECT_EQ(bg.BackColor, BackgroundWindow::kDefaultBackColor);
  EXPECT_ON_SCREEN(bg.window(), QPoint(640, 512), fromBgr(BackgroundWindow::kDefaultBackColor));
  bg.Unload();

  // A skin with its own background: no default backdrop is looked for.
  writePicture(folder->skins() + QStringLiteral("/s/bg.png"), 50, 40, 0xFF445566, {{QPoint(2, 2), 0xFF010203}});
  appSkin = new CSkin();
  appSkin->background = std::make_shared<CPicture>();
  appSkin->background->loadPic(folder->skins() + QStringLiteral("/s/bg.png"), 1.0, false);
  const int warnings = folder->loggedText().count(QStringLiteral("not found"));
  bg.Show();
  settle();
  EXPECT_EQ(folder->loggedText().count(QStringLiteral("not found")), warnings);
  EXPECT_EQ(fromBgr(bg.BackColor), 0x010203u);
  const QPoint at = BackgroundWindow::pictureOrigin(1280, 1024, 50, 40);
  EXPECT_ON_SCREEN(bg.window(), at + QPoint(10, 10), 0x445566u);
}

TEST_F(SmallWindows, ProgressStripSnapsAfterADragButNeverAfterAResize) {
  tnv::platform::ProgressStrip* strip = frmMenuBar();
  strip->setGeometry(100, 100, 400, 35);
  strip->show();
  settle();

  dragOnScreen(strip, QPoint(50, 10), {QPoint(100, 110), QPoint(52, 110)});  // left edge 2 px from the screen's
  settle();
  EXPECT_EQ(QPoint(readBack(strip).x, readBack(strip).y), QPoint(0, 100));

  // From the grip: the right edge ends 2 px from the screen's and stays there.
  dragOnScreen(strip, QPoint(395, 30), {QPoint(395 + 878, 130)});
  settle();
  const XRect resized = readBack(strip);
  EXPECT_EQ(QRect(resized.x, resized.y, resized.width, resized.height), QRect(0, 100, 1278, 35));
  EXPECT_EQ(menuBarWidth, 1278);
  EXPECT_EQ(menuBarHeight, 35);

  // Far to the left: the strip stops short of passing -width while it still follows
  // vertically; the release then snaps it back to the edge.
  strip->setGeometry(100, 100, 400, 35);
  settle();
  const QPoint start = strip->mapToGlobal(QPoint(100, 10));  // (200, 110)
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(100, 10), QPointF(start), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(strip, &press);
  for (QPoint p : {start + QPoint(-450, 10), start + QPoint(-600, 40)}) {
    QMouseEvent move(QEvent::MouseMove, QPointF(strip->mapFromGlobal(p)), QPointF(p), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(strip, &move);
  }
  settle();
  EXPECT_EQ(QPoint(readBack(strip).x, readBack(strip).y), QPoint(-350, 140));
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(0, 0), QPointF(start), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(strip, &release);
  settle();
  EXPECT_EQ(readBack(strip).x, 0);

  // Keys go to the keyboard bindings; a double click hides the strip.
  clearKeyBindings();
  Keyb_SetBinding(65, false, false, true, QStringLiteral("set_activedeck"), QString(), 3, kValueKeyboard);
  activeDeck = 0;
  QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier);
  QApplication::sendEvent(strip, &key);
  EXPECT_EQ(activeDeck, 3);  // Shift+A, as the binding has it
  keyboardFocusLost();
  clearKeyBindings();
  mouse(strip, QEvent::MouseButtonDblClick, QPoint(10, 10));
  settle();
  EXPECT_FALSE(readBack(strip).mapped);
}

}  // namespace
}  // namespace turnova
