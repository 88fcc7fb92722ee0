/*
 * Works out the user name and the folders for settings, caches and playlists, creates them and
 * copies shipped presets into place. The paths live in shared globals, each built from earlier
 * ones, so the order matters: initUserName, initDataLocation, initPlaylistsDir, InitDirectories,
 * then copyShippedKeyboardPresets. A folder the run depends on raises an exception when it cannot
 * be made, while a preset that cannot be read is passed over. The remaining functions are lookups
 * that change none of the globals.
 */
#include "shell/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "platform/system/file_writer.h"
#include "platform/system/regular_file.h"
#include "shell/app_globals.h"
#include "shell/log.h"

namespace turnova {
namespace {

// A shipped key preset is a few kB.
constexpr int64_t kMostPresetBytes = int64_t(1) << 20;

// A relative value is ignored as if the variable were unset, as the XDG rules ask. With
// XDG_DATA_HOME set to "data" the result is still ~/.local/share; with "/srv/data/" it is
// "/srv/data".
QString xdgFolder(const char* variable, const char* homeRelative) {
  const QString value = qEnvironmentVariable(variable);
  if (!value.isEmpty() && QDir::isAbsolutePath(value)) return QDir::cleanPath(value);
  return QDir::homePath() + u'/' + QString::fromLatin1(homeRelative);
}

void makeFolderOrThrow(const QString& path, bool withParents) {
  const bool ok = withParents ? QDir().mkpath(path) : QDir().mkdir(path);
  // The folder may exist although the call reported failure, for instance when another process
  // made it in between. Only a path that is still no folder is an error.
  if (!ok && !QFileInfo(path).isDir())
    throw std::runtime_error("Cannot create folder " + path.toStdString());
}

}  // namespace

// The result serves as a single folder name below settingsDir. Removing slashes keeps it to one
// level, and removing dots turns ".." into empty text and so into "Default". Other characters,
// spaces among them, stay.
QString cleanUserName(const QString& raw) {
  QString name = raw;
  for (QChar c : {u'.', u',', u'/', u'\\', u'+', u'?', u'@', u':', u'"'}) name.remove(c);
  return name.isEmpty() ? QStringLiteral("Default") : name;
}

QString systemUserName() {
  std::vector<char> buffer(16384);
  passwd pw{};
  passwd* result = nullptr;
  // getpwuid_r returns 0 with a null result when the user has no entry, so both are checked. The
  // name points into buffer and is copied into a QString before that goes away.
  if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &result) == 0 && result)
    return QString::fromLocal8Bit(result->pw_name);
  return qEnvironmentVariable("USER");
}

void initUserName() {
  if (userName.isEmpty()) userName = cleanUserName(systemUserName());
}

// Needs userName to be set, since it becomes the last part of userSettingsDir.
void initDataLocation() {
  dataDir = xdgFolder("XDG_DATA_HOME", ".local/share") + u'/' + appName;
  makeFolderOrThrow(dataDir, true);
  const QString cacheRoot = xdgFolder("XDG_CACHE_HOME", ".cache") + u'/' + appName;
  QDir().mkpath(cacheRoot);  // a missing cache root shows up when InitDirectories needs it
  settingsDir = dataDir + QStringLiteral("/settings");
  userSettingsDir = settingsDir + u'/' + userName;
  skinCacheDir = cacheRoot + QStringLiteral("/skincache");
  pictureCacheDir = cacheRoot + QStringLiteral("/piccache");
  // Set only after dataDir has been created, so the log has a folder to go to.
  setLogFolder(dataDir);
}

// Reads userSettingsDir, so it must follow initDataLocation. A replacement path has to be set
// after this call, or it would be overwritten.
void initPlaylistsDir() { playlistsDir = userSettingsDir + QStringLiteral("/playlists"); }

void InitDirectories() {
  currentLocation = QStringLiteral("InitDirectories");
  struct Step {
    QString path;
    QString logLine;
  };
  // Parents come before their children because each step creates a single level. A playlistsDir
  // replaced by a path whose parent is missing therefore throws instead of building the whole
  // chain.
  const Step steps[] = {
      {skinCacheDir, {}},
      {settingsDir, QStringLiteral("Creating settings directory")},
      {userSettingsDir, QStringLiteral("Creating user directory for ") + userName},
      {userSettingsDir + QStringLiteral("/fxpresets"), QStringLiteral("Creating fxpresets directory")},
      {pictureCacheDir, QStringLiteral("Creating piccache directory")},
      {playlistsDir, QStringLiteral("Creating playlist directory for ") + userName},
  };
  for (const Step& s : steps) {
    // Existing folders are skipped before logging, so a later start with everything in place
    // writes no lines here.
    if (QFileInfo(s.path).isDir()) continue;
    if (!s.logLine.isEmpty()) writeLog(s.logLine, true);
    makeFolderOrThrow(s.path, false);
  }
}

void copyShippedKeyboardPresets() {
  for (const char* name : {"turnova.keyb", "zorb_amber.keyb", "zorb_decks.keyb"}) {
    // The source is found whatever its case, but the copy takes the lower-case name from this
    // list, so later lookups by that name succeed on a case-sensitive file system.
    const QString source = findShippedFile(programFolder + QStringLiteral("/settings"), QString::fromLatin1(name));
    if (source.isEmpty()) continue;
    // Replaces the old copy only once complete, so a failed copy never leaves a half preset.
    if (const auto bytes = tnv::platform::readRegularFile(source, kMostPresetBytes))
      tnv::platform::replaceFileContents(settingsDir + u'/' + QString::fromLatin1(name), *bytes);
  }
}

QString whyNotWritable(const QString& folder) {
  // A file made and removed again: permission bits alone do not tell (a read-only mount, the
  // superuser, access lists).
  QTemporaryFile probe(folder + QStringLiteral("/.turnova-write-test-XXXXXX"));
  // open() creates the file under a unique name in place of the X characters, and the
  // QTemporaryFile destructor removes it on return.
  return probe.open() ? QString() : probe.errorString();
}

QString getDefaultMusicFolder() {
  const QString home = QDir::homePath();
  if (QFileInfo(home + QStringLiteral("/Music")).isDir()) return home + QStringLiteral("/Music");
  // Qt may name a music folder that was never created, hence the test that it exists.
  const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
  if (!music.isEmpty() && QFileInfo(music).isDir()) return music;
  return home;
}

QString findShippedFile(const QString& folder, const QString& name) {
  const QString exact = folder + u'/' + name;
  // The exact name wins even when other spellings exist beside it. Otherwise the first match in
  // the listing is taken, hidden files included.
  if (QFileInfo(exact).isFile()) return exact;
  const QDir dir(folder);
  for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden))
    if (entry.compare(name, Qt::CaseInsensitive) == 0) return dir.filePath(entry);
  return {};
}

}  // namespace turnova
