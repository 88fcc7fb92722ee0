// The control surface's dialogs on a real X server (1280x720 with a 40-pixel panel at the
// bottom), with the machine's own monitors and cursor and the Qt prompter itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <functional>
#include <thread>

#include "devices/skin_interface.h"
#include "devices/testing/recording_skin_interface.h"
#include "tests/support/xvfb_application.h"
#include "skin/skin.h"
#include "../../tests/support/ci_skip.h"

namespace deckcore {
namespace {

using turnova::testing::XvfbApplication;

// Waits until the tool has ended, but the X server may deliver the resulting events later, so
// callers settle or poll afterwards. The exit code is dropped.
void xdotool(const QStringList& arguments) { QProcess::execute(QStringLiteral("xdotool"), arguments); }

// Turns the event loop until `reached` holds or 30 s have passed (a loaded machine delivers X
// events late); true when it holds.
bool processUntil(const std::function<bool()>& reached) {
  QElapsedTimer waited;
  waited.start();
  // The condition is tested before the clock, so one that already holds returns true without
  // turning the event loop.
  while (!reached()) {
    if (waited.elapsed() > 30000) return false;
    QApplication::processEvents();
    QThread::msleep(5);
  }
  return true;
}

// Hidden boxes are passed over, so null means that no question is on screen, even if an answered
// box has not been deleted yet.
QMessageBox* openQuestion() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
  return nullptr;
}

class SurfaceOnXvfb : public ::testing::Test {
 protected:
  // One server serves the whole suite, since starting it for each test would be slow. The second
  // argument is the work area: 720 less the 40-pixel panel leaves a bottom of 680.
  static void SetUpTestSuite() { xvfb = new XvfbApplication("1280x720", "0,0,1280,680"); }
  static void TearDownTestSuite() { delete xvfb; }
  void SetUp() override {
    // On CI the install script provides both tools, so missing ones fail there.
    const bool ci = qEnvironmentVariableIsSet("CI");
    // A fatal failure or a skip in SetUp keeps the test body from running, so the tests can count
    // on the server and the tool being there.
    if (!xvfb->available()) {
      if (ci) FAIL() << "no Xvfb";
      TNV_SKIP_UNLESS_CI() << "no Xvfb";
    }
    // QProcess::execute returns a negative number when the program cannot be started or crashes,
    // so comparing with 0 covers a missing tool as well as a failing one.
    if (QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("version")}) != 0) {
      if (ci) FAIL() << "no xdotool";
      TNV_SKIP_UNLESS_CI() << "no xdotool";
    }
  }
  static XvfbApplication* xvfb;
};
XvfbApplication* SurfaceOnXvfb::xvfb = nullptr;

TEST_F(SurfaceOnXvfb, PopupWindowNearTheBottomLiesInTheWorkArea) {
  testing::RecordingSkinInterface surface;
  Skin skin(&surface);
  SkinWindow* popup = skin.addWindow(std::make_unique<SkinWindow>());
  popup->name = "_popupwindow";
  popup->addTabGroup(std::make_unique<SkinTabGroup>())->addTab(std::make_unique<SkinTab>());
  // y = 700 lies inside the panel, which covers 680 to 720, so a popup opened at the pointer has
  // to be moved up.
  xdotool({"mousemove", "300", "700"});
  XvfbApplication::settle();
  MonitorRect area;
  ASSERT_TRUE(surface.system().workAreaAt(300, 700, area));
  EXPECT_EQ(area.bottom, 680);

  surface.showPopupWindow(nullptr, 0, 0, 0, 200, 150, false);
  ASSERT_TRUE(popup->states[0].shown);
  // The skin engine's windows are not on screen yet: a bare window stands at the place the
  // interface gave the popup, and the server reports where it is.
  QWidget shown(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
  // The popup's position is relative to the skin's origin, so the origin is added to get screen
  // coordinates. With the window manager bypassed, no frame or placement rule shifts the window
  // before it is read back.
  shown.setGeometry(static_cast<int>(popup->states[0].x + skin.originX),
                    static_cast<int>(popup->states[0].y + skin.originY), static_cast<int>(popup->width),
                    static_cast<int>(popup->height));
  shown.show();
  XvfbApplication::settle();
  const turnova::testing::XRect r = turnova::testing::readBack(&shown);
  EXPECT_TRUE(r.mapped);
  EXPECT_EQ(r.x, 300);
  // 680 - 150 = 530: the popup's bottom edge rests on the work area's bottom, while x stays at the
  // pointer's 300.
  EXPECT_EQ(r.y, 530);
  EXPECT_LE(r.y + r.height, 680);
  EXPECT_EQ(r.height, 150);
}

TEST_F(SurfaceOnXvfb, YesNoQuestionStaysNonModalAndReturnRunsItsActionOnce) {
  testing::RecordingSkinInterface surface;
  const int play = surface.getValueId("play");
  surface.askYesNo(play, "go", 1, "Proceed?");
  int frames = 0;
  // Stands for one turn of the program's frame loop, which has to go on while the question is
  // open.
  const auto frame = [&] {
    QApplication::processEvents();
    ++frames;
    QThread::msleep(5);
  };
  QMessageBox* box = nullptr;
  // The box is not expected to exist as soon as askYesNo returns, so frames are turned until it
  // shows; on a timeout the pointer stays null and the assertion below ends the test.
  processUntil([&] {
    frame();
    return (box = openQuestion()) != nullptr;
  });
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->windowModality(), Qt::NonModal);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  const int framesWhenShown = frames;
  for (int i = 0; i < 20; ++i) frame();
  EXPECT_EQ(frames, framesWhenShown + 20);  // the frame loop keeps turning
  // Showing the question must not run its action; that waits for the answer.
  EXPECT_TRUE(surface.actions.empty());

  XvfbApplication::settle();
  // Keys go to the window with the X focus, so the box is given the focus, and --sync waits until
  // it has it, before Return is sent.
  xdotool({"windowfocus", "--sync", QString::number(box->winId())});
  XvfbApplication::settle();
  xdotool({"key", "Return"});
  processUntil([&] {
    frame();
    return surface.actions.size() >= 2;
  });
  // Waiting for two actions would miss a third, so twenty more frames are turned before the exact
  // count is checked.
  for (int i = 0; i < 20; ++i) frame();
  ASSERT_EQ(surface.actions.size(), 2u);  // one press and its release
  EXPECT_EQ(surface.actions[0].specifier, "go");
  EXPECT_EQ(surface.actions[0].released, 0);
  EXPECT_EQ(surface.actions[1].released, 1);
  // The actions have to arrive on the thread that turns the frames, not on a helper thread of the
  // dialog.
  for (const auto& a : surface.actions) EXPECT_EQ(a.thread, std::this_thread::get_id());
  EXPECT_EQ(openQuestion(), nullptr);
}


// The lines the stand-in xdg-open wrote, after waiting for the expected count (it runs detached).
QStringList xdgOpenCalls(const QString& log, int expected) {
  QStringList lines;
  processUntil([&] {
    QFile f(log);
    // The log does not exist before the first call; a failed open leaves the list empty and the
    // wait goes on.
    if (f.open(QIODevice::ReadOnly))
      lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.size() >= expected;
  });
  // The wait ends at the expected count, so this pause and the second read are what reveal a
  // surplus call.
  QThread::msleep(200);  // nothing more arrives
  QFile f(log);
  if (f.open(QIODevice::ReadOnly)) lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  return lines;
}

TEST_F(SurfaceOnXvfb, DesktopServicesStartXdgOpenWithOneArgument) {
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const QString log = scratch.filePath(QStringLiteral("calls.log"));
  const QString bin = scratch.filePath(QStringLiteral("bin"));
  QDir().mkpath(bin);
  QFile script(bin + QStringLiteral("/xdg-open"));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  // Each call writes its argument count and its first argument. A line starting with "1|"
  // therefore proves that the whole address or path came as a single argument.
  script.write(("#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + log + "'\n").toUtf8());
  script.close();
  script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QByteArray oldPath = qgetenv("PATH");
  qputenv("PATH", bin.toUtf8() + ":" + oldPath);
  // These variables can name a browser, so they are cleared to keep the machine's settings out of
  // the choice.
  qunsetenv("BROWSER");
  qunsetenv("DEFAULT_BROWSER");
  // The space and the double quote would split or spoil the path if it passed through a shell
  // command line unquoted.
  const QString folder = scratch.filePath(QStringLiteral("my dir \"x"));
  QDir().mkpath(folder);

  testing::RecordingSkinInterface surface;  // the machine's own desktop services
  surface.runBaseActions = true;
  surface.executeActionByName(kValueOpenUrl, "https://example.org/a", 0, 0, 1);
  // This address must start nothing; the two calls expected below are those before and after it.
  surface.executeActionByName(kValueOpenUrl, "javascript:alert(1)", 0, 0, 1);
  // The path is given with a closing slash, and the expected call shows it without one.
  surface.executeActionByName(kValueOption, (folder + QStringLiteral("/")).toStdString(), 0, 0, 1);
  const QStringList calls = xdgOpenCalls(log, 2);
  // The environment belongs to the whole process, so PATH is put back for the tests that follow.
  qputenv("PATH", oldPath);
  EXPECT_EQ(calls, (QStringList{QStringLiteral("1|https://example.org/a"), QStringLiteral("1|") + folder}));
}

// A stand-in for the skin engine's window: shows the skin window at its size and hands mouse
// moves to the interface as the engine's window does, following the size the interface sets.
class HostWindow : public QWidget {
 public:
  HostWindow(SkinInterface& surface, SkinWindow& window, SkinObject& corner)
      : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint),
        surface_(surface), window_(window), corner_(corner) {
    // Without tracking, Qt reports moves only while a button is held, and hovering over the corner
    // would never reach the interface.
    setMouseTracking(true);
    resize(static_cast<int>(window.width), static_cast<int>(window.height));
  }
  QList<Qt::CursorShape> shapesSeen;
  bool released = false;

 protected:
  // The press point becomes the last position, so the first move of a drag is measured from where
  // the button went down.
  void mousePressEvent(QMouseEvent* e) override { last_ = e->position(); }
  void mouseReleaseEvent(QMouseEvent*) override {
    QGuiApplication::restoreOverrideCursor();
    released = true;
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    const QPointF at = e->position();
    // A move is dropped only when it is outside the corner and no button is held; during a drag
    // the pointer may run ahead of the corner and must still be followed.
    if (!corner_.rect.overlaps(SkinRect{static_cast<float>(at.x()), static_cast<float>(at.y()),
                                        static_cast<float>(at.x() + 1), static_cast<float>(at.y() + 1)}) &&
        e->buttons() == Qt::NoButton)
      return;
    const int buttons = e->buttons() & Qt::LeftButton ? 1 : 0;
    surface_.handleDrag(&corner_, static_cast<float>(at.x()), static_cast<float>(at.y()),
                        static_cast<float>(last_.x()), static_cast<float>(last_.y()), 0, buttons, 0, &window_, 0);
    // Updated after the call, since handleDrag needs both the new position and the one before it.
    last_ = at;
    if (const QCursor* c = QGuiApplication::overrideCursor()) shapesSeen.append(c->shape());
    // Keeps the 16-pixel corner at the bottom right: at 350 by 230 it starts at 334, 214. The next
    // move is tested against this place.
    corner_.rect.set(window_.width - 16, window_.height - 16, 16, 16);
    resize(static_cast<int>(window_.width), static_cast<int>(window_.height));
  }

 private:
  SkinInterface& surface_;
  SkinWindow& window_;
  SkinObject& corner_;
  QPointF last_;
};

TEST_F(SurfaceOnXvfb, CornerDragResizesTheWindowWithTheDiagonalCursor) {
  testing::RecordingSkinInterface surface;
  Skin skin(&surface);
  SkinWindow* window = skin.addWindow(std::make_unique<SkinWindow>());
  window->name = "main";
  window->setSize(300, 200);
  window->minWidth = 100;
  window->minHeight = 100;
  auto o = std::make_unique<SkinObject>();
  o->type = kTypeResizeWindow;
  // 284 + 16 = 300 and 184 + 16 = 200, so the corner ends exactly at the window's edges.
  o->rect.set(284, 184, 16, 16);
  SkinTab* tab = window->addTabGroup(std::make_unique<SkinTabGroup>())->addTab(std::make_unique<SkinTab>());
  SkinObject* corner = tab->addObject(std::move(o));
  HostWindow host(surface, *window, *corner);
  host.move(100, 100);
  host.show();
  XvfbApplication::settle();
  ASSERT_EQ(turnova::testing::readBack(&host).width, 300);
  // The window stands at 100, 100, so the pointer is at 292, 192 inside it, the middle of the
  // corner.
  xdotool({"mousemove", "--sync", "392", "292"});
  XvfbApplication::settle();
  xdotool({"mousedown", "1"});
  XvfbApplication::settle();
  for (int step = 1; step <= 5; ++step) {
    // Five steps of 10 and 6 pixels add up to 50 and 30, which takes 300 by 200 to 350 by 230.
    // Settling after each step lets the window follow before the next move is measured.
    xdotool({"mousemove", "--sync", QString::number(392 + 10 * step), QString::number(292 + 6 * step)});
    XvfbApplication::settle();
  }
  xdotool({"mouseup", "1"});
  // xdotool cannot wait for a release: the window's own handler is awaited.
  ASSERT_TRUE(processUntil([&] { return host.released; })) << "the release never arrived";
  XvfbApplication::settle();
  const turnova::testing::XRect r = turnova::testing::readBack(&host);
  EXPECT_EQ(r.width, 350);
  EXPECT_EQ(r.height, 230);
  EXPECT_TRUE(surface.windowResized);
  // An empty list would let the loop below pass without checking a single cursor.
  ASSERT_FALSE(host.shapesSeen.isEmpty());
  for (Qt::CursorShape shape : host.shapesSeen) EXPECT_EQ(shape, Qt::SizeFDiagCursor);
  // The release handler takes one override off, so null here also shows that the drag did not
  // stack up several.
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace deckcore
