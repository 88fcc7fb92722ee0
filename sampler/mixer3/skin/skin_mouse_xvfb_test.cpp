// A skin window dragged by its title-bar object on a real X11 screen (Xvfb, started here),
// with the pointer and the Shift key driven through the X server (xdotool): the window follows
// the pointer and snaps to the screen's left edge when released closer than 12 pixels, unless
// Shift is held. And the program's own skin played by hand: a deck's volume slider dragged
// from top to bottom.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include "decks/deck_state.h"
#include "platform/forms/prompter.h"
#include "shell/shell_windows.h"
#include "shell/skin_hosts.h"
#include "tests/support/xvfb_application.h"
#include "skin/skin.h"
#include "skin/object_ids.h"
#include "skin/skin_test_support.h"
#include "skin/value_engine.h"
#include "../../../tests/support/ci_skip.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

using testing::readBack;
using testing::XRect;

void xdotool(const QStringList& arguments) {
  QProcess::execute(QStringLiteral("xdotool"), arguments);
  testing::XvfbApplication::settle();
}

// The window's place once the server has it there, or its last place after 20 s.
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

class TitleBarOnXvfb : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { xvfb = new testing::XvfbApplication("1280x1024"); }
  static void TearDownTestSuite() { delete xvfb; }
  void SetUp() override {
    if (!xvfb->available()) TNV_SKIP_UNLESS_CI() << "no Xvfb";
    if (QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("version")}) != 0) TNV_SKIP_UNLESS_CI() << "no xdotool";
    folder = std::make_unique<testing::SkinFixtureFolder>();
    testing::makeDeckHosts();
    folder->picture("drag/player.png", 120, 80, 0xFF204060);
    folder->picture("drag/main.png", 100, 30, 0xFF806040);
    folder->write("drag.xml",
                  QStringLiteral("<skin><general><players>1</players></general>"
                                 "<playerwindow><background>player</background>"
                                 "<startposition_1><x>300</x><y>400</y></startposition_1>"
                                 "<tabs><tab><object><type>button</type><value>titlebar</value>"
                                 "<position><x>0</x><y>0</y><width>120</width><height>20</height></position>"
                                 "<left-action>default</left-action></object></tab></tabs></playerwindow>"
                                 "<main><background>main</background>"
                                 "<startposition_1><x>900</x><y>900</y></startposition_1></main></skin>"));
    frmMain()->show();
    LoadSkin("drag");
    testing::XvfbApplication::settle();
    if (QWidget* playlist = frmPlaylistWindow()) playlist->hide();
  }
  void TearDown() override {
    testing::closeSkinWindows();
    for (DeckState& d : players) d = DeckState{};
    folder.reset();
  }

  // Drags deck 0's window by its title bar so that its left edge would end at left, and
  // gives the place the server then has for it: once it is at expectedLeft (the release may
  // reach the program well after xdotool has sent it), or where it is after 20 s.
  XRect dragLeftEdgeTo(int left, bool shift, int expectedLeft) {
    QWidget* deck = deckForms[0];
    const XRect start = placed(deck, deck->pos());
    const int grabX = start.x + 10, grabY = start.y + 8;
    xdotool({"mousemove", QString::number(grabX), QString::number(grabY)});
    if (shift) xdotool({"keydown", "shift"});
    xdotool({"mousedown", "1"});
    // In steps, as a hand moves it.
    const int targetX = left + 10;
    for (int i = 1; i <= 4; ++i)
      xdotool({"mousemove", QString::number(grabX + (targetX - grabX) * i / 4), QString::number(grabY)});
    xdotool({"mouseup", "1"});
    if (shift) xdotool({"keyup", "shift"});
    return placed(deck, {expectedLeft, start.y});
  }

  std::unique_ptr<testing::SkinFixtureFolder> folder;
  tnv::platform::ScriptedPrompter prompter;
  tnv::platform::ScopedPrompter scoped{prompter};
  static inline testing::XvfbApplication* xvfb = nullptr;
};

TEST_F(TitleBarOnXvfb, ReleasedCloserThanTwelvePixelsTheWindowSnapsToTheLeftEdge) {
  ASSERT_TRUE(appSkin && appSkin->skinLoaded);
  ASSERT_EQ(placed(deckForms[0], {300, 400}).x, 300);
  struct Case {
    int left;
    bool shift;
    int expected;
  } cases[] = {{11, false, 0}, {200, false, 200}, {12, false, 12}, {200, false, 200}, {5, true, 5}};
  for (const Case& c : cases) {
    const XRect got = dragLeftEdgeTo(c.left, c.shift, c.expected);
    EXPECT_EQ(got.x, c.expected) << "released at " << c.left << (c.shift ? " with Shift" : "");
    EXPECT_EQ(got.y, 400);
  }
}

// The shipped skin (its pictures drawn by the build into the binary folder) with a track on
// deck 1: the volume slider dragged from its top to below its bottom takes the deck's volume
// from 1 to 0.
class DefaultSkinOnXvfb : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { xvfb = new testing::XvfbApplication("1280x1024"); }
  static void TearDownTestSuite() { delete xvfb; }
  void SetUp() override {
    if (!xvfb->available()) TNV_SKIP_UNLESS_CI() << "no Xvfb";
    if (QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("version")}) != 0) TNV_SKIP_UNLESS_CI() << "no xdotool";
    programFolder = QString::fromUtf8(TNV_BIN_DIR);
    testing::makeDeckHosts();
    players[0].fileName = QStringLiteral("/music/track.mp3");
    players[0].loadedMarker = kLoadedMarker;
    players[0].volume = 1.0f;
    frmMain()->show();
    LoadSkin("orvane");
    testing::XvfbApplication::settle();
    if (QWidget* playlist = frmPlaylistWindow()) playlist->hide();
  }
  void TearDown() override {
    testing::closeSkinWindows();
    for (DeckState& d : players) d = DeckState{};
    programFolder = currentSkin = QString();
  }
  tnv::platform::ScriptedPrompter prompter;
  tnv::platform::ScopedPrompter scoped{prompter};
  static inline testing::XvfbApplication* xvfb = nullptr;
};

TEST_F(DefaultSkinOnXvfb, DraggingDeckOnesVolumeSliderTopToBottomTakesTheVolumeFromOneToZero) {
  ASSERT_TRUE(appSkin && appSkin->skinLoaded) << "the skin's files are built into " << TNV_BIN_DIR;
  // The slider where the skin put it, after the zoom to this screen.
  const CExtendedRect* slider = nullptr;
  const CSkinTab& tab = *appSkin->player.getTabGroup(1)->getTab(1);
  for (int o = 1; o <= tab.getNbObjs(); ++o)
    if (tab.getObj(o)->value == kValueVolumePlayer) slider = tab.getObj(o)->position.get();
  ASSERT_NE(slider, nullptr);
  QWidget* deck = deckForms[0];
  const XRect at = placed(deck, deck->pos());
  ASSERT_TRUE(at.mapped);
  EXPECT_DOUBLE_EQ(skinGetValue(kValueVolumePlayer, QString(), 0), 1.0);
  const int x = at.x + slider->left + slider->Width / 2, top = at.y + slider->top + 1;
  xdotool({"mousemove", QString::number(x), QString::number(top)});
  xdotool({"mousedown", "1"});
  const int steps = 6, travel = slider->Height + 10;
  for (int i = 1; i <= steps; ++i) xdotool({"mousemove", QString::number(x), QString::number(top + travel * i / steps)});
  xdotool({"mouseup", "1"});
  // The last moves may reach the program well after xdotool has sent them.
  QElapsedTimer waited;
  waited.start();
  while (skinGetValue(kValueVolumePlayer, QString(), 0) > 1e-9 && waited.elapsed() < 20000) {
    testing::XvfbApplication::settle();
    QThread::msleep(20);
  }
  EXPECT_NEAR(skinGetValue(kValueVolumePlayer, QString(), 0), 0.0, 1e-9);
}

}  // namespace
}  // namespace turnova
