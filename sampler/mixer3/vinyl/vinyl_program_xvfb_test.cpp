// Timecode vinyl in the program itself, as a new user finds it: turnova with its default skin
// on an Xvfb of the test's own, its output and its first input on a private JACK dummy server.
// A JACK client of the test plays the program's own timecode into the input, as a turntable
// would, and another captures the master. Deck 1's options menu offers the timecode because
// the build put its table into the program folder; once started, the deck plays its track at
// the record's speed and stops when the record does. While it follows, the codes a second that
// the deck's vinylcontrol_quality objects draw are read through the status server's console,
// and the Vinyl Control page's statistics line as assistive technology reads it (the program's
// accessibility bridge on a D-Bus session bus of the test's own).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "shell/program_jack_test_support.h"
#include "timecode_generator.h"

namespace turnova {
namespace {

constexpr int kRate = 48000;
constexpr double kToneHz = 1000.0;
// The record turns 5 % fast, so the deck is heard at 1050 Hz only while it follows.
constexpr double kRecordSpeed = 1.05;

// Plays the own timecode (code type 4) from a place on the record at a steady speed, on two
// output ports, until told to lift the needle; then silence.
class JackTimecodeClient final : public testing::JackPairClient {
 public:
  JackTimecodeClient(double firstSlot, double speed, double seconds) : JackPairClient("turntable", JackPortIsOutput) {
    const tnv::timecode::TimecodeGenerator code(4);
    signal_ = code.render(firstSlot, speed, static_cast<std::int64_t>(seconds * rate()), rate());
    for (float& s : signal_) s /= 32768.0f;
    activate();
  }
  ~JackTimecodeClient() override { close(); }
  bool connectTo(const std::string& leftPort, const std::string& rightPort) {
    return jack_connect(client(), jack_port_name(left_), leftPort.c_str()) == 0 &&
           jack_connect(client(), jack_port_name(right_), rightPort.c_str()) == 0;
  }
  void lift() { lifted_.store(true, std::memory_order_release); }

 private:
  void process(const float*, const float*, float* outL, float* outR, jack_nframes_t n, std::uint64_t) override {
    const bool lifted = lifted_.load(std::memory_order_acquire);
    for (jack_nframes_t i = 0; i < n; ++i, ++played_) {
      const bool on = !lifted && 2 * played_ + 1 < signal_.size();
      outL[i] = on ? signal_[2 * played_] : 0.0f;
      outR[i] = on ? signal_[2 * played_ + 1] : 0.0f;
    }
  }
  std::vector<float> signal_;
  std::size_t played_ = 0;
  std::atomic<bool> lifted_{false};
};

// A D-Bus session bus of the test's own with the AT-SPI launcher's accessibility bus beside it,
// and the objects the programs on it show, found by name as a screen reader finds them.
class AccessibilityBus {
 public:
  explicit AccessibilityBus(QProcessEnvironment env) {
    daemon_.setProcessEnvironment(env);
    daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                  QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(10000) ||
        !testing::waitFor([&] { return daemon_.waitForReadyRead(100) || daemon_.canReadLine(); }, 10000))
      return;
    sessionAddress_ = QString::fromUtf8(daemon_.readLine().trimmed());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionAddress_);
    launcher_.setProcessEnvironment(env);
    launcher_.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {});
    if (!launcher_.waitForStarted(10000)) return;
    QDBusConnection session = QDBusConnection::connectToBus(sessionAddress_, QStringLiteral("tnv-session"));
    QString a11yAddress;
    testing::waitFor(
        [&] {
          const QDBusMessage reply = session.call(QDBusMessage::createMethodCall(
              QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
              QStringLiteral("GetAddress")));
          if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            a11yAddress = reply.arguments().constFirst().toString();
          return !a11yAddress.isEmpty();
        },
        20000);
    if (!a11yAddress.isEmpty()) a11y_ = QDBusConnection::connectToBus(a11yAddress, QStringLiteral("tnv-a11y"));
  }
  ~AccessibilityBus() {
    QDBusConnection::disconnectFromBus(QStringLiteral("tnv-a11y"));
    QDBusConnection::disconnectFromBus(QStringLiteral("tnv-session"));
    for (QProcess* p : {&launcher_, &daemon_}) {
      if (p->state() == QProcess::NotRunning) continue;
      p->terminate();
      if (!p->waitForFinished(5000)) {
        p->kill();
        p->waitForFinished(5000);
      }
    }
  }
  bool ok() const { return a11y_ && a11y_->isConnected(); }
  const QString& sessionAddress() const { return sessionAddress_; }

  // The first object inside the top-level window of that title whose name matches, as its
  // owner and path. The tree is gone through a level at a time, each level's calls sent
  // together: the program answers each call only after a turn of its busy user interface
  // thread, so one call after another took half a minute for the Options window alone.
  std::optional<std::pair<QString, QString>> find(const QString& window, const QRegularExpression& name) {
    std::vector<Object> tops;
    for (const QString& service : a11y_->interface()->registeredServiceNames().value())
      if (service.startsWith(u':')) tops.emplace_back(service, QStringLiteral("/org/a11y/atspi/accessible/root"));
    tops = childrenOf(tops);
    const std::vector<QString> topNames = namesOf(tops);
    std::vector<Object> level;
    for (std::size_t i = 0; i < tops.size(); ++i)
      if (topNames[i] == window) level.push_back(tops[i]);
    for (int depth = 0; depth <= 40 && !level.empty(); ++depth, level = childrenOf(level)) {
      const std::vector<QString> names = namesOf(level);
      for (std::size_t i = 0; i < level.size(); ++i)
        if (name.match(names[i]).hasMatch()) return level[i];
    }
    return std::nullopt;
  }
  QString nameOf(const QString& service, const QString& path) { return namesOf({{service, path}}).front(); }

 private:
  using Object = std::pair<QString, QString>;  // owner and path

  // The replies to one call to each object, in their order (an empty message where none came).
  std::vector<QDBusMessage> callEach(const std::vector<Object>& objects, const QString& interface, const QString& method,
                                     const QVariantList& arguments) {
    std::vector<QDBusPendingCall> pending;
    for (const auto& [service, path] : objects) {
      QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
      call.setArguments(arguments);
      pending.push_back(a11y_->asyncCall(call, 5000));
    }
    std::vector<QDBusMessage> replies;
    for (QDBusPendingCall& call : pending) {
      call.waitForFinished();
      replies.push_back(call.reply());
    }
    return replies;
  }
  std::vector<QString> namesOf(const std::vector<Object>& objects) {
    std::vector<QString> names;
    for (const QDBusMessage& reply :
         callEach(objects, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                  {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")}))
      names.push_back(reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()
                          ? QString()
                          : reply.arguments().constFirst().value<QDBusVariant>().variant().toString());
    return names;
  }
  // The children of all the objects, in order.
  std::vector<Object> childrenOf(const std::vector<Object>& objects) {
    std::vector<Object> next;
    for (const QDBusMessage& reply :
         callEach(objects, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"), {})) {
      if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) continue;
      const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
      list.beginArray();
      while (!list.atEnd()) {
        QString owner;
        QDBusObjectPath child;
        list.beginStructure();
        list >> owner >> child;
        list.endStructure();
        next.emplace_back(owner, child.path());
      }
      list.endArray();
    }
    return next;
  }

  QProcess daemon_, launcher_;
  QString sessionAddress_;
  std::optional<QDBusConnection> a11y_;
};

class VinylProgramOnJack : public testing::ProgramOnJackTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ProgramOnJackTest::SetUp());
    // The D-Bus connections need an application object of this process.
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "vinyl_program_test";
      static char* argv[] = {name, nullptr};
      static QCoreApplication app(argc, argv);
    }
  }

  // The first start's settings with input 1 on the output's own JACK server, channels 1 and 2,
  // and the status server on port 0.
  void prepareWithInput() {
    ASSERT_NO_FATAL_FAILURE(prepare(kRate, 2));
    const QByteArray head = testing::firstStartSettingsOnNullOutput(true);
    QByteArray text = settingsUpToStatusPort();
    // The items up to the output driver are prepare()'s own.
    ASSERT_TRUE(text.startsWith(head));
    text.replace("ASIO - Null output", "ASIO - JACK (" + QByteArray::fromStdString(server->name()) + ")");
    QList<QByteArray> lines = text.split('\n');
    // Items 92-93 (input devices 1 and 2) are on line 76, items 94-95 (their channels) on 77,
    // item 306 (the status server's port) on 231.
    ASSERT_GT(lines.size(), 231);
    ASSERT_EQ(lines[75], "\"\",\"\"\r");
    ASSERT_EQ(lines[76], "\"\",\"\"\r");
    ASSERT_EQ(lines[230], "0\r");
    const QByteArray driver = "ASIO - JACK (" + QByteArray::fromStdString(server->name()) + ")";
    lines[75] = "\"" + driver + "\",\"\"\r";
    lines[76] = "\"0/1\",\"\"\r";
    QFile ini(home.userFolder() + QStringLiteral("/dj.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(lines.join('\n'));
  }
  // dj.ini of prepare()'s first start written on up to the status server's port, which is 0: the
  // server then listens on a free port the system picks and the log names, so another test's
  // program on the default port is never met. The items between hold what a start on this
  // machine gives them when the file ends early, the memory for tracks above all (without it
  // the deck would load nothing). This process's settings are put back as they were.
  static QByteArray settingsUpToStatusPort() {
    const testing::ProcessSettingsKept kept;
    // The first start's choices on the null output, with what is heard.
    testing::chooseFirstStartOnNullOutput(true);
    // The start's defaults of the later items for this machine.
    testing::chooseMachineDefaults();
    settings.statusServerPort = 0;
    return djIniText(306);
  }
  std::vector<std::string> programInputs() const {
    std::vector<std::string> inputs;
    const std::string own = std::string(jack_get_client_name(capture->client())) + ":";
    for (const std::string& p : testing::jackPortsEndingIn(capture->client(), ":in_[12]$", JackPortIsInput))
      if (p.rfind(own, 0) != 0) inputs.push_back(p);
    return inputs;
  }
};

TEST_F(VinylProgramOnJack, DeckOneFollowsTheOwnTimecodeOnItsInputAndIsHeardAtTheRecordsSpeed) {
  if (!QFile::exists(kBinDir + QStringLiteral("/turnovavc.dat"))) FAIL() << "the build wrote no turnovavc.dat";
  ASSERT_NO_FATAL_FAILURE(prepareWithInput());
  const QString track = home.root() + QStringLiteral("/tone.wav");
  ASSERT_TRUE(testing::writeWavTrack(track, kRate, 120, [](int i) { return 0.5 * std::sin(2 * M_PI * kToneHz * i / kRate); }));
  AccessibilityBus bus(env);
  ASSERT_TRUE(bus.ok()) << "no accessibility bus (dbus-daemon and at-spi2-core are in the install script)";
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.sessionAddress());
  env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
  ASSERT_NO_FATAL_FAILURE(launch({track, QStringLiteral("-logall"), QStringLiteral("-glimvo")}));
  EXPECT_LT(capture->peak(capture->count() - std::min<std::size_t>(capture->count(), 4800), 4800), 0.01f)
      << "deck 1 plays before the record turns";

  // The deck's OPTIONS button; the menu's first entry is the own timecode on input 1.
  ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("Deck 1"), "playerwindow", "options"));
  QThread::msleep(500);
  ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Down")}));
  ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
  ASSERT_TRUE(testing::waitFor([&] { return programInputs().size() == 2; }, 30000))
      << "the program opened no input pair" << home.logText().right(3000).toStdString();
  // Opening the input may restart the output: the capture follows it.
  if (!capture->connected()) {
    ASSERT_TRUE(capture->connectProgram());
  }

  // The record from 10 s in, turning 5 % fast for 100 s.
  const double firstSlot = 10000.0 / tnv::timecode::TimecodeGenerator(4).msPerPeak();
  JackTimecodeClient turntable(firstSlot, kRecordSpeed, 100);
  ASSERT_TRUE(turntable.ok());
  const std::vector<std::string> inputs = programInputs();
  ASSERT_EQ(inputs.size(), 2u);
  ASSERT_TRUE(turntable.connectTo(inputs[0], inputs[1]));

  const std::vector<float> heard = settled({kToneHz * kRecordSpeed});
  const double hz = testing::strongestFrequency(heard, 900, 1200, rate());
  std::printf("[figure] deck 1 heard at %.1f Hz with the record at %.2fx\n", hz, kRecordSpeed);
  EXPECT_NEAR(hz, kToneHz * kRecordSpeed, 5.0) << home.logText().right(3000).toStdString();
  EXPECT_GT(testing::toneLevel(heard, hz, rate()), 0.05) << "deck 1 is not heard";

  // The own timecode gives 162.5 codes a second at the record's normal speed. The program
  // counts codes over a second of its own clock, and the dummy server, which waits for every
  // client's cycle, runs late when a client is late on a busy machine: a second in which it kept
  // less than real time counts fewer codes. Each reading is taken after 2.5 s of the server's
  // pace measured on the capture, which covers the second it counts (a second starts at most
  // 1.25 s before the one before the reading ends), and judged when the server kept its pace
  // then; the middle one of three is always judged. The first wait also puts the first counted
  // second wholly after the deck came to follow the record.
  const double expected = 162.5 * kRecordSpeed;
  const auto middle = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const auto serverPace = [&] {
    const std::size_t before = capture->count();
    QElapsedTimer wall;
    wall.start();
    QThread::msleep(2500);
    return static_cast<double>(capture->count() - before) / rate() / (static_cast<double>(wall.nsecsElapsed()) / 1e9);
  };
  constexpr double kKeptPace = 0.97;
  // What deck 1's vinylcontrol_quality objects draw, asked through the status server's
  // console (on the free port the log names): one condition a whole code a second,
  // each true one sending its number back after a 0 that is always sent.
  const QRegularExpression portLine(QStringLiteral("Server started on port (\\d+)"));
  ASSERT_TRUE(testing::waitFor([&] { return portLine.match(home.logText()).hasMatch(); }, 20000))
      << "the status server did not start";
  QFile tokenFile(home.root() + QStringLiteral("/data/Turnova/settings/remote_console.token"));
  ASSERT_TRUE(tokenFile.open(QIODevice::ReadOnly));
  QTcpSocket status;
  status.connectToHost(QStringLiteral("127.0.0.1"), portLine.match(home.logText()).captured(1).toUShort());
  ASSERT_TRUE(status.waitForConnected(10000));
  status.write("<auth>" + tokenFile.readAll().trimmed() + "</auth>");
  QStringList ladder{QStringLiteral("send glimvo ~0")};
  for (int n = 1; n <= 400; ++n) ladder << QStringLiteral("if vinylcontrol_quality,,0>=%1 send glimvo ~%1").arg(n);
  const QByteArray ask = "<cmd>" + ladder.join(QStringLiteral("\\n")).toUtf8() + "</cmd>";
  // The program counts codes a second of its own clock, and the record plays at the server's
  // pace: the middle reading is judged per second of the server's time (a server that fell
  // behind real time on a loaded machine gave fewer codes a wall-clock second, as a record
  // played slower would). A single reading is judged only while the server kept real time.
  const auto perServerSecond = [](double value, double pace) { return pace > 0 ? value / pace : value; };
  std::vector<double> skinCodes, skinCodesOfServerTime;
  QByteArray heardBack;
  const QRegularExpression message(QStringLiteral("<MSG>([^<]*)</MSG>"));
  for (int i = 0; i < 3; ++i) {
    const double pace = serverPace();
    status.write(ask);
    ASSERT_TRUE(testing::waitFor(
        [&] {
          if (status.waitForReadyRead(100)) heardBack += status.readAll();
          return heardBack.contains("</MSG>");
        },
        20000))
        << "the console sent nothing back";
    const QString said = message.match(QString::fromUtf8(heardBack)).captured(1);
    heardBack.clear();
    skinCodes.push_back(said.isEmpty() ? 0 : said.split(u'~', Qt::SkipEmptyParts).last().toDouble());
    skinCodesOfServerTime.push_back(perServerSecond(skinCodes.back(), pace));
    std::printf("[figure] vinylcontrol_quality of deck 1: %.0f codes a second (expected %.1f), the server at %.1f %% "
                "of real time before it\n",
                skinCodes.back(), expected, 100 * pace);
    if (pace >= kKeptPace) {
      EXPECT_NEAR(skinCodes.back(), expected, 0.1 * expected) << "reading " << i;
    }
  }
  EXPECT_NEAR(middle(skinCodesOfServerTime), expected, 0.1 * expected);

  // The Vinyl Control page: the menu button, "Options", the first tab and Right to the page.
  const QRect mainPlace = windows().at(QStringLiteral("Turnova")).rect;
  const QPoint menu = mainPlace.topLeft() + testing::orvanePlace(QStringLiteral("main"), QStringLiteral("menu")).center();
  ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(menu.x()),
                       QString::number(menu.y()), QStringLiteral("click"), QStringLiteral("1")}));
  QThread::msleep(500);
  // Console, effect panels, background, playlist, Options.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Down")}));
  ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
  ASSERT_TRUE(testing::waitFor([&] { return shown(QStringLiteral("Options")); }, 20000)) << "the options window did not open";
  const QPoint firstTab = windows().at(QStringLiteral("Options")).rect.topLeft() + QPoint(20, 16);
  ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(firstTab.x()),
                       QString::number(firstTab.y()), QStringLiteral("click"), QStringLiteral("1")}));
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Right")}));
  // The statistics line as a screen reader reads it, once its figures are in.
  const QRegularExpression statistics(
      QStringLiteral("^Number of codes detected per second: (\\d+\\.\\d) \\((\\d+)%\\)$"));
  std::optional<std::pair<QString, QString>> label;
  ASSERT_TRUE(testing::waitFor([&] { return (label = bus.find(QStringLiteral("Options"), statistics)).has_value(); }, 30000))
      << "the Vinyl Control page shows no codes a second";
  std::vector<double> pageCodes, percents, pageCodesOfServerTime, percentsOfServerTime;
  for (int i = 0; i < 3; ++i) {
    const double pace = serverPace();
    const QString line = bus.nameOf(label->first, label->second);
    const auto figures = statistics.match(line);
    pageCodes.push_back(figures.captured(1).toDouble());
    percents.push_back(figures.captured(2).toDouble());
    pageCodesOfServerTime.push_back(perServerSecond(pageCodes.back(), pace));
    percentsOfServerTime.push_back(perServerSecond(percents.back(), pace));
    std::printf("[figure] statistics line: %s, the server at %.1f %% of real time before it\n", qPrintable(line),
                100 * pace);
    if (pace >= kKeptPace) {
      EXPECT_NEAR(pageCodes.back(), expected, 0.1 * expected) << "reading " << i;
      EXPECT_NEAR(percents.back(), 100, 10) << "reading " << i;
    }
  }
  EXPECT_NEAR(middle(pageCodesOfServerTime), expected, 0.1 * expected);
  EXPECT_NEAR(middle(percentsOfServerTime), 100, 10);
  ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
  EXPECT_TRUE(testing::waitFor([&] { return !shown(QStringLiteral("Options")); }, 20000)) << "Escape left the options open";

  // The needle lifted: the deck stops with the record.
  turntable.lift();
  ASSERT_TRUE(testing::waitFor(
      [&] { return capture->count() > 9600 && capture->peak(capture->count() - 4800, 4800) < 0.01f; }, 20000))
      << "deck 1 plays on without the record";

  program.terminate();
  ASSERT_TRUE(program.waitForFinished(60000)) << "no exit after SIGTERM\n"
                                              << home.logText().right(3000).toStdString()
                                              << testing::threadStacks(program).toStdString();
  EXPECT_EQ(program.exitCode(), 0);
}

}  // namespace
}  // namespace turnova
