#pragma once
// The user name and the data folders. Writable data lives under the XDG folders:
// dataDir = $XDG_DATA_HOME/Turnova (log.txt, played-track logs), settingsDir = dataDir/settings,
// userSettingsDir = settingsDir/<user>, the picture caches under $XDG_CACHE_HOME/Turnova.
// Shipped files are read from the program folder only.
#include <QString>

namespace turnova {

inline QString programFolder;  // the executable's folder, read only
inline QString userName;
inline QString dataDir;
inline QString settingsDir;
inline QString userSettingsDir;
inline QString skinCacheDir;
inline QString pictureCacheDir;
inline QString playlistsDir;

// Removes . , / \ + ? @ : and double quotes; an empty result becomes "Default".
QString cleanUserName(const QString& raw);
// The login name of this process's user, or empty text.
QString systemUserName();
// Start-up step 3: the cleaned system user name when userName is still empty.
void initUserName();
// Start-up step 5: names every folder from the environment and creates dataDir and the cache
// root when missing. Throws std::runtime_error when dataDir cannot be created.
void initDataLocation();
// Start-up step 6 default: userSettingsDir/playlists (the -playlistsdir: switch may replace it).
void initPlaylistsDir();
// Creates the missing folders one level at a time, logging each (forced). Throws
// std::runtime_error naming a folder that cannot be created.
void InitDirectories();
// Copies the shipped keyboard presets into settingsDir, replacing older copies; a failed copy
// is skipped. Runs after InitDirectories, so the first start already has them.
void copyShippedKeyboardPresets();
// Why no file can be made in the folder (the system's reason), or empty text when one can.
QString whyNotWritable(const QString& folder);
// ~/Music when it exists, else the desktop's music folder when it exists, else the home folder.
QString getDefaultMusicFolder();

// A shipped file of the program folder: the exact name first, then a case-insensitive match
// in the same folder. Empty when neither exists.
QString findShippedFile(const QString& folder, const QString& name);

}  // namespace turnova
