// The tag editor through the program, tried as a new user would: the program itself on an Xvfb
// server of the test's own (temporary XDG folders, the null output, the default skin) started
// with an MP3 made by lame and tagged by mutagen. A right click on deck 1's title opens the
// "Tag Editor"; a new title typed there and OK change the deck's title on screen, and at exit
// the file holds the new title and its old BPM over audio that decodes as before. A right
// click on deck 2's title, which holds no track (and shows no tempo), says "No File Loaded" and
// opens no editor. A second run on a read-only file leaves it whole and tells why in the notice
// line; an M4A whose movie atom lies behind its media data gets its new title as one with the
// movie atom first does.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <sys/stat.h>

#include "library/playlist_screen_test_support.h"
#include "shell/program_test_support.h"
#include "skin/orvane_test_support.h"
#include "../../../tests/support/ordinary_user.h"

namespace turnova {
namespace {

// The program folder is this test program's own: a run as an ordinary user runs from a mirror
// of it, where the build folder may lie out of that user's reach.
const QString kBinDir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();

QString output(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(60000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

class TagEditorOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const QString tool = testing::missingTool({"Xvfb", "import", "sox", "lame", "xwininfo", "xdotool", "python3", "ffmpeg"});
        !tool.isEmpty())
      TNV_SKIP_UNLESS_CI() << tool.toStdString() << " is not installed";
    ASSERT_TRUE(home.valid());
    ASSERT_TRUE(home.writeFirstStartSettings());
    ASSERT_FALSE(xvfb.display().isEmpty()) << "Xvfb did not start";
    env = home.environment(xvfb.display());
  }
  void xdotool(const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(20000);
  }
  void clickAt(QPoint at, int button) {
    xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", QString::number(button)});
  }
  QImage grab() {
    const QString path = home.root() + QStringLiteral("/screen.png");
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    p.waitForFinished(20000);
    return QImage(path).convertToFormat(QImage::Format_RGB32);
  }
  // The viewable window of that title: the editor stays loaded, hidden, after OK, so two
  // windows may carry its title.
  QRect viewable(const QString& title) {
    for (const auto& [name, place] : testing::topLevelWindowList(xvfb.display()))
      if (name == title && place.viewable) return place.rect;
    return {};
  }
  QRect deckTitle(int deck) {
    const QRect window = testing::viewableWindow(env, QStringLiteral("Deck %1").arg(deck));
    if (window.isEmpty()) return {};
    // The skin is zoomed to the screen: the deck window is 480 pixels wide in the skin.
    const double zoom = window.width() / 480.0;
    const QRect place = testing::orvanePlace(QStringLiteral("playerwindow"), QStringLiteral("title"));
    return QRect(place.topLeft() * zoom, place.size() * zoom).translated(window.topLeft());
  }
  // The audio frames of the file, decoded.
  QString audioMd5(const QString& file) {
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {"-v", "quiet", "-i", file, "-f", "s16le", "-"});
    p.waitForFinished(60000);
    return QString::fromLatin1(QCryptographicHash::hash(p.readAllStandardOutput(), QCryptographicHash::Md5).toHex());
  }
  // An MP3 made by lame and tagged by mutagen (TIT2 "Old Title", TBPM 120).
  void makeMp3(const QString& mp3) {
    const QString wav = home.root() + QStringLiteral("/tone.wav");
    ASSERT_TRUE(testing::runTool("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "4", "sine", "440"}));
    ASSERT_TRUE(testing::runTool("lame", {"--silent", "-b", "128", wav, mp3}));
    ASSERT_TRUE(testing::runTool("/usr/bin/python3", {"-c",
                                             "import sys\nfrom mutagen.id3 import ID3, TIT2, TBPM\nt = ID3()\n"
                                             "t.add(TIT2(encoding=3, text=['Old Title']))\nt.add(TBPM(encoding=3, text=['120']))\n"
                                             "t.save(sys.argv[1])",
                                             mp3}));
  }
  // Starts the program with the file on deck 1, waits for its title, and types "New Title"
  // into the editor opened by a right click on it; OK changes the title on screen.
  void editDeckOneTitle(const QString& mp3) {
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(kBinDir + QStringLiteral("/turnova"), {mp3, QStringLiteral("-logall")});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(testing::waitFor([&] { return home.logText().contains("Ready for use.") && !deckTitle(1).isEmpty(); }, 60000))
        << state();
    const QRect title = deckTitle(1);
    const auto titlePixels = [&] { return grab().copy(title); };
    QImage before;
    ASSERT_TRUE(testing::waitFor([&] {
      before = titlePixels();
      int bright = 0;
      for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x) bright += qGray(before.pixel(x, y)) > 150;
      return bright > 20;
    }, 30000)) << "deck 1 shows no title";

    clickAt(title.center(), 3);
    QRect editor;
    ASSERT_TRUE(testing::waitFor([&] { return !(editor = viewable("Tag Editor")).isEmpty(); }, 20000))
        << "no Tag Editor window\n" << state();
    EXPECT_GT(editor.width(), 300);
    if (const char* notes = std::getenv("TNV_SCREENSHOT_DIR")) grab().copy(editor).save(QString::fromLocal8Bit(notes) + "/tag_editor.png");
    // The title field (its place in the window), emptied and typed into; then OK.
    clickAt(editor.topLeft() + QPoint(100, 40), 1);
    xdotool({"key", "ctrl+a"});
    xdotool({"type", "--delay", "30", "New Title"});
    clickAt(editor.topLeft() + QPoint(361, 281), 1);
    EXPECT_TRUE(testing::waitFor([&] { return viewable("Tag Editor").isEmpty(); }, 10000))
        << "OK did not close the editor";
    EXPECT_TRUE(testing::waitFor([&] { return titlePixels() != before; }, 10000)) << "deck 1's title did not change";
  }
  // The exit button; the program may ask first.
  void exitProgram() {
    const QRect mixer = viewable(QStringLiteral("Turnova"));
    ASSERT_FALSE(mixer.isEmpty());
    // The skin is zoomed to the screen: the main window is 320 pixels wide in the skin.
    const double zoom = mixer.width() / 320.0;
    const QPoint exitAt = mixer.topLeft() + testing::orvanePlace(QStringLiteral("main"), QStringLiteral("exit")).center() * zoom;
    xdotool({"mousemove", "--sync", QString::number(exitAt.x() + 30), QString::number(exitAt.y() + 30)});
    clickAt(exitAt, 1);
    QElapsedTimer asked;
    asked.start();
    while (program.state() == QProcess::Running && asked.elapsed() < 60000 && !program.waitForFinished(1000))
      if (!testing::viewableWindow(env, QStringLiteral("Are you sure?")).isEmpty()) {
        xdotool({"search", "--name", "^Are you sure\\?$", "windowfocus", "--sync"});
        xdotool({"key", "Return"});
      }
    if (const char* notes = std::getenv("TNV_SCREENSHOT_DIR"); notes && program.state() != QProcess::NotRunning)
      grab().save(QString::fromLocal8Bit(notes) + "/tag_editor_exit.png");
    ASSERT_EQ(program.state(), QProcess::NotRunning) << state();
  }
  std::string state() { return program.readAll().toStdString() + "\nlog:\n" + home.logText().right(3000).toStdString(); }

  testing::ProgramHome home;
  testing::XvfbServer xvfb{QStringLiteral("1600x1000")};
  QProcessEnvironment env;
  QProcess program;
};

TEST_F(TagEditorOnScreen, ANewTitleFromTheDeckReachesTheScreenAndTheFile) {
  const QString mp3 = home.root() + QStringLiteral("/tone.mp3");
  ASSERT_NO_FATAL_FAILURE(makeMp3(mp3));
  const QString audioBefore = audioMd5(mp3);
  ASSERT_FALSE(audioBefore.isEmpty());
  testing::StopProgram stop{program};
  ASSERT_NO_FATAL_FAILURE(editDeckOneTitle(mp3));

  // The tempo shows on deck 1 (its tag's 120) and not on deck 2, which holds no track.
  const auto bpmPixels = [&](int deck) {
    const QRect window = testing::viewableWindow(env, QStringLiteral("Deck %1").arg(deck));
    const double zoom = window.width() / 480.0;
    const QRect place = testing::orvanePlace(QStringLiteral("playerwindow"), QStringLiteral("bpm"));
    const QImage shot = grab().copy(QRect(place.topLeft() * zoom, place.size() * zoom).translated(window.topLeft()));
    int bright = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) bright += qGray(shot.pixel(x, y)) > 150;
    return bright;
  };
  EXPECT_GT(bpmPixels(1), 20) << "deck 1 shows no tempo";
  EXPECT_EQ(bpmPixels(2), 0) << "the empty deck 2 shows a tempo";

  // Deck 2 holds no track: a message, no editor.
  clickAt(deckTitle(2).center(), 3);
  QRect box;
  ASSERT_TRUE(testing::waitFor([&] { return !(box = viewable("Tag Editor")).isEmpty(); }, 20000))
      << state();
  EXPECT_LT(box.width(), 400) << "the editor opened instead of the message";
  xdotool({"search", "--name", "^Tag Editor$", "windowfocus", "--sync"});
  xdotool({"key", "Return"});
  EXPECT_TRUE(testing::waitFor([&] { return viewable("Tag Editor").isEmpty(); }, 10000));

  ASSERT_NO_FATAL_FAILURE(exitProgram());
  EXPECT_EQ(output("/usr/bin/python3", {"-c",
                               "import sys\nfrom mutagen.id3 import ID3\nt = ID3(sys.argv[1])\n"
                               "print(t['TIT2'].text[0] + '|' + t['TBPM'].text[0])",
                               mp3}),
            QStringLiteral("New Title|120"))
      << state();
  EXPECT_EQ(audioMd5(mp3), audioBefore);
}

// The same edit on an M4A as ffmpeg lays it out, its movie atom behind the media data: at exit
// the file holds the new title, its old BPM and audio that decodes as before.
TEST_F(TagEditorOnScreen, AnM4aWithItsMovieAtomBehindTheMediaDataGetsTheNewTitle) {
  const QString m4a = home.root() + QStringLiteral("/tone.m4a");
  ASSERT_TRUE(testing::runTool("ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "sine=d=4", "-c:a", "aac",
                                          "-metadata", "title=Old Title", m4a}));
  ASSERT_TRUE(testing::runTool("/usr/bin/python3", {"-c",
                                                    "import sys\nfrom mutagen.mp4 import MP4\nf = MP4(sys.argv[1])\n"
                                                    "f['tmpo'] = [120]\nf.save(padding=lambda info: 0)",
                                                    m4a}));
  const auto layout = [&] {
    QFile f(m4a);
    const QByteArray d = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    return d.indexOf("moov") > d.indexOf("mdat") ? QStringLiteral("moov behind mdat") : QStringLiteral("moov first");
  };
  ASSERT_EQ(layout(), QStringLiteral("moov behind mdat"));
  const QString audioBefore = audioMd5(m4a);
  testing::StopProgram stop{program};
  ASSERT_NO_FATAL_FAILURE(editDeckOneTitle(m4a));
  ASSERT_NO_FATAL_FAILURE(exitProgram());
  EXPECT_EQ(output("/usr/bin/python3", {"-c",
                                        "import sys\nfrom mutagen.mp4 import MP4\nf = MP4(sys.argv[1])\n"
                                        "print(f['\\xa9nam'][0] + '|' + str(f['tmpo'][0]))",
                                        m4a}),
            QStringLiteral("New Title|120"))
      << state();
  EXPECT_EQ(audioMd5(m4a), audioBefore);
  EXPECT_EQ(layout(), QStringLiteral("moov behind mdat"));
}

// The same edit on a file that may not be written (the file and its folder read-only): OK tells
// the DJ in the notice line, with the file and the reason, the write is not queued, and the file
// stays byte for byte as it was. Under root, which writes anyway, the test runs itself again as
// an ordinary user.
TEST_F(TagEditorOnScreen, AReadOnlyFileIsLeftWholeAndTheDjToldWhyOnce) {
  TNV_RUN_AS_ORDINARY_USER();
  const QString folder = home.root() + QStringLiteral("/locked");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString mp3 = folder + QStringLiteral("/tone.mp3");
  ASSERT_NO_FATAL_FAILURE(makeMp3(mp3));
  QFile file(mp3);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  file.close();
  ASSERT_EQ(::chmod(QFile::encodeName(mp3).constData(), 0444), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
  struct Unlock {
    QString folder;
    ~Unlock() { ::chmod(QFile::encodeName(folder).constData(), 0755); }
  } unlock{folder};
  testing::StopProgram stop{program};
  ASSERT_NO_FATAL_FAILURE(editDeckOneTitle(mp3));
  // Told at once, without a dialog: the notice line names the file and the reason.
  const QString told = QStringLiteral("Tag not written: ") + mp3 + QStringLiteral(": the file is marked read-only");
  EXPECT_TRUE(testing::waitFor([&] { return !viewable(told).isEmpty(); }, 10000))
      << "no notice shown\n" << state();
  EXPECT_TRUE(testing::waitFor([&] { return home.logText().contains(told); }, 10000)) << state();
  ASSERT_NO_FATAL_FAILURE(exitProgram());
  // Given up, not tried again at the exit's save, and told once.
  EXPECT_EQ(home.logText().count(told), 1) << state();
  EXPECT_FALSE(home.logText().contains(QStringLiteral("Error in doSaveTag"))) << state();
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), bytes);
}

}  // namespace
}  // namespace turnova
