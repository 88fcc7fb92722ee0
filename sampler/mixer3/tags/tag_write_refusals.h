#pragma once
// Tags the program cannot write into their files (a read-only file, an immutable one, a
// read-only mount, a device or FIFO in its place). Such a write is not queued, or is dropped
// from the queue when it fails: retrying it at every save would fail again. The DJ is told once
// a run for each file, in the notice line, with the file and the reason, and the browser shows
// again what the file itself holds. User-interface thread only.
#include <QString>

namespace turnova {

// Why a tag cannot be written into the file, as far as can be told without writing it; empty
// when nothing stands in the way, or when tags are not written into files at all. A file only
// marked read-only counts unless the settings let the program unmark it first.
QString tagWriteRefusal(const QString& file);
// The write of the file's tag is given up: told (the first time), its queued write dropped,
// and the browser's rows and the cached tag take the file's own tag again.
void refuseTagWrite(const QString& file, const QString& why);

}  // namespace turnova
