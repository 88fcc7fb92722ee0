// The second front end recording onto a disk that fills up: build/bin/turnova-fe with its default
// skin and one window of the test's own (its buttons set the autoplay folder, record the mix into
// a WAV file and start automix), on an X server of the test's own and a private JACK dummy
// server. A file-size limit on the program stands in for the full disk (its writes then fail
// with EFBIG as they would with ENOSPC; no mount is needed). Once the file can grow no more, the
// recording stops, a notice line and the log name the file and the reason, the file's header
// tells what it holds, and an independent JACK client still hears the mix.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <vector>

#include "front_end_program_test_support.h"
#include "platform/audio/testing/named_jack_server.h"
#include "tests/support/build_paths.h"

namespace {

using namespace turnova::testing;

const QString kBin = QString::fromUtf8(TNV_BIN_DIR);
constexpr int kRate = 48000;

TEST(FrontEndRecordingOnXvfb, ARecordingOntoAFullDiskStopsWithItsFileWholeAndSaysSo) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo", "jackd", "sox");
  FrontEndOnXvfb run("tnvferec");
  ASSERT_TRUE(run.ready()) << run.problem();
  ProgramHome& home = run.home;
  // A 60 s tone to play from, and room for about 8 s of the recording beside the program's own
  // small files.
  const QString tracks = home.root() + QStringLiteral("/tracks");
  ASSERT_TRUE(QDir().mkpath(tracks));
  ASSERT_TRUE(runTool(QStringLiteral("sox"),
                      {QStringLiteral("-n"), QStringLiteral("-r"), QString::number(kRate), QStringLiteral("-c"),
                       QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), tracks + QStringLiteral("/tone.flac"),
                       QStringLiteral("synth"), QStringLiteral("60"), QStringLiteral("sine"), QStringLiteral("1000"),
                       QStringLiteral("vol"), QStringLiteral("0.5")}));
  constexpr rlim_t kRoom = 1536 * 1024;
  run.fe.setChildProcessModifier([] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit room{kRoom, kRoom};
    setrlimit(RLIMIT_FSIZE, &room);
  });
  const QString mix = home.root() + QStringLiteral("/full.wav");
  const QByteArray buttons[][2] = {{"autoplay_folder", tracks.toUtf8()}, {"record_record", mix.toUtf8()}, {"autoadvance", {}}};
  constexpr int kWindowY = 776, kButtonWidth = 70;
  QByteArray window = "<window><name>reccheck</name><startposition_1><x>0</x><y>" + QByteArray::number(kWindowY) +
                      "</y><width>480</width><height>24</height></startposition_1>"
                      "<window-background-color><r>60</r><g>60</g><b>60</b></window-background-color>\n";
  for (int i = 0; i < 3; ++i)
    window += "<object><name>check" + QByteArray::number(i) + "</name><type>button</type><value>" + buttons[i][0] +
              "</value><player>0</player><position><x>" + QByteArray::number(5 + (kButtonWidth + 10) * i) +
              "</x><y>2</y><width>" + QByteArray::number(kButtonWidth) + "</width><height>20</height></position>"
              "<valuespecifier>" + buttons[i][1] + "</valuespecifier><drawtype>4</drawtype><left-action>default</left-action>"
              "<additionalpic_1><file>play</file></additionalpic_1></object>\n";
  window += "</window>\n";
  ASSERT_TRUE(writeSkinWithWindow(home, kBin, QStringLiteral("reccheck"),
                                  QString::fromUtf8(TNV_SOURCE_PATH("/data/frontend/skins/orvane.xml")), window));
  ASSERT_TRUE(writeWhole(dataFolder(home) + QStringLiteral("/config.xml"),
                         QStringLiteral("<TURNOVACONFIG>\n<SKIN>reccheck</SKIN>\n<AUTOMIXREPEAT>false</AUTOMIXREPEAT>\n"
                                        "<OUTPUTDEVICE0>ASIO - %1</OUTPUTDEVICE0>\n<OUTPUTCHANNELS0>0/1</OUTPUTCHANNELS0>\n"
                                        "</TURNOVACONFIG>\n")
                             .arg(QString::fromStdString(run.jackName))
                             .toUtf8()));
  ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {QStringLiteral("-logall")}));
  ASSERT_TRUE(run.showsMainWindow(180000)) << run.fe.readAll().toStdString();
  const auto shownTitled = [&](const QString& title) {
    for (const auto& [t, place] : topLevelWindowList(run.display()))
      if (t == title && place.viewable) return true;
    return false;
  };
  ASSERT_TRUE(waitFor([&] { return shownTitled(QStringLiteral("reccheck")); }, 60000)) << frontEndLog(home).toStdString();
  tnv::testing::JackRecorder listener(run.jackName, 1, static_cast<size_t>(kRate) * 240);
  ASSERT_TRUE(listener.valid());
  ASSERT_TRUE(waitFor([&] { return listener.connect("Turnova:out_1", 0); }, 30000));
  listener.record(true);
  const auto press = [&](int i) { return clickOn(run.env, 5 + (kButtonWidth + 10) * i + kButtonWidth / 2, kWindowY + 12); };
  // The clicks reach the program in their order: the folder, the recording, automix.
  ASSERT_TRUE(press(0));
  ASSERT_TRUE(press(1));
  ASSERT_TRUE(press(2));

  const QString line = QStringLiteral("Recording stopped: ") + mix + QStringLiteral(": ") +
                       QString::fromLocal8Bit(std::strerror(EFBIG));
  ASSERT_TRUE(waitFor([&] { return frontEndLog(home).contains(line); }, 120000))
      << "the log does not say the recording stopped; the file holds " << QFileInfo(mix).size() << " bytes\n"
      << frontEndLog(home).right(3000).toStdString();
  EXPECT_TRUE(waitFor([&] { return shownTitled(line); }, 30000)) << "no notice line says the recording stopped";
  // The mix still plays: the last half second heard holds the tone.
  const size_t from = listener.frames();
  ASSERT_TRUE(waitFor([&] { return listener.frames() > from + kRate; }, 30000));
  double level = 0;
  const auto& heard = listener.channel(0);
  for (size_t i = listener.frames() - kRate / 2; i < listener.frames(); ++i) level += heard[i] * heard[i];
  level = std::sqrt(level / (kRate / 2));
  std::printf("[figure] mix after the stop: level %.3f\n", level);
  EXPECT_GT(level, 0.05) << "the mix is no longer heard";

  QFile f(mix);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  ASSERT_GT(bytes.size(), 44);
  const auto le32 = [&](int at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
  std::printf("[figure] file %lld bytes, data size %u\n", static_cast<long long>(bytes.size()), le32(40));
  EXPECT_EQ(le32(40), static_cast<quint32>(bytes.size() - 44)) << "the data size is not what the file holds";
  EXPECT_EQ(le32(4), static_cast<quint32>(bytes.size() - 8));
  EXPECT_GT(bytes.size(), static_cast<qsizetype>(kRoom) - 64 * 1024) << "the recording stopped before the disk was full";
}

}  // namespace
