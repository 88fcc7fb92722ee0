#pragma once
// A private home for a bench that starts the whole program in its own process: XDG folders
// under `root`, a pink-noise track whose loudness swells and falls twice a second (so the
// waveforms have a shape), and a first start's dj.ini naming the null output.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

#include "shell/folders.h"
#include "shell/null_output_settings_test_support.h"

namespace turnova {

// The track's path, or "" with `*error` set.
inline QString preparePrivateHome(const QString& root, int trackSeconds, const char** error) {
  for (const char* sub : {"config", "data", "cache", "runtime"}) QDir(root).mkpath(QString::fromLatin1(sub));
  QFile::setPermissions(root + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toUtf8());
  qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toUtf8());
  qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/cache")).toUtf8());
  qputenv("XDG_RUNTIME_DIR", (root + QStringLiteral("/runtime")).toUtf8());
  qputenv("HOME", root.toUtf8());
  qunsetenv("JACK_DEFAULT_SERVER");

  const QString track = root + QStringLiteral("/track.wav");
  if (QProcess::execute(QStringLiteral("sox"), {"-V1", "-n", "-r", "44100", "-c", "2", "-b", "16", track, "synth",
                                                QString::number(trackSeconds), "pinknoise", "tremolo", "2", "90",
                                                "gain", "-6"}) != 0) {
    *error = "sox failed";
    return {};
  }
  const QString userFolder = root + QStringLiteral("/data/Turnova/settings/") + cleanUserName(systemUserName());
  QDir().mkpath(userFolder);
  QFile ini(userFolder + QStringLiteral("/dj.ini"));
  if (!ini.open(QIODevice::WriteOnly)) {
    *error = "no settings file";
    return {};
  }
  ini.write(testing::firstStartSettingsOnNullOutput());
  return track;
}

}  // namespace turnova
