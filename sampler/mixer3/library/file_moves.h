#pragma once
// Moving a listed track to another path and sending one to the trash, with every place that
// names it kept in step: the decks (a deck that streams a moved file is closed and reloaded at
// its position, pitch and play state), the file list and the playlist, the tag cache and the
// tags waiting to be written. Nothing is lost when the file system refuses: a move never
// replaces an existing file, a delete asks first, and decks unloaded for either are loaded
// again when the file stays where it was. Paths are handed to the file system as data, never
// through a shell. User-interface thread only.
#include <QString>

namespace turnova::frmPlaylist {

// Moves the file to dest (a full path with the file name); its picture (the same name with
// .jpg, .jpeg, .gif or .bmp) follows once the track has moved, unless one is already there.
void PL_MoveFile(const QString& source, const QString& dest);
// Asks, then moves the file to the desktop's trash.
void PL_DeleteFile(const QString& file);

}  // namespace turnova::frmPlaylist
