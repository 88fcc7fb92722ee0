// The options window as a new user meets it: build/bin/turnova-fe with its default skin and a
// tone on its command line, on an X server of the test's own, starting with no output device
// (silent) while a private JACK dummy server runs. The default skin's OPTIONS button opens the
// window; its output list offers "ASIO - <server>"; choosing it and pressing APPLY connects the
// front end's ports to the server's playback ports, and after a click on play an independent
// JACK client hears the tone (output 2's list, opened before, stands where it was clicked and
// Escape closes it).
// config.xml then names the server. Started again over a damaged
// config.xml, it names the missing device in one message, starts, and keeps every other key.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>

#include "front_end_program_test_support.h"
#include "platform/audio/testing/named_jack_server.h"
#include "tests/support/build_paths.h"

namespace {

using namespace turnova::testing;

const QString kBin = QString::fromUtf8(TNV_BIN_DIR);

// The lines xdotool prints (window ids of a search), none when it fails.
QStringList xdotoolOutput(const QProcessEnvironment& env, const QStringList& args) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QStringLiteral("xdotool"), args);
  if (!p.waitForFinished(20000) || p.exitCode() != 0) return {};
  return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The viewable top-level windows whose id was not in `before`.
std::vector<WindowPlace> newWindows(const QString& display, const std::vector<std::pair<QString, WindowPlace>>& before) {
  std::vector<WindowPlace> found;
  for (const auto& [title, place] : topLevelWindowList(display)) {
    if (!place.viewable) continue;
    bool known = false;
    for (const auto& [t, p] : before) known = known || (p.id == place.id && p.viewable);
    if (!known) found.push_back(place);
  }
  return found;
}

TEST(FrontEndOptionsOnXvfb, ChoosingTheJackServerAndApplyingMakesTheDeckHeard) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo", "jackd", "jack_lsp", "sox");
  FrontEndOnXvfb run("tnvfeopt");
  ASSERT_TRUE(run.ready()) << run.problem();
  const std::string& name = run.jackName;
  const QString qname = QString::fromStdString(name);
  ProgramHome& home = run.home;
  QProcessEnvironment& env = run.env;
  QProcess& fe = run.fe;
  // Silent: no output chosen.
  ASSERT_TRUE(run.writeConfig(QStringLiteral("<TURNOVACONFIG>\n<OUTPUTDEVICE0></OUTPUTDEVICE0>\n<OUTPUTDEVICE1></OUTPUTDEVICE1>\n"
                                             "<INPUTDEVICE0></INPUTDEVICE0>\n</TURNOVACONFIG>\n")));
  const QString wav = home.root() + QStringLiteral("/song.wav");
  ASSERT_TRUE(runTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"),
                                              QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"),
                                              QStringLiteral("16"), wav, QStringLiteral("synth"), QStringLiteral("60"),
                                              QStringLiteral("sine"), QStringLiteral("1000"), QStringLiteral("vol"),
                                              QStringLiteral("0.5")}));
  // The server the device list offers ("ASIO - <name>") is the one JACK's default names.
  env.insert(QStringLiteral("JACK_DEFAULT_SERVER"), qname);

  ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {wav}));
  ASSERT_TRUE(run.showsMainWindow(180000)) << fe.readAll().toStdString();
  ASSERT_TRUE(waitFor([&] { return frontEndLog(home).contains(QStringLiteral("Loaded ") + wav); }, 180000))
      << frontEndLog(home).toStdString();
  // Silent: no port of the front end on the server.
  EXPECT_FALSE(jackConnections(qname).contains(QStringLiteral("Turnova:")));

  // The OPTIONS button of the default skin's main window (which stands at 480,0).
  auto before = topLevelWindowList(run.display());
  std::vector<WindowPlace> opened;
  for (int tries = 0; tries < 3 && opened.empty(); ++tries) {
    ASSERT_TRUE(clickOn(env, 480 + 258, 10));
    waitFor([&] { return !(opened = newWindows(run.display(), before)).empty(); }, 10000);
  }
  ASSERT_FALSE(opened.empty());
  const QRect options = opened.front().rect;
  EXPECT_EQ(options.size(), QSize(440, 326));

  // Output 2's CHOOSE (a control of the second output, on a window shown once): its list opens
  // where it was clicked, in screen coordinates, and Escape closes it.
  {
    const QPoint at(options.x() + 336 + 26, options.y() + 64 + 9);
    before = topLevelWindowList(run.display());
    std::vector<WindowPlace> second;
    for (int tries = 0; tries < 3 && second.empty(); ++tries) {
      ASSERT_TRUE(clickOn(env, at.x(), at.y()));
      waitFor([&] { return !(second = newWindows(run.display(), before)).empty(); }, 10000);
    }
    ASSERT_FALSE(second.empty());
    EXPECT_LE((second.front().rect.topLeft() - at).manhattanLength(), 4)
        << "the list opened at " << second.front().rect.x() << "," << second.front().rect.y() << " for a click at "
        << at.x() << "," << at.y();
    // Escape closes it (whichever of the program's windows has the keyboard).
    ASSERT_TRUE(xdotoolOn(env, {QStringLiteral("key"), QStringLiteral("Escape")}));
    EXPECT_TRUE(waitFor([&] { return newWindows(run.display(), before).empty(); }, 10000)) << "the list stayed open";
  }

  // Output 1's CHOOSE: the popup list's last row is the JACK server's.
  // A click the X server loses is sent again (at most three tries).
  before = topLevelWindowList(run.display());
  std::vector<WindowPlace> popup;
  for (int tries = 0; tries < 3 && popup.empty(); ++tries) {
    ASSERT_TRUE(clickOn(env, options.x() + 336 + 26, options.y() + 40 + 9));
    waitFor([&] { return !(popup = newWindows(run.display(), before)).empty(); }, 10000);
  }
  ASSERT_FALSE(popup.empty());
  const QRect list = popup.front().rect;
  ASSERT_TRUE(clickOn(env, list.x() + 20, list.y() + list.height() - 5));
  const QString config = dataFolder(home) + QStringLiteral("/config.xml");

  // APPLY: the front end's ports reach the server's playback ports.
  ASSERT_TRUE(clickOn(env, options.x() + 336 + 48, options.y() + 112 + 9));
  QString listing;
  ASSERT_TRUE(waitFor(
      [&] {
        listing = jackConnections(qname);
        return listing.contains(QStringLiteral("Turnova:out_1\n   system:playback_1"));
      },
      60000))
      << listing.toStdString() << "\n" << frontEndLog(home).toStdString();
  // Apply is a save point: the file names the server (written once the ports are connected).
  EXPECT_TRUE(waitFor(
      [&] {
        QFile f(config);
        return f.open(QIODevice::ReadOnly) &&
               f.readAll().contains(("<OUTPUTDEVICE0>ASIO - " + name + "</OUTPUTDEVICE0>").c_str());
      },
      30000));

  // Play on deck 1: an independent client hears the tone.
  tnv::testing::JackRecorder listener(name, 1, 48000 * 20);
  ASSERT_TRUE(listener.valid());
  ASSERT_TRUE(listener.connect("Turnova:out_1", 0));
  listener.record(true);
  ASSERT_TRUE(clickOn(env, 40, 174));
  const std::vector<float>& left = listener.channel(0);
  float peak = 0;
  ASSERT_TRUE(waitFor(
      [&] {
        peak = 0;
        for (size_t i = 0; i < listener.frames(); ++i) peak = std::max(peak, std::abs(left[i]));
        return peak > 0.05f;
      },
      30000))
      << frontEndLog(home).toStdString();
  // About 1000 Hz: count the rising zero crossings of the loud part.
  size_t from = 0;
  while (from < listener.frames() && std::abs(left[from]) < 0.05f) ++from;
  // Half a second of it.
  const size_t until = from + 24000;
  ASSERT_TRUE(waitFor([&] { return listener.frames() >= until; }, 30000));
  int crossings = 0;
  for (size_t i = from + 1; i < until; ++i) crossings += left[i - 1] < 0 && left[i] >= 0;
  const double heard = crossings * 48000.0 / static_cast<double>(until - from);
  std::printf("options: the tone heard at %.1f Hz after apply and play\n", heard);
  EXPECT_NEAR(heard, 1000.0, 60.0);

  // Quit: the file names the server.
  ASSERT_TRUE(quitAnsweringYes(env, fe, 60000)) << frontEndLog(home).toStdString();
  EXPECT_EQ(fe.exitCode(), 0);
  {
    QFile f(config);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains(("<OUTPUTDEVICE0>ASIO - " + name + "</OUTPUTDEVICE0>").c_str()));
  }

  // Started again over a file spoiled by hand: the bad keys take their defaults, each said once
  // in the log; the missing device is named in one message while the program starts and runs;
  // every other key is written back as it was.
  const QString plugins = home.root() + QStringLiteral("/vst");
  ASSERT_TRUE(QDir().mkpath(plugins));
  ASSERT_TRUE(QFile::copy(kBin + QStringLiteral("/plugins/tnv_test_no_entry.so"), plugins + QStringLiteral("/none.so")));
  {
    QFile f(config);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("<TURNOVACONFIG>\n<OUTPUTDEVICE0>ASIO - nosuchserver</OUTPUTDEVICE0>\n<OUTPUTCHANNELS0>0/1</OUTPUTCHANNELS0>\n"
            "<BUFFERSIZE>-5</BUFFERSIZE>\n<SKIN>../../x</SKIN>\n<CUEMODE>99</CUEMODE>\n<WRITETAGS>false</WRITETAGS>\n"
            "<VC_LATENCY>9.5</VC_LATENCY>\n<SHOUTCASTBITRATE>192</SHOUTCASTBITRATE>\n");
    f.write(("<VSTFOLDER>" + plugins.toStdString() + "/</VSTFOLDER>\n").c_str());
    f.write("<HIDCONFIG4><DEVICENAME>Ghost Pad</DEVICENAME><DEVICENUMBER>3</DEVICENUMBER><PLAYEROFFSET>0</PLAYEROFFSET>"
            "<CONFIGNAME>nosuchmapping.xml</CONFIGNAME></HIDCONFIG4>\n</TURNOVACONFIG>\n");
  }
  QFile::remove(dataFolder(home) + QStringLiteral("/log_dx.txt"));
  QProcess again;
  again.setProcessEnvironment(env);
  again.setProcessChannelMode(QProcess::MergedChannels);
  again.start(kBin + QStringLiteral("/turnova-fe"), {wav});
  StopProgram stopAgain{again};
  ASSERT_TRUE(again.waitForStarted(10000));
  ASSERT_TRUE(run.showsMainWindow(180000)) << again.readAll().toStdString() << threadStacks(again).toStdString();
  // The message window, found on screen by its title: one, naming the device.
  QStringList boxes;
  ASSERT_TRUE(waitFor(
      [&] {
        boxes = xdotoolOutput(env, {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                    QStringLiteral("^Audio device$")});
        return !boxes.isEmpty();
      },
      60000))
      << frontEndLog(home).toStdString();
  EXPECT_EQ(boxes.size(), 1);
  const QString said = QStringLiteral("The audio device \"ASIO - nosuchserver\" is not available");
  QString log = frontEndLog(home);
  EXPECT_EQ(log.count(said), 1) << log.toStdString();
  // The program runs meanwhile: the track on its command line loads.
  EXPECT_TRUE(waitFor([&] { return frontEndLog(home).contains(QStringLiteral("Loaded ") + wav); }, 180000))
      << frontEndLog(home).toStdString();
  // Return presses its OK button, which closes it (again while a key is lost).
  EXPECT_TRUE(waitFor(
      [&] {
        const QStringList shown = xdotoolOutput(env, {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                      QStringLiteral("--name"), QStringLiteral("^Audio device$")});
        if (shown.isEmpty()) return true;
        xdotoolOutput(env, {QStringLiteral("windowfocus"), shown.front(), QStringLiteral("sleep"), QStringLiteral("0.3"),
                            QStringLiteral("key"), QStringLiteral("Return")});
        return false;
      },
      30000));
  log = frontEndLog(home);
  for (const char* key : {"BUFFERSIZE", "SKIN", "CUEMODE"})
    EXPECT_EQ(log.count(QStringLiteral("Setting %1 ").arg(QString::fromLatin1(key))), 1) << key << "\n"
                                                                                          << log.toStdString();
  EXPECT_EQ(log.count(said), 1) << log.toStdString();
  ASSERT_TRUE(clickOn(env, 785, 10));
  ASSERT_TRUE(again.waitForFinished(60000)) << frontEndLog(home).toStdString();
  QFile f(config);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray kept = f.readAll();
  const std::string vstLine = "<VSTFOLDER>" + plugins.toStdString() + "/</VSTFOLDER>";
  for (const char* line : {"<OUTPUTDEVICE0>ASIO - nosuchserver</OUTPUTDEVICE0>", "<BUFFERSIZE>0</BUFFERSIZE>",
                           "<SKIN>orvane</SKIN>", "<WRITETAGS>false</WRITETAGS>", "<VC_LATENCY>9.5</VC_LATENCY>",
                           "<SHOUTCASTBITRATE>192</SHOUTCASTBITRATE>", "<OUTPUTCHANNELS0>0/1</OUTPUTCHANNELS0>",
                           "<DEVICENAME>Ghost Pad</DEVICENAME>", "<CONFIGNAME>nosuchmapping.xml</CONFIGNAME>",
                           vstLine.c_str()})
    EXPECT_TRUE(kept.contains(line)) << line << "\n" << kept.toStdString();
  EXPECT_TRUE(kept.contains("<CUEMODE>CDJ</CUEMODE>"));
}

// A plug-in chosen in the real file dialog: the fx window's slot menu, "Load...", the plug-in's
// path typed into the dialog's name field; "Enable VST effect" then doubles the deck (the test
// plug-in's gain of 2), as an independent JACK client hears it.
TEST(FrontEndOptionsOnXvfb, APlugInChosenInTheFileDialogLoadsAndIsHeard) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo", "jackd", "sox");
  FrontEndOnXvfb run("tnvfevst");
  ASSERT_TRUE(run.ready()) << run.problem();
  const std::string& name = run.jackName;
  ProgramHome& home = run.home;
  QProcessEnvironment& env = run.env;
  QProcess& fe = run.fe;
  ASSERT_TRUE(run.writeConfig(outputConfig(run.output())));
  const QString wav = home.root() + QStringLiteral("/song.wav");
  ASSERT_TRUE(runTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"),
                                              QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"),
                                              QStringLiteral("16"), wav, QStringLiteral("synth"), QStringLiteral("120"),
                                              QStringLiteral("sine"), QStringLiteral("1000"), QStringLiteral("vol"),
                                              QStringLiteral("0.2")}));
  const QString plugin = kBin + QStringLiteral("/plugins/tnv_test_vst.so");
  ASSERT_TRUE(QFile::exists(plugin));

  ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {wav}));
  ASSERT_TRUE(run.showsMainWindow(180000)) << fe.readAll().toStdString();
  ASSERT_TRUE(waitFor([&] { return frontEndLog(home).contains(QStringLiteral("Loaded ") + wav); }, 180000))
      << frontEndLog(home).toStdString();

  tnv::testing::JackRecorder listener(name, 1, 48000 * 120);
  ASSERT_TRUE(listener.valid());
  ASSERT_TRUE(waitFor([&] { return listener.connect("Turnova:out_1", 0); }, 30000));
  listener.record(true);
  ASSERT_TRUE(clickOn(env, 40, 174));  // play on deck 1
  const std::vector<float>& left = listener.channel(0);
  // The loudest sample of the last half second heard, once a second more has come in.
  const auto settledPeak = [&] {
    const std::size_t from = listener.frames();
    waitFor([&] { return listener.frames() >= from + 48000; }, 30000);
    const std::size_t end = listener.frames();
    float peak = 0;
    for (std::size_t i = end - 24000; i < end; ++i) peak = std::max(peak, std::abs(left[i]));
    return peak;
  };
  const float plain = settledPeak();
  ASSERT_GT(plain, 0.05f) << frontEndLog(home).toStdString();

  // Deck 1's fx window (the leftmost of the two "fx" windows): its slot button stands at
  // (108..168, 120..142).
  QRect fx;
  QString fxId;
  for (const auto& [title, place] : topLevelWindowList(run.display()))
    if (place.viewable && title == QStringLiteral("fx") && (fx.isNull() || place.rect.x() < fx.x())) {
      fx = place.rect;
      fxId = place.id;
    }
  if (fx.isNull()) {
    QString shown;
    for (const auto& [title, place] : topLevelWindowList(run.display())) shown += title + QLatin1Char(';');
    FAIL() << "no fx window among: " << shown.toStdString();
  }
  // Opens the slot menu and clicks its row `row`; false when no menu showed. The rows' height is
  // taken from the first menu, which has `rows` rows.
  double rowHeight = 0;
  const auto chooseInSlotMenu = [&](int row, int rows) {
    auto before = topLevelWindowList(run.display());
    std::vector<WindowPlace> popup;
    for (int tries = 0; tries < 3 && popup.empty(); ++tries) {
      xdotoolOutput(env, {QStringLiteral("windowraise"), fxId});  // above the library window, should they meet
      clickOn(env, fx.x() + 138, fx.y() + 131);
      waitFor([&] { return !(popup = newWindows(run.display(), before)).empty(); }, 10000);
    }
    if (popup.empty()) return false;
    const QRect list = popup.front().rect;
    if (rowHeight == 0) rowHeight = list.height() / static_cast<double>(rows);
    return clickOn(env, list.x() + 20, list.y() + static_cast<int>(rowHeight * (row + 0.5)));
  };
  // The empty slot's menu: its name, then "Load...", which opens the file dialog.
  const auto dialogPlace = [&] {
    for (const auto& [title, place] : topLevelWindowList(run.display()))
      if (place.viewable && title == QStringLiteral("Select VST effect")) return place.rect;
    return QRect();
  };
  ASSERT_TRUE(chooseInSlotMenu(1, 2));
  QRect dialog;
  ASSERT_TRUE(waitFor([&] { return !(dialog = dialogPlace()).isNull(); }, 30000)) << frontEndLog(home).toStdString();
  QThread::msleep(500);
  // Typed into its name field, which has the dialog's focus; no window manager runs, so the
  // dialog is given the keyboard focus directly (and the pointer rests over it). On a busy
  // machine a focus taken late loses the first keys, and the name left short opens nothing:
  // the whole name is typed again over what the field holds, until the dialog closes.
  bool closed = false;
  for (int tries = 0; tries < 3 && !closed; ++tries) {
    xdotoolOutput(env, {QStringLiteral("mousemove"), QString::number(dialog.center().x()),
                        QString::number(dialog.center().y())});
    xdotoolOutput(env, {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                        QStringLiteral("^Select VST effect$"), QStringLiteral("windowfocus"), QStringLiteral("sleep"),
                        QStringLiteral("0.3"), QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("type"),
                        QStringLiteral("--delay"), QStringLiteral("20"), plugin});
    if ((closed = dialogPlace().isNull())) break;
    xdotoolOutput(env, {QStringLiteral("key"), QStringLiteral("Return")});
    closed = waitFor([&] { return dialogPlace().isNull(); }, 30000);
  }
  ASSERT_TRUE(closed) << "the dialog stayed";
  EXPECT_FALSE(frontEndLog(home).contains(QStringLiteral("could not be loaded"))) << frontEndLog(home).toStdString();
  // Loaded, the slot is still off: the deck sounds as before.
  EXPECT_NEAR(settledPeak() / plain, 1.0, 0.05);
  // The loaded slot's menu: name, Load..., Unload, Enable VST effect, ...
  ASSERT_TRUE(chooseInSlotMenu(3, 0));
  const float louder = settledPeak();
  std::printf("plug-in: the deck's peak %.4f plain, %.4f with the plug-in on (x%.2f)\n", plain, louder, louder / plain);
  EXPECT_NEAR(louder / plain, 2.0, 0.1) << frontEndLog(home).toStdString();
  ASSERT_TRUE(quitAnsweringYes(env, fe, 60000)) << frontEndLog(home).toStdString();
  // The dialog's folder is where the next one starts.
  QFile f(dataFolder(home) + QStringLiteral("/config.xml"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll().contains(("<VSTFOLDER>" + kBin.toStdString() + "/plugins/</VSTFOLDER>").c_str()));
}

}  // namespace
