// The browser's file drag source on a real X server: a small window of the test presses and
// starts the front end's drag of one file (startFileDrag), xdotool carries it onto a drop
// target window of another process, which writes what it got. The target gets exactly one
// percent-encoded file URL of the file with the copy action, for a plain name and for "ü ñ.mp3";
// a release outside any window drops nothing and ends the drag.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QProcess>
#include <QThread>
#include <QUrl>
#include <QWidget>

#include <cstdio>
#include <cstring>

#include "frontend/front_end_neighbours.h"
#include "front_end_program_test_support.h"

namespace {

using namespace turnova::testing;

// The drop target: writes "DROP <action> <url> <url>..." for each drop.
class DropTarget : public QWidget {
 public:
  DropTarget() { setAcceptDrops(true); }

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override { event->acceptProposedAction(); }
  void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
  void dropEvent(QDropEvent* event) override {
    std::string line = "DROP " + std::to_string(static_cast<int>(event->proposedAction()));
    for (const QUrl& url : event->mimeData()->urls()) line += " " + url.toEncoded().toStdString();
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    event->setDropAction(Qt::CopyAction);
    event->accept();
  }
};

// The source: a press starts the drag of the file; its end is written.
class DragSource : public QWidget {
 public:
  explicit DragSource(std::string path) : path_(std::move(path)) {}

 protected:
  void mousePressEvent(QMouseEvent*) override {
    const bool started = deckcore::startFileDrag(path_);
    std::printf("ENDED %d\n", started ? 1 : 0);
    std::fflush(stdout);
  }

 private:
  std::string path_;
};

int runWindow(int argc, char** argv) {
  QApplication application(argc, argv);
  std::unique_ptr<QWidget> window;
  if (std::strcmp(argv[1], "--target") == 0) {
    window = std::make_unique<DropTarget>();
    window->setWindowTitle(QStringLiteral("tnv-drop-target"));
    window->setGeometry(400, 0, 200, 200);
  } else {
    window = std::make_unique<DragSource>(argv[2]);
    window->setWindowTitle(QStringLiteral("tnv-drag-source"));
    window->setGeometry(0, 0, 200, 200);
  }
  window->show();
  return application.exec();
}

// What the process wrote since the last call (waiting a little for it).
QByteArray output(QProcess& process) {
  process.waitForReadyRead(100);
  return process.readAllStandardOutput();
}

// Presses on the source, moves to (x, y) in steps and lets go there.
bool dragTo(const QProcessEnvironment& env, int x, int y) {
  if (!xdotoolOn(env, {QStringLiteral("mousemove"), QStringLiteral("100"), QStringLiteral("100"),
                     QStringLiteral("mousedown"), QStringLiteral("1")}))
    return false;
  QThread::msleep(300);
  for (int step = 1; step <= 10; ++step) {
    const int px = 100 + (x - 100) * step / 10, py = 100 + (y - 100) * step / 10;
    if (!xdotoolOn(env, {QStringLiteral("mousemove"), QString::number(px), QString::number(py)})) return false;
    QThread::msleep(80);
  }
  QThread::msleep(300);
  return xdotoolOn(env, {QStringLiteral("mouseup"), QStringLiteral("1")});
}

char** gArgv = nullptr;

TEST(FileDragOnXvfb, ADropTargetGetsOneFileUrlWithTheCopyAction) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo");
  XvfbServer x(QStringLiteral("1024x600"));
  ASSERT_FALSE(x.display().isEmpty());
  ProgramHome home;
  QProcessEnvironment env = home.environment(x.display());
  const QString self = QString::fromLocal8Bit(gArgv[0]);

  QProcess target;
  target.setProcessEnvironment(env);
  target.start(self, {QStringLiteral("--target")});
  StopProgram stopTarget{target};
  ASSERT_TRUE(waitFor([&] { return windowShown(x.display(), QStringLiteral("tnv-drop-target")); }, 30000));

  struct Case {
    const char* name;
    const char* encoded;
  };
  for (const Case& c : {Case{"Charlie.mp3", "Charlie.mp3"}, Case{"ü ñ.mp3", "%C3%BC%20%C3%B1.mp3"}}) {
    SCOPED_TRACE(c.name);
    const QString path = home.root() + QStringLiteral("/") + QString::fromUtf8(c.name);
    QProcess source;
    source.setProcessEnvironment(env);
    source.start(self, {QStringLiteral("--source"), path});
    StopProgram stopSource{source};
    ASSERT_TRUE(waitFor([&] { return windowShown(x.display(), QStringLiteral("tnv-drag-source")); }, 30000));
    output(target);
    ASSERT_TRUE(dragTo(env, 500, 100));
    QByteArray ended;
    ASSERT_TRUE(waitFor([&] { return (ended += output(source)).contains("ENDED"); }, 20000));
    EXPECT_TRUE(ended.contains("ENDED 1"));
    QByteArray dropped;
    ASSERT_TRUE(waitFor([&] { return (dropped += output(target)).contains('\n'); }, 20000));
    const std::string expected = "DROP 1 file://" + QUrl::toPercentEncoding(home.root(), "/").toStdString() + "/" +
                                 c.encoded + "\n";
    EXPECT_EQ(dropped.toStdString(), expected);

    // Released where no window is: nothing dropped, the drag ends.
    ASSERT_TRUE(dragTo(env, 800, 450));
    ended.clear();
    EXPECT_TRUE(waitFor([&] { return (ended += output(source)).contains("ENDED"); }, 20000));
    QThread::msleep(500);
    EXPECT_EQ(output(target).toStdString(), "");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "--target") == 0 || (std::strcmp(argv[1], "--source") == 0 && argc >= 3)))
    return runWindow(argc, argv);
  gArgv = argv;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
