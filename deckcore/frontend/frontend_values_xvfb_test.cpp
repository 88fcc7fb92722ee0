// The front end's values as a user meets them: build/bin/turnova-fe with its default skin on an X
// server of the test's own and its output on a private JACK dummy server, a 20 s tone given on
// the command line. A start-up script of the user's feeds hostile numbers (1e308, a pitch range
// of 0 and -5, a master volume of -5) and ordinary ones (a jog sensitivity by fraction, the
// crossfader curve); xdotool drags deck 1's pitch slider to its bottom (a vertical pitch slider
// is inverted, as on a turntable: down is faster). The script then copies what
// the values read into kept skin variables, which config.xml holds after quit: every number is
// finite and inside its bounds, the drag reached the pitch, and every key config.xml held before
// is still there with no "nan" or "inf" anywhere.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRect>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <cstdio>

#include "front_end_program_test_support.h"
#include "tests/support/build_paths.h"

namespace {

using namespace turnova::testing;

// The program under test: this build's, or that of the build folder TNV_FE_BIN_DIR names (CI
// points it at the address-checked build's).
const QString kBin = qEnvironmentVariableIsEmpty("TNV_FE_BIN_DIR") ? QString::fromUtf8(TNV_BIN_DIR)
                                                                   : qEnvironmentVariable("TNV_FE_BIN_DIR");

// A kept skin variable's value in config.xml's VARIABLES; "?" when it is not there.
QString keptVariable(const QString& config, const QString& name) {
  const QRegularExpression re(QStringLiteral("<VARIABLE><NAME>%1</NAME><VALUE>([^<]*)</VALUE></VARIABLE>").arg(name));
  const QRegularExpressionMatch m = re.match(config);
  return m.hasMatch() ? m.captured(1) : QStringLiteral("?");
}

TEST(FrontEndValuesOnXvfb, HostileNumbersStayInsideTheirBoundsAndTheSliderReachesThePitch) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo", "jackd", "sox");
  FrontEndOnXvfb run("tnvfevalues");
  ASSERT_TRUE(run.ready()) << run.problem();
  ProgramHome& home = run.home;
  const QProcessEnvironment& env = run.env;
  QProcess& fe = run.fe;
  const QStringList keptKeys = {QStringLiteral("OUTPUTDEVICE0"), QStringLiteral("OUTPUTCHANNELS0"),
                                QStringLiteral("HIDJOGWHEELSCRATCHSENSITIVITY"), QStringLiteral("CROSSFADERCURVE"),
                                QStringLiteral("BUFFERSIZE"), QStringLiteral("SKINRESIZE")};
  ASSERT_TRUE(run.writeConfig(
      outputConfig(run.output(), QStringLiteral("<HIDJOGWHEELSCRATCHSENSITIVITY>1</HIDJOGWHEELSCRATCHSENSITIVITY>\n"
                                                "<CROSSFADERCURVE>0</CROSSFADERCURVE>\n<BUFFERSIZE>0</BUFFERSIZE>\n"
                                                "<SKINRESIZE>-1</SKINRESIZE>\n"))));
  // The user's start-up script: hostile numbers first; what the values read after the drag is
  // copied by a trigger on deck 1's cue-store button, which the check clicks once the drag is done.
  ASSERT_TRUE(writeWhole(dataFolder(home) + QStringLiteral("/startup.tnvscript"),
                         QByteArrayLiteral("setabs pitchrange 1e308 0\n"
                                           "setabs pitchrange 8 0\n"
                                           "setabs pitchrange 0 1\n"
                                           "setabs pitch 1e308 1\n"
                                           "setabs pitchrange -5 1\n"
                                           "setabs volume_master -5\n"
                                           "setabs pitch 1e308 2\n"
                                           "setabs effect,eq_lowfreq 1e308 0\n"
                                           "setrel option,jogscratchsensitivity 0.75\n"
                                           "setabs crossfadercurve 1\n"
                                           "setvar2 before pitch 0 value\n"
                                           "setpersistent before\n"
                                           "addtrigger dragdone 1 bool cuerec,,0 \""
                                           "setvar2 dragged pitch 0 value\\n"
                                           "setpersistent dragged\\n"
                                           "setvar2 target pitchto 0 value\\n"
                                           "setpersistent target\\n"
                                           "setvar2 range1 pitchrange 1 value\\n"
                                           "setpersistent range1\\n"
                                           "setvar2 pitch1 pitch 1 valuerel\\n"
                                           "setpersistent pitch1\\n"
                                           "setvar2 pitch2 pitch 2 value\\n"
                                           "setpersistent pitch2\\n"
                                           "setvar2 master volume_master 0 value\\n"
                                           "setpersistent master\\n"
                                           "setvar2 lowfreq effect,eq_lowfreq 0 value\\n"
                                           "setpersistent lowfreq\\n"
                                           "click showwindow,playlist\"\n")));
  const QString media = home.root() + QStringLiteral("/media");
  ASSERT_TRUE(QDir().mkpath(media));
  const QString song = media + QStringLiteral("/song.wav");
  ASSERT_TRUE(runTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                              QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"),
                                              QStringLiteral("16"), song, QStringLiteral("synth"), QStringLiteral("20"),
                                              QStringLiteral("sine"), QStringLiteral("1000")}));

  ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {song}));
  ASSERT_TRUE(run.showsMainWindow(60000)) << fe.readAll().toStdString();
  // The library window shows with the skin; the script's last line hides it again.
  ASSERT_FALSE(shownWindow(run.display(), QStringLiteral("playlist"), 60000).isNull());
  // Deck 1's window stands at 0,0; its pitch slider spans 386..402 x 196..292. Dragged past its
  // bottom, which is +8 % on the inverted pitch slider, once that window is shown.
  ASSERT_TRUE(waitFor([&] {
    for (const auto& [name, place] : topLevelWindowList(run.display()))
      if (place.viewable && name != QStringLiteral("Turnova") && place.rect.contains(394, 244)) return true;
    return false;
  }, 60000)) << "deck 1's window is shown";
  ASSERT_TRUE(xdotoolOn(env, {QStringLiteral("mousemove"), QStringLiteral("394"), QStringLiteral("244"),
                            QStringLiteral("mousedown"), QStringLiteral("1")}));
  for (int y = 254; y <= 340; y += 12) {
    ASSERT_TRUE(xdotoolOn(env, {QStringLiteral("mousemove"), QStringLiteral("394"), QString::number(y)}));
    QThread::msleep(60);
  }
  ASSERT_TRUE(xdotoolOn(env, {QStringLiteral("mouseup"), QStringLiteral("1")}));
  // Deck 1's cue-store button (146..182 x 196..220) comes after the drag's events: the trigger's
  // lines read the values once the drag has reached them, and the library window is gone once
  // they have run.
  ASSERT_TRUE(clickOn(env, 164, 208));
  ASSERT_TRUE(waitFor([&] { return !windowShown(run.display(), QStringLiteral("playlist")); }, 120000))
      << "the start-up script's trigger did not run";
  EXPECT_FALSE(fe.waitForFinished(10)) << "the program still runs";
  // The main window's quit button.
  ASSERT_TRUE(clickOn(env, 785, 10));
  ASSERT_TRUE(fe.waitForFinished(60000));
  EXPECT_EQ(fe.exitCode(), 0);

  const QString config = fileText(dataFolder(home) + QStringLiteral("/config.xml"));
  ASSERT_FALSE(config.isEmpty());
  EXPECT_FALSE(config.contains(QStringLiteral("nan"), Qt::CaseInsensitive)) << config.toStdString();
  EXPECT_FALSE(config.contains(QStringLiteral("inf"), Qt::CaseInsensitive)) << config.toStdString();
  for (const QString& key : keptKeys) {
    EXPECT_TRUE(config.contains(QLatin1Char('<') + key + QLatin1Char('>'))) << key.toStdString();
  }
  EXPECT_TRUE(config.contains(QStringLiteral("<HIDJOGWHEELSCRATCHSENSITIVITY>5.5</HIDJOGWHEELSCRATCHSENSITIVITY>")))
      << config.toStdString();
  EXPECT_TRUE(config.contains(QStringLiteral("<CROSSFADERCURVE>1.0000</CROSSFADERCURVE>"))) << config.toStdString();
  // What the values read: before the drag, after it, and after the hostile numbers.
  EXPECT_EQ(keptVariable(config, QStringLiteral("before")), QStringLiteral("0.00")) << config.toStdString();
  EXPECT_EQ(keptVariable(config, QStringLiteral("dragged")), QStringLiteral("8.00")) << config.toStdString();
  EXPECT_EQ(keptVariable(config, QStringLiteral("target")), QStringLiteral("8.00"));
  EXPECT_EQ(keptVariable(config, QStringLiteral("range1")), QStringLiteral("0.00"));
  EXPECT_EQ(keptVariable(config, QStringLiteral("pitch1")), QStringLiteral("0.00"));
  EXPECT_EQ(keptVariable(config, QStringLiteral("pitch2")), QStringLiteral("8.00"));  // held at deck 3's range
  EXPECT_EQ(keptVariable(config, QStringLiteral("master")), QStringLiteral("0.00"));
  EXPECT_EQ(keptVariable(config, QStringLiteral("lowfreq")), QStringLiteral("20000.00"));
}

}  // namespace

namespace {

// A skin of the user's: the default skin with objects on known value words for players 9 and
// -7, a 64 KB specifier and one of invalid UTF-8, each dragged to its end for 30 s of running,
// and two fields of the purchase form, the first fed 100,000 characters by xdotool. CI runs this
// check in the address and undefined-behaviour build too, where any report fails it.
TEST(FrontEndValuesOnXvfb, AHostileSkinRunsAndLeavesTheSettingsWhole) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo");
  FrontEndOnXvfb run;
  ASSERT_TRUE(run.ready()) << run.problem();
  const ProgramHome& home = run.home;
  const QProcessEnvironment& env = run.env;
  QProcess& fe = run.fe;
  const QString skins = dataFolder(home) + QStringLiteral("/skins");
  ASSERT_TRUE(QDir().mkpath(skins));
  QByteArray skin = fileText(QString::fromUtf8(TNV_SOURCE_PATH("/data/frontend/skins/orvane.xml"))).toUtf8();
  ASSERT_FALSE(skin.isEmpty());
  const auto object = [](const char* type, const char* value, const QByteArray& player, const QByteArray& specifier,
                         int x) {
    return "<object><name>h" + QByteArray::number(x) + "</name><type>" + type + "</type><value>" + value +
           "</value>" + (player.isEmpty() ? QByteArray() : "<player>" + player + "</player>") +
           "<position><x>" + QByteArray::number(x) + "</x><y>260</y><width>16</width><height>100</height></position>" +
           (specifier.isEmpty() ? QByteArray() : "<valuespecifier>" + specifier + "</valuespecifier>") +
           "<drawtype>2</drawtype><left-action>default</left-action><additionalpic_1><file>handle</file>"
           "</additionalpic_1></object>\n";
  };
  QByteArray hostile = object("slider", "pitch", "9", "", 20) + object("slider", "volume_player", "-7", "", 60) +
                             object("slider", "effect", "", QByteArray(65536, 'e'), 100) +
                             object("slider", "effect", "", QByteArray("eq_\xff\xfe\xc3(low"), 140) +
                             object("slider", "samplercc", "7", "pitch", 180) +
                             object("slider", "effectbpmaligned", "", "echo_length", 220);
  const auto field = [](const char* specifier, int y) {
    return QByteArray("<object><name>") + specifier + "</name><type>textbox</type><value>purchasesongdetails</value>"
           "<position><x>20</x><y>" + QByteArray::number(y) + "</y><width>200</width><height>18</height></position>"
           "<valuespecifier>" + specifier + "</valuespecifier><color><r>220</r><g>220</g><b>220</b></color>"
           "<left-action>default</left-action></object>\n";
  };
  hostile += field("FirstName", 400) + field("LastName", 430);
  skin.replace("</main>", hostile + "</main>");
  ASSERT_TRUE(writeWhole(skins + QStringLiteral("/hostile.xml"), skin));
  // The skin's pictures are the default skin's.
  ASSERT_TRUE(QFile::link(kBin + QStringLiteral("/frontend/skins/orvane"), skins + QStringLiteral("/hostile")));
  const QStringList keys = {QStringLiteral("SKIN"), QStringLiteral("CROSSFADERCURVE"), QStringLiteral("BUFFERSIZE"),
                            QStringLiteral("HIDJOGWHEELBENDSENSITIVITY")};
  ASSERT_TRUE(run.writeConfig(QStringLiteral("<TURNOVACONFIG>\n<SKIN>hostile</SKIN>\n"
                                             "<CROSSFADERCURVE>0.5</CROSSFADERCURVE>\n<BUFFERSIZE>256</BUFFERSIZE>\n"
                                             "<HIDJOGWHEELBENDSENSITIVITY>2</HIDJOGWHEELBENDSENSITIVITY>\n"
                                             "</TURNOVACONFIG>\n")));

  QElapsedTimer started;
  started.start();
  ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {}));
  ASSERT_TRUE(run.showsMainWindow(60000)) << fe.readAll().toStdString();
  // The skin's windows are all up once the library window shows.
  ASSERT_FALSE(shownWindow(run.display(), QStringLiteral("playlist"), 60000).isNull());
  // The main window stands at 480,0; every hostile slider is dragged to its top and its bottom.
  for (int left : {20, 60, 100, 140, 180, 220}) {
    const QString cx = QString::number(480 + left + 8);
    ASSERT_TRUE(xdotoolOn(env, {QStringLiteral("mousemove"), cx, QStringLiteral("310"), QStringLiteral("mousedown"),
                              QStringLiteral("1")}));
    for (int y : {290, 250, 200, 300, 380, 420})
      ASSERT_TRUE(xdotoolOn(env, {QStringLiteral("mousemove"), cx, QString::number(y)}));
    ASSERT_TRUE(xdotoolOn(env, {QStringLiteral("mouseup"), QStringLiteral("1")}));
  }
  // 100,000 characters typed into the first field; the second keeps its text.
  QByteArray typed;
  for (int i = 0; typed.size() < 100000; ++i) typed += "abcdefghijklmnopqrstuvwxyz0123456789"[i % 36];
  const QString typedFile = home.root() + QStringLiteral("/typed.txt");
  ASSERT_TRUE(writeWhole(typedFile, typed));
  ASSERT_TRUE(clickOn(env, 600, 409));
  QProcess typing;
  typing.setProcessEnvironment(env);
  typing.start(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("0"),
                                           QStringLiteral("--file"), typedFile});
  QElapsedTimer typingTime;
  typingTime.start();
  ASSERT_TRUE(typing.waitForFinished(600000));
  std::printf("%lld characters typed in %.1f s\n", static_cast<long long>(typed.size()), typingTime.elapsed() / 1000.0);
  while (started.elapsed() < 30000) QThread::msleep(200);
  EXPECT_FALSE(fe.waitForFinished(10)) << "the program still runs";
  ASSERT_TRUE(clickOn(env, 785, 10));
  ASSERT_TRUE(fe.waitForFinished(180000));
  const QString output = QString::fromUtf8(fe.readAll());
  EXPECT_EQ(fe.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(fe.exitCode(), 0) << output.toStdString();
  EXPECT_FALSE(output.contains(QStringLiteral("runtime error:"))) << output.toStdString();
  EXPECT_FALSE(output.contains(QStringLiteral("Sanitizer"))) << output.toStdString();
  const QString config = fileText(dataFolder(home) + QStringLiteral("/config.xml"));
  EXPECT_TRUE(config.contains(QStringLiteral("<PURCHASE_FIRSTNAME>") + QString::fromLatin1(typed) +
                              QStringLiteral("</PURCHASE_FIRSTNAME>")))
      << "the typed text is not the first field's whole";
  EXPECT_FALSE(config.contains(QStringLiteral("<PURCHASE_LASTNAME>a"))) << "the typed text reached the second field";
  EXPECT_FALSE(config.contains(QStringLiteral("nan"), Qt::CaseInsensitive)) << config.toStdString();
  EXPECT_FALSE(config.contains(QStringLiteral("inf"), Qt::CaseInsensitive)) << config.toStdString();
  for (const QString& key : keys) {
    EXPECT_TRUE(config.contains(QLatin1Char('<') + key + QLatin1Char('>'))) << key.toStdString();
  }
  EXPECT_TRUE(config.contains(QStringLiteral("<SKIN>hostile</SKIN>"))) << config.toStdString();
}

}  // namespace

namespace {

// A skin of the user's with the purchase form's card-number box in the main window. xdotool
// types one number, then another of the same length and last four digits over it: the box
// shows the same pixels for both (nothing of a number shows but its last four digits). Four
// Backspaces then leave the number's first twelve digits, whose masked text (kept by a trigger
// of the user's start-up script in a skin variable) ends in the digits that were typed there.
// The number itself is in no file.
TEST(FrontEndValuesOnXvfb, TheCardNumberBoxKeepsTheTypedNumberAndShowsOnlyItsLastFourDigits) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo", "import");
  FrontEndOnXvfb run;
  ASSERT_TRUE(run.ready()) << run.problem();
  const ProgramHome& home = run.home;
  const QProcessEnvironment& env = run.env;
  QProcess& fe = run.fe;
  const QString skins = dataFolder(home) + QStringLiteral("/skins");
  ASSERT_TRUE(QDir().mkpath(skins));
  QByteArray skin = fileText(QString::fromUtf8(TNV_SOURCE_PATH("/data/frontend/skins/orvane.xml"))).toUtf8();
  ASSERT_FALSE(skin.isEmpty());
  skin.replace("</main>",
               "<object><name>card</name><type>textbox</type><value>purchasesongdetails</value>"
               "<position><x>20</x><y>400</y><width>200</width><height>18</height></position>"
               "<valuespecifier>CreditCardNumber</valuespecifier><left-action>default</left-action></object>\n"
               "</main>");
  ASSERT_TRUE(writeWhole(skins + QStringLiteral("/cardform.xml"), skin));
  ASSERT_TRUE(QFile::link(kBin + QStringLiteral("/frontend/skins/orvane"), skins + QStringLiteral("/cardform")));
  ASSERT_TRUE(run.writeConfig(QStringLiteral("<TURNOVACONFIG>\n<SKIN>cardform</SKIN>\n</TURNOVACONFIG>\n")));
  ASSERT_TRUE(writeWhole(dataFolder(home) + QStringLiteral("/startup.tnvscript"),
                         QByteArrayLiteral("setvar card none\n"
                                           "setpersistent card\n"
                                           "addtrigger cardwatch 1000 string purchasesongdetails,creditcardnumber "
                                           "setvar2 card purchasesongdetails,creditcardnumber 0 text\n")));

  ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {}));
  ASSERT_TRUE(run.showsMainWindow(60000)) << fe.readAll().toStdString();
  // The skin's windows are all up once the library window shows.
  ASSERT_FALSE(shownWindow(run.display(), QStringLiteral("playlist"), 60000).isNull());
  // The main window stands at 480,0: the box at 500,400 on the screen. Escape takes the focus
  // (and so the caret) off the box before it is photographed.
  const QRect box(500, 400, 200, 18);
  const QString shotPath = home.root() + QStringLiteral("/shot.png");
  // The box once it has settled: the same in two shots in a row, and unlike `before` when that
  // is given; the last shot when it did not settle so.
  const auto boxPicture = [&](const QImage& before = QImage()) {
    QImage last, settled;
    waitFor([&] {
      const QImage shot = screenShot(env, shotPath);
      const QImage now = shot.isNull() ? QImage() : shot.copy(box);
      if (!now.isNull() && now == last && now != before) settled = now;
      last = now;
      return !settled.isNull();
    }, 60000);
    return settled.isNull() ? last : settled;
  };
  const auto typeInto = [&](const QStringList& keysFirst, const QString& text) {
    return clickOn(env, 690, 409) &&
           (keysFirst.isEmpty() || xdotoolOn(env, QStringList{QStringLiteral("key")} + keysFirst)) &&
           (text.isEmpty() || xdotoolOn(env, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"), text})) &&
           xdotoolOn(env, {QStringLiteral("key"), QStringLiteral("Escape")});
  };
  const QImage empty = boxPicture();
  ASSERT_FALSE(empty.isNull());
  ASSERT_TRUE(typeInto({}, QStringLiteral("4111111111111111")));
  const QImage first = boxPicture(empty);
  ASSERT_TRUE(typeInto({QStringLiteral("ctrl+a")}, QStringLiteral("4539578763621111")));
  const QImage second = boxPicture();
  EXPECT_NE(first, empty) << "the typed number is not drawn at all";
  EXPECT_EQ(first, second) << "the box shows more of the number than its last four digits";
  ASSERT_TRUE(typeInto({QStringLiteral("BackSpace"), QStringLiteral("BackSpace"), QStringLiteral("BackSpace"),
                        QStringLiteral("BackSpace")},
                       QString()));
  // The trigger copies the text in the frame that finds it changed, and frames are drawn after
  // that work: the box settled on the shortened number comes after the copy.
  boxPicture(second);
  EXPECT_FALSE(fe.waitForFinished(10)) << "the program still runs";
  ASSERT_TRUE(clickOn(env, 785, 10));
  ASSERT_TRUE(fe.waitForFinished(60000));
  const QString output = QString::fromUtf8(fe.readAll());
  EXPECT_EQ(fe.exitCode(), 0) << output.toStdString();
  const QString config = fileText(dataFolder(home) + QStringLiteral("/config.xml"));
  EXPECT_EQ(keptVariable(config, QStringLiteral("card")), QStringLiteral("\u2022\u2022\u2022\u2022 6362"))
      << config.toStdString();
  for (const char* number : {"4111111111111111", "45395787"})
    EXPECT_FALSE(config.contains(QLatin1String(number))) << "the number reached config.xml";
  EXPECT_FALSE(output.contains(QStringLiteral("45395787"))) << output.toStdString();
}

}  // namespace
