#pragma once
// Where every writer of both programs puts a file the user owns (settings, playlists, record
// cases, sample sets, presets, tags, the tag database, recordings, logs): a path is written
// through its symbolic links only when they end at a regular file or at a name not yet taken
// in an existing folder, so a DJ's own dot-file links keep working. A device, FIFO, socket or
// folder in its place, or a link to one, is refused: nothing is opened, renamed or created
// over it, and the reason is logged through the installed log ("Not written: <path>: ...").
// A whole file is replaced through a complete copy beside its real target (FileReplacement);
// a log or a recording is opened on the target itself, never following a link past the check.
// Any thread; the log hook is installed once at start, before other threads write.
#include <QByteArray>
#include <QString>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace tnv::platform {

// The program's log for refused and failed writes; without one they go to standard error.
void setFileWriteLog(void (*log)(const std::string& line));
// Logs "Not written: <path>: <why>" through it.
void logRefusedWrite(const std::string& path, const std::string& why);

// The real file a write to `path` reaches: the path itself, or the end of its chain of links.
// Empty, with the reason in *why, when that is no regular file and no free name in a folder
// ("is a FIFO", "is a character device", "is a link to a folder", "too many links"...).
std::optional<std::string> writeTarget(const std::string& path, std::string* why = nullptr);

// Why a file already there cannot be written, as far as can be told without writing it: a
// refused target, a read-only mount, an immutable or append-only file, no write permission,
// or (with `markedReadOnlyCounts`) a file without write permission bits, which the tag writers
// leave alone even where the system would let them write. Empty when nothing stands in the way.
std::string whyNotWritable(const std::string& path, bool markedReadOnlyCounts);

// Replaces the whole file with `bytes` through a copy renamed over its real target. The copy
// gets `mode`; below 0 it keeps the old file's mode (0644, less the umask, for a new one).
// False, with the reason in *why and logged, leaves the old file as it was.
bool replaceFileContents(const std::string& path, std::string_view bytes, std::string* why = nullptr, int mode = -1);
bool replaceFileContents(const QString& path, const QByteArray& bytes, QString* why = nullptr, int mode = -1);

// Opens the real target for writing (close-on-exec): appending, or cut to nothing first. It is
// created with `mode` when missing. -1, with the reason in *why and logged, for a refused
// target; the open itself never blocks on a FIFO put there meanwhile. A log's own file is
// opened with `quiet`, which leaves the logging to its caller.
enum class WriteOpen { Append, Truncate };
int openFileForWriting(const std::string& path, WriteOpen how, int mode, std::string* why = nullptr, bool quiet = false);
// Renames a finished temporary file onto the real target of `path` (under the rules above);
// false, with the reason in *why and logged, leaves both as they were.
bool renameIntoPlace(const std::string& temporary, const std::string& path, std::string* why = nullptr);

// Appends all the bytes to the file (a log, a list of played tracks); false, with the reason
// in *why and logged when refused, when not all were written.
bool appendFileContents(const QString& path, const QByteArray& bytes, QString* why = nullptr, int mode = 0644);
// The same as a C stream ("ab" or "wb"); null when refused.
FILE* openStreamForWriting(const std::string& path, WriteOpen how, int mode = 0644, std::string* why = nullptr);

}  // namespace tnv::platform
