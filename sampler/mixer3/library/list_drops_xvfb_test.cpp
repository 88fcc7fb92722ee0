// Drops that are no file list, in the program itself: turnova with its default skin and its
// playlist window on an Xvfb of the test's own; a small window of another process (this test
// run with --source) drags a text or a web link, and xdotool carries it onto the playlist, the
// file list and the folder tree. The playlist takes it without a word; the file list and the
// folder tree each say "Unrecognized drop format" in a box titled with the program's name, and
// the drag ends at once for the program it came from.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QProcess>
#include <QThread>
#include <QUrl>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <set>

#include "library/playlist_screen_test_support.h"
#include "shell/app_globals.h"
#include "shell/program_test_support.h"
#include "tests/support/build_paths.h"

namespace {

using namespace turnova::testing;

const QString kBinDir = QString::fromUtf8(TNV_BIN_DIR);

// The source: a press drags a text ("text") or a web link ("url"); each drag's end is written.
class DragSource : public QWidget {
 public:
  explicit DragSource(QString kind) : kind_(std::move(kind)) {}

 protected:
  void mousePressEvent(QMouseEvent*) override {
    auto* data = new QMimeData;
    if (kind_ == QStringLiteral("url"))
      data->setUrls({QUrl(QStringLiteral("http://example.com/Opening%20Night.mp3"))});
    else
      data->setText(QStringLiteral("Opening Night"));
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction);
    std::printf("ENDED\n");
    std::fflush(stdout);
  }

 private:
  QString kind_;
};

int runSource(int argc, char** argv) {
  QApplication application(argc, argv);
  DragSource window(QString::fromLatin1(argv[2]));
  window.setWindowTitle(QStringLiteral("tnv-drag-source"));
  window.setGeometry(0, 0, 200, 200);
  window.show();
  return application.exec();
}

char** gArgv = nullptr;

class DropsOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const QString tool = missingPlaylistScreenTool(); !tool.isEmpty()) {
      if (underCi()) FAIL() << tool.toStdString() << " is missing although the install script installs it";
      GTEST_SKIP() << tool.toStdString() << " is not installed";
    }
    ASSERT_TRUE(screen.prepare());
    ASSERT_TRUE(screen.useDisplay()) << "Xvfb did not start";
    ASSERT_TRUE(screen.start({}));
    ASSERT_TRUE(screen.waitForLook(
        [&] { return screen.home.logText().contains(QStringLiteral("Ready for use.")); }, 90000, true, 300))
        << screen.state();
    display = screen.env.value(QStringLiteral("DISPLAY"));
    const auto all = topLevelWindowList(display);
    for (const auto& [title, place] : all)
      if (title == turnova::appName) known.insert(place.id);
  }
  // The shown windows titled with the program's name that were not there at the start: the
  // boxes the drops opened.
  int boxes() const {
    int n = 0;
    for (const auto& [title, place] : topLevelWindowList(display))
      if (title == turnova::appName && place.viewable && !known.count(place.id)) ++n;
    return n;
  }
  bool sourceShown() const {
    for (const auto& [title, place] : topLevelWindowList(display))
      if (title == QStringLiteral("tnv-drag-source") && place.viewable) return true;
    return false;
  }
  // Presses on the source, moves to `to` in steps and lets go there; true once the source's
  // drag has ended.
  bool dragOnto(QProcess& source, QPoint to) {
    screen.xdotool({"mousemove", "100", "100", "mousedown", "1"});
    QThread::msleep(300);
    for (int step = 1; step <= 10; ++step) {
      const QPoint at = QPoint(100, 100) + (to - QPoint(100, 100)) * step / 10;
      screen.xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())});
      QThread::msleep(80);
    }
    QThread::msleep(300);
    screen.xdotool({"mouseup", "1"});
    QByteArray out;
    return waitFor(
        [&] {
          source.waitForReadyRead(100);
          return (out += source.readAllStandardOutput()).contains("ENDED");
        },
        20000);
  }

  PlaylistScreen screen{kBinDir};
  QString display;
  std::set<QString> known;
};

TEST_F(DropsOnScreen, ATextOrAWebLinkIsToldOfOnTheFileListAndTheTreeAndIgnoredByThePlaylist) {
  const std::array<QRect, 3> lists = screen.lists;  // playlist, file list, folder tree
  struct Case {
    const char* kind;
    int list;
    int boxesAfter;
  };
  // The playlist first: a box of its own would be counted with the file list's.
  for (const Case c : {Case{"text", 0, 0}, Case{"text", 1, 1}, Case{"url", 0, 1}, Case{"url", 2, 2}}) {
    SCOPED_TRACE(std::string(c.kind) + " onto list " + std::to_string(c.list));
    QProcess source;
    source.setProcessEnvironment(screen.env);
    source.start(QString::fromLocal8Bit(gArgv[0]), {QStringLiteral("--source"), QString::fromLatin1(c.kind)});
    StopProgram stopSource{source};
    ASSERT_TRUE(waitFor([&] { return sourceShown(); }, 30000));
    ASSERT_TRUE(dragOnto(source, lists[static_cast<std::size_t>(c.list)].center())) << "the drag did not end";
    EXPECT_TRUE(waitFor([&] { return boxes() == c.boxesAfter; }, 20000)) << boxes() << " boxes";
  }
  EXPECT_EQ(screen.program.state(), QProcess::Running) << screen.state();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--source") == 0) return runSource(argc, argv);
  gArgv = argv;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
