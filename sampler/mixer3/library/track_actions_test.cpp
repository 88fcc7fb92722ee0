// Acting on tracks from the playlist window, against the engine stand-ins: loading rows, decks
// and slots onto decks and slots (with the stop question), the preview player in slot 4, held
// scrolling on the simulated clock, the wheel and the controllers' browsing of both lists.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>

#include <memory>

#include "decks/deck_operations.h"
#include "decks/deck_test_support.h"
#include "effects/deck_effects.h"
#include "library/playlist_window.h"
#include "menus/popup_menus.h"
#include "platform/forms/prompter.h"
#include "sampler/sampler_test_support.h"
#include "sampler/sample_slot.h"
#include "tests/support/neighbour_calls.h"
#include "shell/program_drag.h"
#include "tags/tag_cache.h"
#include "tags/tag_cache_directory.h"
#include "shell/sound_engine.h"
#include "skin/skin_drops.h"

namespace turnova::testing {
namespace {

using namespace frmPlaylist;
namespace pf = tnv::platform;

class TrackActionsTest : public SamplerTest {
 protected:
  void SetUp() override {
    SamplerTest::SetUp();
    initSampler();
    for (CustomListBox* list : {&LB1(), &LB2(), &LB3()}) {
      list->ClearList();
      list->show();
    }
    ActiveListBoxNb = 0;
    ActiveListBox = nullptr;
    ActiveBrowseBox = 0;
    scrollSpeed = 0;
    neighbourCalls().clear();
  }
  void TearDown() override {
    ActiveListBoxNb = 0;
    ActiveListBox = nullptr;
    SamplerTest::TearDown();
  }
  // Rows whose files exist under the test folder: <list>-1.wav ...
  QStringList fill(CustomListBox& list, int rows, const QString& prefix) {
    QStringList files;
    for (int i = 1; i <= rows; ++i) {
      files << makeFile(QStringLiteral("%1-%2.wav").arg(prefix).arg(i));
      list.AddItem({files.back(), QString(), QStringLiteral("T%1").arg(i), QString()});
    }
    return files;
  }
  void playing(int deck, const QString& file) {
    players[static_cast<size_t>(deck)].fileName = file;
    players[static_cast<size_t>(deck)].lengthMs = 200000;
    players[static_cast<size_t>(deck)].paused = false;
  }
  // The engine's setting calls of one parameter id for a deck, in order.
  QStringList setsOf(int deck) {
    QStringList out;
    const QString head = QStringLiteral("dsp_asio_setPlayerParameter(%1, ").arg(deck);
    for (const QString& line : engine.log)
      if (line.startsWith(head)) out << line.mid(head.size()).section(u',', 0, 1).remove(u' ');
    return out;
  }
  bool loaded(int deck) {
    const QString head = QStringLiteral("dsp_asio_setPlayer(%1,").arg(deck);
    const QString head2 = QStringLiteral("dsp_asio_setPlayer2(%1,").arg(deck);
    for (const QString& line : engine.log)
      if (line.startsWith(head) || line.startsWith(head2)) return true;
    return false;
  }

  pf::ScriptedPrompter prompter;
  pf::ScopedPrompter scopedPrompter{prompter};
};

// ---- loading ----

TEST_F(TrackActionsTest, APlayingDeckIsReplacedOnlyAfterTheQuestionUnlessSwitchedOffOrPaused) {
  const QStringList rows = fill(LB1(), 3, QStringLiteral("pl"));
  const QString old = makeFile(QStringLiteral("old.wav"));
  LB1().setSelectedItem(2);
  struct Case {
    bool paused, warningOff;
    pf::PromptAnswer answer;
    int questions;
    bool replaced;
  };
  for (const bool drop : {false, true})
    for (const Case& c : {Case{false, false, pf::PromptAnswer::No, 1, false},
                          Case{false, false, pf::PromptAnswer::Yes, 1, true},
                          Case{false, true, pf::PromptAnswer::None, 0, true},
                          Case{true, false, pf::PromptAnswer::None, 0, true}}) {
      playing(0, old);
      players[0].paused = c.paused;
      settings.disableLoadWarning = c.warningOff;
      if (c.questions) prompter.answer(c.answer);
      const size_t before = prompter.asked().size();
      engine.log.clear();
      if (drop) openDroppedFile(rows[1], 0, -1, true);
      else loadSongFromPlaylist(0, 0);
      EXPECT_EQ(int(prompter.asked().size() - before), c.questions) << drop << c.paused << c.warningOff;
      if (c.questions) {
        EXPECT_EQ(prompter.asked().back().text, "Are you sure you want to stop the current song?");
        EXPECT_EQ(prompter.asked().back().caption, "Stop Current Song?");
      }
      EXPECT_EQ(players[0].fileName, c.replaced ? rows[1] : old);
      EXPECT_EQ(loaded(0), c.replaced);
      if (!c.replaced) {
        EXPECT_FALSE(players[0].paused);
      }
    }
  EXPECT_EQ(prompter.unanswered(), 0);
  // The controllers' own flag is the same setting.
  disableLoadSongWarning = true;
  EXPECT_TRUE(settings.disableLoadWarning);
}

TEST_F(TrackActionsTest, ListChoicesAndTheFreeDeck) {
  const QStringList playlist = fill(LB1(), 2, QStringLiteral("pl"));
  const QStringList browser = fill(LB2(), 2, QStringLiteral("br"));
  LB1().setSelectedItem(1);
  LB2().setSelectedItem(2);
  // -1 with the folder tree focused takes the file list's row; with the playlist focused, its row.
  ActiveListBoxNb = 3;
  loadSongFromPlaylist(-1, 1);
  EXPECT_EQ(players[1].fileName, browser[1]);
  ActiveListBoxNb = 1;
  loadSongFromPlaylist(-1, 2);
  EXPECT_EQ(players[2].fileName, playlist[0]);
  // A deck of -1 takes the first free deck, deck 0 here; a given file wins over the rows.
  loadSongFromPlaylist(1, -1);
  EXPECT_EQ(players[0].fileName, browser[1]);
  loadSongFromPlaylist(1, playlist[1], 3);
  EXPECT_EQ(players[3].fileName, playlist[1]);
  // Nothing selected: nothing loaded.
  LB2().ClearList();
  engine.log.clear();
  loadSongFromPlaylist(1, 1);
  EXPECT_FALSE(loaded(1));
}

TEST_F(TrackActionsTest, ADeckFromAnotherDeckKeepsTheSameFileAndCopiesItsParametersInOrder) {
  const QString file = makeFile(QStringLiteral("same.wav"));
  players[0].fileName = players[1].fileName = file;
  players[0].pitch = players[0].pitchTarget = 4.5f;
  players[0].loopBeats = 8;
  players[0].cuePointMs = 1234;
  for (const auto& [id, value] : {std::pair{13, 1000.0}, {15, 5000.0}, {16, 1.0}, {0, 1.0}, {1, 3000.0}})
    engine.parameters[{0, id, 0}] = value;
  deckEffect(0, kEffectLoop).paramValue[0] = 4;
  deckEffect(0, kEffectLoop).paramValue[1] = 1;
  engine.log.clear();
  loadSongFromDeck(0, 1);
  EXPECT_FALSE(loaded(1));
  QStringList sets = setsOf(1);
  sets.removeIf([](const QString& s) { return s.startsWith(QLatin1String("5,")); });  // the pitch
  EXPECT_EQ(sets, (QStringList{"13,1000", "15,5000", "16,1", "0,1", "1,3000"}));
  EXPECT_FLOAT_EQ(players[1].pitch, 4.5f);
  EXPECT_FLOAT_EQ(players[1].loopBeats, 8);
  EXPECT_DOUBLE_EQ(players[1].cuePointMs, 1234);
  EXPECT_FLOAT_EQ(deckEffect(1, kEffectLoop).paramValue[0], 4);
  EXPECT_FLOAT_EQ(deckEffect(1, kEffectLoop).paramValue[1], 1);
  // The deck itself or no source: nothing.
  engine.log.clear();
  loadSongFromDeck(1, 1);
  loadSongFromDeck(-1, 1);
  EXPECT_TRUE(engine.log.isEmpty());
}

TEST_F(TrackActionsTest, ASlotsLoopCutFromATrackBecomesTheDecksLoop) {
  const QString file = makeFile(QStringLiteral("loop.wav"));
  struct Case {
    double rate, bpm;
    float beats;
  };
  for (const Case& c : {Case{44100, 120, 4.0f}, Case{0, 120, 0.0f}, Case{44100, 0, 0.0f}}) {
    CSample& slot = sample(2);
    slot.file = file;
    slot.srcLoopStart = 123456;
    slot.srcLoopEnd = 123456 + 4 * 22050;
    slot.Pitch = 1.02;
    slot.Tag.reset();
    sampler.parameters[{2, 4}] = c.rate;
    sampler.detectedBpm[2] = c.bpm;
    sampler.parameters[{2, 1}] = 500;
    sampler.parameters[{2, 0}] = 1;
    sampler.parameters[{2, 8}] = 1;
    engine.log.clear();
    deckEffect(1, kEffectLoop).paramValue[1] = 0;
    loadSongFromSampler(2, 1);
    EXPECT_EQ(players[1].fileName, file);
    EXPECT_NEAR(players[1].pitch, 2.0f, 1e-4);
    QStringList sets = setsOf(1);
    const qsizetype loopIn = sets.indexOf(QStringLiteral("13,123456"));
    ASSERT_GE(loopIn, 0) << sets.join(u' ').toStdString();
    EXPECT_EQ(sets.mid(loopIn), (QStringList{"13,123456", "15,211656", "16,1", "1,123956", "0,1", "8,1"}));
    EXPECT_FLOAT_EQ(players[1].loopBeats, c.beats) << c.rate << " " << c.bpm;
    EXPECT_FLOAT_EQ(deckEffect(1, kEffectLoop).paramValue[1], 1);
  }
}

TEST_F(TrackActionsTest, SlotsFromDecksAndSlots) {
  const QString file = makeFile(QStringLiteral("deck.wav"));
  players[1].fileName = file;
  players[1].pitch = 10;
  for (const auto& [id, value] : {std::pair{13, 10.0}, {15, 20.0}, {16, 1.0}, {0, 1.0}, {1, 15.0}, {8, 1.0}})
    engine.parameters[{1, id, 0}] = value;
  loadSampleFromDeck(3, 1);
  EXPECT_EQ(sample(3).file, file);
  EXPECT_NEAR(sample(3).Pitch, 1.1, 1e-9);
  for (const auto& [id, value] : {std::pair{13, 10.0}, {15, 20.0}, {16, 1.0}, {0, 1.0}, {1, 15.0}, {8, 1.0}})
    EXPECT_DOUBLE_EQ(sampler.parameter(3, id), value) << id;
  sampler.log.clear();
  loadSampleFromSampler(4, 3);
  EXPECT_EQ(sample(4).file, file);
  QStringList order;
  for (const QString& line : sampler.callsTo(QStringLiteral("sampler_SetParameter")))
    if (line.startsWith(QLatin1String("sampler_SetParameter(4, "))) order << line.section(u',', 1, 1).trimmed();
  order.removeIf([](const QString& id) { return id == QLatin1String("5"); });  // the speed
  EXPECT_EQ(order, (QStringList{"1", "13", "15", "16", "0", "1", "8"}));
  sampler.log.clear();
  loadSampleFromSampler(4, 4);
  loadSampleFromDeck(4, -1);
  EXPECT_TRUE(sampler.log.isEmpty());
  // From a list row.
  const QStringList rows = fill(LB2(), 2, QStringLiteral("br"));
  LB2().setSelectedItem(2);
  loadSampleFromPlaylist(1, 0);
  EXPECT_EQ(sample(0).file, rows[1]);
}

// ---- the preview player ----

TEST_F(TrackActionsTest, PreviewOpensSlotFourAndRoutesByTheOutputMode) {
  const QString a = makeFile(QStringLiteral("a.wav")), b = makeFile(QStringLiteral("b.wav"));
  previewTrackStart(a);
  EXPECT_EQ(engine.callsTo({"dsp_asio_setPlayer2"}),
            QStringList{QStringLiteral("dsp_asio_setPlayer2(4, 524288, %1, %2, 0, 0)").arg(resamplerTaps).arg(a)});
  EXPECT_EQ(players[4].fileName, a);
  EXPECT_DOUBLE_EQ(engine.parameters[std::make_tuple(4, 0, 0)], 1);

  // A CD track by its index from 0, under the drive's image folder.
  const QString image = dir.path() + QStringLiteral("/cd-image");
  QDir().mkpath(image);
  engine.log.clear();
  previewTrackStart(QStringLiteral("cd::") + image + QStringLiteral(":4"));
  EXPECT_TRUE(engine.callsTo({"dsp_asio_setPlayer2"}).value(0).contains(image + QStringLiteral("/Track05.cda")));

  struct Case {
    int mode;
    bool masterOnRight;
    QStringList volumes;
  };
  const QStringList silent{"dsp_asio_setVolumes(4, 0, 0, 0.5)", "dsp_asio_setVolumes(4, 1, 0, 0.5)",
                           "dsp_asio_setVolumes(4, 2, 0, 0.5)", "dsp_asio_setVolumes(4, 3, 0, 0.5)"};
  for (const Case& c : {Case{0, false, {}}, Case{1, false, silent + QStringList{"dsp_asio_setVolumes(4, 1, 1, 0.5)"}},
                        Case{5, false, silent + QStringList{"dsp_asio_setVolumes(4, 1, 1, 0.5)"}},
                        Case{2, false, silent + QStringList{"dsp_asio_setVolumes(4, 0, 1, 1)"}},
                        Case{2, true, silent + QStringList{"dsp_asio_setVolumes(4, 0, 1, 0)"}}}) {
    settings.outputMode = c.mode;
    settings.masterOnRight = c.masterOnRight;
    engine.parameters[{4, 0, 0}] = 0;
    engine.log.clear();
    previewTrackStart(b);
    EXPECT_EQ(engine.callsTo({"dsp_asio_setVolumes"}), c.volumes) << c.mode << c.masterOnRight;
  }
}

TEST_F(TrackActionsTest, PreviewBorrowsAStoppedDecksOutputUntilThatDeckStarts) {
  const QString a = makeFile(QStringLiteral("a.wav"));
  settings.outputMode = 3;
  settings.outputDriver = QStringLiteral("DirectSound");
  ASSERT_TRUE(isWindowsAudioDriver());
  players[0].fileName = makeFile(QStringLiteral("deck1.wav"));
  players[0].paused = false;
  engine.parameters[{0, 0, 0}] = 1;
  players[1].fileName = makeFile(QStringLiteral("deck2.wav"));
  players[1].paused = true;
  previewTrackStart(a);
  EXPECT_EQ(previewPlayerUsingDeck, 2);
  EXPECT_TRUE(engine.log.contains(QStringLiteral("dsp_asio_setVolumes(4, 1, 1, 0.5)")));
  deckSetPause(1, 0);
  EXPECT_EQ(previewPlayerUsingDeck, 0);
  EXPECT_DOUBLE_EQ(engine.parameters[std::make_tuple(4, 0, 0)], 0);
}

TEST_F(TrackActionsTest, PreviewStartsTogglesMovesAndRefusesUnreadableFiles) {
  const QString a = makeFile(QStringLiteral("a.wav")), b = makeFile(QStringLiteral("b.wav"));
  const auto opens = [&] { return engine.callsTo({"dsp_asio_setPlayer2"}).size(); };
  previewTrackStart(a);
  EXPECT_EQ(opens(), 1);
  previewTrackStart(a);  // the playing file again: stopped
  EXPECT_EQ(opens(), 1);
  EXPECT_DOUBLE_EQ(engine.parameters[std::make_tuple(4, 0, 0)], 0);
  previewTrackStart(a);  // a third time: from the start
  EXPECT_EQ(opens(), 2);
  EXPECT_DOUBLE_EQ(engine.parameters[std::make_tuple(4, 0, 0)], 1);
  previewTrackStart(b);  // another file replaces it
  EXPECT_EQ(opens(), 3);
  EXPECT_EQ(players[4].fileName, b);

  // Forward and back by 10 s at 44.1 kHz in a 60 s file.
  engine.parameters[{4, 4, 0}] = 44100;
  engine.parameters[{4, 2, 0}] = 60 * 44100;
  engine.parameters[{4, 1, 0}] = 55 * 44100;
  previewTrackFF(10);
  EXPECT_DOUBLE_EQ(engine.parameters[std::make_tuple(4, 1, 0)], 50 * 44100);
  engine.parameters[{4, 1, 0}] = 3 * 44100;
  previewTrackREW(10);
  EXPECT_DOUBLE_EQ(engine.parameters[std::make_tuple(4, 1, 0)], 0);

  // A file that is gone: the preview heard stops and the reason is logged; the engine is not
  // asked to open it, and the decks stay as they were.
  players[0].fileName = a;
  engine.parameters[{4, 0, 0}] = 1;
  engine.log.clear();
  const QString gone = dir.path() + QStringLiteral("/gone.wav");
  previewTrackStart(gone);
  EXPECT_TRUE(logTexts().contains(QStringLiteral("Error opening ") + gone + QStringLiteral(": the file is missing (moved or deleted)")))
      << logTexts().join(u'\n').toStdString();
  EXPECT_DOUBLE_EQ(engine.parameters[std::make_tuple(4, 0, 0)], 0);
  EXPECT_EQ(opens(), 0);
  EXPECT_TRUE(players[4].fileName.isEmpty());
  EXPECT_EQ(players[0].fileName, a);
  // Moving a preview that never played does nothing.
  players[4].fileName.clear();
  engine.log.clear();
  previewTrackFF(10);
  EXPECT_TRUE(engine.log.isEmpty());
}

// ---- held scrolling, the wheel and browsing both lists ----

TEST_F(TrackActionsTest, HeldScrollingStepsOnTheClock) {
  fill(LB2(), 200, QStringLiteral("br"));
  ActiveListBoxNb = 2;
  ActiveListBox = &LB2();
  const auto frameAt = [&](double ms) {
    clock.advanceMs(ms);
    handleScrolling();
  };
  struct Case {
    float multiplier;
    double frameMs;
    double heldMs;
    int rows;  // rows moved, the press's own step included
  };
  for (const Case& c : {Case{-1, 5, 100, 1},            // a tap
                        Case{-1, 1, 190 + 75 * 4 + 2, 6},  // one at the press, then every 75 ms from 190 ms
                        Case{2.5f, 1, 190 + 30 * 5 + 1.5, 7},  // every 30 ms
                        Case{-1, 3190, 3190, 31}}) {     // one frame 3 s late: 30 steps
    LB2().setSelectedItem(1);
    handleScroll(QStringLiteral("pl_active_scrolldown"), false, c.multiplier);
    for (double t = 0; t + c.frameMs <= c.heldMs + 1e-9; t += c.frameMs) frameAt(c.frameMs);
    handleScroll(QStringLiteral("pl_active_scrolldown"), true, c.multiplier);
    frameAt(1000);
    EXPECT_EQ(LB2().getSelectedItem(1), 1 + c.rows) << c.multiplier << " " << c.heldMs;
  }
}

TEST_F(TrackActionsTest, WheelNotchesAndOneFilter) {
  ActiveListBoxNb = 2;
  ActiveListBox = &LB2();
  for (const int rows : {41, 40}) {
    LB2().ClearList();
    fill(LB2(), rows, QStringLiteral("w%1").arg(rows));
    LB2().resizeTo(200, 60);
    LB2().SetTopItem(10);
    LB2().RedrawListbox(true);
    const int top = LB2().firstVisible();
    playlistWheel(-120);
    EXPECT_EQ(LB2().firstVisible() - top, rows > 40 ? 2 : 1) << rows;
  }
  // Touchpads: eight events of 15 make one notch.
  const int top = LB2().firstVisible();
  for (int i = 0; i < 7; ++i) playlistWheel(15);
  EXPECT_EQ(LB2().firstVisible(), top);
  playlistWheel(15);
  EXPECT_EQ(LB2().firstVisible(), top - 1);
  // Two lists focused in a row install one filter.
  const int installs = wheelFilterInstalls;
  hookPlaylistWheel();
  hookPlaylistWheel();
  EXPECT_EQ(wheelFilterInstalls, installs + 1);
  unhookPlaylistWheel();
  EXPECT_FALSE(playlistWheelHooked());
}

TEST_F(TrackActionsTest, BrowsingBothListsSwitchesAtTheEdgesAndSelects) {
  const QStringList tracks = fill(LB2(), 3, QStringLiteral("br"));
  fill(LB3(), 5, QStringLiteral("tree"));
  ActiveBrowseBox = 2;
  LB2().setSelectedItem(1);
  LB3().setSelectedItem(4);
  ScrollUpBrowseBoth(false);
  EXPECT_EQ(ActiveBrowseBox, 3);
  ScrollUpBrowseBoth(true);  // the release stops the stepping and stays on the tree
  EXPECT_EQ(ActiveBrowseBox, 3);
  EXPECT_EQ(LB3().getSelectedItem(1), 3);
  // Select on the tree opens its row and makes the file list the target; the next select loads.
  SelectBrowseBoth();
  EXPECT_EQ(CurrentPath, LB3().GetItemByColumnNr(3, 0));
  EXPECT_EQ(ActiveBrowseBox, 2);
  LB2().setSelectedItem(2);
  SelectBrowseBoth();
  EXPECT_EQ(players[0].fileName, tracks[1]);
}


// ---- list events and drops ----

class ListDropsTest : public TrackActionsTest {
 protected:
  // A playlist of rows stored in its folder object, and the files of its rows.
  QStringList playlist(int rows) {
    CurrentPlaylist = playlistsDir + QStringLiteral("/Set.m3u");
    QStringList files;
    for (int i = 1; i <= rows; ++i) {
      files << makeFile(QStringLiteral("p%1.wav").arg(i));
      auto tag = std::make_shared<CID3v2Tag>();
      tag->file = files.back();
      AddMp3ByTag(tag, 1, true, true, -1);
    }
    return files;
  }
  QStringList rowsOf(CustomListBox& list) {
    QStringList out;
    for (int r = 1; r <= list.NumberOfItems; ++r) out << QFileInfo(list.GetItemByColumnName(r, QStringLiteral("FileName"))).fileName();
    return out;
  }
  QStringList folderRows() {
    QStringList out;
    const auto folder = tagCache().getDirectoryFromCacheOnly(playlistKey(CurrentPlaylist));
    if (!folder) return out;
    for (int i = 1; i <= folder->getNbTags(); ++i) out << QFileInfo(folder->getTag(i)->file).fileName();
    return out;
  }
  // A point on a row of a list, found through the list's own hit test.
  QPointF pointOn(CustomListBox& list, int row) {
    for (int y = 0; y < list.height(); ++y)
      if (list.getItemNrAtPosition(10, y) == row) return QPointF(10, y + 2);
    return QPointF(-1, -1);
  }
  bool drop(int listNo, ProgramDragSource::Kind kind, int row, int index = 0) {
    CustomListBox& list = listNo == 1 ? LB1() : LB2();
    list.RedrawListbox(true);  // rows placed for the hit test
    const QPointF at = row > 0 ? pointOn(list, row) : QPointF(10, list.height() - 2);
    std::unique_ptr<QMimeData> data(makeProgramDrag({kind, index}, QString()));
    return listDataDrop(listNo, *data, static_cast<float>(at.x()), static_cast<float>(at.y()));
  }
};

TEST_F(ListDropsTest, FileListRowsGoIntoThePlaylistInSelectionOrder) {
  const QStringList files = playlist(10);
  LB1().resizeTo(300, 400);
  fill(LB2(), 3, QStringLiteral("br"));
  for (const int row : {3, 1, 2}) LB2().setSelectedItem(row, row != 3);
  ASSERT_TRUE(drop(1, ProgramDragSource::PlaylistFiles, 2));
  QStringList expected = rowsOf(LB1()).mid(0, 1) + QStringList{"br-3.wav", "br-1.wav", "br-2.wav", "p2.wav"};
  EXPECT_EQ(rowsOf(LB1()).mid(0, 5), expected);
  EXPECT_EQ(folderRows(), rowsOf(LB1()));
  // Below the last row: appended; a double click appends them too, in selection order.
  ASSERT_TRUE(drop(1, ProgramDragSource::PlaylistFiles, -1));
  EXPECT_EQ(rowsOf(LB1()).mid(13), (QStringList{"br-3.wav", "br-1.wav", "br-2.wav"}));
  LB2_DoubleClick(1);
  EXPECT_EQ(rowsOf(LB1()).mid(16), (QStringList{"br-3.wav", "br-1.wav", "br-2.wav"}));
  EXPECT_EQ(folderRows(), rowsOf(LB1()));
}

TEST_F(ListDropsTest, PlaylistRowsMoveWithinTheList) {
  playlist(10);
  LB1().resizeTo(300, 400);
  struct Case {
    std::vector<int> selected;
    int onto;
    QStringList firstRows;  // p-numbers of rows 1-10 afterwards, empty: unchanged
  };
  const QStringList start{"p1.wav", "p2.wav", "p3.wav", "p4.wav", "p5.wav", "p6.wav", "p7.wav", "p8.wav", "p9.wav", "p10.wav"};
  for (const Case& c : {Case{{7, 8}, 3, {"p1.wav", "p2.wav", "p7.wav", "p8.wav", "p3.wav", "p4.wav", "p5.wav", "p6.wav", "p9.wav", "p10.wav"}},
                        Case{{2, 3}, 8, {"p1.wav", "p4.wav", "p5.wav", "p6.wav", "p7.wav", "p8.wav", "p2.wav", "p3.wav", "p9.wav", "p10.wav"}},
                        Case{{2, 3}, 2, start}, Case{{2, 3}, 3, start}}) {
    LB1().ClearList();
    tagCache().removeDir(playlistKey(CurrentPlaylist), false);
    playlist(10);
    LB1().setSelectedItem(c.selected[0]);
    for (std::size_t i = 1; i < c.selected.size(); ++i) LB1().setSelectedItem(c.selected[i], true);
    drop(1, ProgramDragSource::Playlist, c.onto);
    EXPECT_EQ(rowsOf(LB1()), c.firstRows) << c.onto;
    EXPECT_EQ(folderRows(), rowsOf(LB1())) << c.onto;
  }
}

TEST_F(ListDropsTest, DeleteKeepsDiskFoldersAndTheAutoPlayResumeRow) {
  playlist(5);
  bool cancel = false;
  CurrentPath = dir.path();
  listItemDelete(2, 1, cancel);
  EXPECT_TRUE(cancel);
  // A playlist row above the resume row while AutoAdvance is on.
  Check2 = true;
  prevPlayOrder = 4;
  cancel = false;
  listItemDelete(1, 2, cancel);
  EXPECT_FALSE(cancel);
  EXPECT_EQ(prevPlayOrder, 3);
  EXPECT_EQ(folderRows(), (QStringList{"p1.wav", "p3.wav", "p4.wav", "p5.wav"}));
  Check2 = false;
  // Ctrl+S, pressed and let go over the playlist, saves through the save dialog (cancelled
  // here) and goes no further.
  neighbourCalls().clear();
  prompter.answerFile(std::nullopt);
  connectListEvents();
  LB1().handleKeyDown(83, 2);
  LB1().handleKeyUp(83, 2);
  ASSERT_FALSE(prompter.asked().empty());
  EXPECT_EQ(prompter.asked().back().kind, "save");
  EXPECT_TRUE(neighbourCalls().isEmpty());
}

// The header's right-click menu: the first of the playlist's columns moves only right, the last
// only left, every column is offered, and the click sorts nothing.
TEST_F(ListDropsTest, TheHeaderMenuOffersOnlyTheMovesThereAre) {
  columnTable.clear();
  ensureColumnTable();
  applyColumns(LB1());
  connectListEvents();
  playlist(3);
  const QStringList before = rowsOf(LB1());
  QStringList inPlaylist;
  for (std::size_t i = 2; i < columnTable.size(); ++i)
    if (columnTable[i].inPlaylist) inPlaylist << columnTable[i].caption;
  ASSERT_GE(inPlaylist.size(), 2);
  const auto headerOf = [](const QString& caption) {
    for (short n = 0; n < 64; ++n)
      if (LB1().GetItemByColumnNr(0, n) == caption) return static_cast<int>(n);
    return -1;
  };
  const auto offered = [] {
    QStringList moves;
    for (const PopupMenuItem& item : lastShownPopupMenu().items)
      if (item.caption.startsWith(QLatin1String("Move "))) moves << item.caption;
    return moves;
  };
  struct Case {
    QString caption;
    QStringList moves;
  };
  for (const Case& c : {Case{inPlaylist.first(), {"Move right: " + inPlaylist.first()}},
                        Case{inPlaylist.last(), {"Move left: " + inPlaylist.last()}}}) {
    const int header = headerOf(c.caption);
    ASSERT_GE(header, 0) << c.caption.toStdString();
    short button = 2;
    bool cancel = false;
    LB1().HeaderClick(header, button, cancel);
    EXPECT_TRUE(cancel);
    EXPECT_EQ(offered(), c.moves);
    EXPECT_EQ(static_cast<int>(lastShownPopupMenu().items.size()), 1 + static_cast<int>(columnTable.size()) - 2);
    EXPECT_EQ(rowsOf(LB1()), before);
  }
}

// With AutoAdvance on, deck 2 playing and deck 1 paused on the song of row 5: a track dropped
// onto row 5 takes its place on deck 1, and moving row 5 away puts the next row's song there.
TEST_F(ListDropsTest, ThePausedDeckFollowsTheRowWaitingOnIt) {
  const QStringList files = playlist(10);
  LB1().resizeTo(300, 400);
  Check2 = true;
  playing(1, makeFile(QStringLiteral("other.wav")));
  players[0].fileName = files[4];
  players[0].paused = true;
  fill(LB2(), 1, QStringLiteral("br"));
  LB2().setSelectedItem(1);
  ASSERT_TRUE(drop(1, ProgramDragSource::PlaylistFiles, 5));
  EXPECT_EQ(rowsOf(LB1()).mid(3, 3), (QStringList{"p4.wav", "br-1.wav", "p5.wav"}));
  EXPECT_EQ(QFileInfo(players[0].fileName).fileName(), QStringLiteral("br-1.wav"));
  LB1().setSelectedItem(5);
  ASSERT_TRUE(drop(1, ProgramDragSource::Playlist, 9));
  EXPECT_EQ(QFileInfo(players[0].fileName).fileName(), QStringLiteral("p5.wav"));
  EXPECT_EQ(QFileInfo(players[1].fileName).fileName(), QStringLiteral("other.wav"));
  EXPECT_EQ(folderRows(), rowsOf(LB1()));
  // The waiting row next to the last: the last row's song is made ready; the last row itself
  // has none after it, and the deck keeps its song.
  for (const auto& [waitingRow, ready] : {std::pair{9, "p10.wav"}, std::pair{10, "p10.wav"}}) {
    LB1().ClearList();
    tagCache().removeDir(playlistKey(CurrentPlaylist), false);
    const QStringList fresh = playlist(10);
    players[0].fileName = fresh[waitingRow - 1];
    LB1().setSelectedItem(waitingRow);
    ASSERT_TRUE(drop(1, ProgramDragSource::Playlist, 3));
    EXPECT_EQ(QFileInfo(players[0].fileName).fileName(), QString::fromLatin1(ready)) << "waiting on row " << waitingRow;
  }
  Check2 = false;
}

// Playlist rows dropped onto the file list: a disk folder takes nothing; a record case shown
// there (its extension in either case) takes them at the row, in its object too.
TEST_F(ListDropsTest, PlaylistRowsGoOnlyIntoARecordCaseShownInTheFileList) {
  playlist(3);
  LB2().resizeTo(300, 400);
  LB1().setSelectedItem(2);
  CurrentPath = dir.path();
  fill(LB2(), 2, QStringLiteral("d"));
  ASSERT_TRUE(drop(2, ProgramDragSource::Playlist, 1));
  EXPECT_EQ(rowsOf(LB2()), (QStringList{"d-1.wav", "d-2.wav"}));
  for (const char* extension : {".m3u", ".M3U"}) {
    LB2().ClearList();
    CurrentPath = QStringLiteral("\\\\Playlists\\") + playlistsDir + QStringLiteral("/Gig") + QLatin1String(extension);
    tagCache().removeDir(CurrentPath, false);
    for (const char* name : {"c1.wav", "c2.wav"}) {
      auto tag = std::make_shared<CID3v2Tag>();
      tag->file = makeFile(QLatin1String(name));
      AddMp3ByTag(tag, 2, true, true, -1);
    }
    ASSERT_TRUE(drop(2, ProgramDragSource::Playlist, 2)) << extension;
    EXPECT_EQ(rowsOf(LB2()), (QStringList{"c1.wav", "p2.wav", "c2.wav"})) << extension;
    const auto folder = tagCache().getDirectoryFromCacheOnly(CurrentPath);
    ASSERT_NE(folder, nullptr);
    QStringList stored;
    for (int i = 1; i <= folder->getNbTags(); ++i) stored << QFileInfo(folder->getTag(i)->file).fileName();
    EXPECT_EQ(stored, rowsOf(LB2())) << extension;
  }
}

// A double click on a playlist row whose file was removed after the list was read: logged, and
// the paused deck keeps its track.
TEST_F(ListDropsTest, ARowWhoseFileWasRemovedLoadsNothing) {
  const QStringList files = playlist(2);
  players[0].fileName = makeFile(QStringLiteral("held.wav"));
  players[0].paused = true;
  ASSERT_TRUE(QFile::remove(files[1]));
  LB1_DoubleClick(2);
  EXPECT_TRUE(logTexts().contains(QStringLiteral("Error opening ") + files[1])) << logTexts().join(u'\n').toStdString();
  EXPECT_EQ(QFileInfo(players[0].fileName).fileName(), QStringLiteral("held.wav"));
  EXPECT_FALSE(loaded(0));
  LB1_DoubleClick(1);
  EXPECT_EQ(players[1].fileName, files[0]);  // the free deck
}

// Sorting the file list by a column sorts a record case's object with it (the order its file
// gets), and leaves a disk folder's object as it was.
TEST_F(ListDropsTest, SortingTheFileListSortsARecordCaseOnly) {
  columnTable.clear();
  ensureColumnTable();
  applyColumns(LB2());
  connectListEvents();
  short titleColumn = -1;
  for (const ListColumn& c : columnTable)
    if (c.frameId == u"TIT2")
      for (short n = 0; n < 64 && titleColumn < 0; ++n)
        if (LB2().GetItemByColumnNr(0, n) == c.caption) titleColumn = n;
  ASSERT_GE(titleColumn, 0);
  for (const bool recordCase : {true, false}) {
    LB2().ClearList();
    CurrentPath = recordCase ? QStringLiteral("\\\\Playlists\\") + playlistsDir + QStringLiteral("/Gig.M3U") : dir.path();
    tagCache().removeDir(CurrentPath, false);
    const auto folder = tagCache().getDirectory(CurrentPath, true);
    for (const char* title : {"Charlie", "Alpha", "Bravo"}) {
      auto tag = std::make_shared<CID3v2Tag>();
      tag->file = makeFile(QStringLiteral("%1.wav").arg(QLatin1String(title)));
      tag->setFrame("TIT2", title);
      if (!recordCase) folder->addTag(tag);
      AddMp3ByTag(tag, 2, true, true, -1);
    }
    LB2().SortHeader = titleColumn;  // as a click on the header sets it
    LB2().SortInverse = false;
    LB2().SortItems();
    EXPECT_EQ(rowsOf(LB2()), (QStringList{"Alpha.wav", "Bravo.wav", "Charlie.wav"})) << recordCase;
    QStringList stored;
    for (int i = 1; i <= folder->getNbTags(); ++i) stored << QFileInfo(folder->getTag(i)->file).fileName();
    EXPECT_EQ(stored, recordCase ? rowsOf(LB2()) : (QStringList{"Charlie.wav", "Alpha.wav", "Bravo.wav"})) << recordCase;
  }
}

}  // namespace
}  // namespace turnova::testing
