/*
 * Passes the program's folder and database calls on to the engine, turning Qt strings and bools
 * into the forms its functions take and its byte strings back into QString. Callers reach the
 * exports through engineFolderExports, which builds the engine's own set at first use unless
 * another has been installed. InitTagDatabase and CloseTagDatabase keep one open flag beside it.
 * Neither the flag nor the installed exports have a lock, so all calls belong on one thread.
 */
#include "tags/tag_database.h"

#include <cstring>
#include <string>

#include "deckcore/itunes.h"
#include "deckcore/tag_cache.h"
#include "shell/deckcore_binding.h"
#include "shell/engine_texts.h"
#include "shell/folders.h"

TNV_DECKCORE_IMPORT(tc_init)
TNV_DECKCORE_IMPORT(tc_setOptions)
TNV_DECKCORE_IMPORT(tc_destroy)
TNV_DECKCORE_IMPORT(tc_getFolder)
TNV_DECKCORE_IMPORT(tc_getNbFoldersInQueue)
TNV_DECKCORE_IMPORT(tcf_getNbTags)
TNV_DECKCORE_IMPORT(tcf_getTag)
TNV_DECKCORE_IMPORT(tcf_getNbFolders)
TNV_DECKCORE_IMPORT(tcf_getFolder)
TNV_DECKCORE_IMPORT(tcf_getNbFiles)
TNV_DECKCORE_IMPORT(tcf_getFile)
TNV_DECKCORE_IMPORT(tcf_getProgress)
TNV_DECKCORE_IMPORT(initItunesPlaylists)
TNV_DECKCORE_IMPORT(stopinitItunesPlaylists)

namespace turnova {

namespace {

// The flag is separate from the installed exports: replacing them while the database is open
// leaves it set, and the later tc_destroy goes to the new ones.
bool databaseOpen = false;

// True is passed as -1, with all bits set, and false as 0.
int flag(bool on) { return on ? -1 : 0; }

class DeckcoreFolderExports final : public EngineFolderExports {
 public:
  int tc_init(const QString& databasePath, const QString& genreListPath) override {
    // The copies must live until the call returns, since raw pointers into them are passed. The
    // lengths count UTF-16 units, not bytes, so a character outside the basic plane counts as two.
    const std::u16string db = databasePath.toStdU16String(), genres = genreListPath.toStdU16String();
    return dc::tc_init(db.c_str(), static_cast<std::int32_t>(db.size()), genres.c_str(),
                       static_cast<std::int32_t>(genres.size()));
  }
  void tc_setOptions(bool computeLength, bool log) override { dc::tc_setOptions(flag(computeLength), flag(log)); }
  void tc_destroy() override { dc::tc_destroy(); }
  void* tc_getFolder(const QString& path, bool background, bool firstInQueue, bool refresh) override {
    const std::u16string p = path.toStdU16String();
    return dc::tc_getFolder(p.c_str(), static_cast<std::int32_t>(p.size()), flag(background), flag(firstInQueue),
                            flag(refresh));
  }
  int tc_getNbFoldersInQueue() override { return dc::tc_getNbFoldersInQueue(); }
  int tcf_getNbTags(void* folder) override { return dc::tcf_getNbTags(folder); }
  void* tcf_getTag(void* folder, int index) override { return dc::tcf_getTag(folder, index); }
  int tcf_getNbFolders(void* folder) override { return dc::tcf_getNbFolders(folder); }
  QString tcf_getFolder(void* folder, int index) override {
    // The engine fills in the length beside the returned pointer, and both are needed to make the
    // text.
    std::int32_t length = 0;
    const char* text = dc::tcf_getFolder(folder, index, &length);
    return getEngineString(text, length, false);
  }
  int tcf_getNbFiles(void* folder) override { return dc::tcf_getNbFiles(folder); }
  QString tcf_getFile(void* folder, int index) override {
    std::int32_t length = 0;
    const char* text = dc::tcf_getFile(folder, index, &length);
    return getEngineString(text, length, false);
  }
  double tcf_getProgress(void* folder) override { return dc::tcf_getProgress(folder); }
  // Unlike the paths above, this one goes as zero-terminated UTF-8 without a length.
  void initItunesPlaylists(const QString& libraryFile) override {
    // An empty name reads the user's own library file.
    const QByteArray path = libraryFile.toUtf8();
    dc::initItunesPlaylists(libraryFile.isEmpty() ? nullptr : path.constData());
  }
  void stopinitItunesPlaylists() override { dc::stopinitItunesPlaylists(); }
};

// Never destroyed: the tag cache closes the engine's from its own destructor, at exit too.
std::unique_ptr<EngineFolderExports>& installed() {
  static auto* exports = new std::unique_ptr<EngineFolderExports>;
  return *exports;
}

}  // namespace

std::unique_ptr<EngineFolderExports> deckcoreFolderExports() { return std::make_unique<DeckcoreFolderExports>(); }

// The reference is good only until the next setEngineFolderExports, which destroys the object
// behind it, so fetch it anew for each use.
EngineFolderExports& engineFolderExports() {
  auto& e = installed();
  if (!e) e = deckcoreFolderExports();
  return *e;
}

// Null just empties the slot; the engine's own exports are built again when next asked for.
void setEngineFolderExports(std::unique_ptr<EngineFolderExports> exports) { installed() = std::move(exports); }

// Both folders must be set before the first call, because the paths are put together here and
// later calls return at once until the database is closed.
void InitTagDatabase() {
  if (databaseOpen) return;
  engineFolderExports().tc_init(userSettingsDir + QStringLiteral("/tagcache2.db"),
                                programFolder + QStringLiteral("/ID3genre.txt"));
  databaseOpen = true;
}

void CloseTagDatabase() {
  if (!databaseOpen) return;
  engineFolderExports().tc_destroy();
  // Clearing the flag lets a later InitTagDatabase open the database again.
  databaseOpen = false;
}

bool tagDatabaseOpen() { return databaseOpen; }

QString StringFromPtr(const char* bytes) {
  if (!bytes) return {};
  // The bytes must end in a zero, as no length comes with them.
  const size_t length = std::strlen(bytes);
  return length == 0 ? QString() : decodeAnsiText(QByteArrayView(bytes, static_cast<qsizetype>(length)));
}

}  // namespace turnova
