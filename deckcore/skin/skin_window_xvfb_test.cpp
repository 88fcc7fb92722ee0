// A skin window built by the load jobs, shown on a real X server: the X window is resized with
// xdotool and the screen read back, so the layout is judged by what the server shows; a click
// on the resize grip at its laid-out place reaches the control surface.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <QWidget>

#include "../../tests/support/ci_skip.h"
#include "platform/gdi/gdi_objects.h"
#include "tests/support/xvfb_application.h"
#include "skin/skin_load_jobs.h"
#include "skin/skin_test_support.h"

namespace deckcore {
namespace {

using turnova::testing::XvfbApplication;

// Shows one skin window: every resize lays the window out, every paint draws its objects.
class SkinWindowWidget : public QWidget {
 public:
  // Both arguments are kept by reference, so the surface and the window must outlive the widget;
  // the test declares them first for that reason.
  SkinWindowWidget(testing::FakeSkinInterface& surface, SkinWindow& window) : surface_(surface), window_(window) {
    resize(static_cast<int>(window.width), static_cast<int>(window.height));
  }

 protected:
  void resizeEvent(QResizeEvent*) override { window_.setSize(static_cast<float>(width()), static_cast<float>(height())); }
  // Calls drawObject for each object of the current tabs itself instead of going through
  // SkinWindow::draw, so no background is painted and unchanged objects are drawn too. Every paint
  // starts with a new Picture.
  void paintEvent(QPaintEvent*) override {
    Picture back;
    if (!back.allocate(width(), height())) return;
    for (const auto& group : window_.tabGroups)
      if (SkinTab* tab = group->getCurrentTab(0))
        for (const auto& o : tab->objects) surface_.drawObject(&back, o.get(), 0, &window_);
    // The QImage only wraps the pixels of the Picture without copying them, so back has to live
    // until drawImage has finished.
    QImage view(back.pixels, back.width, back.height, back.width * 4, QImage::Format_RGB32);
    QPainter(this).drawImage(0, 0, view);
  }
  // Unlike SkinWindow::mouseDown, which presses every object under the point, this hands the click
  // to the topmost one alone.
  void mousePressEvent(QMouseEvent* e) override {
    const float x = static_cast<float>(e->position().x()), y = static_cast<float>(e->position().y());
    SkinObject* hit = nullptr;
    for (const auto& o : window_.tabGroups[0]->tabs[0]->objects)
      if (o->rect.containsPoint(x, y)) hit = o.get();  // the last drawn is on top
    if (hit) surface_.executeAction(hit, x, y, 1, 1, 0, &window_, 0, 0);
  }

 private:
  testing::FakeSkinInterface& surface_;
  SkinWindow& window_;
};

// Blocks until xdotool exits, but the widget sees the resulting X events only once the event loop
// runs, hence the settle() after each use.
void xdotool(const QStringList& arguments) { QProcess::execute(QStringLiteral("xdotool"), arguments); }

// Runs the event loop about every 10 ms, 30 rounds for the default 300; a value under 10 does
// nothing.
void settle(int ms = 300) {
  for (int k = 0; k < ms / 10; ++k) {
    QApplication::processEvents();
    QThread::msleep(10);
  }
}

unsigned screenColour(const QImage& shot, int x, int y) {
  return tnv::gdi::colourOf(shot.pixel(x, y) & 0xFFFFFFu);
}

TEST(SkinWindowOnXvfb, LayoutFollowsTheRealWindowSize) {
  XvfbApplication xvfb("1280x720");
  if (!xvfb.available()) {
    // Under CI a missing server is a failure, since a skip there would hide that the layout was
    // never checked.
    if (qEnvironmentVariableIsSet("CI")) FAIL() << "no Xvfb";
    TNV_SKIP_UNLESS_CI() << "no Xvfb";
  }
  if (QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("version")}) != 0) {
    if (qEnvironmentVariableIsSet("CI")) FAIL() << "no xdotool";
    TNV_SKIP_UNLESS_CI() << "no xdotool";
  }
  testing::FakeSkinInterface surface(testing::vocabularyFolder());
  Skin skin(&surface);
  queueLoadJob("", kBuildWindow,
               "<name>main</name><startposition_1><width>300</width><height>200</height></startposition_1>"
               "<object><name>band</name><value>play</value><position><widthprcnt>100</widthprcnt><height>25</height></position></object>"
               "<object><name>corner</name><position><x>4</x><y>30</y><width>40</width><height>20</height><linkleft>rightside</linkleft></position></object>"
               "<object><name>grip</name><value>volume</value><position><xprcnt>100</xprcnt><yprcnt>100</yprcnt><width>-15</width><height>-15</height></position></object>",
               nullptr, nullptr, &skin);
  // The window is built by the queued job, so skin.windows may be read only after this wait.
  waitForLoadJobs();
  ASSERT_EQ(skin.windows.size(), 1u);
  SkinWindow& window = *skin.windows[0];
  const auto colourOf = [&](const char* n) { return testing::FakeSkinInterface::colourOf(window.findObject(n)); };

  SkinWindowWidget widget(surface, window);
  widget.show();
  settle();
  const QString id = QString::number(widget.winId());
  // Grows the window, then shrinks it below its first size. The click further down relies on 230 x
  // 180 being the last.
  for (const auto& [w, h] : {std::pair{400, 300}, std::pair{700, 500}, std::pair{230, 180}}) {
    xdotool({QStringLiteral("windowsize"), id, QString::number(w), QString::number(h)});
    settle();
    // Stops here if the resize has not arrived, as the sample points below are computed from w and
    // h.
    ASSERT_EQ(widget.width(), w);
    widget.repaint();
    settle(100);
    const QImage shot = widget.screen()->grabWindow(widget.winId()).toImage();
    ASSERT_EQ(shot.width(), w);
    EXPECT_EQ(screenColour(shot, w / 2, 10), colourOf("band")) << w;
    // The negative size makes the grip reach back from the bottom right corner: at 400 x 300 it
    // covers 385 to 400 across, so 392 is inside and 384 outside.
    EXPECT_EQ(screenColour(shot, w - 8, h - 8), colourOf("grip")) << w;
    EXPECT_EQ(screenColour(shot, w - 16, h - 16), 0u) << w;  // just outside the grip
    // With its left linked to the right side, the corner ends 4 short of the edge: at width 400 it
    // spans 356 to 396, so 376 hits and 355 misses.
    EXPECT_EQ(screenColour(shot, w - 4 - 20, 40), colourOf("corner")) << w;
    EXPECT_EQ(screenColour(shot, w - 4 - 41, 40), 0u) << w;
  }
  surface.events.clear();
  // This is 8 in from the right and bottom edges of the 230 x 180 window, inside the grip.
  xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), id, QStringLiteral("222"), QStringLiteral("172")});
  xdotool({QStringLiteral("click"), QStringLiteral("1")});
  settle();
  ASSERT_EQ(surface.eventsOf("action").size(), 1u);
  // A result of 0 from rfind with position 0 means the text starts this way; the rest of the event
  // is left open.
  EXPECT_EQ(surface.eventsOf("action")[0].rfind("action grip at 222,172", 0), 0u) << surface.eventsOf("action")[0];
}

}  // namespace
}  // namespace deckcore
