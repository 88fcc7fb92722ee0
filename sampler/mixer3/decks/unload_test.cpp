/*
 * Checks what unloading a deck leaves behind: the frames written to the tag, the queue of pending
 * tags, the loaded-songs playlist and the engine calls. A typical test loads a deck, edits its
 * state as a user would, closes it and looks at these. The fixture replaces the reading of tag
 * files with a map, so a test decides what a file holds, and the test clock decides how long a
 * track was loaded.
 */
#include "decks/deck_operations.h"
#include "decks/deck_test_support.h"

namespace turnova {
namespace {

using testing::DeckTest;

class UnloadTest : public DeckTest {
 protected:
  // Loads a file whose tag the test keeps; every file read gives that file's own tag object.
  std::shared_ptr<CID3v2Tag> load(int deck, const QString& file) {
    // The scripted length is 180 seconds, which comes back as 180000 in the TLEN frame.
    scriptTrack(deck, 180);
    players[static_cast<size_t>(deck)].fileName = file;
    LoadSong(deck, 0, 1);
    return players[static_cast<size_t>(deck)].tag;
  }
  void play(int deck) { SetPause(deck, 0); }

  void SetUp() override {
    DeckTest::SetUp();
    setTagFileReader([this](const QString& path) {
      auto& tag = fileTags[path];
      if (!tag) {
        tag = std::make_shared<CID3v2Tag>();
        tag->file = path;
      }
      // A fresh read of the file: what was written to it, nothing pending.
      auto copy = std::make_shared<CID3v2Tag>(*tag);
      // Decks get an unmarked copy, so their edits do not reach fileTags. A test that wants the
      // file to hold something puts it into the map itself.
      copy->changed = false;
      return copy;
    });
  }
  std::map<QString, std::shared_ptr<CID3v2Tag>> fileTags;
};

TEST_F(UnloadTest, HotCuesGoBackIntoTheTagAndItIsQueued) {
  const QString a = makeFile("a.mp3");
  auto tag = load(0, a);
  // The fraction shows that the event is stored in whole milliseconds, as 12345.
  players[0].hotCues[0] = 12345.4;
  players[0].storedLoops[0] = {1000, 2000};
  Player_Close(0, false);
  ASSERT_EQ(pendingTags.size(), 1u);
  EXPECT_EQ(pendingTags[0], tag);
  EXPECT_EQ(tag->getFrameText("TLEN"), "180000");
  EXPECT_EQ(etcoEventTime(tag->getFrameText("ETCO"), kEtcoHotCue, 0), 12345);
  EXPECT_EQ(etcoEventTime(tag->getFrameText("ETCO"), kEtcoLoopEnd, 0), 2000);
  EXPECT_EQ(players[0].tag, nullptr);
  EXPECT_EQ(players[0].loadedMarker, 0);
  EXPECT_EQ(players[0].lengthMs, 0);
  EXPECT_EQ(engine.callsTo({"tc_setWaveForm"}), QStringList{"tc_setWaveForm(0, " + a + ")"});
}

TEST_F(UnloadTest, RefusedLoadNeverGetsThePreviousTracksCues) {
  const QString a = makeFile("a.mp3");
  load(0, a);
  players[0].hotCues[0] = 5000;
  const QString b = makeFile("b.mp3");
  // The engine refuses the second track, which leaves loadedMarker at 0. StoreTags then returns
  // early, so the cue at 5000 still in the deck cannot reach the tag of b.
  engine.setPlayerResult[0] = -2;
  auto tagB = load(0, b);
  EXPECT_EQ(players[0].loadedMarker, 0);
  Player_Close(0, false);
  EXPECT_TRUE(tagB->getFrameText("ETCO").empty());
  EXPECT_EQ(findPendingTag(b), nullptr);
  ASSERT_NE(findPendingTag(a), nullptr);  // the first track's cue went to its own tag
  EXPECT_EQ(etcoEventTime(findPendingTag(a)->getFrameText("ETCO"), kEtcoHotCue, 0), 5000);
}

TEST_F(UnloadTest, PlayedTrackJoinsTheLoadedSongsAfter45Seconds) {
  const QString a = makeFile("a.mp3");
  frmPlaylist::CurrentPlaylist = loadedSongsPlaylist();
  frmPlaylist::LB1().AddItem({a});
  frmPlaylist::LB2().AddItem({a});
  // With another playlist current, SetLoadedSong adds the track through the tag cache and not as a
  // row of the window.
  frmPlaylist::CurrentPlaylist = "elsewhere.m3u";
  load(0, a);
  play(0);
  // One second short of the 45000 ms limit: the track is not added and its row keeps an empty
  // icon.
  clock.advanceMs(44000);
  Player_Close(0, false);
  EXPECT_FALSE(IsLoadedSong(a));
  EXPECT_EQ(frmPlaylist::LB1().GetItemByColumnName(1, "Icon"), QString());

  load(0, a);
  play(0);
  clock.advanceMs(46000);
  Player_Close(0, false);
  EXPECT_TRUE(IsLoadedSong(a));
  EXPECT_EQ(frmPlaylist::LB1().GetItemByColumnName(1, "Icon"), QStringLiteral("5"));
  EXPECT_EQ(frmPlaylist::LB2().GetItemByColumnName(1, "Icon"), QStringLiteral("5"));

  // Loaded long enough but never played: not counted.
  const QString b = makeFile("b.mp3");
  load(1, b);
  clock.advanceMs(60000);
  Player_Close(1, false);
  EXPECT_FALSE(IsLoadedSong(b));
  EXPECT_FALSE(IsLoadedSong(makeFile("A.mp3")));  // paths compare exactly

  // Closing has cleared the deck's tag, so the map's own tag is used; removal needs nothing but
  // its file path.
  SetLoadedSong(players[0].tag ? players[0].tag : fileTags[a], true);
  EXPECT_FALSE(IsLoadedSong(a));
  EXPECT_EQ(frmPlaylist::LB1().GetItemByColumnName(1, "Icon"), QStringLiteral("1"));
}

TEST_F(UnloadTest, AudioCdTrackIsNeverQueued) {
  auto tag = load(0, "cd::/dev/sr0:2");
  EXPECT_EQ(engine.callsTo({"dsp_asio_setPlayer"}),
            QStringList{QStringLiteral("dsp_asio_setPlayer(0, /dev/sr0/Track02.cda, 32, 0, 0, 0)")});
  players[0].hotCues[0] = 3000;
  // Marked by hand, so that it is the cd:: prefix that keeps the tag out of the queue and not a
  // missing change.
  tag->changed = true;
  Player_Close(0, false);
  EXPECT_TRUE(pendingTags.empty());
}

TEST_F(UnloadTest, SecondUnloadWithoutChangeLeavesTheTagUnmarked) {
  const QString a = makeFile("a.mp3");
  auto tag = load(0, a);
  tag->setFrame("TLEN", "180000");
  tag->setFrame("ETCO", etcoAddEvent(std::string(), kEtcoHotCue, 7000));
  tag->changed = false;
  // The file now holds the very length and cue that an unload would store, so closing after the
  // next load has nothing new to write.
  fileTags[a] = std::make_shared<CID3v2Tag>(*tag);
  tag = load(0, a);
  Player_Close(0, false);
  EXPECT_FALSE(tag->changed);
  // The deck has no tag any more, so StoreTags returns at once.
  Player_Close(0, false);
  EXPECT_FALSE(tag->changed);
  EXPECT_TRUE(pendingTags.empty());
}

TEST_F(UnloadTest, TwoDecksShareOneTagSoTheFirstDecksCuesSurvive) {
  const QString a = makeFile("a.mp3");
  auto first = load(0, a);
  players[0].hotCues[0] = 1111;
  // The reader hands out a new copy at each call, so equal pointers mean that the second load took
  // over the first deck's tag.
  auto second = load(1, a);
  EXPECT_EQ(first, second);
  Player_Close(0, false);  // the first deck's cue reaches the shared tag
  Player_Close(1, false);  // the second deck changed nothing and leaves it
  ASSERT_EQ(pendingTags.size(), 1u);
  EXPECT_EQ(etcoEventTime(pendingTags[0]->getFrameText("ETCO"), kEtcoHotCue, 0), 1111);
  // A pending tag is reused by the next load of its file.
  EXPECT_EQ(load(2, a), first);
}

TEST_F(UnloadTest, DestroyRemovesTheEngineSlot) {
  load(3, makeFile("a.mp3"));
  // Calls made by the load are dropped, so the check sees those of the close alone: first
  // closePlayer with 1, then destroyPlayer.
  engine.takeLog();
  Player_Close(3, true);
  EXPECT_EQ(engine.callsTo({"dsp_asio_closePlayer", "dsp_asio_destroyPlayer"}),
            (QStringList{"dsp_asio_closePlayer(3, 1)", "dsp_asio_destroyPlayer(3)"}));
  EXPECT_EQ(players[3].bufferSize, 0);
}

}  // namespace
}  // namespace turnova
