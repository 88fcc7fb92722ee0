#pragma once
// Shared set-up of the shell's tests: one QApplication per test process and a private
// temporary home for the XDG folders.
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace turnova::testing {

inline QApplication& testApp() {
  static int argc = 1;
  static char name[] = "turnova_tests";
  static char* argv[] = {name, nullptr};
  // A control made earlier has made the process's application: a second one would leave the
  // first unreachable, its set-up never freed.
  static QApplication* app = [] {
    if (auto* made = qobject_cast<QApplication*>(QCoreApplication::instance())) return made;
    return new QApplication(argc, argv);
  }();
  return *app;
}

// XDG_DATA_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR in a fresh temporary folder.
class TempXdg {
 public:
  TempXdg() {
    qputenv("XDG_DATA_HOME", (dir_.path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (dir_.path() + "/cache").toUtf8());
    QDir().mkpath(dir_.path() + "/runtime");
    QFile::setPermissions(dir_.path() + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", (dir_.path() + "/runtime").toUtf8());
  }
  QString path() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
};

inline QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace turnova::testing
