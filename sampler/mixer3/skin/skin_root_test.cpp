// Reading a skin file: includes and their confinement, the skin-wide sections, the windows and
// the load log line, with fixture skins written by the tests.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "platform/forms/prompter.h"
#include "skin/background_window.h"
#include "skin/skin.h"
#include "skin/skin_errors.h"
#include "skin/skin_includes.h"
#include "skin/skin_test_support.h"

namespace turnova {
namespace {

// Each test writes its skin into a fresh folder and loads it with a scripted prompter in place, so
// the warnings of readInfo can be answered and inspected.
class SkinRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Include tests put their fallback files into "base", which loadSkin searches after the skin's
    // own folder.
    defaultSkinName = "base";
    prompts = std::make_unique<tnv::platform::ScriptedPrompter>();
    scope = std::make_unique<tnv::platform::ScopedPrompter>(*prompts);
  }
  void TearDown() override {
    // The scope refers to the prompter in prompts, so it has to end first.
    scope.reset();
    defaultSkinName = "orvane";
  }
  // A skin whose main window has a background picture, around the given text.
  std::unique_ptr<CSkin> loadWithMain(const QString& name, const QString& inner) {
    // The picture must exist before the load: a background in the main window is what makes
    // skinLoaded true.
    folder.picture(name + "/bg.png", 40, 30);
    return folder.load(name, "<skin><main><background>bg</background></main>" + inner + "</skin>");
  }
  static QStringList colorNames(const CSkin& skin) {
    QStringList names;
    // Starts at 1 because the colours read from the file follow a filler entry at index 0.
    for (std::size_t i = 1; i < skin.colors.size(); ++i) names << skin.colors[i].name;
    return names;
  }

  testing::SkinFixtureFolder folder;
  std::unique_ptr<tnv::platform::ScriptedPrompter> prompts;
  std::unique_ptr<tnv::platform::ScopedPrompter> scope;
};

TEST_F(SkinRootTest, IncludesComeFromTheSkinFolderFirstAndNest) {
  // both.inc exists in the skin folder and in the default skin, and the first must win. Its nested
  // inner.inc exists only in the default skin, and shared.inc only in the skins folder, so each
  // search folder is used once.
  folder.write("s/both.inc", QString("<color><name>from-skin</name></color><include>inner.inc</include>"));
  folder.write("base/both.inc", QString("<color><name>from-default</name></color>"));
  folder.write("base/inner.inc", QString("<color><name>nested</name></color>"));
  folder.write("shared.inc", QString("<color><name>skins-folder</name></color>"));
  auto skin = loadWithMain("s", "<colors><include>both.inc</include><include>shared.inc</include></colors>");
  EXPECT_EQ(colorNames(*skin), QStringList({"from-skin", "nested", "skins-folder"}));
  EXPECT_TRUE(skin->skinLoaded);
  // The three files counted are both.inc, inner.inc and shared.inc; the skin file itself is not
  // counted. The load line must also be the last one logged.
  EXPECT_TRUE(QRegularExpression(R"(^Load time: \d+ ms, nbXMLFiles: 3, pictureMemSize: .* KB$)").match(lastLogLine).hasMatch())
      << lastLogLine.toStdString();
}

TEST_F(SkinRootTest, MissingIncludeLogsOnceAndTheRestLoads) {
  // The colour after the missing include shows that only the include element is lost, not the rest
  // of the section.
  auto skin = loadWithMain("s", "<colors><include>gone.inc</include><color><name>kept</name></color></colors>");
  EXPECT_EQ(colorNames(*skin), QStringList({"kept"}));
  EXPECT_EQ(folder.loggedText().count("WARNING Loading Skin s.xml: Include file gone.inc not found!"), 1)
      << folder.loggedText().toStdString();
}

TEST_F(SkinRootTest, IncludesOutsideTheSkinFoldersAndCyclesAreRefused) {
  // The file really exists beside the skins folder, so it is kept out by its location and not by
  // being absent.
  folder.write("../secret.inc", QString("<color><name>secret</name></color>"));
  folder.write("s/a.inc", QString("<color><name>a</name></color><include>b.inc</include>"));
  folder.write("s/b.inc", QString("<color><name>b</name></color><include>a.inc</include>"));
  int met = 0;
  QString text = "<include>../secret.inc</include><include>" + folder.skins() +
                 "/../secret.inc</include><include>a.inc</include><include>x\nline</include>";
  // Called directly with two search folders, so the resulting text and the count can be checked
  // without loading a skin.
  met = expandIncludes(text, {folder.skins() + "/s/", folder.skins()}, "s.xml");
  EXPECT_EQ(text, "<color><name>a</name></color><color><name>b</name></color>");
  // Refused and missing includes count too: the two paths to secret.inc, a.inc, b.inc inside it,
  // a.inc again inside b.inc, and the name with the line break make six.
  EXPECT_EQ(met, 6);
  const QString log = folder.loggedText();
  EXPECT_EQ(log.count("Include file ../secret.inc refused"), 1) << log.toStdString();
  // Matches only the absolute path, since the relative one has a space and not a slash before its
  // dots.
  EXPECT_EQ(log.count("/../secret.inc refused"), 1);
  EXPECT_EQ(log.count("Include file a.inc includes itself"), 1);
  EXPECT_TRUE(log.contains("Include file x\\nline not found!"));  // no forged log line
}

TEST_F(SkinRootTest, IncludeNestingStopsAtTheBound) {
  // The chain runs past the bound, so the file at which expansion stops does exist and the stop
  // comes from the depth alone.
  for (int i = 0; i <= kMaxIncludeDepth + 2; ++i)
    folder.write(QString("s/n%1.inc").arg(i), QString("<c%1/><include>n%2.inc</include>").arg(i).arg(i + 1));
  QString text = "<include>n0.inc</include>";
  expandIncludes(text, {folder.skins() + "/s/"}, "s.xml");
  EXPECT_TRUE(text.contains(QString("<c%1/>").arg(kMaxIncludeDepth - 1)));
  // Files n0 up to the one numbered kMaxIncludeDepth - 1 are expanded, which makes
  // kMaxIncludeDepth files in all.
  EXPECT_FALSE(text.contains(QString("<c%1/>").arg(kMaxIncludeDepth)));
  EXPECT_TRUE(folder.loggedText().contains(QString("Include file n%1.inc nested deeper").arg(kMaxIncludeDepth)));
}

TEST_F(SkinRootTest, GeneralSection) {
  // The flag is global and loading only turns it on, so it is cleared before each case.
  fourDecks = false;
  auto skin = loadWithMain("s",
                           "<general><players>5</players><show-background>maybe</show-background>"
                           "<show-effects>no</show-effects><resolution-width>2048</resolution-width></general>");
  EXPECT_EQ(skin->nrOfPlayers, 4);
  EXPECT_TRUE(fourDecks);
  // "maybe" is neither yes nor no, so the default applies, which is true for this key.
  EXPECT_TRUE(skin->showBackground);
  EXPECT_FALSE(skin->showEffects);
  EXPECT_EQ(skinDesignWidth, 2048);
  // The height is not in the file and takes its default, while the width beside it is read.
  EXPECT_EQ(skinDesignHeight, 768);

  fourDecks = false;
  EXPECT_EQ(loadWithMain("t", "<general><players>2</players></general>")->nrOfPlayers, 2);
  EXPECT_FALSE(fourDecks);
  // The exception comes from the general section, before the player window is reached.
  EXPECT_THROW(loadWithMain("u", "<general><players>abc</players></general><playerwindow></playerwindow>"),
               TypeMismatchError);
}

TEST_F(SkinRootTest, AnEmptyListEntryEndsTheList) {
  auto skin = loadWithMain("s",
                           "<colors><color><name>one</name></color><color></color><color><name>late</name></color>"
                           "</colors><songcolors><songcolor><name>Red</name><r>255</r></songcolor></songcolors>");
  EXPECT_EQ(colorNames(*skin), QStringList({"one"}));
  // The file gives one song colour; the other is the "Remove Color" entry that stands before it.
  ASSERT_EQ(skin->getNbSongColors(), 2);
  EXPECT_EQ(skin->getSongColor(1).name, "Remove Color");
  // The lookup ignores case, and a colour with only a red part has its value in the lowest byte,
  // hence 255.
  EXPECT_EQ(skin->getSongColorByName("red"), 255);
}

TEST_F(SkinRootTest, SectionsAreCutSoNestedNamesBelongToTheirWindow) {
  // The player section holds a name and a window of its own; neither may show up outside it.
  auto skin = loadWithMain("s",
                           "<playerwindow><name>x</name><window><name>inside</name></window></playerwindow>"
                           "<window><name>Extra</name></window><window><name>Second</name></window>");
  EXPECT_EQ(skin->player.name, "player");
  EXPECT_EQ(skin->Main.name, "main");
  EXPECT_EQ(skin->fx.name, "fx");
  EXPECT_EQ(skin->playlist.name, "playlist");
  // "inside" was cut out together with the player section, so only the two outer windows remain.
  ASSERT_EQ(skin->getNbWindows(), 2);
  EXPECT_EQ(skin->getWindow(1)->name, "Extra");
  EXPECT_EQ(skin->getWindow(2)->name, "Second");
  EXPECT_EQ(skin->getWindow(3), nullptr);
  EXPECT_EQ(lastLogLine, "Warning: getWindow used incorrectly (3)");
}

TEST_F(SkinRootTest, WithoutABackgroundInMainDeckOrEffectWindowTheSkinIsNotLoaded) {
  // The picture exists and does load, so the false result comes from which windows carry it.
  folder.picture("s/bg.png", 20, 20);
  auto skin = folder.load("s",
                          "<skin><playlist><background>bg</background></playlist>"
                          "<window><background>bg</background></window></skin>");
  EXPECT_FALSE(skin->skinLoaded);
  EXPECT_TRUE(skin->getWindow(1)->background);

  CSkin missing;
  // The early return for a missing file leaves the flag at its initial false.
  missing.loadSkin(folder.skins() + "/none.xml");
  EXPECT_FALSE(missing.skinLoaded);
}

TEST_F(SkinRootTest, PictureFolderAndInfo) {
  folder.picture("pics/bg.png", 10, 10);
  folder.picture("pics/pl.bmp", 4, 4);
  // One answer for each expected dialog: the build warning, then the one for "requiresdx".
  prompts->answer(tnv::platform::PromptAnswer::Ok);
  prompts->answer(tnv::platform::PromptAnswer::Ok);
  auto skin = folder.load("s",
                          "<skin><folder>pics</folder><info><name>Night</name><minimalbuild>7</minimalbuild>"
                          "<requiresdx>yes</requiresdx></info><fxwindow><background>bg</background></fxwindow></skin>");
  EXPECT_EQ(skin->baseDir, folder.skins() + "/pics/");
  EXPECT_EQ(skin->name, "Night");
  // The effect window is the only one with a background here, and that is enough.
  EXPECT_TRUE(skin->skinLoaded);
  const auto asked = prompts->asked();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].caption, "Turnova skin");
  EXPECT_EQ(asked[0].text,
            "Warning: This skin has been designed to work with Turnova build #7 or later.\n"
            "The version you are using is build #0\n. It is recommended to upgrade your version of Turnova to "
            "optimally use this skin");
  EXPECT_EQ(asked[1].text, "Warning: This skin has been designed to work with Turnova DX, it may not work properly "
                           "in regular Turnova.");

  // The refused folder falls back to the file name, so t.xml gets the folder "t".
  auto outside = folder.load("t", "<skin><folder>../elsewhere</folder></skin>");
  EXPECT_EQ(outside->baseDir, folder.skins() + "/t/");
  EXPECT_TRUE(folder.loggedText().contains("folder ../elsewhere refused"));
}

TEST_F(SkinRootTest, BackgroundPictureSetsTheBackgroundWindowColour) {
  // The picture's colour has red 10, green 20 and blue 30 in hex; the window keeps red in the
  // lowest byte, which gives 302010.
  folder.picture("s/wall.png", 8, 8, 0xff102030);
  // The background window outlives the skin, so its colour is put back at the end.
  const std::uint32_t before = frmBG().BackColor;
  auto skin = loadWithMain("s", "<general><background>wall</background></general>");
  ASSERT_TRUE(skin->background);
  EXPECT_EQ(frmBG().BackColor, 0x00302010u);
  frmBG().BackColor = before;
}

}  // namespace
}  // namespace turnova
