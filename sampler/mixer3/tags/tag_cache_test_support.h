/*
 * Runs a CTagCache against doubles instead of the real engine. The fixture installs one double for
 * folders and one for tag records, and both work on the same FakeEngineState: a test fills it,
 * calls the cache and reads the recorded calls back. The handles given out are addresses inside
 * that state, cast back by later calls, so its containers must not move their elements. Time comes
 * from the fixture's now, and files live in a temporary folder. The doubles go in before a test
 * body runs and come out only after the cache is gone.
 */
#pragma once
// Shared by the tag-cache tests: a recording stand-in for the engine's folder and tag exports
// (folders listed by path, records named by file), an injected clock and a scratch folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <list>
#include <map>
#include <memory>
#include <set>

#include "library/playlist_window.h"
#include "shell/log.h"
#include "shell/shell_test_support.h"
#include "shell/switches.h"
#include "tags/tag_cache.h"
#include "tags/tag_database.h"

// googletest finds this by argument-dependent lookup, which is why it stands outside the
// namespace. Failed comparisons then print readable text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace turnova::tagcachetest {

// One listing of the stand-in engine: its tracks (file paths), sub-folder names, other file
// names and fill progress.
struct FakeFolder {
  std::list<QString> tracks;  // a list: a track's handle is the address of its path
  QStringList subdirs;
  QStringList files;
  // The default means filled at once. A test that sets less makes the cache wait for the folder.
  double progress = 1.0;
  int progressReads = 0;
};

struct FakeEngineState {
  // A map's elements keep their address when others are added, so a folder handle stays good while
  // further paths are asked for.
  std::map<QString, FakeFolder> folders;
  std::set<QString> unlisted;       // paths tc_getFolder answers null for (no tag cache)
  std::map<QString, QString> records;  // tc_getTag's records, by file
  // Both doubles append here, so folder and tag calls appear in the order they were made.
  QStringList calls;
  int foldersWaiting = 0;  // tc_getNbFoldersInQueue
};

class RecordingFolders final : public EngineFolderExports {
 public:
  explicit RecordingFolders(FakeEngineState& s) : s_(s) {}
  int tc_init(const QString& db, const QString& genres) override {
    s_.calls << QStringLiteral("tc_init(%1,%2)").arg(db, genres);
    return 1;
  }
  void tc_setOptions(bool computeLength, bool log) override {
    s_.calls << QStringLiteral("tc_setOptions(%1,%2)").arg(int(computeLength)).arg(int(log));
  }
  void tc_destroy() override { s_.calls << QStringLiteral("tc_destroy()"); }
  int tc_getNbFoldersInQueue() override { return s_.foldersWaiting; }
  void initItunesPlaylists(const QString& file) override { s_.calls << QStringLiteral("initItunesPlaylists(%1)").arg(file); }
  void stopinitItunesPlaylists() override { s_.calls << QStringLiteral("stopinitItunesPlaylists()"); }
  // The call is recorded before the unlisted check, so requests answered with null show up too.
  // The background argument is not recorded.
  void* tc_getFolder(const QString& path, bool, bool firstInQueue, bool refresh) override {
    // A plain request reads "tc_getFolder(/m/a)". A refresh adds ",refresh", and a request that is
    // not first in the queue adds ",queued"; tests filter on these words.
    s_.calls << QStringLiteral("tc_getFolder(%1%2%3)")
                    .arg(path, refresh ? QStringLiteral(",refresh") : QString(),
                         firstInQueue ? QString() : QStringLiteral(",queued"));
    if (s_.unlisted.count(path)) return nullptr;
    // An unknown path gets a new, empty folder with progress 1, so a test need not declare folders
    // whose content does not matter.
    return &s_.folders[path];
  }
  int tcf_getNbTags(void* f) override { return static_cast<int>(folder(f).tracks.size()); }
  // The index counts from 0 and must be below tcf_getNbTags; it is not checked here.
  void* tcf_getTag(void* f, int index) override {
    auto it = folder(f).tracks.begin();
    std::advance(it, index);
    return &*it;
  }
  int tcf_getNbFolders(void* f) override { return static_cast<int>(folder(f).subdirs.size()); }
  QString tcf_getFolder(void* f, int index) override { return folder(f).subdirs.value(index); }
  int tcf_getNbFiles(void* f) override { return static_cast<int>(folder(f).files.size()); }
  QString tcf_getFile(void* f, int index) override { return folder(f).files.value(index); }
  double tcf_getProgress(void* f) override {
    FakeFolder& d = folder(f);
    // A fill that never ends would hang the test: it ends after many polls.
    return ++d.progressReads > 200 ? 1.0 : d.progress;
  }

 private:
  static FakeFolder& folder(void* f) { return *static_cast<FakeFolder*>(f); }
  FakeEngineState& s_;
};

// Records are the addresses of their file paths; every record's title is "title of" + path.
class RecordingRecords final : public EngineTagExports {
 public:
  explicit RecordingRecords(FakeEngineState& s) : s_(s) {}
  void* tc_getTag(const QString& path) override {
    s_.calls << QStringLiteral("tc_getTag(%1)").arg(path);
    // Asking again for a file writes the same text into the same map element, so one path keeps
    // one handle.
    return &(s_.records[path] = path);
  }
  QString tct_getFileName(void* tag) override { return *static_cast<QString*>(tag); }
  std::string tct_getFrame(void* tag, const std::string& id) override {
    return id == "TIT2" ? "title of " + static_cast<QString*>(tag)->toStdString() : std::string();
  }
  // The text is dropped, so a later tct_getFrame still answers the made-up title.
  void tct_setFrame(void*, const std::string&, const QString&) override {}
  std::string tct_getFrameTXXX(void*, const std::string&) override { return {}; }
  std::int64_t tct_getDaysSinceCreation(void*) override { return 0; }
  std::int64_t tct_getFileSize(void*) override { return 0; }
  void tct_ensureComplete(void*) override {}
  void tct_writeTag(void*) override {}

 private:
  FakeEngineState& s_;
};

class TagCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::testApp();
    setEngineFolderExports(std::make_unique<RecordingFolders>(engine));
    setEngineTagExports(std::make_unique<RecordingRecords>(engine));
    setTagCacheClock([this] { return now; });
    // NextDir and the list box are shared by the whole process, so what an earlier test left there
    // is cleared first.
    frmPlaylist::NextDir.clear();
    frmPlaylist::LB2().ClearList();
    frmPlaylist::LB2().Working = false;
    setLogFolder(dir.path());
    logAll = true;
  }
  void TearDown() override {
    // The cache goes first because its destructor closes the tag database through the installed
    // exports. With the doubles already removed, engineFolderExports would build the real engine's
    // and send the call there.
    cache.reset();
    // The clock function holds this fixture's address and must not outlive it.
    setTagCacheClock({});
    setEngineFolderExports(nullptr);
    setEngineTagExports(nullptr);
    frmPlaylist::NextDir.clear();
    setLogFolder(QString());
    logAll = false;
  }
  QString path(const QString& name) const { return dir.path() + u'/' + name; }
  // Makes the parent folders as needed and replaces an existing file. A failed ASSERT_TRUE leaves
  // this helper only; the test goes on, marked as failed.
  void write(const QString& name, const QByteArray& bytes = {}) {
    QDir().mkpath(QFileInfo(path(name)).path());
    QFile f(path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  // A file that cannot be opened reads as empty, the same as an empty file.
  QByteArray read(const QString& name) const {
    QFile f(path(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QString logText() const { return QString::fromUtf8(read(QStringLiteral("log.txt"))); }
  // Without a title no TIT2 frame is set, so the tag carries only its file name.
  static std::shared_ptr<CID3v2Tag> track(const QString& file, const std::string& title = {}) {
    auto t = std::make_shared<CID3v2Tag>();
    t->file = file;
    if (!title.empty()) t->setFrame("TIT2", title);
    return t;
  }
  static QStringList files(CTagCacheDirectory& d) {
    QStringList out;
    for (int i = 1; i <= d.getNbTags(); ++i) out << d.getTag(i)->file;
    return out;
  }

  QTemporaryDir dir;
  FakeEngineState engine;
  // A fixed start that moves only when a test assigns to it, so ages in minutes come out exact.
  QDateTime now{QDate(2026, 3, 1), QTime(20, 0)};
  std::unique_ptr<CTagCache> cache = std::make_unique<CTagCache>();
};

}  // namespace turnova::tagcachetest
