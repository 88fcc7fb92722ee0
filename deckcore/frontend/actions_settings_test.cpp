// The options pages' `option` presses against the real mixer and settings: the device, channel
// and buffer lists read from the popup list, every switch and cycle read back from the written
// config.xml by the key of the settings' one name table, the vinyl plug-in download against an
// https server of the test's own, and the controller assignment texts.
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "frontend/fake_audio_device.h"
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

struct PopupSurface : TurnovaSkinInterface {
  using TurnovaSkinInterface::TurnovaSkinInterface;
  SkinObject* showPopupWindow(SkinWindow*, int, float, float, float, float, bool) override {
    ++popupsShown;
    return nullptr;
  }
  void log(const std::string& text) override { logged.push_back(text); }
  int popupsShown = 0;
  std::vector<std::string> logged;
};

struct Settings : ::testing::Test {
  Settings() {
    app.settings = &settings;
    app.audioDeviceFactory = [this](const std::string& name, const std::string&, bool input) {
      auto d = std::make_unique<FakeAudioDevice>(&app, name, input);
      d->outputDevice = !input;
      d->channels = 8;
      ++devicesMade;
      return std::unique_ptr<TurnovaAudioDevice>(std::move(d));
    };
    surface.audioDeviceNames = [] {
      TurnovaSkinInterface::AudioDeviceNames n;
      n.outputs = {"Card A", "Card B"};
      n.inputs = {"Mic"};
      n.jackServers = {"tnvtest"};
      n.defaultOutput = n.defaultInput = true;
      return n;
    };
    SkinWindow* popup = skin.addWindow(std::make_unique<SkinWindow>());
    popup->name = "_popupwindow";
    popup->skin = &skin;
    popup->addTabGroup(std::make_unique<SkinTabGroup>())->addTab(std::make_unique<SkinTab>());
    auto listObject = std::make_unique<SkinObject>();
    listObject->type = kTypeListBox;
    listObject->valueId = kValuePopupMenu;
    listObject->rect.set(0, 0, 100, 200);
    list = surface.createListBox(popup->tabGroups[0]->tabs[0]->addObject(std::move(listObject)));
  }
  void press(const std::string& spec, int player = 0, int id = kValueOption) {
    surface.executeActionByName(id, spec, player, 0, 1);
  }
  // The popup's rows as "text|specifier", the current one marked with "*", headers with "#".
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (int i = 0; list && i < list->itemCount(); ++i) {
      std::string r = list->items[i]->getText(1).empty() ? "#" : "";
      r += list->items[i]->getText(0) + "|" + list->items[i]->getText(2);
      if (list->getCurrentIndex() == i) r = "*" + r;
      out.push_back(r);
    }
    return out;
  }
  // The value of a key in the written config.xml.
  std::string written(const std::string& key) {
    const std::string text = settingsFileText(settings);
    const std::size_t at = text.find("<" + key + ">");
    if (at == std::string::npos) return "(none)";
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
  EXPECT_EQ(app.audioRouting[2].outputDevice, "ASIO - tnvtest");
  press("OutputDevice", 2);
  EXPECT_EQ(rows().back(), "*ASIO - tnvtest|OutputDevice:ASIO - tnvtest");
  press("InputDevice", 1);
  EXPECT_EQ(rows(), (std::vector<std::string>{"*None|InputDevice:", "WASAPI - Default Input|InputDevice:WASAPI - Default Input",
                                              "WASAPI - Mic|InputDevice:WASAPI - Mic", "WaveIn - Mic|InputDevice:WaveIn - Mic",
                                              "ASIO - tnvtest|InputDevice:ASIO - tnvtest"}));
  // Emptying a slot clears its channels too.
  settings.decks[2].outputChannels[0] = 4;
  app.audioRouting[2].outputChannels[0] = 4;
  press("OutputDevice:", 2);
  EXPECT_EQ(app.audioRouting[2].outputChannels[0], -1);
  EXPECT_EQ(settings.decks[2].outputChannels[1], -1);
  EXPECT_EQ(written("OUTPUTDEVICE2"), "");
}

TEST_F(Settings, ChannelListsFollowTheOpenDeviceOrAssumeSixteenAndThirtyTwo) {
  press("OutputChannels", 0);
  EXPECT_EQ(rows().size(), 2u + 8u + 16u);  // two headers, 8 pairs, 16 single channels
  press("InputChannels", 0);
  EXPECT_EQ(rows().size(), 16u);
  EXPECT_EQ(rows().back(), "31/32|InputChannels:31/32");

  app.audioRouting[0].outputDevice = "Eight";
  app.startAudio();
  ASSERT_EQ(app.audioDeviceList().size(), 1u);
  ASSERT_TRUE(app.audioDeviceList()[0]->isOpen());
  press("OutputChannels", 0);
  EXPECT_EQ(rows(), (std::vector<std::string>{
                        "#-- Stereo|", "1/2|OutputChannels:1/2", "3/4|OutputChannels:3/4", "5/6|OutputChannels:5/6",
                        "7/8|OutputChannels:7/8", "#-- Mono|", "1/1 - Left|OutputChannels:1/1",
                        "2/2 - Right|OutputChannels:2/2", "3/3|OutputChannels:3/3", "4/4|OutputChannels:4/4",
                        "5/5|OutputChannels:5/5", "6/6|OutputChannels:6/6", "7/7|OutputChannels:7/7",
                        "8/8|OutputChannels:8/8"}));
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
  for (const std::string& r : rows()) EXPECT_NE(r[0], '*') << r;
  EXPECT_EQ(written("BUFFERSIZE"), "100");
  EXPECT_NE(rows().back().find(" ms)"), std::string::npos);

  // Applying reopens (any case); a lower-case device name is no setting.
  const int before = devicesMade;
  press("APPLYAUDIOSETTINGS");
  EXPECT_EQ(devicesMade, before + 1);
  EXPECT_TRUE(app.audioDeviceList()[0]->isOpen());
  press("outputdevice", 0);
  EXPECT_EQ(devicesMade, before + 1);
  EXPECT_EQ(app.audioRouting[0].outputDevice, "Eight");
}

TEST_F(Settings, EverySwitchAndCycleChangesItsKeyInTheWrittenFile) {
  for (const SettingName& n : settingNames()) {
    if (n.kind == SettingName::Kind::Number) continue;
    const std::string before = written(n.key);
    ASSERT_NE(before, "(none)") << n.key;
    press(n.option);
    EXPECT_NE(written(n.key), before) << n.option;
    // Read back through the file: the same value.
    FrontEndSettings back;
    readSettingsText(settingsFileText(settings), back);
    if (n.flag) EXPECT_EQ(back.*(n.flag), settings.*(n.flag)) << n.option;
    if (n.number) EXPECT_EQ(back.*(n.number), settings.*(n.number)) << n.option;
  }
  struct Case {
    const char* spec;
    int FrontEndSettings::*field;
    int before, after;
  };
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
    settings.*(c.field) = c.before;
    press(c.spec);
    EXPECT_EQ(settings.*(c.field), c.after) << c.spec;
  }
  settings.cueMode = 2;
  press("cuemode");
  EXPECT_EQ(rows(), (std::vector<std::string>{"Turnova|cuemode:Turnova", "CDJ|cuemode:CDJ", "*ZORB A|cuemode:ZORB A",
                                              "ZORB B|cuemode:ZORB B"}));
  EXPECT_EQ(written("CUEMODE"), "ZORB_A");

  // Vinyl types: a whole label sets it, a part keeps it.
  press("DefaultVinylType:Serato Scratch Live", 1);
  EXPECT_EQ(app.players[1]->vinylType, 2);
  EXPECT_EQ(written("DEFAULTVINYL1"), "2");
  press("DefaultVinylType:Serato", 1);
  EXPECT_EQ(app.players[1]->vinylType, 2);
}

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
  std::ofstream(root + "/site/vinylcontrol/plugins.xml")
      << "<plugins><plugin><file>finalscratch_binary.zip</file></plugin>"
         "<plugin><file>ssl_binary.dat</file></plugin>"
         "<plugin><file>../x.dat</file></plugin><plugin><file>/var/x.dat</file></plugin>"
         "<plugin><file>unknown.dat</file></plugin></plugins>";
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
  ::kill(pid, SIGTERM);
  pclose(pipe);
  EXPECT_EQ(queued, (std::vector<std::string>{settings.vinylPluginServer + "/vinylcontrol/ssl_binary.dat " + vinyl +
                                              "/ssl_binary.dat"}));
  EXPECT_TRUE(messages.empty());
  int refused = 0;
  for (const std::string& line : surface.logged) refused += line.find("refused") != std::string::npos;
  EXPECT_EQ(refused, 3);

  // Without the test's authority the certificate is refused: nothing is fetched.
  surface.pluginServerCaFile.clear();
  press("DownloadVinylPlugins");
  ASSERT_EQ(messages.size(), 1u);

  // A downloaded zip is unpacked by file name; a member climbing out lands nowhere.
  const std::string work = root + "/zip";
  fs::create_directories(work + "/sub");
  std::ofstream(work + "/traktorscratch_binary.dat") << "tables";
  std::ofstream(work + "/sub/evil.dat") << "evil";
  ASSERT_EQ(std::system(("cd '" + work + "/sub' && zip -q '" + vinyl +
                         "/traktorscratch_binary.zip' ../traktorscratch_binary.dat ../sub/evil.dat")
                            .c_str()),
            0);
  press("DefaultVinylType");
  EXPECT_TRUE(fs::exists(vinyl + "/traktorscratch_binary.dat"));
  EXPECT_FALSE(fs::exists(root + "/data/evil.dat"));
  EXPECT_FALSE(fs::exists(vinyl + "/evil.dat"));
  EXPECT_EQ(rows(), (std::vector<std::string>{"Final Scratch|DefaultVinylType:Final Scratch",
                                              "Traktor Scratch|DefaultVinylType:Traktor Scratch", "#---|",
                                              "Download plugins...|DownloadVinylPlugins"}));
  // A standing download at 42.7 %: its row, which does nothing.
  surface.standingDownloads = [&] {
    return std::vector<TurnovaSkinInterface::DownloadState>{{vinyl + "/x.zip", 0.427, false, true, false}};
  };
  press("DefaultVinylType");
  EXPECT_EQ(rows().back(), "Downloading x.zip... 42%|");
}

}  // namespace
}  // namespace deckcore
