// The light-show link as a light-show program meets it: build/bin/turnova-fe -glimvo with its
// default skin and one window of the test's own texts, on an X server of the test's own, fresh
// XDG folders and its output on a private JACK dummy server, deck 1 holding three tones (94 Hz,
// 1.97 kHz and 12 kHz, one for each equaliser band) and deck 2 beeps of another tempo. A client on
// 127.0.0.1 that never sends the token is dropped after the limit while a second one is refused;
// then a client with the token sends each of the link's twenty words, and an independent JACK
// client hears the transport, mixer and equaliser words while the texts show deck 2's tempo
// (pitch, then sync to deck 1's), the headphones' switch, the echo and the loop change.
// Meanwhile the background worker's saved analyses show their progress on the dock entry, heard
// on a session bus of the test's own.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "front_end_program_test_support.h"
#include "platform/audio/testing/named_jack_server.h"
#include "tests/support/private_session_bus.h"
#include "tests/support/build_paths.h"

namespace {

using namespace turnova::testing;

const QString kBin = QString::fromUtf8(TNV_BIN_DIR);
constexpr int kRate = 48000;
// Each tone runs a whole number of cycles in one hop of the decks' beat analysis (512 frames at
// 48 kHz, 93.75 Hz): the analysis sees the same spectrum every frame, finds no beat, and the
// deck's tempo is its tag. Other tones can beat against each other in the analysis (60 Hz and
// 2 kHz read as 150 BPM), which sync follows while the deck shows its tag.
constexpr double kLow = 93.75, kMid = 1968.75, kHigh = 12000;
constexpr size_t kWindow = kRate * 16 / 100;  // 160 ms: whole periods of every tone

// The amplitude of a sine of that frequency over a stretch (one bin of a DFT).
double toneLevel(const std::vector<float>& s, size_t from, double hz) {
  double re = 0, im = 0;
  for (size_t i = 0; i < kWindow; ++i) {
    const double phase = 2 * std::numbers::pi * hz * static_cast<double>(i) / kRate;
    re += s[from + i] * std::cos(phase);
    im += s[from + i] * std::sin(phase);
  }
  return 2 * std::hypot(re, im) / kWindow;
}

// A light-show client on the loopback address.
struct Client {
  explicit Client(int port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Client() {
    if (fd >= 0) ::close(fd);
  }
  bool say(const std::string& text) {
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  // True once the front end has closed the connection (what it sends meanwhile is read away).
  bool closedByPeer() {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0) return true;
      if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
    }
  }
  int fd = -1;
  bool connected = false;
};

// The test's texts, in a row along the bottom of the screen.
struct Text {
  const char* name;
  const char* value;
  const char* specifier;
  int player;
};
const Text kTexts[] = {
    {"tempo", "bpm", "", 1},
    {"pfl", "volume_cue", "", 0},
    {"echo", "effectonoff", "Echo", 0},
    {"loop", "effectonoff", "Loop", 0},
    {"tempo1", "bpm", "", 0},
};
constexpr int kWindowY = 770, kTextWidth = 90, kTextHeight = 20;

QRect textRect(size_t i) {
  return QRect(5 + static_cast<int>(i) * (kTextWidth + 10), kWindowY + 4, kTextWidth, kTextHeight);
}

// 120 s of tones together, tagged 120 BPM.
bool makeTones(const QString& file, const QStringList& tones) {
  // synth gives each channel of its input the next tone: one channel a tone, each tone at 0.2,
  // then all of them on both channels of the file.
  QStringList channels;
  for (int c = 1; c <= tones.size(); ++c) channels << QString::number(c);
  const QString all = channels.join(QLatin1Char(','));
  QStringList args = {QStringLiteral("-c"), QString::number(tones.size()), QStringLiteral("-r"), QString::number(kRate),
                      QStringLiteral("-n"), QStringLiteral("--comment"), QStringLiteral("BPM=120"),
                      QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), file,
                      QStringLiteral("synth"), QStringLiteral("120")};
  for (const QString& hz : tones) args << QStringLiteral("sine") << hz;
  args << QStringLiteral("vol") << QStringLiteral("0.2") << QStringLiteral("remix") << QStringLiteral("-m") << all << all;
  return runTool(QStringLiteral("sox"), args);
}

// About 120 s of 40 ms beeps at 126 BPM, tagged so: a tempo of its own, found and tagged alike.
bool makeBeats(const QString& file) {
  return runTool(QStringLiteral("sox"),
                 {QStringLiteral("-n"), QStringLiteral("--comment"), QStringLiteral("BPM=126"), QStringLiteral("-r"),
                  QString::number(kRate), QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"),
                  QStringLiteral("16"), file, QStringLiteral("synth"), QStringLiteral("0.04"), QStringLiteral("sine"),
                  QStringLiteral("1000"), QStringLiteral("vol"), QStringLiteral("0.2"), QStringLiteral("pad"),
                  QStringLiteral("0"), QString::number(60.0 / 126 - 0.04, 'f', 6), QStringLiteral("repeat"),
                  QStringLiteral("250")});
}

TEST(FrontEndLightShowOnXvfb, EachWordOfALightShowClientIsHeardOrShownAndASilentClientIsDropped) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo", "jackd", "sox", "import", "dbus-daemon", "dbus-monitor");
  FrontEndOnXvfb run("tnvfelight");
  ASSERT_TRUE(run.ready()) << run.problem();
  const std::string& name = run.jackName;
  ProgramHome& home = run.home;
  QProcessEnvironment& env = run.env;
  QProcess& fe = run.fe;

  const QString tracks = home.root() + QStringLiteral("/tracks");
  ASSERT_TRUE(QDir().mkpath(tracks));
  const QString bands = tracks + QStringLiteral("/bands.flac"), other = tracks + QStringLiteral("/other.flac");
  ASSERT_TRUE(makeTones(bands, {QString::number(kLow), QString::number(kMid), QString::number(kHigh)}));
  ASSERT_TRUE(makeBeats(other));

  // The default skin with the test's texts, shown at start.
  QByteArray window = "<window><name>lightcheck</name><startposition_1><x>0</x><y>" + QByteArray::number(kWindowY) +
                      "</y><width>520</width><height>28</height></startposition_1>"
                      "<window-background-color><r>20</r><g>20</g><b>20</b></window-background-color>\n";
  for (size_t i = 0; i < std::size(kTexts); ++i) {
    const QRect r = textRect(i);
    window += QByteArray("<object><name>") + kTexts[i].name + "</name><type>text</type><value>" + kTexts[i].value +
              "</value><player>" + QByteArray::number(kTexts[i].player) + "</player><position><x>" +
              QByteArray::number(r.x()) + "</x><y>4</y><width>" + QByteArray::number(r.width()) + "</width><height>" +
              QByteArray::number(r.height()) + "</height></position><valuespecifier>" + kTexts[i].specifier +
              "</valuespecifier><color><r>235</r><g>235</g><b>235</b></color></object>\n";
  }
  window += "</window>\n";
  ASSERT_TRUE(writeSkinWithWindow(home, kBin, QStringLiteral("lightcheck"),
                                  QString::fromUtf8(TNV_SOURCE_PATH("/data/frontend/skins/orvane.xml")), window));
  const int port = freeLoopbackPort();
  ASSERT_GT(port, 0);
  // Two saved analyses keep the background worker busy for a while: its progress goes to the
  // dock entry on the session bus of the test's own.
  QString tasks;
  for (const char* copy : {"/first.flac", "/second.flac"}) {
    ASSERT_TRUE(QFile::copy(other, home.root() + QLatin1String(copy)));
    tasks += QStringLiteral("<task><type>analyzesong</type><src>%1</src><dst></dst><settings></settings></task>")
                 .arg(home.root() + QLatin1String(copy));
  }
  ASSERT_TRUE(run.writeConfig(outputConfig(
      run.output(), QStringLiteral("<SKIN>lightcheck</SKIN>\n<LIGHTSHOWPORT>%1</LIGHTSHOWPORT>\n"
                                   "<BACKGROUNDWORKERTASKS>%2</BACKGROUNDWORKERTASKS>\n")
                        .arg(port)
                        .arg(tasks))));
  tnv::testing::PrivateSessionBus bus;
  ASSERT_FALSE(bus.address().isEmpty()) << "the private session bus did not start";
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());

  ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {QStringLiteral("-glimvo"), bands, other}));
  ASSERT_TRUE(run.showsMainWindow(180000)) << fe.readAll().toStdString();
  ASSERT_FALSE(shownWindow(run.display(), QStringLiteral("lightcheck"), 60000).isNull())
      << frontEndLog(home).toStdString();
  for (const QString& track : {bands, other})
    ASSERT_TRUE(waitFor([&] { return frontEndLog(home).contains(QStringLiteral("Loaded ") + track); }, 180000))
        << frontEndLog(home).toStdString();
  ASSERT_TRUE(waitFor([&] { return frontEndLog(home).contains(QStringLiteral("Light-show link listening")); }, 30000))
      << frontEndLog(home).toStdString();
  const std::string token = fileText(dataFolder(home) + QStringLiteral("/lightshow_token")).toStdString();
  ASSERT_GE(token.size(), 32u);

  // A client that never sends the token holds the link only for the limit: meanwhile a second
  // one is refused, after it the next one with the token is admitted.
  {
    Client silent(port);
    ASSERT_TRUE(silent.connected);
    ASSERT_TRUE(silent.say(token.substr(0, 8)));  // no line end
    ASSERT_TRUE(waitFor([&] { return frontEndLog(home).contains(QStringLiteral("Light-show client connected")); }, 30000));
    Client refused(port);
    EXPECT_TRUE(waitFor([&] { return refused.closedByPeer(); }, 30000)) << "a second client while one is connected";
    EXPECT_FALSE(silent.closedByPeer());
    ASSERT_TRUE(waitFor([&] { return silent.closedByPeer(); }, 60000)) << frontEndLog(home).toStdString();
    EXPECT_TRUE(frontEndLog(home).contains(QStringLiteral("Light-show client refused: no token in time")))
        << frontEndLog(home).toStdString();
  }
  Client client(port);
  ASSERT_TRUE(client.connected);
  ASSERT_TRUE(client.say(token + "\n"));
  ASSERT_TRUE(waitFor([&] { return frontEndLog(home).contains(QStringLiteral("Light-show client admitted")); }, 30000))
      << frontEndLog(home).toStdString();

  tnv::testing::JackRecorder listener(name, 1, static_cast<size_t>(kRate) * 300);
  ASSERT_TRUE(listener.valid());
  ASSERT_TRUE(waitFor([&] { return listener.connect("Turnova:out_1", 0); }, 30000));
  listener.record(true);
  const std::vector<float>& heard = listener.channel(0);
  // The three tones over the last window heard, once a fresh window after `from` is there.
  struct Levels {
    double low = 0, mid = 0, high = 0;
    double all() const { return low + mid + high; }
  };
  const auto levelsAfter = [&](size_t from) {
    waitFor([&] { return listener.frames() >= from + kWindow; }, 30000);
    const size_t at = listener.frames() - kWindow;
    return Levels{toneLevel(heard, at, kLow), toneLevel(heard, at, kMid), toneLevel(heard, at, kHigh)};
  };
  // Sends a word, then waits until what is heard after it meets `heardAs`.
  const auto hear = [&](const std::string& word, const std::function<bool(const Levels&)>& heardAs) {
    const size_t from = listener.frames();
    if (!client.say("<cmd>" + word + "</cmd>")) return false;
    Levels last;
    const bool met = waitFor([&] {
      last = levelsAfter(std::max(from, listener.frames()));
      return heardAs(last);
    }, 20000);
    std::fprintf(stderr, "%s: heard low %.4f mid %.4f high %.4f\n", word.c_str(), last.low, last.mid, last.high);
    return met;
  };
  const auto silent = [](const Levels& l) { return l.all() < 0.005; };
  const auto playing = [](const Levels& l) { return l.mid > 0.05; };
  // The levels a later step is judged against: a window where every tone is heard, since on a
  // loaded machine a window can hold a period the program missed.
  const auto wholeLevels = [&] {
    Levels l;
    waitFor([&] {
      l = levelsAfter(listener.frames());
      return l.low > 0.05 && l.mid > 0.05 && l.high > 0.05;
    }, 20000);
    return l;
  };

  // The transport: deck 1 starts, pauses, plays again, stops, plays and is cued.
  EXPECT_TRUE(silent(levelsAfter(listener.frames())));
  EXPECT_TRUE(hear("deck 1 play", playing));
  EXPECT_TRUE(hear("deck 1 pause", silent));
  EXPECT_TRUE(hear("deck 1 play_pause", playing));
  EXPECT_TRUE(hear("deck 1 stop", silent));
  EXPECT_TRUE(hear("deck 1 play", playing));
  EXPECT_TRUE(hear("deck 1 cue", silent));
  ASSERT_TRUE(hear("deck 1 play_pause", playing));
  const Levels full = wholeLevels();

  // The mixer: the deck's volume and mute, the crossfader and the master volume.
  EXPECT_TRUE(hear("deck 1 volume 0.2", [&](const Levels& l) { return l.mid < 0.7 * full.mid && l.mid > 0; }));
  EXPECT_TRUE(hear("deck 1 volume 1", [&](const Levels& l) { return l.mid > 0.9 * full.mid; }));
  EXPECT_TRUE(hear("deck 1 mute", silent));
  EXPECT_TRUE(hear("deck 1 mute", [&](const Levels& l) { return l.mid > 0.9 * full.mid; }));
  EXPECT_TRUE(hear("crossfader 1", silent));  // deck 1 stands on the left side
  EXPECT_TRUE(hear("crossfader 0.5", playing));
  EXPECT_TRUE(hear("master_volume 0", silent));
  EXPECT_TRUE(hear("master_volume 1", playing));
  // The tempo: the pitch slider at its end moves the middle tone away, the middle brings it back.
  const Levels level = wholeLevels();
  EXPECT_TRUE(hear("deck 1 pitch 1", [&](const Levels& l) { return l.mid < 0.3 * level.mid; }));
  // Back means every tone back: the high one, furthest from its place while the pitch settles,
  // is what the equaliser's checks below compare with.
  EXPECT_TRUE(hear("deck 1 pitch 0.5", [&](const Levels& l) {
    return l.low > 0.7 * level.low && l.mid > 0.7 * level.mid && l.high > 0.7 * level.high;
  }));
  // The equaliser: each band's cut takes its tone down and leaves the others.
  struct Band {
    const char* word;
    double Levels::*tone;
  };
  for (const Band& b : {Band{"eq_low", &Levels::low}, Band{"eq_mid", &Levels::mid}, Band{"eq_high", &Levels::high}}) {
    const Levels before = wholeLevels();
    EXPECT_TRUE(hear(std::string("deck 1 ") + b.word + " 0", [&](const Levels& l) {
      bool othersKept = true;
      for (double Levels::*t : {&Levels::low, &Levels::mid, &Levels::high})
        if (t != b.tone) othersKept = othersKept && l.*t > 0.5 * before.*t;
      return l.*b.tone < 0.25 * before.*b.tone && othersKept;
    })) << b.word;
    EXPECT_TRUE(hear(std::string("deck 1 ") + b.word + " 0.5",
                     [&](const Levels& l) { return l.*b.tone > 0.7 * before.*b.tone; }))
        << b.word;
  }
  // The deck's gain at its lowest.
  const Levels gained = wholeLevels();
  EXPECT_TRUE(hear("deck 1 gain 0", [&](const Levels& l) { return l.mid < 0.7 * gained.mid && l.mid > 0; }));

  // The texts: each word changes what its text shows.
  const QString shotPath = home.root() + QStringLiteral("/shot.png");
  const auto crop = [&](size_t i) { return screenShot(env, shotPath).copy(textRect(i)); };
  const auto shows = [&](const std::string& word, size_t text) {
    const QImage before = crop(text);
    if (before.isNull() || !client.say("<cmd>" + word + "</cmd>")) return false;
    return waitFor([&] {
      const QImage now = crop(text);
      return !now.isNull() && now != before;
    }, 20000);
  };
  // Deck 2 matched deck 1 on loading (120 and 126 BPM lie within reach); its pitch slider takes
  // it away, its sync brings it back: it shows deck 1's tempo.
  constexpr size_t kDeck2Tempo = 0, kDeck1Tempo = 4;
  EXPECT_TRUE(shows("deck 2 pitch 1", kDeck2Tempo));
  EXPECT_NE(crop(kDeck2Tempo), crop(kDeck1Tempo));
  EXPECT_TRUE(client.say("<cmd>deck 2 sync</cmd>"));
  EXPECT_TRUE(waitFor([&] {
    const QImage deck2 = crop(kDeck2Tempo);
    return !deck2.isNull() && deck2 == crop(kDeck1Tempo);
  }, 20000)) << "deck 2 does not show deck 1's tempo after its sync";
  EXPECT_TRUE(shows("deck 1 pfl", 1));
  // effect_active without an effect's name is refused with its line and switches nothing; with
  // one it switches that effect.
  const QImage echoBefore = crop(2);
  EXPECT_TRUE(client.say("<cmd>deck 1 effect_active</cmd><cmd>deck 1 effect_active Delay</cmd>"));
  EXPECT_TRUE(waitFor([&] {
    return frontEndLog(home).count(QStringLiteral("Light-show command refused: effect_active needs an effect")) == 2;
  }, 20000)) << frontEndLog(home).toStdString();
  EXPECT_EQ(crop(2), echoBefore) << "effect_active without a name changed the echo";
  EXPECT_TRUE(shows("deck 1 effect_active Echo", 2));
  EXPECT_TRUE(shows("deck 1 loop 4", 3));
  EXPECT_TRUE(shows("deck 1 loop_exit", 3));
  EXPECT_TRUE(shows("deck 1 reloop", 3));

  // The dock heard the worker's progress part way, shown, and at its end hidden again.
  const QRegularExpression partWay(QStringLiteral(
      "string \"application://turnova-fe.desktop\"\\s+array \\[\\s+dict entry\\(\\s+string \"progress\"\\s+variant\\s+"
      "double ([0-9.e-]+)\\s+\\)\\s+dict entry\\(\\s+string \"progress-visible\"\\s+variant\\s+boolean true"));
  qsizetype shownAt = -1;
  EXPECT_TRUE(waitFor([&] {
    for (auto it = partWay.globalMatch(QString::fromUtf8(bus.heard())); it.hasNext();) {
      const QRegularExpressionMatch m = it.next();
      const double done = m.captured(1).toDouble();
      if (done > 0 && done < 1) shownAt = m.capturedEnd();
    }
    return shownAt >= 0;
  }, 120000)) << bus.heard().constData();
  EXPECT_TRUE(waitFor([&] { return QString::fromUtf8(bus.heard()).indexOf(QStringLiteral("boolean false"), shownAt) > 0; },
                      120000))
      << bus.heard().constData();

  // None of the words was refused but the two effect_active commands without an effect.
  const QString log = frontEndLog(home);
  EXPECT_EQ(log.count(QStringLiteral("Light-show command refused")), 2) << log.toStdString();
}

}  // namespace
