// Window places on a real X11 screen (Xvfb, started here) of 1920 x 1080 with a 40-pixel
// panel at the left, read back from the X server with xwininfo.
#include "shell/default_positions.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QWidget>

#include "shell/app_globals.h"
#include "shell/pending_neighbours.h"
#include "shell/shell_windows.h"
#include "shell/switches.h"
#include "skin/skin.h"

namespace turnova {

namespace {

struct XRect {
  int x = -1, y = -1, width = 0, height = 0;
  bool mapped = false;
};

XRect readBack(QWidget* w) {
  QProcess p;
  p.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(w->winId())});
  p.waitForFinished(5000);
  const QString out = QString::fromUtf8(p.readAllStandardOutput());
  const auto field = [&](const char* name) {
    const auto m = QRegularExpression(QLatin1String(name) + QStringLiteral(":\\s+(-?\\d+)")).match(out);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
  };
  return {field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"),
          out.contains(QStringLiteral("IsViewable"))};
}

class DefaultPositions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xvfb = new QProcess();
    xvfb->start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                         QStringLiteral("0"), QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"),
                                         QStringLiteral("tcp"), QStringLiteral("-noreset")});
    if (!xvfb->waitForStarted(5000)) return;
    QByteArray display;
    while (!display.contains('\n') && xvfb->waitForReadyRead(5000)) display += xvfb->readAllStandardOutput();
    if (!display.contains('\n')) return;
    qputenv("DISPLAY", ":" + display.trimmed());
    qputenv("QT_QPA_PLATFORM", "xcb");
    // A panel of 40 pixels at the left: the desktop's work area starts at x = 40. (The server
    // keeps root properties only with -noreset: xprop is its only client while it sets them.)
    QProcess::execute(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("-f"),
                                                QStringLiteral("_NET_WORKAREA"), QStringLiteral("32c"),
                                                QStringLiteral("-set"), QStringLiteral("_NET_WORKAREA"),
                                                QStringLiteral("40,0,1880,1080")});
    static int argc = 1;
    static char name[] = "default_positions";
    static char* argv[] = {name, nullptr};
    app = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app;
    if (xvfb) xvfb->kill(), xvfb->waitForFinished(), delete xvfb;
  }
  void SetUp() override {
    if (!app || QGuiApplication::platformName() != QStringLiteral("xcb")) GTEST_SKIP() << "no Xvfb";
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
  void settle() {
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    QApplication::sync();
  }
  static inline QProcess* xvfb = nullptr;
  static inline QApplication* app = nullptr;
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

}  // namespace
}  // namespace turnova
