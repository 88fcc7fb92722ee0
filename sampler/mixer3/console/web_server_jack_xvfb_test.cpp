// The web server's controls in the program itself: turnova started with -webserver on an Xvfb
// of the test's own, its output on a private JACK dummy server whose master the test captures.
// Deck 1 plays a steady tone, started through the page's play control. A client on a raw socket
// with the token from the settings folder sends controls whose numbers are none or out of
// range: each gets 400 and the master plays on at its level, with no gap; a good level still
// lowers it. The status server's client, with the same token, sends script commands whose
// numbers are none: they are refused, and the master plays on as well.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "shell/null_output_settings_test_support.h"
#include "shell/program_jack_test_support.h"
#include "shell/settings_items.h"

namespace turnova {
namespace {

constexpr int kRate = 48000;
constexpr double kToneHz = 440.0;

// What the server sent back to one request on a socket of its own, up to its close.
QByteArray rawRequest(quint16 port, const QByteArray& request) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return {};
  timeval limit{20, 0};  // only a hang
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  QByteArray got;
  if (::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
    if (::send(s, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL) == request.size()) {
      char buffer[4096];
      for (ssize_t n; (n = ::recv(s, buffer, sizeof buffer, 0)) > 0;) got.append(buffer, n);
    }
  }
  ::close(s);
  return got;
}

QByteArray rawGet(quint16 port, const QByteArray& target) {
  return rawRequest(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n\r\n");
}

class WebServerOnJack : public testing::ProgramOnJackTest {};

TEST_F(WebServerOnJack, ControlsWithNumbersThatAreNoneGet400AndTheMasterPlaysOn) {
  ASSERT_NO_FATAL_FAILURE(prepare(kRate, 2));
  // The first start's settings with the web server on a free port of the loopback address.
  const auto freePort = [] {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : quint16(0);
  };
  const quint16 port = freePort(), statusPort = freePort();
  ASSERT_TRUE(port && statusPort && port != statusPort);
  {
    const testing::ProcessSettingsKept kept;
    testing::chooseFirstStartOnNullOutput(true);
    // What a first start chooses for the items written beyond the driver's, as the other
    // checks on JACK write them.
    testing::chooseOutputOnJack(QString::fromStdString(server->name()), kRate);
    settings.webServerPort = port;
    settings.statusServerPort = statusPort;
    int last = 0;
    for (const SettingsItem& item : settingsItems()) {
      const ItemRef ref = item.ref ? item.ref() : ItemRef{};
      if ((std::holds_alternative<QString*>(ref) && std::get<QString*>(ref) == &settings.outputDriver) ||
          (std::holds_alternative<int*>(ref) && (std::get<int*>(ref) == &settings.webServerPort ||
                                                  std::get<int*>(ref) == &settings.statusServerPort)))
        last = std::max(last, item.number);
    }
    const QByteArray ini = djIniText(last);
    QFile f(home.userFolder() + QStringLiteral("/dj.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(ini) == ini.size());
  }
  const QString track = home.root() + QStringLiteral("/tone.wav");
  ASSERT_TRUE(testing::writeWavTrack(track, kRate, 120, [](int i) {
    return 0.3 * std::sin(2 * M_PI * kToneHz * i / kRate);
  }));
  ASSERT_NO_FATAL_FAILURE(
      launch({track, QStringLiteral("-logall"), QStringLiteral("-webserver"), QStringLiteral("-glimvo")}));
  ASSERT_TRUE(testing::waitFor(
      [&] {
        const QString log = home.logText();
        return log.contains(QStringLiteral("Webserver started on port %1").arg(port)) &&
               log.contains(QStringLiteral("Server started on port %1").arg(statusPort));
      },
      30000))
      << home.logText().right(2000).toStdString();
  QFile tokenFile(home.root() + QStringLiteral("/data/Turnova/settings/remote_console.token"));
  ASSERT_TRUE(tokenFile.open(QIODevice::ReadOnly));
  const QByteArray token = tokenFile.readAll().trimmed();
  const QByteArray query = "?token=" + token;
  ASSERT_EQ(query.size(), 7 + 64);

  // Deck 1 starts through the play control (decks counted from 0).
  const QByteArray played = rawGet(port, "/control/play/0" + query);
  ASSERT_TRUE(played.startsWith("HTTP/1.1 200 ")) << played.left(200).toStdString();
  const std::vector<float> before = settled({kToneHz});
  const double level = testing::toneLevel(before, kToneHz, kRate);
  ASSERT_GT(level, 0.05) << "deck 1 is not heard" << home.logText().right(3000).toStdString();

  const std::size_t from = capture->count();
  for (const char* bad : {"mainvolume/nan", "mainvolume/inf", "mainvolume/-1", "mainvolume/1e999", "mainvolume/",
                          "mainvolume/101", "mainvolume/-inf", "play/9", "stop/4", "stop/-1", "loadsong/5/tone.wav"}) {
    const QByteArray reply = rawGet(port, "/control/" + QByteArray(bad) + query);
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 400 ")) << bad << ": " << reply.left(200).toStdString();
  }
  // The master's glide takes 1.5 s from full to nothing: two seconds show any step it took. No
  // 100 ms (44 whole periods of the tone) leaves its level by 1 dB, no 10 ms lacks its peaks.
  const float peak = *std::max_element(before.begin(), before.end());
  const auto masterKeptItsLevel = [&](std::size_t start, const char* after) {
    ASSERT_TRUE(capture->waitFrames(2 * kRate));
    const std::size_t to = capture->count();
    int quieter = 0, gaps = 0;
    double lowest = 1e9;
    for (std::size_t at = start; at + kRate / 10 <= to; at += kRate / 10) {
      const double heard = testing::decibels(testing::toneLevel(capture->at(at), kRate / 10, kToneHz, kRate), level);
      lowest = std::min(lowest, heard);
      quieter += std::fabs(heard) > 1.0;
    }
    for (std::size_t at = start; at + kRate / 100 <= to; at += kRate / 100)
      gaps += capture->peak(at, kRate / 100) < peak / 2;
    EXPECT_EQ(quieter, 0) << "the master left its level after " << after << ", down to " << lowest << " dB";
    EXPECT_EQ(gaps, 0) << "10 ms stretches without the tone after " << after;
  };
  ASSERT_NO_FATAL_FAILURE(masterKeptItsLevel(from, "the refused web controls"));

  // The Host header: exactly one, naming this machine and the server's own port. Each refused
  // request carries the token and would stop deck 1, so the master shows any that got through.
  {
    const QByteArray own = "127.0.0.1:" + QByteArray::number(port);
    const struct {
      QByteArray headers;
      const char* status;
    } hosts[] = {
        {"Host: " + own + "\r\n", "200"},
        {"Host: LOCALHOST:" + QByteArray::number(port) + "\r\n", "200"},
        {"HOST: " + own + "\r\n", "200"},
        {"Host: [::1]:" + QByteArray::number(port) + "\r\n", "200"},
        {"Host: evil.example\r\nHost: " + own + "\r\n", "400"},
        {"Host: " + own + "\r\nHost: evil.example\r\n", "400"},
        {"Host: " + own + "\r\nHost: " + own + "\r\n", "400"},
        {"Host:\r\n", "400"},
        {"", "400"},
        {"Host: 127.0.0.1:" + QByteArray::number(port + 1) + "\r\n", "400"},
        {"Host: 127.0.0.1\r\n", "400"},
        {"Host: localhost.:" + QByteArray::number(port) + "\r\n", "400"},
        {"Host: 127.0.0.1.:" + QByteArray::number(port) + "\r\n", "400"},
        {"Host: evil.example:" + QByteArray::number(port) + "\r\n", "400"},
        {"Host : " + own + "\r\n", "400"},
        {"X-Note: a\r\n Host: evil.example\r\nHost: " + own + "\r\n", "400"},
    };
    const std::size_t hostsFrom = capture->count();
    for (const auto& h : hosts) {
      const bool served = QByteArray(h.status) == "200";
      const QByteArray target = served ? QByteArray("/") : "/control/stop/0" + query;
      const QByteArray reply = rawRequest(port, "GET " + target + " HTTP/1.1\r\n" + h.headers + "\r\n");
      const QByteArray answer = reply.left(reply.indexOf("\r\n"));
      EXPECT_TRUE(answer.startsWith("HTTP/1.1 " + QByteArray(h.status))) << h.headers.toStdString() << ": " << answer.toStdString();
      std::printf("[figure] Host case %-60s -> %s\n", QByteArray(h.headers).replace("\r\n", "\\r\\n").constData(),
                  answer.constData());
    }
    ASSERT_NO_FATAL_FAILURE(masterKeptItsLevel(hostsFrom, "the refused Host headers"));
  }
  EXPECT_EQ(program.state(), QProcess::Running);
  EXPECT_TRUE(home.logText().contains(QStringLiteral("Web server: refused")));

  // The status server's commands run as scripts: a value or player that is no number is
  // refused, where it would read as 0.
  const int refusedBefore = home.logText().count(QStringLiteral("a number that is none"));
  const std::size_t statusFrom = capture->count();
  // In one run, so only the last one read as a number would be heard: those that would set the
  // master to 0 come last.
  const QByteArray commands[] = {"setabs volume_master 1e999", "setabs volume_master 1 nan",
                                 "setabs volume_master 0.5*nan", "setrel volume_master -inf",
                                 "setabs volume_master inf", "setabs volume_master nan"};
  {
    QByteArray sent = "<auth>" + token + "</auth>";
    for (const QByteArray& c : commands) sent += "<cmd>" + c + "</cmd>";
    const QByteArray reply = [&] {
      const int s = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(statusPort);
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      const bool ok = s >= 0 && ::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
                      ::send(s, sent.constData(), static_cast<size_t>(sent.size()), MSG_NOSIGNAL) == sent.size();
      // Held open until the program has read them all.
      const bool read = ok && testing::waitFor(
                                  [&] {
                                    return home.logText().count(QStringLiteral("a number that is none")) >=
                                           refusedBefore + static_cast<int>(std::size(commands));
                                  },
                                  30000);
      if (s >= 0) ::close(s);
      return QByteArray(read ? "read" : "not read");
    }();
    EXPECT_EQ(reply, "read") << home.logText().right(2000).toStdString();
  }
  ASSERT_NO_FATAL_FAILURE(masterKeptItsLevel(statusFrom, "the refused status commands"));

  // A good level still takes.
  const QByteArray half = rawGet(port, "/control/mainvolume/50" + query);
  EXPECT_TRUE(half.startsWith("HTTP/1.1 200 ")) << half.left(200).toStdString();
  const std::vector<float> after = settled({kToneHz});
  EXPECT_LT(testing::decibels(testing::toneLevel(after, kToneHz, kRate), level), -3.0);
  EXPECT_GT(testing::toneLevel(after, kToneHz, kRate), 0.01) << "the master fell silent at 50";
}

}  // namespace
}  // namespace turnova
