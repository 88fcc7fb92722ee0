#pragma once
// The program played end to end: `turnova` with the default skin on an Xvfb of the test's own,
// temporary XDG folders and its output on a private JACK dummy server, every output port
// captured by a JACK client of the test. Generated tracks whose tones and beat bursts tell
// frequency, tempo and play position, and the measures taken of them in the capture.
// The capture's process callback runs on the JACK thread; everything else on the test's thread.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "decks/jack_test_clients.h"
#include "platform/audio/testing/jack_test_server.h"
#include "shell/program_test_support.h"
#include "skin/orvane_test_support.h"
#include "tests/support/build_paths.h"

namespace turnova::testing {

// A 16-bit stereo WAV whose samples (both channels alike) the function gives by frame.
inline bool writeWavTrack(const QString& path, int rate, double seconds, const std::function<double(int)>& sample) {
  const int frames = static_cast<int>(seconds * rate);
  QByteArray pcm(frames * 4, '\0');
  auto* s = reinterpret_cast<std::int16_t*>(pcm.data());
  for (int i = 0; i < frames; ++i)
    s[2 * i] = s[2 * i + 1] = static_cast<std::int16_t>(std::lround(32767 * std::clamp(sample(i), -1.0, 1.0)));
  QByteArray wav("RIFF");
  const auto le = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) wav.append(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  le(36 + static_cast<std::uint32_t>(pcm.size()), 4);
  wav.append("WAVEfmt ");
  le(16, 4), le(1, 2), le(2, 2), le(static_cast<std::uint32_t>(rate), 4), le(static_cast<std::uint32_t>(rate) * 4, 4),
      le(4, 2), le(16, 2);
  wav.append("data");
  le(static_cast<std::uint32_t>(pcm.size()), 4);
  wav.append(pcm);
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(wav) == wav.size();
}

// A beat track: on every beat from `firstBeat` (seconds) a kick (60 Hz, decaying over 80 ms)
// under a 40 ms burst of `burstHz`, over a quiet steady tone of `toneHz` (0: none).
inline std::function<double(int)> beatTrack(int rate, double bpm, double burstHz, double toneHz = 0,
                                            double firstBeat = 0) {
  return [=](int i) {
    const double t = static_cast<double>(i) / rate, beat = 60.0 / bpm;
    double into = std::fmod(t - firstBeat, beat);
    if (into < 0) into += beat;
    double x = toneHz > 0 ? 0.1 * std::sin(2 * M_PI * toneHz * t) : 0.0;
    if (t >= firstBeat) {
      if (into < 0.08) x += 0.35 * std::exp(-into / 0.03) * std::sin(2 * M_PI * 60 * into);
      if (into < 0.04) x += 0.3 * std::sin(2 * M_PI * burstHz * into);
    }
    return x;
  };
}

// The magnitude of one frequency in a stretch of samples (Goertzel), as a sine's amplitude.
inline double toneLevel(const float* s, std::size_t n, double hz, int rate) {
  const double w = 2 * M_PI * hz / rate, c = 2 * std::cos(w);
  double a = 0, b = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = s[i] + c * a - b;
    b = a;
    a = x;
  }
  return n ? 2 * std::sqrt(std::max(0.0, a * a + b * b - c * a * b)) / static_cast<double>(n) : 0.0;
}
inline double toneLevel(const std::vector<float>& s, double hz, int rate) { return toneLevel(s.data(), s.size(), hz, rate); }

inline double decibels(double level, double reference) { return 20 * std::log10((level + 1e-9) / (reference + 1e-9)); }

// The frequency (within 0.1 Hz) with the largest level between lo and hi.
inline double strongestFrequency(const std::vector<float>& s, double lo, double hi, int rate) {
  double best = lo, bestLevel = -1;
  for (double step : {1.0, 0.1}) {
    const double from = step == 1.0 ? lo : best - 1, to = step == 1.0 ? hi : best + 1;
    for (double f = from; f <= to; f += step)
      if (const double l = toneLevel(s, f, rate); l > bestLevel) bestLevel = l, best = f;
  }
  return best;
}

// Where the bursts of one frequency start in a capture, in samples: the envelope of the signal
// mixed down by that frequency and averaged over a millisecond (or `windowMs`) crosses half the
// bursts' peak after at least 100 ms below it. A longer window hears less of the start of a loud
// burst of another frequency, which a quiet burst's envelope would count as its own.
inline std::vector<double> burstStarts(const std::vector<float>& s, double hz, int rate, double windowMs = 1) {
  const std::size_t window = static_cast<std::size_t>(std::lround(rate * windowMs / 1000));
  std::vector<double> envelope(s.size(), 0.0);
  std::complex<double> sum = 0;
  std::vector<std::complex<double>> mixed(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    mixed[i] = static_cast<double>(s[i]) * std::polar(1.0, -2 * M_PI * hz * static_cast<double>(i) / rate);
    sum += mixed[i];
    if (i >= window) sum -= mixed[i - window];
    envelope[i] = 2 * std::abs(sum) / static_cast<double>(window);
  }
  const double peak = envelope.empty() ? 0.0 : *std::max_element(envelope.begin(), envelope.end());
  std::vector<double> starts;
  std::size_t below = 0;
  const std::size_t quiet = static_cast<std::size_t>(rate / 10);
  for (std::size_t i = 0; i < envelope.size(); ++i) {
    if (envelope[i] < peak / 2) {
      ++below;
      continue;
    }
    // The averaging window reaches half the burst about half a window after it starts.
    if (below >= quiet && i > window) starts.push_back(static_cast<double>(i) - window / 2.0);
    below = 0;
  }
  return starts;
}

// The median spacing of burst starts in samples (0 when there are fewer than three).
inline double medianSpacing(const std::vector<double>& starts) {
  if (starts.size() < 3) return 0;
  std::vector<double> d;
  for (std::size_t i = 1; i < starts.size(); ++i) d.push_back(starts[i] - starts[i - 1]);
  std::nth_element(d.begin(), d.begin() + static_cast<long>(d.size() / 2), d.end());
  return d[d.size() / 2];
}

// The mean spacing of burst starts over the whole stretch, in samples, a missed burst counted
// in (0 when there are fewer than three): steadier than the median where a time stretcher moves
// each burst a little.
inline double meanSpacing(const std::vector<double>& starts) {
  const double median = medianSpacing(starts);
  if (median <= 0) return 0;
  const double span = starts.back() - starts.front();
  return span / std::round(span / median);
}

// The longest run of samples whose magnitude stays below `floor`: a gap in a steady tone.
inline std::size_t longestQuietRun(const std::vector<float>& s, float floor) {
  std::size_t longest = 0, run = 0;
  for (const float x : s) {
    run = std::fabs(x) < floor ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// Every output port of the program, each kept whole up to four minutes.
class JackProgramCapture {
 public:
  explicit JackProgramCapture(int ports) : channels_(static_cast<std::size_t>(ports)) {
    jack_status_t status{};
    client_ = jack_client_open(tnv::testing::ownJackClientName("program_capture").c_str(), JackNoStartServer, &status);
    if (!client_) return;
    rate_ = static_cast<int>(jack_get_sample_rate(client_));
    for (int i = 0; i < ports; ++i) {
      const std::string name = "in_" + std::to_string(i + 1);
      ports_.push_back(jack_port_register(client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
      channels_[static_cast<std::size_t>(i)].resize(static_cast<std::size_t>(4 * 60 * rate_));
    }
    jack_set_process_callback(client_, &JackProgramCapture::run, this);
    if (jack_activate(client_) != 0) {
      jack_client_close(client_);
      client_ = nullptr;
    }
  }
  ~JackProgramCapture() { close(); }
  void close() {
    if (!client_) return;
    jack_deactivate(client_);
    jack_client_close(client_);
    client_ = nullptr;
  }
  JackProgramCapture(const JackProgramCapture&) = delete;
  JackProgramCapture& operator=(const JackProgramCapture&) = delete;

  bool ok() const { return client_ != nullptr; }
  int rate() const { return rate_; }
  jack_client_t* client() const { return client_; }
  // Connects the program's out_1.. ports to the capture, waiting for them to appear.
  bool connectProgram() {
    for (int i = 0; i < 100; ++i, QThread::msleep(100))
      if (connectProgramNow()) return true;
    return false;
  }
  // One try of connectProgram: false while the program's outputs are not all there.
  bool connectProgramNow() {
    std::vector<std::string> outs = jackPortsEndingIn(client_, ":out_[0-9]+$", JackPortIsOutput);
    if (outs.size() < ports_.size()) return false;
    std::sort(outs.begin(), outs.end(), [](const std::string& a, const std::string& b) {
      return std::stoi(a.substr(a.rfind('_') + 1)) < std::stoi(b.substr(b.rfind('_') + 1));
    });
    for (std::size_t i = 0; i < ports_.size(); ++i)
      if (jack_connect(client_, outs[i].c_str(), jack_port_name(ports_[i])) != 0) return false;
    return true;
  }
  // Whether the first port still hears the program (an output restart takes its ports away).
  bool connected() const { return jack_port_connected(ports_.front()) > 0; }
  std::size_t count() const { return count_.load(std::memory_order_acquire); }
  const float* at(std::size_t frame, int port = 0) const { return channels_[static_cast<std::size_t>(port)].data() + frame; }
  // The largest magnitude of n captured samples of a port from `from`.
  float peak(std::size_t from, std::size_t n, int port = 0) const {
    const std::size_t end = std::min(count(), from + n);
    float p = 0;
    for (std::size_t i = from; i < end; ++i) p = std::max(p, std::fabs(channels_[static_cast<std::size_t>(port)][i]));
    return p;
  }
  // Returns once that many more frames are captured; false when the server stopped.
  bool waitFrames(std::size_t frames) const {
    const std::size_t until = count() + frames;
    QElapsedTimer hang;
    hang.start();
    while (count() < until) {
      if (hang.elapsed() > 120000 || count() >= channels_.front().size()) return false;
      QThread::msleep(2);
    }
    return true;
  }
  // One port's samples from `from` to `to` (or to the end of what is captured).
  std::vector<float> samples(int port, std::size_t from, std::size_t to = SIZE_MAX) const {
    const std::size_t end = std::min(count(), to);
    const auto& c = channels_[static_cast<std::size_t>(port)];
    if (from >= end) return {};
    return std::vector<float>(c.begin() + static_cast<long>(from), c.begin() + static_cast<long>(end));
  }

 private:
  static int run(jack_nframes_t n, void* self) {
    auto* c = static_cast<JackProgramCapture*>(self);
    const std::size_t at = c->count_.load(std::memory_order_relaxed);
    const std::size_t take = std::min<std::size_t>(n, c->channels_.front().size() - at);
    for (std::size_t p = 0; p < c->ports_.size(); ++p) {
      const auto* in = static_cast<const float*>(jack_port_get_buffer(c->ports_[p], n));
      std::copy(in, in + take, c->channels_[p].begin() + static_cast<long>(at));
    }
    c->count_.store(at + take, std::memory_order_release);
    return 0;
  }
  jack_client_t* client_ = nullptr;
  int rate_ = 48000;
  std::vector<jack_port_t*> ports_;
  std::vector<std::vector<float>> channels_;
  std::atomic<std::size_t> count_{0};
};

// The lines of the program's full log that tell each change of a deck's gains and what they
// were made of, for a check that heard a deck at another level than it expected.
inline std::string deckGainLines(const QString& log) {
  std::string lines;
  for (const QString& line : log.split(u'\n'))
    if (line.contains(QStringLiteral(" gains: master "))) lines += line.toStdString() + "\n";
  return lines;
}

// A stretch of one port's capture: the frame it starts at and its samples.
struct HeardWindow {
  std::size_t from = 0;
  std::vector<float> samples;
};

// A second of a port once a change has gone through: the first two half seconds in a row
// whose levels at these frequencies agree within 0.5 dB, one of them heard unless the change
// may silence them all (a start fades in, a click takes a frame job to reach the engine). A
// frequency below `absent` in both is absent from both: what a window finds there is the
// leakage of the tones beside it, whose level differs from one window to the next. The count
// of tries only guards against a hang. `next` listens for the next half second; `between`
// gives the capture from one frame to another (the end left out).
inline std::vector<float> settledStretch(const std::function<HeardWindow()>& next,
                                         const std::function<std::vector<float>(std::size_t, std::size_t)>& between,
                                         std::initializer_list<double> frequencies, int rate, bool mayBeSilent,
                                         double absent) {
  HeardWindow last = next();
  for (int i = 0; i < 60; ++i) {
    HeardWindow now = next();
    bool same = true, heard = mayBeSilent;
    for (double f : frequencies) {
      const double a = toneLevel(now.samples, f, rate), b = toneLevel(last.samples, f, rate);
      same = same && ((a < absent && b < absent) || std::fabs(decibels(a, b)) < 0.5);
      heard = heard || a > 0.01;
    }
    // The capture from the first window's start to the second's end, whole: on a busy machine
    // a JACK cycle or more comes in between two windows, and the windows joined across it
    // would add a tone's two halves out of phase (a 256-frame cycle turns 1 kHz at 48 kHz by a
    // third of a period: the join reads exactly half its level).
    if (same && heard) return between(last.from, now.from + now.samples.size());
    last = std::move(now);
  }
  return last.samples;
}

// A test of the program on JACK: start() brings it up with a track and the capture connected.
class ProgramOnJackTest : public ::testing::Test {
 protected:
  static inline const QString kBinDir = QString::fromUtf8(TNV_BIN_DIR);
  static constexpr int kMaster = 0;  // the capture's port of the master's left channel
  static constexpr int kPhones = 2;  // and of the headphones' left channel (four-port servers)
  static constexpr double kAbsentLevel = 0.001;  // -60 dBFS: a tone below it is not playing

  void SetUp() override {
    if (const QString tool = missingTool({"Xvfb", "xwininfo", "xdotool", "jackd"}); !tool.isEmpty()) {
      if (underCi()) FAIL() << tool.toStdString() << " is missing although the install script installs it";
      GTEST_SKIP() << tool.toStdString() << " is not installed";
    }
    ASSERT_TRUE(home.valid());
  }
  void TearDown() override {
    if (HasFailure() && server)
      std::fprintf(stderr, "[the test's JACK server wrote, at the end:]\n%s\n", server->logTail().c_str());
    if (program.state() != QProcess::NotRunning) {
      program.kill();
      program.waitForFinished(10000);
    }
    endCaptureAndServer();
  }

  int rate() const { return capture ? capture->rate() : 48000; }

  // The JACK server and Xvfb of the test, and a first start's settings naming that server. The
  // capture takes the program's first `capturePorts` outputs (0: as many as the server has
  // playback ports).
  void prepare(int rate = 48000, int ports = 2, int capturePorts = 0) {
    endCaptureAndServer();
    server = std::make_unique<tnv::testing::JackTestServer>(256, rate, tnv::testing::JackTestServer::Mode::Synchronous,
                                                            ports);
    ASSERT_TRUE(server->running()) << "jackd -d dummy did not start";
    ports_ = capturePorts > 0 ? capturePorts : ports;
    QDir().mkpath(home.userFolder());
    QByteArray ini = firstStartSettingsOnNullOutput(true);
    ini.replace("ASIO - Null output", QStringLiteral("ASIO - JACK (%1)").arg(QString::fromStdString(server->name())).toUtf8());
    QFile iniFile(home.userFolder() + QStringLiteral("/dj.ini"));
    ASSERT_TRUE(iniFile.open(QIODevice::WriteOnly) && iniFile.write(ini) == ini.size());
    iniFile.close();
    xvfb = std::make_unique<XvfbServer>(QStringLiteral("1280x800"));
    ASSERT_FALSE(xvfb->display().isEmpty()) << "Xvfb did not start";
    // The program finds the test's server by its name (JACK keeps its sockets in /dev/shm). Its
    // runtime folder stays the home's own: a shared one would make it a second start of some
    // other test's program.
    env = home.environment(xvfb->display());
    env.insert(QStringLiteral("JACK_DEFAULT_SERVER"), QString::fromStdString(server->name()));
  }

  // Starts the program with its arguments (prepare() first, or again after an exit) and waits
  // until it is ready, then connects a new capture to its outputs.
  void launch(const QStringList& arguments) {
    const auto readyCount = [&] { return home.logText().count(QStringLiteral("Ready for use.")); };
    // The command line (a track for deck 1) is opened after "Ready for use.": a check that
    // presses play at once waits for it.
    const auto openedCount = [&] { return home.logText().count(QStringLiteral("Command line opened.")); };
    const auto before = readyCount(), openedBefore = openedCount();
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.setChildProcessModifier(childSetup);
    program.start(kBinDir + QStringLiteral("/turnova"), arguments);
    ASSERT_TRUE(program.waitForStarted(10000));
    const auto ready = [&] {
      return program.state() != QProcess::Running ||
             (readyCount() > before && (arguments.isEmpty() || openedCount() > openedBefore) &&
              shown(QStringLiteral("Deck 1")) && shown(QStringLiteral("Sound FX 1")));
    };
    ASSERT_TRUE(waitFor(ready, 90000) && program.state() == QProcess::Running)
        << home.logText().toStdString() << pendingOutput().toStdString()
        << (program.state() == QProcess::Running ? threadStacks(program).toStdString() : std::string());
    ASSERT_TRUE(closeCapture()) << "closing the capture of the program's last run hung";
    capture = std::make_unique<JackProgramCapture>(ports_);
    ASSERT_TRUE(capture->ok());
    ASSERT_TRUE(capture->connectProgram()) << "the program's outputs did not appear";
  }

  // What the program wrote to its output so far: read here, since the checks' waits turn no
  // event loop that would read it.
  QByteArray pendingOutput() {
    QByteArray out;
    do out += program.readAll();
    while (program.waitForReadyRead(500));
    return out;
  }

  // prepare() and launch() with a track on deck 1 and the log on.
  void start(const QString& track, int rate = 48000, int ports = 2, int capturePorts = 0) {
    ASSERT_NO_FATAL_FAILURE(prepare(rate, ports, capturePorts));
    ASSERT_NO_FATAL_FAILURE(launch({track, QStringLiteral("-logall")}));
  }

  // A second start handing a track over to the running program; waits until it arrived.
  void handOver(const QString& track) { handOverBytes(QFile::encodeName(track)); }
  void handOverBytes(const QByteArray& name) {
    const auto handed = [&] { return home.logText().count(QStringLiteral("Command line handed over")); };
    const auto before = handed();
    // QProcess takes its arguments as text: a name that is not UTF-8 goes through a shell.
    QProcess second;
    second.setProcessEnvironment(env);
    const QByteArray shellLine = "exec \"$0\" \"$(printf '" + escapeForPrintf(name) + "')\"";
    second.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromLatin1(shellLine), kBinDir + QStringLiteral("/turnova")});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
    ASSERT_TRUE(waitFor([&] { return handed() > before; }, 30000)) << home.logText().toStdString();
  }

  std::map<QString, WindowPlace> windows() const { return topLevelWindows(xvfb->display()); }
  bool shown(const QString& title) const {
    const auto all = windows();
    const auto w = all.find(title);
    return w != all.end() && w->second.viewable;
  }
  bool xdotool(const QStringList& arguments) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), arguments);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }
  // Clicks a skin object where the skin puts it in the window of that title: its middle, or those
  // fractions of its width from the left and of its height from the top.
  void click(const QString& title, const char* window, const char* object, double across = 0.5, double down = 0.5) {
    mouse(title, window, object, {QStringLiteral("click"), QStringLiteral("1")}, across, down);
  }
  // Moves the pointer onto a skin object as click() does, then runs the xdotool commands given
  // (a click, a press, a release).
  void mouse(const QString& title, const char* window, const char* object, const QStringList& then,
             double across = 0.5, double down = 0.5) {
    QPoint at;
    ASSERT_NO_FATAL_FAILURE(pointOn(title, window, object, at, across, down));
    ASSERT_NO_FATAL_FAILURE(mouse(at, then));
  }
  // The screen point of a skin object as click() finds it (listing the windows takes a while:
  // a check that times a hold finds its point first).
  void pointOn(const QString& title, const char* window, const char* object, QPoint& at, double across = 0.5,
               double down = 0.5) {
    const QRect place = orvanePlace(QString::fromLatin1(window), QString::fromLatin1(object));
    ASSERT_FALSE(place.isEmpty()) << "the skin has no " << object;
    const auto all = windows();
    const auto w = all.find(title);
    ASSERT_NE(w, all.end()) << title.toStdString() << " is not on the screen";
    at = w->second.rect.topLeft() + QPoint(place.left() + static_cast<int>(across * place.width()),
                                           place.top() + static_cast<int>(down * place.height()));
  }
  void mouse(QPoint at, const QStringList& then) { ASSERT_TRUE(xdotool(pointerMoveTo(env, at) + then)); }
  // A skin object as the screen shows it (ImageMagick's import of the root window) in the
  // window of that title; a null image when there is no screenshot.
  QImage onScreen(const QString& title, const char* window, const char* object) {
    const QRect place = orvanePlace(QString::fromLatin1(window), QString::fromLatin1(object));
    const QString shot = home.root() + QStringLiteral("/screen.png");
    QProcess importer;
    importer.setProcessEnvironment(env);
    importer.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot});
    QImage image;
    const auto all = windows();
    const auto w = all.find(title);
    if (place.isEmpty() || w == all.end() || !importer.waitForFinished(30000) || !image.load(shot)) return QImage();
    return image.convertToFormat(QImage::Format_RGB32).copy(place.translated(w->second.rect.topLeft()));
  }
  // How many pixels of two pictures of the same place differ.
  static int differingPixels(const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 0; y < a.height() && y < b.height(); ++y)
      for (int x = 0; x < a.width() && x < b.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
  }

  // Keys of the keyboard preset typed into a deck window, `delayMs` apart (the same key twice
  // with no time between would read as the key held down).
  void keys(const QStringList& names, int delayMs = 80) {
    const auto all = windows();
    const auto w = all.find(QStringLiteral("Deck 1"));
    ASSERT_NE(w, all.end());
    ASSERT_TRUE(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), w->second.id}));
    ASSERT_TRUE(xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QString::number(delayMs)} + names));
  }

  // The capture of one port over the next stretch of that many seconds.
  std::vector<float> listen(double seconds, int port = kMaster) {
    const std::size_t from = capture->count();
    EXPECT_TRUE(capture->waitFrames(static_cast<std::size_t>(seconds * rate())));
    return capture->samples(port, from);
  }
  // A second of a port once a change has gone through (settledStretch).
  std::vector<float> settled(std::initializer_list<double> frequencies, int port = kMaster, bool mayBeSilent = false) {
    const auto next = [&] {
      HeardWindow w;
      w.from = capture->count();
      EXPECT_TRUE(capture->waitFrames(static_cast<std::size_t>(0.5 * rate())));
      w.samples = capture->samples(port, w.from);
      return w;
    };
    const auto between = [&](std::size_t from, std::size_t to) { return capture->samples(port, from, to); };
    return settledStretch(next, between, frequencies, rate(), mayBeSilent, kAbsentLevel);
  }

  // Closes the capture while its server still runs, so that JACK's library does not tear the
  // client down from its own threads. That close can hang inside the library on a synchronous
  // server whose other client (the program) was just killed: after 20 s without an answer the
  // server is ended, which releases it. False when the server had to end.
  bool closeCapture() {
    if (!capture) return true;
    std::atomic<bool> closed{false};
    std::thread closing([&] {
      capture->close();
      closed = true;
    });
    const bool answered = waitFor([&] { return closed.load(); }, 20000);
    if (!answered) server.reset();
    closing.join();
    capture.reset();
    return answered;
  }
  // The capture, then the server it listens to.
  void endCaptureAndServer() {
    closeCapture();
    server.reset();
  }

  ProgramHome home;
  std::unique_ptr<tnv::testing::JackTestServer> server;
  std::unique_ptr<XvfbServer> xvfb;
  std::unique_ptr<JackProgramCapture> capture;
  QProcessEnvironment env;
  // Run in the program's process before it starts (a limit a check sets), when given.
  std::function<void()> childSetup;
  QProcess program;

 private:
  static QByteArray escapeForPrintf(const QByteArray& bytes) {
    QByteArray out;
    for (const char c : bytes) out += "\\" + QByteArray::number(static_cast<unsigned char>(c), 8).rightJustified(3, '0');
    return out;
  }
  int ports_ = 2;
};

}  // namespace turnova::testing
