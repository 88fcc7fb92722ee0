// The options pages' `option` presses against the real mixer and settings: the device, channel
// and buffer lists read from the popup list, every switch and cycle read back from the written
// config.xml by the key of the settings' one name table, the vinyl plug-in download against an
// https server of the test's own, and the controller assignment texts.
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "devices/hid_device.h"
#include "devices/surface_system.h"
#include "devices/hid_object.h"
#include "devices/hid_tab.h"
#include "frontend/application.h"
#include "frontend/audio_start.h"
#include "frontend/fake_audio_device.h"
#include "frontend/front_end_fakes.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/setting_names.h"
#include "frontend/settings_actions.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "skin/skin.h"
#include "skin/skin_list_box.h"
#include "skin/skin_object.h"
#include "skin/skin_tab.h"
#include "skin/skin_tab_group.h"
#include "skin/skin_window.h"
#include "utils/test_support.h"
#include "utils/zip_archive.h"

namespace deckcore {
namespace {

namespace fs = std::filesystem;

// Catches what an option press would show, so the tests can read it back. A press goes by name
// through executeActionByName, fills the list box of a popup built by the Settings fixture, and
// changes both the settings and the running mixer. rows() then reads the list and written() the
// configuration text. Tests that need controllers, skins or the mapping editor derive from the
// same fixture and put a whole application under it.
struct PopupSurface : TurnovaSkinInterface {
  using TurnovaSkinInterface::TurnovaSkinInterface;
  // Returning no window leaves the press with nothing to place or draw. The rows are still
  // readable, because rows() looks at the list box itself and not at a window.
  SkinObject* showPopupWindow(SkinWindow*, int, float, float, float, float, bool) override {
    ++popupsShown;
    return nullptr;
  }
  void log(const std::string& text) override { logged.push_back(text); }
  int popupsShown = 0;
  std::vector<std::string> logged;
};

// Holds the chain a press runs through. The members are declared in the order they depend on each
// other (settings, app, surface, skin), so the later ones, which keep pointers to the earlier
// ones, are destroyed first.
struct Settings : ::testing::Test {
  Settings() {
    app.settings = &settings;
    // Stands in for the sound system: a device of any name can be made, has 8 channels and is
    // counted. The count lets a test tell a reopened device from one left running.
    app.audioDeviceFactory = [this](const std::string& name, const std::string&, bool input) {
      auto d = std::make_unique<FakeAudioDevice>(&app, name, input);
      d->outputDevice = !input;
      d->channels = 8;
      ++devicesMade;
      return std::unique_ptr<TurnovaAudioDevice>(std::move(d));
    };
    // Fixed names keep the expected lists independent of the machine. Each back end adds its own
    // prefix, so "Mic" turns up under both WASAPI and WaveIn, and the jack server "tnvtest" is
    // listed as an ASIO device.
    surface.audioDeviceNames = [] {
      TurnovaSkinInterface::AudioDeviceNames n;
      n.outputs = {"Card A", "Card B"};
      n.inputs = {"Mic"};
      n.jackServers = {"tnvtest"};
      n.defaultOutput = n.defaultInput = true;
      return n;
    };
    // The smallest popup a press can fill: a window named "_popupwindow" with one group, one tab
    // and one list box object whose value is kValuePopupMenu. The skin owns the window, and the
    // fixture keeps plain pointers.
    SkinWindow* popup = skin.addWindow(std::make_unique<SkinWindow>());
    popup->name = "_popupwindow";
    popup->skin = &skin;
    popup->addTabGroup(std::make_unique<SkinTabGroup>())->addTab(std::make_unique<SkinTab>());
    auto listObject = std::make_unique<SkinObject>();
    listObject->type = kTypeListBox;
    listObject->valueId = kValuePopupMenu;
    listObject->rect.set(0, 0, 100, 200);
    list = surface.createListBox(popup->tabGroups[0]->tabs[0]->addObject(std::move(listObject)));
    // Set last, when the popup is complete, so the app does not see a skin without its list.
    app.skin = &skin;
  }
  // The player argument is the slot or deck the option belongs to. The id stays kValueOption for
  // the options pages; the mapping editor's tests pass fe::kHidlearn instead.
  void press(const std::string& spec, int player = 0, int id = kValueOption) {
    surface.executeActionByName(id, spec, player, 0, 1);
  }
  // The popup's rows as "text|specifier", the current one marked with "*", headers with "#".
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (int i = 0; list && i < list->itemCount(); ++i) {
      // A row counts as a header when its second column is empty, not when its specifier is. A row
      // can therefore have no specifier and still carry no "#", as the download progress row does.
      std::string r = list->items[i]->getText(1).empty() ? "#" : "";
      r += list->items[i]->getText(0) + "|" + list->items[i]->getText(2);
      if (list->getCurrentIndex() == i) r = "*" + r;
      out.push_back(r);
    }
    return out;
  }
  // The value of a key in the written config.xml.
  std::string written(const std::string& key) {
    // Reads the text the settings would be saved as, so no file is needed. A key that is absent
    // gives "(none)", which keeps it apart from a key written with an empty value.
    const std::string text = settingsFileText(settings);
    const std::size_t at = text.find("<" + key + ">");
    if (at == std::string::npos) return "(none)";
    // Skips the key and its two angle brackets: for BUFFERSIZE, 10 letters, the value starts 12
    // characters after the tag does.
    const std::size_t from = at + key.size() + 2;
    return text.substr(from, text.find("</" + key + ">", from) - from);
  }

  FrontEndSettings settings;
  Turnova app;
  PopupSurface surface{&app};
  Skin skin{&surface};
  SkinListBox* list = nullptr;
  int devicesMade = 0;
};

// Slot 0 is offered no "None" row, while slots 2 and 1 are, and there it is the current row as
// long as no device is named. The expected lists also fix the order: the default device first,
// then the cards, then ASIO.
TEST_F(Settings, DeviceListsNameTheBackEndsAndMarkTheSlotsDevice) {
  ASSERT_NE(list, nullptr);
  press("OutputDevice", 0);
  EXPECT_EQ(rows(), (std::vector<std::string>{"WASAPI - Default Output|OutputDevice:WASAPI - Default Output",
                                              "WASAPI - Card A|OutputDevice:WASAPI - Card A",
                                              "WASAPI - Card B|OutputDevice:WASAPI - Card B",
                                              "ASIO - tnvtest|OutputDevice:ASIO - tnvtest"}));
  press("OutputDevice", 2);
  EXPECT_EQ(rows().front(), "*None|OutputDevice:");
  press("OutputDevice:ASIO - tnvtest", 2);
  EXPECT_EQ(settings.decks[2].outputDevice, "ASIO - tnvtest");
  // The choice has to reach two places: the settings, from which the file is written, and the
  // mixer's routing, from which startAudio opens devices.
  EXPECT_EQ(app.audioRouting[2].outputDevice, "ASIO - tnvtest");
  press("OutputDevice", 2);
  EXPECT_EQ(rows().back(), "*ASIO - tnvtest|OutputDevice:ASIO - tnvtest");
  press("InputDevice", 1);
  EXPECT_EQ(rows(), (std::vector<std::string>{"*None|InputDevice:", "WASAPI - Default Input|InputDevice:WASAPI - Default Input",
                                              "WASAPI - Mic|InputDevice:WASAPI - Mic", "WaveIn - Mic|InputDevice:WaveIn - Mic",
                                              "ASIO - tnvtest|InputDevice:ASIO - tnvtest"}));
  // Emptying a slot clears its channels too.
  settings.decks[2].outputChannels[0] = 4;
  // A real channel is put in both copies first, so that the -1 read back from the routing has to
  // come from the press.
  app.audioRouting[2].outputChannels[0] = 4;
  press("OutputDevice:", 2);
  EXPECT_EQ(app.audioRouting[2].outputChannels[0], -1);
  EXPECT_EQ(settings.decks[2].outputChannels[1], -1);
  EXPECT_EQ(written("OUTPUTDEVICE2"), "");
}

// Runs start and report once per case, with a device factory that fails for the names the case
// lists. One message has to cover all failures, and a device used by both slots is named once in
// it.
TEST_F(Settings, AStartTellsOnceOfEachNamedDeviceThatDidNotOpen) {
  struct Case {
    std::string main, phones;  // the two output slots' devices ("" the default device)
    std::vector<std::string> failing;
    std::vector<std::string> named;  // in the one message, in order
  };
  const Case cases[] = {
      {"ASIO - gone", "", {"ASIO - gone"}, {"ASIO - gone"}},
      {"ASIO - gone", "ASIO - gone", {"ASIO - gone"}, {"ASIO - gone"}},
      {"WASAPI - Card A", "ASIO - gone", {"WASAPI - Card A", "ASIO - gone"}, {"WASAPI - Card A", "ASIO - gone"}},
      {"ASIO - gone", "WASAPI - Card B", {"ASIO - gone"}, {"ASIO - gone"}},
      {"", "", {""}, {}},  // the default device is no named device
      {"ASIO - here", "", {}, {}},
  };
  for (const Case& c : cases) {
    // Closes the devices of the case before, so that startAudio opens this case's routing through
    // the factory set next.
    app.stopAudio(false);
    app.audioDeviceFactory = [&](const std::string& name, const std::string&, bool input) {
      auto d = std::make_unique<FakeAudioDevice>(&app, name, input);
      d->outputDevice = !input;
      // The comparison is with the bare name, so an entry of "" makes the default device fail.
      d->failOpen = std::find(c.failing.begin(), c.failing.end(), name) != c.failing.end();
      return std::unique_ptr<TurnovaAudioDevice>(std::move(d));
    };
    std::vector<std::string> messages;
    app.showAudioMessage = [&](const std::string& text, const std::string& caption) {
      messages.push_back(caption + ": " + text);
    };
    for (int n = 0; n < 2; ++n) {
      app.audioRouting[n].outputDevice = n == 0 ? c.main : c.phones;
      // The main slot gets channels 0 and 1 in every case. The second slot gets them only when it
      // names a device; otherwise both are -1 and the slot is unused, so an empty name there does
      // not ask for the default device.
      app.audioRouting[n].outputChannels[0] = n == 0 || !c.phones.empty() ? 0 : -1;
      app.audioRouting[n].outputChannels[1] = n == 0 || !c.phones.empty() ? 1 : -1;
    }
    app.startAudio();
    reportMissingAudioDevices(app);
    if (c.named.empty()) {
      EXPECT_TRUE(messages.empty()) << c.main << "|" << c.phones;
      continue;
    }
    ASSERT_EQ(messages.size(), 1u) << c.main << "|" << c.phones;
    std::size_t from = 0;
    // Each search starts where the last name was found, which checks the order. The quotes make
    // the whole name match, and the second search, one character further on, must find nothing, so
    // a repeated name fails.
    for (const std::string& name : c.named) {
      const std::string quoted = "\"" + name + "\"";
      const std::size_t at = messages[0].find(quoted, from);
      ASSERT_NE(at, std::string::npos) << messages[0];
      EXPECT_EQ(messages[0].find(quoted, at + 1), std::string::npos) << "named once: " << messages[0];
      from = at;
    }
    // A search from the back limited to position 0 is a test for how the text starts, here with
    // the caption.
    EXPECT_EQ(messages[0].rfind("Audio device: ", 0), 0u) << messages[0];
  }
  app.stopAudio(false);
  // The callback writes to a message list that lived inside the loop, while app lives on in the
  // fixture, so it must not stay set.
  app.showAudioMessage = nullptr;
}

// Follows one slot from no open device to an 8-channel one, then through buffer sizes and a
// reopening. The later steps rely on the device opened here, so their order matters.
TEST_F(Settings, ChannelListsFollowTheOpenDeviceOrAssumeSixteenAndThirtyTwo) {
  press("OutputChannels", 0);
  EXPECT_EQ(rows().size(), 2u + 8u + 16u);  // two headers, 8 pairs, 16 single channels
  press("InputChannels", 0);
  // 32 assumed input channels make 16 pairs. Inputs have no headers and no single channels, unlike
  // the outputs.
  EXPECT_EQ(rows().size(), 16u);
  EXPECT_EQ(rows().back(), "31/32|InputChannels:31/32");

  // The name is free, since the factory accepts any; the 8 channels come from the fake device.
  app.audioRouting[0].outputDevice = "ASIO - Eight";
  app.audioRouting[0].outputChannels[0] = 0;
  app.audioRouting[0].outputChannels[1] = 1;
  app.startAudio();
  ASSERT_EQ(app.audioDeviceList().size(), 1u);
  ASSERT_TRUE(app.audioDeviceList()[0]->isOpen());
  // The rows count channels from 1 while the routing counts from 0, so channels 0 and 1 are marked
  // as "1/2". With 8 channels there are 4 pairs, 8 singles and 2 headers.
  press("OutputChannels", 0);
  EXPECT_EQ(rows(), (std::vector<std::string>{
                        "#-- Stereo|", "*1/2|OutputChannels:1/2", "3/4|OutputChannels:3/4", "5/6|OutputChannels:5/6",
                        "7/8|OutputChannels:7/8", "#-- Mono|", "1/1 - Left|OutputChannels:1/1",
                        "2/2 - Right|OutputChannels:2/2", "3/3|OutputChannels:3/3", "4/4|OutputChannels:4/4",
                        "5/5|OutputChannels:5/5", "6/6|OutputChannels:6/6", "7/7|OutputChannels:7/7",
                        "8/8|OutputChannels:8/8"}));
  // A single channel is stored as the same channel twice: "2/2" becomes 1 and 1. The file keeps
  // the count from 0 too, hence "1/1" in it.
  press("OutputChannels:2/2", 0);
  EXPECT_EQ(app.audioRouting[0].outputChannels[0], 1);
  EXPECT_EQ(app.audioRouting[0].outputChannels[1], 1);
  EXPECT_EQ(written("OUTPUTCHANNELS0"), "1/1");
  press("OutputChannels:7", 0);  // no "/": nothing changes
  EXPECT_EQ(app.audioRouting[0].outputChannels[0], 1);

  // Buffer sizes: "Auto" for 0, no row for 100; then what the open device runs with.
  press("buffersize:0");
  press("buffersize");
  EXPECT_EQ(rows()[0], "*Auto|buffersize:0");
  press("buffersize:100");
  press("buffersize");
  // A size without a row is still accepted and written; the list then simply has no current row.
  for (const std::string& r : rows()) EXPECT_NE(r[0], '*') << r;
  EXPECT_EQ(written("BUFFERSIZE"), "100");
  EXPECT_NE(rows().back().find(" ms)"), std::string::npos);

  // Applying reopens (any case); a lower-case device name is no setting.
  const int before = devicesMade;
  press("APPLYAUDIOSETTINGS");
  // Only slot 0 names a device, so applying makes exactly one new device. The count stays there
  // after the lower-case press, which must neither reopen nor rename anything.
  EXPECT_EQ(devicesMade, before + 1);
  EXPECT_TRUE(app.audioDeviceList()[0]->isOpen());
  press("outputdevice", 0);
  EXPECT_EQ(devicesMade, before + 1);
  EXPECT_EQ(app.audioRouting[0].outputDevice, "ASIO - Eight");
}

// Walks the name table, pressing by the option name and reading by the file key, so a row that
// pairs the wrong two names fails. The second half fixes the values that particular presses must
// lead to.
TEST_F(Settings, EverySwitchAndCycleChangesItsKeyInTheWrittenFile) {
  for (const SettingName& n : settingNames()) {
    // Number entries are left out, as the loop presses the bare option name and expects the value
    // to change.
    if (n.kind == SettingName::Kind::Number) continue;
    const std::string before = written(n.key);
    ASSERT_NE(before, "(none)") << n.key;
    press(n.option);
    EXPECT_NE(written(n.key), before) << n.option;
    // Read back through the file: the same value.
    FrontEndSettings back;
    // The reader starts from a fresh set of defaults. A key it did not understand would stay at
    // its default and so differ from the value the press has just changed.
    readSettingsText(settingsFileText(settings), back);
    // Each table row points to its field through one of two member pointers, and the one that is
    // set decides which type is compared.
    if (n.flag) {
      EXPECT_EQ(back.*(n.flag), settings.*(n.flag)) << n.option;
    } else {
      EXPECT_EQ(back.*(n.number), settings.*(n.number)) << n.option;
    }
  }
  struct Case {
    const char* spec;
    int FrontEndSettings::*field;
    int before, after;
  };
  // A word the option does not know leaves the value alone, as "maybe" leaves 1 at 1. A bare name
  // steps the value, but not evenly: the match mode goes from 3 to 0 yet stays at 2, and the
  // double click action goes from 3 to 2. The cue mode takes its label with a space, so "ZORB_B"
  // changes nothing.
  const Case cases[] = {
      {"streamingmode:smart", &FrontEndSettings::streamingMode, 0, 2},
      {"streamingmode:yes", &FrontEndSettings::streamingMode, 0, 1},
      {"streamingmode:no", &FrontEndSettings::streamingMode, 2, 0},
      {"streamingmode:maybe", &FrontEndSettings::streamingMode, 1, 1},
      {"defaultmatchmode", &FrontEndSettings::defaultMatchMode, 3, 0},
      {"defaultmatchmode", &FrontEndSettings::defaultMatchMode, 2, 2},
      {"pldoubleclickaction", &FrontEndSettings::plFileDoubleClickAction, 3, 2},
      {"cuemode:ZORB A", &FrontEndSettings::cueMode, 0, 2},
      {"cuemode:ZORB B", &FrontEndSettings::cueMode, 0, 3},
      {"cuemode:ZORB_B", &FrontEndSettings::cueMode, 1, 1},
  };
  for (const Case& c : cases) {
    // The start value is written straight into the field, so the cases do not depend on each other
    // or on what the loop above left.
    settings.*(c.field) = c.before;
    press(c.spec);
    EXPECT_EQ(settings.*(c.field), c.after) << c.spec;
  }
  settings.cueMode = 2;
  press("cuemode");
  EXPECT_EQ(rows(), (std::vector<std::string>{"Turnova|cuemode:Turnova", "CDJ|cuemode:CDJ", "*ZORB A|cuemode:ZORB A",
                                              "ZORB B|cuemode:ZORB B"}));
  // The file has its own spelling, with an underscore, different from both the number in memory
  // and the label in the list.
  EXPECT_EQ(written("CUEMODE"), "ZORB_A");

  // Vinyl types: a whole label sets it, a part keeps it.
  press("DefaultVinylType:Serato Scratch Live", 1);
  EXPECT_EQ(app.players[1]->vinylType, 2);
  // The digit at the end of the key is the player the press was made for.
  EXPECT_EQ(written("DEFAULTVINYL1"), "2");
  press("DefaultVinylType:Serato", 1);
  EXPECT_EQ(app.players[1]->vinylType, 2);
}

// The folder name holds spaces, quotes and a semicolon, so any splitting or quoting on the way
// would change what the recording desktop receives. It must arrive unchanged, in one call.
TEST(SettingsFolder, ReachesTheDesktopAsOneArgument) {
  struct Desktop : SurfaceSystem {
    bool showFolder(const std::string& folder) override {
      shown.push_back(folder);
      return true;
    }
    std::vector<std::string> shown;
  } desktop;
  FrontEndSettings settings;
  Turnova app;
  app.settings = &settings;
  TurnovaSkinInterface surface(&app, &desktop);
  app.userDataFolder = "/tmp/a \"b\" c; rm -rf x";
  surface.executeActionByName(kValueOption, "opensettingsfolder", 0, 0, 1);
  EXPECT_EQ(desktop.shown, (std::vector<std::string>{app.userDataFolder}));
}

// Reading comes first and repair second, and the repair gets the raw text as well as the settings
// already read. It returns one line per key put back: -5, "../../x" and 99 give three lines and
// the defaults 0, "orvane" and 1. A missing SKIN is also "orvane" but gives no line, and a cue
// mode may be a name or a number in range.
TEST(DamagedSettings, OptionKeysNoPageWritesGoBackToTheirDefaultsEachSaidOnce) {
  struct Case {
    const char* text;
    int bufferSize;
    const char* skin;
    int cueMode;
    std::size_t lines;
  };
  const Case cases[] = {
      {"<BUFFERSIZE>-5</BUFFERSIZE><SKIN>../../x</SKIN><CUEMODE>99</CUEMODE>", 0, "orvane", 1, 3},
      {"<BUFFERSIZE>abc</BUFFERSIZE><SKIN>night</SKIN><CUEMODE>ZORB_B</CUEMODE>", 0, "night", 3, 1},
      {"<BUFFERSIZE>512</BUFFERSIZE><SKIN>/etc/x</SKIN><CUEMODE>2</CUEMODE>", 512, "orvane", 2, 1},
      {"<BUFFERSIZE>256</BUFFERSIZE><CUEMODE>Turnova</CUEMODE>", 256, "orvane", 0, 0},
  };
  for (const Case& c : cases) {
    // WRITETAGS is added to every case as a bystander: its "no" must survive the repair of the
    // other keys.
    const std::string text = std::string("<TURNOVACONFIG>") + c.text + "<WRITETAGS>no</WRITETAGS></TURNOVACONFIG>";
    FrontEndSettings s;
    readSettingsText(text, s);
    const std::vector<std::string> lines = repairOptionSettings(text, s);
    EXPECT_EQ(lines.size(), c.lines) << c.text;
    EXPECT_EQ(s.bufferSize, c.bufferSize) << c.text;
    EXPECT_EQ(s.skin, c.skin) << c.text;
    EXPECT_EQ(s.cueMode, c.cueMode) << c.text;
    EXPECT_FALSE(s.writeTags) << "another key changed: " << c.text;
  }
}

// Writes an assignment as text and parses it back. The cases put the separators ":-:" and ":="
// inside the fields, leave the number empty, and use "3%3A", which already looks like an escape
// and must not be decoded into something else.
TEST(ControllerAssignments, FieldsAreCarriedApartWhateverTheyHold) {
  struct Case {
    std::string name, number, value;
  };
  for (const Case& c : std::vector<Case>{{"Pad", "2", "1"}, {"Pad:=x", "", "pad.xml"}, {"a:-:b", "3%3A", "f:=g.xml"}}) {
    std::string name, number, value;
    ASSERT_TRUE(parseControllerAssignment(controllerAssignmentText(c.name, c.number, c.value), name, number, value));
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(number, c.number);
    EXPECT_EQ(value, c.value);
  }
  std::string name, number, value;
  // Plain text without escapes is read as well: name, ":-:", number, ":=", value. Text without the
  // separators is turned down.
  ASSERT_TRUE(parseControllerAssignment("Pad:-:2:=1", name, number, value));
  EXPECT_EQ(name + "|" + number + "|" + value, "Pad|2|1");
  EXPECT_FALSE(parseControllerAssignment("Pad", name, number, value));
}

// The plug-in list and tables from an https server with a certificate authority of the test's
// own; queued downloads are recorded.
TEST_F(Settings, VinylPluginsComeOnlyAsKnownTablesAndZipsAreUnpacked) {
  test::ScratchDir dir;
  const std::string root = dir.path();
  if (std::system(("cd '" + root +
                   "' && openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=TestCA -keyout ca.key -out ca.pem"
                   " >/dev/null 2>&1 && openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout key.pem"
                   " -out req.pem >/dev/null 2>&1 && printf 'subjectAltName=IP:127.0.0.1' > ext.txt && openssl x509"
                   " -req -in req.pem -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 -extfile ext.txt -out cert.pem"
                   " >/dev/null 2>&1")
                      .c_str()) != 0)
    GTEST_FAIL() << "openssl could not make the test certificates";
  fs::create_directories(root + "/site/vinylcontrol");
  // Five entries for three outcomes: the zip whose table is already present is left out,
  // ssl_binary.dat is queued, and the other three, two with paths and one unknown, are refused.
  std::ofstream(root + "/site/vinylcontrol/plugins.xml")
      << "<plugins><plugin><file>finalscratch_binary.zip</file></plugin>"
         "<plugin><file>ssl_binary.dat</file></plugin>"
         "<plugin><file>../x.dat</file></plugin><plugin><file>/var/x.dat</file></plugin>"
         "<plugin><file>unknown.dat</file></plugin></plugins>";
  // Port 0 lets the system choose a free port, which the script prints with its process number.
  // The flush is needed because output to a pipe is buffered, and the test would wait for the
  // line.
  std::ofstream(root + "/server.py")
      << "import http.server, ssl, sys, os\n"
         "os.chdir(sys.argv[1] + '/site')\n"
         "s = http.server.ThreadingHTTPServer(('127.0.0.1', 0), http.server.SimpleHTTPRequestHandler)\n"
         "c = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
         "c.load_cert_chain(sys.argv[1] + '/cert.pem', sys.argv[1] + '/key.pem')\n"
         "s.socket = c.wrap_socket(s.socket, server_side=True)\n"
         "print(os.getpid(), s.server_address[1], flush=True)\n"
         "s.serve_forever()\n";
  FILE* pipe = popen(("exec python3 '" + root + "/server.py' '" + root + "' 2>/dev/null").c_str(), "r");
  int pid = 0, port = 0;
  // This read also waits for the server: the line is printed after the socket is bound, so the
  // first press finds it listening.
  ASSERT_TRUE(pipe && std::fscanf(pipe, "%d %d", &pid, &port) == 2);

  app.userDataFolder = root + "/data";
  const std::string vinyl = app.userDataFolder + "/vinylcontrol";
  fs::create_directories(vinyl);
  std::ofstream(vinyl + "/finalscratch_binary.dat") << "table";  // a.zip whose a.dat is present
  settings.vinylPluginServer = "https://127.0.0.1:" + std::to_string(port);
  surface.pluginServerCaFile = root + "/ca.pem";
  std::vector<std::string> queued, messages;
  surface.queueDownload = [&](const std::string& url, const std::string& dst) { queued.push_back(url + " " + dst); };
  app.showAudioMessage = [&](const std::string& text, const std::string&) { messages.push_back(text); };
  press("DownloadVinylPlugins");
  // Without the test's authority the server's certificate is refused: nothing is fetched.
  surface.pluginServerCaFile.clear();
  // Keeps what the first press queued, so the second one, made without the authority, can be shown
  // to add nothing.
  const std::vector<std::string> queuedWithAuthority = queued;
  press("DownloadVinylPlugins");
  ::kill(pid, SIGTERM);
  // pclose waits for the process to end, and the server runs until it is stopped, so the signal
  // has to come first.
  pclose(pipe);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(queued, queuedWithAuthority);
  EXPECT_EQ(queued, (std::vector<std::string>{settings.vinylPluginServer + "/vinylcontrol/ssl_binary.dat " + vinyl +
                                              "/ssl_binary.dat"}));
  int refused = 0;
  for (const std::string& line : surface.logged) refused += line.find("refused") != std::string::npos;
  // Three is the number of listed names that are neither present already nor queued.
  EXPECT_EQ(refused, 3);


  // A downloaded zip is unpacked by file name; a member climbing out lands nowhere.
  ASSERT_EQ(std::system(("python3 -c \"import zipfile, sys; z = zipfile.ZipFile(sys.argv[1], 'w'); "
                         "z.writestr('../evil.dat', 'evil'); z.writestr('tables/traktorscratch_binary.dat', 'tables'); "
                         "z.close()\" '" + vinyl + "/traktorscratch_binary.zip'")
                            .c_str()),
            0);
  // Opening the type list is what unpacks the zip. The member "tables/traktorscratch_binary.dat"
  // lands directly in the vinyl folder, its own folder dropped.
  press("DefaultVinylType");
  EXPECT_TRUE(fs::exists(vinyl + "/traktorscratch_binary.dat"));
  // Two places are checked for the other member: one level up, where its path leads, and the vinyl
  // folder, where its bare file name would put it.
  EXPECT_FALSE(fs::exists(root + "/data/evil.dat"));
  EXPECT_FALSE(fs::exists(vinyl + "/evil.dat"));
  // The types offered are those whose tables now lie in the folder. ssl_binary.dat was queued but
  // not fetched, so it gives no row.
  EXPECT_EQ(rows(), (std::vector<std::string>{"Final Scratch|DefaultVinylType:Final Scratch",
                                              "Traktor Scratch|DefaultVinylType:Traktor Scratch", "#---|",
                                              "Download plugins...|DownloadVinylPlugins"}));
  // A standing download at 42.7 %: its row, which does nothing.
  surface.standingDownloads = [&] {
    return std::vector<TurnovaSkinInterface::DownloadState>{{vinyl + "/x.zip", 0.427, false, true, false}};
  };
  press("DefaultVinylType");
  // The fraction is cut, not rounded: 0.427 shows as 42%, and 0.7 of a percent is dropped. Of the
  // path only the file name is shown.
  EXPECT_EQ(rows().back(), "Downloading x.zip... 42%|");
}

// The controllers, skins and mapping editor need the whole application over a home of the
// test's own.
struct WithApplication : Settings {
  // Prepares folders and environment first and makes the application last, so that it starts with
  // a home under the scratch folder, a fixed clock, a startup script that does nothing and fake
  // controllers.
  WithApplication() {
    home = dir.path() + "/home";
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    appFolder = dir.path() + "/app";
    fs::create_directories(appFolder + "/devices");
    std::ofstream(appFolder + "/devices/pad.xml") << kPad;
    devices = std::make_shared<test::FakeControllerDevices>();
    // The second name contains ":=", which is also the separator of an assignment, to check that a
    // device is still found by such a name.
    devices->present = {"Pad", "Pad:=x"};
    FrontEndEnvironment env;
    env.applicationFolder = appFolder;
    env.now = [] { return int64_t(1700000000); };
    env.operations = std::make_shared<test::RecordingFrontEndOperations>();
    env.controllerDevices = devices;
    env.runStartupScript = [](Skin&, const std::string&) {};
    app.application = std::make_unique<TurnovaApplication>(app, std::move(env));
    // From here on presses change the application's settings and not the fixture's. written()
    // still reads the fixture's, so tests on this class look at app.application->settings.
    app.settings = &app.application->settings;
    app.applicationFolder = appFolder;
    app.userDataFolder = app.application->dataFolder;
    surface.loadVocabulary(TNV_FRONTEND_SETTINGS_DIR);
  }
  // The application is taken down here, while the scratch folder and the fake devices still exist.
  // Left to the base class it would go after them, because app is a member there.
  ~WithApplication() override { app.application.reset(); }
  // The cast holds because the controllers come from the fake devices given to the environment.
  // The result is null when no controller of that name is connected.
  test::FakeControllerDevice* connected(const std::string& name) {
    for (const auto& d : app.application->connectedControllers)
      if (d->inputDeviceName() == name) return static_cast<test::FakeControllerDevice*>(d.get());
    return nullptr;
  }
  // Two groups of tabs: "main" with a play button and "shift" with a cue button in the first, an
  // empty "kb_default" in the second. The editor test counts on these names and on both groups.
  static constexpr const char* kPad = R"(<DEVICE><name>Pad</name><type>midi</type>
<tabs><tab><name>main</name><input><type>button</type><value>play</value><player>-1</player><bytes_down>90 01 7F</bytes_down></input></tab>
<tab><name>shift</name><input><type>button</type><value>cue</value><bytes_down>90 02 7F</bytes_down></input></tab></tabs>
<tabs><tab><name>kb_default</name></tab></tabs></DEVICE>
)";
  test::ScratchDir dir;
  std::string home, appFolder;
  std::shared_ptr<test::FakeControllerDevices> devices;
};

// x has both a description and a zip but gives one row, and y is listed for its zip alone. In the
// application's folder a zip does not count as a skin, so "pictures" is missing.
TEST_F(WithApplication, SkinsAreListedOnceAndTheChosenOneWaitsForTheNextFrame) {
  const std::string user = app.userDataFolder + "/skins";
  fs::create_directories(user);
  fs::create_directories(appFolder + "/skins");
  std::ofstream(user + "/x.xml") << "<skin><window><name>xwindow</name></window></skin>";
  std::ofstream(user + "/x.zip") << "zip";
  std::ofstream(user + "/y.zip") << "zip";
  std::ofstream(appFolder + "/skins/orvane.xml") << "<skin></skin>";
  std::ofstream(appFolder + "/skins/pictures.zip") << "zip";
  app.skinName = "orvane";
  press("Skin");
  EXPECT_EQ(rows(), (std::vector<std::string>{"# -- User skins --|", "x|Skin:x", "y|Skin:y", "# -- Default Skins --|",
                                              "*orvane|Skin:orvane"}));
  ASSERT_EQ(surface.pendingSkin, nullptr);
  // An unknown name and one that leads out of the skins folder both leave no skin waiting.
  press("Skin:nothere");
  press("Skin:../x");
  EXPECT_EQ(surface.pendingSkin, nullptr);
  press("Skin:x");
  ASSERT_NE(surface.pendingSkin, nullptr);
  EXPECT_NE(surface.pendingSkin->getWindow("xwindow"), nullptr);
  EXPECT_EQ(app.skinName, "x");
  EXPECT_EQ(app.application->settings.skin, "x");
  // The press leaves a loaded skin for a later frame to take over. No frame runs here, so the test
  // has to delete it and clear the pointer.
  delete surface.pendingSkin;
  surface.pendingSkin = nullptr;
}

// The two entries use the same description file, so a change that went by file instead of by
// device name and number would show up in the other one.
TEST_F(WithApplication, ControllerAssignmentsActOnTheNamedDeviceOnly) {
  app.application->setControllerConfig("2", "pad.xml", "Pad");
  app.application->setControllerConfig("", "pad.xml", "Pad:=x");
  app.application->connectControllers();
  ASSERT_NE(connected("Pad"), nullptr);
  press("MidiConfigPlayerOffset:Pad:-:2:=1");
  ControllerConfig* entry = nullptr;
  ControllerDevice* device = nullptr;
  ASSERT_TRUE(app.application->findControllerConfig("Pad", "2", &entry, &device));
  EXPECT_EQ(entry->playerOffset, 1);
  ASSERT_NE(device, nullptr);
  // The offset turns the players round within four: with 1, players 0, 1, 2 and 3 become 1, 2, 3
  // and 0.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(device->playerMap(k), (1 + k) % 4);
  // The device named "Pad:=x", as its popup row carries it, fields apart.
  press("MidiConfigPlayerOffset:" + controllerAssignmentText("Pad:=x", "", "3"));
  ASSERT_TRUE(app.application->findControllerConfig("Pad:=x", "", &entry, &device));
  EXPECT_EQ(entry->playerOffset, 3);
  // Looks at the first device again, to show that setting 3 on the other one left its 1 alone.
  ASSERT_TRUE(app.application->findControllerConfig("Pad", "2", &entry, &device));
  EXPECT_EQ(entry->playerOffset, 1);
  // "None" clears the entry's file and every controller connects again.
  const std::size_t opened = devices->log.size();
  press("MidiConfig:Pad:=None");
  ASSERT_TRUE(app.application->findControllerConfig("Pad", "", &entry, &device));
  EXPECT_EQ(entry->descriptionFile, "");
  EXPECT_GT(devices->log.size(), opened);
  press("MidiConfig:Pad");  // no ":=": nothing
}

// One long session on one description, where each step starts from what the last one left: choose,
// change, move, delete, add, save. Steps cannot be reordered without changing the expected counts.
TEST_F(WithApplication, TheMappingEditorChoosesMovesAddsDeletesAndSavesUnderANewName) {
  HIDDevice pad(&surface);
  pad.load(appFolder + "/devices/pad.xml");
  ASSERT_GE(pad.tabGroups.size(), 2u);
  HIDTab* main = nullptr;
  HIDTab* shift = nullptr;
  HIDTab* keys = nullptr;
  for (const auto& g : pad.tabGroups)
    for (const auto& t : g->tabs) {
      if (t->name == "main") main = t.get();
      if (t->name == "shift") shift = t.get();
      if (t->name == "kb_default") keys = t.get();
    }
  ASSERT_TRUE(main && shift && keys && !main->inputs.empty());
  // A plain pointer to a control owned by its tab. It stays good when the control moves to another
  // tab, but must not be used after the delete press.
  HIDObject* play = main->inputs.front().get();
  // What is edited is chosen in the controller lists: a left click on a controller row edits the
  // connected device's description (and no control yet), a click in the object list picks one.
  app.application->setControllerConfig("2", "pad.xml", "Pad");
  app.application->connectControllers();
  ASSERT_NE(connected("Pad"), nullptr);
  // Makes the connected device use the description held here, so the test can look directly at
  // what the presses change.
  connected("Pad")->loaded = &pad;
  // Something is being edited beforehand, so the click on the controller row can be seen to clear
  // it.
  app.learningObject = main->inputs.front().get();
  SkinObject controllers, objects;
  controllers.valueId = fe::kMididevices;
  objects.valueId = fe::kHidobjects;
  SkinListBox controllerRows(&surface, &controllers, controllers.rect);
  surface.selectFromPopupList(&controllers, {controllerRows.addItem({"Pad", "pad.xml", "1", "2"})}, 1, 0);
  EXPECT_EQ(app.learningDevice, &pad);
  EXPECT_EQ(app.learningObject, nullptr);
  SkinListBox objectRows(&surface, &objects, objects.rect);
  SkinListItem* playRow = objectRows.addItem({" 90 01 7F", "button", "play", "", "-1"});
  // The row carries the address of its control as a number, and the click picks the control from
  // it; the texts in the columns are for display.
  playRow->userValue = reinterpret_cast<std::intptr_t>(play);
  surface.selectFromPopupList(&objects, {playRow}, 1, 0);
  ASSERT_EQ(app.learningObject, play);
  // A device that is not connected leaves nothing to edit.
  surface.selectFromPopupList(&controllers, {controllerRows.addItem({"Gone", "pad.xml", "0", "9"})}, 1, 0);
  EXPECT_EQ(app.learningDevice, nullptr);
  // The click on the missing device cleared the choice, so both clicks are repeated before the
  // editing starts.
  surface.selectFromPopupList(&controllers, {controllerRows.item(0)}, 1, 0);
  surface.selectFromPopupList(&objects, {playRow}, 1, 0);
  ASSERT_EQ(app.learningDevice, &pad);
  // A row, current or not (words of the vocabulary may share an id).
  const auto has = [&](const std::string& row) {
    for (std::string r : rows())
      if (r == row || r == "*" + row) return true;
    return false;
  };

  press("type", 0, fe::kHidlearn);
  EXPECT_TRUE(has("button|type:button"));
  press("value", 0, fe::kHidlearn);
  EXPECT_TRUE(has("play|value:play"));
  // The list of specifiers depends on the value, so the control has to select tabs before its
  // specifiers end with the tab names.
  press("value:tabselect", 0, fe::kHidlearn);
  EXPECT_EQ(play->valueId, kValueTabSelect);
  press("valuespecifier", 0, fe::kHidlearn);
  {
    // The list ends with the device's tabs, as tab selection targets.
    std::vector<std::string> r = rows();
    // Taking the last three rows is valid only if there are that many. They are sorted because
    // their order is not part of what is checked.
    ASSERT_GE(r.size(), 3u);
    std::vector<std::string> last(r.end() - 3, r.end());
    std::sort(last.begin(), last.end());
    EXPECT_EQ(last, (std::vector<std::string>{"kb_default|valuespecifier:kb_default", "main|valuespecifier:main",
                                              "shift|valuespecifier:shift"}));
  }
  press("player", 0, fe::kHidlearn);
  EXPECT_EQ(rows(), (std::vector<std::string>{"*Active|player:-1", "1|player:0", "2|player:1", "3|player:2",
                                              "4|player:3"}));
  press("player:2", 0, fe::kHidlearn);
  press("player", 0, fe::kHidlearn);
  // Row 0 is "Active", stored as -1, so the player stored as 2 is shown as "3" and sits at index
  // 3.
  EXPECT_EQ(rows()[3], "*3|player:2");

  // Moving: off "main", onto "SHIFT" (any case); to a tab that is not there changes nothing.
  press("tab:SHIFT", 0, fe::kHidlearn);
  EXPECT_TRUE(main->inputs.empty());
  ASSERT_EQ(shift->inputs.size(), 2u);
  // The same control is moved, not copied, and goes to the end of the new tab.
  EXPECT_EQ(shift->inputs.back().get(), play);
  press("tab:nowhere", 0, fe::kHidlearn);
  EXPECT_EQ(shift->inputs.size(), 2u);
  press("tab", 0, fe::kHidlearn);
  EXPECT_TRUE(has("*shift|tab:shift"));

  // Deleting leaves nothing edited; adding on a keyboard device with nothing edited goes to
  // kb_default as a `keyboard` button.
  press("delete", 0, fe::kHidlearn);
  EXPECT_EQ(shift->inputs.size(), 1u);
  EXPECT_EQ(app.learningObject, nullptr);
  // The kind is switched on the same description to reach the keyboard branch, and is set back to
  // Midi before saving.
  pad.kind = DeviceKind::Keyboard;
  press("addnew", 0, fe::kHidlearn);
  ASSERT_EQ(keys->inputs.size(), 1u);
  // The added control becomes the edited one, which is why the next press takes the other branch
  // and adds to the first tab.
  EXPECT_EQ(app.learningObject, keys->inputs.front().get());
  EXPECT_EQ(keys->inputs.front()->valueId, fe::kKeyboard);
  EXPECT_EQ(keys->inputs.front()->typeId, kTypeButton);
  // With one edited: the first tab of the first group.
  const std::size_t firstTab = pad.tabGroups[0]->tabs[0]->inputs.size();
  press("addnew", 0, fe::kHidlearn);
  EXPECT_EQ(pad.tabGroups[0]->tabs[0]->inputs.size(), firstTab + 1);
  pad.kind = DeviceKind::Midi;

  // Saving as "newpad": devices/newpad.xml, read back equal; the entries that named pad.xml
  // name newpad.xml.
  app.application->setControllerConfig("2", "pad.xml", "Pad");
  // An entry with another file, to show that saving renames only the entries that pointed to
  // pad.xml.
  app.application->setControllerConfig("0", "other.xml", "Other");
  press("save:newpad", 0, fe::kHidlearn);
  const std::string saved = app.application->dataFolder + "/devices/newpad.xml";
  ASSERT_TRUE(fs::exists(saved));
  // Read back by the description loader, it saves to the same bytes, the moved, added and
  // changed controls with it.
  HIDDevice back(&surface);
  back.load(saved);
  ASSERT_TRUE(back.save(dir.path() + "/again.xml"));
  const auto text = [](const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Equal bytes after loading and saving again mean that the loader understood everything that was
  // written. The next check makes sure the added keyboard control was in it.
  EXPECT_EQ(text(dir.path() + "/again.xml"), text(saved));
  EXPECT_NE(text(saved).find("<value>keyboard</value>"), std::string::npos);
  ControllerConfig* entry = nullptr;
  ControllerDevice* device = nullptr;
  ASSERT_TRUE(app.application->findControllerConfig("Pad", "2", &entry, &device));
  EXPECT_EQ(entry->descriptionFile, "newpad.xml");
  ASSERT_TRUE(app.application->findControllerConfig("Other", "0", &entry, &device));
  EXPECT_EQ(entry->descriptionFile, "other.xml");
  // A reconnection makes the devices anew: nothing of the old ones is left to edit.
  press("MidiReconnect");
  EXPECT_EQ(app.learningDevice, nullptr);
  EXPECT_EQ(app.learningObject, nullptr);
}

// "/d/abcd" has no ending and a name of four characters, so a save that just cut four characters
// would offer nothing. The "%value%" in the action is the place for the typed name, as in
// "save:newpad".
TEST_F(WithApplication, SavingOffersTheDescriptionsNameLessItsEnding) {
  struct Offer : PopupSurface {
    using PopupSurface::PopupSurface;
    void showInputBox(int, const std::string& action, int, const std::string& prompt, const std::string& text) override {
      offered = action + "|" + prompt + "|" + text;
    }
    std::string offered;
  };
  for (const auto& [file, name] : std::vector<std::pair<std::string, std::string>>{{"/d/x.xml", "x"}, {"/d/abcd", "abcd"}}) {
    Offer offer(&app);
    HIDDevice device(&offer);
    device.descriptionPath = file;
    app.learningDevice = &device;
    app.learningObject = nullptr;
    offer.executeActionByName(fe::kHidlearn, "save", 0, 0, 1);
    EXPECT_EQ(offer.offered, "save:%value%|Enter name of mapping to save|" + name);
    // The device lives for one turn of the loop, so the app must let go of it before the turn
    // ends.
    app.learningDevice = nullptr;
  }
}

}  // namespace
}  // namespace deckcore
