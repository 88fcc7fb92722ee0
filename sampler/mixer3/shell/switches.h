#pragma once
// The command line's switches. Switches are argv elements that begin with "-"; an element
// counts as a switch when its lower-cased text begins with the switch's name, so
// "-LOGALL" counts as "-logall" and "-user:Anna" carries its value. Only "-nodx" must be
// written in lower case. Elements that do not begin with "-" are never switches, so a file
// name that contains "-debug" switches nothing.
#include <QString>
#include <QStringList>

namespace turnova {

// argv without the program path.
struct CommandLine {
  QStringList args;

  bool isEmpty() const { return args.isEmpty(); }
  // What the command line names for opening: the first element, unless it is a switch
  // (a command line that starts with a switch opens nothing).
  QString item() const;
  bool has(const QString& name) const;
  // The text after the switch's name in the first element carrying it, case kept.
  QString value(const QString& name) const;
  bool hasExact(const QString& name) const;  // lower case only
};

inline CommandLine programCommandLine;

inline bool debugMode = false;
inline bool logAll = false;
inline bool showEffectWindows = true;
inline bool showBackground = true;
inline bool showPlaylistWindow = true;
inline bool stabilityTestMode = false;
inline bool webServerOnStart = false;
inline bool useCDMP700 = false;
inline bool useME701 = false;
inline bool useCDJ400 = false;

CommandLine commandLineFromArgv(int argc, const char* const* argv);

// The first group: -debug, -logall, -advanced, -nofx, -nobg, -nopl, -stability, -webserver,
// tested and logged in that order.
void applyFirstSwitchGroup(const CommandLine& cmd);
// -user: replaces userName; the value is cleaned like a system user name.
void applyUserSwitch(const CommandLine& cmd);
// -playlistsdir: replaces playlistsDir (surrounding quotes and one trailing separator dropped).
void applyPlaylistsDirSwitch(const CommandLine& cmd);
// -cdmp and -cdj.
void applyControllerSwitches(const CommandLine& cmd);
// The -script: name, or empty when absent or when it is not a plain file name.
QString commandLineScriptName(const CommandLine& cmd);
// The path of the -script: file to run (user settings folder first, then the settings
// folder), or empty when there is none.
QString commandLineScriptPath(const CommandLine& cmd);

}  // namespace turnova
