// The control surface's dialogs on a real X server (1280x720 with a 40-pixel panel at the
// bottom), with the machine's own monitors and cursor and the Qt prompter itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QThread>
#include <QWidget>

#include <thread>

#include "devices/skin_interface.h"
#include "devices/testing/recording_skin_interface.h"
#include "sampler/mixer3/shell/xvfb_test_support.h"
#include "skin/skin.h"
#include "../../tests/support/ci_skip.h"

namespace deckcore {
namespace {

using turnova::testing::XvfbApplication;

void xdotool(const QStringList& arguments) { QProcess::execute(QStringLiteral("xdotool"), arguments); }

QMessageBox* openQuestion() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
  return nullptr;
}

class SurfaceOnXvfb : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { xvfb = new XvfbApplication("1280x720", "0,0,1280,680"); }
  static void TearDownTestSuite() { delete xvfb; }
  void SetUp() override {
    // On CI the install script provides both tools, so missing ones fail there.
    const bool ci = qEnvironmentVariableIsSet("CI");
    if (!xvfb->available()) {
      if (ci) FAIL() << "no Xvfb";
      TNV_SKIP_UNLESS_CI() << "no Xvfb";
    }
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
  shown.setGeometry(static_cast<int>(popup->states[0].x + skin.originX),
                    static_cast<int>(popup->states[0].y + skin.originY), static_cast<int>(popup->width),
                    static_cast<int>(popup->height));
  shown.show();
  XvfbApplication::settle();
  const turnova::testing::XRect r = turnova::testing::readBack(&shown);
  EXPECT_TRUE(r.mapped);
  EXPECT_EQ(r.x, 300);
  EXPECT_EQ(r.y, 530);
  EXPECT_LE(r.y + r.height, 680);
  EXPECT_EQ(r.height, 150);
}

TEST_F(SurfaceOnXvfb, YesNoQuestionStaysNonModalAndReturnRunsItsActionOnce) {
  testing::RecordingSkinInterface surface;
  const int play = surface.getValueId("play");
  surface.askYesNo(play, "go", 1, "Proceed?");
  int frames = 0;
  const auto frame = [&] {
    QApplication::processEvents();
    ++frames;
    QThread::msleep(5);
  };
  QMessageBox* box = nullptr;
  for (int i = 0; i < 400 && !box; ++i) {
    frame();
    box = openQuestion();
  }
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->windowModality(), Qt::NonModal);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  const int framesWhenShown = frames;
  for (int i = 0; i < 20; ++i) frame();
  EXPECT_EQ(frames, framesWhenShown + 20);  // the frame loop keeps turning
  EXPECT_TRUE(surface.actions.empty());

  XvfbApplication::settle();
  xdotool({"windowfocus", "--sync", QString::number(box->winId())});
  XvfbApplication::settle();
  xdotool({"key", "Return"});
  for (int i = 0; i < 400 && surface.actions.size() < 2; ++i) frame();
  for (int i = 0; i < 20; ++i) frame();
  ASSERT_EQ(surface.actions.size(), 2u);  // one press and its release
  EXPECT_EQ(surface.actions[0].specifier, "go");
  EXPECT_EQ(surface.actions[0].released, 0);
  EXPECT_EQ(surface.actions[1].released, 1);
  for (const auto& a : surface.actions) EXPECT_EQ(a.thread, std::this_thread::get_id());
  EXPECT_EQ(openQuestion(), nullptr);
}

}  // namespace
}  // namespace deckcore
