// Popup menus from skin menu files and list files, and choosing their items.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "devices/skin_interface.h"
#include "devices/testing/recording_skin_interface.h"
#include "skin/skin.h"
#include "skin/skin_list_box.h"

namespace deckcore {
namespace {

namespace fs = std::filesystem;
using testing::FakeSurfaceSystem;
using testing::RecordingSkinInterface;

// Sets up a surface and a skin whose folder is a fresh temporary one, plus a "_popupwindow"
// holding one list box with the popup menu value. The tests write ".lst" files there, open them by
// bare name and read the filled list back column by column.
class SurfaceMenus : public ::testing::Test {
 protected:
  SurfaceMenus() : surface(&system), skin(&surface) {
    std::string pattern = (fs::temp_directory_path() / "surface_menus_XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, so the pattern has to be a writable string rather
    // than a constant.
    folder = mkdtemp(pattern.data()) ? pattern : std::string();
    skin.folder = folder;
    surface.runBaseActions = true;
    popup = addWindow("_popupwindow", 1);
    auto o = std::make_unique<SkinObject>();
    o->type = kTypeListBox;
    o->valueId = kValuePopupMenu;
    popupObject = popup->tabGroups[0]->tabs[0]->addObject(std::move(o));
  }
  ~SurfaceMenus() override {
    std::error_code e;
    // The error_code overload reports a failed removal instead of throwing, which would end the
    // program inside a destructor.
    fs::remove_all(folder, e);
  }
  SkinWindow* addWindow(const std::string& name, int tabs) {
    SkinWindow* w = skin.addWindow(std::make_unique<SkinWindow>());
    w->name = name;
    w->skin = &skin;
    SkinTabGroup* g = w->addTabGroup(std::make_unique<SkinTabGroup>());
    for (int t = 0; t < tabs; ++t) g->addTab(std::make_unique<SkinTab>())->name = name + std::to_string(t);
    return w;
  }
  void writeMenu(const std::string& name, const std::string& text) {
    // Binary mode keeps "\r\n" exactly as the test wrote it on every platform. The name carries no
    // extension because showPopupMenu adds ".lst" itself.
    std::ofstream(folder + "/" + name + ".lst", std::ios::binary) << text;
  }
  SkinListBox* open(const std::string& menu, int player = 0, const std::string& text = "") {
    return surface.showPopupMenu(nullptr, 0, menu, player, text, 10, 10, 0, true);
  }
  std::vector<std::string> column(SkinListBox* list, const char* name) {
    std::vector<std::string> found;
    for (int i = 0; i < list->itemCount(); ++i) found.push_back(list->item(i)->findColumnText(name));
    return found;
  }

  // Declaration order matters: the surface takes the address of the system and the skin that of
  // the surface, so they are built in this order and destroyed in reverse.
  FakeSurfaceSystem system;
  RecordingSkinInterface surface;
  Skin skin;
  std::string folder;
  SkinWindow* popup;
  SkinObject* popupObject;
};

TEST_F(SurfaceMenus, ListMenuPairsTextsWithScriptLines) {
  // Splitting at "\n" gives five lines, hence two pairs; "Odd" at index 4 has no script line after
  // it and is dropped. The "\r" stays in the item because a split at "\r" is tried only when there
  // is no "\n".
  writeMenu("effects", "Echo\nrun echo\nFlanger\r\nrun flanger\r\nOdd");
  SkinListBox* list = open("effects", 2);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(column(list, "Text"), (std::vector<std::string>{"Echo", "Flanger\r"}));
  EXPECT_EQ(column(list, "ValueSpecifier"), (std::vector<std::string>{"script:run echo", "script:run flanger\r"}));
  EXPECT_EQ(column(list, "Player"), (std::vector<std::string>{"2", "2"}));
  EXPECT_TRUE(popup->states[0].shown);
  // A missing menu still shows, empty.
  popup->states[0].shown = false;
  // No file means empty content and no pairs, and the list was cleared first, so the two items of
  // the earlier menu are gone too.
  EXPECT_EQ(open("missing")->itemCount(), 0);
  EXPECT_TRUE(popup->states[0].shown);
}

TEST_F(SurfaceMenus, InsertedTextIsOneQuotedArgumentOfTheScriptLine) {
  writeMenu("rename", "Rename to %value%\nrename %value%\n");
  SkinListBox* list = open("rename", 0, "a\"b\nquit");
  ASSERT_EQ(list->itemCount(), 1);
  EXPECT_EQ(list->item(0)->findColumnText("Text"), "Rename to a\"b\nquit");
  // Inside a script line the inserted text is quoted, its inner quote doubled and its line break
  // turned into a space. The caption above keeps the text unchanged, and its line break adds no
  // item because the menu was split before the insertion.
  EXPECT_EQ(list->item(0)->findColumnText("ValueSpecifier"), "script:rename \"a\"\"b quit\"");
}

TEST_F(SurfaceMenus, SkinMenuItemsFollowTheirConditions) {
  // Play is on for players 1 and 3 and stays off for player 2; the conditions below depend on that
  // difference.
  surface.set("play", 1, 1);
  surface.set("play", 3, 1);
  SkinWindow* fx = addWindow("fx", 3);
  (void)fx;
  writeMenu("deck",
            "<popupmenu>"
            "<item><name>Play</name><value>play</value><player>%player%</player></item>"
            "<item><name>Hidden</name><value>stop</value>"
            "<condition><value>play</value><player>1</player></condition>"
            "<condition><value>play</value><player>2</player></condition></item>"
            "<item><name>Inverted</name><value>stop</value>"
            "<condition><value>play</value><player>1</player></condition>"
            "<condition><value>play</value><player>2</player><invert>yes</invert></condition></item>"
            "<item><value>tabselect</value><valuespecifier>fx:fx2</valuespecifier></item>"
            "<item><name>A</name><value>play</value><player>1</player><boldonactive>yes</boldonactive>"
            "<color>#0000FF</color></item>"
            "<item><name>B</name><value>play</value><player>3</player><boldonactive>yes</boldonactive>"
            "<color2>#00FF00</color2></item>"
            "</popupmenu>");
  SkinListBox* list = open("deck", 3);
  // "Hidden" fails on its second condition, as player 2 is not playing, while "Inverted" flips
  // that same answer and stays. The nameless item takes its caption from getText, which resolves
  // "fx:fx2" to the tab name.
  EXPECT_EQ(column(list, "Text"), (std::vector<std::string>{"Play", "Inverted", "fx2", "A", "B"}));
  EXPECT_EQ(list->item(0)->findColumnText("Player"), "3");
  // A and B are both active and both ask to be current; B is added later, at index 4, and wins.
  EXPECT_EQ(list->getCurrentIndex(), 4);
  EXPECT_EQ(list->item(3)->textColor, skin.parseColor("#0000FF"));
  // A's color applies whatever its state, whereas color2 is used only because play is on for
  // player 3.
  EXPECT_EQ(list->item(4)->textColor, skin.parseColor("#00FF00"));

  surface.selectFromPopupList(popupObject, {list->item(0)}, 1, 0);
  const auto runs = surface.actionsOn("play");
  // One choice yields two actions, the press and then its release.
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].player, 3);
  EXPECT_EQ(runs[0].released, 0);
  EXPECT_EQ(runs[1].released, 1);
  EXPECT_FALSE(popup->states[0].shown);
  // Nothing chosen, or a list that is not a popup menu, runs nothing.
  surface.selectFromPopupList(popupObject, {}, 1, 0);
  SkinObject other;
  surface.selectFromPopupList(&other, {list->item(0)}, 1, 0);
  EXPECT_EQ(surface.actionsOn("play").size(), 2u);
}

TEST_F(SurfaceMenus, PopupMenuButtonOpensTheMenuOfItsSpecifier) {
  writeMenu("small", "One\nrun one\n");
  SkinWindow* deck = addWindow("deck", 1);
  auto o = std::make_unique<SkinObject>();
  o->type = kTypeButton;
  o->valueId = kValuePopupMenu;
  o->valueSpecifier = "small";
  SkinObject* b = deck->tabGroups[0]->tabs[0]->addObject(std::move(o));
  // The button's specifier "small" serves as the menu name, so the action ends up filling the same
  // popup list.
  surface.executeAction(b, 5, 5, 1, 1, 0, deck, 0, 0);
  EXPECT_TRUE(popup->states[0].shown);
  EXPECT_EQ(popupObject->states[0].listBox->itemCount(), 1);
}

TEST_F(SurfaceMenus, NoPopupWindowMeansNoList) {
  // Without a window of the expected name there is no list object, so showPopupMenu returns before
  // it looks for any file.
  popup->name = "other";
  EXPECT_EQ(open("anything"), nullptr);
}

}  // namespace
}  // namespace deckcore
