// A window that shows a plain QWidget and does nothing else: the floor against which the
// processor time of the program's windows is read. It ends on SIGTERM or when its window closes.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Trivial Qt window"));
  window.resize(480, 300);
  window.show();
  return app.exec();
}
