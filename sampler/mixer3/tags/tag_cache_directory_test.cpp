// Folder objects: engine-backed over the engine itself, program-held lists moved, swapped and
// sorted, the program's own folder scan, and folder covers.
#include "tags/tag_cache_directory.h"

#include <QImage>

#include <filesystem>

#include "deckcore/utils/test_support.h"
#include "skin/picture.h"
#include "tags/tag_cache_test_support.h"

namespace turnova::tagcachetest {
namespace {

using FolderObject = TagCacheTest;

// Reads by position from 1, as getTag counts. The result is dereferenced unchecked, which holds
// because getTag gives null only outside 1 to getNbTags() for entries added as these tests add
// them.
std::vector<std::string> titles(CTagCacheDirectory& d) {
  std::vector<std::string> out;
  for (int i = 1; i <= d.getNbTags(); ++i) out.push_back(d.getTag(i)->getFrameText("TIT2"));
  return out;
}
// Kept apart from titles() so that a test can tell whether the order numbers travelled with the
// entries or stayed with the positions.
std::vector<int> orders(CTagCacheDirectory& d) {
  std::vector<int> out;
  for (int i = 1; i <= d.getNbTags(); ++i) out.push_back(d.getOrder(i));
  return out;
}

TEST_F(FolderObject, ProgramHeldEntriesMoveAndSwap) {
  struct Case {
    const char* what;
    std::function<void(CTagCacheDirectory&)> op;
    std::vector<std::string> titles;
    std::vector<int> orders;
  };
  // MoveItem erases first and inserts into the shortened list: for 1 to 3, taking A out leaves B,
  // C, and inserting at index 2 gives B, C, A. The order vector is not touched, whereas SwapItem
  // exchanges both vectors. In the last case item 0 and position 4 of 3 fail the range checks, so
  // both calls return with nothing changed.
  const Case cases[] = {
      {"move 3 to 1", [](CTagCacheDirectory& d) { d.MoveItem(3, 1); }, {"C", "A", "B"}, {1, 2, 3}},
      {"move 1 to 3", [](CTagCacheDirectory& d) { d.MoveItem(1, 3); }, {"B", "C", "A"}, {1, 2, 3}},
      {"swap 1 and 3", [](CTagCacheDirectory& d) { d.SwapItem(1, 3); }, {"C", "B", "A"}, {3, 2, 1}},
      {"out of range", [](CTagCacheDirectory& d) { d.MoveItem(0, 2); d.SwapItem(1, 4); }, {"A", "B", "C"}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new object for each case, because order numbers go on from nextOrder_ and would not start
    // at 1 again in a reused one.
    CTagCacheDirectory d;
    for (const char* t : {"A", "B", "C"}) d.addTag(track(QStringLiteral("/m/%1.mp3").arg(t), t));
    c.op(d);
    EXPECT_EQ(titles(d), c.titles);
    EXPECT_EQ(orders(d), c.orders);
  }
}

TEST_F(FolderObject, SortComparesNumbersAsNumbersAndElseAsText) {
  struct Case {
    std::string frame;
    std::vector<std::string> values, sorted;
    bool inverted;
  };
  // A tempo above 500 is divided by 10 until it no longer is, so 1280 compares as 128: after 127.5
  // but before 129. As text "10" would come before "5", so the first TYER case holds only with
  // numeric comparison. "10a" is no number, which makes the whole pair compare as text, and "1"
  // precedes "5".
  const Case cases[] = {
      {"TBPM", {"1280", "127.5"}, {"127.5", "1280"}, false},  // 1280 counts as 128
      {"TBPM", {"1280", "129"}, {"1280", "129"}, false},
      {"TYER", {"10", "5"}, {"5", "10"}, false},
      {"TYER", {"5", "10a"}, {"10a", "5"}, false},  // one text: both compare as text
      {"TIT2", {"b", "C", "a"}, {"C", "b", "a"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame + " " + c.values[0]);
    CTagCacheDirectory d;
    for (const auto& v : c.values) {
      auto t = track("/m/" + QString::fromStdString(v));
      t->setFrame(c.frame, v);
      d.addTag(t);
    }
    d.Sort(c.frame, c.inverted);
    std::vector<std::string> got;
    // Reads the stored text back: the scaling of tempos serves the comparison alone, so "1280"
    // must come out unchanged.
    for (int i = 1; i <= d.getNbTags(); ++i) got.push_back(d.getTag(i)->getFrameText(c.frame));
    EXPECT_EQ(got, c.sorted);
  }
  CTagCacheDirectory d;
  for (const char* t : {"A", "B", "C"}) d.addTag(track(QStringLiteral("/m/%1").arg(t), t));
  // The swap carries the numbers along, giving C, B, A with 3, 2, 1. Sorting by "Order" can
  // therefore restore the first arrangement, which it could not after MoveItem.
  d.SwapItem(1, 3);
  d.Sort("Order", false);
  EXPECT_EQ(titles(d), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(FolderObject, TheScanSortsFoldersKeepsPicturesAndSkipsDotFiles) {
  for (const char* f : {"a.mp3", "b.wav", "c.jpg", "d.JPEG", "e.txt", ".hidden.mp3"}) write(QStringLiteral("t/") + f);
  for (const char* f : {"beta", "Alpha", "gamma", ".git"}) QDir().mkpath(path(QStringLiteral("t/") + f));
  CTagCacheDirectory d;
  d.setPath(path("t"));
  // With only a path set there is no engine handle, so this takes the program-held branch: the
  // lists start empty and the scan fills them.
  d.checkForUpdates(nullptr);
  EXPECT_EQ(d.getNbSubdirs(), 3);
  EXPECT_EQ(QStringList({d.getSubDir(1), d.getSubDir(2), d.getSubDir(3)}), (QStringList{"Alpha", "beta", "gamma"}));
  // Only sub-folders are sorted by the scan. Pictures keep the order of the directory iterator,
  // which is unspecified, so they are sorted here before comparing.
  QStringList pictures{d.getFile(1), d.getFile(2)};
  pictures.sort();
  EXPECT_EQ(d.getNbFiles(), 2);
  EXPECT_EQ(pictures, (QStringList{path("t/c.jpg"), path("t/d.JPEG")}));
  // The expected order is taken from an iteration of the same unchanged folder, since no fixed
  // order of the two tracks can be assumed.
  QStringList scanOrder;
  for (const auto& e : std::filesystem::directory_iterator(path("t").toStdString())) {
    const QString name = QString::fromStdString(e.path().filename().string());
    if (name == "a.mp3" || name == "b.wav") scanOrder << path("t/") + name;
  }
  EXPECT_EQ(files(d), scanOrder);
  EXPECT_EQ(orders(d), (std::vector<int>{1, 2}));
}

TEST_F(FolderObject, CoversPreferNamedPicturesAndAreCachedPerBox) {
  const auto picture = [&](const QString& name, int w, int h) {
    QDir().mkpath(QFileInfo(path(name)).path());
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    // A failed assertion here leaves only the lambda, not the test, and the lambda must return
    // void for it to compile.
    ASSERT_TRUE(image.save(path(name)));
  };
  struct Case {
    const char* what;
    std::vector<std::pair<QString, QSize>> pictures;
    int width;  // of the 100 x 100 cover, which tells the picture chosen
  };
  // Fitted into 100 x 100, a 10 x 20 picture becomes 50 wide, while 10 x 10 and 20 x 10 ones
  // become 100 wide.
  const Case cases[] = {
      {"front.png is no cover type", {{"front.png", {10, 10}}, {"back.jpg", {20, 10}}}, 100},
      {"first named one", {{"Front.jpg", {10, 20}}, {"folder.jpg", {10, 10}}}, 50},
      {"folder's own name", {{"x.jpg", {20, 10}}, {"C3.jpg", {10, 20}}}, 50},
      {"a .jpeg alone", {{"cover.jpeg", {20, 10}}}, 100},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Folders are numbered by the position of the case, and C3.jpg matches its folder's name only
    // while its case is the third. Keep the two in step when adding cases.
    const QString folder = QStringLiteral("c%1").arg(++n);
    CTagCacheDirectory d;
    d.setPath(path(folder));
    for (const auto& [name, size] : c.pictures) {
      picture(folder + u'/' + name, size.width(), size.height());
      d.addFile(path(folder + u'/' + name));
    }
    const auto cover = d.getPicture(100, 100, QString());
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(cover->right, c.width);
  }

  // Smaller than the box, so it is enlarged: 50 x 25 doubles to 100 x 50 with its proportions
  // kept.
  picture("art/small.jpg", 50, 25);
  QDir().mkpath(path("cache"));
  CTagCacheDirectory d;
  d.setPath(path("art"));
  d.addFile(path("art/small.jpg"));
  const auto cover = d.getPicture(100, 100, path("cache"));
  ASSERT_NE(cover, nullptr);
  EXPECT_EQ(cover->right, 100);
  EXPECT_EQ(cover->bottom, 50);
  EXPECT_TRUE(QFileInfo::exists(path("cache/") + CTagCache::generateNameFromDirectory(path("art")) + "small_100_100.jpg"));
  EXPECT_EQ(d.getPicture(100, 100, path("cache")), cover);  // made once per height

  CTagCacheDirectory none;
  EXPECT_EQ(none.getPicture(100, 100, QString()), nullptr);
}

// The engine itself lists a folder the test made.
TEST_F(FolderObject, EngineBackedObjectsShowWhatTheEngineLists) {
  setEngineFolderExports(nullptr);
  setEngineTagExports(nullptr);
  QDir().mkpath(path("e/sub"));
  for (const char* f : {"one.wav", "two.wav"})
    deckcore::test::runCommand("sox -n -r 44100 -c 2 -b 16 '" + path(QStringLiteral("e/") + f).toStdString() +
                               "' synth 0.2 sine 440");
  QImage(4, 4, QImage::Format_RGB32).save(path("e/cover.jpg"));
  EngineFolderExports& engine = engineFolderExports();
  // The cache must be open before initFromDB, which returns false when tc_getFolder gives no
  // handle.
  ASSERT_EQ(engine.tc_init(path("tagcache2.db"), QString()), 1);
  {
    CTagCacheDirectory d;
    ASSERT_TRUE(d.initFromDB(path("e"), 0, 100, nullptr));
    void* h = d.getDirPtr();
    ASSERT_NE(h, nullptr);
    // initFromDB also returns true when its wait is cut short by another folder request or by
    // quitting, so a finished fill is checked separately.
    ASSERT_EQ(engine.tcf_getProgress(h), 1.0);
    ASSERT_EQ(d.getNbTags(), engine.tcf_getNbTags(h));
    EXPECT_EQ(d.getNbTags(), 2);
    for (int i = 1; i <= d.getNbTags(); ++i) {
      const auto first = d.getTag(i);
      void* record = engine.tcf_getTag(h, i - 1);
      EXPECT_EQ(first->engineTagPtr(), record);
      // The first getTag makes the object and later calls rebind that same object to the engine's
      // record, so the pointers must be equal.
      EXPECT_EQ(d.getTag(i), first);
      EXPECT_EQ(first->engineTagPtr(), engine.tcf_getTag(h, i - 1));
      EXPECT_EQ(first->file, engineTagExports().tct_getFileName(record));
      EXPECT_TRUE(first->file == path("e/one.wav") || first->file == path("e/two.wav")) << first->file.toStdString();
      EXPECT_EQ(first->getFrameText("TIT2"), engineTagExports().tct_getFrame(record, "TIT2"));
      EXPECT_EQ(d.getOrder(i), i);
    }
    ASSERT_EQ(d.getNbSubdirs(), engine.tcf_getNbFolders(h));
    ASSERT_EQ(d.getNbSubdirs(), 1);
    EXPECT_EQ(d.getSubDir(1), "sub");
    ASSERT_EQ(d.getNbFiles(), engine.tcf_getNbFiles(h));
    QStringList listed;
    for (int i = 1; i <= d.getNbFiles(); ++i) {
      EXPECT_EQ(d.getFile(i), path("e/") + engine.tcf_getFile(h, i - 1));
      listed << d.getFile(i);
    }
    EXPECT_TRUE(listed.contains(path("e/cover.jpg")));
  }
  // Comes after the block above has ended, so that no folder object still holds a handle when the
  // engine's cache goes away.
  engine.tc_destroy();
}

}  // namespace
}  // namespace turnova::tagcachetest
