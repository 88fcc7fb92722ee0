// A skin folder loaded from disk over the recording control surface, its showings put on a real
// X server as top-level windows updated every frame: placement and window kinds read back with
// xwininfo and xprop, the screen with import, and xdotool's clicks, drag, wheel and typing
// judged by the lines the surface logged.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <functional>
#include <fstream>
#include <memory>
#include <tuple>

#include "../../tests/support/ci_skip.h"
#include "platform/gdi/gdi_objects.h"
#include "tests/support/xvfb_application.h"
#include "skin/skin_test_support.h"
#include "skin/skin_top_window.h"

namespace deckcore {
namespace {

using turnova::testing::XvfbApplication;

// Blocks the GUI thread for up to 20 seconds, so no frame is drawn meanwhile. A program that can't
// start gives an empty string, and its error output is not returned.
QString run(const QString& program, const QStringList& arguments) {
  QProcess p;
  p.start(program, arguments);
  p.waitForFinished(20000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

// Runs the event loop until the condition holds (polled), at most the limit.
bool waitFor(const std::function<bool()>& condition, int limitMs = 15000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (std::chrono::steady_clock::now() < end) {
    // Lets the frame timer and the waiting X events run; without it, a condition that depends on
    // them would never change.
    QApplication::processEvents();
    if (condition()) return true;
    QThread::msleep(10);
  }
  // One last look, so that a condition that came true during the final sleep still counts.
  return condition();
}

// Takes the first line that starts with the key and reads the number after its colon, so "Absolute
// upper-left X:  50" gives 50. A missing key gives -100000, which no expected position can equal.
int xwininfoValue(const QString& info, const QString& key) {
  for (const QString& line : info.split('\n'))
    if (line.trimmed().startsWith(key)) return line.section(':', 1).trimmed().toInt();
  return -100000;
}

// Input arrives through the X server some time after xdotool has returned, so each step waits for
// its lines in the surface's log before the next one begins. Sending steps back to back could
// merge or reorder what the windows see.
TEST(SkinTopWindowOnXvfb, ShowingsStandWhereTheSkinPutsThemAndTakeInput) {
  XvfbApplication xvfb("1280x800");
  if (!xvfb.available()) {
    // With CI set, a missing server is a failure, so the test can't drop out there unnoticed. The
    // tools below are treated the same way.
    if (qEnvironmentVariableIsSet("CI")) FAIL() << "no Xvfb";
    TNV_SKIP_UNLESS_CI() << "no Xvfb";
  }
  // The lookup goes through sh because command is built into the shell; a nonzero exit status
  // means the tool was not found.
  for (const char* tool : {"xdotool", "xwininfo", "xprop", "import"})
    if (QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("command -v %1 >/dev/null").arg(tool)}) != 0) {
      if (qEnvironmentVariableIsSet("CI")) FAIL() << "no " << tool;
      TNV_SKIP_UNLESS_CI() << "no " << tool;
    }
  testing::ScratchFolder root;
  ASSERT_TRUE(testing::writePng(root / "skins/dark/deck.png", 300, 120, 0xFF204080u));
  ASSERT_TRUE(testing::writePng(root / "skins/dark/mainbg.png", 200, 100, 0xFF802020u));
  {
    // With the origin set below, the decks cover x 50 to 350 and 440 to 740 at the top, and main
    // starts at 640,400. No two windows overlap, so every sampled pixel and click belongs to one
    // window.
    std::string skinText =
        "<info><name>dark</name></info>"
        "<playerwindow><background>deck</background>"
        "<startposition_1><x>10</x><y>20</y></startposition_1><startposition_2><x>400</x><y>20</y></startposition_2>"
        "<object><name>play</name><type>button</type><value>play</value><left-action>default</left-action>"
        "<position><x>20</x><y>20</y><width>60</width><height>30</height></position></object>"
        "<object><name>handle</name><type>moveable</type><value>volume</value><left-action>default</left-action>"
        "<position><x>150</x><y>60</y><width>40</width><height>30</height></position></object></playerwindow>"
        "<main><background>mainbg</background><startposition_1><x>600</x><y>400</y></startposition_1></main>";
    std::filesystem::create_directories(root / "skins");
    // The temporary stream is closed at the end of this statement, so the whole text is on disk
    // before load reads it.
    std::ofstream(root / "skins/dark.xml") << skinText;
  }
  testing::FakeSkinInterface surface(testing::vocabularyFolder());
  Skin skin(&surface);
  ::testing::internal::CaptureStdout();
  // What load prints is captured and dropped, which keeps it out of the test's output.
  skin.load(root / "skins/dark.xml");
  ::testing::internal::GetCapturedStdout();
  // Moves every window right by 40: the decks from 10 and 400 to 50 and 440, main from 600 to 640.
  // The y values stay as written in the skin.
  skin.originX = 40;
  SkinWindow* player = skin.getWindow("player");
  SkinWindow* main = skin.getWindow("main");
  ASSERT_NE(player, nullptr);
  ASSERT_NE(main, nullptr);
  // At zoom 1 a skin unit is one screen pixel, so the numbers in the skin text can be compared
  // directly with those on the screen.
  player->zoom = main->zoom = 1;

  // One top-level window for each slot that loading left shown. The vector is declared after skin
  // and surface and before the timer, so on an early return the timer goes first, then the
  // windows, then what they point to.
  std::vector<std::unique_ptr<SkinTopWindow>> showings;
  for (const auto& w : skin.windows)
    for (int slot = 0; slot < 4; ++slot)
      if (w->states[static_cast<std::size_t>(slot)].shown) showings.push_back(std::make_unique<SkinTopWindow>(&skin, w.get(), slot));
  QTimer frames;
  // The timer fires only while events are processed, so frames run inside waitFor and stand still
  // while an outside program is being waited for.
  QObject::connect(&frames, &QTimer::timeout, [&] {
    for (const auto& s : showings) s->update();
  });
  frames.start(20);
  SkinTopWindow* deck0 = nullptr;
  SkinTopWindow* deck1 = nullptr;
  SkinTopWindow* mainWindow = nullptr;
  for (const auto& s : showings) {
    if (s->window() == player && s->slot() == 0) deck0 = s.get();
    if (s->window() == player && s->slot() == 1) deck1 = s.get();
    if (s->window() == main) mainWindow = s.get();
  }
  // A slot that was not shown leaves its pointer null, and the test has to stop here before using
  // it.
  ASSERT_TRUE(deck0 && deck1 && mainWindow);
  ASSERT_TRUE(waitFor([&] { return deck0->isVisible() && deck1->isVisible() && mainWindow->isVisible() && deck0->frameDraws > 0; }));

  // Placement: slot position times the display scale, from the origin.
  for (const auto& [showing, x, y] : {std::tuple{deck0, 50, 20}, std::tuple{deck1, 440, 20}, std::tuple{mainWindow, 640, 400}}) {
    const QString id = QString::number(showing->winId());
    // Polled, because the X server applies a move some time after it was requested. The copies x =
    // x and y = y are there because C++17 lambdas can't capture structured bindings directly.
    ASSERT_TRUE(waitFor([&, x = x, y = y] {
      const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
      return xwininfoValue(info, QStringLiteral("Absolute upper-left X")) == x &&
             xwininfoValue(info, QStringLiteral("Absolute upper-left Y")) == y;
    })) << run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}).toStdString();
    // The property is printed as a list after an equals sign, so searching for the sign together
    // with a type checks the first entry only.
    const QString type = run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_WINDOW_TYPE")});
    // Tool windows name the utility type first: window managers give them no taskbar entry.
    EXPECT_EQ(type.contains(QStringLiteral("= _NET_WM_WINDOW_TYPE_NORMAL")), showing == mainWindow) << type.toStdString();
    EXPECT_EQ(type.contains(QStringLiteral("= _NET_WM_WINDOW_TYPE_UTILITY")), showing != mainWindow) << type.toStdString();
  }

  // The screen shows each background where the skin puts it, and the button drawn over it.
  Picture deck, mainPicture;
  // The same files read through Picture give the expected colours, so none has to be written out
  // here.
  deck.loadFile(root / "skins/dark/deck.png");
  mainPicture.loadFile(root / "skins/dark/mainbg.png");
  ASSERT_FALSE(deck.empty() || mainPicture.empty());
  const QString shotFile = QString::fromStdString(root / "shot.png");
  // Capturing the root window makes picture coordinates equal to screen coordinates.
  ASSERT_EQ(QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shotFile}), 0);
  const QImage shot(shotFile);
  ASSERT_FALSE(shot.isNull());
  // The mask removes the alpha byte and leaves red, green and blue in the low 24 bits.
  const auto screenAt = [&](int x, int y) { return shot.pixel(x, y) & 0xFFFFFFu; };
  const auto pictureAt = [](const Picture& p, int x, int y) {
    // A Picture's pixel is stored blue first, then green and red, so the bytes are put together in
    // the order that screenAt returns.
    const uint8_t* px = p.pixelAt(x, y);
    return static_cast<unsigned>(px[2]) << 16 | static_cast<unsigned>(px[1]) << 8 | px[0];
  };
  // Each sum is the window's place plus a point in its background. The point 250,100 is clear of
  // the button (x 20 to 80) and of the handle (x 150 to 190), so nothing is drawn over it.
  EXPECT_EQ(screenAt(50 + 250, 20 + 100), pictureAt(deck, 250, 100));
  EXPECT_EQ(screenAt(440 + 5, 20 + 5), pictureAt(deck, 5, 5));
  EXPECT_EQ(screenAt(640 + 150, 400 + 80), pictureAt(mainPicture, 150, 80));
  // The point 40,30 lies inside the button, which the surface paints in a colour of its own for
  // each object.
  EXPECT_EQ(tnv::gdi::colourOf(screenAt(50 + 40, 20 + 30)), testing::FakeSkinInterface::colourOf(player->findObject("play")));

  // Input through xdotool on slot 0's deck window.
  surface.events.clear();
  const QString id = QString::number(deck0->winId());
  const auto xdotool = [](const QStringList& arguments) { QProcess::execute(QStringLiteral("xdotool"), arguments); };
  // With --window the coordinates count from the window's top left, so 40,30 hits the button and
  // the log shows the same numbers.
  xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), id, QStringLiteral("40"), QStringLiteral("30")});
  xdotool({QStringLiteral("click"), QStringLiteral("1")});
  ASSERT_TRUE(waitFor([&] { return surface.eventsOf("action").size() >= 2; }));
  // Comparing the whole list also catches a line too many.
  EXPECT_EQ(surface.eventsOf("action"), (std::vector<std::string>{"action play at 40,30 kind 1 button 1 player 0 released 0",
                                                                  "action play at 40,30 kind 1 button 1 player 0 released 1"}));
  xdotool({QStringLiteral("click"), QStringLiteral("4")});  // the wheel, one notch up
  ASSERT_TRUE(waitFor([&] { return !surface.eventsOf("wheel").empty(); }));
  EXPECT_EQ(surface.eventsOf("wheel"), (std::vector<std::string>{"wheel play at 40,30 notches 1"}));
  xdotool({QStringLiteral("type"), QStringLiteral("--window"), id, QStringLiteral("ab")});
  xdotool({QStringLiteral("key"), QStringLiteral("--window"), id, QStringLiteral("Return")});
  // Each letter gives three lines (down, character, up) and Return only two, as it brings no
  // character: 3 + 3 + 2 = 8.
  ASSERT_TRUE(waitFor([&] { return surface.eventsOf("key").size() >= 8; }));
  EXPECT_EQ(surface.eventsOf("key"), (std::vector<std::string>{
                                         "key 65 data 0 down on play player 0", "key 0 data 97 down on play player 0",
                                         "key 65 data 0 up on play player 0", "key 66 data 0 down on play player 0",
                                         "key 0 data 98 down on play player 0", "key 66 data 0 up on play player 0",
                                         "key 13 data 0 down on play player 0", "key 13 data 0 up on play player 0"}));

  // The moveable dragged by 30 px: its press, the held moves and its release.
  surface.events.clear();
  xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), id, QStringLiteral("160"), QStringLiteral("70")});
  // Waits until the pointer has reached the handle, so that the press can't be taken at the old
  // place. Lines logged on the way are cleared next.
  ASSERT_TRUE(waitFor([&] { return player->findObject("handle")->states[0].mouseOver; }));
  surface.events.clear();
  xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
  // The press has to be handled at 160,70 before the pointer moves on, since the drag is measured
  // from there.
  ASSERT_TRUE(waitFor([&] { return surface.eventsOf("action").size() == 1; }));
  xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), id, QStringLiteral("190"), QStringLiteral("70")});
  ASSERT_TRUE(waitFor([&] { return !surface.eventsOf("drag").empty(); }));
  xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
  ASSERT_TRUE(waitFor([&] { return surface.eventsOf("action").size() == 2; }));
  // The release is at 190, the right edge of the handle's starting place (150 + 40), and still
  // goes to the handle that was pressed.
  EXPECT_EQ(surface.eventsOf("action"), (std::vector<std::string>{"action handle at 160,70 kind 1 button 1 player 0 released 0",
                                                                  "action handle at 190,70 kind 1 button 1 player 0 released 1"}));
  EXPECT_EQ(surface.eventsOf("drag"), (std::vector<std::string>{"drag handle 160,70 to 190,70 kind 1 buttons 1 player 0"}));
  // No further update is wanted while the showings are being taken down.
  frames.stop();
}

}  // namespace
}  // namespace deckcore
