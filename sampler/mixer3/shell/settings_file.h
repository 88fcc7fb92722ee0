#pragma once
// The settings files: dj.ini (userSettingsDir, the 307 items of settings_items.h) and the MIDI
// device table mididevices.cfg (settingsDir, shared by the machine's users), both UTF-8 text
// with CR LF line ends. OpenINI reads them once at start-up over the defaults; SaveIni writes
// them once at exit, each to a temporary file beside it that replaces it only when complete.
// User-interface thread only.
#include <QByteArray>

#include "shell/settings_items.h"

namespace turnova {

// dj.ini existed at start-up (start-up clears it again when the stored skin is missing).
inline bool settingsFileFound = false;
// OpenINI has run; until then SaveIni writes nothing, so a start that failed early never
// replaces the stored settings with defaults.
inline bool settingsLoaded = false;

// Reads dj.ini over the defaults, then mididevices.cfg (also when dj.ini is missing or
// could not be read to its end). An item that cannot be read keeps its default and the
// reading goes on; a file that ends early keeps the defaults of the items after it. Both log
// "Warning: <number>: <description>".
void OpenINI();
// Writes dj.ini and mididevices.cfg from the settings. A failed write logs
// "SaveIni ERROR: <description>" and leaves the file as it was.
void SaveIni();
// Writes a whole file through a new temporary file beside its real target, flushed to disk and
// renamed over it (platform/system/file_writer.h: a link is written through to a regular file;
// a device, FIFO, socket or folder is refused and logged): on failure the old file stays as it
// was and *error says why.
bool replaceFile(const QString& path, const QByteArray& bytes, QString* error);
// dj.ini's text from the settings as they are now, up to and including item lastItem.
QByteArray djIniText(int lastItem = kSettingsItemCount);
// The menu bar's field list: element 0 empty, then the eight field names.
void LoadMenuBar();

}  // namespace turnova
