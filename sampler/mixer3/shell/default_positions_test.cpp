// Window places on a real X11 screen (Xvfb, started here) of 1920 x 1080 with a 40-pixel
// panel at the left, read back from the X server with xwininfo.
#include "shell/default_positions.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include "shell/app_globals.h"
#include "shell/shell_windows.h"
#include "shell/switches.h"
#include "tests/support/xvfb_application.h"
#include "skin/skin.h"
#include "skin/skin_test_support.h"
#include "../../../tests/support/ci_skip.h"

namespace turnova {

namespace {

using testing::readBack;
using testing::XRect;

class DefaultPositions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { xvfb = new testing::XvfbApplication("1920x1080", "40,0,1880,1080"); }
  // The hosts and the skin are the program's own globals: the last case's are freed here, before
  // the application they belong to.
  static void TearDownTestSuite() {
    for (QWidget* w : deckForms) delete w;
    deckForms.clear();
    for (QWidget* w : fxForms) delete w;
    fxForms.clear();
    delete appSkin;
    appSkin = nullptr;
    delete xvfb;
  }
  void SetUp() override {
    if (!xvfb->available()) TNV_SKIP_UNLESS_CI() << "no Xvfb";
    for (QWidget* w : deckForms) delete w;
    deckForms.clear();
    for (int n = 0; n < 4; ++n) {
      deckForms.append(new QWidget(nullptr, Qt::Window));
      deckForms[n]->resize(500, 300);
      fxForm(n)->resize(500, 120);
    }
    showEffectWindows = showPlaylistWindow = true;
    fourDecks = true;
    // A four-player skin whose player window has one object on its first tab.
    delete appSkin;
    appSkin = new CSkin();
    QString xml = QStringLiteral("<name>deck</name><tabs><tab><name>p</name><object><name>pitch</name></object></tab></tabs>");
    appSkin->player.LoadWindow(xml, *appSkin, 4);
    appSkin->nrOfPlayers = 4;
  }
  void settle() { testing::XvfbApplication::settle(); }
  static inline testing::XvfbApplication* xvfb = nullptr;
};

TEST_F(DefaultPositions, WindowsSitOnTheWorkAreaBesideAPanel) {
  ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry().left(), 40) << "work area not taken from the panel";
  InitDefaultPositions(true, true, false);
  settle();
  const XRect deck0 = readBack(deckForms[0]), deck1 = readBack(deckForms[1]);
  EXPECT_EQ(deck0.x, 49);
  EXPECT_EQ(deck0.y, 5);
  EXPECT_EQ(1920 - (deck1.x + deck1.width), 49);  // as far from the right edge
  EXPECT_EQ(deck1.y, 5);
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    const XRect deck = readBack(deckForms[n]), fx = readBack(fxForm(n));
    EXPECT_EQ(fx.x, deck.x);  // directly under its deck, counted once from the work area
    EXPECT_EQ(fx.y, deck.y + deck.height);
    EXPECT_TRUE(fx.mapped);
  }
  const XRect playlist = readBack(frmPlaylistWindow());
  EXPECT_EQ(playlist.x, 49);
  EXPECT_EQ(playlist.y, deck0.y + deck0.height + 15);
  EXPECT_EQ(playlist.y + playlist.height, 1080);
  EXPECT_EQ(playlist.width, 1728);  // 0.9 x 1920
  EXPECT_TRUE(playlist.mapped);
}

TEST_F(DefaultPositions, SwitchesAndATwoPlayerSkinHideWhatTheySay) {
  showPlaylistWindow = false;  // -nopl
  showEffectWindows = false;   // -nofx
  InitDefaultPositions(true, true, false);
  settle();
  EXPECT_FALSE(readBack(frmPlaylistWindow()).mapped);
  for (int n = 0; n < 4; ++n) EXPECT_FALSE(readBack(fxForm(n)).mapped) << n;
  EXPECT_EQ(readBack(fxForm(0)).y, readBack(deckForms[0]).y + 300);  // placed all the same

  showEffectWindows = showPlaylistWindow = true;
  InitDefaultPositions(true, true, false);  // a four-player skin
  settle();
  EXPECT_TRUE(readBack(deckForms[3]).mapped);
  appSkin->nrOfPlayers = 2;
  fourDecks = false;
  InitDefaultPositions(true, true, false);  // then a two-player one
  settle();
  for (int n = 2; n < 4; ++n) {
    EXPECT_FALSE(readBack(deckForms[n]).mapped) << n;
    EXPECT_FALSE(readBack(fxForm(n)).mapped) << n;
  }
  EXPECT_TRUE(readBack(deckForms[1]).mapped);
}

TEST_F(DefaultPositions, ExtraSkinWindowsTakeTheirPictureSizeAndTheInstancesStartPlace) {
  testing::SkinFixtureFolder folder;
  folder.picture("x/bg.png", 20, 20);
  folder.picture("x/panel.png", 240, 90);
  auto skin = folder.load("x", "<skin><general><resolution-width>1920</resolution-width>"
                               "<resolution-height>1080</resolution-height></general>"
                               "<main><background>bg</background></main>"
                               "<window><background>bg</background></window>"
                               "<window><background>panel</background>"
                               "<startposition_1><x>10</x><y>20</y></startposition_1>"
                               "<startposition_2><x>300</x><y>400</y></startposition_2></window></skin>");
  ASSERT_EQ(skin->getNbWindows(), 2);
  delete appSkin;
  appSkin = skin.release();
  appSkin->nrOfPlayers = 2;
  fourDecks = false;
  struct Host {
    const char* tag;
    int x, y, width, height;
  };
  // Window 2 instance 1, window 2 instance 0; a tag naming no window of the skin is left alone.
  const Host hosts[] = {{"02|1", 340, 400, 240, 90}, {"02|0", 50, 20, 240, 90}, {"07|0", 600, 600, 100, 100}};
  for (const Host& h : hosts) {
    auto* w = new QWidget(nullptr, Qt::Window);
    w->setProperty("tag", QString::fromLatin1(h.tag));
    w->setGeometry(600, 600, 100, 100);
    w->show();
    deckForms.append(w);
  }
  InitDefaultPositions(true, true, false);
  settle();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(hosts[i].tag);
    const XRect got = readBack(deckForms[4 + i]);
    EXPECT_EQ(got.x, hosts[i].x);
    EXPECT_EQ(got.y, hosts[i].y);
    EXPECT_EQ(got.width, hosts[i].width);
    EXPECT_EQ(got.height, hosts[i].height);
  }
  InitDefaultPositions(false, true, false);  // showing only: sized again, not moved
  deckForms[4]->move(700, 700);
  InitDefaultPositions(false, true, false);
  settle();
  EXPECT_EQ(readBack(deckForms[4]).x, 700);
}

}  // namespace
}  // namespace turnova
