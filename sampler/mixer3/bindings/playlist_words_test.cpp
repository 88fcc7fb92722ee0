// The playlist window's command words through the dispatcher, against the window's lists and
// the noting stand-ins of the library operations still to come; the wait list through the tag
// cache and its shutdown write.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include "bindings/key_bindings.h"
#include "decks/deck_operations.h"
#include "decks/deck_test_support.h"
#include "library/playlist_window.h"
#include "library/search_window.h"
#include "shell/folders.h"
#include "shell/neighbour_calls.h"
#include "shell/program_state.h"
#include "tags/tag_cache.h"

namespace turnova::testing {
namespace {

using namespace frmPlaylist;

class PlaylistWordsTest : public DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    activeDeck = 1;
    for (CustomListBox* list : {&LB1(), &LB2(), &LB3()}) {
      list->ClearList();
      list->show();
    }
    ActiveListBoxNb = 0;
    ActiveListBox = nullptr;
    neighbourCalls().clear();
  }
  void TearDown() override {
    ActiveListBoxNb = 0;
    ActiveListBox = nullptr;
    DeckTest::TearDown();
  }
  QStringList press(const QString& word, const QString& parameter, int player = 2, bool release = false) {
    neighbourCalls().clear();
    Keyb_RunCommand(player, word, parameter, release ? 1 : 0);
    return neighbourCalls();
  }
  static void fill(CustomListBox& list, int rows) {
    for (int i = 1; i <= rows; ++i)
      list.AddItem({QStringLiteral("/music/%1.wav").arg(i), QString(), QStringLiteral("T%1").arg(i), QString()});
  }
};

TEST_F(PlaylistWordsTest, LoadWordsChooseSourceAndDeck) {
  const QString load = QStringLiteral("loadSongFromPlaylist(%1,%2)");
  struct Row {
    const char* word;
    const char* parameter;
    QStringList calls;
  } rows[] = {
      {"pl_load", "", {load.arg(0).arg(2)}},  // the chosen deck
      {"pl_load", "2", {load.arg(0).arg(1)}},
      {"pl_load", "-1", {load.arg(0).arg(2)}},
      {"pl_load", "5", {}},
      {"pl_loadfree", "", {load.arg(0).arg(-1)}},  // a free deck
      {"pl_loadfree", "2", {load.arg(0).arg(1)}},
      {"pl_loadfree", "-1", {load.arg(0).arg(-1)}},
      {"pl_loadfree", "5", {}},
      {"plbrowse_load", "", {load.arg(1).arg(-1)}},
      {"plbrowse_load", "2", {load.arg(1).arg(1)}},
      {"plbrowse_load", "-1", {load.arg(1).arg(2)}},
      {"plbrowse_load", "5", {}},
      {"plbrowse_loadfree", "", {load.arg(1).arg(-1)}},
      {"plbrowse_loadfree", "2.5", {load.arg(1).arg(1)}},  // rounded half to even
      {"plbrowse_loadfree", "3.5", {load.arg(1).arg(3)}},
      {"plbrowse_loadfree", "5", {}},
      {"pl_loadleft", "", {load.arg(0).arg(0)}},
      {"pl_loadright", "", {load.arg(0).arg(1)}},
      {"plbrowse_loadleft", "", {load.arg(1).arg(0)}},
      {"plbrowse_loadright", "", {load.arg(1).arg(1)}},
      {"plbrowsefolders_select", "", {"LB3_DoubleClick(0)"}},
      {"plbrowseboth_select", "", {"SelectBrowseBoth()"}},
      {"plbrowseboth_scrollup", "", {"ScrollUpBrowseBoth(0)"}},
      {"plbrowseboth_scrolldown", "", {"ScrollDownBrowseBoth(0)"}},
      {"pl_previewtrack_ff", "2.5", {"previewTrackFF(2)"}},
      {"pl_previewtrack_rew", "3.5", {"previewTrackREW(4)"}},
      {"pl_previewtrack", "", {}},  // no active list
      {"pl_active_load", "1", {}},  // no active list
      {"pl_active_scrollup", "", {}},
      {"Pl_load", "", {}},  // compared with case
  };
  for (const Row& r : rows) {
    const QString word = QString::fromLatin1(r.word), parameter = QString::fromLatin1(r.parameter);
    EXPECT_EQ(press(word, parameter), r.calls) << r.word << " " << r.parameter;
    if (!word.contains(QLatin1String("scroll"))) {
      EXPECT_EQ(press(word, parameter, 2, true), QStringList{}) << r.word << " on the release";
    }
  }
  // The search window opens for its word, and for the field's word when the skin has no field.
  for (const char* word : {"opensearchwindow", "focussearchfield"}) {
    EXPECT_EQ(press(QString::fromLatin1(word), {}), QStringList{}) << word;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) continue;
    ASSERT_NE(frmSearch::loaded(), nullptr) << word;
    EXPECT_TRUE(frmSearch::loaded()->isVisible()) << word;
    frmSearch::unload();
    EXPECT_FALSE(frmSearch::loaded()) << word;
  }
  // Player -1 is the active deck.
  EXPECT_EQ(press(QStringLiteral("pl_load"), {}, -1), QStringList{load.arg(0).arg(1)});
}

TEST_F(PlaylistWordsTest, ActiveListLoadsSwitchesAndScrolls) {
  fill(LB1(), 3);
  fill(LB2(), 3);
  fill(LB3(), 3);
  // "nowarning" never replaces a playing deck's track.
  ActiveListBoxNb = 2;
  players[2].paused = false;
  EXPECT_EQ(press(QStringLiteral("pl_active_load"), QStringLiteral("nowarning")), QStringList{});
  players[2].paused = true;
  EXPECT_EQ(press(QStringLiteral("pl_active_load"), QStringLiteral("nowarning")),
            QStringList{QStringLiteral("loadSongFromPlaylist(1,2)")});
  ActiveListBoxNb = 1;
  EXPECT_EQ(press(QStringLiteral("pl_active_select"), QStringLiteral("4")),
            QStringList{QStringLiteral("loadSongFromPlaylist(0,3)")});

  // Cycling: 1, 2, 3, 1; an empty file list is passed over.
  QList<int> seen;
  for (int i = 0; i < 3; ++i) {
    press(QStringLiteral("pl_active_switch"), {});
    seen << ActiveListBoxNb;
  }
  EXPECT_EQ(seen, (QList<int>{2, 3, 1}));
  EXPECT_EQ(ActiveListBox, &LB1());
  LB2().ClearList();
  press(QStringLiteral("pl_active_switch"), {});
  EXPECT_EQ(ActiveListBoxNb, 3);
  press(QStringLiteral("pl_active_switch"), QStringLiteral("2"));
  EXPECT_EQ(ActiveListBoxNb, 2);
  press(QStringLiteral("pl_active_switch"), QStringLiteral("7"));
  EXPECT_EQ(ActiveListBoxNb, 2);

  // Held scrolling of the active list: from the press until the release.
  fill(LB2(), 30);
  LB2().resizeTo(200, 100);
  LB2().setSelectedItem(20);
  LB2().SetTopItem(20);
  EXPECT_EQ(press(QStringLiteral("pl_active_scrollup"), {}), QStringList{"handleScroll(pl_active_scrollup,0,-1)"});
  const int afterPress = LB2().firstVisible();
  EXPECT_LT(afterPress, 20);
  EXPECT_EQ(press(QStringLiteral("pl_active_scrollup"), {}, 2, true),
            QStringList{"handleScroll(pl_active_scrollup,1,-1)"});

  // Home and end of the folder list, whatever the file list holds.
  press(QStringLiteral("plbrowsefolders_end"), {});
  EXPECT_EQ(LB3().getSelectedItem(1), 3);
  press(QStringLiteral("plbrowsefolders_home"), {});
  EXPECT_EQ(LB3().getSelectedItem(1), 1);
  EXPECT_EQ(press(QStringLiteral("pl_active_switch"), QStringLiteral("3")), QStringList{});
  EXPECT_EQ(press(QStringLiteral("pl_active_load"), {}), QStringList{"LB3_DoubleClick(1)"});

  // A negative colour opens the colour menu for the selected rows, in selection order.
  ActiveListBoxNb = 1;
  LB1().setSelectedItem(3);
  LB1().setSelectedItem(1, true);
  EXPECT_EQ(press(QStringLiteral("pl_settrackcolor"), QStringLiteral("-1")),
            QStringList{"SysMenPopup_SelectColor(/music/3.wav,/music/1.wav)"});

  // Previewing and editing take the active list's first selected row.
  LB1().setSelectedItem(2);
  EXPECT_EQ(press(QStringLiteral("pl_previewtrack"), {}), QStringList{"previewTrackStart(/music/2.wav)"});
  EXPECT_EQ(press(QStringLiteral("pl_edit"), {}),
            (QStringList{"frmTagEditor::setTag(/music/2.wav)", "frmTagEditor::Show()"}));
}

TEST_F(PlaylistWordsTest, WaitListAddRemoveAndShow) {
  const QString waitKey = QStringLiteral("\\\\Playlists\\") + playlistsDir + QStringLiteral("/waitlist.m3u");
  fill(LB2(), 3);
  for (int i = 1; i <= 3; ++i) LB2().setSelectedItem(i, true);
  press(QStringLiteral("pl_waitlist_add"), {});
  ASSERT_TRUE(QFile::exists(playlistsDir + "/waitlist.m3u"));
  EXPECT_EQ(tagCache().getDirectory(waitKey)->getNbTags(), 3);

  // The wait list shown: removing two selected rows leaves the third, in the list and the file.
  CurrentPath = QStringLiteral("/music");
  press(QStringLiteral("pl_waitlist"), {});
  EXPECT_EQ(CurrentPath.toLower(), waitKey.toLower());
  LB2().ClearList();
  fill(LB2(), 3);
  LB2().setSelectedItem(1);
  LB2().setSelectedItem(2, true);
  press(QStringLiteral("pl_waitlist_remove"), {});
  EXPECT_EQ(LB2().NumberOfItems, 1);
  EXPECT_EQ(LB2().GetItemByColumnName(1, QStringLiteral("FileName")), QStringLiteral("/music/3.wav"));
  writeToM3uFiles(playlistsDir, QStringLiteral("\\\\Playlists\\"));
  QFile m3u(playlistsDir + "/waitlist.m3u");
  ASSERT_TRUE(m3u.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(m3u.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts),
            QStringList{"/music/3.wav"});

  // Pressed again: back to what was shown before.
  press(QStringLiteral("pl_waitlist"), {});
  EXPECT_EQ(CurrentPath, QStringLiteral("/music"));
}

}  // namespace
}  // namespace turnova::testing
