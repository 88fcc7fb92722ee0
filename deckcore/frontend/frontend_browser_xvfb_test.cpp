// The browser a new user sees first, through build/bin/turnova-fe with its default skin on an X
// server of the test's own, fresh XDG folders and its output on a private JACK dummy server: a
// Music folder of three tagged sox-made tracks is the first folder shown, and the library window
// shows its folder tree and a file list of exactly three track rows. Then, as a user would with
// xdotool: a click on Music in the folder tree lists its tracks, "bra" typed into the search
// field leaves Bravo, whose double click loads it on deck 1, and after play an independent JACK
// client hears its 2 kHz tone. Rows are found on photographs (ImageMagick's import) as bands of
// text lines, so no font decides the outcome.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <utility>
#include <vector>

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

// Bands of consecutive pixel lines of the area holding light text (the rows' default colour), as
// their first and last lines.
std::vector<std::pair<int, int>> textBandSpans(const QImage& shot, const QRect& area) {
  std::vector<std::pair<int, int>> bands;
  bool inBand = false;
  for (int y = area.top(); y <= area.bottom() && y < shot.height(); ++y) {
    bool text = false;
    for (int x = area.left(); x <= area.right() && x < shot.width() && !text; ++x) {
      const QRgb p = shot.pixel(x, y);
      text = qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200;
    }
    if (text && !inBand) bands.push_back({y, y});
    if (text) bands.back().second = y;
    inBand = text;
  }
  return bands;
}

int textBands(const QImage& shot, const QRect& area) { return static_cast<int>(textBandSpans(shot, area).size()); }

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
  if (!runTool(QProcessEnvironment::systemEnvironment(), QStringLiteral("sox"),
               {wav, QStringLiteral("-t"), QStringLiteral("f32"), raw, QStringLiteral("remix"), QStringLiteral("1"),
                QStringLiteral("rate"), QStringLiteral("48000")}))
    return {};
  QFile f(raw);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = f.readAll();
  std::vector<float> out(static_cast<size_t>(bytes.size()) / sizeof(float));
  std::memcpy(out.data(), bytes.constData(), out.size() * sizeof(float));
  return out;
}

// A sox-made tone of `seconds`, tagged with its title by python3-mutagen.
bool makeTaggedTone(const QString& path, int hz, const QString& title, int seconds) {
  if (!runTool(QProcessEnvironment::systemEnvironment(), QStringLiteral("sox"),
               {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                QStringLiteral("2"), path, QStringLiteral("synth"), QString::number(seconds), QStringLiteral("sine"),
                QString::number(hz), QStringLiteral("vol"), QStringLiteral("0.5")}))
    return false;
  const QString tagger = QStringLiteral(
      "import sys\n"
      "from mutagen.id3 import ID3, TIT2, TPE1\n"
      "t = ID3()\n"
      "t.add(TIT2(encoding=3, text=sys.argv[2]))\n"
      "t.add(TPE1(encoding=3, text='Turnova Tests'))\n"
      "t.save(sys.argv[1], v2_version=3)\n");
  return runTool(QProcessEnvironment::systemEnvironment(), python(), {QStringLiteral("-c"), tagger, path, title});
}

TEST(FrontEndBrowserOnXvfb, AClickInTheTreeASearchAndADoubleClickLoadATrackThatIsHeard) {
  if (const QString tool = missingTool({"Xvfb", "xdotool", "xwininfo", "jackd", "jack_rec", "sox", "import"});
      !tool.isEmpty()) {
    if (underCi()) FAIL() << "missing " << tool.toStdString();
    GTEST_SKIP() << "missing " << tool.toStdString();
  }
  const std::string name = "tnvfebrowse" + std::to_string(getpid());
  tnv::testing::NamedJackServer server(name);
  ASSERT_TRUE(tnv::testing::jackServerAnswers(name));
  XvfbServer x(QStringLiteral("1280x800"));
  ASSERT_FALSE(x.display().isEmpty());
  ProgramHome home;
  ASSERT_TRUE(home.valid());

  // The user's folder Library holds one track of its own (so it is listed as it is) and the
  // folder Music; it is the favourite and the folder shown at start.
  const QString library = home.root() + QStringLiteral("/Library/"), music = library + QStringLiteral("Music");
  ASSERT_TRUE(QDir().mkpath(music));
  ASSERT_TRUE(makeTaggedTone(library + QStringLiteral("intro.mp3"), 500, QStringLiteral("Intro"), 3));
  const char* const titles[] = {"Alpha", "Bravo", "Charlie"};
  for (int k = 0; k < 3; ++k)
    ASSERT_TRUE(makeTaggedTone(music + QStringLiteral("/%1.mp3").arg(QString::fromLatin1(titles[k]).toLower()),
                               1000 * (k + 1), QString::fromLatin1(titles[k]), 40))
        << "sox makes and python3-mutagen tags the song";
  ASSERT_TRUE(QDir().mkpath(dataFolder(home)));
  {
    QFile f(dataFolder(home) + QStringLiteral("/config.xml"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QStringLiteral("<TURNOVACONFIG>\n<OUTPUTDEVICE0>ASIO - %1</OUTPUTDEVICE0>\n"
                           "<OUTPUTCHANNELS0>0/1</OUTPUTCHANNELS0>\n<CURRENTFOLDER0>%2</CURRENTFOLDER0>\n"
                           "<FAVORITEFOLDERS><FOLDER>%2</FOLDER></FAVORITEFOLDERS>\n</TURNOVACONFIG>\n")
                .arg(QString::fromStdString(name), library)
                .toUtf8());
  }

  QProcessEnvironment env = home.environment(x.display());
  env.insert(QStringLiteral("JACK_NO_START_SERVER"), QStringLiteral("1"));
  env.remove(QStringLiteral("JACK_DEFAULT_SERVER"));
  QProcess fe;
  fe.setProcessEnvironment(env);
  fe.setProcessChannelMode(QProcess::MergedChannels);
  fe.start(kBin + QStringLiteral("/turnova-fe"), {QStringLiteral("-logall")});
  StopProgram stop{fe};
  ASSERT_TRUE(waitFor([&] { return mainWindowShown(x.display()); }, 180000))
      << frontEndLog(home).toStdString() << fe.readAll().toStdString();
  QRect window;
  ASSERT_TRUE(waitFor([&] {
    for (const auto& [title, place] : topLevelWindowList(x.display()))
      if (place.viewable && title == QStringLiteral("playlist")) window = place.rect;
    return !window.isNull();
  }, 30000)) << "the library window is shown";

  // The file list stands at 314,24 (958 x 268) in the library window, the folder tree at 8,24
  // (300 x 268), the search field at 960,12.
  const QRect files = QRect(window.left() + 314 + 24, window.top() + 24, 958 - 24 - 20, 268);
  const QRect tree = QRect(window.left() + 8 + 24, window.top() + 24, 300 - 24 - 20, 268);
  const QString shotPath = home.root() + QStringLiteral("/shot.png");
  QImage shot;
  std::vector<std::pair<int, int>> fileRows, treeRows;
  // Waits until the file list shows the column header and `rows` track rows.
  const auto listed = [&](int rows) {
    return waitFor([&] {
      QProcess importer;
      importer.setProcessEnvironment(env);
      importer.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shotPath});
      if (!importer.waitForFinished(20000) || !shot.load(shotPath)) return false;
      shot = shot.convertToFormat(QImage::Format_RGB32);
      fileRows = textBandSpans(shot, files);
      treeRows = textBandSpans(shot, tree);
      return static_cast<int>(fileRows.size()) == rows + 1;
    }, 60000);
  };
  const auto click = [&](int px, int py, int times) {
    return runTool(env, QStringLiteral("xdotool"),
                   {QStringLiteral("mousemove"), QString::number(px), QString::number(py), QStringLiteral("sleep"),
                    QStringLiteral("0.2"), QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(times),
                    QStringLiteral("--delay"), QStringLiteral("120"), QStringLiteral("1")});
  };

  // At start: Library's own track; the tree shows Library, its Music, Playlists, iTunes, Singbox.
  ASSERT_TRUE(listed(1)) << "file list bands: " << fileRows.size() << "\n" << frontEndLog(home).toStdString();
  ASSERT_TRUE(waitFor([&] { return listed(1) && treeRows.size() >= 5; }, 30000))
      << "tree bands: " << treeRows.size();
  if (const char* keep = std::getenv("TNV_BROWSER_SHOT")) shot.save(QString::fromLocal8Bit(keep));

  // A click on Music, the tree's second row, lists its three tracks.
  ASSERT_TRUE(click(tree.left() + 40, (treeRows[1].first + treeRows[1].second) / 2, 1));
  EXPECT_TRUE(listed(3)) << "file list bands after the click on Music: " << fileRows.size() << "\n"
                         << frontEndLog(home).right(3000).toStdString();

  // Searching while typing leaves Bravo alone.
  ASSERT_TRUE(click(window.left() + 960, window.top() + 12, 1));
  ASSERT_TRUE(runTool(env, QStringLiteral("xdotool"),
                      {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("150"), QStringLiteral("bra")}));
  ASSERT_TRUE(listed(1)) << "file list bands after the search: " << fileRows.size() << "\n"
                         << frontEndLog(home).right(3000).toStdString();

  // Its double click loads it on deck 1.
  const QString bravo = music + QStringLiteral("/bravo.mp3");
  ASSERT_TRUE(click(files.left() + 100, (fileRows[1].first + fileRows[1].second) / 2, 2));
  ASSERT_TRUE(waitFor([&] { return frontEndLog(home).contains(QStringLiteral("Loaded ") + bravo); }, 30000))
      << frontEndLog(home).right(3000).toStdString();
  EXPECT_TRUE(frontEndLog(home).contains(QStringLiteral("Loaded ") + bravo + QStringLiteral(" on deck 0")))
      << frontEndLog(home).right(3000).toStdString();

  // Play on deck 1 (its window stands at 0,0; play at 10..70 x 160..188), then two seconds of
  // the master through jack_rec, an independent client.
  ASSERT_TRUE(click(40, 174, 1));
  QThread::msleep(1000);
  QProcessEnvironment jackEnv = QProcessEnvironment::systemEnvironment();
  jackEnv.insert(QStringLiteral("JACK_DEFAULT_SERVER"), QString::fromStdString(name));
  jackEnv.insert(QStringLiteral("JACK_NO_START_SERVER"), QStringLiteral("1"));
  const QString heard = home.root() + QStringLiteral("/heard.wav");
  ASSERT_TRUE(runTool(jackEnv, QStringLiteral("jack_rec"),
                      {QStringLiteral("-f"), heard, QStringLiteral("-d"), QStringLiteral("2"),
                       QStringLiteral("Turnova:out_1"), QStringLiteral("Turnova:out_2")}));
  const std::vector<float> left = leftChannel(heard, home.root());
  ASSERT_GT(left.size(), 48000u);
  const std::vector<float> middle(left.begin() + static_cast<long>(left.size() / 4), left.end());
  const double k1 = strength(middle, 1000, 48000), k2 = strength(middle, 2000, 48000),
               k3 = strength(middle, 3000, 48000);
  std::printf("heard: 1 kHz %.5f, 2 kHz %.4f, 3 kHz %.5f over %zu frames\n", k1, k2, k3, middle.size());
  EXPECT_GT(k2, 0.05) << frontEndLog(home).right(3000).toStdString();
  EXPECT_LT(k1, k2 / 20);
  EXPECT_LT(k3, k2 / 20);
  EXPECT_TRUE(quitAnsweringYes(env, fe, 60000));
}

}  // namespace
