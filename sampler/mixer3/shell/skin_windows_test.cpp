// The skin's host windows on a real X11 screen of 1280 x 1024 (Xvfb, started here): a fixture
// skin loads into them, they stand where the skin places them, and each shows its background.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include "decks/deck_state.h"
#include "platform/forms/prompter.h"
#include "shell/app_globals.h"
#include "shell/shell_windows.h"
#include "shell/skin_hosts.h"
#include "tests/support/xvfb_application.h"
#include "skin/skin.h"
#include "skin/skin_test_support.h"
#include "../../../tests/support/ci_skip.h"

namespace turnova {
namespace {

using testing::readBack;
using testing::XRect;

// The colour on screen at a point of the window once the server shows the expected one: a
// loaded machine may map a window well before its first paint arrives, so the grab is repeated
// until it matches, or for 20 s, and the last colour returned.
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

// The window's place once the server has it there (a window manager-less server maps at once,
// but a loaded machine may lag behind).
XRect placed(QWidget* w, QPoint expected) {
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    const XRect got = readBack(w);
    if ((got.mapped && QPoint(got.x, got.y) == expected) || waited.elapsed() > 20000) return got;
    testing::XvfbApplication::settle();
    QThread::msleep(20);
  }
}

class SkinWindows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { xvfb = new testing::XvfbApplication("1280x1024"); }
  static void TearDownTestSuite() { delete xvfb; }
  void SetUp() override {
    if (!xvfb->available()) TNV_SKIP_UNLESS_CI() << "no Xvfb";
    folder = std::make_unique<testing::SkinFixtureFolder>();
    testing::makeDeckHosts();
  }
  void TearDown() override {
    testing::closeSkinWindows();
    for (DeckState& d : players) d = DeckState{};
    folder.reset();
  }

  std::unique_ptr<testing::SkinFixtureFolder> folder;
  tnv::platform::ScriptedPrompter prompter;
  tnv::platform::ScopedPrompter scoped{prompter};
  static inline testing::XvfbApplication* xvfb = nullptr;
};

TEST_F(SkinWindows, AFixtureSkinsWindowsStandAtTheirStartPositionsShowingTheirBackgrounds) {
  constexpr QRgb player = 0x204060, main = 0x806040, fx = 0x30A050;
  folder->picture("mini/player.png", 120, 80, 0xFF000000 | player);
  folder->picture("mini/main.png", 300, 50, 0xFF000000 | main);
  folder->picture("mini/fx.png", 90, 40, 0xFF000000 | fx);
  folder->write("mini.xml",
                QStringLiteral("<skin><general><players>2</players></general>"
                               "<playerwindow><background>player</background>"
                               "<startposition_1><x>100</x><y>200</y></startposition_1>"
                               "<startposition_2><x>400</x><y>210</y></startposition_2>"
                               // deck windows show only with a first tab that has objects
                               "<tabs><tab><object><type>text</type></object></tab></tabs></playerwindow>"
                               "<main><background>main</background>"
                               "<startposition_1><x>50</x><y>20</y></startposition_1></main>"
                               "<fxwindow><background>fx</background></fxwindow></skin>"));
  frmMain()->show();  // a shown main window has the skin place every window
  LoadSkin("mini");
  ASSERT_TRUE(appSkin && appSkin->skinLoaded);
  EXPECT_TRUE(prompter.asked().empty());
  RedrawMain(false);
  testing::XvfbApplication::settle();
  // The playlist window, placed under deck 0, would cover the effect windows' lower part.
  if (QWidget* playlist = frmPlaylistWindow()) playlist->hide();
  testing::XvfbApplication::settle();

  struct Expected {
    QWidget* window;
    QRect place;
    QRgb colour;
  } windows[] = {
      {frmMain(), {50, 20, 300, 50}, main},
      {deckForms[0], {100, 200, 120, 80}, player},
      {deckForms[1], {400, 210, 120, 80}, player},
      {fxForm(0), {100, 280, 90, 40}, fx},  // under its deck
      {fxForm(1), {400, 290, 90, 40}, fx},
  };
  for (const Expected& e : windows) {
    const XRect got = placed(e.window, e.place.topLeft());
    EXPECT_TRUE(got.mapped) << e.window->windowTitle().toStdString();
    EXPECT_EQ(QRect(got.x, got.y, got.width, got.height), e.place) << e.window->windowTitle().toStdString();
    EXPECT_ON_SCREEN(e.window, QPoint(5, 5), e.colour);
    EXPECT_ON_SCREEN(e.window, QPoint(e.place.width() - 2, e.place.height() - 2), e.colour);
  }
  EXPECT_FALSE(deckForms[2]->isVisible());  // a two-player skin
  EXPECT_EQ(deckForms[0]->devicePixelRatioF(), 1.0);
}

}  // namespace
}  // namespace turnova
