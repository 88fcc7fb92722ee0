// The folder tree's record-case menus in the program itself, tried as a new user would: turnova
// with its default skin on an Xvfb of the test's own, temporary XDG folders and a music folder
// of three MP3s made by lame. A folder row's "Search directory (recursive)..." asks for the text
// and searches the library for it; its "Move Directory..." moves the folder into the
// folder chosen for an empty favourite slot after the question. The tree's "Cases" row (found
// by typing its name) shows the tree's menu on a right press; "Create New Case..." with
// "Set/One:Two" makes "SetOne Two.m3u";
// "Rename case" answered "." says why and changes nothing; "Add File" with the three files
// typed into the open dialog fills the case; the Cases button's menu shows the folder and
// smart-list icons; a right press on the playlist button copies the three files into a typed
// folder; and the exit leaves their paths in the case in order.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <cstdlib>
#include <functional>

#include "library/playlist_screen_test_support.h"
#include "shell/program_test_support.h"
#include "skin/orvane_test_support.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

const QString kBinDir = QString::fromUtf8(TNV_BIN_DIR);

class RecordCaseMenusOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const QString tool = testing::missingTool({"Xvfb", "import", "sox", "lame", "xwininfo", "xdotool", "python3"}); !tool.isEmpty())
      TNV_SKIP_UNLESS_CI() << tool.toStdString() << " is not installed";
    ASSERT_TRUE(home.valid());
    ASSERT_TRUE(home.writeFirstStartSettings());
    ASSERT_TRUE(testing::writeShowPlaylistScript(home));
    ASSERT_FALSE(xvfb.display().isEmpty()) << "Xvfb did not start";
    env = home.environment(xvfb.display());
  }
  void xdotool(const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(20000);
  }
  void keys(const QStringList& names) {
    for (const QString& k : names) xdotool({"key", "--delay", "60", k});
  }
  bool waitFor(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms && program.state() == QProcess::Running) {
      if (done()) return true;
      QThread::msleep(250);
    }
    return done();
  }
  QRect window(const QString& title) { return testing::viewableWindow(env, title); }
  bool shown(const QString& title) { return !window(title).isEmpty(); }
  // Brings a window of that title to the front with the keyboard focus, and waits until the X
  // server has given it the focus: keys typed after that reach it.
  void focus(const QString& title) {
    xdotool({"search", "--name", "^" + title + "$", "windowactivate", "--sync"});
    waitFor([&] {
      QProcess p;
      p.setProcessEnvironment(env);
      p.start(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", "^" + title + "$"});
      p.waitForFinished(20000);
      const QStringList ids = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
      p.start(QStringLiteral("xdotool"), {"getwindowfocus", "-f"});
      p.waitForFinished(20000);
      return ids.contains(QString::fromUtf8(p.readAllStandardOutput()).trimmed());
    }, 10000);
  }
  // A screenshot into TNV_SCREENSHOT_DIR, when set.
  void shot(const QString& name) {
    if (const char* notes = std::getenv("TNV_SCREENSHOT_DIR"))
      QProcess::execute("import", {"-display", xvfb.display(), "-window", "root", QString::fromLocal8Bit(notes) + "/" + name + ".png"});
  }
  QStringList cases() const {
    return QDir(home.userFolder() + QStringLiteral("/playlists")).entryList({QStringLiteral("*.m3u")}, QDir::Files, QDir::Name);
  }
  std::string state() { return program.readAll().toStdString() + "\nlog:\n" + home.logText().right(3000).toStdString(); }

  testing::ProgramHome home;
  testing::XvfbServer xvfb{QStringLiteral("1280x800")};
  QProcessEnvironment env;
  QProcess program;
};

TEST_F(RecordCaseMenusOnScreen, ANewCaseFromTheTreeTakesThreeFilesAndKeepsThemAtExit) {
  const QString music = home.root() + QStringLiteral("/music");
  ASSERT_TRUE(QDir().mkpath(music));
  QStringList mp3s;
  for (const char* name : {"c-first", "a-second", "b-third"}) {
    const QString wav = music + "/tone.wav", mp3 = music + "/" + name + ".mp3";
    ASSERT_TRUE(testing::runTool("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "1", "sine", "440"}));
    ASSERT_TRUE(testing::runTool("lame", {"--silent", "-b", "128", wav, mp3}));
    QFile::remove(wav);
    mp3s << mp3;
  }

  // A folder to move and the folder it goes into.
  const QString crate = home.root() + QStringLiteral("/crate"), target = home.root() + QStringLiteral("/target");
  ASSERT_TRUE(QDir().mkpath(crate) && QDir().mkpath(target));
  ASSERT_TRUE(QFile::copy(mp3s[0], crate + QStringLiteral("/x.mp3")));

  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::MergedChannels);
  program.start(kBinDir + QStringLiteral("/turnova"), {QStringLiteral("-logall"), QStringLiteral("-nopl"), QStringLiteral("-script:showpl.txt")});
  ASSERT_TRUE(program.waitForStarted(10000));
  testing::StopProgram stop{program};
  ASSERT_TRUE(waitFor([&] { return home.logText().contains(QStringLiteral("Ready for use.")) && shown("Playlist"); }, 60000)) << state();
  const QRect playlist = window("Playlist");
  const auto menuShown = [&] { return shown(QStringLiteral("SystemMenu")); };
  // The skin's buttons lie 8 pixels below the lists, 22 high: the add button from x 8, the mode
  // button from x 276.
  const auto press = [&](int x) {
    const QPoint p = playlist.topLeft() + QPoint(x + 20, playlist.height() - 40 + 8 + 11);
    xdotool({"mousemove", "--sync", QString::number(p.x()), QString::number(p.y()), "click", "1"});
  };

  // "Library Vertical": the playlist list goes, so added files go to the case the file list shows.
  press(276);
  ASSERT_TRUE(waitFor(menuShown)) << state();
  keys({"Down", "Down", "Down", "Down", "Return"});
  ASSERT_TRUE(waitFor([&] { return !menuShown(); }));

  // Rows of the tree are chosen by typing their names into it (unshifted: the type-ahead takes
  // plain keys); the menu key opens the tree's menu for the chosen row.
  const QRect tree = testing::orvaneLists(playlist)[2];
  xdotool({"mousemove", "--sync", QString::number(tree.left() + 30), QString::number(tree.top() + 8), "click", "1"});
  const auto chooseRow = [&](const QString& name) {
    QThread::msleep(2200);  // a new search, not the end of the last one
    xdotool({"type", "--delay", "80", name});
  };

  // The folder row's "Search directory (recursive)..." asks for the text in a box titled as the
  // program (beside the mixer window of that title) and searches the library for it.
  const auto programWindows = [&] {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", "^Turnova$"});
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
  };
  {
    const QStringList before = programWindows();
    chooseRow(QStringLiteral("crate"));
    keys({"Menu"});
    ASSERT_TRUE(waitFor(menuShown)) << state();
    keys({"Down", "Down", "Return"});  // Open, Search
    QString box;
    ASSERT_TRUE(waitFor([&] {
      for (const QString& id : programWindows())
        if (!before.contains(id)) box = id;
      return !box.isEmpty();
    })) << "no question for the search text\n" << state();
    xdotool({"windowactivate", "--sync", box});
    xdotool({"type", "--delay", "40", "second"});
    keys({"Return"});
    ASSERT_TRUE(waitFor([&] { return home.logText().contains(QStringLiteral("Search 'second' listed")); })) << state();
    ASSERT_TRUE(waitFor([&] { return programWindows().size() == before.size(); })) << state();
    focus(QStringLiteral("Playlist"));
    xdotool({"mousemove", "--sync", QString::number(tree.left() + 30), QString::number(tree.top() + 8), "click", "1"});
  }

  // The folder "crate" moved by "Move Directory..." into a folder chosen for the empty
  // favourite slot 1, after the question.
  chooseRow(QStringLiteral("crate"));
  keys({"Menu"});
  ASSERT_TRUE(waitFor(menuShown)) << state();
  shot(QStringLiteral("folder_menu"));
  keys({"Down", "Down", "Down", "Down", "Return"});  // Open, Search, Browse, Move Directory...
  ASSERT_TRUE(waitFor(menuShown)) << state();
  shot(QStringLiteral("move_menu"));
  keys({"Down", "Down", "Return"});  // "DIR0 - " (the program's first favourite), "Select Favorite Directory 1..."
  const QString pickTitle = QStringLiteral("Select favorite directory nr.1");
  ASSERT_TRUE(waitFor([&] { return shown(pickTitle); })) << state();
  focus(pickTitle);
  keys({"ctrl+a", "BackSpace"});
  xdotool({"type", "--delay", "10", target});
  keys({"Return"});
  ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("Move folder?")); })) << state();
  focus(QStringLiteral("Move folder\\?"));
  keys({"Return"});
  ASSERT_TRUE(waitFor([&] { return QFile::exists(target + QStringLiteral("/crate/x.mp3")); })) << state();
  EXPECT_FALSE(QFile::exists(crate));

  // The tree's "Cases" row, chosen by its name, and a right press on it (found on the screen by
  // its selection colour).
  chooseRow(QStringLiteral("cases"));
  int selectedY = -1;
  waitFor([&] {
    const QString path = home.root() + QStringLiteral("/screen.png");
    QProcess::execute("import", {"-display", xvfb.display(), "-window", "root", path});
    const QImage screen = QImage(path).convertToFormat(QImage::Format_RGB32);
    int first = -1, last = -1;
    for (int y = tree.top(); y < tree.bottom() && y < screen.height(); ++y) {
      const QRgb p = screen.pixel(tree.left() + 120, y);
      if (qBlue(p) > 150 && qRed(p) < 80 && qGreen(p) < 80) {
        if (first < 0) first = y;
        last = y;
      }
    }
    if (first >= 0) selectedY = (first + last) / 2;
    return selectedY >= 0;
  });
  ASSERT_GE(selectedY, 0) << "no selected row in the tree";
  xdotool({"mousemove", "--sync", QString::number(tree.left() + 60), QString::number(selectedY), "click", "3"});
  ASSERT_TRUE(waitFor(menuShown)) << "no menu for the tree's Cases row\n" << state();
  const QRect rootMenu = window(QStringLiteral("SystemMenu"));
  shot(QStringLiteral("case_root_menu"));
  keys({"Down", "Down", "Return"});  // "Create New Case..."
  ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("Create New Case")); })) << state();
  focus(QStringLiteral("Create New Case"));
  xdotool({"type", "--delay", "40", "Set/One:Two"});
  keys({"Return"});
  ASSERT_TRUE(waitFor([&] { return cases().contains(QStringLiteral("SetOne Two.m3u")); })) << cases().join(", ").toStdString() << state();
  EXPECT_GT(rootMenu.height(), 0);

  // The new case is the tree's selected row: its menu's "Rename case ..." answered "." says why.
  focus(QStringLiteral("Playlist"));
  keys({"Menu"});
  ASSERT_TRUE(waitFor(menuShown)) << state();
  keys({"Down", "Down", "Down", "Return"});  // Browse, Delete case, Rename case
  const QString renameTitle = QStringLiteral("Rename SetOne Two.m3u");
  ASSERT_TRUE(waitFor([&] { return shown(renameTitle); })) << state();
  focus(renameTitle);
  keys({"ctrl+a"});
  xdotool({"type", "."});
  keys({"Return"});
  // The refusal comes in a message box of the same title; Return closes it.
  ASSERT_TRUE(waitFor([&] { return shown(renameTitle) && window(renameTitle).height() < 200; })) << state();
  focus(renameTitle);
  keys({"Return"});
  ASSERT_TRUE(waitFor([&] { return !shown(renameTitle); })) << state();
  EXPECT_EQ(cases().filter(QStringLiteral("Set")), QStringList{QStringLiteral("SetOne Two.m3u")});

  // "Add File" with the three files typed into the open dialog, in that order.
  press(8);
  ASSERT_TRUE(waitFor(menuShown)) << state();
  keys({"Down", "Return"});
  ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("Add File")); })) << state();
  focus(QStringLiteral("Add File"));
  keys({"ctrl+a", "BackSpace"});
  QString typed;
  for (const QString& f : mp3s) typed += u'"' + f + QStringLiteral("\" ");
  xdotool({"type", "--delay", "10", typed.trimmed()});
  keys({"Return"});
  ASSERT_TRUE(waitFor([&] { return !shown(QStringLiteral("Add File")); })) << state();

  // The Cases button's menu draws the skin's icons: a sub-folder's folder and a smart list's
  // own icon (orvane's colours, found in a grab of the menu).
  const QString playlists = home.userFolder() + QStringLiteral("/playlists");
  ASSERT_TRUE(QDir().mkpath(playlists + QStringLiteral("/Live")));
  {
    QFile smart(playlists + QStringLiteral("/Peak.spl"));
    ASSERT_TRUE(smart.open(QIODevice::WriteOnly));
  }
  press(208);
  ASSERT_TRUE(waitFor(menuShown)) << state();
  {
    const QRect menu = window(QStringLiteral("SystemMenu"));
    const QString path = home.root() + QStringLiteral("/menu.png");
    QImage screen;
    const auto pixelsNear = [&](QColor c) {
      int n = 0;
      for (int y = menu.top(); y <= menu.bottom() && y < screen.height(); ++y)
        for (int x = menu.left(); x <= menu.right() && x < screen.width(); ++x) {
          const QRgb p = screen.pixel(x, y);
          n += std::abs(qRed(p) - c.red()) + std::abs(qGreen(p) - c.green()) + std::abs(qBlue(p) - c.blue()) < 24;
        }
      return n;
    };
    // The menu's icons once it is drawn.
    waitFor([&] {
      QProcess::execute("import", {"-display", xvfb.display(), "-window", "root", path});
      screen = QImage(path).convertToFormat(QImage::Format_RGB32);
      return pixelsNear(QColor(230, 190, 80)) > 40 && pixelsNear(QColor(180, 120, 230)) > 40;
    });
    shot(QStringLiteral("cases_menu"));
    EXPECT_GT(pixelsNear(QColor(230, 190, 80)), 40) << "no folder icon in the menu";
    EXPECT_GT(pixelsNear(QColor(180, 120, 230)), 40) << "no smart-list icon in the menu";
  }
  keys({"Escape"});
  ASSERT_TRUE(waitFor([&] { return !menuShown(); }));

  // A right press on the playlist button copies the shown list's files into a folder typed into
  // the folder dialog; the closing report is a message box, closed by Return.
  const QString copies = home.root() + QStringLiteral("/stick");
  ASSERT_TRUE(QDir().mkpath(copies));
  // The report: a box titled as the program, beside the mixer window of the same title.
  const int windowsBefore = static_cast<int>(programWindows().size());
  {
    const QPoint p = playlist.topLeft() + QPoint(70 + 20, playlist.height() - 40 + 8 + 11);
    xdotool({"mousemove", "--sync", QString::number(p.x()), QString::number(p.y()), "click", "3"});
  }
  ASSERT_TRUE(waitFor(menuShown)) << state();
  keys({"Down", "Return"});  // "Copy files in playlist to..."
  const QString copyTitle = QStringLiteral("Please select the directory to copy the files in the current playlist to");
  ASSERT_TRUE(waitFor([&] { return shown(copyTitle); })) << state();
  focus(copyTitle);
  keys({"ctrl+a", "BackSpace"});
  xdotool({"type", "--delay", "10", copies});
  keys({"Return"});
  ASSERT_TRUE(waitFor([&] { return QDir(copies).entryList(QDir::Files).size() == 3 && programWindows().size() == windowsBefore + 1; }))
      << QDir(copies).entryList(QDir::Files).join(", ").toStdString() << state();
  shot(QStringLiteral("copy_report"));
  for (const QString& f : mp3s) {
    QFile a(f), b(copies + u'/' + QFileInfo(f).fileName());
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly)) << f.toStdString();
    EXPECT_EQ(a.readAll(), b.readAll()) << f.toStdString();
  }
  keys({"Return"});
  ASSERT_TRUE(waitFor([&] { return programWindows().size() == windowsBefore; })) << state();

  // The exit button; the program may ask first.
  const QRect mixer = window(QStringLiteral("Turnova"));
  ASSERT_FALSE(mixer.isEmpty());
  const double zoom = mixer.width() / 320.0;  // the skin is zoomed to the screen from 320 pixels
  const QPoint exitAt = mixer.topLeft() + testing::orvanePlace(QStringLiteral("main"), QStringLiteral("exit")).center() * zoom;
  xdotool({"mousemove", "--sync", QString::number(exitAt.x()), QString::number(exitAt.y()), "click", "1"});
  QElapsedTimer asked;
  asked.start();
  while (program.state() == QProcess::Running && asked.elapsed() < 60000 && !program.waitForFinished(1000))
    if (shown(QStringLiteral("Are you sure?"))) {
      focus(QStringLiteral("Are you sure\\?"));
      keys({"Return"});
    }
  ASSERT_EQ(program.state(), QProcess::NotRunning) << state();
  QFile written(home.userFolder() + QStringLiteral("/playlists/SetOne Two.m3u"));
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(written.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  EXPECT_EQ(lines.join(u'\n').toStdString(), mp3s.join(u'\n').toStdString()) << state();
}

}  // namespace
}  // namespace turnova
