// The deck menus in the program itself, as a new user finds them: turnova with its default
// skin on an Xvfb of the test's own and a tagged MP3 for deck 1. A right press on deck 1's cue
// button shows the cue point menu and Return stores the cue point; the options button shows
// the deck options menu, which Escape closes without acting, and its "TimeTags" opens the
// timing and cue point editor. The orderly shutdown writes the
// track's tag, read back with mutagen: one stored cue point (ETCO event 224).
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>

#include <csignal>
#include <memory>

#include "shell/program_test_support.h"
#include "skin/orvane_test_support.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

using testing::ProgramHome;
using testing::XvfbServer;
using testing::waitFor;

const QString kBinDir = QString::fromUtf8(TNV_BIN_DIR);
// From data/skins/orvane.xml: the middles of deck 1's cue and options buttons.
const QPoint kCueButton(110, 174);
const QPoint kOptionsButton(126, 290);

// The ETCO events of the file's ID3v2 tag as "type@ms" (mutagen reads the type as signed).
const char* const kEtcoReader = R"PY(
import sys
from mutagen.id3 import ID3
tag = ID3(sys.argv[1])
print(" ".join("%d@%d" % (t & 0xFF, ms) for f in tag.getall("ETCO") for (t, ms) in f.events))
)PY";

class DeckMenusOnXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const QString tool = testing::missingTool({"Xvfb", "xwininfo", "xdotool", "sox", "mid3v2", "import"}); !tool.isEmpty()) {
      if (testing::underCi()) FAIL() << tool.toStdString() << " is missing although the install script installs it";
      GTEST_SKIP() << tool.toStdString() << " is not installed";
    }
    ASSERT_TRUE(home.valid() && home.writeFirstStartSettings());
    xvfb = std::make_unique<XvfbServer>(QStringLiteral("1280x800"));
    ASSERT_FALSE(xvfb->display().isEmpty());
    program.setProcessEnvironment(home.environment(xvfb->display()));
    program.setProcessChannelMode(QProcess::MergedChannels);
  }
  testing::WindowPlace window(const QString& title) const {
    const auto all = testing::topLevelWindows(xvfb->display());
    const auto w = all.find(title);
    return w == all.end() ? testing::WindowPlace{} : w->second;
  }
  bool shown(const QString& title) const { return window(title).viewable; }
  // Light pixels in deck 1's title on the screen: a loaded track's name is drawn there.
  int deckTitlePixels() const {
    const QRect deck = window(QStringLiteral("Deck 1")).rect;
    if (deck.isEmpty()) return 0;
    // The skin is zoomed to the screen: the deck window is 480 pixels wide in the skin.
    const double zoom = deck.width() / 480.0;
    const QRect place = testing::orvanePlace(QStringLiteral("playerwindow"), QStringLiteral("title"));
    const QRect title = QRect(place.topLeft() * zoom, place.size() * zoom).translated(deck.topLeft());
    const QString path = home.root() + QStringLiteral("/screen.png");
    QProcess p;
    p.setProcessEnvironment(home.environment(xvfb->display()));
    p.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    p.waitForFinished(20000);
    const QImage shot = QImage(path).convertToFormat(QImage::Format_RGB32).copy(title);
    int bright = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) bright += qGray(shot.pixel(x, y)) > 150;
    return bright;
  }
  bool xdotool(const QStringList& args) const {
    QProcess p;
    p.setProcessEnvironment(home.environment(xvfb->display()));
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(30000) && p.exitCode() == 0;
  }
  bool clickOnDeck(const QPoint& at, int button) const {
    const QPoint p = window(QStringLiteral("Deck 1")).rect.topLeft() + at;
    return xdotool(testing::pointerMoveTo(home.environment(xvfb->display()), p) << "click" << QString::number(button));
  }
  QString etcoEvents(const QString& file) const {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kEtcoReader), file});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  }

  ProgramHome home;
  std::unique_ptr<XvfbServer> xvfb;
  QProcess program;
};

TEST_F(DeckMenusOnXvfb, CueMenuStoresTheCuePointAndOptionsMenuShowsTheDecksChoices) {
  const QString track = home.root() + QStringLiteral("/Night Drive.mp3");
  ASSERT_TRUE(testing::runTool(QStringLiteral("sox"), {"-n", "-r", "44100", "-c", "2", track, "synth", "20", "sine", "440",
                                                       "vol", "0.5"},
                               60000));
  ASSERT_TRUE(testing::runTool(QStringLiteral("mid3v2"), {"-t", "Night Drive", track}));
  ASSERT_EQ(etcoEvents(track), QString());

  testing::StopProgram stop{program};
  program.start(kBinDir + QStringLiteral("/turnova"), {track, QStringLiteral("-logall")});
  ASSERT_TRUE(program.waitForStarted(10000));
  ASSERT_TRUE(waitFor([&] { return home.logText().contains("Ready for use.") && shown("Deck 1"); }, 90000))
      << QString::fromUtf8(program.readAll()).toStdString() << home.logText().right(2000).toStdString();
  // The command line's track loads onto deck 1 after the start: its name shows in the title.
  ASSERT_TRUE(waitFor([&] { return deckTitlePixels() > 20; }, 60000)) << "no track on deck 1";

  // The cue button's right press: the cue point menu; Down to its first item and Return.
  ASSERT_TRUE(clickOnDeck(kCueButton, 3));
  ASSERT_TRUE(waitFor([&] { return shown("SystemMenu"); }, 20000)) << home.logText().right(1500).toStdString();
  const int cueMenuHeight = window("SystemMenu").rect.height();
  ASSERT_TRUE(xdotool({"key", "Down"}));
  ASSERT_TRUE(xdotool({"key", "Return"}));
  ASSERT_TRUE(waitFor([&] { return !shown("SystemMenu"); }, 20000));

  // The options button: with the program's own timecode table beside it and no inputs, the
  // menu has three items (the vinyl mode switch, the tag editor's and "TimeTags"), so it is
  // three fifths of the cue menu's five; Escape closes it without acting, and "TimeTags" opens
  // the timing and cue point editor.
  ASSERT_TRUE(clickOnDeck(kOptionsButton, 1));
  ASSERT_TRUE(waitFor([&] { return shown("SystemMenu"); }, 20000));
  const int optionsHeight = window("SystemMenu").rect.height();
  EXPECT_LT(optionsHeight * 5, cueMenuHeight * 4) << optionsHeight << " against " << cueMenuHeight;
  EXPECT_GT(optionsHeight * 5, cueMenuHeight * 2) << optionsHeight << " against " << cueMenuHeight;
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  ASSERT_TRUE(waitFor([&] { return !shown("SystemMenu"); }, 20000));
  ASSERT_TRUE(clickOnDeck(kOptionsButton, 1));
  ASSERT_TRUE(waitFor([&] { return shown("SystemMenu"); }, 20000));
  for (const char* key : {"Down", "Down", "Down", "Return"}) ASSERT_TRUE(xdotool({"key", key}));
  EXPECT_TRUE(waitFor([&] { return shown("Timing and Cue Point Tag Editor"); }, 20000))
      << home.logText().right(1500).toStdString();
  EXPECT_FALSE(home.logText().contains("frmTagEditor"));
  EXPECT_EQ(program.state(), QProcess::Running);

  // The orderly shutdown writes the tag: one cue point, the title kept.
  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(60000)) << home.logText().right(1500).toStdString();
  const QStringList events = etcoEvents(track).split(u' ', Qt::SkipEmptyParts);
  EXPECT_EQ(events.filter(QStringLiteral("224@")).size(), 1) << events.join(u' ').toStdString();
  QProcess list;
  list.start(QStringLiteral("mid3v2"), {"-l", track});
  list.waitForFinished(30000);
  EXPECT_TRUE(QString::fromUtf8(list.readAllStandardOutput()).contains("TIT2=Night Drive"));
}

}  // namespace
}  // namespace turnova
