#pragma once
// The engine's tag cache as the main program opens, closes and lists it: the database over
// tagcache2.db in the user's settings folder with the shipped genre list, and the folder
// listings (folders, playlist files, smart lists, cue sheets, drives) the engine fills on its
// own threads. The folder exports are bound by name at first use; tests put a double in
// place with setEngineFolderExports. User-interface thread only.
#include <QString>

#include <memory>

namespace turnova {

// The engine's folder and database exports. A folder handle is pointer-sized and stays valid
// for the whole run; texts come back as program text.
class EngineFolderExports {
 public:
  virtual ~EngineFolderExports() = default;
  virtual int tc_init(const QString& databasePath, const QString& genreListPath) = 0;
  // Compute a missing track length when a folder object adds a file ("Get length when
  // browsing"); write the tag cache's log. After tc_init.
  virtual void tc_setOptions(bool computeLength, bool log) = 0;
  virtual void tc_destroy() = 0;
  virtual void* tc_getFolder(const QString& path, bool background, bool firstInQueue, bool refresh) = 0;
  virtual int tcf_getNbTags(void* folder) = 0;
  virtual void* tcf_getTag(void* folder, int index) = 0;  // index from 0
  virtual int tcf_getNbFolders(void* folder) = 0;
  virtual QString tcf_getFolder(void* folder, int index) = 0;  // a sub-folder's name
  virtual int tcf_getNbFiles(void* folder) = 0;
  virtual QString tcf_getFile(void* folder, int index) = 0;  // an other file's name
  virtual double tcf_getProgress(void* folder) = 0;          // 0 to 1, exactly 1 when filled
  // Folders waiting in the tag cache's build queue.
  virtual int tc_getNbFoldersInQueue() = 0;
  // Starts reading an iTunes library file's playlists in the background (empty: the user's
  // own library file); asks the reader to stop and waits for it.
  virtual void initItunesPlaylists(const QString& libraryFile) = 0;
  virtual void stopinitItunesPlaylists() = 0;
};
EngineFolderExports& engineFolderExports();
// The engine's own, for a test that watches the calls on their way to it.
std::unique_ptr<EngineFolderExports> deckcoreFolderExports();
void setEngineFolderExports(std::unique_ptr<EngineFolderExports> exports);  // null: the engine's again

// Opens the engine's tag cache once (userSettingsDir/tagcache2.db, programFolder/ID3genre.txt).
void InitTagDatabase();
// Closes it when open.
void CloseTagDatabase();
bool tagDatabaseOpen();
// A zero-terminated byte string from the engine as text; empty for null or an empty string.
QString StringFromPtr(const char* bytes);

}  // namespace turnova
