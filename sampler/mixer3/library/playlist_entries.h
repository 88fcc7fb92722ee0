#pragma once
// The entries of the list files the program reads itself (M3U with its #EXTINF and other remark
// lines, WPL), as they stand in the file, and an entry as a path of this system. Lists are
// shared and downloaded: any bytes give a list of entries, each shorter than PATH_MAX.
// Any thread.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace turnova {

// Lines ending at CR, LF or CR LF, each UTF-8 or else Windows-1252; remark lines ("#EXTINF:..."
// and the like) and blank ones are no entries.
QStringList m3uEntries(const QByteArray& bytes);
// The "src" values of a WPL file's body/seq, as they stand ("&amp;" and "&apos;" decoded only
// when the file so named exists beside the list).
QStringList wplEntries(const QByteArray& bytes, const QString& listFolder);
// An entry written on Windows or here, as a path of this system: "\" separators, a leading "\"
// from the list's mount point; a drive-letter path is kept as it stands (it names a missing
// file), a relative one is taken from the list's folder.
QString resolveEntry(const QString& entry, const QString& listFolder);

}  // namespace turnova
