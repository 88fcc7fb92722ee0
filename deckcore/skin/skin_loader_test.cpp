// Skin files loaded from folders the tests write: folder and includes, the sections, the windows
// and what the loader adds to them, the start-up script, and hostile files within their bounds.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>

#include "skin/skin_test_support.h"

namespace deckcore {
namespace {

using testing::ScratchFolder;
using testing::SkinFixture;

// Makes the missing parent folders first, so tests can name deep paths directly. Binary mode keeps
// random bytes exactly as given.
void write(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Loads the skin file with standard output captured; returns that output.
std::string load(Skin& skin, const std::string& path) {
  ::testing::internal::CaptureStdout();
  // The capture must begin before the load, which prints its timing line at the very end.
  skin.load(path);
  return ::testing::internal::GetCapturedStdout();
}

// A missing window counts as not shown, so a false result does not prove that the window exists.
bool shownFor(SkinWindow* w, int p) { return w && w->states[static_cast<std::size_t>(p)].shown; }

TEST(SkinLoader, FolderIncludesAndTheGeneralDefaults) {
  ScratchFolder root;
  const std::string file = root / "skins/dark.xml";
  // Three cases in a row: a plain include, a missing file, and a path with a backslash and a
  // capital letter for a file stored as "sub/b.xml".
  write(file, "<include>a.xml</include><include>missing.xml</include><include>sub\\B.xml</include>");
  write(root / "skins/dark/a.xml", "<colors><color><name>fromA</name><r>1</r></color></colors>");
  write(root / "skins/dark/sub/b.xml", "<songcolors><songcolor><name>fromB</name></songcolor></songcolors>");
  SkinFixture f;
  const std::string out = load(f.skin, file);
  // Only the form is checked, digits with two decimals, because the time differs from run to run.
  EXPECT_TRUE(std::regex_search(out, std::regex("^[0-9]+\\.[0-9]{2} ms to load skin from "))) << out;
  EXPECT_EQ(f.skin.folder, root / "skins/dark/");
  ASSERT_EQ(f.skin.colors.size(), 1u);
  EXPECT_EQ(f.skin.colors[0].name, "fromA");
  ASSERT_EQ(f.skin.songColors.size(), 1u);  // the include right after a missing one is read
  EXPECT_EQ(f.skin.songColors[0].name, "fromB");
  // The skin has no general section, so this and the next checks see the built-in defaults.
  EXPECT_EQ(f.skin.players, 2);
  EXPECT_TRUE(f.skin.showEffects);
  EXPECT_EQ(f.skin.resolutionWidth, 1024);
  EXPECT_EQ(f.skin.resolutionHeight, 768);
  EXPECT_TRUE(f.skin.loaded);
  ASSERT_NE(f.skin.getWindow("_popupwindow"), nullptr);
  EXPECT_TRUE(f.skin.getWindow("_popupwindow")->states[0].separateWindow);

  SkinFixture common;
  // Without this element the folder would be "skins/other/", after the file's name.
  write(root / "skins/other.xml", "<folder>common</folder>");
  load(common.skin, root / "skins/other.xml");
  EXPECT_EQ(common.skin.folder, root / "skins/common/");

  // A file that includes itself, and a chain deeper than the bound, each log one line.
  SkinFixture looping;
  // The name stands after the refused include, so finding it shows that the rest of the file was
  // still used.
  write(root / "skins/loop/self.xml", "<include>self.xml</include><info><name>looped</name></info>");
  write(root / "skins/loop.xml", "<include>self.xml</include>");
  load(looping.skin, root / "skins/loop.xml");
  EXPECT_EQ(looping.skin.name, "looped");
  EXPECT_EQ(looping.surface.eventsOf("log").size(), 1u);
  SkinFixture deep;
  // Files 0 to 15 are read at depths 0 to 15. File 16 is refused at depth 16 with the one log
  // line, and the later ones are not reached.
  for (int k = 0; k < 20; ++k)
    write(root / ("skins/deep/" + std::to_string(k) + ".xml"), "<include>" + std::to_string(k + 1) + ".xml</include>");
  write(root / "skins/deep.xml", "<include>0.xml</include><info><name>deep</name></info>");
  load(deep.skin, root / "skins/deep.xml");
  EXPECT_EQ(deep.skin.name, "deep");
  ASSERT_EQ(deep.surface.eventsOf("log").size(), 1u);
  // The message must name the limit, so changing the depth bound means changing this check and the
  // logged text too.
  EXPECT_NE(deep.surface.eventsOf("log")[0].find("16"), std::string::npos);
}

TEST(SkinLoader, WindowsAndWhoSeesThem) {
  ScratchFolder root;
  const std::string file = root / "skins/dark.xml";
  // Six players are asked for to reach the upper limit of four. The second effects position, the
  // narrow playlist and the skin's own options window each set up one of the checks below.
  write(file,
        "<general><players>6</players></general>"
        "<playerwindow><startposition_1><x>10</x><y>20</y><width>300</width><height>100</height></startposition_1>"
        "<startposition_2><x>400</x><y>20</y></startposition_2></playerwindow>"
        "<main><startposition_1><width>800</width><height>600</height></startposition_1></main>"
        "<fxwindow><startposition_2><x>5</x><y>6</y></startposition_2></fxwindow>"
        "<window><name>_options</name></window><window><name>extra</name></window>"
        "<playlist><startposition_1><width>150</width><height>300</height></startposition_1>"
        "<object><type>playlist</type><value>files</value></object>"
        "<object><type>playlist</type><value>sortmenu</value></object>"
        "<object><type>text</type><value>searchfield</value><drawtype>-1</drawtype></object></playlist>");
  // A decoy: it would be found if the skin had no options window, and its object would give it
  // away.
  write(root / "support/optionswindow.xml", "<object><name>never</name></object>");
  // Leaves a variable behind, which is how the test sees that the script ran.
  write(root / "skins/dark/startup.djscript", "setvar started yes");
  SkinFixture f;
  load(f.skin, file);
  SkinWindow* player = f.skin.getWindow("player");
  SkinWindow* fx = f.skin.getWindow("fx");
  ASSERT_NE(player, nullptr);
  ASSERT_NE(fx, nullptr);
  for (int p = 0; p < 4; ++p) {
    EXPECT_TRUE(shownFor(player, p)) << p;
    EXPECT_TRUE(shownFor(fx, p)) << p;
  }
  EXPECT_TRUE(shownFor(f.skin.getWindow("main"), 0));
  // The main window is shown through its first state alone, unlike the deck and effects windows
  // with one state per player.
  EXPECT_FALSE(shownFor(f.skin.getWindow("main"), 1));
  EXPECT_FALSE(shownFor(f.skin.getWindow("extra"), 0));
  // Below the deck window, unless it has a start position of its own.
  EXPECT_FLOAT_EQ(fx->states[0].x, 10);
  // The deck's y of 20 plus its height of 100.
  EXPECT_FLOAT_EQ(fx->states[0].y, 120);
  EXPECT_FLOAT_EQ(fx->states[1].x, 5);
  EXPECT_FLOAT_EQ(fx->states[1].y, 6);
  // The skin's own options window is kept, and none is read from the support folder.
  SkinWindow* options = f.skin.getWindow("_options");
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->findObject("never"), nullptr);
  EXPECT_TRUE(options->states[0].separateWindow);
  // The playlist: widened, with a resize handle and a title bar, its objects converted.
  SkinWindow* playlist = f.skin.getWindow("playlist");
  ASSERT_NE(playlist, nullptr);
  // 150 is under 200 and becomes 1024, while the height of 300 is enough and stays.
  EXPECT_FLOAT_EQ(playlist->width, 1024);
  EXPECT_FLOAT_EQ(playlist->height, 300);
  std::vector<int> types;
  for (const auto& o : playlist->tabGroups[0]->tabs[0]->objects) types.push_back(o->type);
  // The three objects of the skin come first, in document order. The resize handle follows from
  // the load, and the title bar is last because the conversion adds it afterwards.
  EXPECT_EQ(types, (std::vector<int>{kTypeListBox, kTypeButton, kTypeTextBox, kTypeResizeWindow, kTypeMoveWindow}));
  const auto& objects = playlist->tabGroups[0]->tabs[0]->objects;
  EXPECT_EQ(objects[1]->tooltip, "*-*Sort");
  EXPECT_EQ(objects[1]->drawType, 5);
  // The negative draw type of the search field was raised to 0.
  EXPECT_EQ(objects[2]->drawType, 0);
  EXPECT_EQ(objects[0]->actions, (std::array<int, 4>{1, 1, 1, 1}));
  // The handle is 15 wide and ends at the right edge: 1024 - 15. This also shows that it was
  // placed for the widened window.
  EXPECT_FLOAT_EQ(objects[3]->rect.left, 1009);
  // Set by the start-up script in the skin's folder.
  EXPECT_EQ(f.skin.getVariable("started"), "yes");

  // Effects hidden; a skin named LUMO keeps its playlist without a title bar.
  write(root / "skins/lumo.xml", "<info><name>LUMO</name></info><general><show-effects>no</show-effects></general>"
                                 "<playerwindow></playerwindow><fxwindow><name>x</name></fxwindow><playlist><x>1</x></playlist>");
  SkinFixture lumo;
  // The skin writes its name in capitals, so the comparison that leaves out the title bar must
  // ignore case.
  load(lumo.skin, root / "skins/lumo.xml");
  ASSERT_NE(lumo.skin.getWindow("fx"), nullptr);
  // The window is still built, as the check above shows; hiding effects changes its visibility
  // alone.
  for (int p = 0; p < 4; ++p) EXPECT_FALSE(shownFor(lumo.skin.getWindow("fx"), p));
  const auto& plain = lumo.skin.getWindow("playlist")->tabGroups[0]->tabs[0]->objects;
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0]->type, kTypeResizeWindow);
}

TEST(SkinLoader, SupportWindowsFromTheirFolders) {
  ScratchFolder root;
  SkinFixture f;
  // Must be set before the load, which reads it while looking for the support windows.
  f.surface.applicationFolder = root / "app";
  write(root / "app/support/optionswindow.xml", "<object><name>opt</name></object>");
  // Present in the application's folder, where this window is not looked for, so it must not
  // appear.
  write(root / "app/support/purchasewindow.xml", "<object><name>buy</name></object>");
  // An empty skin file is enough: the support windows don't depend on its contents.
  write(root / "skins/dark.xml", "");
  load(f.skin, root / "skins/dark.xml");
  ASSERT_NE(f.skin.getWindow("_options"), nullptr);
  EXPECT_NE(f.skin.getWindow("_options")->findObject("opt"), nullptr);
  EXPECT_EQ(f.skin.getWindow("_purchasewindow"), nullptr);

  SkinFixture zipped;
  // The capital suffix checks that the choice of the panel loader ignores case.
  load(zipped.skin, root / "skins/X.ZIP");  // a panel skin: without an archive, one empty window
  EXPECT_EQ(zipped.skin.name, "X()");
  ASSERT_NE(zipped.skin.getWindow("main"), nullptr);
  EXPECT_TRUE(zipped.skin.getWindow("main")->tabGroups[0]->tabs[0]->objects.empty());
}

TEST(SkinLoader, HostileFilesLoadWhatTheyCanWithinTheBounds) {
  ScratchFolder root;
  // A fixed seed gives the same noise on every run, so a failure can be repeated.
  std::mt19937 random(85);
  std::string noise(1 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  write(root / "skins/noise.xml", noise);
  SkinFixture a;
  load(a.skin, root / "skins/noise.xml");
  EXPECT_TRUE(a.skin.loaded);

  // 200 MB of nothing, and a device that never ends, both cut at the bound with one line each.
  std::filesystem::create_directories(root / "skins/big");
  {
    std::ofstream(root / "skins/big/huge.xml").close();
    // Growing an empty file gives 200 MB that read as zeros, without writing them from the test.
    std::filesystem::resize_file(root / "skins/big/huge.xml", 200u << 20);
  }
  // The link is followed to a character device, which the reader accepts. It has no end, so the
  // budget alone stops the reading.
  std::filesystem::create_symlink("/dev/zero", root / "skins/big/zero.xml");
  for (const char* included : {"huge.xml", "zero.xml"}) {
    // The name comes before the include, in the part of the text that is kept when the included
    // file is cut.
    write(root / "skins/big.xml", std::string("<info><name>big</name></info><include>") + included + "</include>");
    SkinFixture f;
    load(f.skin, root / "skins/big.xml");
    EXPECT_EQ(f.skin.name, "big");
    // One line per load: after the cut no further file is read that could log again.
    ASSERT_EQ(f.surface.eventsOf("log").size(), 1u) << included;
    EXPECT_NE(f.surface.eventsOf("log")[0].find(included), std::string::npos);
    EXPECT_NE(f.surface.eventsOf("log")[0].find("64M"), std::string::npos);
  }

  // A pipe nobody writes to is passed over instead of holding the load up.
  ASSERT_EQ(::mkfifo((root / "skins/big/pipe.xml").c_str(), 0600), 0);
  // If the reader waited for a writer, the test would hang here instead of failing.
  write(root / "skins/big.xml", "<info><name>piped</name></info><include>pipe.xml</include>");
  SkinFixture piped;
  load(piped.skin, root / "skins/big.xml");
  EXPECT_EQ(piped.skin.name, "piped");

  // A million opened windows and not one closed, 8 million characters in all, well within the text
  // limit. The search for windows must come to an end without a closing tag.
  std::string open = "<info><name>open</name></info>";
  for (int k = 0; k < 1000000; ++k) open += "<window>";
  write(root / "skins/open.xml", open);
  SkinFixture d;
  load(d.skin, root / "skins/open.xml");
  EXPECT_EQ(d.skin.name, "open");
  // Reached at the end of the load, so every step after the window search was passed as well.
  EXPECT_TRUE(d.skin.loaded);
}

}  // namespace
}  // namespace deckcore
