// A controller's shown tab lights the skin's tab buttons: build/bin/turnova-fe on an X server of
// the test's own, with a keyboard mapping connected as a controller (its tabs kb_default,
// kb_shift, kb_ctrl and kb_alt; it starts on kb_default) and a skin of the user's, the default
// one with two tab buttons of one picture in the main window: one for kb_default, one for a tab
// no controller has. The first is drawn lit, the second not. And deck 1's play state reaches a
// HID controller's lamp and the desktop's media-player view (below).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>

#include <cstdio>

#include "front_end_program_test_support.h"
#include "tests/support/build_paths.h"
#include "tests/support/private_session_bus.h"
#include "tests/support/socket_hid_unit.h"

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

// Deck 1's play state as what follows it outside the program sees it, in one run of the front
// end with a track of known title and artist:
// - a HID controller of its own (a hidraw tree of the check's, TNV_HIDRAW_ROOT, whose node is a
//   packet socket the check serves) mapped by a description with two tabs. On Main its lamp
//   (the output report's first byte) shows deck 1's play state, 0x01 stopped and 0x7F playing;
//   on Held the same lamp reads 0x33 and 0x55. The unit's button (bit 0 of its second byte)
//   shows Held for 400 ms. The lamp follows the deck's play button and the temporary tab
//   returns on its own: the controller's frame work, which the program runs once a frame;
// - the desktop's media-player view: the player the front end serves on a session bus of the
//   check's own, read with gdbus, shows the track's title and artist and whether it plays.
TEST(FrontEndControllerTabsOnXvfb, DeckOnesPlayReachesAHidControllersLampAndTheDesktopsPlayerView) {
  TNV_NEED_TOOLS("Xvfb", "xwininfo", "xdotool", "jackd", "sox", "dbus-daemon", "dbus-monitor", "gdbus");
  FrontEndOnXvfb run("tnvfehid");
  ASSERT_TRUE(run.ready()) << run.problem();
  const ProgramHome& home = run.home;
  QProcess& fe = run.fe;
  // Eight input bytes and eight output bytes, no report ids.
  tnv::testing::SocketHidUnit unit(home.root() + QStringLiteral("/hid"), 0x1234, 0x5678, "Pad",
                                   {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x08, 0x81, 0x02,
                                    0x95, 0x08, 0x91, 0x02, 0xC0});
  ASSERT_TRUE(unit.ready());
  run.env.insert(QStringLiteral("TNV_HIDRAW_ROOT"), home.root() + QStringLiteral("/hid"));
  tnv::testing::PrivateSessionBus bus;
  ASSERT_FALSE(bus.address().isEmpty()) << "the private session bus did not start";
  run.env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
  ASSERT_TRUE(QDir().mkpath(dataFolder(home) + QStringLiteral("/devices")));
  const QByteArray lamp = "<output><type>button</type><value>play</value><player>0</player>";
  ASSERT_TRUE(writeWhole(dataFolder(home) + QStringLiteral("/devices/pad.xml"),
                         "<device>\n<name>Pad</name>\n<type>hid</type>\n<TABS>\n<TAB>\n<NAME>Main</NAME>\n" + lamp +
                             "<bytes_down>00 00 08 00 7F</bytes_down><bytes_up>00 00 08 00 01</bytes_up></output>\n"
                             "<input><type>button</type><value>tabselecttemporary</value><valuespecifier>Held</valuespecifier>"
                             "<typevariable>400</typevariable><player>0</player><bytes_down>01 00 01 00 01</bytes_down></input>\n"
                             "</TAB>\n<TAB>\n<NAME>Held</NAME>\n" + lamp +
                             "<bytes_down>00 00 08 00 55</bytes_down><bytes_up>00 00 08 00 33</bytes_up></output>\n"
                             "</TAB>\n</TABS>\n</device>\n"));
  ASSERT_TRUE(run.writeConfig(outputConfig(run.output(), QStringLiteral("<HIDCONFIG4><DEVICENAME>HID - Pad</DEVICENAME><DEVICENUMBER>") +
                                                             QString::fromStdString(unit.nodePath()) +
                                                             QStringLiteral("</DEVICENUMBER><PLAYEROFFSET>0</PLAYEROFFSET>"
                                                                            "<CONFIGNAME>pad.xml</CONFIGNAME></HIDCONFIG4>\n"))));
  const QString song = home.root() + QStringLiteral("/song.flac");
  ASSERT_TRUE(runTool(QStringLiteral("sox"),
                      {QStringLiteral("-n"), QStringLiteral("--comment"), QStringLiteral("TITLE=Night Drive"),
                       QStringLiteral("--add-comment"), QStringLiteral("ARTIST=Orvane Test"), QStringLiteral("-r"),
                       QStringLiteral("48000"), QStringLiteral("-c"), QStringLiteral("2"), song, QStringLiteral("synth"),
                       QStringLiteral("60"), QStringLiteral("sine"), QStringLiteral("440")}));

  ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {song}));
  ASSERT_TRUE(run.showsMainWindow(120000)) << fe.readAll().toStdString();
  ASSERT_TRUE(waitFor([&] { return frontEndLog(home).contains(QStringLiteral("Loaded ") + song); }, 120000))
      << frontEndLog(home).toStdString();
  // The lamp byte of the last report the program wrote; -1 before the first.
  const auto lampNow = [&] {
    unit.poll();
    return unit.received().empty() ? -1 : int(unit.received().back().bytes.size() > 1 ? unit.received().back().bytes[1] : -2);
  };
  const auto lampBecomes = [&](int value) { return waitFor([&] { return lampNow() == value; }, 30000); };
  const auto log = [&] { return frontEndLog(home).right(3000).toStdString(); };
  const auto player = [&](const char* property) {
    return bus.playerProperty(QStringLiteral("turnova_fe"), QString::fromLatin1(property));
  };
  QString said;
  const auto playerSays = [&](const char* property, const QString& text) {
    return waitFor([&] { return (said = player(property)).contains(text); }, 30000);
  };

  EXPECT_TRUE(lampBecomes(0x01)) << "no output report with the stopped deck's lamp: " << lampNow() << "\n" << log();
  // Deck 1's play button (its window stands at 0,0).
  const qint64 clicked = unit.now();
  ASSERT_TRUE(clickOn(run.env, 40, 174));
  EXPECT_TRUE(lampBecomes(0x7F)) << "the lamp did not follow deck 1's play: " << lampNow() << "\n" << log();
  if (!unit.received().empty())
    std::printf("the lamp's report came %lld ms after the play click was sent\n",
                static_cast<long long>(unit.received().back().atMs - clicked));
  EXPECT_TRUE(playerSays("PlaybackStatus", QStringLiteral("'Playing'"))) << said.toStdString() << log();
  EXPECT_TRUE(playerSays("Metadata", QStringLiteral("'xesam:title': <'Night Drive'>"))) << said.toStdString();
  EXPECT_TRUE(said.contains(QStringLiteral("'xesam:artist': <['Orvane Test']>"))) << said.toStdString();
  // The button down and up: Held shows, then Main comes back by itself.
  ASSERT_TRUE(unit.send({0, 1, 0, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(unit.send({0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(lampBecomes(0x55)) << "the temporary tab was not shown: " << lampNow() << "\n" << log();
  EXPECT_TRUE(lampBecomes(0x7F)) << "the temporary tab did not return: " << lampNow() << "\n" << log();
  // Deck 1's pause button: the lamp and the desktop's view follow.
  ASSERT_TRUE(clickOn(run.env, 170, 174));
  EXPECT_TRUE(lampBecomes(0x01)) << "the lamp did not follow deck 1's pause: " << lampNow() << "\n" << log();
  EXPECT_TRUE(playerSays("PlaybackStatus", QStringLiteral("'Paused'"))) << said.toStdString();
  EXPECT_EQ(fe.state(), QProcess::Running);
}
