// The default skin on a real screen: the program itself, started as a child process on an Xvfb
// server of the test's own with temporary XDG folders, the null output and a track of tone,
// silence and tone on its command line, photographed with ImageMagick's import once it drew.
// The controls are looked for at the places the skin file gives, scaled by the zoom the
// screen size brings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

#include "shell/folders.h"
#include "shell/settings.h"
#include "shell/null_output_settings_test_support.h"
#include "shell/program_test_support.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

const QString kBinDir = QString::fromUtf8(TNV_BIN_DIR);

using testing::topLevelWindows;
using Xvfb = testing::XvfbServer;

int colourDistance(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// A skin window as photographed: the screenshot's pixels at its place beside the background
// picture the skin draws under its objects, both read in skin coordinates times the zoom.
class PhotographedWindow {
 public:
  PhotographedWindow(const QImage& shot, QPoint origin, const QImage& background, double zoom)
      : shot_(shot), origin_(origin), background_(background), zoom_(zoom) {}

  // Pixels of the object's rectangle (skin coordinates) that differ from the background.
  int changedPixels(QRect object) const {
    int changed = 0;
    for (int column : changedPerColumn(object)) changed += column;
    return changed;
  }
  int mostChangedInAColumn(QRect object) const {
    int most = 0;
    for (int column : changedPerColumn(object)) most = std::max(most, column);
    return most;
  }
  int area(QRect object) const { return scaled(object).width() * scaled(object).height(); }
  QRect onScreen(QRect object) const { return scaled(object).translated(origin_); }

 private:
  std::vector<int> changedPerColumn(QRect object) const {
    const QRect r = scaled(object);
    std::vector<int> columns;
    for (int x = r.left(); x <= r.right(); ++x) {
      int changed = 0;
      for (int y = r.top(); y <= r.bottom(); ++y) {
        const QPoint bg(std::min(int(x / zoom_), background_.width() - 1), std::min(int(y / zoom_), background_.height() - 1));
        if (colourDistance(shot_.pixel(origin_ + QPoint(x, y)), background_.pixel(bg)) > 40) ++changed;
      }
      columns.push_back(changed);
    }
    return columns;
  }
  QRect scaled(QRect r) const {
    return QRect(QPoint(int(std::lround(r.left() * zoom_)), int(std::lround(r.top() * zoom_))),
                 QPoint(int(std::lround((r.right() + 1) * zoom_)) - 1, int(std::lround((r.bottom() + 1) * zoom_)) - 1));
  }
  const QImage& shot_;
  QPoint origin_;
  const QImage& background_;
  double zoom_;
};

// Places from data/skins/orvane.xml.
const QRect kPlay(10, 160, 60, 28), kCue(80, 160, 60, 28), kVolume(418, 196, 16, 96), kPitch(386, 196, 16, 96);
const QRect kSync(192, 160, 44, 28), kHotCue1(90, 194, 30, 24), kLoop4(260, 224, 26, 24);
const QRect kOverview(10, 50, 460, 34);
const QRect kCrossfader(60, 210, 200, 16), kExit(292, 2, 26, 16), kRecord(10, 94, 50, 24);
const QRect kKillLow(52, 20, 30, 18), kEcho(304, 13, 60, 22);
constexpr int kDeckWidth = 480;
// The skin's windows that a first start shows, by title.
const char* const kSkinWindows[] = {"Deck 1", "Deck 2", "Turnova", "Sound FX 1", "Sound FX 2", "Playlist"};

struct Screen {
  const char* size;
  double zoom;
  const char* picture;  // kept for the closing note when the folder exists
};

class DefaultSkinOnScreen : public ::testing::TestWithParam<Screen> {};

TEST_P(DefaultSkinOnScreen, ShowsBothDecksTheCrossfaderAndTheTracksOverview) {
  const Screen screen = GetParam();
  for (const char* tool : {"Xvfb", "import", "sox", "xwininfo"})
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) TNV_SKIP_UNLESS_CI() << tool << " is not installed";
  testing::ProgramHome home;
  ASSERT_TRUE(home.valid());
  const QString root = home.root();

  // Five seconds of tone, five of silence, five of tone.
  const QString tone = root + QStringLiteral("/tone.wav"), silence = root + QStringLiteral("/silence.wav"),
                track = root + QStringLiteral("/track.wav");
  ASSERT_TRUE(testing::runTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                                          QStringLiteral("2"), tone, QStringLiteral("synth"), QStringLiteral("5"),
                                          QStringLiteral("sine"), QStringLiteral("440"), QStringLiteral("vol"), QStringLiteral("0.8")}));
  ASSERT_TRUE(testing::runTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                                          QStringLiteral("2"), silence, QStringLiteral("trim"), QStringLiteral("0"),
                                          QStringLiteral("5")}));
  ASSERT_TRUE(testing::runTool(QStringLiteral("sox"), {tone, silence, tone, track}));

  ASSERT_TRUE(home.writeFirstStartSettings());

  Xvfb xvfb(QString::fromLatin1(screen.size));
  if (xvfb.display().isEmpty()) TNV_SKIP_UNLESS_CI() << "Xvfb did not start";

  QProcess program;
  const QProcessEnvironment env = home.environment(xvfb.display());
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::MergedChannels);
  // The track comes first: the program opens its first argument only when it is no switch.
  program.start(kBinDir + QStringLiteral("/turnova"), {track, QStringLiteral("-logall")});
  ASSERT_TRUE(program.waitForStarted(10000));
  testing::StopProgram stop{program};
  const auto log = [&] { return home.logText(); };
  const QImage player(kBinDir + QStringLiteral("/skins/orvane/player.png"));
  const QImage mainBackground(kBinDir + QStringLiteral("/skins/orvane/main.png"));
  const QImage fxBackground(kBinDir + QStringLiteral("/skins/orvane/fx.png"));
  ASSERT_FALSE(player.isNull());
  ASSERT_FALSE(fxBackground.isNull());
  ASSERT_FALSE(mainBackground.isNull());

  // Everything is judged on one screenshot once the track's overview is drawn; until then the
  // screen is photographed again (a bound, not a pause, decides when to give up).
  const QString shotPath = root + QStringLiteral("/screen.png");
  QString failure = QStringLiteral("the program did not get ready");
  QImage shot;
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 60000 && program.state() == QProcess::Running) {
    QThread::msleep(300);
    if (!log().contains(QStringLiteral("Ready for use."))) continue;
    const auto windows = topLevelWindows(xvfb.display());
    const auto deck1 = windows.find(QStringLiteral("Deck 1")), deck2 = windows.find(QStringLiteral("Deck 2")),
               mixer = windows.find(QStringLiteral("Turnova"));
    if (deck1 == windows.end() || deck2 == windows.end() || mixer == windows.end() || !deck1->second.viewable ||
        !deck2->second.viewable || !mixer->second.viewable) {
      failure = QStringLiteral("the deck windows or the mixer window are not shown");
      continue;
    }
    QProcess importer;
    importer.setProcessEnvironment(env);
    importer.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shotPath});
    if (!importer.waitForFinished(20000) || !shot.load(shotPath)) {
      failure = QStringLiteral("import gave no screenshot");
      continue;
    }
    shot = shot.convertToFormat(QImage::Format_RGB32);

    failure.clear();
    const auto console = windows.find(appName + QStringLiteral(" #") + QString::number(programVersion.revision));
    if (console != windows.end() && console->second.viewable) failure += QStringLiteral("the console window is shown; ");
    if (deck1->second.rect.width() != std::lround(kDeckWidth * screen.zoom))
      failure += QStringLiteral("deck 1 is %1 px wide; ").arg(deck1->second.rect.width());
    for (const auto& [name, place] : {std::pair{"deck 1", deck1->second.rect}, std::pair{"deck 2", deck2->second.rect}}) {
      const PhotographedWindow deck(shot, place.topLeft(), player, screen.zoom);
      for (const auto& [control, rect] : {std::pair{"play", kPlay}, std::pair{"cue", kCue}, std::pair{"volume", kVolume},
                                         std::pair{"pitch", kPitch}, std::pair{"sync", kSync}, std::pair{"hot cue 1", kHotCue1},
                                         std::pair{"4-beat loop", kLoop4}})
        if (deck.changedPixels(rect) * 20 < deck.area(rect))
          failure += QStringLiteral("%1 shows no %2; ").arg(QLatin1String(name), QLatin1String(control));
    }
    const PhotographedWindow mix(shot, mixer->second.rect.topLeft(), mainBackground, screen.zoom);
    for (const auto& [control, rect] :
         {std::pair{"crossfader", kCrossfader}, std::pair{"exit button", kExit}, std::pair{"record button", kRecord}})
      if (mix.changedPixels(rect) * 20 < mix.area(rect)) failure += QStringLiteral("no %1; ").arg(QLatin1String(control));
    const auto fx1 = windows.find(QStringLiteral("Sound FX 1"));
    if (fx1 == windows.end() || !fx1->second.viewable) {
      failure += QStringLiteral("deck 1's effect window is not shown; ");
    } else {
      const PhotographedWindow fx(shot, fx1->second.rect.topLeft(), fxBackground, screen.zoom);
      for (const auto& [control, rect] : {std::pair{"low kill", kKillLow}, std::pair{"echo", kEcho}})
        if (fx.changedPixels(rect) * 20 < fx.area(rect)) failure += QStringLiteral("the effect window shows no %1; ").arg(QLatin1String(control));
    }
    // No two of the skin's windows cover each other, and each lies on the screen.
    const QRect screenRect(QPoint(0, 0), QSize(QString::fromLatin1(screen.size).section(u'x', 0, 0).toInt(),
                                                QString::fromLatin1(screen.size).section(u'x', 1, 1).toInt()));
    for (size_t i = 0; i < std::size(kSkinWindows); ++i) {
      const auto a = windows.find(QString::fromLatin1(kSkinWindows[i]));
      if (a == windows.end() || !a->second.viewable) {
        failure += QStringLiteral("%1 is not shown; ").arg(QLatin1String(kSkinWindows[i]));
        continue;
      }
      if (!screenRect.contains(a->second.rect)) failure += QStringLiteral("%1 is off the screen; ").arg(QLatin1String(kSkinWindows[i]));
      for (size_t j = i + 1; j < std::size(kSkinWindows); ++j) {
        const auto b = windows.find(QString::fromLatin1(kSkinWindows[j]));
        if (b != windows.end() && b->second.viewable && a->second.rect.intersects(b->second.rect))
          failure += QStringLiteral("%1 and %2 overlap; ").arg(QLatin1String(kSkinWindows[i]), QLatin1String(kSkinWindows[j]));
      }
    }
    const QRect crossfader = mix.onScreen(kCrossfader);
    if (crossfader.intersects(deck1->second.rect) || crossfader.intersects(deck2->second.rect))
      failure += QStringLiteral("a deck window covers the crossfader; ");

    // The overview's thirds, kept clear of the stripes where a third meets the next.
    const PhotographedWindow deck(shot, deck1->second.rect.topLeft(), player, screen.zoom);
    const int third = kOverview.width() / 3, margin = kOverview.width() / 20;
    const auto part = [&](int n) {
      return QRect(kOverview.left() + n * third + margin, kOverview.top(), third - 2 * margin, kOverview.height());
    };
    // A loud third is mostly waveform; the silent one holds the zero line at most (a pixel
    // high, two once enlarged by half).
    for (int n : {0, 2})
      if (deck.changedPixels(part(n)) * 2 < deck.area(part(n)))
        failure += QStringLiteral("the overview's loud third %1 has %2 waveform pixels; ").arg(n + 1).arg(deck.changedPixels(part(n)));
    if (const int silent = deck.mostChangedInAColumn(part(1)); silent > int(std::ceil(screen.zoom)))
      failure += QStringLiteral("the overview's silent third has a column of %1 waveform pixels; ").arg(silent);
    if (failure.isEmpty()) break;
  }
  EXPECT_TRUE(failure.isEmpty()) << failure.toStdString() << "\nprogram output:\n"
                                 << program.readAll().toStdString();
  const QString text = log();
  EXPECT_TRUE(text.contains(QStringLiteral("ASIO initialized successfully"))) << text.toStdString();  // the null output
  // From the skin's load on, nothing warns and no value is unknown (the backdrop and a settings
  // file cut short warn before it, on the program's own account).
  const qsizetype skinLoad = text.indexOf(QStringLiteral("Initializing Skin - orvane"));
  ASSERT_GE(skinLoad, 0) << text.toStdString();
  const QString fromSkin = text.mid(skinLoad);
  EXPECT_FALSE(fromSkin.contains(QStringLiteral("warning"), Qt::CaseInsensitive)) << fromSkin.toStdString();
  EXPECT_FALSE(fromSkin.contains(QStringLiteral("unknown"), Qt::CaseInsensitive)) << fromSkin.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("Error in skinDrawObject"))) << text.toStdString();

  // The picture for the closing note, when the test runs where the notes are kept.
  if (const char* notes = std::getenv("TNV_SCREENSHOT_DIR"); notes && !shot.isNull())
    shot.save(QString::fromLocal8Bit(notes) + u'/' + QLatin1String(screen.picture));
}

// The skin is drawn for 1280x800, which keeps it at 1.0; 1920x1080 enlarges it by the height's
// 1.35, and 1920x1200 by half.
INSTANTIATE_TEST_SUITE_P(Screens, DefaultSkinOnScreen,
                         ::testing::Values(Screen{"1280x800", 1.0, "default_skin_1280x800.png"},
                                           Screen{"1920x1080", 1.35, "default_skin_1920x1080.png"},
                                           Screen{"1920x1200", 1.5, "default_skin_1920x1200.png"}),
                         [](const auto& info) { return std::string(info.param.size); });

}  // namespace
}  // namespace turnova
