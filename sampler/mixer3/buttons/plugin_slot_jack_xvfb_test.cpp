// A plug-in Debian ships, put into deck 1's plug-in slot from the default skin's effect window
// of the program itself: the program runs as a child process on an Xvfb server and a JACK
// server (dummy back end) of the test's own, the pointer and keys are driven through the X
// server with xdotool, and a JACK client of the test captures the master. The 3 Band EQ's low
// band is the slot's main parameter: the wheel on its knob turns a 40 Hz tone down, the on/off
// button takes the plug-in out of the master and back. The plug-in comes through a link, as
// plug-in folders are often kept; an instrument offered first is refused with the reason shown.
// Levels are read over frames the server ran, never over wall time.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

#include "decks/jack_test_clients.h"
#include "platform/audio/testing/jack_test_server.h"
#include "shell/folders.h"
#include "shell/null_output_settings_test_support.h"
#include "shell/program_test_support.h"
#include "../../../tests/support/ci_skip.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

const QString kBinDir = QString::fromUtf8(TNV_BIN_DIR);
const QString kPlugin = QStringLiteral("/usr/lib/vst/3BandEQ-vst.so");
const QString kInstrument = QStringLiteral("/usr/lib/vst/Kars-vst.so");  // a synthesizer of the same package
constexpr int kRate = 48000;

// Places from data/skins/orvane.xml (the skin stays at zoom 1.0 on 1280x800).
const QRect kPlay(10, 160, 60, 28), kLoad(10, 116, 40, 28), kOn(56, 116, 40, 28), kKnob(256, 112, 36, 36);

bool run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}


class PluginSlotOnJack : public ::testing::Test {
 protected:
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

  // The program's viewable top-level windows by title, with their places.
  std::map<QString, QRect> windows() {
    std::map<QString, QRect> found;
    QProcess tree;
    tree.setProcessEnvironment(env);
    tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    if (!tree.waitForFinished(10000)) return found;
    static const QRegularExpression entry(
        QString::fromLatin1(R"re((0x[0-9a-f]+) "([^"]*)": \(.*\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+))re"));
    for (const QString& line : QString::fromUtf8(tree.readAllStandardOutput()).split(u'\n')) {
      const auto m = entry.match(line);
      if (!m.hasMatch()) continue;
      QProcess info;
      info.setProcessEnvironment(env);
      info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), m.captured(1)});
      info.waitForFinished(10000);
      if (!info.readAllStandardOutput().contains("IsViewable")) continue;
      found[m.captured(2)] = QRect(m.captured(5).toInt(), m.captured(6).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
    }
    return found;
  }
  // Waits (bounded) until a window of that title is shown; its place, or an empty one.
  QRect waitForWindow(const QString& title) {
    for (int i = 0; i < 200; ++i) {
      const auto all = windows();
      if (const auto w = all.find(title); w != all.end()) return w->second;
      QThread::msleep(150);
    }
    return {};
  }
  void xdotool(const QStringList& arguments) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), arguments);
    p.waitForFinished(20000);
  }
  void clickAt(const QRect& window, const QRect& object) {
    const QPoint c = window.topLeft() + object.center();
    xdotool({QStringLiteral("mousemove"), QString::number(c.x()), QString::number(c.y()), QStringLiteral("click"),
             QStringLiteral("1")});
  }
  // The master's mean level over the half second the server runs from now on.
  static double level(testing::JackLevelCapture& capture) {
    const std::uint64_t from = capture.end();
    EXPECT_TRUE(capture.waitFrames(kRate / 2 + 1024));
    double sum = 0;
    for (std::uint64_t f = from; f < from + kRate / 2; ++f) sum += capture.level(f);
    return sum / (kRate / 2);
  }
  // The level once the change has gone through: the first of a few half seconds that agrees
  // with the one before it within 0.5 dB.
  static double settledLevel(testing::JackLevelCapture& capture) {
    double last = level(capture);
    for (int i = 0; i < 20; ++i) {
      const double now = level(capture);
      if (std::fabs(20 * std::log10(now / last)) < 0.5) return now;
      last = now;
    }
    return last;
  }
};

TEST_F(PluginSlotOnJack, ADebianPluginLoadedFromTheEffectWindowChangesTheMasterAsItsKnobSays) {
  for (const char* tool : {"Xvfb", "xdotool", "xwininfo", "sox", "jackd"})
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
      TNV_SKIP_UNLESS_CI() << tool << " is not installed";
    }
  if (!QFile::exists(kPlugin)) {
    TNV_SKIP_UNLESS_CI() << "dpf-plugins-vst is not installed";
  }
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString root = dir.path();
  for (const char* sub : {"config", "data", "cache"}) ASSERT_TRUE(QDir(root).mkpath(QString::fromLatin1(sub)));
  const QString track = root + QStringLiteral("/low.wav");
  ASSERT_TRUE(run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QString::number(kRate),
                                          QStringLiteral("-c"), QStringLiteral("2"), track, QStringLiteral("synth"),
                                          QStringLiteral("120"), QStringLiteral("sine"), QStringLiteral("40"),
                                          QStringLiteral("vol"), QStringLiteral("0.3")}));

  tnv::testing::JackTestServer server(256, kRate);
  ASSERT_TRUE(server.running()) << "jackd -d dummy did not start";
  // The start's settings, on this JACK server; a script of the settings folder shows the
  // effect window of deck 1, which the skin reaches through the menus.
  const QString userFolder = root + QStringLiteral("/data/Turnova/settings/") + cleanUserName(systemUserName());
  ASSERT_TRUE(QDir().mkpath(userFolder));
  QByteArray ini = testing::firstStartSettingsOnNullOutput();
  ini.replace("ASIO - Null output", QStringLiteral("ASIO - JACK (%1)").arg(QString::fromStdString(server.name())).toUtf8());
  ini.replace("\"2/3\"", "\"\"");  // the dummy server has one pair
  QFile iniFile(userFolder + QStringLiteral("/dj.ini"));
  ASSERT_TRUE(iniFile.open(QIODevice::WriteOnly));
  iniFile.write(ini);
  iniFile.close();
  QFile script(userFolder + QStringLiteral("/effects.txt"));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  // The window opens on the button's release: a release of it in the script's press section.
  script.write("keydown:\r\nclickup button_showfxonedeck 1\r\n");
  script.close();

  testing::XvfbServer xvfb(QStringLiteral("1280x800"));
  if (xvfb.display().isEmpty()) TNV_SKIP_UNLESS_CI() << "Xvfb did not start";
  env = QProcessEnvironment::systemEnvironment();  // with the JACK server's name
  env.insert(QStringLiteral("DISPLAY"), xvfb.display());
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
  env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
  // XDG_RUNTIME_DIR stays: the JACK server keeps its sockets there.
  env.insert(QStringLiteral("HOME"), root);
  env.insert(QStringLiteral("VST_PATH"), QStringLiteral("/usr/lib/vst"));
  QProcess program;
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::MergedChannels);
  program.start(kBinDir + QStringLiteral("/turnova"), {track, QStringLiteral("-logall"), QStringLiteral("-script:effects.txt")});
  ASSERT_TRUE(program.waitForStarted(10000));
  struct Stop {
    QProcess& p;
    ~Stop() {
      p.kill();
      p.waitForFinished(10000);
    }
  } stop{program};
  const auto log = [&] {
    QFile f(root + QStringLiteral("/data/Turnova/log.txt"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  };
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 60000 && !log().contains(QStringLiteral("Ready for use."))) QThread::msleep(200);
  if (!log().contains(QStringLiteral("Ready for use."))) {
    QString shown;
    for (const auto& [title, place] : windows()) shown += title + u';';
    FAIL() << "not ready; windows shown: " << shown.toStdString() << "\n" << log().toStdString()
           << program.readAll().toStdString();
  }
  const QRect deck = waitForWindow(QStringLiteral("Deck 1")), effects = waitForWindow(QStringLiteral("Sound FX 1"));
  ASSERT_FALSE(deck.isEmpty());
  if (effects.isEmpty()) {
    QString shown;
    for (const auto& [title, place] : windows()) shown += title + u';';
    FAIL() << "the script did not show the effect window; windows shown: " << shown.toStdString();
  }

  testing::JackLevelCapture capture;
  ASSERT_TRUE(capture.ok());
  std::vector<std::string> master;
  for (int i = 0; i < 100 && master.size() != 2; ++i, QThread::msleep(100))
    master = testing::jackPortsEndingIn(capture.client(), ":out_[12]$", JackPortIsOutput);
  ASSERT_EQ(master.size(), 2u);
  ASSERT_TRUE(capture.connectFrom(master[0], master[1]));

  clickAt(deck, kPlay);
  const double plain = settledLevel(capture);
  ASSERT_GT(plain, 0.01) << "the deck is not heard on the master";

  // Load: the file dialog opens in the VST folder; its name field takes the plug-in's path.
  const auto loadPlugin = [&](const QString& path) {
    clickAt(effects, kLoad);
    const QRect dialog = waitForWindow(QStringLiteral("Open"));
    ASSERT_FALSE(dialog.isEmpty()) << "no file dialog";
    xdotool({QStringLiteral("mousemove"), QString::number(dialog.center().x()), QString::number(dialog.center().y())});
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), path});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    for (int i = 0; i < 100 && windows().count(QStringLiteral("Open")); ++i) QThread::msleep(100);
  };
  // An instrument is refused with the engine's reason, logged and shown in a message box.
  if (QFile::exists(kInstrument)) {
    loadPlugin(kInstrument);
    QElapsedTimer shown;
    shown.start();
    while (shown.elapsed() < 20000 && !log().contains(QStringLiteral("is an instrument, not an effect"))) QThread::msleep(100);
    EXPECT_TRUE(log().contains(QStringLiteral("ERROR loading plug-in: cannot load plug-in \"%1\": \"Kars\" is an "
                                              "instrument, not an effect").arg(kInstrument)))
        << log().toStdString();
    // The message box bears the program's name, as the main window does: a second such window.
    const auto named = [&] {
      QProcess search;
      search.setProcessEnvironment(env);
      search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                               QStringLiteral("--name"), QStringLiteral("^Turnova$")});
      search.waitForFinished(20000);
      return QString::fromUtf8(search.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts).size();
    };
    for (int i = 0; i < 200 && named() < 2; ++i) QThread::msleep(100);
    ASSERT_EQ(named(), 2) << "no message box";
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    for (int i = 0; i < 200 && named() > 1; ++i) QThread::msleep(100);
    ASSERT_EQ(named(), 1) << "the message box stayed";
  }
  // The plug-in itself comes through a link in the user's own plug-in folder.
  const QString link = root + QStringLiteral("/vst/eq.so");
  ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("vst")));
  ASSERT_TRUE(QFile::link(kPlugin, link));
  const qsizetype errorsBefore = log().count(QStringLiteral("ERROR"));
  loadPlugin(link);
  EXPECT_EQ(log().count(QStringLiteral("ERROR")), errorsBefore) << log().toStdString();

  // On at its own settings (the low band at 0 dB): the tone stays as it was.
  clickAt(effects, kOn);
  const double flat = settledLevel(capture);
  EXPECT_NEAR(20 * std::log10(flat / plain), 0.0, 1.0);
  // The knob wheeled right down: the low band at its least, the tone far down.
  const QPoint knob = effects.topLeft() + kKnob.center();
  xdotool({QStringLiteral("mousemove"), QString::number(knob.x()), QString::number(knob.y()), QStringLiteral("click"),
           QStringLiteral("--repeat"), QStringLiteral("40"), QStringLiteral("--delay"), QStringLiteral("20"),
           QStringLiteral("5")});
  double cut = settledLevel(capture);
  // A click that lands while the closing file dialog still holds the input is dropped: the slot
  // is then still off, the knob's change unheard, and the next click turns it on.
  if (20 * std::log10(cut / plain) > -1.0) {
    clickAt(effects, kOn);
    cut = settledLevel(capture);
  }
  EXPECT_LT(20 * std::log10(cut / plain), -12.0);
  // Off, the tone is back; on again, it is down again.
  clickAt(effects, kOn);
  const double off = settledLevel(capture);
  EXPECT_NEAR(20 * std::log10(off / plain), 0.0, 1.0);
  clickAt(effects, kOn);
  const double onAgain = settledLevel(capture);
  EXPECT_NEAR(20 * std::log10(onAgain / cut), 0.0, 1.0);
  std::printf("master level of a 40 Hz tone: plain %.4f, 3 Band EQ on %.4f (%+.1f dB), low band down %.4f (%+.1f dB), "
              "off %.4f, on again %.4f\n",
              plain, flat, 20 * std::log10(flat / plain), cut, 20 * std::log10(cut / plain), off, onAgain);
  EXPECT_EQ(log().count(QStringLiteral("ERROR")), errorsBefore) << log().toStdString();
}

}  // namespace
}  // namespace turnova
