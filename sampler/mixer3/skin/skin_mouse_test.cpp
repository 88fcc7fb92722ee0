// The skin's mouse handling on windows read from skin text, against stand-ins of the value
// engine and deck operations: what reaches the objects under the pointer for presses, moves,
// releases, double clicks and the wheel, learn mode, and the title-bar drag on an injected
// pointer and clock.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include <memory>

#include "bindings/midi_bindings.h"
#include "decks/deck_state.h"
#include "options/options_dialog.h"
#include "shell/exact_time.h"
#include "shell/log.h"
#include "tests/support/neighbour_calls.h"
#include "shell/settings.h"
#include "shell/shell_test_support.h"
#include "shell/shell_windows.h"
#include "skin/action_chains.h"
#include "skin/action_test_support.h"
#include "skin/object_ids.h"
#include "skin/skin.h"
#include "skin/skin_actions.h"
#include "skin/skin_mouse.h"

namespace turnova {
namespace {

using testing::fakes;

QString object(const char* type, const char* value, const QString& spec, int x, int y, int w, int h,
               const QString& extra = QStringLiteral("<left-action>default</left-action>")) {
  return QStringLiteral("<object><type>%1</type><value>%2</value><valuespecifier>%3</valuespecifier>"
                        "<position><x>%4</x><y>%5</y><width>%6</width><height>%7</height></position>%8</object>")
      .arg(QLatin1String(type), QLatin1String(value), spec)
      .arg(x)
      .arg(y)
      .arg(w)
      .arg(h)
      .arg(extra);
}

class SkinMouseTest : public ::testing::Test {
 protected:
  SkinMouseTest() {
    testing::resetActionFakes();
    appSkin = &skin;
    for (auto& d : players) d = DeckState{};
    learnMode = learnToKeyboard = false;
    settings.lockWindows = false;
  }
  ~SkinMouseTest() override {
    appSkin = nullptr;
    learnMode = learnToKeyboard = false;
    setSkinCursorSource(nullptr);
  }

  CSkinWindow& load(QString xml) {
    skin.player.LoadWindow(xml, skin, 4);
    return skin.player;
  }
  CSkinObject& obj(int group, int tab, int i) { return *skin.player.getTabGroup(group)->getTab(tab)->getObj(i); }
  static QStringList& calls() { return neighbourCalls(); }

  QApplication& app = testing::testApp();
  CSkin skin;
};

// Notes every press and release of a value's default action with the object's specifier.
class NotedButtons {
 public:
  explicit NotedButtons(int valueId) : id_(valueId) {
    previousPress_ = setPressAction(id_, [](ObjectAction& a) {
      neighbourCalls() << QStringLiteral("press(%1,%2)").arg(a.specifier()).arg(a.player);
    });
    previousRelease_ = setReleaseAction(id_, [](ObjectAction& a) {
      neighbourCalls() << QStringLiteral("release(%1,%2)").arg(a.specifier()).arg(a.player);
    });
  }
  ~NotedButtons() {
    setPressAction(id_, previousPress_);
    setReleaseAction(id_, previousRelease_);
  }

 private:
  int id_;
  ObjectActionHandler previousPress_, previousRelease_;
};

// ---- presses and releases ----

TEST_F(SkinMouseTest, OverlappingButtonsAllTakeThePressAndARelease) {
  NotedButtons noted(kValuePlay);
  CSkinWindow& w = load(object("button", "play", "a", 10, 10, 50, 50) + object("button", "play", "b", 30, 30, 50, 50) +
                        object("button", "play", "c", 200, 200, 10, 10));
  skinMouseDown(w, 40, 40, 1, 0, nullptr, 1);
  EXPECT_EQ(calls(), QStringList({"press(a,1)", "press(b,1)"}));
  const CSkinWindowStateData& ws = w.getStateInfo(1);
  EXPECT_TRUE(ws.curUsed);
  EXPECT_EQ(ws.curUse, 2);
  EXPECT_EQ(ws.curUseTabGroup, 0);
  EXPECT_EQ(ws.mouseX, 40);
  EXPECT_TRUE(obj(0, 1, 1).getStateInfo(1).mouseDown);
  EXPECT_TRUE(obj(0, 1, 1).getStateInfo(1).dirty);
  calls().clear();
  skinMouseUp(w, 500, 500, 1, 0, 1);  // outside every object
  EXPECT_EQ(calls(), QStringList({"release(a,1)", "release(b,1)"}));
  EXPECT_FALSE(ws.curUsed);
  EXPECT_FALSE(obj(0, 1, 2).getStateInfo(1).mouseDown);
}

TEST_F(SkinMouseTest, AButtonWithoutActionForThePressedButtonIsLeftAlone) {
  NotedButtons noted(kValuePlay);
  CSkinWindow& w = load(object("button", "play", "a", 10, 10, 50, 50));
  skinMouseDown(w, 20, 20, 2, 0, nullptr, 0);
  EXPECT_TRUE(calls().isEmpty());
  EXPECT_FALSE(obj(0, 1, 1).getStateInfo(0).mouseDown);
  EXPECT_FALSE(obj(0, 1, 1).getStateInfo(0).dirty);
  EXPECT_FALSE(w.getStateInfo(0).curUsed);
  // On the edge is outside.
  skinMouseDown(w, 10, 20, 1, 0, nullptr, 0);
  EXPECT_TRUE(calls().isEmpty());
}

TEST_F(SkinMouseTest, AButtonHeldWhileItsTabChangesIsStillReleased) {
  NotedButtons noted(kValuePlay);
  CSkinWindow& w = load("<tabs><tab><name>one</name><default>yes</default>" +
                        object("button", "play", "held", 10, 10, 50, 50) + "</tab><tab><name>two</name>" +
                        object("button", "play", "other", 100, 100, 5, 5) + "</tab></tabs>");
  skinMouseDown(w, 20, 20, 1, 0, nullptr, 0);
  w.getTabGroup(1)->setCurTab(0, 2);
  calls().clear();
  skinMouseUp(w, 20, 20, 1, 0, 0);
  EXPECT_EQ(calls(), QStringList{"release(held,0)"});
  EXPECT_FALSE(w.getStateInfo(0).curUsed);
}

TEST_F(SkinMouseTest, LearnModeBindsInsteadOfActing) {
  NotedButtons noted(kValuePlay);
  CSkinWindow& w = load(object("button", "play", "a", 10, 10, 50, 50) +
                        object("special", "dropbox", "", 10, 10, 50, 50,
                               "<left-action>default</left-action><right-action>x</right-action>"));
  learnMode = learnToKeyboard = true;
  skinMouseDown(w, 20, 20, 1, 0, nullptr, 2);
  // The options dialog's learn (no dialog loaded here) ends both flags; it acts nothing.
  EXPECT_TRUE(calls().isEmpty());
  EXPECT_FALSE(learnMode);
  EXPECT_FALSE(learnToKeyboard);
  EXPECT_EQ(w.getStateInfo(2).mouseX, 0);  // the handler left at once

  // A right click on an object with only a left action binds and runs nothing; the drop box
  // after it acts as usual.
  calls().clear();
  learnMode = learnToKeyboard = true;
  obj(0, 1, 1).rightButtonAction = "";
  skinMouseDown(w, 20, 20, 2, 0, nullptr, 2);
  EXPECT_TRUE(learnMode);
  EXPECT_TRUE(calls().isEmpty());
  EXPECT_EQ(w.getStateInfo(0).lastMouseButton, 2);  // the drop box's action ran
  learnToKeyboard = false;
  skinMouseDown(w, 20, 20, 1, 0, nullptr, 0);
  // The MIDI window's learn (no window loaded here) ends learn mode.
  EXPECT_TRUE(calls().isEmpty());
  EXPECT_FALSE(learnMode);
}

TEST_F(SkinMouseTest, ADoubleClickRepeatsTheLastButtonsPressOrRunsItsOwnAction) {
  NotedButtons noted(kValuePlay);
  CSkinWindow& w = load(object("button", "play", "a", 10, 10, 50, 50,
                               "<left-action>default</left-action><right-action>default</right-action>") +
                        object("button", "play", "b", 100, 10, 50, 50, "<doubleclick-action>default</doubleclick-action>"));
  skinMouseDblClick(w, 20, 20, 1, 0, nullptr, 0);
  EXPECT_EQ(w.getStateInfo(0).lastMouseButton, 1);
  EXPECT_EQ(calls(), QStringList{"press(a,0)"});
  EXPECT_TRUE(obj(0, 1, 1).getStateInfo(0).mouseDown);  // so the following release reaches it
  calls().clear();
  skinMouseUp(w, 20, 20, 1, 0, 0);
  EXPECT_EQ(calls(), QStringList{"release(a,0)"});

  // A double-click action is a press and a release at once; its objects release again with
  // the mouse button, whose action text is empty.
  calls().clear();
  skinMouseDblClick(w, 120, 20, 1, 0, nullptr, 0);
  EXPECT_EQ(calls(), QStringList({"press(b,0)", "release(b,0)"}));
}

TEST_F(SkinMouseTest, ErrorsOfADoubleClickAndTheWheelAreLoggedAsWarnings) {
  CSkinWindow& w = load(object("knob", "effect", "x", 10, 10, 50, 50));
  fakes().failRelativeReads = true;
  skinMouseWheelMove(w, 20, 20, 2, 0, 0);
  EXPECT_EQ(lastLogLine, "Warning: skinMouseWheelMove: Division by zero");
  const auto thrower = setPressAction(kValuePlay, [](ObjectAction&) { throw std::runtime_error("Overflow"); });
  CSkinWindow& w2 = load(object("button", "play", "", 10, 10, 50, 50));
  skinMouseDblClick(w2, 20, 20, 1, 0, nullptr, 0);
  setPressAction(kValuePlay, thrower);
  EXPECT_EQ(lastLogLine, "Warning: skinMouseDblClick: Overflow");
}

// ---- drags ----

TEST_F(SkinMouseTest, KnobsTurnWithTheirSensitivityAndSlidersFollowTheDrag) {
  const int effect = kValueEffect;
  CSkinWindow& w = load(object("knob", "effect", "filter|2", 10, 10, 50, 50) +
                        object("knob", "effect", "", 100, 10, 50, 50) + object("knob", "effect", "zero|0", 200, 10, 50, 50));
  fakes().relative[{effect, "filter"}] = 0.25;
  fakes().relative[{effect, "zero"}] = 0.5;
  for (int x : {20, 120, 220}) {
    skinMouseDown(w, x, 40, 1, 0, nullptr, 0);
    skinMouseMove(w, x, -20, 1, 0, 0);  // 60 px up
    skinMouseUp(w, x, -20, 1, 0, 0);
  }
  EXPECT_EQ(calls(), QStringList({QString("skinSetValueRel(%1,filter,0.75,0)").arg(effect),
                                  QString("skinSetValueRel(%1,,1,0)").arg(effect),
                                  QString("skinSetValueRel(%1,zero,1,0)").arg(effect)}));
}

TEST_F(SkinMouseTest, AnObjectBoundToADeckActsOnItUnderEveryGesture) {
  const int volume = kValueVolumePlayer;
  CSkinWindow& w = load(object("slider", "volume_player", "", 10, 0, 10, 200,
                               "<left-action>default</left-action><player>3</player>"));
  skinMouseDown(w, 15, 100, 1, 0, nullptr, 0);
  skinMouseMove(w, 15, 200, 1, 0, 0);
  skinMouseUp(w, 15, 200, 1, 0, 0);
  skinMouseDblClick(w, 15, 100, 1, 0, nullptr, 1);
  fakes().relative[{volume, ""}] = 0.5;
  skinMouseWheelMove(w, 15, 100, 2, 0, 1);
  for (const QString& c : calls()) EXPECT_TRUE(c.endsWith(",3)")) << c.toStdString();
  EXPECT_EQ(calls().size(), 5);
}

// ---- the wheel ----

TEST_F(SkinMouseTest, TheWheelStepsEachObjectUnderThePointer) {
  const int effect = kValueEffect, volume = kValueVolumePlayer;
  CSkinWindow& w = load(object("knob", "effect", "x|2", 10, 10, 50, 50) +
                        object("slider", "volume_player", "", 10, 10, 50, 50) +
                        object("button", "pause", "", 10, 10, 50, 50) + object("knob", "effect", "y|0", 10, 10, 50, 50));
  fakes().relative[{effect, "x"}] = 0.5;
  fakes().relative[{volume, ""}] = 0.5;
  fakes().relative[{effect, "y"}] = 0.99;
  skinMouseWheelMove(w, 20, 20, 2, 0, 1);
  const double notch = 1.0 / 15;
  EXPECT_EQ(calls(), QStringList({QString("skinSetValueRel(%1,x,%2,1)").arg(effect).arg(testing::noted(0.5 + notch / 2)),
                                  QString("skinSetValueRel(%1,,%2,1)").arg(volume).arg(testing::noted(0.5 + notch)),
                                  QString("skinSetValueRel(%1,y,1,1)").arg(effect)}));
  calls().clear();
  skinMouseWheelMove(w, 20, 20, -2, 4, 1);  // Shift alone: a tenth
  EXPECT_EQ(calls()[1], QString("skinSetValueRel(%1,,%2,1)").arg(volume).arg(testing::noted(0.5 - notch / 10)));
  calls().clear();
  skinMouseWheelMove(w, 20, 20, -2, 5, 1);  // Shift with a button held: a whole step
  EXPECT_EQ(calls()[1], QString("skinSetValueRel(%1,,%2,1)").arg(volume).arg(testing::noted(0.5 - notch)));
}

// ---- hover ----

TEST_F(SkinMouseTest, HoverFollowsThePointerAndOtherWindowsLoseTheirs) {
  CSkinWindow& w = load(object("button", "play", "a", 10, 10, 50, 50));
  QString mainXml = object("button", "play", "m", 10, 10, 50, 50);
  skin.Main.LoadWindow(mainXml, skin, 4);
  CSkinObject& a = obj(0, 1, 1);
  CSkinObject& m = *skin.Main.getTabGroup(0)->getTab(1)->getObj(1);
  skinMouseMove(skin.Main, 20, 20, 0, 0, 0);
  EXPECT_TRUE(m.getStateInfo(0).mouseover);
  skinMouseMove(w, 20, 20, 0, 0, 2);
  EXPECT_TRUE(a.getStateInfo(2).mouseover);
  EXPECT_FALSE(m.getStateInfo(0).mouseover);
  EXPECT_EQ(skin.player.getStateInfo(2).mouseOverObject.get(), &a);
  a.getStateInfo(2).dirty = false;
  skinMouseMove(w, 70, 70, 0, 0, 2);
  EXPECT_FALSE(a.getStateInfo(2).mouseover);
  EXPECT_TRUE(a.getStateInfo(2).dirty);
}

// ---- the title-bar drag ----

class TitleBarDragTest : public SkinMouseTest {
 protected:
  TitleBarDragTest() {
    setSkinCursorSource([this] { return cursor; });
    host.setWindowFlags(Qt::FramelessWindowHint);
    host.resize(200, 100);
    host.move(300, 300);
    screen = host.screen()->geometry();
  }

  // Presses the title bar at cursor start, moves the pointer to end and releases.
  void dragTo(QPoint start, QPoint end, int shift = 0) {
    cursor = start;
    skinMouseDown(window(), 20, 5, 1, shift, &host, 0);
    cursor = end;
    skinMouseMove(window(), 20, 5, 1, shift, 0);
    skinMouseUp(window(), 20, 5, 1, shift, 0);
  }
  CSkinWindow& window() {
    if (!loaded) load(object("button", "titlebar", "", 0, 0, 200, 20));
    loaded = true;
    return skin.player;
  }

  QWidget host;
  QPoint cursor;
  QRect screen;
  bool loaded = false;
};

TEST_F(TitleBarDragTest, TheWindowFollowsThePointerAndSnapsToTheScreenEdges) {
  struct Case {
    int toX, toY, shift;
    QPoint landing;
  } cases[] = {
      {screen.left() + 11, 300, 0, {screen.left(), 300}},
      {screen.left() + 12, 300, 0, {screen.left() + 12, 300}},
      {screen.left() + 11, 300, 1, {screen.left() + 11, 300}},
      {400, screen.top() + 5, 0, {400, screen.top()}},
      {screen.right() + 1 - 200 - 6, screen.bottom() + 1 - 100 + 6, 0,
       {screen.right() + 1 - 200, screen.bottom() + 1 - 100}},
  };
  for (const Case& c : cases) {
    host.move(300, 300);
    // The pointer moves as far as the window's corner should.
    dragTo({1000, 1000}, QPoint(1000 + c.toX - 300, 1000 + c.toY - 300), c.shift);
    EXPECT_EQ(host.pos(), c.landing) << c.toX << "," << c.toY << " shift " << c.shift;
    EXPECT_FALSE(window().getStateInfo(0).Resizing);
  }
}

TEST_F(TitleBarDragTest, ALateConfirmationOfAnEarlierMoveLosesNoStep) {
  // The X server confirms each move later; on a busy machine the confirmation of an earlier
  // step arrives after the next move and sets the window's place back to it.
  cursor = {1000, 1000};
  skinMouseDown(window(), 20, 5, 1, 1, &host, 0);
  QPoint confirmed = host.pos();
  for (int step = 1; step <= 4; ++step) {
    cursor = {1000 - 47 * step, 1000};
    skinMouseMove(window(), 20, 5, 1, 1, 0);
    const QPoint moved = host.pos();
    host.move(confirmed);  // the previous step's confirmation, late
    confirmed = moved;
  }
  skinMouseUp(window(), 20, 5, 1, 1, 0);
  EXPECT_EQ(host.pos(), QPoint(300 - 4 * 47, 300));
}

TEST_F(TitleBarDragTest, ADragEndsWhereItLastPutTheWindowNotWhereTheServerLastConfirmed) {
  SimulatedExactClock clock(1000);
  ScopedExactClock scoped(clock);
  cursor = {1000, 1000};
  skinMouseDown(window(), 20, 5, 1, 0, &host, 0);
  cursor = {1050, 1000};
  skinMouseMove(window(), 20, 5, 1, 0, 0);
  host.move(300, 300);  // the step not confirmed yet: the window reports its earlier place
  clock.advanceMs(10001);
  skinMouseMove(window(), 20, 5, 1, 0, 0);  // the time limit ends the drag, snapping
  EXPECT_FALSE(window().getStateInfo(0).Resizing);
  EXPECT_EQ(host.pos(), QPoint(350, 300));
}

TEST_F(TitleBarDragTest, TheHostsEventsTellWhereThePointerWas) {
  // Handled late, each event still moves the window by where its pointer was, not by where
  // the pointer is by then.
  setSkinCursorSource(nullptr);
  {
    const SkinPointerEvent at({1000, 1000});
    skinMouseDown(window(), 20, 5, 1, 1, &host, 0);
  }
  {
    const SkinPointerEvent at({1030, 990});
    skinMouseMove(window(), 20, 5, 1, 1, 0);
  }
  EXPECT_EQ(host.pos(), QPoint(330, 290));
  {
    const SkinPointerEvent at({1040, 1000});
    skinMouseUp(window(), 20, 5, 1, 1, 0);
  }
  EXPECT_EQ(host.pos(), QPoint(340, 300));
}

TEST_F(TitleBarDragTest, LockedWindowsStayAndTheDragEndsAfterTenSeconds) {
  settings.lockWindows = true;
  dragTo({0, 0}, {50, 50});
  EXPECT_EQ(host.pos(), QPoint(300, 300));
  settings.lockWindows = false;

  SimulatedExactClock clock(1000);
  ScopedExactClock scoped(clock);
  cursor = {0, 0};
  skinMouseDown(window(), 20, 5, 1, 1, &host, 0);
  EXPECT_TRUE(window().getStateInfo(0).Resizing);
  cursor = {10, 0};
  skinMouseMove(window(), 20, 5, 1, 1, 0);
  EXPECT_EQ(host.pos(), QPoint(310, 300));
  clock.advanceMs(10001);
  cursor = {20, 0};
  skinMouseMove(window(), 20, 5, 1, 1, 0);
  EXPECT_EQ(host.pos(), QPoint(310, 300));
  EXPECT_FALSE(window().getStateInfo(0).Resizing);
  skinMouseUp(window(), 20, 5, 1, 1, 0);
}

TEST_F(TitleBarDragTest, AWindowSnapsBelowAnotherVisibleWindow) {
  QWidget* above = frmMain();
  ASSERT_NE(above, nullptr);
  above->setWindowFlags(Qt::FramelessWindowHint);
  above->setGeometry(100, 100, 300, 50);
  above->show();
  host.move(500, 500);
  // Dropped at (108, 158): its left edge lies over the other window, 8 px below it.
  dragTo({0, 0}, {108 - 500, 158 - 500});
  EXPECT_EQ(host.pos(), QPoint(100, 150));
  above->hide();
  unloadMainWindow();
}

}  // namespace
}  // namespace turnova
