// What bad input gets from the drawing, through the real front end: a skin of the user's with
// waveform, overview, ring and disc objects of 0 x 0, 1 x 1 and 1 x 4000 pixels, an overview of
// an unknown drawtype and plug-in editors naming a slot that does not exist, playing a track
// whose cover claims 65535 x 65535 pixels in a 35-byte GIF and whose folder picture is a
// truncated JPEG. It runs 30 s beside a run of the default skin on the same track; its peak
// memory stays within 64 MB of that run's, and the log names each unreadable picture once. CI
// runs this check in the address and undefined-behaviour build too, where any report fails it.
//
// Skins the front end cannot show: a SKIN setting holding a NUL (in a config.xml also holding
// bytes that are not UTF-8 and a control character), and a skin of the user's without a main
// window. Each start shows the default skin and says why, quits in order, and leaves a
// well-formed config.xml naming the default skin.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QXmlStreamReader>

#include "front_end_program_test_support.h"
#include "tests/support/build_paths.h"

namespace {

using namespace turnova::testing;

// The program under test: this build's, or that of the build folder TNV_FE_BIN_DIR names (CI
// points it at the instrumented build).
const QString kBin = qEnvironmentVariableIsEmpty("TNV_FE_BIN_DIR") ? QString::fromUtf8(TNV_BIN_DIR)
                                                                   : qEnvironmentVariable("TNV_FE_BIN_DIR");

QByteArray hostileObjects() {
  QByteArray text;
  int n = 0;
  const auto object = [&](const char* value, int drawType, int x, int y, int w, int h, const QByteArray& spec = {}) {
    text += "<object><name>hostile" + QByteArray::number(++n) + "</name><type>special</type><value>" + value +
            "</value><player>auto</player><position><x>" + QByteArray::number(x) + "</x><y>" + QByteArray::number(y) +
            "</y><width>" + QByteArray::number(w) + "</width><height>" + QByteArray::number(h) +
            "</height></position><drawtype>" + QByteArray::number(drawType) + "</drawtype>" +
            (spec.isEmpty() ? QByteArray() : "<valuespecifier>" + spec + "</valuespecifier>") +
            "<color><r>90</r><g>160</g><b>255</b></color></object>\n";
  };
  const int sizes[][2] = {{0, 0}, {1, 1}, {1, 4000}};
  int x = 300;
  for (const auto& size : sizes) {
    for (const char* value : {"waveformlocal", "waveformcomplete"})
      for (int drawType : {0, 5}) object(value, drawType, x++, 260, size[0], size[1]);
    for (int drawType : {0, 4}) object("disc", drawType, x++, 262, size[0], size[1]);
  }
  object("waveformcomplete", 99, 10, 262, 100, 20);
  object("vsteditor", 0, 120, 262, 40, 30, "99");
  object("vsteditor", 0, 170, 262, 40, 30, "99main");
  return text;
}

struct Outcome {
  qint64 peakKb = -1;
  QString output, log;
  int exitCode = -1;
};

// The peak resident size of a running process, from the kernel's count.
qint64 peakKb(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/status").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  return -1;
}

// 30 s of the front end on a fresh home with the track on deck 1, playing: with the hostile
// skin, or with the default one. Each run has its own X server and home: the two play side by
// side, both started, then both played, then both finished.
class ThirtySeconds {
 public:
  explicit ThirtySeconds(bool hostile) { shown_ = start(hostile); }
  void play();
  Outcome finish();

 private:
  bool start(bool hostile);

  FrontEndOnXvfb frontEnd;
  QElapsedTimer started;
  bool shown_ = false;
  Outcome run;
};

// The run's files and the program started; false when a step failed or the main window did not
// show (the outcome says what the program wrote).
bool ThirtySeconds::start(bool hostile) {
  if (!frontEnd.ready()) return false;
  const ProgramHome& home = frontEnd.home;
  const QString media = home.root() + QStringLiteral("/media");
  QDir().mkpath(media);
  const QString track = media + QStringLiteral("/track.mp3"), jpeg = home.root() + QStringLiteral("/whole.jpg");
  const auto ffmpeg = [](const QStringList& args) {
    return runTool(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-loglevel"), QStringLiteral("error"),
                                                         QStringLiteral("-y")} + args);
  };
  if (!ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
               QStringLiteral("sine=frequency=440:duration=60"), QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
               track}) ||
      !ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
               QStringLiteral("testsrc=s=300x300"), QStringLiteral("-frames:v"), QStringLiteral("1"), jpeg}))
    return false;
  // The GIF's screen descriptor claims 65535 x 65535; the file ends after 35 bytes. The folder
  // picture ends inside the JPEG's headers.
  QByteArray gif("GIF89a\xff\xff\xff\xff\xf7\x00\x00", 13);
  gif += QByteArray(35 - gif.size(), '\0');
  QString python = QStringLiteral("/usr/bin/python3");
  if (!QFile::exists(python)) python = QStringLiteral("python3");
  const QString gifFile = home.root() + QStringLiteral("/cover.gif");
  QFile whole(jpeg);
  if (!writeWhole(gifFile, gif) || !whole.open(QIODevice::ReadOnly) ||
      !writeWhole(media + QStringLiteral("/folder.jpg"), whole.read(200)) ||
      !runTool(python, {QStringLiteral("-c"),
                        QStringLiteral("import sys\nfrom mutagen.id3 import ID3, APIC\ntag = ID3(sys.argv[1])\n"
                                       "tag.add(APIC(encoding=3, mime='image/gif', type=3, desc='cover', "
                                       "data=open(sys.argv[2], 'rb').read()))\ntag.save(sys.argv[1])\n"),
                        track, gifFile}))
    return false;
  if (hostile) {
    const QString skins = dataFolder(home) + QStringLiteral("/skins");
    QDir().mkpath(skins);
    QFile orvane(QString::fromUtf8(TNV_SOURCE_PATH("/data/frontend/skins/orvane.xml")));
    if (!orvane.open(QIODevice::ReadOnly)) return false;
    QByteArray skin = orvane.readAll();
    skin.replace("</playerwindow>", hostileObjects() + "</playerwindow>");
    // The skin's pictures are the default skin's.
    if (!writeWhole(skins + QStringLiteral("/hostile.xml"), skin) ||
        !QFile::link(kBin + QStringLiteral("/frontend/skins/orvane"), skins + QStringLiteral("/hostile")) ||
        !writeWhole(dataFolder(home) + QStringLiteral("/config.xml"), "<TURNOVACONFIG>\n<SKIN>hostile</SKIN>\n</TURNOVACONFIG>\n"))
      return false;
  }
  QProcess& fe = frontEnd.fe;
  started.start();
  if (!frontEnd.start(kBin + QStringLiteral("/turnova-fe"), {track}) || !frontEnd.showsMainWindow(120000)) {
    run.output = QString::fromUtf8(fe.readAll());
    return false;
  }
  return true;
}

void ThirtySeconds::play() {
  if (!shown_) return;
  QThread::msleep(1000);
  // Deck 1's play button (60 x 28 at 10,160 of its window at 0,0).
  QProcess click;
  click.setProcessEnvironment(frontEnd.env);
  click.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("40"),
                                          QStringLiteral("174"), QStringLiteral("sleep"), QStringLiteral("0.3"),
                                          QStringLiteral("click"), QStringLiteral("1")});
  click.waitForFinished(20000);
}

// The rest of the 30 s from the start, the peak memory and the quit.
Outcome ThirtySeconds::finish() {
  if (!shown_) return run;
  QProcess& fe = frontEnd.fe;
  while (started.elapsed() < 30000 && fe.state() == QProcess::Running) QThread::msleep(200);
  run.peakKb = fe.state() == QProcess::Running ? peakKb(fe.processId()) : -1;
  quitAnsweringYes(frontEnd.env, fe, 180000);
  run.exitCode = fe.state() == QProcess::NotRunning && fe.exitStatus() == QProcess::NormalExit ? fe.exitCode() : -1;
  run.output = QString::fromUtf8(fe.readAll());
  run.log = frontEndLog(frontEnd.home);
  return run;
}

TEST(FrontEndDrawingHostileOnXvfb, TinyObjectsAndBrokenPicturesDrawNothingAndAreNamedOnce) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo", "ffmpeg", "python3");
  ThirtySeconds plainRun(false), hostileRun(true);
  plainRun.play();
  hostileRun.play();
  const Outcome plain = plainRun.finish();
  const Outcome hostile = hostileRun.finish();
  for (const Outcome* r : {&plain, &hostile}) {
    SCOPED_TRACE(r == &hostile ? "hostile skin" : "default skin");
    EXPECT_EQ(r->exitCode, 0) << r->output.toStdString() << "\n" << r->log.toStdString();
    EXPECT_FALSE(r->output.contains(QStringLiteral("runtime error:"))) << r->output.toStdString();
    EXPECT_FALSE(r->output.contains(QStringLiteral("Sanitizer"))) << r->output.toStdString();
    ASSERT_GT(r->peakKb, 0);
    EXPECT_EQ(r->log.count(QStringLiteral("The cover picture of ")), 1) << r->log.toStdString();
    EXPECT_EQ(r->log.count(QStringLiteral("The folder picture of ")), 1) << r->log.toStdString();
  }
  std::printf("peak memory: %lld KB with the default skin, %lld KB with the hostile one\n",
              static_cast<long long>(plain.peakKb), static_cast<long long>(hostile.peakKb));
  EXPECT_LE(hostile.peakKb, plain.peakKb + 64 * 1024);
}

// Whether the text is well-formed XML, and its SKIN element's text.
std::pair<bool, QString> readConfig(const QByteArray& text) {
  QXmlStreamReader xml(text);
  QString skin;
  while (!xml.atEnd())
    if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("SKIN")) skin = xml.readElementText();
  return {!xml.hasError(), skin};
}

TEST(FrontEndDrawingHostileOnXvfb, ASkinThatCannotBeShownGivesTheDefaultSkinAndAWellFormedConfig) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo");
  QFile orvane(QString::fromUtf8(TNV_SOURCE_PATH("/data/frontend/skins/orvane.xml")));
  ASSERT_TRUE(orvane.open(QIODevice::ReadOnly));
  QByteArray noMain = orvane.readAll();
  const qsizetype mainAt = noMain.indexOf("<main>"), mainEnd = noMain.indexOf("</main>");
  ASSERT_TRUE(mainAt > 0 && mainEnd > mainAt);
  noMain.remove(mainAt, mainEnd + 7 - mainAt);
  struct Case {
    const char* what;
    QByteArray config;
    QString logged;
  };
  static const char kSpoiled[] =
      "<TURNOVACONFIG>\n<SKIN>orvane\0x</SKIN>\n<SHOUTCASTDESCRIPTION>caf\xe9 \x01 set</SHOUTCASTDESCRIPTION>\n"
      "</TURNOVACONFIG>\n";
  const Case cases[] = {
      {"a NUL in the skin's name", QByteArray(kSpoiled, sizeof kSpoiled - 1),
       QStringLiteral("Setting SKIN \"orvane?x\" holds a control character; the default skin is used")},
      {"a skin without a main window", "<TURNOVACONFIG>\n<SKIN>nomain</SKIN>\n</TURNOVACONFIG>\n",
       QStringLiteral("Skin nomain has no main window; the default skin orvane is used")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrontEndOnXvfb frontEnd;
    ASSERT_TRUE(frontEnd.ready()) << frontEnd.problem();
    const ProgramHome& home = frontEnd.home;
    const QString skins = dataFolder(home) + QStringLiteral("/skins");
    ASSERT_TRUE(QDir().mkpath(skins) && writeWhole(skins + QStringLiteral("/nomain.xml"), noMain) &&
                QFile::link(kBin + QStringLiteral("/frontend/skins/orvane"), skins + QStringLiteral("/nomain")) &&
                writeWhole(dataFolder(home) + QStringLiteral("/config.xml"), c.config));
    ASSERT_TRUE(frontEnd.start(kBin + QStringLiteral("/turnova-fe"), {}));
    ASSERT_TRUE(frontEnd.showsMainWindow(120000));
    EXPECT_TRUE(frontEndLog(home).contains(c.logged)) << frontEndLog(home).toStdString();
    ASSERT_TRUE(quitAnsweringYes(frontEnd.env, frontEnd.fe, 60000));
    EXPECT_EQ(frontEnd.fe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(frontEnd.fe.exitCode(), 0) << frontEnd.fe.readAll().toStdString();
    QFile config(dataFolder(home) + QStringLiteral("/config.xml"));
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    const QByteArray written = config.readAll();
    const auto [wellFormed, skin] = readConfig(written);
    EXPECT_TRUE(wellFormed) << written.toStdString();
    EXPECT_EQ(skin, QStringLiteral("orvane")) << written.toStdString();
    if (c.config.contains("SHOUTCASTDESCRIPTION")) {
      EXPECT_TRUE(written.contains("<SHOUTCASTDESCRIPTION>caf\xc3\xa9  set</SHOUTCASTDESCRIPTION>")) << written.toStdString();
    }
  }
}

}  // namespace
