/*
 * Drives the sampler window through its controls, its handlers and simulated mouse input, then
 * checks the captions and pixels it shows, the slots' parameters and the recorded engine calls.
 * Most tests write state straight into the parameter tables and let a refresh or a command read it
 * back, so that state has to be set before the call under test. Questions are answered from a
 * script: the answers are queued in the order the prompts will come, before the command that asks.
 * The second fixture adds two slots holding equal periods, for the command that saves a shifted
 * loop.
 */
#include "sampler/sampler_window.h"

#include <QCoreApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

#include "menus/popup_menus.h"
#include "platform/forms/prompter.h"
#include "sampler/sampler_test_support.h"
#include "shell/exact_time.h"
#include "tags/tag_cache.h"

namespace turnova {
namespace {

using namespace slot_parameter;
using tnv::platform::PromptAnswer;

// Gives each test a scripted prompter and a window made on first use. The window is deleted in
// TearDown, so no captions, knob places or rows pass from one test to the next.
class SamplerWindowTest : public testing::SamplerTest {
 protected:
  void SetUp() override {
    SamplerTest::SetUp();
    tnv::platform::setPrompter(&prompter);
    // At a master volume of 1 the slot volumes compare directly with the knob values; tests of the
    // scaling change it themselves.
    settings.masterVolume = 1.0;
  }
  void TearDown() override {
    // The window reads the slots and the engine on a timer, so it goes first, before the base
    // class takes down what it reads.
    unloadSamplerWindow();
    // The prompter is a member of the fixture; the global pointer must be cleared before the
    // fixture is destroyed.
    tnv::platform::setPrompter(nullptr);
    SamplerTest::TearDown();
  }
  // Reads the menu most recently shown, so call it straight after the action that opens one.
  static QStringList shownCaptions() {
    QStringList out;
    for (const PopupMenuItem& item : lastShownPopupMenu().items) out << item.caption;
    return out;
  }

  tnv::platform::ScriptedPrompter prompter;
};

TEST_F(SamplerWindowTest, WaveformShowsPlayedAndComingBarsAroundThePositionMarker) {
  frmSampler2& w = samplerWindow();
  loadedSlot(0, makeFile("tone.wav"));
  sampler.parameters[{0, kPosition}] = 0.4 * 441000;
  for (int j = 0; j <= 300; ++j) sampler.overview[{0, j}] = 1.0;
  // Counting starts here, so that only the fills of the one refresh below are compared.
  sampler.fills = 0;
  w.Timer1_Timer();
  EXPECT_EQ(sampler.fills, (1 + 301 + 1) + 4);  // slot 0: black, bars, marker; the empty slots: black only
  const WaveformPicture* pic = w.row(0).picWaveform;
  const int width = pic->pictureWidth(), height = pic->pictureHeight();
  // The probes lie 2 pixels from the edges and 3 from the marker; a picture this wide keeps them
  // apart, with the marker at pixel 40 or beyond.
  ASSERT_GT(width, 100);
  const int marker = static_cast<int>(std::nearbyint(0.4 * width));
  EXPECT_EQ(pic->pixel(2, height - 1), 0x008000u);          // played: (0, 128, 0)
  EXPECT_EQ(pic->pixel(marker - 3, 0), 0x008000u);
  EXPECT_EQ(pic->pixel(marker, height / 2), 0xC0C0C0u);     // the marker
  EXPECT_EQ(pic->pixel(marker + 3, height - 1), 0x00FF00u);  // still to come: (0, 255, 0)
  EXPECT_EQ(pic->pixel(width - 2, 1), 0x00FF00u);
  // An empty slot stays black, and a click on it does nothing.
  const WaveformPicture* empty = w.row(1).picWaveform;
  EXPECT_EQ(empty->pixel(empty->pictureWidth() / 2, 1), 0u);
  sampler.takeLog();
  w.picWaveform_MouseDown(1, 20);
  EXPECT_TRUE(sampler.log.isEmpty());
  // A click at pixel x seeks to x / width of the length, here about half of 441000. The integer
  // width / 2 is repeated in the expected value, so an odd width still matches.
  w.picWaveform_MouseDown(0, width / 2);
  EXPECT_NEAR(sampler.parameter(0, kPosition), 441000.0 * (width / 2) / width, 1e-6);
}

// A state of 0.5 is neither playing nor stopped and leaves the caption as it was. The steps
// therefore visit 0.5 twice: after 1 it must still read Pause, after 0 still Play.
TEST_F(SamplerWindowTest, PlayCaptionFollowsThePlayState) {
  frmSampler2& w = samplerWindow();
  controls::Button* play = w.row(3).btnPlay;
  struct Step {
    double state;
    const char* caption;
  };
  for (const Step& s : {Step{1, "Pause"}, Step{0.5, "Pause"}, Step{0, "Play"}, Step{0.5, "Play"}, Step{1, "Pause"}}) {
    sampler.parameters[{3, kPlayState}] = s.state;
    w.Timer1_Timer();
    EXPECT_EQ(play->Caption(), s.caption) << s.state;
  }
  // From here no refresh runs: Stop and Play must set the caption themselves, without waiting for
  // the timer.
  w.btnStop_MouseDown(3);
  EXPECT_EQ(play->Caption(), "Play");
  EXPECT_EQ(sampler.parameter(3, kPlayState), 0);
  w.btnPlay_Click(3, 1);
  EXPECT_EQ(play->Caption(), "Pause");
  EXPECT_EQ(sampler.parameter(3, kPlayState), 1);
  w.btnPlay_Click(3, 1);
  EXPECT_EQ(play->Caption(), "Play");
  EXPECT_EQ(sampler.parameter(3, kPlayState), 0);
}

// Play acts when the press is released on it: a press taken back outside changes nothing.
TEST_F(SamplerWindowTest, PlayActsOnAClickNotOnThePress) {
  frmSampler2& w = samplerWindow();
  controls::Button* play = w.row(1).btnPlay;
  const QPointF inside(play->width() / 2.0, play->height() / 2.0), outside(play->width() + 20.0, inside.y());
  const auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButton button) {
    // On a release Qt reports the buttons still held, which no longer include the one let go,
    // hence NoButton there.
    QMouseEvent e(type, at, play->mapToGlobal(at), button, type == QEvent::MouseButtonRelease ? Qt::NoButton : button,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(play, &e);
  };
  // Both buttons are tried because both start playback when released inside.
  for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
    mouse(QEvent::MouseButtonPress, inside, button);
    mouse(QEvent::MouseMove, outside, button);
    mouse(QEvent::MouseButtonRelease, outside, button);
    EXPECT_EQ(play->Caption(), "Play") << button;
    EXPECT_EQ(sampler.parameter(1, kPlayState), 0) << button;
  }
  mouse(QEvent::MouseButtonPress, inside, Qt::LeftButton);
  EXPECT_EQ(play->Caption(), "Play");
  mouse(QEvent::MouseButtonRelease, inside, Qt::LeftButton);
  EXPECT_EQ(play->Caption(), "Pause");
  EXPECT_EQ(sampler.parameter(1, kPlayState), 1);
  // The slot already plays, so the right button stops it just as the left one would.
  mouse(QEvent::MouseButtonPress, inside, Qt::RightButton);
  mouse(QEvent::MouseButtonRelease, inside, Qt::RightButton);
  EXPECT_EQ(play->Caption(), "Play");
  EXPECT_EQ(sampler.parameter(1, kPlayState), 0);
}

// Starting in step converts the reference slot's position to time and scales it by the ratio of
// the two speeds. Here 1000 ms becomes 500 ms, which is 22050 samples at 44100 Hz. A reference
// speed of 0 allows no such ratio: the slot still starts, but from its own position, 777.
TEST_F(SamplerWindowTest, RightButtonStartsInStepWithTheReferenceSlotUnlessItHasNoSpeed) {
  frmSampler2& w = samplerWindow();
  for (int slot : {0, 1, 2}) sampler.parameters[{slot, kSampleRate}] = 44100;
  sampler.parameters[{1, kSpeed}] = 1.0;
  sampler.parameters[{1, kPosition}] = 44100;  // slot 0's reference is slot 1: 1000 ms
  sampler.parameters[{0, kSpeed}] = 0.5;
  w.btnPlay_Click(0, 2);
  EXPECT_EQ(sampler.parameter(0, kPlayState), 1);
  EXPECT_EQ(sampler.parameter(0, kPosition), 22050);  // 1000 ms x 0.5 / 1.0
  sampler.parameters[{0, kSpeed}] = 0;                // slot 2's reference is slot 0, without speed
  sampler.parameters[{2, kSpeed}] = 1;
  sampler.parameters[{2, kPosition}] = 777;
  w.btnPlay_Click(2, 2);
  EXPECT_EQ(sampler.parameter(2, kPlayState), 1);
  EXPECT_EQ(sampler.parameter(2, kPosition), 777);
  EXPECT_EQ(w.row(2).btnPlay->Caption(), "Pause");
}

// The list is walked in order past a hidden file, a missing one and an unsupported type. The first
// playable file ends the search, so late.wav is not loaded although it would qualify.
TEST_F(SamplerWindowTest, FileDropLoadsTheFirstPlayableFile) {
  frmSampler2& w = samplerWindow();
  const QString hidden = makeFile(".hidden.wav"), text = makeFile("x.txt"), good = makeFile("good.wav");
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(hidden), QUrl::fromLocalFile(dir.path() + "/missing.wav"),
                QUrl::fromLocalFile(text), QUrl::fromLocalFile(good), QUrl::fromLocalFile(makeFile("late.wav"))});
  // Set by hand so that the return to Play after the load can be seen.
  w.row(1).btnPlay->setCaption("Pause");
  w.lblDropSample_OLEDragDrop(1, data);
  EXPECT_EQ(sampler.callsTo("sampler_LoadSample"), QStringList{"sampler_LoadSample(1, " + good + ")"});
  EXPECT_EQ(sample(1).file, good);
  EXPECT_EQ(w.row(1).btnPlay->Caption(), "Play");
  EXPECT_EQ(w.row(1).lblDropSample->text(), "-good.wav");  // the tag's artist and title: an untagged file's name
}

TEST_F(SamplerWindowTest, TextDropsLoadANamedFileOrReportTheText) {
  frmSampler2& w = samplerWindow();
  QMimeData missing;
  missing.setText(dir.path() + "/nothing here.wav");
  // The answer must be queued before the drop, since the message is asked for during the call.
  prompter.answer(PromptAnswer::Ok);
  w.lblDropSample_OLEDragDrop(0, missing);
  ASSERT_EQ(prompter.asked().size(), 1u);
  EXPECT_EQ(prompter.asked()[0].text, "Unrecognized drop format, see log.txt for more info");
  EXPECT_EQ(logTexts().last(), "Unrecognized drop format: " + dir.path() + "/nothing here.wav");
  QMimeData unsupported;
  unsupported.setText(makeFile("notes.txt"));
  // An existing file of an unsupported type is not loaded either: the list of load calls below
  // holds good.wav alone.
  w.lblDropSample_OLEDragDrop(0, unsupported);
  QMimeData good;
  good.setText(makeFile("good.wav"));
  w.lblDropSample_OLEDragDrop(0, good);
  EXPECT_EQ(sampler.callsTo("sampler_LoadSample"), QStringList{"sampler_LoadSample(0, " + good.text() + ")"});
  prompter.answer(PromptAnswer::Ok);
  // A drop with neither files nor text has nothing to log, so its message does not refer to the
  // log.
  w.lblDropSample_OLEDragDrop(0, QMimeData());
  EXPECT_EQ(prompter.asked().back().text, "Unrecognized drop format");
}

TEST_F(SamplerWindowTest, DragsInsideTheProgramLoadTheSourcesFile) {
  frmSampler2& w = samplerWindow();
  players[1].fileName = makeFile("deck2.wav");
  w.lblDropSample_DragDrop(0, {ProgramDragSource::DeckPicture, 1});
  EXPECT_EQ(sample(0).file, players[1].fileName);
  w.lblDropSample_DragDrop(0, {ProgramDragSource::SamplerLabel, 0});  // onto itself
  w.lblDropSample_DragDrop(3, {ProgramDragSource::SamplerLabel, 0});
  EXPECT_EQ(sample(3).file, players[1].fileName);
  frmPlaylist::LB2().AddItem({makeFile("list.wav")});
  w.lblDropSample_DragDrop(4, {ProgramDragSource::PlaylistFiles, 0});  // nothing selected
  frmPlaylist::LB2().setSelectedItem(1);
  w.lblDropSample_DragDrop(4, {ProgramDragSource::PlaylistFiles, 0});
  EXPECT_EQ(sample(4).file, dir.path() + "/list.wav");
  // Three loads from five drops: the drop of slot 0 onto itself and the drop with nothing selected
  // must not reach the engine.
  EXPECT_EQ(sampler.callsTo("sampler_LoadSample").size(), 3);
  // The drag data round trip.
  std::unique_ptr<QMimeData> data(makeProgramDrag({ProgramDragSource::SamplerLabel, 2}, "/m/a.wav"));
  const auto source = programDragSource(*data);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->kind, ProgramDragSource::SamplerLabel);
  EXPECT_EQ(source->index, 2);
  EXPECT_EQ(data->urls().value(0).toLocalFile(), "/m/a.wav");
}

// A deck is listed once it has a file, even without a BPM, as deck 1 shows. A slot is listed by
// its BPM times its speed: slot 1 gives 120 x 1.0, slot 2 gives 120 x 0 and drops out. Slot 3
// qualifies by its tempo but is the row that asks, so it is left out. Captions count from 1, slots
// from 0.
TEST_F(SamplerWindowTest, MatchMenuListsLoadedDecksAndOtherSlotsAboveTenBpm) {
  frmSampler2& w = samplerWindow();
  players[0].fileName = "/m/a.mp3";
  players[2].fileName = "/m/c.mp3";
  players[2].bpm = 126;
  sample(1).tag().setBPM(120);
  sampler.parameters[{1, kSpeed}] = 1.0;
  sample(2).tag().setBPM(120);  // speed 0: below 10 at its current speed
  sample(3).tag().setBPM(128);
  sampler.parameters[{3, kSpeed}] = 1.0;
  w.row(3).btnMatch1->MouseDown(1, 0, 0, 0);
  EXPECT_EQ(shownCaptions(), (QStringList{"Match Deck 1", "Match Deck 3", "Match Sample 2"}));
  EXPECT_EQ(lastShownPopupMenu().player, 3);
  // The right button on the same control opens the menu for saving instead.
  w.row(3).btnMatch1->MouseDown(2, 0, 0, 0);
  EXPECT_EQ(shownCaptions(), QStringList{"Save shifted sample"});

  // Chosen in the menu window: the dispatcher hands the item to the sampler for slot 3.
  sampler.parameters[{1, kSpeed}] = 1.1;
  w.row(3).btnMatch1->MouseDown(1, 0, 0, 0);
  SimulatedExactClock clock(1000.0, 0.25);
  // Declared after the clock, so it is destroyed first and the clock outlives its use.
  ScopedExactClock useClock(clock);
  frmMenus::chooseItem(3, 1);
  // Slot 1 now runs at 120 x 1.1 = 132 BPM; slot 3 with its 128 BPM needs a speed of 132 / 128 =
  // 1.03125.
  EXPECT_NEAR(sampler.parameter(3, kSpeed), 132.0 / 128, 1e-9);
  EXPECT_NEAR(sample(3).Pitch, 132.0 / 128, 1e-9);
}

TEST_F(SamplerWindowTest, GetLoopListsDecksWhoseLoopIsOnAndCapturesIt) {
  frmSampler2& w = samplerWindow();
  players[1].fileName = "/m/b.mp3";
  players[2].fileName = "/m/c.mp3";
  // 0.5 does not count as on, so with this deck alone the menu has only its placeholder line.
  engine.parameters[{2, kLoopOn, 0}] = 0.5;
  w.row(0).btnGetLoopA->Click();
  EXPECT_EQ(shownCaptions(), QStringList{"No loops active to get"});
  // Choosing the placeholder does nothing; the single capture call checked further down confirms
  // it.
  w.SysMen_Click("No loops active to get", "", 0, 1, "");
  engine.parameters[{1, kLoopOn, 0}] = 1;
  engine.parameters[{1, kLoopIn, 0}] = 100;
  engine.parameters[{1, kLoopOut, 0}] = 200;
  engine.parameters[{3, kLoopOn, 0}] = 1;  // no file on deck 4
  w.row(0).btnGetLoopA->Click();
  EXPECT_EQ(shownCaptions(), QStringList{"Get Loop From Deck 2"});
  players[1].tag->setFrame("TPE1", "A");
  players[1].tag->setFrame("TIT2", "T");
  w.SysMen_Click("Get Loop From Deck 2", "SAMPLER_GETLOOP", 0, 1, "");
  // The arguments are the slot, the deck counted from 0, and the deck's loop in and out points.
  EXPECT_EQ(sampler.callsTo("sampler_CreateFromPlayer"), QStringList{"sampler_CreateFromPlayer(0, 1, 100, 200)"});
  EXPECT_EQ(w.row(0).lblDropSample->text(), "A-T");
  EXPECT_TRUE(w.row(0).chkLoopSample->selected());
}

TEST_F(SamplerWindowTest, ClearSamplesetLeavesTheFifthRow) {
  frmSampler2& w = samplerWindow();
  for (int i = 0; i < 5; ++i) loadedSlot(i, QStringLiteral("/m/%1.wav").arg(i));
  // The slot passed here does not narrow the command: slots 0 to 3 are all emptied.
  w.SysMen_Click("Clear Sampleset", "SAMPLER_CLEARSET", 0, 1, "");
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(sample(i).file.isEmpty()) << i;
  EXPECT_EQ(sample(4).file, "/m/4.wav");
}

TEST_F(SamplerWindowTest, KnobsAndBoxesReachTheSlot) {
  frmSampler2& w = samplerWindow();
  SamplerRow& r = w.row(2);
  // The pitch is twice the knob value, so the middle, 0.5, is normal speed and 0.55 gives 1.1. A
  // right click returns it to 1.0.
  r.knobPitch->turnTo(0.55);
  EXPECT_NEAR(sample(2).Pitch, 1.1, 1e-9);
  r.knobPitch->MouseUp(2);
  EXPECT_EQ(sample(2).Pitch, 1.0);
  // The EQ gain is 0 at the knob's middle, and 0.75 gives 0.5. The right click must reset both the
  // gain and the knob.
  r.knobEQMid->turnTo(0.75);
  EXPECT_EQ((sampler.eq[{2, 1}]), 0.5);
  r.knobEQMid->MouseUp(2);
  EXPECT_EQ((sampler.eq[{2, 1}]), 0);
  EXPECT_EQ(r.knobEQMid->value(), 0.5);
  r.knobOutput1->turnTo(0.3);
  r.knobOutput3->turnTo(0.9);  // shows only
  EXPECT_EQ(sample(2).getMainVolume(), 0.3);
  settings.masterVolume = 0.5;
  // The third knob shows the slot's own 0.4, not the 0.2 left after a master volume of 0.5.
  sample(2).setMainVolume(0.4);
  w.updateControls();
  EXPECT_NEAR(r.knobOutput3->value(), 0.4, 1e-9);
  settings.masterVolume = 0;  // the volume knobs keep their places
  r.knobOutput1->setValue(0.8);
  w.updateControls();
  EXPECT_EQ(r.knobOutput1->value(), 0.8);
  r.chkLoopSample->setSelected(true);
  // The box is set first because Click passes on the state it finds.
  r.chkLoopSample->Click();
  EXPECT_EQ(sampler.parameter(2, kRepeat), 1);
  w.btnLoop4_Click(2);
  EXPECT_EQ(r.btnLoop4->ButtonBackColor(), 0xE0E0FFu);  // (255, 224, 224) while the loop is on
  w.btnLoop4_Click(2);
  EXPECT_EQ(r.btnLoop4->ButtonBackColor(), 0xC0C0FFu);
}

TEST_F(SamplerWindowTest, CloseBoxOnlyHides) {
  frmSampler2& w = samplerWindow();
  w.show();
  // QWidget::close returns false when the close event is refused, which here goes together with
  // the window being hidden.
  EXPECT_FALSE(w.close());
  EXPECT_FALSE(w.isVisible());
  EXPECT_TRUE(samplerWindowExists());
  EXPECT_TRUE(w.Timer1.isActive());
}

// Prepares slots 0 and 2 so that a test only has to choose two positions; the shift is slot 2's
// position minus slot 0's.
class SaveShiftedSampleTest : public SamplerWindowTest {
 protected:
  // Slot 2 holds a loop of 2 s, its reference slot 0 one of 2 s; both at speed 1 at 44.1 kHz.
  void SetUp() override {
    SamplerWindowTest::SetUp();
    samplerWindow();
    for (int slot : {0, 2}) {
      sampler.parameters[{slot, kSampleRate}] = 44100;
      sampler.parameters[{slot, kLength}] = 88200;
      sampler.parameters[{slot, kSpeed}] = 1;
    }
    sample(2).isLoop = true;
    sample(2).file = makeFile("track.wav");
  }
  void positionsMs(double reference, double slot) {
    // At 44.1 kHz one millisecond is 44.1 samples.
    sampler.parameters[{0, kPosition}] = reference * 44.1;
    sampler.parameters[{2, kPosition}] = slot * 44.1;
  }
};

TEST_F(SaveShiftedSampleTest, WholeFileIsNoLoop) {
  sample(2).isLoop = false;
  prompter.answer(PromptAnswer::Ok);
  samplerWindow().SysMen_Click("Save shifted sample", "SAMPLER_SHIFT", 2, 2, "");
  ASSERT_EQ(prompter.asked().size(), 1u);
  EXPECT_EQ(prompter.asked()[0].text, "Sample must be a loop");
  EXPECT_TRUE(sampler.callsTo("sampler_StoreToDisk").isEmpty());
}

// A shift of more than half the period is taken the short way round: 1800 - 500 = 1300, and 1300 -
// 2000 = -700. The engine gets the offset in samples with the opposite sign, 700 x 44.1 = 30870,
// while 600 ms gives -26460. A loop stored inside a sample set is overwritten in place, so no file
// name is asked for.
TEST_F(SaveShiftedSampleTest, ShiftOfASetsLoopWrapsByAWholePeriod) {
  QDir().mkpath(userSettingsDir + "/samplesets/s");
  sample(2).audioFile = makeFile("settings/tester/samplesets/s/3.wav");
  struct Case {
    double reference, slot;
    const char* shown;
    int offset;
  };
  // A shift of 1300 ms over a period of 2000 ms is -700 ms; 600 ms stays.
  for (const Case& c : {Case{500, 1800, "-700.0", 30870}, Case{500, 1100, "600.0", -26460}}) {
    positionsMs(c.reference, c.slot);
    // Empties the log, so each round sees just its own store call.
    sampler.takeLog();
    prompter.answer(PromptAnswer::Yes);
    samplerWindow().SysMen_Click("Save shifted sample", "SAMPLER_SHIFT", 2, 2, "");
    const std::string question = prompter.asked().back().text;
    EXPECT_NE(question.find(std::string("with a shift of ") + c.shown + " ms?"), std::string::npos) << question;
    EXPECT_NE(question.find("The original file will be overwritten. (3.wav)"), std::string::npos) << question;
    EXPECT_EQ(sampler.callsTo("sampler_StoreToDisk"),
              QStringList{QStringLiteral("sampler_StoreToDisk(2, %1, %2)").arg(sample(2).audioFile).arg(c.offset)});
  }
  prompter.answer(PromptAnswer::No);
  sampler.takeLog();
  samplerWindow().SysMen_Click("Save shifted sample", "SAMPLER_SHIFT", 2, 2, "");
  EXPECT_TRUE(sampler.callsTo("sampler_StoreToDisk").isEmpty());
}

TEST_F(SaveShiftedSampleTest, LoopOutsideAnySetGoesToANewFileNeverOverTheTrack) {
  sample(2).audioFile = sample(2).file;  // still names the track it came from
  positionsMs(0, 100);
  // Three answers in the order of the prompts: the question, the file choice, then the message
  // refusing the track itself.
  prompter.answer(PromptAnswer::Yes);
  prompter.answerFile(sample(2).file.toStdString());
  prompter.answer(PromptAnswer::Ok);
  samplerWindow().SysMen_Click("Save shifted sample", "SAMPLER_SHIFT", 2, 2, "");
  EXPECT_EQ(prompter.asked().back().text, "The sample cannot be saved over the track it was taken from.");
  EXPECT_TRUE(sampler.callsTo("sampler_StoreToDisk").isEmpty());
  const QString fresh = dir.path() + "/loop.wav";
  prompter.answer(PromptAnswer::Yes);
  prompter.answerFile(fresh.toStdString());
  samplerWindow().SysMen_Click("Save shifted sample", "SAMPLER_SHIFT", 2, 2, "");
  EXPECT_EQ(sampler.callsTo("sampler_StoreToDisk"), QStringList{"sampler_StoreToDisk(2, " + fresh + ", -4410)"});
  // The slot remembers the new file after a successful save.
  EXPECT_EQ(sample(2).audioFile, fresh);
}

// The period is the reference slot's length; slot 2 keeps its 2 s. With a period of 0 there is
// nothing to wrap by, so the command returns before asking or storing anything.
TEST_F(SaveShiftedSampleTest, ZeroPeriodEndsAtOnce) {
  sampler.parameters[{0, kLength}] = 0;
  positionsMs(0, 100);
  samplerWindow().SysMen_Click("Save shifted sample", "SAMPLER_SHIFT", 2, 2, "");
  EXPECT_TRUE(prompter.asked().empty());
  EXPECT_TRUE(sampler.callsTo("sampler_StoreToDisk").isEmpty());
}

}  // namespace
}  // namespace turnova
