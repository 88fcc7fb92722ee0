// Waits and triggers of scripts on an injected clock, driven by the skin's timed work.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "devices/skin_script.h"
#include "devices/skin_script_trigger.h"
#include "devices/testing/recording_skin_interface.h"
#include "skin/skin.h"

namespace deckcore {
namespace {

using testing::FakeSurfaceSystem;
using testing::RecordingSkinInterface;

class TimedScripts : public ::testing::Test {
 protected:
  // Starting the clock at 1000 keeps wake times apart from 0, which in a slot means that no wait
  // is pending.
  TimedScripts() : surface(&system), skin(&surface) { system.time = 1000; }

  SkinScript& script(const std::string& text) { return *skin.getScript("script:" + text); }
  std::size_t clicks(const char* word) const { return surface.actionsOn(word).size(); }
  // Moves the clock and does the timed work once. Time stands still otherwise, so a wait or
  // trigger is noticed only at these calls.
  void at(double time) {
    system.time = time;
    skin.runTimedScripts();
  }

  FakeSurfaceSystem system;
  RecordingSkinInterface surface;
  Skin skin;
};

TEST_F(TimedScripts, WaitResumesAtTheNextLineInItsSection) {
  SkinScript& s = script("keydown:\nclick play\nwait 500 ms\nclick stop");
  s.run(0, 1, 0, 0, 0);
  EXPECT_EQ(clicks("play"), 2u);
  EXPECT_DOUBLE_EQ(s.slots[1].wakeTime, 1500);
  EXPECT_EQ(s.slots[1].resumeLine, 3);
  at(1499.9);
  EXPECT_EQ(clicks("stop"), 0u);
  at(1500);
  // Still in the key-down section: a press and a release, not a press that follows the key.
  EXPECT_EQ(clicks("stop"), 2u);
  // Resuming clears the wait, so a later pass must not run the rest again. The two halves count as
  // one completed run.
  at(2000);
  EXPECT_EQ(clicks("stop"), 2u);
  EXPECT_EQ(s.completedRuns, 1);
}

TEST_F(TimedScripts, ChainedWaitsKeepTheirRhythm) {
  SkinScript& s = script("click play\nwait 100 ms\nclick play\nwait 100 ms\nclick play");
  s.run(0, 0, 0, 0, 0);
  // The first wait was due at 1100, so the second ends at 1100 + 100 = 1200. Counted from 1130 it
  // would end at 1230, and the pass at 1200 would find nothing due.
  at(1130);  // 30 ms late
  EXPECT_EQ(clicks("play"), 2u);
  EXPECT_DOUBLE_EQ(s.slots[0].wakeTime, 1200);  // from the scheduled time, not from 1130
  at(1200);
  EXPECT_EQ(clicks("play"), 3u);
}

TEST_F(TimedScripts, BeatWaitsUseThePlayersTempo) {
  // A beat lasts 60000 / bpm ms, so 4 beats at 120 take 2000. For nextbeat the remaining time is
  // multiplied, 2 * 300 = 600, and an amount of 0 counts as 1.
  struct Case {
    const char* wait;
    double bpm, remaining, expected;
  } cases[] = {
      {"wait 4 beats", 120, 0, 2000},
      {"wait 2 nextbeat", 120, 300, 600},
      {"wait 0 nextbeat", 120, 300, 300},
      {"wait 4 beats", 0, 0, 2000},  // no tempo: 120 BPM, never stuck
      {"wait 1 beats 2", 60, 0, 1000},
  };
  for (const Case& c : cases) {
    // Only the last case names a player, so its tempo is set for player 2 while the script still
    // runs for player 0.
    const int player = std::string(c.wait).back() == '2' ? 2 : 0;
    surface.set("bpm", player, c.bpm);
    surface.set("timeremaining", player, c.remaining, "nextbeat");
    SkinScript& s = script(std::string(c.wait) + "\nclick stop");
    s.run(0, 0, 0, 0, 0);
    EXPECT_DOUBLE_EQ(s.slots[0].wakeTime, system.time + c.expected) << c.wait;
    surface.actions.clear();
    at(system.time + c.expected);
    EXPECT_EQ(clicks("stop"), 1u) << c.wait;
  }
}

TEST_F(TimedScripts, TriggerFiresOnceOnTheNextChange) {
  // The trigger takes its first reading when it is added, so the pass at 1100 sees no change and
  // must not fire.
  script("addtrigger t1 1 bool play,,0 click stop").run(0, 0, 0, 0, 0);
  ASSERT_EQ(skin.triggers.size(), 1u);
  at(1100);
  EXPECT_EQ(clicks("stop"), 0u);
  surface.set("play", 0, 1);
  at(1200);
  EXPECT_EQ(clicks("stop"), 2u);  // one click: a trigger's run is single-shot, so press and release
  EXPECT_TRUE(skin.triggers.empty());
  surface.set("play", 0, 0);
  at(1300);
  EXPECT_EQ(clicks("stop"), 2u);
}

TEST_F(TimedScripts, TriggerCountsOfZeroOrLessMeanOnce) {
  for (const char* count : {"0", "-1"}) {
    surface.actions.clear();
    script(std::string("addtrigger t2 ") + count + " value volume,,1 click stop").run(0, 0, 0, 0, 0);
    at(system.time + 10);
    EXPECT_EQ(skin.triggers.size(), 1u) << count;  // waits for its change
    // The volume carries over between the two counts, so a step from the current value guarantees
    // a change. The second step shows that the trigger fires no more.
    surface.set("volume", 1, surface.tableValue("volume", 1) + 0.5);
    at(system.time + 10);
    surface.set("volume", 1, surface.tableValue("volume", 1) + 0.5);
    at(system.time + 10);
    EXPECT_EQ(clicks("stop"), 2u) << count;
    EXPECT_TRUE(skin.triggers.empty()) << count;
  }
}

TEST_F(TimedScripts, TriggerMayRemoveItselfAndOthers) {
  // The line break inside the quotes stays within this one command; it splits only when the
  // trigger's own script is built. Trigger a then removes itself during its run, and b before b
  // can click.
  script("addtrigger a 5 bool play,,0 \"removetrigger a\\nremovetrigger b\"").run(0, 0, 0, 0, 0);
  script("addtrigger b 5 bool play,,0 click stop").run(0, 0, 0, 0, 0);
  surface.set("play", 0, 1);
  at(1100);
  EXPECT_TRUE(skin.triggers.empty());
  EXPECT_EQ(clicks("stop"), 0u);
}

TEST_F(TimedScripts, StopScriptCancelsOnlyThatScriptForThatPlayer) {
  char pattern[] = "/tmp/surface_timed_XXXXXX";
  skin.folder = mkdtemp(pattern);
  std::ofstream(skin.folder + "/a.txt") << "wait 100 ms\nclick play %player%\n";
  std::ofstream(skin.folder + "/b.txt") << "wait 100 ms\nclick stop %player%\n";
  // Four runs wait at once, in two scripts with a slot for each player, so a cancel has to match
  // both script and player.
  for (int p : {0, 1}) {
    skin.getScript("a.txt")->run(0, p, 0, 0, 0);
    skin.getScript("b.txt")->run(0, p, 0, 0, 0);
  }
  // The stopping script runs for player 3, but its argument names 0, and that decides whose wait
  // is cancelled.
  script("stopscript a.txt 0").run(0, 3, 0, 0, 0);
  at(1100);
  const auto players = [&](const char* word) {
    std::vector<int> out;
    for (const auto& a : surface.actionsOn(word)) out.push_back(a.player);
    return out;
  };
  EXPECT_EQ(players("play"), std::vector<int>{1});
  EXPECT_EQ(players("stop"), (std::vector<int>{0, 1}));
  // A cancel clears the resume line along with the wake time, so nothing of the old wait remains
  // in the slot.
  EXPECT_EQ(skin.getScript("a.txt")->slots[0].wakeTime, 0);
  EXPECT_EQ(skin.getScript("a.txt")->slots[0].resumeLine, 0);
  std::filesystem::remove_all(skin.folder);
}

}  // namespace
}  // namespace deckcore
