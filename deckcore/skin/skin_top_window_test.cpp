// A skin window's top-level window offscreen, fed synthetic Qt events: double clicks, the Alt
// latch, keys and typed text, tooltips, closing and the popup's focus loss.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include "skin/skin_test_support.h"
#include "skin/skin_top_window.h"

namespace deckcore {
namespace {

// Kept past the end of main: destroyed among the exit handlers it would outlive Qt's own.
QApplication& application() {
  // Qt picks its platform plugin while the QApplication is being constructed, so the variable has
  // to be set first. A value already in the environment is left as it is.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication keeps referring to argc and argv for as long as it lives, so both are static, and
  // the array ends with the null pointer that argv needs.
  static int argc = 1;
  static char name[] = "skin_top_window_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// One window holding a 50 by 50 button b at its origin, shown for slot 0. Events go through
// sendEvent, which returns after they are handled, so a test can read the surface's log on the
// next line.
struct Showing {
  Showing() {
    // Qt needs its application object before any widget is constructed, and top is a QWidget.
    application();
    window = skin.addWindow(std::make_unique<SkinWindow>(
        &skin,
        "<object><name>b</name><type>button</type><value>play</value><left-action>default</left-action>"
        "<doubleclick-action>default</doubleclick-action><tooltip>" + std::string(100, 't') + "</tooltip>"
        "<position><x>0</x><y>0</y><width>50</width><height>50</height></position></object>",
        "w"));
    window->states[0].shown = true;
    top = std::make_unique<SkinTopWindow>(&skin, window, 0);
    // The Alt latch then reads now, and a test passes time by adding to it instead of sleeping.
    // The lambda holds this, so a Showing has to stay where it was built.
    top->clock = [this] { return now; };
  }
  void mouse(QEvent::Type type, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // The point 10,10 lies inside b, and the logged lines repeat it. The button is passed both as
    // the one that changed and as the one held, even for a release.
    QMouseEvent e(type, QPointF(10, 10), top->mapToGlobal(QPointF(10, 10)), button, button, modifiers);
    QApplication::sendEvent(top.get(), &e);
  }
  void key(QEvent::Type type, int qtKey, const QString& text, bool repeat = false) {
    // The modifiers are none even for the Alt key itself, so an Alt seen in a later mouse line can
    // only come from the latch.
    QKeyEvent e(type, qtKey, Qt::NoModifier, text, repeat);
    QApplication::sendEvent(top.get(), &e);
  }

  // The order of these members matters: skin takes the address of surface, and top points to both
  // skin and window. Destruction runs backwards, so top goes before what it points to.
  testing::FakeSkinInterface surface{testing::vocabularyFolder()};
  Skin skin{&surface};
  SkinWindow* window;
  std::unique_ptr<SkinTopWindow> top;
  std::chrono::steady_clock::time_point now{};
};

TEST(SkinTopWindow, MouseAndTheAltLatch) {
  Showing s;
  s.mouse(QEvent::MouseButtonDblClick, Qt::LeftButton);
  s.mouse(QEvent::MouseButtonRelease, Qt::LeftButton);
  // A double click logs two lines, an ordinary press with button 1 and then button 4, and the
  // release comes back as button 1.
  EXPECT_EQ(s.surface.eventsOf("action"), (std::vector<std::string>{"action b at 10,10 kind 1 button 1 player 0 released 0",
                                                                    "action b at 10,10 kind 1 button 4 player 0 released 0",
                                                                    "action b at 10,10 kind 1 button 1 player 0 released 1"}));
  // Alt is tapped anew in each round. Five seconds after the tap the press still carries keys 4,
  // after twelve it no longer does, so the latch runs out somewhere between.
  for (const auto& [seconds, line] : {std::pair{12, "action b at 10,10 kind 1 button 1 player 0 released 0"},
                                      std::pair{5, "action b at 10,10 kind 1 button 1 player 0 released 0 keys 4"}}) {
    s.surface.events.clear();
    s.key(QEvent::KeyPress, Qt::Key_Alt, QString());
    s.key(QEvent::KeyRelease, Qt::Key_Alt, QString());
    s.now += std::chrono::seconds(seconds);
    s.mouse(QEvent::MouseButtonPress, Qt::LeftButton);
    EXPECT_EQ(s.surface.eventsOf("action").at(0), line) << seconds;
    // Ends the press, so the next round doesn't start with a button held.
    s.mouse(QEvent::MouseButtonRelease, Qt::LeftButton);
  }
}

TEST(SkinTopWindow, KeysTypedTextTooltipsAndClosing) {
  Showing s;
  s.mouse(QEvent::MouseButtonPress, Qt::LeftButton);  // focuses the button
  s.surface.events.clear();
  s.key(QEvent::KeyPress, Qt::Key_A, QStringLiteral("a"));
  s.key(QEvent::KeyPress, Qt::Key_A, QStringLiteral("a"), true);  // held: one press only
  s.key(QEvent::KeyRelease, Qt::Key_A, QStringLiteral("a"));
  s.key(QEvent::KeyPress, Qt::Key_Return, QStringLiteral("\r"));
  s.key(QEvent::KeyPress, Qt::Key_Escape, QString(QChar(27)));
  // A character beyond 16 bits takes two units in a QString, yet has to arrive as the single data
  // value 128512.
  s.key(QEvent::KeyPress, 0, QString::fromUtf8("\xF0\x9F\x98\x80"));
  // A typed letter gives two lines, its key code with data 0 and then key 0 with the character as
  // data. Return and Escape carry text too but give only the key line.
  EXPECT_EQ(s.surface.eventsOf("key"), (std::vector<std::string>{
                                           "key 65 data 0 down on b player 0", "key 0 data 97 down on b player 0",
                                           "key 65 data 0 up on b player 0", "key 13 data 0 down on b player 0",
                                           "key 27 data 0 down on b player 0", "key 0 data 128512 down on b player 0"}));

  QHelpEvent help(QEvent::ToolTip, QPoint(10, 10), s.top->mapToGlobal(QPoint(10, 10)));
  QApplication::sendEvent(s.top.get(), &help);
  // The button's tooltip has 100 characters, and 79 of them are shown.
  EXPECT_EQ(s.top->shownTooltip, QString(79, 't'));

  s.surface.events.clear();
  QCloseEvent close;
  QApplication::sendEvent(s.top.get(), &close);
  // The event is refused, so Qt leaves the window open; the request reaches the surface as a press
  // and release of value 16 instead.
  EXPECT_FALSE(close.isAccepted());
  EXPECT_EQ(s.surface.eventsOf("action"), (std::vector<std::string>{"action value 16  player 0 released 0 button 1",
                                                                    "action value 16  player 0 released 1 button 1"}));
}

TEST(SkinTopWindow, ListRowsDroppedOnAnotherShowing) {
  Showing s;
  SkinWindow* other = s.skin.addWindow(std::make_unique<SkinWindow>(
      &s.skin, "<object><name>target</name><position><x>0</x><y>0</y><width>90</width><height>90</height></position></object>",
      "other"));
  other->states[2].shown = true;
  other->states[2].x = 300;
  // Shown for slot 2 while the drag starts in slot 0, so the expected line proves that the drop
  // takes the player of the showing under the pointer.
  SkinTopWindow b(&s.skin, other, 2);
  s.top->update();
  // Puts b at its place on the screen, which mapToGlobal below depends on.
  b.update();
  ASSERT_TRUE(b.isVisible());
  s.surface.dragging = true;
  s.surface.dragList = {"/music/row.mp3"};
  const QPointF global = b.mapToGlobal(QPointF(25, 35));
  // The release goes to the window where the drag began, with a local position outside it; only
  // the global point leads to b, where it is 25,35 again.
  QMouseEvent release(QEvent::MouseButtonRelease, s.top->mapFromGlobal(global), global, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(s.top.get(), &release);
  EXPECT_EQ(s.surface.eventsOf("drop"), (std::vector<std::string>{"drop on target player 2 at 25,35: /music/row.mp3"}));
  EXPECT_FALSE(s.surface.dragging);
}

TEST(SkinTopWindow, ThePopupHidesAfterLosingFocus) {
  Showing s;
  // The name is changed after top was built, so the popup behaviour has to follow the window's
  // current name.
  s.window->name = "_popupwindow";
  s.top->update();
  EXPECT_TRUE(s.top->isVisible());
  EXPECT_EQ(s.top->frameDraws, 1);
  s.top->update();
  EXPECT_EQ(s.top->frameDraws, 1);  // nothing changed: nothing drawn or copied
  EXPECT_EQ(s.top->frameBlits, 1);
  QFocusEvent out(QEvent::FocusOut);
  QApplication::sendEvent(s.top.get(), &out);
  // Losing the focus hides nothing by itself. The next update hides the window and clears the
  // slot's shown flag.
  EXPECT_TRUE(s.top->isVisible());
  s.top->update();
  EXPECT_FALSE(s.top->isVisible());
  EXPECT_FALSE(s.window->states[0].shown);
}

}  // namespace
}  // namespace deckcore
