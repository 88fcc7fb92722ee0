// The folder registry, the worker's queue with pre-emption, build threads, file lookups, and
// the stop and resumption of unfinished work. Fills are held by the test where an order
// matters; nothing here depends on how fast the machine is.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "library/cache/library_test_support.h"
#include "library/tags/id3_tag.h"

namespace deckcore {
namespace {

using test::sqlite;
using test::waitFor;
using test::writeTaggedMp3;

// Holds the worker at the start of each fill until the test lets fills through, or until the
// fill's object is asked to stop. A gate that keeps stopped fills too holds the worker where a
// pre-emption left it, so the queue can be read before the worker takes the next folder.
class FillGate {
 public:
  void keepStoppedFills() { opensOnStop_ = false; }
  void attach(TagCache& cache) {
    cache.beforeFill = [this](TagCacheDirectory* folder) { pass(folder); };
  }
  void allow(int fills) {
    std::lock_guard guard(lock_);
    permits_ += fills;
  }
  // The object the worker is held on (waits until it is held).
  TagCacheDirectory* held() {
    TagCacheDirectory* folder = nullptr;
    waitFor([&] {
      std::lock_guard guard(lock_);
      folder = held_;
      return folder != nullptr;
    });
    return folder;
  }
  int fills() {
    std::lock_guard guard(lock_);
    return fills_;
  }
  bool returnedAfterStop() {
    std::lock_guard guard(lock_);
    return returnedAfterStop_;
  }

 private:
  void pass(TagCacheDirectory* folder) {
    {
      std::lock_guard guard(lock_);
      held_ = folder;
      ++fills_;
    }
    bool stopped = false;
    waitFor([&] {
      std::lock_guard guard(lock_);
      if (permits_ > 0) {
        --permits_;
        return true;
      }
      stopped = opensOnStop_ && folder->stopRequested;
      return stopped;
    });
    std::lock_guard guard(lock_);
    held_ = nullptr;
    // The object is still whole when the destruction lets the fill go.
    if (stopped && !folder->path.empty()) returnedAfterStop_ = true;
  }

  bool opensOnStop_ = true;
  std::mutex lock_;
  int permits_ = 0;
  int fills_ = 0;
  TagCacheDirectory* held_ = nullptr;
  bool returnedAfterStop_ = false;
};

class Registry : public testing::Test {
 protected:
  void SetUp() override {
    testing::internal::CaptureStdout();
    db = dir / "tagcache2.db";
    cache = std::make_unique<TagCache>(db);
  }
  void TearDown() override {
    cache.reset();
    const std::string printed = testing::internal::GetCapturedStdout();
    if (HasFailure()) std::fputs(printed.c_str(), stdout);
  }
  // An empty folder of the test, with its registry path.
  std::string folder(const std::string& name) {
    std::filesystem::create_directories(dir / name);
    return dir / name + "/";
  }
  TagCacheDirectory* queue(const std::string& path, bool first = false) {
    return cache->getFolder(path, true, first, false, 0);
  }

  test::ScratchDir dir;
  std::string db;
  std::unique_ptr<TagCache> cache;
  FillGate gate;
};

TEST_F(Registry, QueueOrderAndPreemption) {
  gate.keepStoppedFills();
  gate.attach(*cache);
  TagCacheDirectory* filling = queue(folder("x"));
  ASSERT_EQ(gate.held(), filling);
  const std::string a = folder("a"), b = folder("b"), c = folder("c");
  for (const std::string& path : {a, b, c}) queue(path);
  EXPECT_EQ(cache->queuedPaths(), (std::vector<std::string>{a, b, c}));
  // The third trades places with the first; the folder being filled stops and queues again.
  queue(c, true);
  EXPECT_EQ(cache->queuedPaths(), (std::vector<std::string>{c, b, a, filling->path}));
  EXPECT_TRUE(filling->stopRequested);
  gate.allow(100);
  ASSERT_TRUE(waitFor([&] { return !cache->isBusy(); }));
  EXPECT_EQ(filling->getProgress(), 1.0);  // filled again after its stop
}

TEST_F(Registry, ShortSearchesAreDroppedLongerOnesQueuedAgain) {
  struct Case {
    const char* search;
    bool queuedAgain;
  } cases[] = {{"search:ab", false}, {"search:abcde", true}};
  const std::string other = folder("other");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.search);
    auto own = std::make_unique<TagCache>(dir / (std::string(c.search + 7) + ".db"));
    FillGate searchGate;
    searchGate.keepStoppedFills();
    searchGate.attach(*own);
    TagCacheDirectory* search = own->getFolder(c.search, true, false, false, 0);
    ASSERT_EQ(searchGate.held(), search);
    const int interrupts = search->database->interruptCount.load();
    own->getFolder(other, true, true, false, 0);
    EXPECT_TRUE(search->stopRequested);
    EXPECT_EQ(search->database->interruptCount.load(), interrupts + 1);
    const std::vector<std::string> expected =
        c.queuedAgain ? std::vector<std::string>{other, c.search} : std::vector<std::string>{other};
    EXPECT_EQ(own->queuedPaths(), expected);
    searchGate.allow(100);
    ASSERT_TRUE(waitFor([&] { return !own->isBusy(); }));
  }
}

TEST_F(Registry, ProgressFollowsTheQueue) {
  EXPECT_EQ(cache->getProgress(), 1.0);
  gate.attach(*cache);
  TagCacheDirectory* first = queue(folder("f"));
  ASSERT_EQ(gate.held(), first);
  std::vector<TagCacheDirectory*> queued;
  for (int i = 0; i < 10; ++i) queued.push_back(queue(folder("q" + std::to_string(i))));
  EXPECT_EQ(cache->getNbFoldersInQueue(), 10);
  gate.allow(6);  // the first and five more; the sixth is held
  ASSERT_TRUE(waitFor([&] { return gate.held() == queued[5] && cache->queuedPaths().size() == 4; }));
  EXPECT_DOUBLE_EQ(cache->getProgress(), 0.6);
  EXPECT_EQ(cache->getQueueHighWater(), 10);
  cache->progress = 0.25;
  gate.allow(100);
  ASSERT_TRUE(waitFor([&] { return !cache->isBusy(); }));
  EXPECT_EQ(cache->getProgress(), 0.25);

  // A filled object is handed back as it is.
  const int fills = gate.fills();
  EXPECT_EQ(queue(queued[0]->path), queued[0]);
  EXPECT_TRUE(cache->queuedPaths().empty());
  EXPECT_FALSE(cache->isBusy());
  EXPECT_EQ(gate.fills(), fills);
}

TEST_F(Registry, PathsAreNormalisedAndExact) {
  auto find = [&](const std::string& path) { return cache->getFolder(path, true, false, false, 2); };
  TagCacheDirectory* folderA = find("/m/A");
  EXPECT_EQ(folderA->path, "/m/A/");
  EXPECT_EQ(find("/m/A/"), folderA);
  EXPECT_EQ(find("/m//A//"), folderA);
  EXPECT_NE(find("/m/a"), folderA);
  EXPECT_EQ(find("recurse:recurse:recurse:/songs")->path, "recurse:/songs/");
  EXPECT_EQ(cache->findLoadedFolder("/m/A"), folderA);
  EXPECT_EQ(cache->findLoadedFolder("/m/B"), nullptr);
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"", "/"}, {"/l/x.M3U", "/l/x.M3U"}, {"/l/p.spl", "/l/p.spl"}, {"search:a b", "search:a b"},
               {"vidnest:House", "vidnest:House"}, {"itunes:Library", "itunes:Library/"}};
  for (const Case& c : cases) {
    bool refresh = false;
    EXPECT_EQ(TagCache::normaliseFolderPath(c.in, &refresh), c.out);
  }
}

TEST_F(Registry, FileLookups) {
  const std::string music = folder("music");
  writeTaggedMp3(music + "song.mp3", {{"TIT2", "Song"}});
  std::shared_ptr<CID3v2Tag> tag = cache->getTag(music + "song.mp3");
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->getFrameText("TIT2"), "Song");
  EXPECT_EQ(cache->getTag(music + "song.mp3"), tag);
  EXPECT_EQ(cache->findLoadedFolder(music)->getNbTags(), 1);

  // By file name: in every database, rows of files that are gone skipped, "_" taken literally.
  const std::string gone = folder("gone"), drive = folder("drive"), sub = folder("drive/sub");
  writeTaggedMp3(gone + "x_1.mp3", {{"TIT2", "Gone"}});
  writeTaggedMp3(sub + "x_1.mp3", {{"TIT2", "On the drive"}});
  writeTaggedMp3(sub + "xy1.mp3", {{"TIT2", "Other"}});
  cache->getFolder(gone, false, false, false, 0);
  std::filesystem::remove(gone + "x_1.mp3");
  ASSERT_TRUE(cache->mount(dir / "drive.db", drive, TagCache::DriveAccess::Writable));
  cache->getFolder(sub, false, false, false, 0);
  std::shared_ptr<CID3v2Tag> found = cache->findTagByFileName("/anywhere/x_1.mp3");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->getFrameText("TIT2"), "On the drive");
  EXPECT_EQ(cache->findTagByFileName("x%1.mp3"), nullptr);
  EXPECT_EQ(cache->findTagByFileName(""), nullptr);
}

TEST_F(Registry, BuildKeepsRootsApartAndEndsOnLinkLoops) {
  const std::string underscore = folder("a_b"), other = folder("axb");
  folder("a_b/inner");
  std::filesystem::create_directory_symlink(underscore, underscore + "inner/loop");
  cache->buildTagCache(underscore);
  cache->buildTagCache(other);
  cache->buildTagCache(underscore);
  ASSERT_TRUE(waitFor([&] { return !cache->isBusy(); }));
  EXPECT_EQ(sqlite(db, "SELECT path FROM tagcachefolders ORDER BY ID"), underscore + "\n" + other + "\n");
  // The walk entered a_b/ and inner/ once each; the link led back to a_b/.
  EXPECT_NE(cache->findLoadedFolder(underscore + "inner/"), nullptr);
  EXPECT_EQ(cache->findLoadedFolder(underscore + "inner/loop/inner/"), nullptr);
}

// A tree of 50 folders, one track each.
void makeTree(const std::string& root) {
  for (int i = 0; i < 49; ++i) {
    const std::string folder = root + "d" + std::to_string(i % 7) + (i >= 7 ? "/e" + std::to_string(i) : "") + "/";
    std::filesystem::create_directories(folder);
    test::writeFile(folder + "t.mp3", test::id3Tag(3, 0, test::frame3("TIT2", "\x03t" + std::to_string(i))));
  }
  test::writeFile(root + "t.mp3", test::id3Tag(3, 0, test::frame3("TIT2", "\x03root")));
}

TEST_F(Registry, DestructionSavesUnfinishedWorkAndTheNextRunFinishesIt) {
  const std::string root = folder("tree");
  makeTree(root);
  gate.attach(*cache);
  std::atomic<int> steps{0};
  TagCache* building = cache.get();
  cache->beforeBuildStep = [&](const std::string&) {
    if (++steps == 5) waitFor([&] { return building->buildStopRequested(); });
  };
  cache->buildTagCache(root);
  ASSERT_EQ(gate.held()->path, root);
  ASSERT_TRUE(waitFor([&] { return steps.load() >= 5; }));
  std::vector<std::string> queued = cache->queuedPaths();
  ASSERT_FALSE(queued.empty());
  cache.reset();
  // The destruction waited for the held fill to end.
  EXPECT_TRUE(gate.returnedAfterStop());
  std::string expected = root + "|1\n";
  queued.push_back(root);  // the fill that was stopped
  std::sort(queued.begin(), queued.end());
  for (const std::string& path : queued) expected += path + "|0\n";
  EXPECT_EQ(sqlite(db, "SELECT path, recursive FROM unfinishedfolders ORDER BY recursive DESC, path"), expected);

  cache = std::make_unique<TagCache>(db);
  ASSERT_TRUE(waitFor([&] { return !cache->isBusy(); }));
  EXPECT_EQ(sqlite(db, "SELECT count(*) FROM files"), "50\n");
  EXPECT_EQ(sqlite(db, "SELECT count(*) FROM folders WHERE incomplete=0 AND path LIKE '" + root + "%'"), "50\n");
}

TEST_F(Registry, ReadersPollWhileTheWorkerFillsAThousandFolders) {
  const std::string root = folder("many");
  std::vector<std::string> paths;
  for (int i = 0; i < 1000; ++i) {
    paths.push_back(root + "f" + std::to_string(i) + "/");
    std::filesystem::create_directory(paths.back());
    test::writeFile(paths.back() + "t.mp3", test::id3Tag(3, 0, test::frame3("TIT2", "\x03t" + std::to_string(i))));
  }
  std::mutex listLock;
  std::vector<TagCacheDirectory*> folders;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    size_t texts = 0;
    while (!done) {
      std::vector<TagCacheDirectory*> snapshot;
      {
        std::lock_guard guard(listLock);
        snapshot = folders;
      }
      for (TagCacheDirectory* f : snapshot) {
        texts += static_cast<size_t>(f->getNbTags() + f->getNbFiles() + f->getNbFolders());
        (void)f->getProgress();
        std::lock_guard guard(f->lock);  // texts are copied out under the object's lock
        if (!f->tags.empty()) texts += f->tags[0]->getFrameText("TIT2").size();
        if (!f->files.empty()) texts += f->files[0].size();
      }
      (void)cache->getProgress();
      (void)cache->getNbFoldersInQueue();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(texts, 0u);
  });
  for (const std::string& path : paths) {
    TagCacheDirectory* f = queue(path);
    std::lock_guard guard(listLock);
    folders.push_back(f);
  }
  ASSERT_TRUE(waitFor([&] { return !cache->isBusy(); }));
  done = true;
  reader.join();
  for (TagCacheDirectory* f : folders) {
    ASSERT_EQ(f->getProgress(), 1.0) << f->path;
    ASSERT_EQ(f->getNbTags(), 1) << f->path;
  }
}

}  // namespace
}  // namespace deckcore
