#pragma once
// Tests on a real X11 screen: an Xvfb server of the test's own, a Qt application on it
// through the xcb platform, and window places read back from the server with xwininfo.
#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QWidget>

namespace turnova::testing {

// Starts Xvfb with one screen of the given size ("1920x1080") and a QApplication on it. The
// work area, when given ("40,0,1880,1080"), is set as the desktop's _NET_WORKAREA (the server
// keeps root properties only with -noreset: xprop is its only client while it sets them).
// available() is false when the server or the application could not start.
class XvfbApplication {
 public:
  explicit XvfbApplication(const char* screenSize, const char* workArea = nullptr) {
    xvfb_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                         QStringLiteral("0"), QString::fromLatin1(screenSize) + QStringLiteral("x24"),
                                         QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
    if (!xvfb_.waitForStarted(5000)) return;
    QByteArray display;
    while (!display.contains('\n') && xvfb_.waitForReadyRead(5000)) display += xvfb_.readAllStandardOutput();
    if (!display.contains('\n')) return;
    qputenv("DISPLAY", ":" + display.trimmed());
    qputenv("QT_QPA_PLATFORM", "xcb");
    if (workArea)
      QProcess::execute(QStringLiteral("xprop"),
                        {QStringLiteral("-root"), QStringLiteral("-f"), QStringLiteral("_NET_WORKAREA"),
                         QStringLiteral("32c"), QStringLiteral("-set"), QStringLiteral("_NET_WORKAREA"),
                         QString::fromLatin1(workArea)});
    static int argc = 1;
    static char name[] = "xvfb_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  ~XvfbApplication() {
    delete app_;
    if (xvfb_.state() != QProcess::NotRunning) {
      xvfb_.kill();
      xvfb_.waitForFinished();
    }
  }
  bool available() const { return app_ && QGuiApplication::platformName() == QStringLiteral("xcb"); }

  // Lets the server and Qt catch up with what was asked of them.
  static void settle() {
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    QApplication::sync();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }

 private:
  QProcess xvfb_;
  QApplication* app_ = nullptr;
};

struct XRect {
  int x = -1, y = -1, width = 0, height = 0;
  bool mapped = false;
};

// The window's place and size as the X server has them.
inline XRect readBack(QWidget* w) {
  QProcess p;
  p.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(w->winId())});
  p.waitForFinished(5000);
  const QString out = QString::fromUtf8(p.readAllStandardOutput());
  const auto field = [&](const char* name) {
    const auto m = QRegularExpression(QLatin1String(name) + QStringLiteral(":\\s+(-?\\d+)")).match(out);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
  };
  return {field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"),
          out.contains(QStringLiteral("IsViewable"))};
}

}  // namespace turnova::testing
