// Timecode vinyl in the program itself, as a new user finds it: turnova with its default skin
// on an Xvfb of the test's own, its output and its first input on a private JACK dummy server.
// A JACK client of the test plays the program's own timecode into the input, as a turntable
// would, and another captures the master. Deck 1's options menu offers the timecode because
// the build put its table into the program folder; once started, the deck plays its track at
// the record's speed and stops when the record does.
#include <gtest/gtest.h>

#include <QFile>
#include <QThread>

#include <atomic>
#include <cmath>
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

class VinylProgramOnJack : public testing::ProgramOnJackTest {
 protected:
  // The first start's settings with input 1 on the output's own JACK server, channels 1 and 2.
  void prepareWithInput() {
    ASSERT_NO_FATAL_FAILURE(prepare(kRate, 2));
    QFile ini(home.userFolder() + QStringLiteral("/dj.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = ini.readAll().split('\n');
    ini.close();
    // Items 92-93 (input devices 1 and 2) are on line 76, items 94-95 (their channels) on 77.
    ASSERT_GT(lines.size(), 77);
    ASSERT_EQ(lines[75], "\"\",\"\"\r");
    ASSERT_EQ(lines[76], "\"\",\"\"\r");
    const QByteArray driver = "ASIO - JACK (" + QByteArray::fromStdString(server->name()) + ")";
    lines[75] = "\"" + driver + "\",\"\"\r";
    lines[76] = "\"0/1\",\"\"\r";
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(lines.join('\n'));
  }
  std::vector<std::string> programInputs() const {
    std::vector<std::string> inputs;
    for (const std::string& p : testing::jackPortsEndingIn(capture->client(), ":in_[12]$", JackPortIsInput))
      if (p.rfind("program_capture:", 0) != 0) inputs.push_back(p);
    return inputs;
  }
};

TEST_F(VinylProgramOnJack, DeckOneFollowsTheOwnTimecodeOnItsInputAndIsHeardAtTheRecordsSpeed) {
  if (!QFile::exists(kBinDir + QStringLiteral("/turnovavc.dat"))) FAIL() << "the build wrote no turnovavc.dat";
  ASSERT_NO_FATAL_FAILURE(prepareWithInput());
  const QString track = home.root() + QStringLiteral("/tone.wav");
  ASSERT_TRUE(testing::writeWavTrack(track, kRate, 120, [](int i) { return 0.5 * std::sin(2 * M_PI * kToneHz * i / kRate); }));
  ASSERT_NO_FATAL_FAILURE(launch({track, QStringLiteral("-logall")}));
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

  // The record from 10 s in, turning 5 % fast for 40 s.
  const double firstSlot = 10000.0 / tnv::timecode::TimecodeGenerator(4).msPerPeak();
  JackTimecodeClient turntable(firstSlot, kRecordSpeed, 40);
  ASSERT_TRUE(turntable.ok());
  const std::vector<std::string> inputs = programInputs();
  ASSERT_EQ(inputs.size(), 2u);
  ASSERT_TRUE(turntable.connectTo(inputs[0], inputs[1]));

  const std::vector<float> heard = settled({kToneHz * kRecordSpeed});
  const double hz = testing::strongestFrequency(heard, 900, 1200, rate());
  std::printf("[figure] deck 1 heard at %.1f Hz with the record at %.2fx\n", hz, kRecordSpeed);
  EXPECT_NEAR(hz, kToneHz * kRecordSpeed, 5.0) << home.logText().right(3000).toStdString();
  EXPECT_GT(testing::toneLevel(heard, hz, rate()), 0.05) << "deck 1 is not heard";

  // The needle lifted: the deck stops with the record.
  turntable.lift();
  ASSERT_TRUE(testing::waitFor(
      [&] { return capture->count() > 9600 && capture->peak(capture->count() - 4800, 4800) < 0.01f; }, 20000))
      << "deck 1 plays on without the record";

  program.terminate();
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitCode(), 0);
}

}  // namespace
}  // namespace turnova
