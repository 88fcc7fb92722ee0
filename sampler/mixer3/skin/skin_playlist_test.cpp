// The playlist window's skin section applied to a recording stand-in of the playlist window.
#include <gtest/gtest.h>

#include <map>

#include "platform/forms/prompter.h"
#include "skin/playlist_controls.h"
#include "skin/skin.h"
#include "skin/skin_test_support.h"

namespace turnova {
namespace {

// Stands in for a list and notes what the skin reader hands it, drawing nothing. Icons are kept by
// number, so a second load of the same number replaces the first.
struct RecordingList : CustomListBox {
  std::map<int, QString> icons;  // icon number -> "whole WxH" or "area l,t,r,b"
  int fontSets = 0, selectedFontSets = 0, positionUpdates = 0, redraws = 0;
  std::vector<int> arrows;
  void LoadIcon(void*, int left, int top, int right, int bottom, int index, std::int32_t transparent,
                std::int32_t) override {
    // Checked inside the override, so any test that cuts an icon from a larger picture also checks
    // the transparent colour.
    EXPECT_EQ(transparent, 0x00FF40FF);
    icons[index] = QString("area %1,%2,%3,%4").arg(left).arg(top).arg(right).arg(bottom);
  }
  void LoadIcon2(int index, std::shared_ptr<CPicture> pic) override {
    icons[index] = QString("whole %1x%2").arg(pic->right).arg(pic->bottom);
  }
  // Counts only fonts that are really usable: a null pointer or one without a Font adds 0, and a
  // test expecting 1 then fails.
  void setRowFont(std::shared_ptr<const CSkinFont> f) override { fontSets += f && f->Font; }
  void setBoldRowFont(std::shared_ptr<const CSkinFont> f) override { selectedFontSets += f && f->Font; }
  void updateItemPositions() override { ++positionUpdates; }
  void setUpDownArrows(int arrow, void*) override { arrows.push_back(arrow); }
  // Only forced redraws are counted.
  void RedrawListbox(bool mustDraw) override { redraws += mustDraw; }
};

struct RecordingPlaylistWindow : PlaylistWindowControls {
  RecordingPlaylistWindow() {
    // Every slot gets a RecordingList, which is what makes the static_cast in list() valid.
    for (auto& l : lists) l = std::make_unique<RecordingList>();
  }
  // Counts from 1 like LB1 to LB3, so list(3) is the tree.
  RecordingList& list(int i) { return static_cast<RecordingList&>(*lists[static_cast<std::size_t>(i - 1)]); }
  int resizes = 0;
  void Form_Resize() override { ++resizes; }
};

class SkinPlaylistTest : public ::testing::Test {
 protected:
  void SetUp() override {
    defaultSkinName = "base";
    frmPlaylist::setControls(&window);
    frmMenus::setLB1(&menu);
    for (const char* pic : {"file", "file_new", "file_hot", "file_lnk", "file_played", "folder_closed", "folder_open"})
      folder.picture(QString("base/%1.png").arg(pic), 16, 12);
  }
  // The globals point at members of this fixture, so they are reset before it is destroyed.
  void TearDown() override {
    frmPlaylist::setControls(nullptr);
    frmMenus::setLB1(nullptr);
    defaultSkinName = "orvane";
  }
  // Wraps the text as the playlist section of an otherwise empty skin.
  std::unique_ptr<CSkin> load(const QString& playlistSection) {
    return folder.load("s", "<skin><playlist>" + playlistSection + "</playlist></skin>");
  }

  testing::SkinFixtureFolder folder;
  RecordingPlaylistWindow window;
  RecordingList menu;
};

// The skin has no playlist section at all, yet every default must still reach the window.
TEST_F(SkinPlaylistTest, EmptySectionAppliesEveryDefault) {
  auto skin = folder.load("s", "<skin></skin>");
  // The default rgb(0, 0, 64) puts 64, hex 40, in the highest of the three bytes.
  EXPECT_EQ(window.BackColor, 0x400000);
  EXPECT_EQ(window.Check2.BackColor(), 0x400000u);
  EXPECT_EQ(window.cmdFavDirs.BackColor(), 0x400000u);
  EXPECT_EQ(window.btnButton(0).BackColor(), 0x400000u);
  for (int i = 1; i <= 3; ++i) {
    RecordingList& l = window.list(i);
    EXPECT_EQ(l.BackColor, 0x191919);
    EXPECT_EQ(l.BackColor2, -1);
    EXPECT_EQ(l.ForeColor, 0xFFFFFF);
    EXPECT_EQ(l.SelectForeColor, 0xFFFFFF);
    EXPECT_EQ(l.SelectBackColor, 0xC00000);
    // From rgb(205, 212, 225): the parts are CD, D4 and E1 in hex, with red lowest.
    EXPECT_EQ(l.scrollBarColor, 0xE1D4CD);
    EXPECT_EQ(l.scrollBarPressedColor, 0x804040);
    EXPECT_TRUE(l.ShowIcons);
    EXPECT_EQ(l.fontSets, 1);
    EXPECT_EQ(l.selectedFontSets, 1);
    EXPECT_EQ(l.positionUpdates, 1);
    EXPECT_EQ(l.redraws, 1);
    EXPECT_TRUE(l.arrows.empty());
  }
  // Five file icons go to lists 1 and 2 alike, and nine folder, playlist and smartlist icons to
  // list 3.
  EXPECT_EQ(window.list(1).icons.size(), 5u);
  EXPECT_EQ(window.list(2).icons, window.list(1).icons);
  EXPECT_EQ(window.list(3).icons.size(), 9u);
  EXPECT_EQ(window.list(3).icons[1], "whole 16x12");
  EXPECT_EQ(menu.icons.size(), 9u);
  // Menu numbers run from 2 to 10, so nine icons are present and number 1 is not among them.
  EXPECT_TRUE(menu.icons.count(2) && menu.icons.count(10) && !menu.icons.count(1));
  EXPECT_FALSE(skin->pl_Edge_Top || skin->pl_Edge_Left);
  EXPECT_TRUE(skin->pl_Action_pl_DoubleClick.isEmpty());
  ASSERT_TRUE(skin->playlistFont && skin->playlistFontSelected);
  EXPECT_EQ(skin->playlistFontSelected->weight, 700);
  EXPECT_FALSE(window.btnAdd.pictures()[0]);
  // An upper bound of 0 means that only the template exists.
  EXPECT_EQ(window.btnButton.UBound(), 0);
  EXPECT_EQ(window.txtText.UBound(), 0);
  EXPECT_EQ(window.resizes, 1);
}

// Gives a few keys of different sorts and checks that each reaches its place.
TEST_F(SkinPlaylistTest, KeysOfTheSection) {
  folder.picture("s/icons.png", 64, 32);
  folder.picture("s/up.png", 10, 10);
  auto skin = load(
      "<playlist-background-color><r>10</r><b>30</b></playlist-background-color>"
      "<icon-folder-open><file>icons</file></icon-folder-open>"
      "<image-edge-top><file>icons</file></image-edge-top>"
      "<image-scrollbar-down><file>up</file></image-scrollbar-down><image-scrollbar-up>nothing</image-scrollbar-up>"
      "<action-pl-doubleclick>deck 1 load</action-pl-doubleclick>");
  // Red 10 is 0A in the low byte and blue 30 is 1E in the high one.
  EXPECT_EQ(window.list(3).BackColor, 0x1E000A);  // green 0
  EXPECT_EQ(window.list(3).icons[2], "whole 64x32");
  // The open folder is icon 2 in the tree but 3 in the menus, and one key fills both.
  EXPECT_EQ(menu.icons[3], "whole 64x32");
  ASSERT_TRUE(skin->pl_Edge_Top && skin->pl_Edge_Top->pic);
  // Only image-scrollbar-down, arrow 2, is passed on. The up arrow's key has text but yields no
  // picture, so it is skipped, as are the two missing keys.
  EXPECT_EQ(window.list(1).arrows, std::vector<int>({2}));
  EXPECT_EQ(skin->pl_Action_pl_DoubleClick, "deck 1 load");
}

TEST_F(SkinPlaylistTest, ObjectsPictureFixedControlsAndAddButtonsAndTexts) {
  folder.picture("s/b.png", 20, 10);
  // Pictures 1 and 4 only: the first makes the object count, and the fourth shows which controls
  // accept it.
  const QString pics = "<additionalpic_1><file>b</file></additionalpic_1><additionalpic_4><file>b</file></additionalpic_4>";
  auto skin = load("<object><type>playlist</type><value>sortmenu</value>" + pics + "</object>"
       "<object><type>playlist</type><value>autoadvance</value>" + pics + "</object>"
       "<object><type>playlist</type><value>197</value>" + pics + "</object>"
       "<object><type>button</type><name>Go</name></object>"
       "<tabs><tab><name>x</name><object><type>text</type><name>Hi</name></object>"
       "<object><type>text</type><name>Coloured</name><color><r>1</r></color></object></tab></tabs>");
  EXPECT_TRUE(window.btnSort.pictures()[0]);
  EXPECT_FALSE(window.btnSort.pictures()[3]);  // fixed buttons take no active picture
  EXPECT_TRUE(window.Check2.pictures()[0] && window.Check2.pictures()[3]);
  // The controls draw the skin's pictures (the fixture's colour) in place of their own faces.
  window.btnSort.resizeTo(20, 10);
  EXPECT_EQ(tnv::gdi::GetPixel(window.btnSort.hdc(), 5, 5), 0x996633u);
  window.Check2.setSelected(true);
  window.Check2.resizeTo(20, 10);
  EXPECT_EQ(tnv::gdi::GetPixel(window.Check2.hdc(), 5, 5), 0x996633u);
  ASSERT_EQ(window.btnButton.UBound(), 1);
  EXPECT_EQ(window.btnButton(1).Caption(), "Go");
  // Three playlist objects stand before the button, so it is object 4 of tab 1 in group 0.
  EXPECT_EQ(window.btnButton(1).Tag, "0/1/4");
  EXPECT_FALSE(window.btnButton(1).pictures()[0]);
  ASSERT_EQ(window.txtText.UBound(), 2);
  // The tabs element is group 1, and this is the first object of its first tab.
  EXPECT_EQ(window.txtText(1).Tag, "1/1/1");
  EXPECT_EQ(window.txtText(1).BackColor, 0xFFFFFF);  // the template's colours
  // Red 1 alone packs to 1. That one value is enough to apply both colours, so the background
  // becomes 0 and no longer follows the template.
  EXPECT_EQ(window.txtText(2).ForeColor, 1);
  EXPECT_EQ(window.txtText(2).BackColor, 0);

  // A second skin first removes the extra controls and the pictures of the first.
  skin.reset();
  // The returned skin is not kept and is gone after this statement; the checks below read only the
  // window's controls.
  load("<object><type>button</type><name>Only</name></object>");
  EXPECT_EQ(window.btnButton.UBound(), 1);
  EXPECT_EQ(window.btnButton(1).Caption(), "Only");
  EXPECT_EQ(window.txtText.UBound(), 0);
  // The second skin does not mention the sort button, so its picture can only have gone through
  // the clearing at the start of LoadPlaylist.
  EXPECT_FALSE(window.btnSort.pictures()[0]);
}

}  // namespace
}  // namespace turnova
