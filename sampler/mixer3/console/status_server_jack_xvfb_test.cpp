// The status server of the program itself, met by careless and hostile clients on plain POSIX
// sockets while deck 1 plays a tone on a private JACK server, captured by a client of the test:
// a client that leaves while its command spins the frame loop, one that stops reading, and
// floods of empty commands with and without the token; then every value word of the default
// skin clicked and set, the refused ones with no deck playing. Through all of it the
// program keeps running, no dialog comes up, the tone has no gap and the frames keep their pace
// (measured by the records of the status stream, which come once a frame, and by the web
// server's answers).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <thread>

#include "shell/program_jack_test_support.h"
#include "skin/orvane_test_support.h"

namespace turnova {
namespace {

constexpr int kRate = 48000;
constexpr double kToneHz = 440.0;
constexpr double kFrameBoundMs = 100.0;

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// A TCP client on a POSIX socket of its own: nothing of the program's or Qt's networking.
class RawClient {
 public:
  // receiveBuffer: a small system buffer, for a client that does not read (0: the default).
  explicit RawClient(quint16 port, int receiveBuffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return;
    if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    const timeval limit{30, 0};  // only against a hang
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) close();
  }
  ~RawClient() { close(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool ok() const { return fd_ >= 0; }
  // False once the peer is gone.
  bool send(const QByteArray& data) {
    for (qsizetype at = 0; at < data.size();) {
      const ssize_t n = ::send(fd_, data.constData() + at, static_cast<size_t>(data.size() - at), MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += n;
    }
    return true;
  }
  // Appends what arrives within ms; false when the peer closed or reset the connection.
  bool receive(QByteArray& into, int ms) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return true;
    char buffer[65536];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    into.append(buffer, static_cast<qsizetype>(n));
    return true;
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// What a status client saw of deck 1 while it played: its records, the longest time between two
// of them, the messages, and whether the program closed the connection.
struct StreamSeen {
  int playing = 0;
  double longestGapMs = 0;
  QByteArray messages;
  bool closed = false;
  QByteArray pending;
  Clock::time_point last{};
};

// Reads the stream until `enough` holds (false when the bound passes or the program closes).
bool follow(RawClient& client, StreamSeen& seen, const std::function<bool()>& enough, int boundMs) {
  const Clock::time_point start = Clock::now();
  while (!enough()) {
    if (msSince(start) > boundMs) return false;
    if (!client.receive(seen.pending, 20)) {
      seen.closed = true;
      return false;
    }
    for (qsizetype end; (end = seen.pending.indexOf("</SPEC>")) >= 0; seen.pending.remove(0, end + 7)) {
      const QByteArray record = seen.pending.left(end);
      for (qsizetype m = 0; (m = record.indexOf("<MSG>", m)) >= 0; m += 5)
        seen.messages += record.mid(m + 5, record.indexOf("</MSG>", m) - m - 5);
      if (!record.contains("<P>0</P>") || !record.contains("<PL>1</PL>")) continue;
      if (seen.playing++ > 0) seen.longestGapMs = std::max(seen.longestGapMs, msSince(seen.last));
      seen.last = Clock::now();
    }
  }
  return true;
}

class StatusServerOnJack : public testing::ProgramOnJackTest {
 protected:
  // prepare()'s first start with both console servers on port 0 (the system picks free ones,
  // the log names them) and the spectrum drawn, so a playing deck's record goes out every frame.
  // The items up to the status server's port hold what a start on this machine gives them.
  void prepareWithConsole() {
    ASSERT_NO_FATAL_FAILURE(prepare(kRate, 2));
    QByteArray text = settingsUpToStatusPort();
    text.replace("ASIO - Null output", "ASIO - JACK (" + QByteArray::fromStdString(server->name()) + ")");
    QFile ini(home.userFolder() + QStringLiteral("/dj.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(ini.write(text), text.size());
  }
  static QByteArray settingsUpToStatusPort() {
    const testing::ProcessSettingsKept kept;
    testing::chooseFirstStartOnNullOutput(true);
    testing::chooseMachineDefaults();
    settings.drawSpectrum = true;
    settings.webServerPort = 0;
    settings.statusServerPort = 0;
    return djIniText(306);
  }
  quint16 portFromLog(const char* pattern) {
    const QRegularExpression line(QString::fromLatin1(pattern));
    quint16 port = 0;
    EXPECT_TRUE(testing::waitFor(
        [&] {
          port = line.match(home.logText()).captured(1).toUShort();
          return port != 0;
        },
        20000))
        << pattern << " is not in the log";
    return port;
  }
  bool logHas(const QString& text) const { return home.logText().contains(text); }
  qsizetype logCount(const QString& text) const { return home.logText().count(text); }
  // Closes an authenticated client and waits until the program saw it go, so the next one is
  // not refused as a second client.
  void leave(RawClient& client) {
    const qsizetype before = logCount(QStringLiteral("Connection closed"));
    client.close();
    EXPECT_TRUE(testing::waitFor([&] { return !running() || logCount(QStringLiteral("Connection closed")) > before; }, 20000));
  }
  // Whether the program still runs: QProcess learns of an end only while asked to wait.
  bool running() { return !program.waitForFinished(100) && program.state() == QProcess::Running; }
};

TEST_F(StatusServerOnJack, ClientsThatLeaveFloodOrStopReadingNeitherStopNorFreezeThePlayingProgram) {
  ASSERT_NO_FATAL_FAILURE(prepareWithConsole());
  const QString track = home.root() + QStringLiteral("/tone.wav");
  ASSERT_TRUE(testing::writeWavTrack(track, kRate, 180, [](int i) { return 0.5 * std::sin(2 * M_PI * kToneHz * i / kRate); }));
  ASSERT_NO_FATAL_FAILURE(launch({track, QStringLiteral("-logall"), QStringLiteral("-webserver"), QStringLiteral("-glimvo")}));
  ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("Deck 1"), "playerwindow", "play"));
  const std::vector<float> heard = settled({kToneHz});
  const double level = testing::toneLevel(heard, kToneHz, rate());
  ASSERT_GT(level, 0.05) << "deck 1 is not heard";
  const std::size_t playingFrom = capture->count();
  const quint16 statusPort = portFromLog("(?<!Web)[Ss]erver started on port (\\d+)");
  const quint16 webPort = portFromLog("Webserver started on port (\\d+)");
  ASSERT_TRUE(statusPort && webPort);
  QFile tokenFile(home.root() + QStringLiteral("/data/Turnova/settings/remote_console.token"));
  ASSERT_TRUE(tokenFile.open(QIODevice::ReadOnly));
  const QByteArray auth = "<auth>" + tokenFile.readAll().trimmed() + "</auth>";

  // A client leaves while its command spins the frame loop (accurate waits poll the frames,
  // whose records reach it): the later command of the gone client never runs.
  {
    RawClient client(statusPort);
    ASSERT_TRUE(client.ok());
    QByteArray waits;
    for (int i = 0; i < 25; ++i) waits += "wait 39 ms 0 accurate\\n";
    ASSERT_TRUE(client.send(auth + "<cmd>" + waits + "send glimvo back</cmd><cmd>send glimvo gone</cmd>"));
    StreamSeen seen;
    ASSERT_TRUE(follow(client, seen, [&] { return seen.playing >= 2; }, 20000));
    leave(client);
    // The command's waits end within a second; a new client then meets the program.
    RawClient next(statusPort);
    ASSERT_TRUE(next.ok());
    ASSERT_TRUE(next.send(auth));
    StreamSeen after;
    EXPECT_TRUE(follow(next, after, [&] { return after.playing >= 60; }, 20000)) << after.playing << " records";
    EXPECT_FALSE(after.messages.contains("gone"));
    leave(next);
    ASSERT_TRUE(running()) << "the program " << (program.exitStatus() == QProcess::CrashExit ? "crashed" : "ended")
                           << " after a client left during its command";
  }

  // A client that stops reading while its own messages pile up (a tiny receive buffer, 8 MB of
  // text sent back to it, more than the system's buffers hold) is dropped once a megabyte waits.
  {
    RawClient client(statusPort, 4096);
    ASSERT_TRUE(client.ok());
    const QByteArray bulk = "<cmd>send glimvo " + QByteArray(32 * 1024, 'a') + "</cmd>";
    QByteArray commands = auth;
    for (int i = 0; i < 256; ++i) commands += bulk;
    client.send(commands);  // the program may close the connection before all is sent
    EXPECT_TRUE(testing::waitFor([&] { return logHas(QStringLiteral("more than 1 MB waiting to be sent")); }, 60000))
        << home.logText().right(2000).toStdString();
    ASSERT_TRUE(running());
  }

  // A megabyte of empty commands without the token, while the web server's answers time the
  // frame loop: the flood is cut off at 64 KB. An answer takes three passes of the loop (the
  // connection, the request, the reply's flush), so a frame of more than the bound makes one
  // answer take that much longer than the quickest.
  {
    QByteArray flood;
    while (flood.size() < 1024 * 1024) flood += "<cmd></cmd>";
    std::atomic<bool> floodOver{false};
    bool floodClosed = false;
    double longestAnswerMs = 0, quickestAnswerMs = 1e9;
    int answers = 0;
    const QByteArray request = "GET /favicon.ico HTTP/1.0\r\nHost: 127.0.0.1:" + QByteArray::number(webPort) + "\r\n\r\n";
    const auto probe = [&] {
      const Clock::time_point asked = Clock::now();
      RawClient web(webPort);
      QByteArray answer;
      if (!web.ok() || !web.send(request)) return false;
      for (int i = 0; i < 100 && answer.isEmpty() && web.receive(answer, 100);) ++i;
      longestAnswerMs = std::max(longestAnswerMs, msSince(asked));
      quickestAnswerMs = std::min(quickestAnswerMs, msSince(asked));
      ++answers;
      return true;
    };
    ASSERT_TRUE(probe());
    std::thread flooder([&] {
      RawClient stranger(statusPort);
      stranger.send(flood);
      QByteArray ignored;
      for (int i = 0; i < 300 && !floodClosed; ++i) floodClosed = !stranger.receive(ignored, 100);
      floodOver = true;
    });
    bool webAnswered = true;
    while (webAnswered && (!floodOver || answers < 20)) webAnswered = probe();
    flooder.join();
    EXPECT_TRUE(webAnswered) << "the web server did not answer";
    EXPECT_TRUE(floodClosed) << "the client without a token was not cut off";
    EXPECT_TRUE(logHas(QStringLiteral("more than 64 KB before its token")));
    EXPECT_LT(longestAnswerMs - quickestAnswerMs, kFrameBoundMs)
        << "the frame loop stalled while the flood arrived (" << answers << " answers)";
    std::printf("[figure] web answers while a token-less megabyte arrived: %.1f to %.1f ms, %d of them\n",
                quickestAnswerMs, longestAnswerMs, answers);
  }

  // A megabyte of empty commands with the token, then one that answers: the records keep
  // coming a frame apart on the same connection, and the last command runs.
  {
    RawClient client(statusPort);
    ASSERT_TRUE(client.ok());
    ASSERT_TRUE(client.send(auth));
    StreamSeen seen;
    ASSERT_TRUE(follow(client, seen, [&] { return seen.playing >= 10; }, 20000));
    seen.longestGapMs = 0;
    QByteArray flood;
    while (flood.size() < 1024 * 1024) flood += "<cmd></cmd>";
    std::thread sender([&] { client.send(flood + "<cmd>send glimvo flooded</cmd>"); });
    const bool answered = follow(client, seen, [&] { return seen.messages.contains("flooded"); }, 60000);
    sender.join();
    EXPECT_TRUE(answered) << "the command after the flood did not run";
    const int atAnswer = seen.playing;
    EXPECT_TRUE(follow(client, seen, [&] { return seen.playing >= atAnswer + 10; }, 20000));
    EXPECT_LT(seen.longestGapMs, kFrameBoundMs) << "the frame loop stalled while the flood arrived";
    std::printf("[figure] longest time between two records while a megabyte of commands arrived: %.1f ms\n",
                seen.longestGapMs);
    leave(client);
  }

  ASSERT_TRUE(running());
  const std::vector<float> played = capture->samples(kMaster, playingFrom);
  ASSERT_GT(played.size(), static_cast<std::size_t>(5 * rate()));
  // A 440 Hz tone stays below a tenth of its level for some 70 microseconds at a time.
  const std::size_t quiet = testing::longestQuietRun(played, static_cast<float>(0.1 * level));
  EXPECT_LT(quiet, static_cast<std::size_t>(rate() / 1000)) << "the tone had a gap of " << quiet << " samples";
  for (const char* dialog : {"Are you sure?", "Save Recording"}) EXPECT_FALSE(shown(QString::fromLatin1(dialog)));

  // Every value word of the default skin, with its specifier, clicked and set by a client with
  // the token. What a remote control surface plays the decks with acts; every other word is
  // refused with its line, also with no deck playing (the exit then asks nothing and would end
  // the program), and changes nothing: the program runs, no window comes or goes, dj.ini stays.
  {
    const std::set<QString> mayAct = {
        "play",         "pause",         "cue",          "matchbpm",   "cuerec",      "cuedel",
        "cuepoint",     "loop",          "loop_setin",   "loop_setout", "loop_reloop", "looplength_multiply",
        "volume_master", "volume_player", "volume_cue",  "volume_cuemaster", "crossfader", "pitch",
        "pitchreset",   "pitchbend_up",  "pitchbend_down", "effect",   "effectonoff", "sampler,play",
        "samplercc,volume"};
    const testing::SkinFile skin = testing::readOrvane();
    ASSERT_TRUE(skin.error.isEmpty()) << skin.error.toStdString();
    std::set<QString> allowed, refused;
    for (const testing::SkinObject& o : skin.objects) {
      if (o.value.isEmpty()) continue;
      // A blank would end the script's token: the part before it names the value.
      const QString specifier = o.specifier.section(u' ', 0, 0).toLower();
      const QString named = o.value.toLower() + (specifier.isEmpty() ? QString() : u',' + specifier);
      const bool acts = mayAct.count(o.value.toLower()) || mayAct.count(named);
      (acts ? allowed : refused).insert(named);
    }
    ASSERT_TRUE(refused.count(QStringLiteral("button_exit")) && refused.count(QStringLiteral("record_quick")));
    RawClient client(statusPort);
    ASSERT_TRUE(client.ok());
    ASSERT_TRUE(client.send(auth));
    StreamSeen seen;
    const auto answered = [&](const QByteArray& commands, const QByteArray& mark) {
      return client.send(commands + "<cmd>send glimvo " + mark + "</cmd>") &&
             follow(client, seen, [&] { return seen.messages.contains(mark); }, 30000);
    };
    const auto heard = [&] { return testing::toneLevel(settled({kToneHz}, kMaster, true), kToneHz, rate()); };
    ASSERT_TRUE(answered("<cmd>click pause 0</cmd>", "paused"));
    EXPECT_LT(heard(), 0.1 * level) << "deck 1 plays on after the console's pause";

    QFile ini(home.userFolder() + QStringLiteral("/dj.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray iniBefore = ini.readAll();
    ini.close();
    const auto viewable = [&] {
      std::set<QString> titles;
      for (const auto& [title, place] : windows())
        if (place.viewable) titles.insert(title);
      return titles;
    };
    const std::set<QString> windowsBefore = viewable();
    const qsizetype refusedBefore = logCount(QStringLiteral("the remote console may not act on"));
    QByteArray commands;
    for (const QString& named : refused)
      commands += "<cmd>click " + named.toUtf8() + " 0</cmd><cmd>setabs " + named.toUtf8() + " 0.5 0</cmd>";
    ASSERT_TRUE(answered(commands, "refused-sent")) << "the program " << (running() ? "runs" : "ended")
                                                    << home.logText().right(2000).toStdString();
    EXPECT_TRUE(testing::waitFor(
        [&] {
          return logCount(QStringLiteral("the remote console may not act on")) >=
                 refusedBefore + 2 * static_cast<qsizetype>(refused.size());
        },
        20000))
        << home.logText().right(3000).toStdString();
    for (const QString& named : refused) {
      EXPECT_TRUE(logHas(QStringLiteral("the remote console may not act on: click ") + named + QStringLiteral(" 0")))
          << named.toStdString();
      EXPECT_TRUE(logHas(QStringLiteral("the remote console may not act on: setabs ") + named)) << named.toStdString();
    }
    ASSERT_TRUE(running()) << "the program ended after the refused words";
    EXPECT_EQ(viewable(), windowsBefore) << "a refused word opened or closed a window";
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_EQ(ini.readAll(), iniBefore) << "a refused word changed dj.ini";
    ini.close();

    // The allowed words act: the deck plays again and its volume slider lowers it; the echo, a
    // loop and the headphones' switch read back on through the status conditions.
    ASSERT_TRUE(answered("<cmd>click play 0</cmd>", "played"));
    EXPECT_GT(heard(), 0.5 * level) << "deck 1 does not play after the console's play";
    ASSERT_TRUE(answered("<cmd>setabs volume_player 0.25 0</cmd>", "lowered"));
    const double lowered = heard();
    EXPECT_LT(lowered, 0.7 * level) << "the console's volume_player did not lower deck 1";
    EXPECT_GT(lowered, 0.0);
    ASSERT_TRUE(answered("<cmd>click effectonoff,echo 0</cmd><cmd>click loop,4 0</cmd><cmd>click volume_cue 0</cmd>"
                         "<cmd>if effectonoff,echo,0 send glimvo echo-on</cmd><cmd>if loop,4,0 send glimvo loop-on</cmd>"
                         "<cmd>if volume_cue,,0 send glimvo pfl-on</cmd>",
                         "toggled"));
    for (const char* on : {"echo-on", "loop-on", "pfl-on"}) EXPECT_TRUE(seen.messages.contains(on)) << on;

    // Each of them with click and setabs as the refused ones were: none is refused, the
    // program runs and no window comes or goes.
    const qsizetype refusedNow = logCount(QStringLiteral("the remote console may not"));
    commands.clear();
    for (const QString& named : allowed)
      commands += "<cmd>click " + named.toUtf8() + " 0</cmd><cmd>setabs " + named.toUtf8() + " 0.5 0</cmd>";
    ASSERT_TRUE(answered(commands, "allowed-sent"));
    EXPECT_EQ(logCount(QStringLiteral("the remote console may not")), refusedNow) << home.logText().right(3000).toStdString();
    ASSERT_TRUE(running());
    EXPECT_EQ(viewable(), windowsBefore);
    std::printf("[figure] the default skin's value words: %zu the console acts on, %zu refused\n", allowed.size(),
                refused.size());
  }
}

}  // namespace
}  // namespace turnova
