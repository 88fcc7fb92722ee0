// A mix made without a DJ, as a new user would start one: build/bin/turnova-fe -glimvo with its
// default skin and one window of the test's own, on an X server of the test's own, fresh XDG
// folders and its output on a private JACK dummy server. The window's buttons, clicked by
// xdotool, set the autoplay folder (three 8 s tones of 1, 2 and 3 kHz), record the mix into
// mix.wav and start automix. An independent JACK client hears 1 kHz, then 2 kHz, then 3 kHz, two
// tones together at each change; mix.cue beside mix.wav lists the three tracks at the changes
// heard. Then a JACK client of the test plays the program's own timecode at 1.05x into input
// pair 0, deck 1 follows it by vinyl control, and its 1 kHz track is heard at 1050 Hz.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <jack/jack.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <atomic>
#include <cmath>
#include <numbers>
#include <string>
#include <unistd.h>
#include <vector>

#include "front_end_program_test_support.h"
#include "platform/audio/testing/named_jack_server.h"
#include "timecode_generator.h"
#include "tests/support/build_paths.h"
#include "tests/support/judged_pace.h"

namespace {

using tnv::testing::kJudgePace;

using namespace turnova::testing;

// The program under test: this build's, or that of the build folder TNV_FE_BIN_DIR names.
const QString kBin = qEnvironmentVariableIsEmpty("TNV_FE_BIN_DIR") ? QString::fromUtf8(TNV_BIN_DIR)
                                                                   : qEnvironmentVariable("TNV_FE_BIN_DIR");
constexpr int kRate = 48000;
constexpr size_t kWindow = kRate / 20;  // 50 ms: a whole number of periods of each tone
const double kTones[] = {1000, 2000, 3000};

QString toolOutput(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

// The amplitude of a sine of that frequency over a stretch (one bin of a DFT).
double toneLevel(const std::vector<float>& s, size_t from, size_t n, double hz) {
  double re = 0, im = 0;
  for (size_t i = 0; i < n; ++i) {
    const double phase = 2 * std::numbers::pi * hz * static_cast<double>(i) / kRate;
    re += s[from + i] * std::cos(phase);
    im += s[from + i] * std::sin(phase);
  }
  return 2 * std::hypot(re, im) / static_cast<double>(n);
}

// When each of the three tones is heard in a stretch (seconds from its start), judged over 50 ms
// windows against each tone's loudest, and the middle of the overlap at each change.
struct ToneTimes {
  bool valid = false;
  double first[3] = {}, last[3] = {}, change[2] = {};
  int together[2] = {};
  int oneAndThree = 0;

  void expectInOrder(const char* what) const {
    for (int t = 0; t < 2; ++t) {
      EXPECT_LT(first[t], first[t + 1]) << what;
      EXPECT_LT(last[t], last[t + 1]) << what;
      // Each tone alone for a while before the next joins it, then both for a stretch.
      EXPECT_GT(first[t + 1] - first[t], 2.0) << what;
      EXPECT_GE(together[t], 4) << what << ": no overlap from " << kTones[t] << " to " << kTones[t + 1] << " Hz";
    }
    EXPECT_EQ(oneAndThree, 0) << what << ": 1 and 3 kHz heard together";
  }
};

ToneTimes toneTimes(const std::vector<float>& s, size_t from, size_t to) {
  ToneTimes times;
  const size_t windows = (to - from) / kWindow;
  std::vector<std::array<double, 3>> levels(windows);
  double loudest[3] = {};
  for (size_t w = 0; w < windows; ++w)
    for (int t = 0; t < 3; ++t)
      loudest[t] = std::max(loudest[t], levels[w][t] = toneLevel(s, from + w * kWindow, kWindow, kTones[t]));
  for (int t = 0; t < 3; ++t)
    if (loudest[t] < 0.05) return times;
  const auto holds = [&](size_t w, int t) { return levels[w][t] > 0.1 * loudest[t]; };
  const auto at = [&](double window) { return window * kWindow / kRate; };
  for (int t = 0; t < 3; ++t) {
    times.first[t] = -1;
    for (size_t w = 0; w < windows; ++w)
      if (holds(w, t)) {
        if (times.first[t] < 0) times.first[t] = at(static_cast<double>(w));
        times.last[t] = at(static_cast<double>(w + 1));
      }
  }
  for (int c = 0; c < 2; ++c) {
    double sum = 0;
    for (size_t w = 0; w < windows; ++w)
      if (holds(w, c) && holds(w, c + 1)) {
        ++times.together[c];
        sum += static_cast<double>(w) + 0.5;
      }
    times.change[c] = times.together[c] ? at(sum / times.together[c]) : -100;
  }
  for (size_t w = 0; w < windows; ++w) times.oneAndThree += holds(w, 0) && holds(w, 2);
  times.valid = true;
  return times;
}

// The frequency of a clean tone over a stretch, from its rising zero crossings.
double frequencyOf(const std::vector<float>& s, size_t from, size_t to) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i)
    if (s[i - 1] < 0 && s[i] >= 0) {
      const double at = static_cast<double>(i - 1) + s[i - 1] / (s[i - 1] - s[i]);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  return crossings > 1 ? (crossings - 1) * kRate / (last - first) : 0;
}

// Plays a stereo signal into the ports it is connected to, once, from the moment it is told.
class JackPlayer {
 public:
  JackPlayer(const std::string& server, std::vector<float> left, std::vector<float> right)
      : left_(std::move(left)), right_(std::move(right)) {
    jack_status_t status{};
    client_ = jack_client_open("tnvtimecode", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                               server.c_str());
    if (!client_) return;
    for (const char* name : {"out_1", "out_2"})
      ports_.push_back(jack_port_register(client_, name, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
    jack_set_process_callback(client_, &JackPlayer::process, this);
    jack_activate(client_);
  }
  ~JackPlayer() {
    if (!client_) return;
    jack_deactivate(client_);
    jack_client_close(client_);
  }
  bool valid() const { return client_ != nullptr; }
  // Connects its two outputs to the input ports of a client whose name starts with `prefix`
  // and whose ports end in in_1 and in_2.
  bool connectTo(const std::string& prefix) {
    int connected = 0;
    if (const char** ports = jack_get_ports(client_, (prefix + ".*:in_[12]$").c_str(), nullptr, JackPortIsInput)) {
      for (int i = 0; ports[i]; ++i) {
        const std::string to = ports[i];
        const int channel = to.back() == '1' ? 0 : 1;
        connected += jack_connect(client_, jack_port_name(ports_[static_cast<size_t>(channel)]), ports[i]) == 0;
      }
      jack_free(ports);
    }
    return connected >= 2;
  }
  // True while port a feeds port b.
  bool linked(const std::string& a, const std::string& b) const {
    jack_port_t* port = jack_port_by_name(client_, a.c_str());
    return port && jack_port_connected_to(port, b.c_str());
  }
  void play() { playing_.store(true); }
  // Stops, to play from the start at the next play().
  void rewind() {
    playing_.store(false);
    rewind_.store(true);
  }
  size_t played() const { return at_.load(); }

 private:
  static int process(jack_nframes_t frames, void* self) {
    auto* p = static_cast<JackPlayer*>(self);
    auto* l = static_cast<float*>(jack_port_get_buffer(p->ports_[0], frames));
    auto* r = static_cast<float*>(jack_port_get_buffer(p->ports_[1], frames));
    size_t at = p->rewind_.exchange(false) ? 0 : p->at_.load();
    for (jack_nframes_t i = 0; i < frames; ++i) {
      const bool on = p->playing_.load(std::memory_order_relaxed) && at < p->left_.size();
      l[i] = on ? p->left_[at] : 0.0f;
      r[i] = on ? p->right_[at] : 0.0f;
      if (on) ++at;
    }
    p->at_.store(at);
    return 0;
  }

  jack_client_t* client_ = nullptr;
  std::vector<jack_port_t*> ports_;
  std::vector<float> left_, right_;
  std::atomic<bool> playing_{false}, rewind_{false};
  std::atomic<size_t> at_{0};
};

struct Button {
  const char* value;
  QString specifier;
};

TEST(FrontEndMixOnXvfb, AutomixRecordsACueSheetAndADeckFollowsTheOwnTimecode) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo", "jackd", "sox", "cueprint", "cuebreakpoints", "ss");
  FrontEndOnXvfb run("tnvfemix");
  ASSERT_TRUE(run.ready()) << run.problem();
  const std::string& name = run.jackName;
  ProgramHome& home = run.home;
  QProcessEnvironment& env = run.env;
  QProcess& fe = run.fe;

  // Three 8 s tones, each with its title.
  const QString tracks = home.root() + QStringLiteral("/tracks");
  ASSERT_TRUE(QDir().mkpath(tracks));
  QStringList files;
  for (double hz : kTones) {
    const QString file = tracks + QStringLiteral("/tone%1.flac").arg(hz);
    ASSERT_TRUE(runTool(QStringLiteral("sox"),
                        {QStringLiteral("-n"), QStringLiteral("--comment"), QStringLiteral("TITLE=Tone %1").arg(hz),
                         QStringLiteral("-r"), QString::number(kRate), QStringLiteral("-c"), QStringLiteral("2"),
                         QStringLiteral("-b"), QStringLiteral("16"), file, QStringLiteral("synth"), QStringLiteral("8"),
                         QStringLiteral("sine"), QString::number(hz), QStringLiteral("vol"), QStringLiteral("0.5")}));
    files << file;
  }
  const QString mix = home.root() + QStringLiteral("/mix.wav");

  // The default skin with the test's window along the bottom of the screen, shown at start.
  const std::vector<Button> buttons = {{"autoplay_folder", tracks},
                                       {"record_record", mix},
                                       {"autoadvance", QString()},
                                       {"forceloadsong", files[0]},
                                       {"vinylcontrol", QString()}};
  constexpr int kWindowY = 776, kButtonWidth = 70;
  QByteArray window = "<window><name>mixcheck</name><startposition_1><x>0</x><y>" + QByteArray::number(kWindowY) +
                      "</y><width>480</width><height>24</height></startposition_1>"
                      "<window-background-color><r>60</r><g>60</g><b>60</b></window-background-color>\n";
  for (size_t i = 0; i < buttons.size(); ++i)
    window += "<object><name>check" + QByteArray::number(static_cast<int>(i)) + "</name><type>button</type><value>" +
              buttons[i].value + "</value><player>0</player><position><x>" +
              QByteArray::number(5 + (kButtonWidth + 10) * static_cast<int>(i)) + "</x><y>2</y><width>" +
              QByteArray::number(kButtonWidth) + "</width><height>20</height></position><valuespecifier>" +
              buttons[i].specifier.toUtf8() +
              "</valuespecifier><drawtype>4</drawtype><left-action>default</left-action>"
              "<additionalpic_1><file>play</file></additionalpic_1></object>\n";
  window += "</window>\n";
  ASSERT_TRUE(writeSkinWithWindow(home, kBin, QStringLiteral("mixcheck"),
                                  QString::fromUtf8(TNV_SOURCE_PATH("/data/frontend/skins/orvane.xml")), window));
  // Output and input pair 0 on the JACK server; deck 1's vinyl is the program's own timecode.
  // The list plays once; the light-show link listens on a port free now.
  const int lightShowPort = freeLoopbackPort();
  ASSERT_GT(lightShowPort, 0);
  ASSERT_TRUE(writeWhole(dataFolder(home) + QStringLiteral("/config.xml"),
                         QStringLiteral("<TURNOVACONFIG>\n<SKIN>mixcheck</SKIN>\n<AUTOMIXREPEAT>false</AUTOMIXREPEAT>\n"
                                        "<LIGHTSHOWPORT>%2</LIGHTSHOWPORT>\n"
                                        "<OUTPUTDEVICE0>ASIO - %1</OUTPUTDEVICE0>\n<OUTPUTCHANNELS0>0/1</OUTPUTCHANNELS0>\n"
                                        "<INPUTDEVICE0>ASIO - %1</INPUTDEVICE0>\n<INPUTCHANNELS0>0/1</INPUTCHANNELS0>\n"
                                        "<DEFAULTVINYL0>4</DEFAULTVINYL0>\n</TURNOVACONFIG>\n")
                             .arg(QString::fromStdString(name))
                             .arg(lightShowPort)
                             .toUtf8()));

  ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {QStringLiteral("-glimvo"), QStringLiteral("-logall")}));
  ASSERT_TRUE(run.showsMainWindow(180000)) << fe.readAll().toStdString();
  bool shown = false;
  ASSERT_TRUE(waitFor([&] {
    for (const auto& [title, place] : topLevelWindowList(run.display()))
      shown |= title == QStringLiteral("mixcheck") && place.viewable;
    return shown;
  }, 60000)) << frontEndLog(home).toStdString();
  // -glimvo: the light-show link listens, on the loopback address only.
  const QString listening = QStringLiteral(":%1 ").arg(lightShowPort);
  ASSERT_TRUE(waitFor([&] { return toolOutput(QStringLiteral("ss"), {QStringLiteral("-ltn")}).contains(listening); }, 30000));
  for (const QString& line : toolOutput(QStringLiteral("ss"), {QStringLiteral("-ltn")}).split(u'\n'))
    if (line.contains(listening)) {
      EXPECT_TRUE(line.contains(QStringLiteral("127.0.0.1") + listening)) << line.toStdString();
    }

  // The test's record player: the program's own timecode at 1.05x from a record position of
  // 1 s. Its client also watches the links between the program's ports and the test's.
  tnv::timecode::TimecodeGenerator code(4);
  double firstSlot = 1000 / code.msPerPeak();
  firstSlot += (1000 - code.truthMs(firstSlot, 1.05, 0, kRate)) / code.msPerPeak();
  const std::vector<float> stereo = code.render(firstSlot, 1.05, kRate * 5, kRate);
  std::vector<float> left(stereo.size() / 2), right(stereo.size() / 2);
  for (size_t i = 0; i < left.size(); ++i) {
    left[i] = stereo[2 * i] / 32768.0f;
    right[i] = stereo[2 * i + 1] / 32768.0f;
  }
  JackPlayer record(name, std::move(left), std::move(right));
  ASSERT_TRUE(record.valid());
  tnv::testing::JackRecorder listener(name, 1, static_cast<size_t>(kRate) * 120);
  ASSERT_TRUE(listener.valid());
  ASSERT_TRUE(waitFor([&] { return listener.connect("Turnova:out_1", 0); }, 30000));
  listener.record(true);
  const auto press = [&](size_t i) {
    return clickOn(env, 5 + (kButtonWidth + 10) * static_cast<int>(i) + kButtonWidth / 2, kWindowY + 12);
  };

  // The three buttons in their order start the mix.
  ASSERT_TRUE(press(0));
  QThread::msleep(300);
  ASSERT_TRUE(press(1));
  const size_t recordingFrom = listener.frames();
  QThread::msleep(300);
  ASSERT_TRUE(press(2));
  // Three tracks of 8 s with two fades: about 22 s of music, then silence.
  // The device may be restarted meanwhile (its watchdog does so when a busy machine paces the
  // periods unevenly), and its ports are then made anew: the listener joins them again.
  size_t lastSound = 0;
  int rejoined = 0;
  const auto stayLinked = [&] {
    if (!record.linked("Turnova:out_1", listener.inputPort())) rejoined += listener.connect("Turnova:out_1", 0);
  };
  ASSERT_TRUE(waitFor([&] {
    stayLinked();
    const size_t n = listener.frames();
    if (n < kWindow * 2) return false;
    const auto& s = listener.channel(0);
    float peak = 0;
    for (size_t i = n - kWindow; i < n; ++i) peak = std::max(peak, std::abs(s[i]));
    if (peak > 0.01f) lastSound = n;
    return lastSound > recordingFrom + kRate * 15 && n > lastSound + kRate;
  }, 90000)) << frontEndLog(home).toStdString();
  ASSERT_TRUE(press(1));  // the recording ends
  ASSERT_TRUE(press(2));  // and automix

  // The mix heard: 1, 2 and 3 kHz in that order, two tones together at each change.
  const std::vector<float>& heard = listener.channel(0);
  const ToneTimes live = toneTimes(heard, 0, lastSound);
  ASSERT_TRUE(live.valid);
  const auto fromRecording = [&](double s) { return s - static_cast<double>(recordingFrom) / kRate; };
  std::printf("heard (s from the record click): 1 kHz %.2f-%.2f, 2 kHz %.2f-%.2f, 3 kHz %.2f-%.2f\n",
              fromRecording(live.first[0]), fromRecording(live.last[0]), fromRecording(live.first[1]),
              fromRecording(live.last[1]), fromRecording(live.first[2]), fromRecording(live.last[2]));
  live.expectInOrder("heard");
  if (rejoined) std::printf("the listener joined the program's ports again %d times\n", rejoined);

  // The recording holds the same mix, whole: its changes lie as far apart as those heard.
  const QString raw = home.root() + QStringLiteral("/mix.raw");
  ASSERT_TRUE(runTool(QStringLiteral("sox"), {mix, QStringLiteral("-t"), QStringLiteral("f32"), QStringLiteral("-r"),
                                              QString::number(kRate), raw, QStringLiteral("remix"), QStringLiteral("1")}));
  QFile rawFile(raw);
  ASSERT_TRUE(rawFile.open(QIODevice::ReadOnly));
  const QByteArray rawBytes = rawFile.readAll();
  std::vector<float> recorded(static_cast<size_t>(rawBytes.size()) / sizeof(float));
  std::memcpy(recorded.data(), rawBytes.constData(), recorded.size() * sizeof(float));
  const ToneTimes kept = toneTimes(recorded, 0, recorded.size());
  ASSERT_TRUE(kept.valid);
  kept.expectInOrder("recorded");
  std::printf("recorded: %.2f s long, 1 kHz from %.2f s, changes at %.2f and %.2f s (heard %.2f s after the "
              "record click)\n",
              static_cast<double>(recorded.size()) / kRate, kept.first[0], kept.change[0], kept.change[1],
              fromRecording(live.first[0]) - kept.first[0]);
  // A listener that misses periods on a loaded machine hears the changes early: how far apart
  // they lie in what was heard is a judgement of pace.
  if (kJudgePace) {
    for (int c = 0; c < 2; ++c)
      EXPECT_NEAR(kept.change[c] - kept.first[0], live.change[c] - live.first[0], 0.2) << "change " << c + 1;
  }

  // The cue sheet beside the recording: the three tracks, each where its change lies in the
  // recording.
  const QString cue = home.root() + QStringLiteral("/mix.cue");
  const QString sheet = fileText(cue);
  ASSERT_FALSE(sheet.isEmpty()) << frontEndLog(home).toStdString();
  EXPECT_TRUE(sheet.contains(QStringLiteral("FILE \"mix.wav\" WAVE"))) << sheet.toStdString();
  EXPECT_EQ(toolOutput(QStringLiteral("cueprint"), {QStringLiteral("-d"), QStringLiteral("%N\\n"), cue}).trimmed(),
            QStringLiteral("3"))
      << sheet.toStdString();
  const QString titles = toolOutput(
      QStringLiteral("cueprint"), {QStringLiteral("-d"), QString(), QStringLiteral("-t"), QStringLiteral("%t\\n"), cue});
  EXPECT_EQ(titles.trimmed(), QStringLiteral("Tone 1000\nTone 2000\nTone 3000")) << sheet.toStdString();
  // cuebreakpoints gives the INDEX of every track after the first, as m:ss.ff.
  const QStringList breaks = toolOutput(QStringLiteral("cuebreakpoints"), {cue}).split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(breaks.size(), 2) << sheet.toStdString();
  for (int c = 0; c < 2; ++c) {
    const QStringList parts = breaks[c].split(QRegularExpression(QStringLiteral("[:.]")));
    ASSERT_GE(parts.size(), 2) << breaks[c].toStdString();
    const double index =
        parts[0].toDouble() * 60 + parts[1].toDouble() + (parts.size() > 2 ? parts[2].toDouble() / 75 : 0);
    std::printf("cue sheet track %d at %.2f s; its change at %.2f s of the recording\n", c + 2, index, kept.change[c]);
    EXPECT_NEAR(index, kept.change[c], 2.0) << sheet.toStdString();
  }

  // Deck 1 takes the 1 kHz track back and follows the program's own timecode, played at 1.05x
  // into input pair 0 from a record position of 1 s.
  ASSERT_TRUE(press(3));
  ASSERT_TRUE(waitFor([&] { return frontEndLog(home).count(QStringLiteral("Loaded ") + files[0]) >= 2; }, 30000))
      << frontEndLog(home).toStdString();
  ASSERT_TRUE(press(4));
  // The device opens again with its inputs: its ports are made anew, and the test's clients
  // join them once they are there. A restart while the deck is heard breaks the links; the
  // record is then played again.
  size_t from = 0;
  bool linkedThroughout = false;
  for (int attempt = 0; attempt < 3 && !linkedThroughout; ++attempt) {
    ASSERT_TRUE(waitFor([&] { return record.connectTo("Turnova"); }, 30000)) << frontEndLog(home).toStdString();
    QThread::msleep(1000);
    record.connectTo("Turnova");
    stayLinked();
    from = listener.frames();
    record.play();
    ASSERT_TRUE(waitFor([&] { return listener.frames() > from + kRate * 9 / 2; }, 30000));
    linkedThroughout =
        record.linked("Turnova:out_1", listener.inputPort()) && record.linked("tnvtimecode:out_1", "Turnova:in_1");
    record.rewind();
  }
  ASSERT_TRUE(linkedThroughout) << frontEndLog(home).toStdString();
  // A second and a half to take up the speed, then three seconds heard.
  const size_t start = from + kRate * 3 / 2, end = start + kRate * 3;
  float peak = 0;
  for (size_t i = start; i < end; ++i) peak = std::max(peak, std::abs(heard[i]));
  ASSERT_GT(peak, 0.05f) << "deck 1 is not heard under vinyl control\n" << frontEndLog(home).toStdString();
  const double hz = frequencyOf(heard, start, end);
  std::printf("deck 1 under the own timecode at 1.05x: %.1f Hz\n", hz);
  if (kJudgePace) {
    EXPECT_NEAR(hz, 1050, 5);
  }

  ASSERT_TRUE(quitAnsweringYes(env, fe, 120000));
  EXPECT_EQ(fe.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(fe.exitCode(), 0);
}

}  // namespace
