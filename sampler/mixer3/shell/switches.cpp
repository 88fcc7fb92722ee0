/*
 * Turns argv into a CommandLine and carries its switches into the program's global flags, user
 * name and playlists folder. The apply functions look switches up through has() and value(), which
 * scan from the front, so the first matching element wins. The script lookup changes no state: it
 * checks the name first, then tries the two settings folders, which must be set before the call.
 */
#include "shell/switches.h"

#include <QFileInfo>

#include "shell/folders.h"
#include "shell/log.h"

namespace turnova {

QString CommandLine::item() const {
  if (args.isEmpty() || args.front().startsWith(u'-')) return {};
  return args.front();
}

// Only the element is lower-cased, so a name passed with capitals never matches. This is a prefix
// test: "-debugger" counts as "-debug".
bool CommandLine::has(const QString& name) const {
  for (const QString& a : args)
    if (a.startsWith(u'-') && a.toLower().startsWith(name)) return true;
  return false;
}

QString CommandLine::value(const QString& name) const {
  for (const QString& a : args)
    if (a.startsWith(u'-') && a.toLower().startsWith(name)) return a.mid(name.size());
  return {};
}

bool CommandLine::hasExact(const QString& name) const {
  for (const QString& a : args)
    if (a.startsWith(name)) return true;
  return false;
}

CommandLine commandLineFromArgv(int argc, const char* const* argv) {
  CommandLine cmd;
  for (int i = 1; i < argc; ++i) cmd.args << QString::fromLocal8Bit(argv[i]);
  return cmd;
}

void applyFirstSwitchGroup(const CommandLine& cmd) {
  debugMode = cmd.has(QStringLiteral("-debug"));
  if (debugMode) writeLog(QStringLiteral("DEBUGMODE is ON"));
  // Unlike debugMode, logAll and stabilityTestMode are only switched on here; without their switch
  // an earlier value stays.
  if (cmd.has(QStringLiteral("-logall"))) {
    logAll = true;
    writeLog(QStringLiteral("LOGGING ALL MESSAGES"));
  }
  if (cmd.has(QStringLiteral("-advanced"))) writeLog(QStringLiteral("Advanced Mode Enabled"));
  showEffectWindows = !cmd.has(QStringLiteral("-nofx"));
  if (!showEffectWindows) writeLog(QStringLiteral("Effects hidden"));
  showBackground = !cmd.has(QStringLiteral("-nobg"));
  if (!showBackground) writeLog(QStringLiteral("Background hidden"));
  showPlaylistWindow = !cmd.has(QStringLiteral("-nopl"));
  if (!showPlaylistWindow) writeLog(QStringLiteral("Playlist hidden"));
  if (cmd.has(QStringLiteral("-stability"))) {
    stabilityTestMode = true;
    writeLog(QStringLiteral("Stability Check Mode ON"));
  }
  webServerOnStart = cmd.has(QStringLiteral("-webserver"));
}

void applyUserSwitch(const CommandLine& cmd) {
  // The name becomes a folder name, so it gets the same cleaning as the system user name.
  if (cmd.has(QStringLiteral("-user:"))) userName = cleanUserName(cmd.value(QStringLiteral("-user:")));
}

void applyPlaylistsDirSwitch(const CommandLine& cmd) {
  if (!cmd.has(QStringLiteral("-playlistsdir:"))) return;
  QString dir = cmd.value(QStringLiteral("-playlistsdir:"));
  // Quotes go before the separator, so a quoted /a/Lists/ ends as /a/Lists. An opening quote
  // without a closing one is dropped too.
  if (dir.size() >= 2 && dir.startsWith(u'"') && dir.endsWith(u'"')) dir = dir.mid(1, dir.size() - 2);
  else if (dir.startsWith(u'"')) dir.remove(0, 1);
  if (dir.endsWith(u'/') || dir.endsWith(u'\\')) dir.chop(1);
  playlistsDir = dir;
}

void applyControllerSwitches(const CommandLine& cmd) {
  // Each call sets or clears both -cdmp flags, while -cdj can only set its flag.
  useCDMP700 = useME701 = cmd.has(QStringLiteral("-cdmp"));
  if (cmd.has(QStringLiteral("-cdj"))) useCDJ400 = true;
}

QString commandLineScriptName(const CommandLine& cmd) {
  if (!cmd.has(QStringLiteral("-script:"))) return {};
  const QString name = cmd.value(QStringLiteral("-script:"));
  // Only a plain file name: the script is looked up in the settings folders, nowhere else.
  if (name.isEmpty() || name == QStringLiteral(".") || name.contains(u'/') || name.contains(u'\\') ||
      name.contains(QStringLiteral("..")))
    return {};
  return name;
}

QString commandLineScriptPath(const CommandLine& cmd) {
  const QString name = commandLineScriptName(cmd);
  if (name.isEmpty()) return {};
  for (const QString& dir : {userSettingsDir, settingsDir}) {
    const QString path = dir + u'/' + name;
    // A folder of that name does not count, so the search moves on to the next directory.
    if (QFileInfo(path).isFile()) return path;
  }
  return {};
}

}  // namespace turnova
