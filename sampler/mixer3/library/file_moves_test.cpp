// Moving and deleting listed tracks in temporary folders, the decks over the recording engine:
// the picture follows only a moved track, nothing is ever replaced, streaming decks come back
// where they were, the lists and the waiting tags follow the new path, and a delete asks first.
#include "library/file_moves.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <memory>

#include "decks/deck_operations.h"
#include "decks/deck_test_support.h"
#include "library/playlist_window.h"
#include "platform/forms/prompter.h"
#include "tags/id3v2_tag.h"
#include "tags/tag_cache.h"
#include "tests/support/home_trash.h"

namespace turnova {
namespace {

namespace pf = tnv::platform;
using frmPlaylist::LB1;
using frmPlaylist::LB2;

class FileMovesTest : public testing::DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    pf::setPrompter(&prompter);
  }
  void TearDown() override {
    pf::setPrompter(nullptr);
    DeckTest::TearDown();
  }
  QByteArray bytes(const QString& path) { return testing::readAll(path); }
  QStringList rows(CustomListBox& list) {
    QStringList files;
    for (int row = 1; row <= list.NumberOfItems; ++row) files << list.GetItemByColumnName(row, "FileName");
    return files;
  }
  void addRow(CustomListBox& list, const QString& file) {
    auto tag = std::make_shared<CID3v2Tag>();
    tag->file = file;
    AddMp3ByTag(tag, &list == &LB1() ? 1 : 2, true, false, -1);
  }
  // A deck streaming the file at a position and pitch, playing or paused.
  void streamOn(int deck, const QString& file, double positionMs, float pitch, bool playing) {
    DeckState& d = players[static_cast<std::size_t>(deck)];
    d.fileName = file;
    d.tag->file = file;
    d.sourceKind = kSourceStreamed;
    d.loadedMarker = kLoadedMarker;
    d.pitch = pitch;
    d.paused = !playing;
    scriptTrack(deck, 180);
    engine.parameters[{deck, 0, 0}] = playing ? 1 : 0;           // play state
    engine.parameters[{deck, 1, 0}] = positionMs * 44.1;          // position in frames
  }

  pf::ScriptedPrompter prompter;
};

TEST_F(FileMovesTest, ThePictureFollowsOnlyAMovedTrackAndNeverReplacesOne) {
  const QString a = makeFile("src/a.mp3", 10), picture = makeFile("src/a.jpg", 3);
  QDir().mkpath(dir.path() + "/dst");
  frmPlaylist::PL_MoveFile(a, dir.path() + "/dst/a.mp3");
  EXPECT_TRUE(QFileInfo(dir.path() + "/dst/a.mp3").isFile());
  EXPECT_TRUE(QFileInfo(dir.path() + "/dst/a.jpg").isFile());
  EXPECT_FALSE(QFileInfo::exists(picture));

  // A picture already there stays, and so does the old one; .jpeg is found without .jpg.
  const QString b = makeFile("src/b.mp3", 10), bPicture = makeFile("src/b.jpg", 3);
  makeFile("dst/b.jpg", 7);
  frmPlaylist::PL_MoveFile(b, dir.path() + "/dst/b.mp3");
  EXPECT_EQ(QFileInfo(dir.path() + "/dst/b.jpg").size(), 7);
  EXPECT_TRUE(QFileInfo(bPicture).isFile());
  const QString c = makeFile("src/c.mp3", 10);
  makeFile("src/c.jpeg", 4);
  frmPlaylist::PL_MoveFile(c, dir.path() + "/dst/c.mp3");
  EXPECT_EQ(QFileInfo(dir.path() + "/dst/c.jpeg").size(), 4);

  // Onto an existing file: refused with a message, both files as they were, the picture stays.
  const QString d = makeFile("src/d.mp3", 10), dPicture = makeFile("src/d.jpg", 3);
  const QString taken = makeFile("dst/d.mp3", 20);
  prompter.answer(pf::PromptAnswer::Ok);
  frmPlaylist::PL_MoveFile(d, taken);
  EXPECT_EQ(bytes(d), QByteArray(10, 'x'));
  EXPECT_EQ(bytes(taken), QByteArray(20, 'x'));
  EXPECT_TRUE(QFileInfo(dPicture).isFile());
  EXPECT_FALSE(QFileInfo::exists(dir.path() + "/dst/d.jpg"));
  ASSERT_EQ(prompter.asked().size(), 1u);
  EXPECT_EQ(prompter.asked()[0].caption, "Error Moving file");

  // Onto its own path: nothing.
  frmPlaylist::PL_MoveFile(d, d);
  EXPECT_TRUE(QFileInfo(d).isFile());
  EXPECT_EQ(prompter.asked().size(), 1u);
}

TEST_F(FileMovesTest, AMoveAcrossFileSystemsCopiesThenRemoves) {
  const QString shm = "/dev/shm";
  if (!QFileInfo(shm).isDir()) GTEST_SKIP() << "no /dev/shm";
  QTemporaryDir tmpfs(shm + "/tnv-move-XXXXXX");
  ASSERT_TRUE(tmpfs.isValid());
  const QString source = tmpfs.path() + "/t.mp3";
  QFile f(source);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray(4096, 'm'));
  f.close();
  const QString dest = dir.path() + "/t.mp3";
  frmPlaylist::PL_MoveFile(source, dest);
  EXPECT_FALSE(QFileInfo::exists(source));
  EXPECT_EQ(bytes(dest), QByteArray(4096, 'm'));
}

TEST_F(FileMovesTest, DecksListsAndWaitingTagsFollowTheMove) {
  const QString a = makeFile("src/a.mp3", 10), dest = dir.path() + "/dst/a.mp3";
  QDir().mkpath(dir.path() + "/dst");
  streamOn(0, a, 61500, 2.5f, true);
  streamOn(1, a, 3000, 0.0f, false);
  DeckState& whole = players[2];
  whole.fileName = a;
  whole.tag->file = a;
  whole.sourceKind = kSourceWholeFile;
  whole.loadedMarker = kLoadedMarker;
  engine.parameters[{2, 0, 0}] = 1;
  addRow(LB1(), a);
  addRow(LB1(), dir.path() + "/other.mp3");
  addRow(LB1(), a);
  addRow(LB2(), a);
  auto waiting = std::make_shared<CID3v2Tag>();
  waiting->file = a;
  pendingTags.push_back(waiting);
  engine.takeLog();

  frmPlaylist::PL_MoveFile(a, dest);
  ASSERT_TRUE(QFileInfo(dest).isFile());

  // The playing streaming deck plays on from where it was at its pitch; the paused one is
  // reloaded and stays paused; the deck holding the file whole was not touched.
  EXPECT_EQ(players[0].fileName, dest);
  EXPECT_EQ(deckIsStopped(0), 0);
  EXPECT_NEAR(deckGetSongPosition(0), 61500, 1);
  EXPECT_FLOAT_EQ(players[0].pitch, 2.5f);
  EXPECT_EQ(players[1].fileName, dest);
  EXPECT_EQ(deckIsStopped(1), 1);
  EXPECT_EQ(players[2].fileName, dest);
  EXPECT_EQ(players[2].tag->file, dest);
  EXPECT_EQ(deckIsStopped(2), 0);
  const QStringList loads = engine.callsTo({"dsp_asio_setPlayer2", "dsp_asio_closePlayer", "dsp_asio_destroyPlayer"});
  for (const QString& call : loads) EXPECT_FALSE(call.contains("(2,")) << call.toStdString();
  EXPECT_TRUE(loads.join('|').contains(dest)) << loads.join('|').toStdString();

  EXPECT_EQ(rows(LB1()), (QStringList{dir.path() + "/other.mp3", dest, dest}));
  EXPECT_TRUE(rows(LB2()).isEmpty());
  for (const auto& tag : pendingTags) EXPECT_EQ(tag->file, dest);
}

// Two names that differ only in case are two files: moving or deleting a.mp3 leaves A.mp3, its
// rows, its waiting tag edits and the decks holding it alone; a rename of the case alone is made.
TEST_F(FileMovesTest, ANameDifferingOnlyInCaseIsAnotherFile) {
  const QString a = makeFile("src/a.mp3", 10), upper = makeFile("src/A.mp3", 20), dest = dir.path() + "/dst/a.mp3";
  QDir().mkpath(dir.path() + "/dst");
  DeckState& whole = players[0];
  whole.fileName = upper;
  whole.tag->file = upper;
  whole.sourceKind = kSourceWholeFile;
  whole.loadedMarker = kLoadedMarker;
  engine.parameters[{0, 0, 0}] = 1;
  streamOn(1, upper, 30000, 1.5f, true);
  addRow(LB1(), upper);
  addRow(LB1(), a);
  addRow(LB2(), upper);
  addRow(LB2(), a);
  auto waiting = std::make_shared<CID3v2Tag>();
  waiting->file = upper;
  pendingTags.push_back(waiting);
  engine.takeLog();
  const auto upperLeftAlone = [&](const char* after) {
    SCOPED_TRACE(after);
    EXPECT_EQ(bytes(upper), QByteArray(20, 'x'));
    EXPECT_EQ(players[0].fileName, upper);
    EXPECT_EQ(players[0].tag->file, upper);
    EXPECT_EQ(deckIsStopped(0), 0);
    EXPECT_EQ(players[1].fileName, upper);
    EXPECT_EQ(deckIsStopped(1), 0);
    EXPECT_NEAR(deckGetSongPosition(1), 30000, 1);
    EXPECT_EQ(waiting->file, upper);
    EXPECT_TRUE(rows(LB1()).contains(upper));
    EXPECT_TRUE(rows(LB2()).contains(upper));
    const QStringList closes = engine.callsTo({"dsp_asio_closePlayer", "dsp_asio_destroyPlayer"});
    EXPECT_TRUE(closes.isEmpty()) << closes.join('|').toStdString();
  };

  frmPlaylist::PL_MoveFile(a, dest);
  ASSERT_TRUE(QFileInfo(dest).isFile());
  EXPECT_FALSE(QFileInfo::exists(a));
  upperLeftAlone("the move");
  EXPECT_EQ(rows(LB1()), (QStringList{upper, dest}));

  auto trash = std::make_unique<tnv::testing::HomeTrashIn>((dir.path() + "/xdg").toStdString());
  QDir().mkpath(dir.path() + "/xdg");
  const QString again = makeFile("src/a.mp3", 10);
  addRow(LB2(), again);
  LB2().setSelectedItem(LB2().NumberOfItems);
  prompter.answer(pf::PromptAnswer::Yes);
  frmPlaylist::PL_DeleteFile(again);
  trash.reset();
  EXPECT_FALSE(QFileInfo::exists(again));
  upperLeftAlone("the delete");

  // A rename that changes only the case is made (the file system tells the names apart).
  const QString b = makeFile("src/b.mp3", 10);
  frmPlaylist::PL_MoveFile(b, dir.path() + "/src/B.mp3");
  EXPECT_TRUE(QFileInfo(dir.path() + "/src/B.mp3").isFile());
  EXPECT_FALSE(QFileInfo::exists(b));
}

TEST_F(FileMovesTest, AFailedMoveBringsTheStreamingDeckBack) {
  const QString a = makeFile("src/a.mp3", 10);
  streamOn(0, a, 42000, -1.0f, true);
  prompter.answer(pf::PromptAnswer::Ok);
  frmPlaylist::PL_MoveFile(a, dir.path() + "/no/such/folder/a.mp3");
  EXPECT_TRUE(QFileInfo(a).isFile());
  EXPECT_EQ(players[0].fileName, a);
  EXPECT_EQ(deckIsStopped(0), 0);
  EXPECT_NEAR(deckGetSongPosition(0), 42000, 1);
  EXPECT_FLOAT_EQ(players[0].pitch, -1.0f);
  ASSERT_EQ(prompter.asked().size(), 1u);
}

TEST_F(FileMovesTest, ADeleteAsksFirstAndGoesToTheTrash) {
  auto trash = std::make_unique<tnv::testing::HomeTrashIn>((dir.path() + "/xdg").toStdString());
  QDir().mkpath(dir.path() + "/xdg");
  const QString a = makeFile("a.mp3", 10), b = makeFile("b.mp3", 10);
  streamOn(0, a, 5000, 0.0f, true);
  addRow(LB2(), b);
  addRow(LB2(), a);
  addRow(LB2(), a);
  addRow(LB1(), a);
  addRow(LB1(), b);
  addRow(LB1(), a);
  LB2().setSelectedItem(3);
  LB2().setSelectedItem(2, true);
  LB2().setSelectedItem(1, true);

  // "No": the file, its rows and the playing deck stay as they are.
  prompter.answer(pf::PromptAnswer::No);
  engine.takeLog();
  frmPlaylist::PL_DeleteFile(a);
  EXPECT_TRUE(QFileInfo(a).isFile());
  EXPECT_EQ(rows(LB2()).size(), 3);
  EXPECT_EQ(players[0].fileName, a);
  ASSERT_TRUE(players[0].tag);
  EXPECT_EQ(players[0].tag->file, a);
  EXPECT_EQ(deckIsStopped(0), 0);
  EXPECT_TRUE(engine.callsTo({"dsp_asio_closePlayer"}).isEmpty());

  // "Yes": into the trash with its record; the first selected row of the file leaves the file
  // list, every row of it the playlist.
  prompter.answer(pf::PromptAnswer::Yes);
  frmPlaylist::PL_DeleteFile(a);
  EXPECT_FALSE(QFileInfo::exists(a));
  EXPECT_TRUE(QFileInfo(dir.path() + "/xdg/Trash/files/a.mp3").isFile());
  EXPECT_TRUE(QFileInfo(dir.path() + "/xdg/Trash/info/a.mp3.trashinfo").isFile());
  EXPECT_EQ(rows(LB2()), (QStringList{b, a}));
  EXPECT_EQ(rows(LB1()), QStringList{b});
  EXPECT_TRUE(players[0].fileName.isEmpty());
}

}  // namespace
}  // namespace turnova
