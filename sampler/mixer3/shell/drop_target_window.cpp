// A small window of the tests that takes file drops the way a file manager does: shown at 0,0
// and titled as asked, it takes a drop offering text/uri-list and prints each file of it on a
// line of its own ("dropped <path>"). With "refuse" it takes none.
// Usage: turnova_drop_target_window <title> [refuse]
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <cstdio>
#include <cstring>

namespace {

class TargetWindow : public QWidget {
 public:
  TargetWindow(const char* title, bool takesDrops) {
    setWindowTitle(QString::fromLocal8Bit(title));
    setAcceptDrops(takesDrops);
  }

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override {
    if (event->mimeData()->hasFormat(QStringLiteral("text/uri-list"))) event->acceptProposedAction();
  }
  void dropEvent(QDropEvent* event) override {
    for (const QUrl& url : event->mimeData()->urls())
      std::printf("dropped %s\n", url.toLocalFile().toUtf8().constData());
    std::fflush(stdout);
    event->acceptProposedAction();
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  TargetWindow window(argv[1], !(argc > 2 && std::strcmp(argv[2], "refuse") == 0));
  window.setGeometry(0, 0, 200, 120);
  window.show();
  return app.exec();
}
