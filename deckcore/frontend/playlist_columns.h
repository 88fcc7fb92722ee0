#pragma once
// The columns the browser's file and playlist lists can show, and the lists' row formats, kept
// in playlistcolumns.xml in the front end's data folder (the program's support copy is read when
// the user has none). Real XML: values are escaped on write.
//
// Threads: read and written on the front end's main thread only.
#include <string>
#include <vector>

namespace deckcore {

struct PlaylistColumn {
  std::string name;
  std::string id;
  int type = 0;  // 0 normal, 1 integer, 2 float
  bool visibleInPlaylistList[4] = {};
  bool visibleInFileList[4] = {};
  bool load = false;
  std::string defaultLength;
  bool operator==(const PlaylistColumn&) const = default;
};

struct PlaylistColumns {
  // Always starts with the built-in "FileName" column, which is never written.
  std::vector<PlaylistColumn> columns;
  std::string playlistFormat;  // plformat: one format, or two separated by "///"
  std::string browserFormat;   // brformat
};

PlaylistColumn builtInFileNameColumn();

// Appends the built-in column, then those of the text (an empty `col` ends the list).
void readPlaylistColumnsText(const std::string& text, PlaylistColumns& out);
std::string playlistColumnsText(const PlaylistColumns& columns);

// Reads dataFile, else supportFile; neither leaves the built-in column and the formats alone.
void readPlaylistColumnsFile(const std::string& dataFile, const std::string& supportFile, PlaylistColumns& out);
// Written to the data folder's file (temporary file, fsync, rename).
bool writePlaylistColumnsFile(const std::string& dataFile, const PlaylistColumns& columns);

}  // namespace deckcore
