#pragma once
// The library browser's state shared by the folder tree, the file list and the search: what is
// being listed, what waits to be listed next, and the search in progress. The listings and the
// search run on the user-interface thread and give the main loop a turn while they work, so a
// click or a key can arrive in the middle of one; they talk to the running one only through
// these fields. User-interface thread only.
#include <QString>
#include <QStringList>

class QLineEdit;

namespace turnova::frmPlaylist {

// The path being listed into the file list; empty when no listing runs.
inline QString CurDirAdding;
// A search text typed while a listing or a search ran; the running one takes it over.
inline QString NewSearchString;
// The record cases are shown in the folder tree.
inline bool ShowCasesInBrowser = false;
// A search runs; when the search window started it; the running search is to end.
inline bool SearchingFiles = false;
inline double SearchingFilesStartTime = 0;
inline bool StopFileSearch = false;
// When the last key released in a search field reached the event loop (exactTimeMs): the
// search logs how long after it its first rows were drawn.
inline double searchKeyArrivedAt = 0;
// The playlist a playlist-scope search reads.
inline QString PlayListToSearch;
// The picture files of the listed folder by name; entry 0 is an empty place.
inline QStringList folderPictures{QString()};

// The text ends a path and begins another below it, or the two are the same path: a folder
// on the way to the target. The test ends at a separator, so ".../ro" is not on the way to
// ".../rock".
bool onTheWayTo(const QString& target, const QString& folder);
// The folder's parent: empty for "/" and for a drive root (a mount point), which are roots.
QString parentFolder(const QString& path);
// The path of a sub-folder of a folder or listing.
QString childPath(const QString& folder, const QString& name);

// Playlist files read from disk (a list shown again from memory is not read).
inline int playlistFileReads = 0;
// The local path of an iTunes library location ("file://localhost/..." with its escapes and
// character references decoded); empty for a location that is no local file.
QString itunesLocationPath(const QString& location);
// An iTunes library text as a DJ reads it: its character references ("&#38;") decoded; a text
// with a reference that names no character stays as it is.
QString itunesText(const QString& text);

// A track's length in whole milliseconds as the engine measures the file (0 unknown), and
// the sample rate its header names (44100 when it names none).
qint64 browsedTrackLengthMs(const QString& path);
int fileSampleRate(const QString& path);

// Runs one search for the text in the library (the engine's "search:" listing) or in the
// current playlist, its hits into the file list or (toPlaylist) into the playlist list.
void SearchDirectory(const QString& searchString, bool searchPlaylist, bool toPlaylist);

// The search window's handling of a key released in its text, with the window's present
// choices (at first: the library, hits to the file list): Enter searches, a text of three or
// more characters searches while typing (or is handed to the running search), an emptied text
// stops the search and brings back what was shown before.
void searchTextKeyUp(const QString& text, int keyCode);
// Text box number box of the playlist window: when it shows the skin's search field, its keys
// search; F1 to F12 go to the key bindings and Escape to a visible list.
void wireSearchField(QLineEdit& field, int box);
// The search fields take the colour the tag cache's progress gave searchBoxBackColours.
void showSearchBoxColours();

}  // namespace turnova::frmPlaylist
