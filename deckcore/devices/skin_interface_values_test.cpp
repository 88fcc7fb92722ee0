// The values, texts and states the control surface answers itself, and the per-frame update of
// an object's redraw mark.
#include <gtest/gtest.h>

#include "devices/skin_interface.h"
#include "devices/testing/recording_skin_interface.h"
#include "skin/skin.h"

namespace deckcore {
namespace {

using testing::FakeSurfaceSystem;
using testing::RecordingSkinInterface;

class SurfaceValues : public ::testing::Test {
 protected:
  // The surface takes a pointer to the fake system and the skin a pointer to the surface, so a
  // test can set a clock, battery or screen reading as a plain field and read the answer back at
  // once.
  SurfaceValues() : surface(&system), skin(&surface) {}

  // The skin owns the window; the returned pointer is for setting fields and lasts as long as the
  // skin keeps the window.
  SkinWindow* addWindow(const std::string& name) {
    SkinWindow* w = skin.addWindow(std::make_unique<SkinWindow>());
    w->name = name;
    return w;
  }
  int id(const char* word) { return surface.getValueId(word); }

  // The declaration order matters: members are built from the top down and destroyed from the
  // bottom up, so the skin goes before the surface it points to, and the surface before the
  // system.
  FakeSurfaceSystem system;
  RecordingSkinInterface surface;
  Skin skin;
};

TEST_F(SurfaceValues, CurrentDeckNamesThePlayer) {
  const int deck = id("currentdeck");
  // The specifier is a row of letters indexed by the player: place 2 of "abcd" is c, and the case
  // is kept as written.
  EXPECT_EQ(surface.getText(deck, "abcd", 2), "c");
  EXPECT_EQ(surface.getText(deck, "ABCD", 2), "C");
  // "Ab" has no place 2, so the text falls back to the player's number counted from one, 2 + 1 =
  // 3.
  EXPECT_EQ(surface.getText(deck, "Ab", 2), "3");
  EXPECT_EQ(surface.getValue(deck, "", 2), 3);
  EXPECT_EQ(surface.getMinimum(deck, "", 2), 1);
  EXPECT_EQ(surface.getMaximum(deck, "", 2), 4);
  // Here the specifier is a player counted from zero, unlike the value above, which counts from
  // one.
  for (int p = 0; p < 4; ++p) EXPECT_EQ(surface.getState(deck, "2", p, nullptr), p == 2) << p;
}

TEST_F(SurfaceValues, TimeUsedShortensAfterAnHour) {
  const int used = id("timeused");
  // Times are in milliseconds. Below an hour the text is minutes and seconds, 59:00; at 61 minutes
  // it turns to hours and minutes, 01:01.
  system.time = surface.startTime + 59 * 60000.0;
  EXPECT_EQ(surface.getText(used, "", 0), "59:00");
  system.time = surface.startTime + 61 * 60000.0;
  EXPECT_EQ(surface.getText(used, "", 0), "01:01");
}

TEST_F(SurfaceValues, BatteryShowsPercentOrADash) {
  const int battery = id("batterystatus");
  // The cases sit on the edges: 0.05 is padded to two digits, 0.34 is low while 0.35 no longer is,
  // and a charge above 1 gives the dash and does not count as low.
  struct Case {
    double charge;
    const char* text;
    bool low;
  } cases[] = {{1.0, "100%", false}, {0.05, "05%", true}, {1.2, "-", false}, {0.34, "34%", true}, {0.35, "35%", false}};
  for (const Case& c : cases) {
    system.battery = c.charge;
    EXPECT_EQ(surface.getText(battery, "", 0), c.text) << c.charge;
    EXPECT_EQ(surface.getState(battery, "", 0, nullptr), c.low) << c.charge;
  }
}

TEST_F(SurfaceValues, ClockFollowsTheLocaleFormat) {
  const int clock = id("currenttime");
  system.hour = 13;
  system.minute = 5;
  EXPECT_EQ(surface.getText(clock, "", 0), "13:05");
  system.twelveHour = true;
  EXPECT_EQ(surface.getText(clock, "", 0), "01:05");
  // Hour 0 is the edge of the twelve-hour form: it has to read 12, where a plain remainder by 12
  // would give 00.
  system.hour = 0;
  EXPECT_EQ(surface.getText(clock, "", 0), "12:05");
}

TEST_F(SurfaceValues, ActiveDeckTakesOnlyDecksZeroToThree) {
  const int active = id("activedeck");
  // The fraction is cut off, not rounded, so 3.9 still names deck 3.
  surface.setValue(active, "", 0, 3.9);
  EXPECT_EQ(surface.activeDeck, 3);
  // Values out of range are refused, not clamped. -0.5 has to be tested before the cut, which
  // would turn it into 0 and select the first deck.
  for (double v : {4.0, -0.5}) {
    surface.setValue(active, "", 0, v);
    EXPECT_EQ(surface.activeDeck, 3) << v;
  }
  // The text counts decks from one, while the stored deck, the state's player and the maximum
  // count from zero.
  EXPECT_EQ(surface.getText(active, "", 0), "4");
  EXPECT_TRUE(surface.getState(active, "", 3, nullptr));
  EXPECT_EQ(surface.getMaximum(active, "", 0), 3);
}

TEST_F(SurfaceValues, WindowHeightIsCutAtTheWorkAreaBottom) {
  SkinWindow* w = addWindow("Browser");
  w->states[0].y = 500;
  w->width = 300;
  w->height = 100;
  system.workArea = {0, 0, 1280, 680};
  // The window starts at 500, so a height of 400 would end at 900; 680 - 500 leaves 180. The
  // window is found although its name is written in another case.
  surface.setValue(id("windowheight"), "browser", 0, 400);
  EXPECT_FLOAT_EQ(w->height, 180);  // ends at 680
  // 500 + 50 ends at 550, inside the work area, so the height is taken as given.
  surface.setValue(id("windowheight"), "browser", 0, 50);
  EXPECT_FLOAT_EQ(w->height, 50);
  EXPECT_EQ(surface.getValue(id("windowheight"), "BROWSER", 0), 50);
  // Setting the top shrinks the window, never moves it past the bottom.
  w->height = 150;
  // 600 + 150 would end at 750, so the height drops to 680 - 600 = 80 and the top stays where it
  // was put.
  surface.setValue(id("windowpostop"), "browser", 0, 600);
  EXPECT_FLOAT_EQ(w->states[0].y, 600);
  EXPECT_FLOAT_EQ(w->height, 80);
  // A player named by the specifier, and one out of range.
  surface.setValue(id("windowposleft"), "browser|2", 0, 33);
  EXPECT_FLOAT_EQ(w->states[2].x, 33);
  surface.setValue(id("windowposleft"), "browser|9", 0, 44);
  surface.setValue(id("windowposleft"), "browser|-1", 0, 44);
  EXPECT_FALSE(surface.getState(id("showwindow"), "browser|7", 0, nullptr));
  // Players 9, -1 and 7 account for one line each; the calls with a usable player log nothing.
  EXPECT_EQ(surface.logLines.size(), 3u);
}

TEST_F(SurfaceValues, InputBoxTextIsSetOnlyUnderItsExactSpecifier) {
  const int option = id("option");
  std::string specifier = "InputBox";
  // Writing compares the specifier with its case, so "InputBox" changes nothing and "inputbox" is
  // taken.
  surface.setText(option, specifier, 0, "nope");
  EXPECT_EQ(surface.inputText, "");
  specifier = "inputbox";
  surface.setText(option, specifier, 0, "Yes");
  EXPECT_EQ(surface.getText(option, "inputbox", 0), "Yes");
  EXPECT_EQ(surface.getText(option, "other", 0), "0.0");
}

TEST_F(SurfaceValues, PlayerFourAndUnknownIdsReadOff) {
  // Players run from 0 to 3, so 4 is the first one outside; each id in the range has to read off
  // for it, whatever it stands for.
  for (int valueId = 0; valueId <= 50; ++valueId)
    EXPECT_FALSE(surface.getState(valueId, "1", 4, nullptr)) << valueId;
  // Ids without an answer share one fallback: the text "0.0", a state that is off, and zero for
  // both kinds of value.
  for (int valueId : {25, 44, 46, 99}) {
    EXPECT_EQ(surface.getText(valueId, "x", 0), "0.0");
    EXPECT_FALSE(surface.getState(valueId, "x", 0, nullptr));
    EXPECT_EQ(surface.getValue(valueId, "x", 0), 0);
    EXPECT_EQ(surface.getRelative(valueId, "x", 0), 0);
  }
}

TEST_F(SurfaceValues, TabsByNameAndNumber) {
  SkinWindow* fx = addWindow("fx");
  for (int g = 0; g < 2; ++g) {
    SkinTabGroup* group = fx->addTabGroup(std::make_unique<SkinTabGroup>());
    for (const char* name : {"Echo", "Flanger", "Reverb"}) group->addTab(std::make_unique<SkinTab>())->name = name;
  }
  // Order and selection are changed in the second group alone, so the two groups, equal in their
  // names, give different answers below.
  fx->tabGroups[1]->setTabOrder(0, 2);
  fx->tabGroups[1]->selectTab(1, 2);
  const int tab = id("tabselect");
  EXPECT_EQ(surface.getText(tab, "flanger", 0), "Flanger");
  EXPECT_EQ(surface.getText(tab, "1", 0), "Reverb");
  EXPECT_EQ(surface.getText(tab, "9", 0), "0.0");
  // The selection is kept for each player: it was made for player 1, so player 0 still reads off.
  EXPECT_TRUE(surface.getState(tab, "fx:1", 1, nullptr));
  EXPECT_FALSE(surface.getState(tab, "fx:1", 0, nullptr));
  // "fx:1" carries its window in the specifier, whereas a bare tab name is looked up through the
  // window that asks.
  EXPECT_TRUE(surface.getState(tab, "reverb", 1, fx));
  EXPECT_FALSE(surface.getState(tab, "reverb", 1, nullptr));  // no asking window
  SkinWindow* single = addWindow("one");
  single->addTabGroup(std::make_unique<SkinTabGroup>())->addTab(std::make_unique<SkinTab>())->name = "only";
  EXPECT_EQ(surface.getText(tab, "one:1", 0), "0.0");
}

TEST_F(SurfaceValues, OwnValuesOfTheBase) {
  // The frame rate is shown without its fraction and padded to two digits.
  surface.measuredFrameRate = 7.4;
  EXPECT_EQ(surface.getText(id("fps"), "", 0), "07");
  EXPECT_EQ(surface.getText(id("productname"), "", 0), "OstikSoft Skin Interface");
  EXPECT_EQ(surface.getText(id("constant"), "Hello", 0), "Hello");
  EXPECT_EQ(surface.getValue(id("constant"), "2.5", 0), 2.5);
  // The name is stored without regard to case, and the number becomes the text "1.5", which reads
  // back as the same value.
  surface.setValue(id("variable"), "speed", 0, 1.5);
  EXPECT_EQ(skin.getVariable("SPEED"), "1.5");
  EXPECT_EQ(surface.getValue(id("variable"), "speed", 0), 1.5);
  addWindow("Mixer");
  EXPECT_TRUE(surface.getState(id("haswindow"), "mixer", 0, nullptr));
  EXPECT_FALSE(surface.getState(id("haswindow"), "", 0, nullptr));
  // NaN would fail this comparison, so a missing window has to give a real 0.
  EXPECT_DOUBLE_EQ(surface.getRelative(id("windowwidth"), "none", 0), 0);
  // The relative value is spread over the range 0 to 3: two thirds of 3 is deck 2.
  surface.setRelative(id("activedeck"), "", 0, 2.0 / 3.0);
  EXPECT_EQ(surface.activeDeck, 2);
}

TEST_F(SurfaceValues, ObjectsAreMarkedOnlyWhenWhatTheyShowChanged) {
  SkinWindow* w = addWindow("deck");
  SkinTab* tab = w->addTabGroup(std::make_unique<SkinTabGroup>())->addTab(std::make_unique<SkinTab>());
  // The tab takes ownership of the object, and the raw pointer it returns is what the frames below
  // work on.
  const auto add = [&](int type, const char* word) {
    auto o = std::make_unique<SkinObject>();
    o->type = type;
    o->valueId = surface.getValueId(word);
    return tab->addObject(std::move(o));
  };
  SkinObject* text = add(kTypeText, "volume");
  SkinObject* button = add(kTypeButton, "play");
  SkinObject* slider = add(kTypeSlider, "volume");
  // One frame updates the three objects for player 1, counts the marks and clears them as drawing
  // would, so the next frame counts fresh changes and not old ones.
  const auto frame = [&] {
    int marked = 0;
    for (SkinObject* o : {text, button, slider}) {
      surface.updateObject(o, 1);
      marked += o->states[1].needsRedraw ? 1 : 0;
      o->states[1].needsRedraw = false;
    }
    return marked;
  };
  EXPECT_EQ(frame(), 2);  // texts and states differ from "never drawn"; a value of 0 does not
  EXPECT_EQ(frame(), 0);
  surface.set("volume", 1, 0.5);
  EXPECT_EQ(frame(), 2);  // the text and the slider
  // Only the button shows "play", so one mark is expected.
  surface.set("play", 1, 1);
  EXPECT_EQ(frame(), 1);
  // Being pressed changes how the button looks although its state stays the same, so this alone
  // has to mark it, and just once.
  button->states[1].pressed = true;
  EXPECT_EQ(frame(), 1);
  EXPECT_EQ(frame(), 0);
  surface.updateObject(text, 7);  // out of range: ignored
}

}  // namespace
}  // namespace deckcore
