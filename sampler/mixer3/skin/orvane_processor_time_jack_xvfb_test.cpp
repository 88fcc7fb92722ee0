// The processor time the program itself spends with the default skin shown, read from /proc
// over a stretch of seconds: idle (no track loaded) and with two decks playing on a JACK server
// of the test's own. The floor is measured over the same stretch: a trivial Qt window on the
// same screen and a trivial client in the same JACK graph (jack_simple_client), which pays what
// any client pays for its process cycles. The figures are printed. The check judges pace, so it
// runs alone. TNV_CPU_SECONDS sets the length of each stretch (default 10).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "shell/program_jack_test_support.h"
#include "tests/support/judged_pace.h"

namespace turnova {
namespace {

const QString kDeck1 = QStringLiteral("Deck 1"), kDeck2 = QStringLiteral("Deck 2");

int stretchSeconds() {
  const char* s = std::getenv("TNV_CPU_SECONDS");
  return s && std::atoi(s) > 0 ? std::atoi(s) : 10;
}

// The user and system time of every thread of the process so far, in seconds; negative when
// the process is gone.
double processorSeconds(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return -1;
  const QByteArray text = stat.readAll();
  // The command name is in parentheses and may hold blanks: the fields count from after it.
  const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return -1;
  const double ticks = static_cast<double>(fields[11].toLongLong() + fields[12].toLongLong());
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Shares {
  double program = -1, window = -1, client = -1;  // per cent of one processor
  double floor() const { return window + client; }
};

// The processes' shares of one processor over the same stretch of wall-clock time.
Shares sharesOver(qint64 program, qint64 window, qint64 client, int seconds) {
  const auto start = std::chrono::steady_clock::now();
  const double p0 = processorSeconds(program), w0 = processorSeconds(window), c0 = processorSeconds(client);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double p1 = processorSeconds(program), w1 = processorSeconds(window), c1 = processorSeconds(client);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto share = [&](double a, double b) { return a >= 0 && b >= 0 ? 100 * (b - a) / wall : -1; };
  return {share(p0, p1), share(w0, w1), share(c0, c1)};
}

void print(const char* what, int seconds, const Shares& s) {
  std::printf("[ figures ] %s over %d s: program %.2f %% of a processor; floor %.2f %% (trivial Qt window %.2f %%, "
              "jack_simple_client %.2f %%)\n",
              what, seconds, s.program, s.floor(), s.window, s.client);
  std::fflush(stdout);
}

class ProcessorTimeOfTheSkin : public testing::ProgramOnJackTest {};

// In per cent of a processor above the floor. Idle, a window with nothing changed is not copied
// to the screen again: whole windows copied every frame cost 13-15 % here. The figures with two
// decks playing are printed; their full deck passes (moving waveforms) still cost about 10 %.
TEST_F(ProcessorTimeOfTheSkin, IdleCostsLittleAboveATrivialWindowAndPlayingIsMeasured) {
  constexpr double kIdleBound = 6.0;
  const int seconds = stretchSeconds();
  const QString one = home.root() + QStringLiteral("/one.wav"), two = home.root() + QStringLiteral("/two.wav");
  ASSERT_TRUE(testing::writeWavTrack(one, 48000, 120, testing::beatTrack(48000, 124, 1000, 440)));
  ASSERT_TRUE(testing::writeWavTrack(two, 48000, 120, testing::beatTrack(48000, 128, 3000, 660)));
  ASSERT_NO_FATAL_FAILURE(prepare());
  ASSERT_NO_FATAL_FAILURE(launch({QStringLiteral("-logall")}));

  QProcess window, client;
  window.setProcessEnvironment(env);
  window.start(kBinDir + QStringLiteral("/turnova_trivial_qt_window"), {});
  ASSERT_TRUE(window.waitForStarted(10000));
  testing::StopProgram stopWindow{window};
  QProcessEnvironment clientEnv = env;
  clientEnv.insert(QStringLiteral("JACK_NO_START_SERVER"), QStringLiteral("1"));
  client.setProcessEnvironment(clientEnv);
  client.setProcessChannelMode(QProcess::MergedChannels);
  client.start(QStringLiteral("jack_simple_client"), {QStringLiteral("floor_client")});
  ASSERT_TRUE(client.waitForStarted(10000));
  testing::StopProgram stopClient{client};
  ASSERT_TRUE(testing::waitFor([&] { return shown(QStringLiteral("Trivial Qt window")); }, 30000));
  const auto clientJoined = [&] {
    QProcess lsp;
    lsp.setProcessEnvironment(clientEnv);
    lsp.start(QStringLiteral("jack_lsp"), {QStringLiteral("-s"), QString::fromStdString(server->name())});
    return lsp.waitForFinished(20000) && lsp.readAllStandardOutput().contains("floor_client:");
  };
  ASSERT_TRUE(testing::waitFor(clientJoined, 30000))
      << "jack_simple_client did not join the graph: " << client.readAll().toStdString();

  const Shares idle = sharesOver(program.processId(), window.processId(), client.processId(), seconds);
  print("idle", seconds, idle);

  ASSERT_NO_FATAL_FAILURE(handOver(one));
  click(kDeck1, "playerwindow", "play");
  ASSERT_NO_FATAL_FAILURE(handOver(two));
  click(kDeck2, "playerwindow", "play");
  // Both tones heard on the master: both decks play.
  const auto bothHeard = [&] {
    const std::vector<float> s = listen(0.5);
    return testing::toneLevel(s, 440, rate()) > kAbsentLevel && testing::toneLevel(s, 660, rate()) > kAbsentLevel;
  };
  bool heard = false;
  for (int i = 0; i < 40 && !heard; ++i) heard = bothHeard();
  ASSERT_TRUE(heard) << "the two decks are not both heard";
  const Shares playing = sharesOver(program.processId(), window.processId(), client.processId(), seconds);
  print("two decks playing", seconds, playing);

  for (const Shares& s : {idle, playing}) {
    ASSERT_GE(s.program, 0) << "the program ended";
    ASSERT_GE(s.window, 0) << "the trivial window ended";
    ASSERT_GE(s.client, 0) << "jack_simple_client ended";
  }
  // The instrumented builds run the program several times slower: there the figures are
  // printed, and the plain build judges them.
  if (tnv::testing::kJudgePace) EXPECT_LT(idle.program - idle.floor(), kIdleBound);
}

}  // namespace
}  // namespace turnova
