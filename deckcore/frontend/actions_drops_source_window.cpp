// A small window of the tests that drags one file out: shown at the place given, it starts a
// drag of the file's URL when the mouse goes down on it, the way a file manager does.
// Usage: actions_drops_source_window <file> <x> <y>
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

class SourceWindow : public QWidget {
 public:
  explicit SourceWindow(QString file) : file_(std::move(file)) { setWindowTitle(QStringLiteral("DropSource")); }

 protected:
  void mousePressEvent(QMouseEvent*) override {
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(file_)});
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    const Qt::DropAction done = drag->exec(Qt::CopyAction);
    std::printf("drag ended %d\n", static_cast<int>(done));
    std::fflush(stdout);
  }

 private:
  QString file_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 4) return 2;
  SourceWindow window(QString::fromLocal8Bit(argv[1]));
  window.setGeometry(QString::fromLocal8Bit(argv[2]).toInt(), QString::fromLocal8Bit(argv[3]).toInt(), 120, 80);
  window.show();
  return app.exec();
}
