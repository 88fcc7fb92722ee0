// The default skin played with the mouse on the program itself: started on an Xvfb of the
// test's own with its output on a private JACK dummy server, the master captured by a JACK
// client of the test. Deck 1 holds a quiet 60 Hz and 5 kHz tone under 1 kHz clicks. What the
// effect window's low-band kill does is measured in the capture: the 60 Hz tone goes far down
// while the 5 kHz one and the clicks stay, and a second click brings it back.
// Two decks played with the crossfader untouched are heard alike.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "decks/jack_test_clients.h"
#include "platform/audio/testing/jack_test_server.h"
#include "shell/program_test_support.h"
#include "skin/orvane_test_support.h"

namespace turnova {
namespace {

const QString kBinDir = QStringLiteral(TNV_BIN_DIR);
constexpr int kRate = 48000;
constexpr int kBeat = kRate / 2;  // 120 BPM

// A 16-bit stereo WAV of the given length whose samples the function gives.
bool writeTrack(const QString& path, double seconds, const std::function<double(int)>& sample) {
  const int frames = static_cast<int>(seconds * kRate);
  QByteArray pcm(frames * 4, '\0');
  auto* s = reinterpret_cast<std::int16_t*>(pcm.data());
  for (int i = 0; i < frames; ++i) s[2 * i] = s[2 * i + 1] = static_cast<std::int16_t>(std::lround(32767 * sample(i)));
  QByteArray wav("RIFF");
  const auto le = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) wav.append(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  le(36 + static_cast<std::uint32_t>(pcm.size()), 4);
  wav.append("WAVEfmt ");
  le(16, 4), le(1, 2), le(2, 2), le(kRate, 4), le(kRate * 4, 4), le(4, 2), le(16, 2);
  wav.append("data");
  le(static_cast<std::uint32_t>(pcm.size()), 4);
  wav.append(pcm);
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(wav) == wav.size();
}

// Keeps the left channel of what it is given, up to three minutes.
class JackSampleCapture final : public testing::JackPairClient {
 public:
  JackSampleCapture() : JackPairClient("skin_capture", JackPortIsInput), samples_(3 * 60 * kRate) { activate(); }
  ~JackSampleCapture() override { close(); }
  bool connectFrom(const std::string& leftPort, const std::string& rightPort) {
    return jack_connect(client(), leftPort.c_str(), jack_port_name(left_)) == 0 &&
           jack_connect(client(), rightPort.c_str(), jack_port_name(right_)) == 0;
  }
  std::size_t count() const { return count_.load(std::memory_order_acquire); }
  // The samples from `from` to the end captured so far.
  std::vector<float> since(std::size_t from) const {
    const std::size_t end = count();
    return std::vector<float>(samples_.begin() + static_cast<long>(std::min(from, end)), samples_.begin() + static_cast<long>(end));
  }

 private:
  void process(const float* l, const float*, float*, float*, jack_nframes_t n, std::uint64_t) override {
    const std::size_t at = count_.load(std::memory_order_relaxed);
    const std::size_t take = std::min<std::size_t>(n, samples_.size() - at);
    std::copy(l, l + take, samples_.begin() + static_cast<long>(at));
    count_.store(at + take, std::memory_order_release);
  }
  std::vector<float> samples_;
  std::atomic<std::size_t> count_{0};
};

// The magnitude of one frequency in a stretch of samples (Goertzel), as a sine's amplitude.
double magnitude(const float* s, std::size_t n, double hz) {
  const double w = 2 * M_PI * hz / kRate, c = 2 * std::cos(w);
  double a = 0, b = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = s[i] + c * a - b;
    b = a;
    a = x;
  }
  return 2 * std::sqrt(std::max(0.0, a * a + b * b - c * a * b)) / static_cast<double>(n);
}

class SoundOfTheSkin : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const QString tool = testing::missingTool({"Xvfb", "xwininfo", "xdotool", "jackd"}); !tool.isEmpty()) {
      if (testing::underCi()) FAIL() << tool.toStdString() << " is missing although the install script installs it";
      GTEST_SKIP() << tool.toStdString() << " is not installed";
    }
    ASSERT_TRUE(home.valid());
  }
  void TearDown() override {
    if (program.state() == QProcess::NotRunning) return;
    program.kill();
    program.waitForFinished(10000);
  }

  bool xdotool(const QStringList& arguments) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), arguments);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }
  // Clicks a skin object where the skin puts it in the window of that title: its middle, or that
  // fraction of its width from the left.
  void click(const QString& title, const char* window, const char* object, double across = 0.5) {
    const QRect place = testing::orvanePlace(QString::fromLatin1(window), QString::fromLatin1(object));
    ASSERT_FALSE(place.isEmpty()) << "the skin has no " << object;
    const auto all = testing::topLevelWindows(xvfb->display());
    const auto w = all.find(title);
    ASSERT_NE(w, all.end()) << title.toStdString() << " is not on the screen";
    const QPoint at = w->second.rect.topLeft() + QPoint(place.left() + static_cast<int>(across * place.width()), place.center().y());
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()), QString::number(at.y()),
                         QStringLiteral("click"), QStringLiteral("1")}));
  }
  // The capture of the next stretch of that many seconds.
  std::vector<float> listen(double seconds) {
    const std::size_t from = capture->count();
    EXPECT_TRUE(capture->waitFrames(static_cast<std::uint64_t>(seconds * kRate)));
    return capture->since(from);
  }

  // A second of the master once a change has gone through: the first two half seconds in a row
  // whose 60 Hz and 5 kHz levels agree within 0.5 dB (a start fades in, a click takes a frame
  // job to reach the engine). The count of tries only guards against a hang.
  std::vector<float> settled() {
    const auto db = [](double a, double b) { return std::fabs(20 * std::log10((a + 1e-9) / (b + 1e-9))); };
    std::vector<float> last = listen(0.5);
    for (int i = 0; i < 60; ++i) {
      std::vector<float> now = listen(0.5);
      const bool same = db(magnitude(now.data(), now.size(), 60), magnitude(last.data(), last.size(), 60)) < 0.5 &&
                        db(magnitude(now.data(), now.size(), 5000), magnitude(last.data(), last.size(), 5000)) < 0.5;
      if (same && magnitude(now.data(), now.size(), 5000) > 0.01) {
        last.insert(last.end(), now.begin(), now.end());
        return last;
      }
      last = std::move(now);
    }
    return last;
  }

  // Starts the program on a JACK dummy server and an Xvfb of the test's own with the track on
  // deck 1, and connects the capture to the master.
  void start(const QString& track) {
    server = std::make_unique<tnv::testing::JackTestServer>(256, kRate, tnv::testing::JackTestServer::Mode::Synchronous);
    ASSERT_TRUE(server->running()) << "jackd -d dummy did not start";
    QDir().mkpath(home.userFolder());
    QByteArray ini = testing::firstStartSettingsOnNullOutput();
    ini.replace("ASIO - Null output", QStringLiteral("ASIO - JACK (%1)").arg(QString::fromStdString(server->name())).toUtf8());
    QFile iniFile(home.userFolder() + QStringLiteral("/dj.ini"));
    ASSERT_TRUE(iniFile.open(QIODevice::WriteOnly) && iniFile.write(ini) == ini.size());
    iniFile.close();

    xvfb = std::make_unique<testing::XvfbServer>(QStringLiteral("1280x800"));
    ASSERT_FALSE(xvfb->display().isEmpty()) << "Xvfb did not start";
    env = home.environment(xvfb->display());
    // The JACK server's sockets are in this process's runtime folder.
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_RUNTIME_DIR", "JACK_DEFAULT_SERVER"}) {
      if (own.contains(QString::fromLatin1(name))) env.insert(QString::fromLatin1(name), own.value(QString::fromLatin1(name)));
      else env.remove(QString::fromLatin1(name));
    }
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(kBinDir + QStringLiteral("/turnova"), {track, QStringLiteral("-logall")});
    ASSERT_TRUE(program.waitForStarted(10000));
    QElapsedTimer waited;
    waited.start();
    const auto ready = [&] {
      const auto all = testing::topLevelWindows(xvfb->display());
      return home.logText().contains(QStringLiteral("Ready for use.")) && all.count(QStringLiteral("Deck 1")) &&
             all.count(QStringLiteral("Sound FX 1"));
    };
    while (waited.elapsed() < 90000 && program.state() == QProcess::Running && !ready()) QThread::msleep(300);
    ASSERT_TRUE(ready()) << home.logText().toStdString() << program.readAll().toStdString();

    capture = std::make_unique<JackSampleCapture>();
    ASSERT_TRUE(capture->ok());
    std::vector<std::string> master;
    for (int i = 0; i < 100 && master.size() != 2; ++i, QThread::msleep(100))
      master = testing::jackPortsEndingIn(capture->client(), ":out_[12]$", JackPortIsOutput);
    ASSERT_EQ(master.size(), 2u);
    ASSERT_TRUE(capture->connectFrom(master[0], master[1]));
  }

  testing::ProgramHome home;
  std::unique_ptr<tnv::testing::JackTestServer> server;
  std::unique_ptr<testing::XvfbServer> xvfb;
  std::unique_ptr<JackSampleCapture> capture;
  QProcessEnvironment env;
  QProcess program;
};

TEST_F(SoundOfTheSkin, TheLowBandsKillTakesOutTheLowToneAndGivesItBack) {
  const QString track = home.root() + QStringLiteral("/tones.wav");
  ASSERT_TRUE(writeTrack(track, 90, [](int i) {
    const int into = i % kBeat;
    const double tones = 0.1 * std::sin(2 * M_PI * 60 * i / kRate) + 0.1 * std::sin(2 * M_PI * 5000 * i / kRate);
    return tones + (into < kRate / 20 ? 0.4 * std::sin(2 * M_PI * 1000 * into / kRate) : 0.0);
  }));

  ASSERT_NO_FATAL_FAILURE(start(track));

  const QString deck1 = QStringLiteral("Deck 1"), fx1 = QStringLiteral("Sound FX 1");
  click(deck1, "playerwindow", "play");
  const std::vector<float> open = settled();
  click(fx1, "fxwindow", "killlow");
  const std::vector<float> killed = settled();
  click(fx1, "fxwindow", "killlow");
  const std::vector<float> back = settled();
  const auto level = [](const std::vector<float>& s, double hz) { return magnitude(s.data(), s.size(), hz); };
  std::printf("60 Hz: %.4f, killed %.4f, back %.4f; 5 kHz: %.4f, killed %.4f; 1 kHz clicks: %.4f, killed %.4f\n",
              level(open, 60), level(killed, 60), level(back, 60), level(open, 5000), level(killed, 5000), level(open, 1000),
              level(killed, 1000));
  ASSERT_GT(level(open, 60), 0.02) << "the deck is not heard on the master";
  // The default equaliser cuts its low shelf (crossover 180 Hz) by 32 dB: well down at 60 Hz.
  EXPECT_LT(20 * std::log10(level(killed, 60) / level(open, 60)), -15.0);
  EXPECT_NEAR(20 * std::log10(level(killed, 5000) / level(open, 5000)), 0.0, 1.0);
  EXPECT_NEAR(20 * std::log10(level(killed, 1000) / level(open, 1000)), 0.0, 1.5);
  EXPECT_NEAR(20 * std::log10(level(back, 60) / level(open, 60)), 0.0, 1.0);
  EXPECT_FALSE(home.logText().contains(QStringLiteral("ERROR"))) << home.logText().toStdString();
}

// With the crossfader untouched (drawn centred), a track on either side is heard at the same
// level: deck 1's 1 kHz tone and deck 2's 3 kHz tone, equally loud in their files. Deck 2 gets
// its track from a second start while deck 1 plays. On this stereo server no channel warning
// comes up either.
TEST_F(SoundOfTheSkin, BothDecksAreHeardBeforeTheCrossfaderFirstMoves) {
  const QString one = home.root() + QStringLiteral("/one.wav"), two = home.root() + QStringLiteral("/two.wav");
  ASSERT_TRUE(writeTrack(one, 90, [](int i) { return 0.2 * std::sin(2 * M_PI * 1000 * i / kRate); }));
  ASSERT_TRUE(writeTrack(two, 90, [](int i) { return 0.2 * std::sin(2 * M_PI * 3000 * i / kRate); }));
  ASSERT_NO_FATAL_FAILURE(start(one));
  click(QStringLiteral("Deck 1"), "playerwindow", "play");
  listen(1.0);

  QProcess second;
  second.setProcessEnvironment(env);
  second.start(kBinDir + QStringLiteral("/turnova"), {two});
  ASSERT_TRUE(second.waitForFinished(30000));
  EXPECT_EQ(second.exitCode(), 0);
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 30000 && !home.logText().contains(QStringLiteral("Command line handed over"))) QThread::msleep(200);
  QThread::msleep(2000);  // the load itself
  click(QStringLiteral("Deck 2"), "playerwindow", "play");
  listen(1.5);  // the start's fade-in
  const std::vector<float> both = listen(1.0);
  const double first = magnitude(both.data(), both.size(), 1000), other = magnitude(both.data(), both.size(), 3000);
  std::printf("deck 1 (1 kHz): %.4f, deck 2 (3 kHz): %.4f\n", first, other);
  ASSERT_GT(first, 0.02) << "deck 1 is not heard on the master";
  EXPECT_NEAR(20 * std::log10((other + 1e-9) / first), 0.0, 0.5) << "deck 2 is not heard like deck 1";
  EXPECT_FALSE(testing::topLevelWindows(xvfb->display()).count(QStringLiteral("ASIO warning")));
  EXPECT_FALSE(home.logText().contains(QStringLiteral("Some ASIO Channels"))) << home.logText().toStdString();
}

// A sampler slot captured from deck 1's four-beat loop plays at the volume its slider had before
// the capture, from the first play and again after a stop and a play from the start.
TEST_F(SoundOfTheSkin, ASlotCapturedFromALoopIsHeardAtItsVolumeFromTheFirstPlay) {
  const QString track = home.root() + QStringLiteral("/tone.wav");
  ASSERT_TRUE(writeTrack(track, 90, [](int i) { return 0.2 * std::sin(2 * M_PI * 1000 * i / kRate); }));
  ASSERT_NO_FATAL_FAILURE(start(track));
  const QString deck1 = QStringLiteral("Deck 1"), mixer = QStringLiteral("Turnova");
  click(mixer, "main", "sample1volume", 0.9);
  click(deck1, "playerwindow", "play");
  const std::vector<float> deck = settled();
  click(deck1, "playerwindow", "loop4");
  listen(0.5);
  // The slot takes deck 1's loop while it plays, and the deck pauses.
  const auto capture = [&](const char* from) {
    click(mixer, "main", from);
    listen(0.5);
    click(deck1, "playerwindow", "pause");
    listen(1.0);
  };
  capture("sample1from1");
  const auto level = [](const std::vector<float>& s) { return magnitude(s.data(), s.size(), 1000); };
  // The capture plays on where the deck was in its loop; a play click would pause it then.
  std::vector<float> slot = listen(1.0);
  if (level(slot) < 0.001) {
    click(mixer, "main", "sample1play");
    listen(0.5);
    slot = listen(1.0);
  }
  std::printf("deck: %.4f, slot: %.4f\n", level(deck), level(slot));
  ASSERT_GT(level(deck), 0.02) << "the deck is not heard";
  EXPECT_GT(level(slot), 0.3 * level(deck)) << "the slot is not heard at its volume";
  click(mixer, "main", "sample1play");  // pause
  listen(1.0);
  EXPECT_LT(level(listen(1.0)), 0.1 * level(deck)) << "the slot does not pause";
  click(mixer, "main", "sample1play");
  listen(0.5);
  EXPECT_GT(level(listen(1.0)), 0.3 * level(deck)) << "the slot is silent on its second play";
  // Slot 2 captured at volume 0 is silent until its volume is raised while it plays.
  click(mixer, "main", "sample1play");
  click(deck1, "playerwindow", "play");
  listen(1.0);
  capture("sample2from1");
  const std::vector<float> quiet = listen(1.0);
  click(mixer, "main", "sample2volume", 0.9);
  listen(0.5);
  const std::vector<float> raised = listen(1.0);
  std::printf("slot 2 at 0: %.4f, raised: %.4f\n", level(quiet), level(raised));
  EXPECT_LT(level(quiet), 0.1 * level(deck));
  EXPECT_GT(level(raised), 0.3 * level(deck)) << "the slot is not heard when its volume is raised";
}

// Loading the other deck again and again while deck 1 plays: every load publishes a player and
// withdraws another while the mix runs. No period of the captured master falls silent (a mix that
// found the engine's tables locked used to give a silent buffer).
TEST_F(SoundOfTheSkin, LoadingTheOtherDeckNeverSilencesTheMaster) {
  const QString one = home.root() + QStringLiteral("/one.wav"), two = home.root() + QStringLiteral("/two.wav");
  ASSERT_TRUE(writeTrack(one, 170, [](int i) { return 0.2 * std::sin(2 * M_PI * 1000 * i / kRate); }));
  ASSERT_TRUE(writeTrack(two, 30, [](int i) { return 0.2 * std::sin(2 * M_PI * 3000 * i / kRate); }));
  ASSERT_NO_FATAL_FAILURE(start(one));
  click(QStringLiteral("Deck 1"), "playerwindow", "play");
  // The start's fade-in, then the master as it stands.
  const auto level = [](const std::vector<float>& s) { return magnitude(s.data(), s.size(), 1000); };
  for (int i = 0; i < 60 && level(listen(0.5)) < 0.02; ++i) {
  }
  listen(0.5);
  const std::size_t from = capture->count();
  constexpr int kLoads = 12;
  for (int load = 1; load <= kLoads; ++load) {
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(kBinDir + QStringLiteral("/turnova"), {load % 2 ? two : one});
    ASSERT_TRUE(second.waitForFinished(30000));
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 30000 && home.logText().count(QStringLiteral("Command line handed over")) < load)
      QThread::msleep(100);
    ASSERT_EQ(home.logText().count(QStringLiteral("Command line handed over")), load) << home.logText().toStdString();
  }
  listen(2.0);  // the last load's own work
  const std::vector<float> master = capture->since(from);
  constexpr std::size_t kPeriod = 256;
  int silent = 0, periods = 0;
  for (std::size_t at = 0; at + kPeriod <= master.size(); at += kPeriod, ++periods) {
    float peak = 0.0f;
    for (std::size_t i = at; i < at + kPeriod; ++i) peak = std::max(peak, std::fabs(master[i]));
    if (peak < 0.01f) ++silent;
  }
  std::printf("[figure] master periods while deck 2 was loaded %d times: %d, silent %d\n", kLoads, periods, silent);
  ASSERT_GT(periods, 100);
  EXPECT_EQ(silent, 0);
}

}  // namespace
}  // namespace turnova
