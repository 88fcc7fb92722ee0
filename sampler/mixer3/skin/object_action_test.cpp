// The object-action frame, the default-action tables, the button action words, the release
// chain and the special objects, against stand-ins of the value engine and deck operations.
#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "menus/popup_menus.h"
#include "controllers/controllers.h"
#include "decks/deck_state.h"
#include "library/search_window.h"
#include "shell/folders.h"
#include "tests/support/neighbour_calls.h"
#include "shell/program_drag.h"
#include "shell/settings.h"
#include "shell/shell_test_support.h"
#include "skin/action_chains.h"
#include "skin/action_test_support.h"
#include "skin/object_ids.h"
#include "skin/scripting.h"
#include "skin/skin.h"
#include "skin/skin_actions.h"
#include "tags/id3v2_tag.h"
#include "tags/tag_editor.h"

namespace turnova {
namespace {

using testing::fakes;

// Gives each test a skin whose deck and main windows are loaded, empty decks and cleared fakes.
// Actions go through the real skinObjectAction; what reaches the faked value engine and deck
// operations is logged as text in calls(), so tests compare both the calls and their order.
class ObjectActionTest : public ::testing::Test {
 protected:
  ObjectActionTest() {
    testing::resetActionFakes();
    QString empty;
    skin.player.LoadWindow(empty, skin, 4);
    skin.Main.LoadWindow(empty, skin, 4);
    // skinPressButton takes its window from appSkin, so this is what lets a test expect
    // skin.player there.
    appSkin = &skin;
    for (auto& d : players) d = DeckState{};
    settings.crossfaderCurve = 0;
    consolePage = 0;
    settings.vci100NoBackspin = false;
  }
  ~ObjectActionTest() override {
    // The destructor body runs before the members are destroyed, so the global pointer is cleared
    // while the skin still exists.
    appSkin = nullptr;
    // A null starter brings back the default one. This also drops a test's lambda, which may hold
    // references to that test's local variables.
    setSkinDragStarter(nullptr);
    for (auto& d : players) d = DeckState{};
  }

  // An object of the deck window with a rectangle and a left action.
  static std::unique_ptr<CSkinObject> object(int type, int value, const QString& spec, const QString& left,
                                             int left_ = 0, int top = 0, int width = 0, int height = 0) {
    auto o = std::make_unique<CSkinObject>();
    o->Init(4);
    o->objtype = type;
    o->value = value;
    o->valueSpecifier = spec;
    o->leftButtonAction = left;
    // With no player of its own, the object acts on the player passed to press or release. Tests
    // that need a fixed deck or slot overwrite this.
    o->player = -1;
    CExtendedRect& r = *o->position;
    r.left = static_cast<std::int16_t>(left_);
    r.top = static_cast<std::int16_t>(top);
    r.Width = static_cast<std::int16_t>(width);
    r.Height = static_cast<std::int16_t>(height);
    r.right = static_cast<std::int16_t>(left_ + width);
    r.bottom = static_cast<std::int16_t>(top + height);
    // Direction 1 is vertical. Squares count as vertical too, and so do objects made with the
    // default size of 0 by 0.
    r.direction = height >= width ? 1 : 0;
    return o;
  }
  // Supplies only the size, which is what positionSlider subtracts from the slider's length for
  // the knob.
  static void knobPicture(CSkinObject& o, int i, int width, int height) {
    auto ref = std::make_shared<CSkinImageRef>();
    ref->position->Width = static_cast<std::int16_t>(width);
    ref->position->Height = static_cast<std::int16_t>(height);
    o.setAdditionalPic(i, ref);
  }
  // Button mask 1 is the left button, so leftButtonAction is the text that runs. The window is the
  // deck window in each case.
  void press(CSkinObject& o, int x = 0, int y = 0, int player = 0) {
    skinObjectAction(o, x, y, 1, 0, false, skin.player, player);
  }
  void release(CSkinObject& o, int x = 0, int y = 0, int player = 0) {
    skinObjectAction(o, x, y, 1, 0, true, skin.player, player);
  }
  static QStringList& calls() { return neighbourCalls(); }

  // Declared before the skin, so the application object exists by the time the skin is
  // constructed.
  QApplication& app = testing::testApp();
  CSkin skin;
};

// Records what reaches a handler and puts the table's own handler back at the end.
struct RecordedAction {
  // The fields start at -1 because 0 is a valid player and coordinate, and would hide a handler
  // that was not reached.
  int player = -1, x = -1, y = -1, buttons = 0;
  bool released = false;
  CSkinWindow* window = nullptr;
  QString specifier;
  int count = 0;
};
// The handler tables outlive a test, so the entry for one id is swapped on construction and
// restored on destruction. The record is captured by reference and must therefore be declared
// before the ScopedHandler, so that it is destroyed after it.
class ScopedHandler {
 public:
  ScopedHandler(bool pressTable, int valueId, RecordedAction& into) : press_(pressTable), id_(valueId) {
    auto handler = [&into](ObjectAction& a) {
      // The old count is read before the assignment replaces the record, so repeated calls add up
      // while the other fields show the latest call.
      into = {a.player, a.x, a.y, a.buttons, a.released, &a.window, a.specifier(), into.count + 1};
    };
    previous_ = press_ ? setPressAction(id_, handler) : setReleaseAction(id_, handler);
  }
  ~ScopedHandler() { press_ ? setPressAction(id_, previous_) : setReleaseAction(id_, previous_); }

 private:
  bool press_;
  int id_;
  ObjectActionHandler previous_;
};

// ---- the frame and the tables ----

TEST_F(ObjectActionTest, PressButtonReachesTheHandlersOfItsValueOnTheDeckWindow) {
  RecordedAction pressed, released;
  ScopedHandler p(true, kValuePlay, pressed);
  ScopedHandler r(false, kValuePlay, released);
  // The first argument is the released flag: false is a press, and any nonzero value, such as the
  // -1 further down, is a release.
  skinPressButton(false, kValuePlay, "", 2);
  EXPECT_EQ(pressed.count, 1);
  EXPECT_EQ(released.count, 0);
  EXPECT_EQ(pressed.player, 2);
  EXPECT_EQ(pressed.x, 0);
  EXPECT_EQ(pressed.y, 0);
  EXPECT_EQ(pressed.window, &skin.player);
  skinPressButton(-1, kValuePlay, "x", 3);
  EXPECT_EQ(released.count, 1);
  EXPECT_EQ(released.player, 3);
  EXPECT_EQ(released.specifier, "x");
  // The left button is noted in the first state record even though the calls were for players 2
  // and 3.
  EXPECT_EQ(skin.player.getStateInfo(0).lastMouseButton, 1);
}

TEST_F(ObjectActionTest, AnIdWithoutHandlerLeavesItToTheFallbackWordsOnlyForOtherTexts) {
  // No handler is registered for 199, so the default action ends without a call on press as well
  // as on release.
  auto o = object(kTypeButton, 199, "", "default");
  press(*o);
  release(*o);
  EXPECT_TRUE(calls().isEmpty());
  // A button text the words do not know is offered to the fallback words.
  o->leftButtonAction = "showcuepopup";
  // The object's own deck 1 wins over the player 0 that press passes, and the popup must receive
  // that 1.
  o->player = 1;
  press(*o);
  EXPECT_EQ(lastShownPopupMenu().player, 1);
  ASSERT_EQ(lastShownPopupMenu().items.size(), 5u);
  EXPECT_EQ(lastShownPopupMenu().items.front().caption, "Store Cue Point");
}

// The button is noted before the action text is looked up, so an empty right action still changes
// lastMouseButton to 2 and then returns.
TEST_F(ObjectActionTest, ARightClickWithoutRightActionOnlyNotesTheButton) {
  RecordedAction pressed;
  ScopedHandler p(true, kValuePlay, pressed);
  auto o = object(kTypeButton, kValuePlay, "", "default");
  skin.player.getStateInfo(0).lastMouseButton = 1;
  skinObjectAction(*o, 5, 5, 2, 0, false, skin.player, 3);
  EXPECT_EQ(pressed.count, 0);
  EXPECT_EQ(skin.player.getStateInfo(0).lastMouseButton, 2);
  // Mask 8 selects the double-click text but maps to button 0, and 0 is not stored.
  skinObjectAction(*o, 5, 5, 8, 0, false, skin.player, 3);  // a double click leaves it alone
  EXPECT_EQ(skin.player.getStateInfo(0).lastMouseButton, 2);
}

// Players 0 to 3 are kept for any value, higher ones only for the sampler values. Player 4 on a
// play button therefore falls back to the passed 2, and slot 6 does too, because the slots end at
// 5.
TEST_F(ObjectActionTest, AnObjectKeepsItsOwnDeckOrSamplerSlot) {
  struct Case {
    int objectPlayer, value, expected;
  } cases[] = {
      {-1, kValuePlay, 2}, {1, kValuePlay, 1},      {3, kValuePlay, 3},
      {4, kValuePlay, 2},  {4, kValueSampler, 4},   {5, kValueSamplercc, 5},
      {5, kValueSamplertext, 5}, {5, kValueWaveformcompleteSampler, 5}, {6, kValueSampler, 2},
  };
  for (const Case& c : cases) {
    auto o = object(kTypeButton, c.value, "", "default");
    o->player = c.objectPlayer;
    EXPECT_EQ(objectActionPlayer(*o, 2), c.expected) << c.objectPlayer << " " << c.value;
  }
}

// The usable span is 200 - 20 = 180. At y = 100 the value is 1 - (100 - 10) / 180 = 0.5; y = -50
// gives about 1.33 and is limited to 1. The vertical pitch slider is turned round afterwards, so
// the same points give 0, 0.5 and 1.
TEST_F(ObjectActionTest, SlidersFollowThePointerWithTheCentreOfTheirKnob) {
  auto vertical = object(kTypeSlider, kValueVolumePlayer, "", "default", 0, 0, 10, 200);
  vertical->drawType = 1;
  knobPicture(*vertical, 0, 10, 20);
  auto pitch = object(kTypeSlider, kValuePitch, "", "default", 0, 0, 10, 200);
  pitch->drawType = 1;
  knobPicture(*pitch, 0, 10, 20);
  for (int y : {10, 100, 190, -50}) press(*vertical, 5, y);
  for (int y : {10, 100, 190}) press(*pitch, 5, y);
  const int volume = kValueVolumePlayer, p = kValuePitch;
  EXPECT_EQ(calls(), QStringList({QString("skinSetValueRel(%1,,1,0)").arg(volume),
                                  QString("skinSetValueRel(%1,,0.5,0)").arg(volume),
                                  QString("skinSetValueRel(%1,,0,0)").arg(volume),
                                  QString("skinSetValueRel(%1,,1,0)").arg(volume),
                                  QString("skinSetValueRel(%1,,0,0)").arg(p), QString("skinSetValueRel(%1,,0.5,0)").arg(p),
                                  QString("skinSetValueRel(%1,,1,0)").arg(p)}));
}

TEST_F(ObjectActionTest, SliderDrawTypesChooseTheirKnobPictureAndDegenerateSlidersSetNothing) {
  // Horizontal, draw type 21: the knob is additional picture 1.
  auto wide = object(kTypeSlider, kValueVolumePlayer, "", "default", 100, 0, 220, 10);
  wide->drawType = 21;
  knobPicture(*wide, 0, 100, 10);
  knobPicture(*wide, 1, 20, 10);
  // The span is 220 - 20 = 200, and the pointer gives (210 - 100 - 10) / 200 = 0.5.
  press(*wide, 210, 5);
  EXPECT_EQ(calls(), QStringList{QString("skinSetValueRel(%1,,0.5,0)").arg(kValueVolumePlayer)});
  calls().clear();

  // Slider and knob are both 20 high, so the span is 0 and positionSlider returns before it
  // divides.
  auto asTallAsKnob = object(kTypeSlider, kValueVolumePlayer, "", "default", 0, 0, 10, 20);
  asTallAsKnob->drawType = 1;
  knobPicture(*asTallAsKnob, 0, 10, 20);
  press(*asTallAsKnob, 5, 10);
  auto noDirection = object(kTypeSlider, kValueVolumePlayer, "", "default", 0, 0, 10, 200);
  noDirection->drawType = 22;
  // Draw types 21 and 22 accept only directions 0 and 1, so 2 ends without setting a value.
  noDirection->position->direction = 2;
  press(*noDirection, 5, 10);
  auto unknownType = object(kTypeSlider, kValueVolumePlayer, "", "default", 0, 0, 10, 200);
  // An unknown draw type marks the action as not handled. The fallback words then see "default",
  // which they do not know, so again nothing happens.
  unknownType->drawType = 9;
  unknownType->leftButtonAction = "default";
  press(*unknownType, 5, 10);
  EXPECT_TRUE(calls().isEmpty());
}

TEST_F(ObjectActionTest, SlidersAndKnobsResetAndOtherTextsFallBack) {
  // A slider passes its specifier on whole, as "a|2", while a knob's is cut at the bar and
  // trimmed, so " filter |2" arrives as "filter".
  auto slider = object(kTypeSlider, kValueVolumePlayer, "a|2", "reset");
  auto knob = object(kTypeKnob, kValueEffect, " filter |2", "reset");
  // Knobs take no default action here: the text goes to the fallback words, which ignore it, so
  // this press adds no call.
  auto knobDefault = object(kTypeKnob, kValueEffect, "filter|2", "default");
  auto tagSlider = object(kTypeSlider, kValueVolumePlayer, "", "showtagedit");
  tagSlider->player = 1;
  players[1].fileName = "/music/two.mp3";
  players[1].tag = std::make_shared<CID3v2Tag>();
  players[1].tag->setFrameID3v2("TIT2", "Deck two");
  press(*slider);
  press(*knob);
  press(*knobDefault);
  // The slider branch does not look at the released flag, so a fallback word such as showtagedit
  // also runs on a release.
  release(*tagSlider);
  EXPECT_EQ(calls(), QStringList({QString("skinResetValue(%1,a|2,0)").arg(kValueVolumePlayer),
                                  QString("skinResetValue(%1,filter,0)").arg(kValueEffect)}));
  // The tag editor opened on deck 2's tag.
  ASSERT_TRUE(frmTagEditor::Visible());
  EXPECT_EQ(frmTagEditor::editedTag(), players[1].tag);
  // The tag editor is shared by the whole program, so it is closed before the deck and its tag are
  // reset.
  frmTagEditor::Unload();
  players[1] = DeckState{};
}

TEST_F(ObjectActionTest, DragsStartOnThePressOnly) {
  std::vector<std::pair<int, QString>> drags;
  setSkinDragStarter([&](const ProgramDragSource& s, const QString& file) {
    // Packs the source kind and its index into one number, so that a single comparison checks
    // both.
    drags.push_back({s.kind * 10 + s.index, file});
  });
  players[1].fileName = "/music/a.mp3";
  auto track = object(kTypeButton, kValuePlay, "", "dragtrack");
  // The value must be a sampler one: on another value the object's player 4 would be replaced by
  // the pressed deck.
  auto slot = object(kTypeButton, kValueSampler, "", "dragsampler");
  slot->player = 4;
  press(*track, 0, 0, 1);
  release(*track, 0, 0, 1);
  press(*slot);
  release(*slot);
  ASSERT_EQ(drags.size(), 2u);
  EXPECT_EQ(drags[0], std::make_pair(ProgramDragSource::DeckPicture * 10 + 1, QString("/music/a.mp3")));
  EXPECT_EQ(drags[1].first, ProgramDragSource::SamplerLabel * 10 + 4);
}

// With the object at 100, 50 the C box takes x 106 to 121 and y 66 to 79, and the S box y 81 to
// 94. The borders belong to neither, so y = 80 or x = 105 keeps the page. Each case starts from
// the page the previous one left, so their order matters.
TEST_F(ObjectActionTest, ConsolePageBoxes) {
  auto lcd = object(kTypeSpecial, kValueMainlcd, "console", "default", 100, 50, 200, 100);
  struct Case {
    int x, y, page;
  } cases[] = {{110, 70, 0}, {110, 80, 0}, {105, 85, 0}, {110, 85, 1}, {122, 70, 1}, {110, 65, 1}};
  consolePage = 1;
  for (const Case& c : cases) {
    press(*lcd, c.x, c.y);
    EXPECT_EQ(consolePage, c.page) << c.x << "," << c.y;
  }
  release(*lcd, 110, 70);  // the console reacts to presses only
  EXPECT_EQ(consolePage, 1);
  lcd->valueSpecifier = "clock";
  press(*lcd, 110, 70);
  EXPECT_EQ(consolePage, 1);
}

// ---- button action words ----

TEST_F(ObjectActionTest, CommandButtonsRunTheirWordOnPressAndRelease) {
  auto key = object(kTypeButton, kValueKeyboard, "", "ud_pitch_bend_up 1.50");
  auto one = object(kTypeButton, kValueKeyboard, "", "opensearchwindow");
  auto loop = object(kTypeButton, kValueLoop, "", "setnextbeat");
  press(*key, 0, 0, 1);
  release(*key, 0, 0, 1);
  press(*one);
  release(*one);
  press(*loop);
  release(*loop);
  // The words run through the command dispatcher: the bend holds deck 2's jog in its bend
  // mode while pressed; the search window opens and "setnextbeat" changes nothing on the engine, and
  // the loop button's own press taps the tempo.
  EXPECT_EQ(calls(), QStringList({"SetJogMode(1,2,0,0)", "SetJogMode(1,2,-30,0)", "SetJogMode(1,5,0,0)",
                                  "TapBPM(0,1)"}));
  // The search window is looked for only when a graphical application is running. It is unloaded
  // here because it would otherwise stay open for later tests.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    ASSERT_NE(frmSearch::loaded(), nullptr);
    EXPECT_TRUE(frmSearch::loaded()->isVisible());
    frmSearch::unload();
  }
}

// Press and release are compared separately, since pitchtoreset and pitchtoequal act on both while
// the reverse words act on the press only. For loop moves the sign of the specifier goes into the
// last argument and is turned round: "2" gives MoveLoop(0,2,1) and "-2" gives MoveLoop(0,2,0).
TEST_F(ObjectActionTest, ButtonWordsActOnTheirPressOrRelease) {
  struct Case {
    int value;
    QString spec, text;
    QStringList onPress, onRelease;
  } cases[] = {
      // The tab menu itself is the menus' (their own tests); these windows have no such groups.
      {kValueTabselect, "3", "select", {}, {}},
      {kValueTabselect, "3|2", "select", {}, {}},
      {kValuePlay, "3", "select", {}, {}},
      {kValuePlay, "", "pitchtoreset", {"SetPitch(0,2,1,0,0,-1)"}, {"SetPitch(0,2,1,0,0,-1)"}},
      {kValuePlay, "", "pitchtoequal", {"SetPitch(0,1,1,0,0,-1)"}, {"SetPitch(0,1,1,0,0,-1)"}},
      {kValuePlay, "", "reversepitchrange", {"CyclePitchRange(0,1)"}, {}},
      {kValueLoopMovebeats, "2", "reverse", {"MoveLoop(0,2,1)"}, {}},
      {kValueLoopMovebeats, "-2", "reverse", {"MoveLoop(0,2,0)"}, {}},
      {kValueLooplengthMovebeats, "4", "reverse", {"ChangeLoopLength(0,4,1)"}, {}},
      {kValuePlay, "", "Select", {}, {}},
  };
  for (const Case& c : cases) {
    auto o = object(kTypeButton, c.value, c.spec, c.text);
    calls().clear();
    press(*o);
    EXPECT_EQ(calls(), c.onPress) << qPrintable(c.text) << " " << qPrintable(c.spec);
    calls().clear();
    release(*o);
    EXPECT_EQ(calls(), c.onRelease) << qPrintable(c.text) << " " << qPrintable(c.spec);
  }
}

// The first press finds the value at its minimum of 0.1 and resets it. The second finds 0.5 and
// sends it to relative position 0. The release must add nothing, or the switch would flip back at
// once.
TEST_F(ObjectActionTest, KillSwitchesBetweenMinimumAndDefault) {
  auto kill = object(kTypeButton, kValueEffect, "flanger_depth", "kill");
  fakes().minimums[{kValueEffect, "flanger_depth"}] = 0.1;
  fakes().values[{kValueEffect, "flanger_depth"}] = 0.1;
  press(*kill);
  fakes().values[{kValueEffect, "flanger_depth"}] = 0.5;
  press(*kill);
  release(*kill);
  EXPECT_EQ(calls(), QStringList({QString("skinResetValue(%1,flanger_depth,0)").arg(kValueEffect),
                                  QString("skinSetValueRel(%1,flanger_depth,0,0)").arg(kValueEffect)}));
}

// Reversing negates the specifier, so "1" gives speed -1 and "-3" gives 3. The speed stays in the
// deck record until the release sets it to 0.
TEST_F(ObjectActionTest, HeldLoopMovesRunWhilePressed) {
  auto move = object(kTypeButton, kValueLoopMove, "1", "reverse");
  auto length = object(kTypeButton, kValueLooplengthMove, "-3", "reverse");
  press(*move, 0, 0, 2);
  press(*length, 0, 0, 2);
  EXPECT_EQ(players[2].loopMoveSpeed, -1);
  EXPECT_EQ(players[2].loopLengthMoveSpeed, 3);
  release(*move, 0, 0, 2);
  release(*length, 0, 0, 2);
  EXPECT_EQ(players[2].loopMoveSpeed, 0);
  EXPECT_EQ(players[2].loopLengthMoveSpeed, 0);
}

// Neither object type reaches the press chain here: a text object is not of a type that may, and
// the onload object is only released. Both end in the action words, which must ignore them.
TEST_F(ObjectActionTest, TextAndOnloadObjectsHaveNoWords) {
  auto text = object(kTypeText, kValuePlay, "", "reverse");
  auto onload = object(kTypeOnLoad, kValuePlay, "", "anything");
  press(*text);
  release(*text);
  release(*onload);
  EXPECT_TRUE(calls().isEmpty());
}

// ---- the release chain ----

TEST_F(ObjectActionTest, KeyMatchingSetsTheTempoEffectToTheClosestCompatibleShift) {
  struct Case {
    const char *own, *otherShows;
    float pitch;
    bool effectOn;
    QStringList expected;
  } cases[] = {
      {"Am", "8A", 0, true, {"skinSetValue(64,tempo_tempo,1,0)"}},
      {"Dm", "8A", 10, true, {"skinSetValue(64,tempo_tempo,1.122462,0)"}},
      {"C#m", "1A", 0, true, {"skinSetValue(64,tempo_tempo,1,0)"}},
      {"C", "8A", 10, true, {"skinSetValue(64,tempo_tempo,1,0)"}},
      {"Dm", "8A", 10, false, {}},
      {"", "8A", 0, true, {}},
  };
  auto match = object(kTypeButton, kValueMatchbpm, "key", "default");
  for (const Case& c : cases) {
    for (int i : {0, 1}) players[static_cast<std::size_t>(i)].tag = std::make_shared<CID3v2Tag>();
    players[0].tag->setFrameID3v2("TKEY", c.own);
    players[1].tag->setFrameID3v2("TKEY", "Am");
    players[0].pitch = c.pitch;
    fakes().keyTexts[1] = c.otherShows;
    fakes().tempoControlOn = c.effectOn;
    calls().clear();
    release(*match);
    // The tempo match comes first in each row, even when a missing key or a switched-off effect
    // means that no shift follows.
    QStringList expected{"SetPitch(0,1,0,0,0,-1)"};
    expected += c.expected;
    EXPECT_EQ(calls(), expected) << c.own << " at " << c.pitch;
  }
  // Without this deck's tag only the match happens.
  players[0].tag.reset();
  calls().clear();
  release(*match);
  EXPECT_EQ(calls(), QStringList{"SetPitch(0,1,0,0,0,-1)"});
}

// Without a number the mode picks another deck, 1 for deck 0 and 0 for deck 2, and a second
// release returns it to -1. A number names the deck directly, in upper or lower case; 7 is out of
// range and leaves the 3 from before.
TEST_F(ObjectActionTest, SyncModeTogglesAndOnlyDecksZeroToThreeCanBeNamed) {
  auto sync = object(kTypeButton, kValueMatchbpm, "syncmode", "default");
  release(*sync);
  EXPECT_EQ(players[0].syncMaster, 1);
  release(*sync);
  EXPECT_EQ(players[0].syncMaster, -1);
  release(*sync, 0, 0, 2);
  EXPECT_EQ(players[2].syncMaster, 0);
  auto named = object(kTypeButton, kValueMatchbpm, "SyncMode3", "default");
  release(*named);
  EXPECT_EQ(players[0].syncMaster, 3);
  auto beyond = object(kTypeButton, kValueMatchbpm, "syncmode7", "default");
  calls().clear();
  release(*beyond);
  EXPECT_TRUE(calls().isEmpty());
  EXPECT_EQ(players[0].syncMaster, 3);
  auto beat = object(kTypeButton, kValueMatchbpm, "beatsync1", "default");
  release(*beat);
  // The number in "beatsync1" arrives as the last argument of SetPitch, where an unnamed match
  // passes -1. The tempo is matched before BeatSync aligns the beats.
  EXPECT_EQ(calls(), QStringList({"SetPitch(0,1,0,0,0,1)", "BeatSync(0)"}));
}

// Releasing at pitch -100 in mode 1 changes the mode to 8 and calls nothing, unless the setting
// forbids it; then SetJogMode ends the touch as at pitch 0. Modes 2 and 9 are left alone. The fake
// SetJogMode only logs, which is why the expected mode remains 1 in rows that call it.
TEST_F(ObjectActionTest, ReleasingTheJogWheel) {
  struct Case {
    float pitch;
    int jogMode;
    bool backspinOff;
    int expectedMode;
    QStringList expected;
  } cases[] = {
      {-100, 1, false, 8, {}},
      {-100, 2, false, 2, {}},
      {-100, 1, true, 1, {"SetJogMode(0,0,0,0)"}},
      {-100, 9, true, 9, {}},
      {0, 1, false, 1, {"SetJogMode(0,0,0,0)"}},
      {0, 9, false, 9, {}},
  };
  auto touch = object(kTypeButton, kValueJogwheeltouch, "", "default");
  for (const Case& c : cases) {
    players[0].pitch = c.pitch;
    players[0].jogMode = c.jogMode;
    settings.vci100NoBackspin = c.backspinOff;
    calls().clear();
    release(*touch);
    EXPECT_EQ(players[0].jogMode, c.expectedMode) << c.pitch << " " << c.jogMode;
    EXPECT_EQ(calls(), c.expected) << c.pitch << " " << c.jogMode;
  }
}

TEST_F(ObjectActionTest, ReleaseCasesEndWhatThePressStarted) {
  struct Case {
    int value;
    QString spec;
    QStringList expected;
  } cases[] = {
      {kValueCue, "", {"CueRelease(1)"}},
      {kValuePitchrange, "0", {"CyclePitchRange(1,0)"}},
      {kValuePitchreset, "", {"SetPitch(1,2,0,0,0,-1)"}},
      {kValuePitchbendUp, "", {"SetJogMode(1,5,0,0)"}},  // the bend ends
      {kValuePitchbendDown, "", {"SetJogMode(1,5,0,0)"}},
      {kValueKeyboard, "pitch_up 0.5", {}},  // a pitch step acts on the press
      {kValueKeyboard, "", {}},
      {kValueExecutescript, "myscript", {}},
      {kValueExecutescript, "SCRIPT:play", {}},
      {kValueSeekfwd, "", {"SetJogMode(1,0,0,0)"}},
      {kValueSeekbck, "", {"SetJogMode(1,0,0,0)"}},
  };
  // Nonzero start times make both seeks look held, so the zeros checked after the loop must come
  // from the two seek releases.
  players[1].seekFwdSince = players[1].seekBackSince = 5;
  for (const Case& c : cases) {
    // Set again for each case, so no row depends on a mode that an earlier release left behind.
    players[1].jogMode = 4;
    auto o = object(kTypeButton, c.value, c.spec, "default");
    calls().clear();
    release(*o, 0, 0, 1);
    EXPECT_EQ(calls(), c.expected) << c.value << " " << qPrintable(c.spec);
  }
  EXPECT_EQ(players[1].seekFwdSince, 0);
  EXPECT_EQ(players[1].seekBackSince, 0);
  // A nonzero specifier is stored as the range itself, whereas the "0" in the table asks for the
  // next range through CyclePitchRange.
  auto range = object(kTypeButton, kValuePitchrange, "16", "default");
  release(*range, 0, 0, 1);
  EXPECT_EQ(players[1].pitchRange, 16);
  // The fraction 2.5 becomes 2 here, and 3.5 becomes 4 in the touch pad test; rounding halves to
  // the even number gives both.
  auto curve = object(kTypeButton, kValueCrossfadertype, "2.5", "default");
  release(*curve);
  EXPECT_EQ(settings.crossfaderCurve, 2);
}

// The script writes a different variable in each section. Finding just one, "up" with the value 1,
// shows that the release skipped the keydown section and that %player% was replaced by the deck
// number.
TEST_F(ObjectActionTest, AScriptButtonsReleaseRunsTheScriptsReleaseSection) {
  QTemporaryDir dir;
  userSettingsDir = dir.path();
  QFile file(dir.filePath("rel.djscript"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("keydown:\nsetvar down %player%\nkeyup:\nsetvar up %player%\n");
  file.close();
  // Script variables are global, so leftovers from another test would spoil the count checked
  // below.
  clearScriptTables();
  release(*object(kTypeButton, kValueExecutescript, "rel.djscript", "default"), 0, 0, 1);
  ASSERT_EQ(scriptVars.size(), 1u);
  EXPECT_EQ(scriptVars[0].name + scriptVars[0].value, "up1");
  clearScriptTables();
  // The temporary folder is deleted at the end of the test, so the global path must not keep
  // pointing to it.
  userSettingsDir.clear();
}

// ---- special objects ----

TEST_F(ObjectActionTest, OverviewReleaseJumpsWholeBeatStepsTowardThePoint) {
  struct Case {
    float bpm;
    int x;
    QString landing;
  } cases[] = {
      {120, 160, "120000"}, {120, 85, "60000"}, {120, 84, "59000"},
      {150, 84, "58400"},   {150, 160, "117600"},
  };
  auto overview = object(kTypeSpecial, kValueWaveformcomplete, "", "default", 10, 0, 300, 20);
  players[0].lengthMs = 240000;
  fakes().songPosition = 60000;
  for (const Case& c : cases) {
    fakes().bpm = c.bpm;
    calls().clear();
    press(*overview, c.x, 5);
    // While the button is held only the pointer position is kept, so x = 160 shows 150 / 300 *
    // 240000 = 120000. The jump itself waits for the release, which also sets the pointer position
    // back to 0.
    EXPECT_EQ(players[0].pointerPositionMs, (c.x - 10) / 300.0 * 240000);
    release(*overview, c.x, 5);
    EXPECT_EQ(players[0].pointerPositionMs, 0);
    EXPECT_EQ(calls(), QStringList{"SetSongPosition(0," + c.landing + ")"}) << c.bpm << " " << c.x;
  }
}

// A stopped deck is unpaused before the scratch starts and paused again before it ends, and jog
// flag 2 carries that need from press to release. A deck that was already playing uses flag 1 and
// gets no pause calls. The third argument of SetJogMode is the pointer's y.
TEST_F(ObjectActionTest, TheDiscScratchesAndBends) {
  auto disc = object(kTypeSpecial, kValueDisc, "", "default", 0, 0, 100, 100);
  fakes().stopped = 1;
  press(*disc, 50, 40, 1);
  // The fake only logs the call, so the test stores the flag that the release will read.
  players[1].jogFlag = 2;  // as SetJogMode stored it
  release(*disc, 50, 60, 1);
  EXPECT_EQ(calls(), QStringList({"SetPause(1,0)", "SetJogMode(1,1,40,2)", "SetPause(1,1)", "SetJogMode(1,1,0,0)"}));
  calls().clear();
  fakes().stopped = 0;
  press(*disc, 50, 40, 1);
  players[1].jogFlag = 1;
  release(*disc, 50, 60, 1);
  EXPECT_EQ(calls(), QStringList({"SetJogMode(1,1,40,1)", "SetJogMode(1,1,0,0)"}));

  calls().clear();
  disc->leftButtonAction = "bend";
  press(*disc, 50, 30, 1);
  // Ending a bend depends on the deck still being in mode 2. The second release finds mode 1 and
  // adds no call, so it cannot cancel a mode that something else has set.
  players[1].jogMode = 2;
  release(*disc, 50, 30, 1);
  players[1].jogMode = 1;
  release(*disc, 50, 30, 1);
  EXPECT_EQ(calls(), QStringList({"SetJogMode(1,2,30,0)", "SetJogMode(1,0,0,0)"}));
}

TEST_F(ObjectActionTest, TouchPadSetsBothValuesAndSwitchTogglesTheWaveform) {
  // The pad reads its two target values from the window's state record of the player, here record
  // 0, and not from its own value.
  CSkinWindowStateData& s = skin.player.getStateInfo(0);
  s.touchPadX_Value = kValueVolumePlayer;
  s.touchPadX_ValueSpecifier = "x";
  s.touchPadY_Value = kValueEffect;
  s.touchPadY_ValueSpecifier = "y";
  auto pad = object(kTypeSpecial, kValueTouchpad, "", "default", 10, 20, 100, 50);
  // The pad's top left corner gives x = 0 and y = 1, since y grows upward. The release at 60, 45
  // is the middle, 50 / 100 and 25 / 50, and sets both values once more.
  press(*pad, 10, 20);
  release(*pad, 60, 45);
  pad->leftButtonAction = "reset";
  press(*pad);
  EXPECT_EQ(calls(), QStringList({QString("skinSetValueRel(%1,x,0,0)").arg(kValueVolumePlayer),
                                  QString("skinSetValueRel(%1,y,1,0)").arg(kValueEffect),
                                  QString("skinSetValueRel(%1,x,0.5,0)").arg(kValueVolumePlayer),
                                  QString("skinSetValueRel(%1,y,0.5,0)").arg(kValueEffect),
                                  QString("skinResetValue(%1,x,0)").arg(kValueVolumePlayer),
                                  QString("skinResetValue(%1,y,0)").arg(kValueEffect)}));

  auto wave = object(kTypeSpecial, kValueWaveformlocal, "", "switch");
  // A nonzero param for instance 2 shows that the switch also clears the state kept for the
  // previous kind of waveform. The value toggles on each press, and the release leaves it alone.
  wave->getStateInfo(2).param = 7;
  press(*wave, 0, 0, 2);
  EXPECT_EQ(wave->value, kValueWaveformcomplete);
  EXPECT_EQ(wave->getStateInfo(2).param, 0);
  press(*wave, 0, 0, 2);
  EXPECT_EQ(wave->value, kValueWaveformlocal);
  release(*wave, 0, 0, 2);
  EXPECT_EQ(wave->value, kValueWaveformlocal);

  auto curve = object(kTypeSpecial, kValueCrossfadertype, "3.5", "default");
  press(*curve);
  EXPECT_EQ(settings.crossfaderCurve, 4);
}

}  // namespace
}  // namespace turnova
