// Scripts of skins and devices: how lines are stored, sections, buttons, conditions,
// expressions, placeholders, status definitions, and the limits on hostile scripts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "devices/skin_script.h"
#include "devices/testing/recording_skin_interface.h"
#include "skin/skin.h"

namespace deckcore {
namespace {

namespace fs = std::filesystem;
using testing::FakeSurfaceSystem;
using testing::RecordingSkinInterface;

// Each member takes a pointer to the one declared before it (system, surface, skin), so the
// declaration order is also the order of construction and must stay.
class Scripts : public ::testing::Test {
 protected:
  Scripts() : surface(&system), skin(&surface) {}

  // The result of getScript is dereferenced unchecked, which suits inline text but not file names,
  // where a refusal gives null. Tests hold several of these references at once, so the skin must
  // keep earlier scripts alive.
  SkinScript& script(const std::string& text) { return *skin.getScript("script:" + text); }
  // "down"/"up" for each action on the word, with specifier and player.
  std::vector<std::string> pressesOf(const char* word) const {
    std::vector<std::string> out;
    // An empty specifier leaves two blanks in a row, so a press of a plain word for player 0 reads
    // "down  0".
    for (const auto& a : surface.actionsOn(word))
      out.push_back(std::string(a.released ? "up " : "down ") + a.specifier + " " + std::to_string(a.player));
    return out;
  }

  FakeSurfaceSystem system;
  RecordingSkinInterface surface;
  Skin skin;
};

using Presses = std::vector<std::string>;

TEST_F(Scripts, InlineTextSplitsAtEitherLineBreakAndKeepsTheStatusApart) {
  // The doubled backslash puts the two characters backslash and n into the text, while the next
  // script holds real line feeds. Both must store the same lines, with the status line taken out
  // of them.
  const SkinScript& escaped = script("click play\\nclick stop\\nstatus play");
  const SkinScript& real = script("click play\nclick stop\nstatus play");
  EXPECT_EQ(escaped.lines, (std::vector<std::string>{"click play", "click stop"}));
  EXPECT_EQ(real.lines, escaped.lines);
  EXPECT_EQ(real.statusLine, "status play");
  // The backslash and n inside the quotes belong to the value, so only the second pair splits and
  // two lines result, not three.
  const SkinScript& quoted = script("setvar a \"x\\ny\"\\nnop");
  EXPECT_EQ(quoted.lines, (std::vector<std::string>{"setvar a \"x\\ny\"", "nop"}));
}

TEST_F(Scripts, ClickKeepsTheCaseOfItsSpecifier) {
  // The stored line is lower-cased, which would lose "Deck1", so the specifier of a click is also
  // kept in clickArgument at the same index, and run() must send that spelling.
  SkinScript& s = script("CLICK Play,Deck1 2");
  EXPECT_EQ(s.lines[0], "click play,deck1 2");
  EXPECT_EQ(s.clickArgument[0], "Deck1");
  s.run(0, 0, 0, 0, 0);
  EXPECT_EQ(pressesOf("play"), Presses{"down Deck1 2"});
}

TEST_F(Scripts, ClickOfAScriptBecomesAnExecuteScriptLine) {
  // The click on executescript is rewritten with its file name quoted, and its clickArgument entry
  // stays empty. The flag and argument lists keep one entry for each line, so index 1 is flagged
  // for its %deck%.
  const SkinScript& s = script("click executescript,Fade.djscript 1\nsetabs volume,%deck% 1\nclick play,A");
  EXPECT_EQ(s.lines, (std::vector<std::string>{"executescript \"fade.djscript\" 1", "setabs volume,%deck% 1",
                                               "click play,a"}));
  EXPECT_EQ(s.placeholderFlags, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(s.clickArgument, (std::vector<std::string>{"", "", "A"}));
}

TEST_F(Scripts, ClickFollowsTheKeyAndSectionsPickPressOrRelease) {
  SkinScript& plain = script("click play");
  // Without sections a click follows the key: release 0 gives a press, release 1 a release. The
  // runs are for player 1, yet the actions carry player 0, because a line that names no player
  // does not inherit the run's.
  plain.run(0, 1, 0, 0, 0);
  plain.run(1, 1, 0, 0, 0);
  EXPECT_EQ(pressesOf("play"), (Presses{"down  0", "up  0"}));

  SkinScript& before = script("clickdown stop\nkeydown:\nclickdown stop");
  before.run(0, 0, 0, 0, 0);
  EXPECT_EQ(pressesOf("stop"), Presses{"down  0"});  // only the one after the marker

  surface.actions.clear();
  // Inside a section a click is a whole click, press and release together, since the key event has
  // already been used to choose the section.
  SkinScript& sections = script("keydown:\nclick play\nkeyup:\nclick stop");
  sections.run(0, 0, 0, 0, 0);
  EXPECT_EQ(pressesOf("play"), (Presses{"down  0", "up  0"}));
  EXPECT_TRUE(pressesOf("stop").empty());
  surface.actions.clear();
  sections.run(1, 0, 0, 0, 0);
  EXPECT_TRUE(pressesOf("play").empty());
  EXPECT_EQ(pressesOf("stop"), (Presses{"down  0", "up  0"}));

  surface.actions.clear();
  // A press finds no key-down part here, so it does nothing and does not count as a completed run.
  SkinScript& upFirst = script("keyup:\nclick play");
  upFirst.run(0, 0, 0, 0, 0);
  EXPECT_TRUE(surface.actions.empty());
  EXPECT_EQ(upFirst.completedRuns, 0);
  upFirst.run(1, 0, 0, 0, 0);
  EXPECT_EQ(pressesOf("play"), (Presses{"down  0", "up  0"}));
}

TEST_F(Scripts, Conditions) {
  // Only player 0 has a volume, so "volume,,1" reads player 1 and fails. In the chained case 0.7
  // counts as true, so "ifnot volume" blocks the click although "if 1" holds.
  surface.set("volume", 0, 0.7);
  struct Case {
    const char* line;
    bool clicks;
  } cases[] = {
      {"if volume>=0.5 click play", true}, {"if volume>=0.8 click play", false}, {"if 2>1 click play", true},
      {"if 0 click play", false},          {"ifnot 0 click play", true},         {"if 1 ifnot volume click play", false},
      {"if volume,,1 click play", false},  {"if volume=0.7 click play", true},   {"if 1.0 click play", true},
  };
  // Each script has no sections and runs once as a press, so a condition that holds leaves exactly
  // one action, not a press and release pair.
  for (const Case& c : cases) {
    surface.actions.clear();
    script(c.line).run(0, 0, 0, 0, 0);
    EXPECT_EQ(pressesOf("play").size(), c.clicks ? 1u : 0u) << c.line;
  }
}

// "*" binds loosest and "-" tightest: the stated order of the language, kept.
TEST_F(Scripts, EvaluateSplitsAtTimesFirst) {
  // Equal operators group from the left: 8/2/2 is 4/2 = 2, not 8/1 = 8, and 10-2-3 is 8-3 = 5, not
  // 11. Text without a number counts as 0, and a leading minus is a sign.
  struct Case {
    const char* text;
    double value;
  } cases[] = {{"1+2*3", 9}, {"8/2/2", 2}, {"abc", 0}, {"-5", -5}, {"6/2-1", 6}, {"2.5", 2.5}, {"10-2-3", 5}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(SkinScript::evaluate(c.text), c.value) << c.text;
}

TEST_F(Scripts, PlaceholdersAndVariables) {
  skin.setVariable("deck", "2");
  // %deck% becomes the specifier "2", an unknown variable becomes empty text, and %player% is the
  // zero-based player of the run, here 3. The setrel line names no player, so it still acts on
  // player 0.
  script("setrel volume,%deck% 0.5\nsetvar x [%nothing%]\nsetvar p %player%-%value%").run(0, 3, 0, 0, 1.5);
  ASSERT_EQ(surface.sets.size(), 1u);
  EXPECT_EQ(std::get<1>(surface.sets[0]), "2");
  EXPECT_EQ(std::get<2>(surface.sets[0]), 0);
  EXPECT_DOUBLE_EQ(std::get<3>(surface.sets[0]), 0.5);
  EXPECT_EQ(skin.getVariable("x"), "[]");
  EXPECT_EQ(skin.getVariable("p"), "3-1.5");

  surface.set("volume", 1, 0.25);
  // The same reading of 0.25 is stored as "0.25" by value and as "1" by boolean, because a nonzero
  // value counts as true.
  script("setvar2 v volume 1 value\nsetvar2 b volume 1 boolean\nsetpersistent keep 7").run(0, 0, 0, 0, 0);
  EXPECT_EQ(skin.getVariable("v"), "0.25");
  EXPECT_EQ(skin.getVariable("b"), "1");
  EXPECT_EQ(skin.getVariable("keep"), "7");
  // The persistent variable was set last, so it is the newest entry; its kept flag is what sets it
  // apart from setvar variables.
  EXPECT_TRUE(skin.variables.back().kept);
}

TEST_F(Scripts, StatusDefinitionReadsItsOwnPlayer) {
  surface.set("volume", 1, 0.5);
  // The definition names player 1 itself, so the player asked for makes no difference and all four
  // get 0.5.
  SkinScript& s = script("status volume,,1 valuerel\nclick play");
  for (int p = 0; p < 4; ++p) {
    EXPECT_DOUBLE_EQ(s.getValue(p, false), 0.5) << p;
    EXPECT_TRUE(s.getState(p)) << p;
  }
  surface.set("volume", 2, 0.5);
  // Here the player comes from %player%, filled in at each query: asking for 2 reads 0.5, asking
  // for 0 reads a volume that was not set.
  SkinScript& own = script("status volume %player%");
  EXPECT_DOUBLE_EQ(own.getValue(2, false), 0.5);
  EXPECT_DOUBLE_EQ(own.getValue(0, false), 0);
  EXPECT_EQ(own.getText(2), "0.5");  // the recording interface prints its values the base way
  // The owner reaches the same definition when a script's text is used as the specifier of
  // kValueExecuteScript.
  EXPECT_EQ(surface.getValue(kValueExecuteScript, "script:status volume %player%", 2), 0.5);
  EXPECT_FALSE(script("click play").getState(0));
}

TEST_F(Scripts, ScriptsThatRunThemselvesStopAtTheLimit) {
  // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
  // array.
  char pattern[] = "/tmp/surface_scripts_XXXXXX";
  skin.folder = mkdtemp(pattern);
  // Each run appends one "1" to n before it starts itself again, so the length of n counts the
  // runs that got through: 16. The temporary stream closes at the end of its statement, so the
  // file is complete before it is read.
  std::ofstream(skin.folder + "/self.txt") << "setvar n %n%1\nexecutescript self.txt\n";
  std::ofstream(skin.folder + "/ping.txt") << "executescript pong.txt\n";
  // Two calls back to ping make the number of runs double with each round, yet the whole tree may
  // log only one line.
  std::ofstream(skin.folder + "/pong.txt") << "executescript ping.txt\nexecutescript ping.txt\n";
  skin.getScript("self.txt")->run(0, 0, 0, 0, 0);
  EXPECT_EQ(skin.getVariable("n").size(), 16u);
  skin.getScript("ping.txt")->run(0, 0, 0, 0, 0);
  // A variable that contains itself would be replaced forever, and "grow" also doubles its text at
  // each replacement, so substitution needs its own limit.
  skin.setVariable("loop", "%loop%");
  script("setvar out %loop%").run(0, 0, 0, 0, 0);
  skin.setVariable("grow", "%grow%%grow%");
  script("setvar out2 %grow%").run(0, 0, 0, 0, 0);
  EXPECT_EQ(surface.logLines.size(), 4u);  // one line for each script that hit a limit
  for (const std::string& line : surface.logLines) EXPECT_NE(line.find("stopped"), std::string::npos) << line;
  fs::remove_all(skin.folder);
}

TEST_F(Scripts, ScriptNamesStayInsideTheSkinAndSettingsFolders) {
  char skinPattern[] = "/tmp/surface_skin_XXXXXX";
  char settingsPattern[] = "/tmp/surface_settings_XXXXXX";
  char outsidePattern[] = "/tmp/surface_outside_XXXXXX";
  skin.folder = mkdtemp(skinPattern);
  skin.settingsFolder = mkdtemp(settingsPattern);
  const std::string outside = mkdtemp(outsidePattern);
  std::ofstream(skin.folder + "/Fade.djscript") << "click play\n";
  std::ofstream(skin.settingsFolder + "/start.txt") << "click stop\n";
  std::ofstream(outside + "/evil.txt") << "click stop\n";
  // The link's own name lies inside the skin folder; only following it shows that the target is
  // outside.
  fs::create_symlink(outside + "/evil.txt", skin.folder + "/link.txt");
  // All the folders sit side by side in /tmp, so one step up reaches a file that does exist. A
  // null result is therefore a refusal, not a missing file.
  const std::string up = "../" + fs::path(outside).filename().string() + "/evil.txt";
  EXPECT_NE(skin.getScript("fade.djscript"), nullptr);  // shipped names ignore case
  EXPECT_NE(skin.getScript(skin.settingsFolder + "/start.txt"), nullptr);
  EXPECT_NE(skin.getScript("start.txt"), nullptr);
  EXPECT_EQ(skin.getScript(outside + "/evil.txt"), nullptr);
  EXPECT_EQ(skin.getScript(up), nullptr);
  // This path begins with the skin folder's own name, so comparing prefixes without resolving ".."
  // would let it through.
  EXPECT_EQ(skin.getScript(skin.folder + "/../" + fs::path(outside).filename().string() + "/evil.txt"), nullptr);
  EXPECT_EQ(skin.getScript("link.txt"), nullptr);
  EXPECT_EQ(skin.getScript("/etc/passwd"), nullptr);
  EXPECT_EQ(surface.logLines.size(), 4u);
  for (const std::string& f : {skin.folder, skin.settingsFolder, outside}) fs::remove_all(f);
}

TEST_F(Scripts, PlayersOutOfRangeAreRefused) {
  SkinScript& s = script("click play");
  // The values lie just below and just above the range 0..3, and far beyond it; each would index
  // outside the four slots.
  for (int p : {-1, 4, 1000000}) s.run(0, p, 0, 0, 0);
  surface.setValue(kValueExecuteScript, "script:click play", 9, 1);
  script("addtrigger t 1 bool play,,7 click stop").run(0, 0, 0, 0, 0);
  skin.cancelScriptRun("script:click play", -3);
  EXPECT_TRUE(surface.actions.empty());
  EXPECT_TRUE(skin.triggers.empty());
  // Three direct runs, the run through setValue, the trigger on player 7 and the cancel for -3 log
  // one line each.
  EXPECT_EQ(surface.logLines.size(), 6u);
}

}  // namespace
}  // namespace deckcore
