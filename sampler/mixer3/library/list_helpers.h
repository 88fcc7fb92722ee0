#pragma once
// Shared helpers of the library lists: colour and genre of tracks written into their tags and
// shown on their rows, files moved to the trash or to another folder, which file names are
// playable, the fixed playlist files prepared at start-up, and the track lengths of an audio CD.
// (AddMp3ByTag, which adds a track's row, is declared with the playlist window.)
// User-interface thread only.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

#include "shell/genre_colors.h"  // genreColors, which the rows take their genre's colour from

namespace turnova {

// Writes the colour name (an empty name clears it) into the user text frame "Color" of each
// file's tags (files joined by "|||") and recolours their rows.
void setSongColor(const QString& files, const QString& colorName);
// Writes the genre into the file's tags ("TCON") and gives its rows the genre's colour.
void setSongGenre(const QString& file, const QString& genre);
// Moves the files to the user's trash; the files that could not be moved.
QStringList deleteFiles(const QStringList& files);
// Moves the files into the folder, never over an existing file; the files that were not moved.
QStringList moveFiles(const QStringList& files, const QString& folder);
// Whether a file name is one the decks can play: the engine decodes its type, or it is a cue
// sheet, a tracker module the engine reads, or a link file ("mp3lnk").
bool isSupportedAudioFile(const QString& path);
// Start-up: the playlist shown first, and the loaded-songs and wait lists created when missing.
void initPlaylistFiles();
// Once the program is up: the playlist list shows the last session's list (current.m3u), its
// window shown or not, unless something was opened into it already.
void openStartPlaylist();
// The tracks of the audio CD in a drive (its device path or an image): count, and lengths in ms
// at 1..count of a 1-based array of 100 entries.
void getLengthFromFile(const QString& drive, int& count, std::vector<int>& lengths);

}  // namespace turnova

namespace turnova::frmPlaylist {
// Adds the tracks of a folder (with its sub-folders when recursive) to the playlist, or to the
// record case the file list shows while the playlist is hidden.
void addDirectory(const QString& folder, bool recursive);
}  // namespace turnova::frmPlaylist
