// The console window: log lines, the line cap, its buttons, dropped files and the right press.
#include "console/console_controls.h"

#include <QApplication>
#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include "bindings/action_map.h"
#include "bindings/midi_dispatch.h"
#include "bindings/midi_setup_windows.h"
#include "controls/button.h"
#include "menus/popup_menus.h"
#include "platform/forms/prompter.h"
#include "platform/window/console_window.h"
#include "console/status_server.h"
#include "console/web_server.h"
#include "shell/app_globals.h"
#include "shell/folders.h"
#include "shell/settings.h"
#include "shell/log.h"
#include "tests/support/neighbour_calls.h"
#include "shell/shell_test_support.h"
#include "skin/object_ids.h"

namespace turnova {
namespace {

using tnv::platform::PromptAnswer;

// The console window is borrowed from frmConsole(), not created or deleted here, so a test may
// find lines from earlier ones. Expectations therefore count back from the last line, and tests
// that show the window hide it again.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::testApp();
    console = frmConsole();
    ASSERT_NE(console, nullptr);
    neighbourCalls().clear();
  }
  // A confirmed exit sets this program-wide flag; left set, it would spoil the later check that
  // "No" leaves it false.
  void TearDown() override { exitRequested = false; }
  // The window's owner-drawn buttons (they carry no meta-object of their own).
  std::vector<controls::Button*> buttons() const {
    std::vector<controls::Button*> out;
    // The search covers nested children too, and the cast keeps only the console's own button
    // type, dropping the list and its parts.
    for (QWidget* w : console->findChildren<QWidget*>())
      if (auto* b = dynamic_cast<controls::Button*>(w)) out.push_back(b);
    return out;
  }
  tnv::platform::ConsoleWindow* console = nullptr;
};

TEST_F(ConsoleTest, LogLinesAreSelectedAndCappedAtTenThousand) {
  writeLog("abc");
  EXPECT_EQ(console->line(console->lineCount() - 1), ">abc");
  auto* list = console->findChild<QListWidget*>();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->currentRow(), console->lineCount() - 1);
  // The numbers 0 to 10049 come after at least ">abc". With 10000 lines kept, everything older
  // than the last 10000 goes, so "50" is first and "10049" last. addLine stores the text without
  // the ">" that writeLog's lines carry.
  for (int i = 0; i < 10050; ++i) console->addLine(QString::number(i));
  EXPECT_EQ(console->lineCount(), 10000);
  EXPECT_EQ(console->line(0), "50");
  EXPECT_EQ(console->line(9999), "10049");
}

TEST_F(ConsoleTest, ExitAsksFirstAndHideAndDebugButtonsAct) {
  tnv::platform::ScriptedPrompter prompter;
  tnv::platform::ScopedPrompter scoped{prompter};
  // The answers are used up in order: "No" makes the first call return before it logs or sets the
  // flag, "Yes" lets the second go through.
  prompter.answer(PromptAnswer::No);
  prompter.answer(PromptAnswer::Yes);
  consoleExitClicked();
  EXPECT_FALSE(exitRequested);
  consoleExitClicked();
  EXPECT_TRUE(exitRequested);
  EXPECT_EQ(lastLogLine, "Waiting for unload...");

  console->show();
  controls::Button* hide = nullptr;
  controls::Button* debug = nullptr;
  // consoleButton gives its buttons a caption but no object name, so the caption is what tells
  // them apart.
  for (controls::Button* b : buttons()) {
    if (b->Caption() == "Hide Console") hide = b;
    if (b->Caption() == "Debug...") debug = b;
  }
  ASSERT_TRUE(hide && debug);
  QTest::mouseClick(debug, Qt::LeftButton, {}, QPoint(50, 12));
  ASSERT_FALSE(lastShownPopupMenu().items.empty());
  EXPECT_EQ(lastShownPopupMenu().items.front().caption, "Skin Image Info");
  frmMenus::Hide();
  // A right press on "Debug..." shows the MIDI device setup window and no menu.
  frmMidi2().hide();
  // The record of the last menu still holds the one from the left click, so only its counter can
  // show that the right press opened no other.
  const int menusShown = lastShownPopupMenu().timesShown;
  QTest::mousePress(debug, Qt::RightButton, {}, QPoint(50, 12));
  QTest::mouseRelease(debug, Qt::RightButton, {}, QPoint(50, 12));
  EXPECT_TRUE(frmMidi2().isVisible());
  EXPECT_EQ(lastShownPopupMenu().timesShown, menusShown);
  frmMidi2().hide();
  QTest::mouseClick(hide, Qt::LeftButton, {}, QPoint(50, 12));
  EXPECT_FALSE(console->isVisible());
}

// The caption names the program and its build; the window is a tool window at the lower left
// of the work area.
TEST_F(ConsoleTest, CaptionAndPlace) {
  EXPECT_EQ(console->windowTitle(), appName + " #" + QString::number(programVersion.revision));
  EXPECT_TRUE(console->windowFlags().testFlag(Qt::Tool));
  EXPECT_FALSE(console->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(console->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  console->show();
  // The first show queues the final placement with a zero timer, once the frame is known; it runs
  // only when events are processed, so the geometry is read after that.
  QApplication::processEvents();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(console->frameGeometry().left(), area.left() + 5);
  // QRect's bottom is its last row, one less than top plus height. With a work area ending at row
  // 599 and a frame 200 high, placeConsole moves to 599 + 1 - 10 - 200 = 390, and the frame ends
  // at row 589.
  EXPECT_EQ(console->frameGeometry().bottom(), area.bottom() - 10);
  console->hide();
}

TEST_F(ConsoleTest, DroppedFilesAreLoggedWithFullPaths) {
  QTemporaryDir dir;
  setLogFolder(dir.path());
  EXPECT_TRUE(console->findChild<QListWidget*>()->viewport()->acceptDrops());
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/music/a b.mp3"), QUrl::fromLocalFile("/music/Café.flac"),
                QUrl::fromLocalFile("/x/y.wav")});
  consoleFilesDropped(data);
  // One line is logged for each local file in the order of the URLs, so the three paths are the
  // last three lines.
  const int n = console->lineCount();
  EXPECT_EQ(console->line(n - 3), ">/music/a b.mp3");
  EXPECT_EQ(console->line(n - 2), QString(">/music/Café.flac"));
  EXPECT_EQ(console->line(n - 1), ">/x/y.wav");
  EXPECT_TRUE(testing::readAll(logFilePath()).contains("/music/Caf\xC3\xA9.flac"));
  // Logging leaves the temporary folder before dir deletes it at the end of the test.
  setLogFolder(QString());

}

TEST_F(ConsoleTest, ARealMiddlePressAtXRunsThatActionMapEntryOnce) {
  QStringList presses;
  setMidiButtonPress([&](int released, int valueId, const QString&, int) {
    presses << QStringLiteral("%1 %2").arg(released).arg(valueId);
  });
  clearActionMap();
  // The cast gives the list one element type, int. The entries pushed after the clear take indexes
  // 1 to 3, so x = 2 runs kValuePlay + 1.
  for (int value : {int(kValuePlay), kValuePlay + 1, kValuePlay + 2}) {
    ActionMapEntry e;
    e.inputKind = 1;
    e.objType = kTypeButton;
    e.objValue = value;
    e.normValue = 1.0;
    actionMap.push_back(e);
  }
  console->show();
  auto middle = [&](QWidget* on, int x) {
    presses.clear();
    // QTest marks its events as spontaneous, so they pass the filter's check like presses from the
    // window system.
    QTest::mousePress(on, Qt::MiddleButton, {}, QPoint(x, 5));
    QTest::mouseRelease(on, Qt::MiddleButton, {}, QPoint(x, 5));
    return presses;
  };
  // One run of a button binding: its press and its release.
  const auto ran = [](int value) { return QStringList{QStringLiteral("0 %1").arg(value), QStringLiteral("-1 %1").arg(value)}; };
  EXPECT_EQ(middle(console, 2), ran(kValuePlay + 1));
  // 0 and -3 lie below the first entry, 4 above the last of three.
  for (int x : {0, -3, 4}) EXPECT_EQ(middle(console, x), QStringList()) << x;
  // Over the log list the position still counts from the window's left edge.
  auto* list = console->findChild<QListWidget*>();
  const int listLeft = list->viewport()->mapTo(console, QPoint(0, 0)).x();
  // The x handed to the viewport is negative, since the list starts more than 3 px from the
  // window's edge; mapTo adds listLeft back and the filter gets 3.
  EXPECT_EQ(middle(list->viewport(), 3 - listLeft), ran(kValuePlay + 2));
  // A press another program or our own code sends, not the window system, runs nothing.
  presses.clear();
  QMouseEvent sent(QEvent::MouseButtonPress, QPointF(2, 5), QPointF(2, 5), Qt::MiddleButton, Qt::MiddleButton,
                   Qt::NoModifier);
  // sendEvent clears the spontaneous mark, so the same press at x = 2 that ran an entry above is
  // passed over.
  QApplication::sendEvent(console, &sent);
  EXPECT_EQ(presses, QStringList());
  console->hide();
  clearActionMap();
  // The handler holds a reference to presses, so it must be removed before that list goes out of
  // scope.
  setMidiButtonPress(nullptr);
}

// Only a right press on the window's own surface restarts the servers: one on the log list or
// on a button does not.
TEST_F(ConsoleTest, ARightPressOnTheSurfaceStartsBothServersAgain) {
  QTemporaryDir dir;
  settingsDir = dir.path();
  // Port 0 lets the system pick a free port, so the test needs no fixed one; a listening port of 0
  // below means that the server is not listening.
  settings.webServerPort = 0;
  settings.statusServerPort = 0;
  stopWebServer();
  stopStatusServer();
  console->show();
  auto* list = console->findChild<QListWidget*>();
  QTest::mousePress(list->viewport(), Qt::RightButton, {}, QPoint(20, 20));
  ASSERT_FALSE(buttons().empty());
  // A press the button ignores would travel up to the window, where childAt still finds the button
  // and keeps the servers from restarting.
  QTest::mousePress(buttons().front(), Qt::RightButton, {}, QPoint(20, 10));
  EXPECT_EQ(webServerListeningPort(), 0);
  EXPECT_EQ(statusServerListeningPort(), 0);
  // Left of the list, within the window's margin.
  const QPoint surface(2, list->geometry().center().y());
  // The filter makes this same childAt check; x = 2 falls in the layout's left margin of 8 px.
  ASSERT_EQ(console->childAt(surface), nullptr);
  QTest::mousePress(console, Qt::RightButton, {}, surface);
  EXPECT_NE(webServerListeningPort(), 0);
  EXPECT_NE(statusServerListeningPort(), 0);
  // Now both servers already run: the web server closes and listens again, and both must still be
  // listening afterwards.
  consoleRightPressed();
  EXPECT_NE(webServerListeningPort(), 0);
  EXPECT_NE(statusServerListeningPort(), 0);
  console->hide();
  stopWebServer();
  stopStatusServer();
  settings = Settings{};
}

}  // namespace
}  // namespace turnova
