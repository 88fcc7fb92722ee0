// The options window over recording stand-ins of the services, the deck transport and the
// engine: its layout, filling a page only displays, the output restart, and what each page's
// controls store and call.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>

#include "options/options_dialog.h"
#include "skin/skin_zoom.h"
#include "options/options_test_support.h"
#include "platform/forms/prompter.h"
#include "shell/folders.h"
#include "shell/main_loop.h"
#include "shell/settings_file.h"

namespace turnova {
namespace {

using testing::OptionsTest;

// A widget's place and size in twips, read back from its pixels.
QRect inTwips(const QWidget* w) {
  // Positions are whole pixels turned back into twips, so a value can be off by up to a pixel.
  // That is why several layout checks below allow 15 twips, one pixel at 96 dpi.
  return {OptionsForm::twips(w->x()), OptionsForm::twips(w->y()), OptionsForm::twips(w->width()), OptionsForm::twips(w->height())};
}

class OptionsDialog : public OptionsTest {
 protected:
  void SetUp() override {
    // The base SetUp runs first, so the values set after it are the ones the window opens on.
    OptionsTest::SetUp();
    settings.outputDriver = QStringLiteral("DirectSound");
    services.audioDevices = {QStringLiteral("default"), QStringLiteral("pulse")};
  }
};

TEST_F(OptionsDialog, PagesStackTheirFramesInTwoColumnsFromTheTop) {
  // The reference lasts for this opening; a test that calls open() again must use the new result.
  OptionsForm& f = open();
  EXPECT_EQ(f.SimpleTabStrip1->selectedTab, 1);
  // No page is chosen before this, so these are the frames of the page the window opens on.
  const QRect outputs = inTwips(get<QWidget>("frameOutputs")), inputs = inTwips(get<QWidget>("Frame11"));
  EXPECT_EQ(outputs.topLeft(), QPoint(360, 600));
  EXPECT_EQ(inputs.left(), 360);
  // QRect::bottom() is top + height - 1, so the 1 gets back to the real edge and 50 is the gap
  // between stacked frames. A frame at 600 that is 1500 high has bottom() 2099, and the next one
  // is expected at 2150.
  EXPECT_NEAR(inputs.top(), outputs.bottom() + 1 + 50, 15);
  EXPECT_TRUE(get<QWidget>("frameOutputs")->isVisible() && get<QWidget>("Frame11")->isVisible());
  // The window is as wide as built, or wider where its fonts need it.
  EXPECT_GE(OptionsForm::twips(f.width()), 8475);
  // Frames of one column share a width, even where their contents need different ones.
  EXPECT_EQ(outputs.width(), inputs.width());
  EXPECT_LT(outputs.right(), OptionsForm::twips(f.width()));
  EXPECT_GE(OptionsForm::twips(f.height()), 5000);

  // Choosing a page has to hide the frames of the page before it, as both pages start at the same
  // corner, 360 by 600.
  f.chooseTab(QStringLiteral("General"));
  EXPECT_FALSE(get<QWidget>("frameOutputs")->isVisible());
  const QRect tools = inTwips(get<QWidget>("frmDJTools")), logging = inTwips(get<QWidget>("frmLogging"));
  const QRect hardware = inTwips(get<QWidget>("frmExternalHardware")), tags = inTwips(get<QWidget>("frmTags"));
  EXPECT_EQ(tools.topLeft(), QPoint(360, 600));
  EXPECT_EQ(logging.left(), 360);
  EXPECT_NEAR(logging.top(), tools.bottom() + 1 + 50, 15);
  // The right column where it was built, or right of the left one where that grew.
  EXPECT_NEAR(hardware.left(), std::max(3675, tools.right() + 1 + 60), 15);
  // Both columns start at the same height, and the right one stacks its frames independently of
  // how far down the left one has got.
  EXPECT_EQ(hardware.top(), 600);
  EXPECT_EQ(tags.left(), hardware.left());
  EXPECT_NEAR(tags.top(), hardware.bottom() + 1 + 50, 15);
  EXPECT_GE(OptionsForm::twips(f.width()), 8475);
  EXPECT_LT(std::max(hardware.right(), tags.right()), OptionsForm::twips(f.width()));
  // The window must reach at least 100 twips below the last frame of the left column, otherwise
  // the bottom frame would touch the edge or be cut off.
  EXPECT_GE(OptionsForm::twips(f.height()), logging.bottom() + 100);

  // Pictures of the pages for a look, when asked for.
  const QString shots = qEnvironmentVariable("TNV_OPTIONS_SCREENSHOTS");
  // Unset in an ordinary run, so nothing is written then. The value is used as a folder, and the
  // result of save() is ignored, so a folder that does not exist gives no pictures and no failure.
  if (!shots.isEmpty()) {
    for (const char* page : {"In/Out", "Sound", "Visuals", "Playlist", "General", "Zorb", "Debug"}) {
      f.chooseTab(QString::fromLatin1(page));
      // The slash in "In/Out" would be read as a folder separator, so that page is saved as
      // In_Out.png.
      f.grab().save(shots + u'/' + QString::fromLatin1(page).replace(u'/', u'_') + QStringLiteral(".png"));
    }
  }
}

TEST_F(OptionsDialog, OpeningPagesOnlyDisplaysAndFillsEachOncePerOpening) {
  // These values lose precision on display: 1.25 shows as "1.2", and 524288 bytes, half a
  // megabyte, shows as "0". If filling a page wrote a box back to its setting, the stored value
  // would change and the comparison of the settings text would catch it.
  settings.automixFadeTime = 1.25f;
  settings.memoryPerStream = 524288;
  settings.outputMode = 1;
  // Taken after the settings above are changed and before the window opens, so a difference can
  // come only from opening and filling the pages.
  const QByteArray before = djIniText();
  OptionsForm& f = open();
  // "In/Out" is both the page of the opening and the last one chosen here; coming back to it must
  // not fill it again.
  for (const char* page : {"Sound", "Visuals", "Playlist", "General", "Zorb", "In/Out"}) f.chooseTab(QString::fromLatin1(page));
  EXPECT_EQ(get<QLineEdit>("txtCrossfadeTime")->text(), "1.2");
  EXPECT_EQ(get<QLineEdit>("Text6")->text(), "0");
  EXPECT_EQ(djIniText(), before) << "opening the pages wrote a setting";
  EXPECT_TRUE(engine.log.isEmpty()) << engine.log.join(u'\n').toStdString();
  EXPECT_TRUE(services.calls.isEmpty()) << services.calls.join(u'\n').toStdString();
  // "Sound" after "In/Out" ran their shared fill a second time; "General" after "Playlist" too.
  EXPECT_EQ(f.sectionFills[QStringLiteral("In/Out")], 2);
  EXPECT_EQ(f.sectionFills[QStringLiteral("General")], 2);

  // A change behind the dialog's back shows at the next opening only.
  settings.automixFadeTime = 3.0f;
  // Leaving the page and coming back is what would show 3.0 if pages were filled on every visit.
  f.chooseTab(QStringLiteral("Zorb"));
  f.chooseTab(QStringLiteral("General"));
  EXPECT_EQ(get<QLineEdit>("txtCrossfadeTime")->text(), "1.2");
  // A new opening starts the count of fills afresh, so the page reads the setting again.
  open().chooseTab(QStringLiteral("General"));
  EXPECT_EQ(get<QLineEdit>("txtCrossfadeTime")->text(), "3.0");
}

// Fixture with two loaded decks in different states: deck 0 plays with a pitch of 2.5, and deck 1
// is loaded with vinyl control running. Decks 2 and 3 have no file, so a restart must not load
// anything into them. The tests compare the whole list of calls, which makes their order part of
// what is checked.
class OutputRestart : public OptionsDialog {
 protected:
  void SetUp() override {
    OptionsDialog::SetUp();
    players[0].fileName = QStringLiteral("/music/a.mp3");
    // Both the pitch and its target are set, as the recorded SetPitch call shows two values, "at
    // 2.5/2.5".
    players[0].pitch = players[0].pitchTarget = 2.5f;
    services.stopped[0] = false;
    // The fraction shows how the position is passed on: 83456.3 comes back as SetSongPosition(0,
    // 83456).
    services.positions[0] = 83456.3;
    players[1].fileName = QStringLiteral("/music/b.mp3");
    services.positions[1] = 1000;
    vinylActive[1] = true;
    // The kind has to survive the restart: it returns as the last argument of startVinylControl(1,
    // 1, 3).
    vinylKind[1] = 3;
    // A restart saves the decks' places only from a running engine; a test below sets this to
    // false to show the difference.
    soundEngineRunning = true;
  }
};

TEST_F(OutputRestart, OkAfterAMixerChangePutsEveryLoadedDeckBack) {
  open().chooseTab(QStringLiteral("Sound"));
  // Typing stores the setting at once, but no service is called until OK.
  type("Combo3", QStringLiteral("High Quality"));
  EXPECT_EQ(settings.mixerQuality, "High Quality");
  click("Command1");
  // Every deck is put back first and started after (once decoded at its place).
  EXPECT_EQ(services.take(), (QStringList{"stopVinylControl(1)", "closeSoundEngine", "waitMs(200)", "InitSoundEngine",
                                          "LoadSong(0)", "SetSongPosition(0, 83456)", "SetPitch(0, 0) at 2.5/2.5",
                                          "LoadSong(1)", "SetSongPosition(1, 1000)", "SetPitch(1, 0) at 0/0",
                                          "SetPause(0, 0)", "startVinylControl(1, 1, 3)", "applyAsioChannels(0)"}));
  EXPECT_EQ(optionsForm(), nullptr) << "OK unloads the window";
}

TEST_F(OutputRestart, APlayingDeckStartsOnlyOnceDecodedAtItsPlace) {
  services.checksBeforeDecoded = 2;
  open().chooseTab(QStringLiteral("Sound"));
  type("Combo3", QStringLiteral("High Quality"));
  click("Command1");
  const QStringList calls = services.take();
  // An assertion that ends the test, because indexOf gives -1 for a missing call and the position
  // arithmetic below would then compare meaningless numbers.
  ASSERT_TRUE(calls.contains("SetPause(0, 0)"));
  // The last "not yet" must stand directly before the start of the deck: nothing else happens
  // between the decks being ready and the sound.
  EXPECT_EQ(calls.lastIndexOf("decodedAt(0) not yet"), calls.indexOf("SetPause(0, 0)") - 1) << calls.join(u'\n').toStdString();
  EXPECT_EQ(calls.count("decodedAt(0) not yet"), 2);
}

TEST_F(OutputRestart, OkWithoutAChangeOnlySendsTheRouting) {
  // Visiting a page counts as no change, so OK must not interrupt the sound.
  open().chooseTab(QStringLiteral("Sound"));
  click("Command1");
  EXPECT_EQ(services.take(), QStringList{"applyAsioChannels(0)"});
}

TEST_F(OutputRestart, TheCloseBoxAfterADriverChangeRestartsAsOkDoes) {
  open();
  // Unlike the mixer quality, a driver change closes the output while the window is still open.
  // The decks' state therefore has to be saved at this moment, not at OK.
  choose("cmbOutputDriver", QStringLiteral("waveOut"));
  EXPECT_EQ(settings.outputDriver, "waveOut");
  EXPECT_EQ(services.take(), (QStringList{"stopVinylControl(1)", "closeSoundEngine"})) << "the output closes at once";
  // A second change in the same opening saves nothing more.
  services.positions[0] = 5;
  choose("cmbOutputDriver", QStringLiteral("DirectSound"));
  // Vinyl control was stopped by the first change, so it is not stopped a second time.
  EXPECT_EQ(services.take(), QStringList{"closeSoundEngine"});
  // Closing the window goes through the same restart as OK. It must, since the engine is closed
  // already and the decks would otherwise stay silent.
  form->close();
  EXPECT_EQ(services.take(), (QStringList{"closeSoundEngine", "waitMs(200)", "InitSoundEngine", "LoadSong(0)",
                                          "SetSongPosition(0, 83456)", "SetPitch(0, 0) at 2.5/2.5", "LoadSong(1)",
                                          "SetSongPosition(1, 1000)", "SetPitch(1, 0) at 0/0", "SetPause(0, 0)",
                                          "startVinylControl(1, 1, 3)", "applyAsioChannels(0)"}));
}

TEST_F(OutputRestart, ARestartWithNothingSavedKeepsEachDecksOwnPitch) {
  // With no engine running, a restart has no positions and no playing state to save. The decks are
  // still loaded and keep the pitch they hold, but there is no SetSongPosition, no SetPause and no
  // startVinylControl.
  soundEngineRunning = false;
  vinylActive = {};
  open().chooseTab(QStringLiteral("Sound"));
  type("cmbMonoOutput", QStringLiteral("Mono"));
  click("Command1");
  EXPECT_EQ(services.take(), (QStringList{"closeSoundEngine", "waitMs(200)", "InitSoundEngine", "LoadSong(0)",
                                          "SetPitch(0, 0) at 2.5/2.5", "LoadSong(1)", "SetPitch(1, 0) at 0/0",
                                          "applyAsioChannels(0)"}));
}

// Fixture with one JACK driver whose answers a test can change between two choices. In the facts,
// key 0 is the number of outputs, key 5 the sample type and key 7 the number of playback ports;
// changing one takes effect when the driver is chosen again.
class InOutPage : public OptionsDialog {
 protected:
  void SetUp() override {
    OptionsDialog::SetUp();
    services.drivers = {QString(), QStringLiteral("JACK (x)")};
    services.facts = {{0, 8}, {1, 8}, {2, 256}, {4, 48000}, {7, 8}};
    services.rates = {48000};
    services.running = true;
  }
  // Gives the entries in list order, so comparisons also catch a wrong order, duplicates and blank
  // entries.
  QStringList items(const char* name) {
    QStringList out;
    auto* box = get<QComboBox>(name);
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
  }
  // Looks the label up in the current window by its number, counted from 0, so row 0 has the
  // caption that ends in 1.
  QString caption(int row) { return form->control<QLabel>(QStringLiteral("lblSoundCard%1").arg(row))->text(); }
};

TEST_F(InOutPage, TheJackServerOffersItsChannelPairsRateAndInputs) {
  // Mode 1 is not among the modes offered for a JACK driver, so choosing that driver has to
  // replace it. The end of this block expects mode 5, which likewise gives master and headphones
  // an output each.
  settings.outputMode = 1;
  open();
  EXPECT_FALSE(get<QComboBox>("cmbOutputDriver")->isEditable()) << "the driver box acts on a choice only";
  // choose() is given the driver as it is stored, with its "ASIO - " prefix, although the list
  // shows it without one.
  choose("cmbOutputDriver", QStringLiteral("ASIO - JACK (x)"));
  EXPECT_EQ((QStringList{caption(0), caption(1), caption(2), caption(3)}),
            (QStringList{"ASIO Outputs 1", "ASIO Outputs 2", "ASIO Out 3 (Optional)", "ASIO Out 4 (Optional)"}));
  const QStringList pairs{"0/1", "2/3", "4/5", "6/7"};
  // Eight outputs make four pairs, numbered by channel from 0. The first row must have a pair, so
  // it has no blank entry; the other three rows start with a blank one for no output.
  EXPECT_EQ(items("cmbOutput0"), pairs);
  for (const char* row : {"cmbOutput1", "cmbOutput2", "cmbOutput3"}) EXPECT_EQ(items(row), QStringList{""} + pairs);
  EXPECT_TRUE(get<QWidget>("cmbOutput3")->isVisible());
  // This box sets the output buffer size, which cannot be chosen here under a JACK driver.
  EXPECT_FALSE(get<QWidget>("Combo4")->isEnabled());
  // The rate comes from the driver alone; the fixed choice of 44100, 48000 and 96000 belongs to
  // sound cards.
  EXPECT_EQ(items("Combo2"), QStringList{"48000"});
  EXPECT_EQ(get<QLineEdit>("lblASIOInfo")->text(), "ASIO Rate: 48000Hz, 8 outputs, 8 inputs, O:0 I:0, 5ms latency");
  // Choosing the driver also fills in the first two inputs, each with its own pair, so the second
  // does not read the channels of the first.
  EXPECT_EQ(settings.inputDevice[0], "ASIO - JACK (x)");
  EXPECT_EQ(settings.inputAsioChannels[0], "0/1");
  EXPECT_EQ(settings.inputDevice[1], "ASIO - JACK (x)");
  EXPECT_EQ(settings.inputAsioChannels[1], "2/3");
  EXPECT_EQ(get<QComboBox>("Combo7")->currentText(), "5 - Master: Output 1; Headphones: Output 2");
  EXPECT_EQ(settings.outputMode, 5);

  // A server of two playback ports: the program's second pair is there but goes nowhere, and its
  // row says so until a pair with ports is chosen.
  services.facts[0] = 4;
  services.facts[7] = 2;
  // Choosing the same driver again must ask for its facts again and rebuild the rows.
  choose("cmbOutputDriver", QStringLiteral("ASIO - JACK (x)"));
  EXPECT_EQ(items("cmbOutput1"), (QStringList{"", "0/1", "2/3"}));
  EXPECT_EQ(caption(0), "ASIO Outputs 1");
  EXPECT_EQ(caption(1), "ASIO Outputs 2 - goes nowhere");
  // The note belongs to the chosen pair, not to the row: with 0/1, which has ports, it goes away.
  choose("cmbOutput1", QStringLiteral("0/1"));
  EXPECT_EQ(caption(1), "ASIO Outputs 2");

  // A device with three outputs has one whole pair.
  services.facts[0] = 3;
  choose("cmbOutputDriver", QStringLiteral("ASIO - JACK (x)"));
  EXPECT_EQ(items("cmbOutput0"), QStringList{"0/1"});
}

// The DJ reads the output that is really used and mode entries numbered 1, 2, 3 ... in their
// order; what is stored keeps the numbers older settings files hold, both sides of mode 2 and
// a driver no list offers now included.
TEST_F(InOutPage, DriversAndModesReadAsTheyAreAndStoreTheOldValues) {
  open();
  EXPECT_EQ(items("cmbOutputDriver"), (QStringList{"PortAudio/ALSA device", "PortAudio/ALSA device (large buffer)",
                                                   "PortAudio/ALSA device (small buffer)", "JACK (x)"}));
  // One driver with the entries it should show and, at the same index, what each entry stores. The
  // visible numbers run without gaps while the stored modes do not: for JACK, entry "4 - Player
  // 1..." stores mode 4, but entry "2 - Master: Left..." and entry "3 - Master: Right..." both
  // store mode 2.
  struct Case {
    const char* driver;
    QStringList entries;
    std::vector<std::pair<int, bool>> stored;  // mode, master on the right, by entry
  };
  const Case cases[] = {
      {"Windows Audio Session",
       {"1 - Master: Output", "2 - Master: Front; Headphones: Rear", "3 - Master: Left; Headphones: Right",
        "4 - Master: Right; Headphones: Left", "5 - Player 1: Front; Player 2: Rear", "6 - Player 1: Card 1; Player 2: Card 2",
        "7 - Master: Card 1; Headphones: Card 2"},
       {{0, false}, {1, false}, {2, false}, {2, true}, {3, false}, {4, false}, {5, false}}},
      {"ASIO - JACK (x)",
       {"1 - Master: Output 1", "2 - Master: Left; Headphones: Right", "3 - Master: Right; Headphones: Left",
        "4 - Player 1: Output 1; Player 2: Output 2", "5 - Master: Output 1; Headphones: Output 2"},
       {{0, false}, {2, false}, {2, true}, {4, false}, {5, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.driver);
    choose("cmbOutputDriver", QString::fromLatin1(c.driver));
    EXPECT_EQ(settings.outputDriver, c.driver);
    // Ends the test on a mismatch, as the loop below chooses entries by their text and needs them
    // to be in the box.
    ASSERT_EQ(items("Combo7"), c.entries);
    for (int i = 0; i < static_cast<int>(c.entries.size()); ++i) {
      choose("Combo7", c.entries[i]);
      EXPECT_EQ(settings.outputMode, c.stored[static_cast<std::size_t>(i)].first) << i;
      // The side is compared for mode 2 alone, because that is the mode two entries share. For the
      // first driver, index 2 stores mode 2 with false and index 3 stores mode 2 with true.
      if (settings.outputMode == 2) {
        EXPECT_EQ(settings.masterOnRight, c.stored[static_cast<std::size_t>(i)].second) << i;
      }
      // Read back from the settings, the same entry is shown.
      choose("cmbOutputDriver", QString::fromLatin1(c.driver));
      // Reading back mode 2 needs both the mode and the side; from the mode alone, one of the two
      // entries would return as the other.
      EXPECT_EQ(get<QComboBox>("Combo7")->currentIndex(), i);
    }
  }
  // A stored driver no list offers (a server not running now) is shown and kept by OK.
  settings.outputDriver = QStringLiteral("ASIO - JACK (gone)");
  // The setting is changed directly and the window opened again, so the driver box has to show a
  // name that is not among its listed drivers.
  open();
  EXPECT_EQ(get<QComboBox>("cmbOutputDriver")->currentText(), "JACK (gone)");
  EXPECT_EQ(settings.outputDriver, "ASIO - JACK (gone)");
}

// Every sample type the engine's mix writes (JACK's float among them) is taken without a word;
// any other is named in the warning, and the driver stays chosen.
TEST_F(InOutPage, OnlyAnOutputTypeTheEngineCannotWriteIsWarnedOf) {
  tnv::platform::ScriptedPrompter prompter;
  // The prompter must outlive its scope guard. Declared in this order, the guard is destroyed
  // first, so the guard's end still finds the prompter alive.
  tnv::platform::ScopedPrompter scoped(prompter);
  open();
  for (int type : {0, 16, 17, 18, 19, 27}) {
    services.facts[5] = type;
    choose("cmbOutputDriver", QStringLiteral("ASIO - JACK (x)"));
    // The text after << is evaluated only if the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(prompter.asked().empty()) << "type " << type << ": " << prompter.asked().front().text;
  }
  for (int type : {1, 20, 32}) {
    services.facts[5] = type;
    // One answer is queued for each warning that is expected.
    prompter.answer(tnv::platform::PromptAnswer::Ok);
    choose("cmbOutputDriver", QStringLiteral("ASIO - JACK (x)"));
    // back() below needs at least one question, so a missing warning ends the test here.
    ASSERT_FALSE(prompter.asked().empty()) << "type " << type;
    EXPECT_EQ(prompter.asked().back().caption, "Warning");
    EXPECT_EQ(prompter.asked().back().text,
              "The output format of this driver is not supported by Turnova at this moment.\r\n"
              "Turnova only supports 16 bit or 24 bit audio devices at this moment.\r\n"
              "This soundcards output format is " + std::to_string(type));
    // The warning only informs: the driver is stored whatever its sample type.
    EXPECT_EQ(settings.outputDriver, "ASIO - JACK (x)");
  }
  // The list of questions grows over the whole test, so this counts one warning for each refused
  // type and none for the accepted ones.
  EXPECT_EQ(prompter.asked().size(), 3u);
}

TEST_F(InOutPage, SoundCardsShowTwoRowsAndTheirRatesAndRefuseOutOfRangeValues) {
  // Each stored value differs from what a refused entry would write, so a value that slips through
  // is noticed.
  settings.sampleRate = 48000;
  settings.outputBufferSize = 12;
  settings.outputDevice1 = 1;
  open();
  EXPECT_EQ(caption(0), "Sound Card 1");
  EXPECT_EQ(caption(1), "Sound Card 2 (Optional)");
  // Sound cards use two rows; the third and fourth are for channel pairs of one device.
  EXPECT_FALSE(get<QWidget>("cmbOutput2")->isVisible());
  EXPECT_FALSE(get<QWidget>("cmbOutput3")->isVisible());
  // The number before the name is the device's index, and it is this index that is stored:
  // outputDevice1 = 1 shows as "1 - pulse".
  EXPECT_EQ(items("cmbOutput0"), (QStringList{"0 - default", "1 - pulse"}));
  EXPECT_EQ(get<QComboBox>("cmbOutput0")->currentText(), "1 - pulse");
  EXPECT_EQ(items("Combo2"), (QStringList{"44100", "48000", "96000"}));
  EXPECT_TRUE(get<QWidget>("Combo4")->isEnabled());
  struct Typed {
    const char* box;
    const char* text;
  };
  // Two rates, one too high and one too low, and a buffer size that is too small. Both settings
  // are checked after each entry, so a box that wrote to the other's setting would fail too.
  for (const Typed& t : {Typed{"Combo2", "200000"}, Typed{"Combo2", "1000"}, Typed{"Combo4", "4"}}) {
    type(t.box, QString::fromLatin1(t.text));
    EXPECT_EQ(settings.sampleRate, 48000) << t.text;
    EXPECT_EQ(settings.outputBufferSize, 12) << t.text;
  }
  // Made editable so that a text no list entry has can be typed. The number 12 is past the two
  // devices and must leave the stored card as it was.
  get<QComboBox>("cmbOutput0")->setEditable(true);
  type("cmbOutput0", QStringLiteral("12 - none"));
  EXPECT_EQ(settings.outputDevice1, 1);
  // An accepted value, to show that the box does store; it also marks the output as changed.
  type("Combo2", QStringLiteral("96000"));
  EXPECT_EQ(settings.sampleRate, 96000);
  EXPECT_TRUE(form->outputChanged);
}

// A probe still running when the page opens (a sound server that does not answer): the page
// opens at once on the last probe's devices (none here), and when the probe ends it lists its
// devices with the stored card chosen.
TEST_F(InOutPage, ThePageOpensOnTheLastProbesDevicesAndListsThoseOfAProbeThatEnds) {
  settings.outputDriver = QStringLiteral("Windows Audio Session");
  settings.outputDevice1 = 1;
  const QStringList probed = services.audioDevices;
  // The list is emptied before the window opens, which is the state of a program whose first probe
  // has not ended.
  services.audioDevices.clear();
  services.probing = true;
  open();
  // Opening the page asks for a probe itself, and does so once.
  EXPECT_EQ(services.probesAsked, 1);
  EXPECT_EQ(items("cmbOutput0"), QStringList());
  // With no entries in the box, the stored card must not fall back to the first or to none, or the
  // user's choice would be lost before the list arrives.
  EXPECT_EQ(settings.outputDevice1, 1);
  // The devices are put in place before the probe is marked as ended, so that whoever sees the end
  // also finds the list.
  services.audioDevices = probed;
  services.probing = false;
  QElapsedTimer waited;
  waited.start();
  // The page refills from the event loop, so events have to be processed while waiting. The loop
  // ends as soon as entries appear; after 20 seconds it gives up and the checks below report the
  // failure.
  while (items("cmbOutput0").isEmpty() && waited.elapsed() < 20000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(10);
  }
  EXPECT_EQ(items("cmbOutput0"), (QStringList{"0 - default", "1 - pulse"}));
  EXPECT_EQ(get<QComboBox>("cmbOutput0")->currentText(), "1 - pulse");
  EXPECT_EQ(settings.outputDevice1, 1) << "refilling the list stores nothing";
  // A refill chooses an entry by program, not by the user. If it counted as a change, closing the
  // window would restart the output for nothing.
  EXPECT_FALSE(form->outputChanged);
}

TEST_F(InOutPage, ExclusiveModeOffersTheCardsOwnDevices) {
  settings.outputDriver = QStringLiteral("Windows Audio Session");
  // Names that differ from those of the ordinary device list, so the checks can tell which list a
  // box was filled from.
  services.cardDevices = {QStringLiteral("hw:0,0"), QStringLiteral("Null output")};
  open();
  EXPECT_TRUE(get<QWidget>("chkExclusiveMode")->isVisible());
  EXPECT_EQ(items("cmbOutput0"), (QStringList{"0 - default", "1 - pulse"}));
  click("chkExclusiveMode");
  EXPECT_TRUE(settings.exclusiveMode);
  EXPECT_TRUE(form->outputChanged);
  // The numbers start again from 0 for the new list, so the same index now means another device.
  EXPECT_EQ(items("cmbOutput0"), (QStringList{"0 - hw:0,0", "1 - Null output"}));
  EXPECT_EQ(settings.outputDevice1, 0) << "refilling the list stores nothing";
  click("chkExclusiveMode");
  // The second row is checked this time, as both rows must go back to the ordinary list.
  EXPECT_EQ(items("cmbOutput1"), (QStringList{"0 - default", "1 - pulse"}));
  // Neither click calls a service: the switch marks the output as changed and leaves the engine
  // alone while the window is open.
  EXPECT_TRUE(services.take().isEmpty());
  settings.outputDriver = QStringLiteral("DirectSound");
  open();
  EXPECT_FALSE(get<QWidget>("chkExclusiveMode")->isVisible());
}

TEST_F(InOutPage, AnInputRowWritesTheTextVinylControlReads) {
  settings.outputDriver = QStringLiteral("ASIO - JACK (x)");
  open();
  // Drops the calls of the opening, so the list at the end holds only what the two choices cause.
  services.take();
  choose("cmbInputDev2", QStringLiteral("ASIO - JACK (x)"));
  EXPECT_EQ(settings.inputDevice[2], "ASIO - JACK (x)");
  // The pair is stored as the text of the entry, "4/5", not as an index. The two choices together
  // send the routing once.
  choose("cmbInputASIOChan2", QStringLiteral("4/5"));
  EXPECT_EQ(settings.inputAsioChannels[2], "4/5");
  EXPECT_EQ(services.take(), (QStringList{"applyAsioChannels(1)"}));
}

// Checks how typed text on this page is read: which values are pulled to a limit, which are
// refused, and which calls follow.
TEST_F(OptionsDialog, SoundPageTypedValues) {
  open().chooseTab(QStringLiteral("Sound"));
  // The box counts in megabytes and the setting in bytes. 2000 is held to 1024, the box is
  // corrected to show it, and 1024 * 1048576 = 1073741824 is stored.
  type("Text6", QStringLiteral("2000"));
  EXPECT_EQ(get<QLineEdit>("Text6")->text(), "1024");
  EXPECT_EQ(settings.memoryPerStream, 1073741824);
  // Fractions are allowed: 0.5 * 1048576 = 524288.
  type("Text6", QStringLiteral("0.5"));
  EXPECT_EQ(settings.memoryPerStream, 524288);
  // Values outside the range go to its nearest end here: 150 becomes 100 and 0 becomes 0.01.
  type("txtASIOCPULoad", QStringLiteral("150"));
  EXPECT_EQ(settings.asioCpuLoad, 100.0f);
  type("txtASIOCPULoad", QStringLiteral("0"));
  EXPECT_EQ(settings.asioCpuLoad, 0.01f);
  // The new frequencies are set first and then the equalizer is applied again on all four decks,
  // loaded or not.
  choose("Combo10", QStringLiteral("Full Spectrum"));
  EXPECT_EQ(services.take(), (QStringList{"SetEqualizerFrequencies(2)", "reapplyEqualizer(0)", "reapplyEqualizer(1)",
                                          "reapplyEqualizer(2)", "reapplyEqualizer(3)"}));
  type("Combo10", QStringLiteral("4-Band"));
  EXPECT_EQ(settings.eqType, 3);
  // Upper and lower case do not matter, but the rest must match exactly: with a space at the end
  // the text is no longer "Mono" and switches mono off.
  type("cmbMonoOutput", QStringLiteral("mOnO"));
  EXPECT_TRUE(settings.monoOutput);
  type("cmbMonoOutput", QStringLiteral("Mono "));
  EXPECT_FALSE(settings.monoOutput);
  settings.mp3RecordingBitrate = 160;
  // This box refuses instead of limiting: values too low or too high and text without a number all
  // leave 160 in place.
  for (const char* refused : {"16", "400", "abc"}) {
    type("Combo11", QString::fromLatin1(refused));
    EXPECT_EQ(settings.mp3RecordingBitrate, 160) << refused;
  }
  // Both ends of the range, -1 and 10, are accepted; the minus sign must not be taken for an
  // error.
  type("Combo12", QStringLiteral("-1"));
  EXPECT_EQ(settings.oggRecordingQuality, -1.0f);
  type("Combo12", QStringLiteral("10"));
  EXPECT_EQ(settings.oggRecordingQuality, 10.0f);
  // The box says "before" and the setting "after", so one is the opposite of the other. After the
  // click the setting is !cueAfter and the box therefore shows cueAfter.
  const bool cueAfter = settings.cueAfterEffects;
  click("chkCueBeforeEffects");
  EXPECT_EQ(settings.cueAfterEffects, !cueAfter);
  EXPECT_EQ(checked("chkCueBeforeEffects"), cueAfter);
  click("chkCueBeforeEffects");
  EXPECT_EQ(settings.cueAfterEffects, cueAfter);
  // Text without a number changes nothing anywhere on the page.
  const QByteArray before = djIniText();
  for (const char* box : {"Text6", "txtASIOMaxMemory", "txtASIOCPULoad", "txtAutoGainPreAmp", "Combo11", "Combo12"})
    type(box, QStringLiteral("abc"));
  EXPECT_EQ(djIniText(), before);
}

TEST_F(OptionsDialog, GeneralPageHoldsAutomixValuesToTheirRanges) {
  settings.autoAdvanceMode = 1;
  open().chooseTab(QStringLiteral("General"));
  EXPECT_TRUE(get<QWidget>("txtCrossfadeTime")->isEnabled());
  // Numbers below the first entry leave the stored mode alone, while a number that is too large is
  // held to the last one: 5, typed further down, stores 2.
  for (const char* unchanged : {"0", "-2"}) {
    type("cmbAutoAdvanceMode", QString::fromLatin1(unchanged));
    EXPECT_EQ(settings.autoAdvanceMode, 1) << unchanged;
  }
  // Here text without a number is not refused: like 0, 0.04 and -3, it ends at the shortest fade,
  // 0.1 seconds.
  for (const char* fade : {"0", "0.04", "-3", "abc"}) {
    type("txtCrossfadeTime", QString::fromLatin1(fade));
    EXPECT_EQ(settings.automixFadeTime, 0.1f) << fade;
  }
  type("txtCrossfadeTime", QStringLiteral("7.5"));
  EXPECT_EQ(settings.automixFadeTime, 7.5f);
  type("cmbAutoAdvanceMode", QStringLiteral("5"));
  EXPECT_EQ(settings.autoAdvanceMode, 2);
  // A percentage is stored as a fraction, and 150% is held to 1.0.
  type("cmbAutoFadeStartSong", QStringLiteral("150%"));
  EXPECT_EQ(settings.autoFadeStartSong, 1.0);
  // Both directions are checked, as the box for the fade time has to follow the mode while the
  // page is open, not only when it is filled.
  choose("cmbAutoAdvanceMode", QStringLiteral("3 - Fully Automatic"));
  EXPECT_FALSE(get<QWidget>("txtCrossfadeTime")->isEnabled());
  choose("cmbAutoAdvanceMode", QStringLiteral("1 - Basic"));
  EXPECT_TRUE(get<QWidget>("txtCrossfadeTime")->isEnabled());
  click("chkAutoAdvanceStopOnEnd");
  EXPECT_EQ(settings.stopAtEndOfPlaylist, 1);
  settings.cueMode = 1;
  // The text must match an entry in upper and lower case as well, unlike the mono box on the Sound
  // page; "zorb b" keeps the old mode.
  type("cmbCueMode", QStringLiteral("zorb b"));
  EXPECT_EQ(settings.cueMode, 1);
  type("cmbCueMode", QStringLiteral("Zorb B"));
  EXPECT_EQ(settings.cueMode, 3);
}

TEST_F(OptionsDialog, LoggingNamesItsFilesAndARightPressOpensTheFolder) {
  // Folders and user name are set before the window opens, because the tool tips are built from
  // them. The scrobbler log goes to the settings folder, the played files to logs/dj under the
  // data folder.
  userSettingsDir = QStringLiteral("/home/dj/.local/share/Turnova/settings/dj");
  dataDir = QStringLiteral("/home/dj/.local/share/Turnova");
  userName = QStringLiteral("dj");
  open().chooseTab(QStringLiteral("General"));
  EXPECT_EQ(get<controls::SimpleCheckBox>("chkWriteScrobblerLog")->ToolTip(),
            "Writes Scrobbler Log file to /home/dj/.local/share/Turnova/settings/dj/.scrobbler.log");
  EXPECT_EQ(get<controls::SimpleCheckBox>("chkWritePlayedFilesTxt")->ToolTip(),
            "Writes text log of played files to /home/dj/.local/share/Turnova/logs/dj");
  const bool before = settings.writePlayedTxt;
  // The right button opens the folder and must not switch the setting as well.
  click("chkWritePlayedFilesTxt", Qt::RightButton);
  EXPECT_EQ(services.take(), QStringList{"openInExplorer(/home/dj/.local/share/Turnova/logs/dj)"});
  EXPECT_EQ(settings.writePlayedTxt, before) << "a right press is no click";
}

TEST_F(OptionsDialog, TheDaylightSwitchChoosesTheMatchingSkin) {
  // The switch looks for the counterpart of the current skin by adding or removing "day" and keeps
  // "wide": zorbwide leads to zorbwideday and back. A skin outside this family, such as orvane,
  // has no counterpart and leaves nothing pending.
  zorbSkins = {QStringLiteral("zorb"), QStringLiteral("zorbwide"), QStringLiteral("zorbday"), QStringLiteral("zorbwideday")};
  struct Case {
    const char* current;
    const char* pending;
  };
  for (const Case& c : {Case{"zorb", "zorbday"}, Case{"zorbwide", "zorbwideday"}, Case{"zorbday", "zorb"},
                        Case{"zorbwideday", "zorbwide"}, Case{"orvane", ""}}) {
    currentSkin = QString::fromLatin1(c.current);
    // Cleared for each case; otherwise the skin left by the case before would make the last one,
    // which expects none, fail.
    pendingSkin.clear();
    open().chooseTab(QStringLiteral("Zorb"));
    click("chkDayLightSkin");
    EXPECT_EQ(pendingSkin, QString::fromLatin1(c.pending)) << c.current;
  }
  // The list is shared beyond this test, so it is emptied again at the end.
  zorbSkins = {};
}

TEST_F(OptionsDialog, ControllerBoxesConnectAndDisconnectOnlyInTheWayWanted) {
  // Switched on in the settings but not connected, which is the state the VCI-100 checks below
  // start from.
  settings.useVci100 = true;
  open().chooseTab(QStringLiteral("General"));
  EXPECT_FALSE(get<QWidget>("cmdBCD2000")->isEnabled());
  EXPECT_TRUE(get<QWidget>("cmdVCI100")->isEnabled()) << "a button is enabled while its row is on";
  click("chkBCD2000");
  EXPECT_TRUE(settings.useBcd2000);
  EXPECT_TRUE(get<QWidget>("cmdBCD2000")->isEnabled());
  // The window is shown before its connect button is pressed.
  EXPECT_EQ(services.take(), (QStringList{"show(frmBCD2000)", "btnConnect_Click(frmBCD2000)"}));
  click("chkBCD2000");
  EXPECT_FALSE(get<QWidget>("cmdBCD2000")->isEnabled());
  // The same button connects and disconnects, so it may be pressed only when the state is the
  // opposite of the one wanted. On the way out it is pressed first and the window hidden after.
  EXPECT_EQ(services.take(), (QStringList{"btnConnect_Click(frmBCD2000)", "hide(frmBCD2000)"}));
  // This model was never connected. Pressing the button here would connect it just as the user
  // switches it off, so the window is only hidden.
  click("chkVCI100");
  EXPECT_EQ(services.take(), QStringList{"hide(frmVCI100)"}) << "a model not connected is hidden, not unloaded";
  services.connected[QStringLiteral("frmVCI100")] = true;
  click("chkVCI100");
  EXPECT_TRUE(services.take().isEmpty()) << "an already connected model is not connected twice";
  // The Hercules windows are unloaded, and only when they were connected.
  click("Check1");
  EXPECT_EQ(services.take(), (QStringList{"show(frmDJConsole)", "btnConnect_Click(frmDJConsole)"}));
  click("Check1");
  EXPECT_EQ(services.take(), (QStringList{"btnConnect_Click(frmDJConsole)", "unload(frmDJConsole)"}));
  // A Hercules window that is on but not connected is the remaining case: there is nothing to
  // disconnect, so nothing is unloaded. The window is opened again so that the box starts out
  // checked.
  settings.useDjConsoleRmx = true;
  open().chooseTab(QStringLiteral("General"));
  click("chkDJConsoleRMX");
  EXPECT_TRUE(services.take().isEmpty());
  // The KRP2 is connected by hand: its window is shown, and unchecking leaves it connected.
  click("chkKRP2");
  EXPECT_EQ(services.take(), QStringList{"show(frmVRX1)"});
  services.connected[QStringLiteral("frmVRX1")] = true;
  click("chkKRP2");
  EXPECT_FALSE(settings.useKrp2);
  EXPECT_TRUE(services.take().isEmpty()) << "the KRP2 stays connected";
  click("Check15");
  EXPECT_TRUE(get<QWidget>("cmdMidi")->isEnabled() && get<QWidget>("cmdMidiXMLConfig")->isEnabled());
  click("Check15");
  EXPECT_FALSE(get<QWidget>("cmdMidi")->isEnabled() || get<QWidget>("cmdMidiXMLConfig")->isEnabled());
  // Both clicks are collected in one list. The devices open before the clock starts, and switching
  // off closes them and then stops the clock.
  EXPECT_EQ(services.take(), (QStringList{"openMidiDevices", "midiOutClockStart", "closeMidiDevices", "midiOutClockStop"}));
}

TEST_F(OptionsDialog, ConfigButtonsShowTheSettingsWindows) {
  // A Config button is enabled only while its row is on, so the rows are switched on before the
  // page is filled.
  settings.useMidi = settings.useNumarkTotalControl = settings.useKrp2 = true;
  open().chooseTab(QStringLiteral("General"));
  click("cmdNumarkTC");
  click("cmdKRP2");
  click("cmdMidi");
  click("cmdMidi", Qt::RightButton);
  click("cmdMidiXMLConfig");
  // The two entries for frmMidi2 come from different clicks: the first from the right press on
  // cmdMidi, the second, with the device list read again, from cmdMidiXMLConfig.
  EXPECT_EQ(services.take(), (QStringList{"show(frmTotalControl)", "show(frmVRX1)", "show(frmMidi)", "show(frmMidi2)",
                                          "show(frmMidi2)", "frmMidi2::enumerateMidiDevices"}))
      << "a right press on Config opens the device setup without refilling it";
  EXPECT_TRUE(get<QWidget>("cmdMidiXMLConfig")->isVisible());
}

TEST_F(OptionsDialog, PlaylistPageActsOnTheWindowAndTheDecks) {
  // One loaded deck among four empty ones' neighbours, so a call for every deck can be told from a
  // call for loaded decks.
  players[1].fileName = QStringLiteral("/music/b.mp3");
  open().chooseTab(QStringLiteral("Playlist"));
  type("Text4", QStringLiteral("%[Title]"));
  EXPECT_EQ(settings.playlistFormat, "%[Title]");
  EXPECT_EQ(services.calls.last(), "applyListFormat(1, %[Title])");
  services.take();
  // A new artist format renews the titles of all four decks, whereas the title format below
  // reaches only deck 1, which has a file.
  type("txtTrackInfoArtist", QStringLiteral("A"));
  EXPECT_EQ(services.take(), (QStringList{"setDeckTitle(0)", "setDeckTitle(1)", "setDeckTitle(2)", "setDeckTitle(3)"}));
  type("txtTrackInfoTitle", QStringLiteral("T"));
  EXPECT_EQ(services.take(), QStringList{"setDeckTitle(1)"});

  settings.itunesLibraryFile = QStringLiteral("/music/lib.xml");
  // A count above zero stands for playlists that have been read; ticking the box must not read the
  // library again.
  services.itunesPlaylists = 3;
  click("chkReadItunesPlaylists");
  EXPECT_TRUE(services.take().isEmpty()) << "playlists read already";
  // Unticks the box so that the next click ticks it. Nothing is taken in between, so the list
  // below covers both clicks.
  click("chkReadItunesPlaylists");
  services.itunesPlaylists = 0;
  click("chkReadItunesPlaylists");
  EXPECT_EQ(services.take(), (QStringList{"stopinitItunesPlaylists", "initItunesPlaylists(/music/lib.xml)"}));

  tnv::platform::ScriptedPrompter prompter;
  tnv::platform::ScopedPrompter scoped(prompter);
  // No file stands for a cancelled dialog. The stored library file must stay, and the one question
  // counted below is the dialog itself.
  prompter.answerFile(std::nullopt);
  click("Command2");
  EXPECT_EQ(settings.itunesLibraryFile, "/music/lib.xml");
  EXPECT_EQ(prompter.asked().size(), 1u) << "a cancelled dialog shows no message";
}

TEST_F(OptionsDialog, TheCdDatabaseServerIsAnHttpAddressOrNothing) {
  tnv::platform::ScriptedPrompter prompter;
  tnv::platform::ScopedPrompter scoped(prompter);
  open().chooseTab(QStringLiteral("Playlist"));
  auto* server = get<QLineEdit>("txtCdDatabaseServer");
  const auto enter = [&](const QString& text) { type("txtCdDatabaseServer", text); };
  struct Case {
    const char* text;
    const char* stored;
  };
  // The cases build on each other: a refused address leaves the last accepted one, so the order of
  // the table matters. http and https are taken, an empty text clears the server, and an address
  // without a scheme is refused like any other scheme.
  cdDatabaseServer = QStringLiteral("http://old:1");
  for (const Case& c : {Case{"http://127.0.0.1:8880", "http://127.0.0.1:8880"}, Case{"https://cd.example", "https://cd.example"},
                        Case{"ftp://x", "https://cd.example"}, Case{"file:///etc/passwd", "https://cd.example"},
                        Case{"javascript:1", "https://cd.example"}, Case{"127.0.0.1", "https://cd.example"}, Case{"", ""}}) {
    enter(QString::fromLatin1(c.text));
    EXPECT_EQ(cdDatabaseServer, QString::fromLatin1(c.stored)) << c.text;
    // After a refusal the box is set back to the stored address, so it does not show one that is
    // not in use.
    EXPECT_EQ(server->text(), cdDatabaseServer) << c.text;
  }
  EXPECT_EQ(prompter.asked().size(), 4u) << "each refused address is told";
  click("chkCdDatabaseLookups");
  EXPECT_EQ(cdDatabaseLookups, !savedLookups);
}

TEST_F(OptionsDialog, DebugPageHoldsThePriorityAndSendsVinylSettingsToRunningDecksOnly) {
  settings.trackLoadingPriority = 1;
  settings.vinylInternalSmoothing = 2;
  // Decks 0 and 2 run vinyl control. The calls below must name these two and skip 1 and 3.
  vinylActive = {true, false, true, false};
  settings.vinylRelative = {true, false, false, false};
  open().chooseTab(QStringLiteral("Debug"));
  EXPECT_EQ(get<QComboBox>("cmbTrackloadingPriority")->currentText(), "1  - Above Normal");
  EXPECT_EQ(get<QComboBox>("cmbInternalSmoothing")->currentText(), "2 - Advanced Smoothing");
  EXPECT_TRUE(engine.takeLog().isEmpty()) << "opening the page sends nothing";
  // The number at the start of the text counts, and it is held to the range -2 to 2: 7 becomes 2,
  // and "-9 - Lowest" becomes -2.
  type("cmbTrackloadingPriority", QStringLiteral("7"));
  EXPECT_EQ(settings.trackLoadingPriority, 2);
  type("cmbTrackloadingPriority", QStringLiteral("-9 - Lowest"));
  EXPECT_EQ(settings.trackLoadingPriority, -2);
  // (Return in an editable box both ends the edit and chooses: a value may be sent twice.)
  QStringList sent = engine.takeLog();
  // removeDuplicates keeps the first of equal entries, so the order of the calls is still checked.
  sent.removeDuplicates();
  EXPECT_EQ(sent, (QStringList{"trackLoading_SetPriority(2)", "trackLoading_SetPriority(-2)"}));
  type("cmbInternalSmoothing", QStringLiteral("1"));
  EXPECT_EQ(settings.vinylInternalSmoothing, 1);
  // The log is not taken after the smoothing change, so the list below holds the calls of both
  // changes.
  click("chkFSFilterNoise");
  sent = engine.takeLog();
  sent.removeDuplicates();
  EXPECT_EQ(sent, (QStringList{"dsp_asio_setPlayerParameter(0, 27, 1, 2, 0)", "dsp_asio_setPlayerParameter(2, 27, 1, 2, 0)",
                                           "dsp_asio_setPlayerParameter(0, 24, 0, 2, 0)", "dsp_asio_setPlayerParameter(2, 24, 0, 2, 0)"}));
  // Skip-free absolute keeps each deck in the mode it is in.
  click("chkFSSkipFreeAbsolute");
  EXPECT_TRUE(settings.skipFreeAbsolute);
  // Deck 0 was in relative mode and the others were not; the switch must leave all four as they
  // were.
  EXPECT_EQ(settings.vinylRelative, (std::array<bool, 4>{true, false, false, false}));
  vinylActive = {};
  // Drops what the click before sent, so the last check sees this click alone.
  engine.takeLog();
  click("chkfsLowerCPUUsage");
  EXPECT_TRUE(settings.vinylLowCpu);
  EXPECT_TRUE(engine.takeLog().isEmpty()) << "no deck runs vinyl control";
}

TEST_F(OptionsDialog, DebugSwitchesOnlyStoreWhereNothingRunsThem) {
  settings.speedLoading = false;
  settings.startGlimvoServer = false;
  settings.accurateMp3Time = false;
  open().chooseTab(QStringLiteral("Debug"));
  click("chkSpeedLoading");
  EXPECT_TRUE(settings.speedLoading);
  click("chkGlimvoServer");
  EXPECT_TRUE(settings.startGlimvoServer);
  // "Deck 1" is players[0], whose file name is still empty here, so there is no player to send the
  // setting to.
  EXPECT_TRUE(engine.takeLog().isEmpty()) << "deck 1 holds no player; the status server starts at the next start";
  EXPECT_TRUE(services.take().isEmpty());
  players[0].fileName = QStringLiteral("/music/a.mp3");
  // This click switches the setting off again. With a file in the deck, the change is now sent to
  // its player as well as stored.
  click("chkSpeedLoading");
  EXPECT_EQ(engine.takeLog(), QStringList{"dsp_asio_setPlayerParameter(0, 43, 0, 0, 0)"});
  click("chkMpgAccurate");
  // This page is filled for the first time here, after the change, and so reads the setting the
  // other page's box has just written.
  form->chooseTab(QStringLiteral("Zorb"));
  EXPECT_TRUE(checked("chkAccurateMP3Time")) << "both pages show the one setting";
}

// Fixture with a program folder of its own and a current skin. The program folder, frame interval
// and skin zoom are globals that these tests change, so they are saved and put back.
class VisualsPage : public OptionsDialog {
 protected:
  void SetUp() override {
    OptionsDialog::SetUp();
    ASSERT_TRUE(dir.isValid());
    savedProgramFolder = programFolder;
    programFolder = dir.path();
    QDir(dir.path()).mkpath(QStringLiteral("skins"));
    // Empty files are enough, as only their names are listed. They are created out of order and
    // with one that is no skin, so the list has to sort them and leave notes.txt out.
    for (const char* name : {"b.xml", "a.xml", "notes.txt"}) QFile(dir.filePath(QStringLiteral("skins/") + name)).open(QIODevice::WriteOnly);
    // No file in the folder has this name; the current skin must still appear in the list.
    currentSkin = QStringLiteral("Orvane");
    savedInterval = frameInterval;
    savedScale = skinZoom;
  }
  // The globals are put back before the base fixture cleans up, so its TearDown no longer works
  // with the temporary folder.
  void TearDown() override {
    programFolder = savedProgramFolder;
    frameInterval = savedInterval;
    skinZoom = savedScale;
    OptionsDialog::TearDown();
  }
  QStringList skinItems() {
    QStringList out;
    auto* box = get<QComboBox>("Combo1");
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
  }
  QTemporaryDir dir;
  QString savedProgramFolder;
  int savedInterval = 30;
  double savedScale = 1.0;
};

TEST_F(VisualsPage, TheSkinListAndASkinChoice) {
  open().chooseTab(QStringLiteral("Visuals"));
  EXPECT_EQ(skinItems(), (QStringList{"a", "b", "Orvane"}));
  open().chooseTab(QStringLiteral("Visuals"));
  EXPECT_EQ(skinItems(), (QStringList{"a", "b", "Orvane"})) << "each skin once, however often the page fills";
  // Typed letter by letter, a name starts nothing until Enter.
  QLineEdit* edit = get<QComboBox>("Combo1")->lineEdit();
  // The text is put in through the line edit itself, because the Return key, pressed separately
  // below, is the step being checked.
  edit->selectAll();
  edit->del();
  edit->insert(QStringLiteral("b"));
  EXPECT_TRUE(pendingSkin.isEmpty());
  settings.lockWindows = true;
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(pendingSkin, "b");
  EXPECT_FALSE(settings.lockWindows) << "the new skin's windows can be moved";
  EXPECT_EQ(get<QGroupBox>("Frame6")->title(), "Skin - Loading new skin, please hold on...");
  EXPECT_FALSE(get<QWidget>("Combo1")->isEnabled() || get<QWidget>("cmbSkinResizeMode")->isEnabled());
  // Called on the class, not on a window. Until it is called, both boxes stay disabled, so no
  // second skin can be chosen while one is loading.
  frmOptions::skinChangeDone();
  EXPECT_EQ(get<QGroupBox>("Frame6")->title(), "Skin");
  EXPECT_TRUE(get<QWidget>("Combo1")->isEnabled() && get<QWidget>("cmbSkinResizeMode")->isEnabled());
  // The loaded skin chosen again: reloaded at a new scale, not with the automatic one.
  pendingSkin.clear();
  type("cmbSkinResizeMode", QStringLiteral("0 - Automatic"));
  choose("Combo1", QStringLiteral("Orvane"));
  EXPECT_TRUE(pendingSkin.isEmpty());
  // A comma is accepted as the decimal sign: "1,125" is stored as 1.125. This scale takes effect
  // when the loaded skin is chosen again, which then counts as a new load.
  type("cmbSkinResizeMode", QStringLiteral("1,125"));
  EXPECT_DOUBLE_EQ(settings.skinResizeMode, 1.125);
  choose("Combo1", QStringLiteral("Orvane"));
  EXPECT_EQ(pendingSkin, "Orvane");
  EXPECT_DOUBLE_EQ(skinZoom, 1.125);
}

TEST_F(VisualsPage, FrameRateStripesAndMultiColourWaveforms) {
  // The box shows frames per second, the setting holds milliseconds: 1000 / 35 = 28.57, shown as
  // 29. Written back, 29 would give another interval than 35, so the check after opening would
  // notice it.
  frameInterval = 35;
  settings.calculateBpm = false;
  settings.multiColouredOverview = settings.multiColouredDetail = false;
  open().chooseTab(QStringLiteral("Visuals"));
  EXPECT_EQ(get<QLineEdit>("Text2")->text(), "29");
  EXPECT_EQ(frameInterval, 35) << "opening the page changes nothing";
  struct Case {
    const char* text;
    int interval;
  };
  // 150 is held to 100 frames a second, which is 10 ms, and 40 gives 1000 / 40 = 25 ms. The cases
  // run on the same box, so each starts from the interval the one before left.
  for (const Case& c : {Case{"150", 10}, Case{"0", 10}, Case{"abc", 10}, Case{"40", 25}}) {
    type("Text2", QString::fromLatin1(c.text));
    EXPECT_EQ(frameInterval, c.interval) << c.text;
  }
  settings.waveformStripesPerSecond = 40;
  // Values are held to 200 at the top and rounded to whole stripes, so 1.6 gives 2. An entry of
  // 0.5 leaves the 200 of the case before.
  for (const Case& c : {Case{"500", 200}, Case{"0.5", 200}, Case{"1.6", 2}}) {
    type("txtStripesPerSecond", QString::fromLatin1(c.text));
    EXPECT_EQ(settings.waveformStripesPerSecond, c.interval) << c.text;
  }
  tnv::platform::ScriptedPrompter prompter;
  tnv::platform::ScopedPrompter scoped(prompter);
  // The question is whether to switch BPM detection on too. With No, the coloured waveform is
  // still switched on and detection stays off.
  prompter.answer(tnv::platform::PromptAnswer::No);
  click("chkMultiColoredWaveform");
  EXPECT_TRUE(checked("chkMultiColoredWaveform"));
  EXPECT_TRUE(settings.multiColouredOverview);
  EXPECT_FALSE(settings.calculateBpm);
  // Yes switches both on. The question comes again for the second box because detection is still
  // off.
  prompter.answer(tnv::platform::PromptAnswer::Yes);
  click("chkMultiColoredDetailedWaveform");
  EXPECT_TRUE(settings.multiColouredDetail);
  EXPECT_TRUE(settings.calculateBpm);
  ASSERT_EQ(prompter.asked().size(), 2u);
  // The General page is filled here for the first time in this opening, so it shows the value the
  // answer has stored.
  form->chooseTab(QStringLiteral("General"));
  EXPECT_TRUE(checked("Check16")) << "the General page shows BPM detection on";
}

}  // namespace
}  // namespace turnova
