// A controller's shown tab lights the skin's tab buttons: build/bin/turnova-fe on an X server of
// the test's own, with a keyboard mapping connected as a controller (its tabs kb_default,
// kb_shift, kb_ctrl and kb_alt; it starts on kb_default) and a skin of the user's, the default
// one with two tab buttons of one picture in the main window: one for kb_default, one for a tab
// no controller has. The first is drawn lit, the second not.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRect>

#include "front_end_program_test_support.h"
#include "shell/program_test_support.h"
#include "tests/support/build_paths.h"

namespace {

using namespace turnova::testing;

const QString kBin = QString::fromUtf8(TNV_BIN_DIR);

// The main window stands at 480,0; the two buttons at 20,260 and 80,260 in it, 44 x 24.
const QRect kShownTab(500, 260, 44, 24), kOtherTab(560, 260, 44, 24);

// The pixels of a place of the screenshot in the skin's lit blue.
int litPixels(const QImage& shot, const QRect& place) {
  int n = 0;
  for (int y = place.top(); y <= place.bottom() && y < shot.height(); ++y)
    for (int x = place.left(); x <= place.right() && x < shot.width(); ++x) {
      const QRgb p = shot.pixel(x, y);
      n += qBlue(p) > qRed(p) + 80 && qBlue(p) > 150 ? 1 : 0;
    }
  return n;
}

TEST(FrontEndControllerTabsOnXvfb, TheTabAControllerShowsIsLit) {
  TNV_NEED_TOOLS("Xvfb", "xwininfo", "import");
  FrontEndOnXvfb run;
  ASSERT_TRUE(run.ready()) << run.problem();
  const ProgramHome& home = run.home;
  QProcess& fe = run.fe;
  const QString skins = dataFolder(home) + QStringLiteral("/skins");
  ASSERT_TRUE(QDir().mkpath(skins));
  ASSERT_TRUE(QDir().mkpath(dataFolder(home) + QStringLiteral("/devices")));
  ASSERT_TRUE(writeWhole(dataFolder(home) + QStringLiteral("/devices/keys.xml"),
                         "<device>\n<name>Keys</name>\n<type>keyboard</type>\n<TABS>\n<TAB>\n<NAME>kb_default</NAME>\n"
                         "<input><bytes>SPACE</bytes><type>Button</type><player>0</player><value>play</value></input>\n"
                         "</TAB>\n<TAB><NAME>kb_shift</NAME></TAB>\n<TAB><NAME>kb_ctrl</NAME></TAB>\n"
                         "<TAB><NAME>kb_alt</NAME></TAB>\n</TABS>\n</device>\n"));
  QByteArray skin = fileText(QString::fromUtf8(TNV_SOURCE_PATH("/data/frontend/skins/orvane.xml"))).toUtf8();
  ASSERT_FALSE(skin.isEmpty());
  const auto tabButton = [](const QByteArray& tab, const QRect& place) {
    return "<object><name>tab_" + tab + "</name><type>button</type><value>tabselect</value><player>0</player>"
           "<position><x>" + QByteArray::number(place.left() - 480) + "</x><y>" + QByteArray::number(place.top()) +
           "</y><width>" + QByteArray::number(place.width()) + "</width><height>" + QByteArray::number(place.height()) +
           "</height></position><valuespecifier>" + tab + "</valuespecifier><drawtype>4</drawtype>"
           "<additionalpic_1><file>pitchrange</file></additionalpic_1></object>\n";
  };
  skin.replace("</main>", tabButton("kb_default", kShownTab) + tabButton("kb_nosuchtab", kOtherTab) + "</main>");
  ASSERT_TRUE(writeWhole(skins + QStringLiteral("/tabs.xml"), skin));
  // The skin's pictures are the default skin's.
  ASSERT_TRUE(QFile::link(kBin + QStringLiteral("/frontend/skins/orvane"), skins + QStringLiteral("/tabs")));
  ASSERT_TRUE(run.writeConfig(QStringLiteral("<TURNOVACONFIG>\n<SKIN>tabs</SKIN>\n"
                                             "<HIDCONFIG4><DEVICENAME>Keyboard</DEVICENAME><DEVICENUMBER>0</DEVICENUMBER>"
                                             "<PLAYEROFFSET>0</PLAYEROFFSET><CONFIGNAME>keys.xml</CONFIGNAME>"
                                             "</HIDCONFIG4>\n</TURNOVACONFIG>\n")));

  ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {}));
  ASSERT_TRUE(run.showsMainWindow(60000)) << fe.readAll().toStdString();
  const QString path = home.root() + QStringLiteral("/screen.png");
  QImage shot;
  // Both buttons are drawn once the window is: the shown tab's lit, the other not.
  const int whole = kShownTab.width() * kShownTab.height();
  const bool lit = waitFor(
      [&] {
        shot = screenShot(run.env, path);
        return !shot.isNull() && litPixels(shot, kShownTab) > whole / 2;
      },
      30000);
  EXPECT_TRUE(lit) << "the kb_default button is not lit\n" << frontEndLog(home).right(3000).toStdString();
  EXPECT_LT(litPixels(shot, kOtherTab), whole / 20);
}

}  // namespace
