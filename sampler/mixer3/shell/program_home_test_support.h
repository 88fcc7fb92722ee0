#pragma once
// The program itself started by a test: a temporary home with its own XDG folders and a
// first start's settings file on the null output, the program's log there, and the child
// process killed when the test ends.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "shell/folders.h"
#include "shell/null_output_settings_test_support.h"

namespace turnova::testing {

// Runs a tool to its end; true when it exited normally with 0.
inline bool runTool(const QString& program, const QStringList& args, int timeoutMs = 30000) {
  QProcess p;
  p.start(program, args);
  return p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class ProgramHome {
 public:
  ProgramHome() {
    if (!dir_.isValid()) return;
    for (const char* sub : {"config", "data", "cache", "runtime"})
      if (!QDir(root()).mkpath(QString::fromLatin1(sub))) return;
    QFile::setPermissions(root() + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!QDir().mkpath(userFolder())) return;
    QFile ini(userFolder() + QStringLiteral("/dj.ini"));
    valid_ = ini.open(QIODevice::WriteOnly) && ini.write(firstStartSettingsOnNullOutput()) > 0;
  }
  bool valid() const { return valid_; }
  QString root() const { return dir_.path(); }
  // Where the program looks for the user's settings and scripts.
  QString userFolder() const {
    return root() + QStringLiteral("/data/Turnova/settings/") + cleanUserName(systemUserName());
  }
  // The environment the program runs in: this process's, with the home's folders.
  QProcessEnvironment environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root() + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root() + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("HOME"), root());
    env.remove(QStringLiteral("JACK_DEFAULT_SERVER"));
    return env;
  }
  QString log() const {
    QFile f(root() + QStringLiteral("/data/Turnova/log.txt"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

 private:
  QTemporaryDir dir_;
  bool valid_ = false;
};

// Kills the program when the scope ends, whatever the test's outcome.
struct StopProgram {
  QProcess& p;
  ~StopProgram() {
    p.kill();
    p.waitForFinished(10000);
  }
};

}  // namespace turnova::testing
