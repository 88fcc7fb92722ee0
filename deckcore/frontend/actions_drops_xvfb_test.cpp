// A file dropped on a deck as a new user does it: build/bin/turnova-fe with its default skin on
// an X server of the test's own, fresh XDG folders and its output on a private JACK dummy server.
// xdotool drags a sox-made 1 kHz tone out of a small window of the tests onto deck 1's drop box;
// the deck loads it, a click on play starts it, and jack_rec (an independent JACK client)
// records the tone from the program's output.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "platform/audio/testing/named_jack_server.h"
#include "front_end_program_test_support.h"
#include "shell/program_test_support.h"

namespace {

using namespace turnova::testing;

const QString kBin = QStringLiteral(TNV_BIN_DIR);
const QString kSourceWindow = QStringLiteral(TNV_DROP_SOURCE);

bool writeConfig(const ProgramHome& home, const QString& output) {
  if (!QDir().mkpath(dataFolder(home))) return false;
  QFile f(dataFolder(home) + QStringLiteral("/config.xml"));
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const QString text = QStringLiteral(
                           "<TURNOVACONFIG>\n<OUTPUTDEVICE0>%1</OUTPUTDEVICE0>\n<OUTPUTCHANNELS0>0/1</OUTPUTCHANNELS0>\n"
                           "</TURNOVACONFIG>\n")
                           .arg(output);
  return f.write(text.toUtf8()) > 0;
}

bool runTool(const QProcessEnvironment& env, const QString& tool, const QStringList& args, int ms = 60000) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(tool, args);
  return p.waitForFinished(ms) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The strength of a frequency in a mono float recording (Goertzel, as an amplitude).
double strength(const std::vector<float>& s, double hz, double rate) {
  const double w = 2 * M_PI * hz / rate, c = 2 * std::cos(w);
  double a = 0, b = 0;
  for (float v : s) {
    const double n = v + c * a - b;
    b = a;
    a = n;
  }
  const double power = a * a + b * b - c * a * b;
  return s.empty() ? 0 : 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(s.size());
}

// The left channel of a WAV file as floats at 48 kHz (through sox).
std::vector<float> leftChannel(const QString& wav, const QString& folder) {
  const QString raw = folder + QStringLiteral("/heard.f32");
  QProcess sox;
  sox.start(QStringLiteral("sox"), {wav, QStringLiteral("-t"), QStringLiteral("f32"), raw, QStringLiteral("remix"),
                                    QStringLiteral("1"), QStringLiteral("rate"), QStringLiteral("48000")});
  if (!sox.waitForFinished(60000) || sox.exitCode() != 0) return {};
  QFile f(raw);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = f.readAll();
  std::vector<float> out(static_cast<size_t>(bytes.size()) / sizeof(float));
  std::memcpy(out.data(), bytes.constData(), out.size() * sizeof(float));
  return out;
}

TEST(FrontEndDropsOnXvfb, AFileDraggedOntoDeckOnesDropBoxLoadsAndIsHeardOnJack) {
  if (const QString tool = missingTool({"Xvfb", "xdotool", "xwininfo", "jackd", "jack_rec", "sox"}); !tool.isEmpty()) {
    if (underCi()) FAIL() << "missing " << tool.toStdString();
    GTEST_SKIP() << "missing " << tool.toStdString();
  }
  const std::string name = "tnvfedrops" + std::to_string(getpid());
  tnv::testing::NamedJackServer server(name);
  ASSERT_TRUE(tnv::testing::jackServerAnswers(name));

  XvfbServer x(QStringLiteral("1280x800"));
  ASSERT_FALSE(x.display().isEmpty());
  ProgramHome home;
  ASSERT_TRUE(home.valid());
  ASSERT_TRUE(writeConfig(home, QStringLiteral("ASIO - ") + QString::fromStdString(name)));
  const QString tone = home.root() + QStringLiteral("/dropped tone.wav");
  ASSERT_TRUE(runTool(QProcessEnvironment::systemEnvironment(), QStringLiteral("sox"),
                      {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                       QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), tone, QStringLiteral("synth"),
                       QStringLiteral("60"), QStringLiteral("sine"), QStringLiteral("1000"), QStringLiteral("vol"),
                       QStringLiteral("0.5")}));
  QProcessEnvironment env = home.environment(x.display());
  env.insert(QStringLiteral("JACK_NO_START_SERVER"), QStringLiteral("1"));
  env.remove(QStringLiteral("JACK_DEFAULT_SERVER"));

  QProcess fe;
  fe.setProcessEnvironment(env);
  fe.setProcessChannelMode(QProcess::MergedChannels);
  fe.start(kBin + QStringLiteral("/turnova-fe"), {QStringLiteral("-logall")});
  StopProgram stop{fe};
  ASSERT_TRUE(fe.waitForStarted(10000));
  ASSERT_TRUE(waitFor([&] { return mainWindowShown(x.display()); }, 180000)) << fe.readAll().toStdString();

  // The source window below the decks, mapped after the program's windows so it lies on top.
  QProcess source;
  source.setProcessEnvironment(env);
  source.setProcessChannelMode(QProcess::MergedChannels);
  source.start(kSourceWindow, {tone, QStringLiteral("1100"), QStringLiteral("650")});
  StopProgram stopSource{source};
  ASSERT_TRUE(source.waitForStarted(10000));
  ASSERT_TRUE(waitFor(
      [&] {
        for (const auto& [title, place] : topLevelWindowList(x.display()))
          if (title == QStringLiteral("DropSource") && place.viewable) return true;
        return false;
      },
      60000));

  // Dragged in small steps (the drag protocol needs the pointer to move over each window) onto
  // deck 1's window, whose drop box covers it, away from its buttons.
  const QPoint from(1160, 690), to(300, 120);
  bool loaded = false;
  for (int attempt = 0; attempt < 3 && !loaded; ++attempt) {
    QStringList drag{QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                     QStringLiteral("sleep"), QStringLiteral("0.3"), QStringLiteral("mousedown"), QStringLiteral("1")};
    for (int step = 1; step <= 30; ++step) {
      const QPoint at = from + (to - from) * step / 30;
      drag << QStringLiteral("mousemove") << QString::number(at.x()) << QString::number(at.y())
           << QStringLiteral("sleep") << QStringLiteral("0.05");
    }
    drag << QStringLiteral("sleep") << QStringLiteral("0.3") << QStringLiteral("mouseup") << QStringLiteral("1");
    ASSERT_TRUE(runTool(env, QStringLiteral("xdotool"), drag));
    loaded = waitFor([&] { return frontEndLog(home).contains(QStringLiteral("Loaded ") + tone); }, 30000);
  }
  ASSERT_TRUE(loaded) << frontEndLog(home).right(3000).toStdString() << source.readAll().toStdString();
  EXPECT_TRUE(frontEndLog(home).contains(QStringLiteral(" on deck 0"))) << frontEndLog(home).right(3000).toStdString();

  // Play on deck 1 (its window stands at 0,0; play at 10..70 x 160..188), then two seconds of
  // the master through jack_rec.
  ASSERT_TRUE(runTool(env, QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QStringLiteral("40"), QStringLiteral("174"), QStringLiteral("click"),
                       QStringLiteral("1")}));
  QThread::msleep(1000);
  QProcessEnvironment jackEnv = QProcessEnvironment::systemEnvironment();
  jackEnv.insert(QStringLiteral("JACK_DEFAULT_SERVER"), QString::fromStdString(name));
  jackEnv.insert(QStringLiteral("JACK_NO_START_SERVER"), QStringLiteral("1"));
  const QString heard = home.root() + QStringLiteral("/heard.wav");
  ASSERT_TRUE(runTool(jackEnv, QStringLiteral("jack_rec"),
                      {QStringLiteral("-f"), heard, QStringLiteral("-d"), QStringLiteral("2"),
                       QStringLiteral("Turnova:out_1"), QStringLiteral("Turnova:out_2")},
                      60000));
  const std::vector<float> left = leftChannel(heard, home.root());
  ASSERT_GT(left.size(), 48000u);
  const std::vector<float> middle(left.begin() + static_cast<long>(left.size() / 4), left.end());
  const double tone1k = strength(middle, 1000, 48000), other = strength(middle, 700, 48000);
  std::printf("heard: 1 kHz %.4f, 700 Hz %.5f over %zu frames\n", tone1k, other, middle.size());
  EXPECT_GT(tone1k, 0.05) << frontEndLog(home).right(3000).toStdString();
  EXPECT_LT(other, tone1k / 20);
}

}  // namespace
