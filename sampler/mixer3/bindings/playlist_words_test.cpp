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
#include "tags/tag_editor.h"
#include "library/search_window.h"
#include "shell/folders.h"
#include "tests/support/neighbour_calls.h"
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
    ActiveBrowseBox = 0;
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
  // One row in each list: "pl>d" says the playlist's row went onto deck d, "br>d" the file
  // list's; a free deck is deck 0 here.
  const QString pl = makeFile(QStringLiteral("pl.wav")), br = makeFile(QStringLiteral("br.wav"));
  LB1().AddItem({pl, QString(), QStringLiteral("P"), QString()});
  LB2().AddItem({br, QString(), QStringLiteral("B"), QString()});
  LB1().setSelectedItem(1);
  LB2().setSelectedItem(1);
  const auto act = [&](const QString& word, const QString& parameter, int player = 2, bool release = false) {
    for (int d = 0; d < 4; ++d) players[static_cast<size_t>(d)].fileName.clear();
    QStringList out = press(word, parameter, player, release);
    for (int d = 0; d < 4; ++d) {
      const QString& f = players[static_cast<size_t>(d)].fileName;
      if (!f.isEmpty()) out << (f == pl ? QStringLiteral("pl>%1") : QStringLiteral("br>%1")).arg(d);
    }
    return out;
  };
  struct Row {
    const char* word;
    const char* parameter;
    QStringList calls;
  } rows[] = {
      {"pl_load", "", {"pl>2"}},  // the chosen deck
      {"pl_load", "2", {"pl>1"}},
      {"pl_load", "-1", {"pl>2"}},
      {"pl_load", "5", {}},
      {"pl_loadfree", "", {"pl>0"}},  // a free deck
      {"pl_loadfree", "2", {"pl>1"}},
      {"pl_loadfree", "-1", {"pl>0"}},
      {"pl_loadfree", "5", {}},
      {"plbrowse_load", "", {"br>0"}},
      {"plbrowse_load", "2", {"br>1"}},
      {"plbrowse_load", "-1", {"br>2"}},
      {"plbrowse_load", "5", {}},
      {"plbrowse_loadfree", "", {"br>0"}},
      {"plbrowse_loadfree", "2.5", {"br>1"}},  // rounded half to even
      {"plbrowse_loadfree", "3.5", {"br>3"}},
      {"plbrowse_loadfree", "5", {}},
      {"pl_loadleft", "", {"pl>0"}},
      {"pl_loadright", "", {"pl>1"}},
      {"plbrowse_loadleft", "", {"br>0"}},
      {"plbrowse_loadright", "", {"br>1"}},
      {"plbrowsefolders_select", "", {}},      // the tree has no row to open
      {"plbrowseboth_select", "", {}},         // the tree first
      {"plbrowseboth_select", "", {"br>0"}},  // then the file list's row
      {"pl_previewtrack_ff", "2.5", {}},                    // no preview yet
      {"pl_previewtrack", "", {}},  // no active list
      {"pl_active_load", "1", {}},  // no active list
      {"pl_active_scrollup", "", {}},
      {"Pl_load", "", {}},  // compared with case
  };
  for (const Row& r : rows) {
    const QString word = QString::fromLatin1(r.word), parameter = QString::fromLatin1(r.parameter);
    EXPECT_EQ(act(word, parameter), r.calls) << r.word << " " << r.parameter;
    if (!word.contains(QLatin1String("scroll")) && !word.contains(QLatin1String("browseboth_select"))) {
      EXPECT_EQ(act(word, parameter, 2, true), QStringList{}) << r.word << " on the release";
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
  // The preview moves by the rounded seconds.
  players[4].fileName = pl;
  engine.parameters[{4, 4, 0}] = 1000;
  engine.parameters[{4, 2, 0}] = 100000;
  engine.parameters[{4, 1, 0}] = 50000;
  press(QStringLiteral("pl_previewtrack_ff"), QStringLiteral("2.5"));
  EXPECT_DOUBLE_EQ(engine.parameters[std::make_tuple(4, 1, 0)], 52000);
  press(QStringLiteral("pl_previewtrack_rew"), QStringLiteral("3.5"));
  EXPECT_DOUBLE_EQ(engine.parameters[std::make_tuple(4, 1, 0)], 48000);
  // Player -1 is the active deck.
  EXPECT_EQ(act(QStringLiteral("pl_load"), {}, -1), QStringList{"pl>1"});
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
  LB2().setSelectedItem(2);
  press(QStringLiteral("pl_active_load"), QStringLiteral("nowarning"));
  EXPECT_EQ(players[2].fileName, QStringLiteral("/music/2.wav"));
  ActiveListBoxNb = 1;
  LB1().setSelectedItem(3);
  press(QStringLiteral("pl_active_select"), QStringLiteral("4"));
  EXPECT_EQ(players[3].fileName, QStringLiteral("/music/3.wav"));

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
  press(QStringLiteral("pl_active_scrollup"), {});
  EXPECT_EQ(LB2().getSelectedItem(1), 19);  // one step at the press
  press(QStringLiteral("pl_active_scrollup"), {}, 2, true);
  EXPECT_EQ(scrollSpeed, 0.0);

  // Home and end of the folder list, whatever the file list holds.
  press(QStringLiteral("plbrowsefolders_end"), {});
  EXPECT_EQ(LB3().getSelectedItem(1), 3);
  press(QStringLiteral("plbrowsefolders_home"), {});
  EXPECT_EQ(LB3().getSelectedItem(1), 1);
  EXPECT_EQ(press(QStringLiteral("pl_active_switch"), QStringLiteral("3")), QStringList{});
  // Loading from the tree opens its row in the file list.
  EXPECT_EQ(press(QStringLiteral("pl_active_load"), {}), QStringList{});
  EXPECT_EQ(CurrentPath, QStringLiteral("/music/1.wav"));

  // A negative colour opens the colour menu for the selected rows, in selection order.
  ActiveListBoxNb = 1;
  LB1().setSelectedItem(3);
  LB1().setSelectedItem(1, true);
  // (The colour menu itself is the menus' own test; files that do not exist open none.)
  EXPECT_EQ(press(QStringLiteral("pl_settrackcolor"), QStringLiteral("-1")), QStringList{});

  // Previewing and editing take the active list's first selected row.
  LB1().setSelectedItem(2);
  press(QStringLiteral("pl_previewtrack"), {});
  EXPECT_TRUE(logTexts().contains(QStringLiteral("Error opening /music/2.wav: the file is missing (moved or deleted)")))
      << logTexts().join(u'|').toStdString();
  EXPECT_EQ(press(QStringLiteral("pl_edit"), {}), QStringList{});
  ASSERT_TRUE(frmTagEditor::Visible());
  frmTagEditor::Unload();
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
