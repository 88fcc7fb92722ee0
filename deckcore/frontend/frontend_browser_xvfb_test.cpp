// The browser a new user sees first, through build/bin/turnova-fe with its default skin on an X
// server of the test's own, fresh XDG folders and its output on a private JACK dummy server: a
// Music folder of three tagged sox-made tracks is the first folder shown, and the library window
// shows its folder tree and a file list of exactly three track rows. Rows are counted on a
// photograph (ImageMagick's import) as bands of text lines, so no font decides the outcome.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRect>

#include <unistd.h>

#include "platform/audio/testing/named_jack_server.h"
#include "front_end_program_test_support.h"
#include "shell/program_test_support.h"

namespace {

using namespace turnova::testing;

const QString kBin = QStringLiteral(TNV_BIN_DIR);

bool writeConfig(const ProgramHome& home, const QString& output) {
  if (!QDir().mkpath(dataFolder(home))) return false;
  QFile f(dataFolder(home) + QStringLiteral("/config.xml"));
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const QString text = QStringLiteral(
                           "<TURNOVACONFIG>\n<OUTPUTDEVICE0>%1</OUTPUTDEVICE0>\n<OUTPUTCHANNELS0>0/1</OUTPUTCHANNELS0>\n"
                           "<OUTPUTDEVICE1>%1</OUTPUTDEVICE1>\n<OUTPUTCHANNELS1>0/1</OUTPUTCHANNELS1>\n</TURNOVACONFIG>\n")
                           .arg(output);
  return f.write(text.toUtf8()) > 0;
}

QString python() {
  return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                               : QStringLiteral("python3");
}

// Bands of consecutive pixel lines of the area holding light text (the rows' default colour).
int textBands(const QImage& shot, const QRect& area) {
  int bands = 0;
  bool inBand = false;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    bool text = false;
    for (int x = area.left(); x <= area.right() && !text; ++x) {
      const QRgb p = shot.pixel(x, y);
      text = qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200;
    }
    if (text && !inBand) ++bands;
    inBand = text;
  }
  return bands;
}

TEST(FrontEndBrowserOnXvfb, TheMusicFolderIsListedWithItsThreeTracks) {
  if (const QString tool = missingTool({"Xvfb", "xwininfo", "jackd", "sox", "import"}); !tool.isEmpty()) {
    if (underCi()) FAIL() << "missing " << tool.toStdString();
    GTEST_SKIP() << "missing " << tool.toStdString();
  }
  const std::string name = "tnvfebrowser" + std::to_string(getpid());
  tnv::testing::NamedJackServer server(name);
  ASSERT_TRUE(tnv::testing::jackServerAnswers(name));
  XvfbServer x(QStringLiteral("1280x800"));
  ASSERT_FALSE(x.display().isEmpty());
  ProgramHome home;
  ASSERT_TRUE(home.valid());
  ASSERT_TRUE(writeConfig(home, QStringLiteral("ASIO - ") + QString::fromStdString(name)));

  const QString music = home.root() + QStringLiteral("/Music");
  ASSERT_TRUE(QDir().mkpath(music));
  const char* const titles[] = {"Alpha", "Bravo", "Charlie"};
  for (int k = 0; k < 3; ++k) {
    const QString song = music + QStringLiteral("/%1.mp3").arg(QString::fromLatin1(titles[k]).toLower());
    ASSERT_TRUE(runTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                                QStringLiteral("-c"), QStringLiteral("2"), song, QStringLiteral("synth"),
                                                QStringLiteral("5"), QStringLiteral("sine"),
                                                QString::number(1000 * (k + 1)), QStringLiteral("vol"),
                                                QStringLiteral("0.5")}));
    const QString tagger = QStringLiteral(
        "import sys\n"
        "from mutagen.id3 import ID3, TIT2, TPE1\n"
        "t = ID3()\n"
        "t.add(TIT2(encoding=3, text=sys.argv[2]))\n"
        "t.add(TPE1(encoding=3, text='Turnova Tests'))\n"
        "t.save(sys.argv[1], v2_version=3)\n");
    ASSERT_TRUE(runTool(python(), {QStringLiteral("-c"), tagger, song, QString::fromLatin1(titles[k])}))
        << "python3-mutagen tags the song";
  }

  QProcessEnvironment env = home.environment(x.display());
  env.insert(QStringLiteral("JACK_NO_START_SERVER"), QStringLiteral("1"));
  QProcess fe;
  fe.setProcessEnvironment(env);
  fe.setProcessChannelMode(QProcess::MergedChannels);
  fe.start(kBin + QStringLiteral("/turnova-fe"), {});
  StopProgram stop{fe};
  ASSERT_TRUE(waitFor([&] { return mainWindowShown(x.display()); }, 60000))
      << frontEndLog(home).toStdString() << fe.readAll().toStdString();

  // The library window, the skin's "playlist", along the bottom of the screen.
  QRect library;
  ASSERT_TRUE(waitFor([&] {
    for (const auto& [title, place] : topLevelWindowList(x.display()))
      if (place.viewable && title == QStringLiteral("playlist")) library = place.rect;
    return !library.isNull();
  }, 30000)) << "the library window is shown";

  // The file list stands at 314,24 (958 x 268) in it, the folder tree at 8,24 (300 x 268).
  const QRect files = QRect(library.left() + 314 + 24, library.top() + 24, 958 - 24 - 20, 268);
  const QRect tree = QRect(library.left() + 8 + 24, library.top() + 24, 300 - 24 - 20, 268);
  const QString shotPath = home.root() + QStringLiteral("/shot.png");
  QImage shot;
  int fileBands = -1, treeBands = -1;
  const bool listed = waitFor([&] {
    QProcess importer;
    importer.setProcessEnvironment(env);
    importer.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shotPath});
    if (!importer.waitForFinished(20000) || !shot.load(shotPath)) return false;
    shot = shot.convertToFormat(QImage::Format_RGB32);
    fileBands = textBands(shot, files);
    treeBands = textBands(shot, tree);
    // The column header and one band a track.
    return fileBands == 4;
  }, 60000);
  if (const char* keep = std::getenv("TNV_BROWSER_SHOT")) shot.save(QString::fromLocal8Bit(keep));
  EXPECT_TRUE(listed) << "text bands in the file list: " << fileBands << "\n" << frontEndLog(home).toStdString();
  // The tree: at least Music and the virtual roots.
  EXPECT_GE(treeBands, 3);
}

}  // namespace
