// Keys as the skin windows hand them over, against a whole application object: which keys reach
// the keyboard mapping and which a text box or a file list keeps, and keys learned into the
// edited keyboard mapping, read back from its tabs and patterns; and the cursor of a file drag.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPixmap>

#include "devices/hid_device.h"
#include "devices/hid_object.h"
#include "devices/hid_tab.h"
#include "frontend/application.h"
#include "frontend/front_end_fakes.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "platform/window/drag_cursor.h"
#include "skin/skin_object.h"
#include "utils/graphics/clipboard.h"
#include "tests/support/build_paths.h"

namespace deckcore {
namespace {

namespace fs = std::filesystem;

constexpr int kEnter = 13, kShift = 16, kCtrl = 17, kF5 = 116;

// The keyboard controller device, recording the keys handed to its mapping.
class RecordingKeyboard : public test::FakeControllerDevice {
 public:
  void handleKey(const std::string& name, bool press) override { keys.push_back((press ? "+" : "-") + name); }
  std::vector<std::string> keys;
};

class Keys : public ::testing::Test {
 public:
  void SetUp() override {
    root = (fs::temp_directory_path() / ("tnv_keys_" + std::to_string(::getpid()))).string();
    fs::remove_all(root);
    fs::create_directories(root + "/home");
    fs::create_directories(root + "/app");
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/home/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root + "/home/cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/home/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/home").c_str(), 1);
    FrontEndEnvironment env;
    env.applicationFolder = root + "/app";
    env.operations = std::make_shared<test::RecordingFrontEndOperations>();
    env.controllerDevices = std::make_shared<test::FakeControllerDevices>();
    env.runStartupScript = [](Skin&, const std::string&) {};
    app = std::make_unique<Turnova>(std::move(env));
    ui = std::make_unique<TurnovaSkinInterface>(app.get());
    app->application->keyboardController = &keyboard;
  }
  void TearDown() override {
    ui.reset();
    app.reset();
    fs::remove_all(root);
  }
  // A key pressed and released on the object (or on none).
  std::pair<bool, bool> type(SkinObject* object, int code, int data = 0) {
    const bool down = ui->handleKeyInput(object, code, data, false, 0);
    const bool up = ui->handleKeyInput(object, code, data, true, 0);
    return {down, up};
  }
  static std::unique_ptr<SkinObject> object(int type, int valueId, const std::string& specifier = {}) {
    auto o = std::make_unique<SkinObject>();
    o->type = type;
    o->valueId = valueId;
    o->valueSpecifier = specifier;
    return o;
  }

  std::string root;
  RecordingKeyboard keyboard;
  std::unique_ptr<Turnova> app;
  std::unique_ptr<TurnovaSkinInterface> ui;
};

TEST_F(Keys, OnlyKeysNoTextBoxOrFileListTookReachTheKeyboardMapping) {
  struct Case {
    const char* what;
    int type, valueId, code, data;
    bool downTaken, upTaken;
    std::vector<std::string> mapped;
  };
  const std::vector<Case> cases = {
      {"no object: a letter by its lower-case name", -1, 0, 'P', 'P', false, false, {"+p", "-p"}},
      {"no object: a named key", -1, 0, ' ', ' ', false, false, {"+SPACE", "-SPACE"}},
      {"a button: F5 by name", kTypeButton, fe::kPlay, kF5, 0, false, false, {"+F5", "-F5"}},
      // The tab's file list shows no folder yet: F5 is not the list's.
      {"a file list showing no folder", kTypeListBox, kValueFiles, kF5, 0, false, false, {"+F5", "-F5"}},
      {"the search field: a letter", kTypeTextBox, fe::kSearchfield, 'A', 'a', false, true, {}},
      {"the search field: Enter searches at once", kTypeTextBox, fe::kSearchfield, kEnter, '\r', true, true, {}},
      {"the tag editor's field", kTypeTextBox, fe::kTageditfield, 'B', 'b', false, false, {}},
      {"a learn box", kTypeTextBox, fe::kHidlearn, 'C', 'c', false, false, {}},
      {"another text box: F5", kTypeTextBox, kValueFiles, kF5, 0, false, false, {}},
  };
  for (const Case& c : cases) {
    keyboard.keys.clear();
    auto o = c.type < 0 ? nullptr : object(c.type, c.valueId);
    const auto [down, up] = type(o.get(), c.code, c.data);
    EXPECT_EQ(down, c.downTaken) << c.what;
    EXPECT_EQ(up, c.upTaken) << c.what;
    EXPECT_EQ(keyboard.keys, c.mapped) << c.what;
  }
}

// The interface counting the whole-text reads and writes of the purchase form.
class CountingSurface : public TurnovaSkinInterface {
 public:
  using TurnovaSkinInterface::TurnovaSkinInterface;
  std::string getText(int id, const std::string& spec, int player) override {
    if (id == fe::kPurchasesongdetails) ++reads;
    return TurnovaSkinInterface::getText(id, spec, player);
  }
  void setText(int id, std::string& spec, int player, const std::string& text) override {
    if (id == fe::kPurchasesongdetails) ++writes;
    TurnovaSkinInterface::setText(id, spec, player, text);
  }
  int reads = 0, writes = 0;
};

// A key typed into a long field costs what it costs in a short one: characters go into the kept
// text in place, with no read or write of the whole text; a field shown changed (the card
// number) is still written whole.
TEST_F(Keys, TypingIntoALongFieldEditsTheKeptTextInPlace) {
  auto* counting = new CountingSurface(app.get());
  ui.reset(counting);
  FrontEndSettings& settings = app->application->settings;
  const std::string kept(200000, 'k');
  settings.purchaseFirstName = kept;
  auto first = object(kTypeTextBox, fe::kPurchasesongdetails, "FirstName");
  auto card = object(kTypeTextBox, fe::kPurchasesongdetails, "CreditCardNumber");
  const auto typeText = [&](SkinObject* box, const std::string& text) {
    for (char c : text) {
      const int code = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
      ui->handleKeyInput(box, code, 0, false, 0);  // the key, then its character, then the release
      ui->handleKeyInput(box, 0, c, false, 0);
      ui->handleKeyInput(box, code, 0, true, 0);
    }
  };
  type(first.get(), 35);  // End
  counting->reads = counting->writes = 0;
  std::string typed;
  for (int i = 0; i < 1000; ++i) typed += "abc123"[i % 6];
  typeText(first.get(), typed);
  EXPECT_EQ(counting->reads, 0);
  EXPECT_EQ(counting->writes, 0);
  EXPECT_EQ(settings.purchaseFirstName, kept + typed);
  EXPECT_EQ(settings.purchaseLastName, "");
  type(first.get(), 8);  // Backspace
  EXPECT_EQ(settings.purchaseFirstName, kept + typed.substr(0, typed.size() - 1));

  typeText(card.get(), "4111");  // the card number is shown masked: each key writes the whole text
  EXPECT_EQ(counting->writes, 4);
}

// The secrets' boxes edit the kept secret, not its masked text: typed, Backspace and a paste land
// whole, while every text the interface shows stays masked.
TEST_F(Keys, SecretsTypedIntoTheirBoxesAreKeptWhole) {
  FrontEndSettings& settings = app->application->settings;
  auto card = object(kTypeTextBox, fe::kPurchasesongdetails, "CreditCardNumber");
  auto code = object(kTypeTextBox, fe::kPurchasesongdetails, "ccv");
  auto password = object(kTypeTextBox, fe::kShoutcast, "password");
  const auto typeText = [&](SkinObject* box, const std::string& text) {
    for (char c : text) {
      ui->handleKeyInput(box, c, 0, false, 0);
      ui->handleKeyInput(box, 0, c, false, 0);
      ui->handleKeyInput(box, c, 0, true, 0);
    }
  };
  const struct {
    SkinObject* box;
    const std::string* kept;
    int value;
    const char* specifier;
  } rows[] = {
      {card.get(), &settings.purchaseCreditCardNumber, fe::kPurchasesongdetails, "creditcardnumber"},
      {code.get(), &app->purchaseSecurityCode, fe::kPurchasesongdetails, "ccv"},
      {password.get(), &settings.shoutcastPassword, fe::kShoutcast, "password"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.specifier);
    typeText(r.box, "4111111111111112");
    EXPECT_EQ(*r.kept, "4111111111111112");
    type(r.box, 8);  // Backspace
    setClipboardText("97");
    ui->handleKeyInput(r.box, kCtrl, 0, false, 0);
    type(r.box, 'V');
    ui->handleKeyInput(r.box, kCtrl, 0, true, 0);
    EXPECT_EQ(*r.kept, "41111111111111197");
    const std::string shown = ui->getText(r.value, r.specifier, 0);
    EXPECT_EQ(shown.find("4111"), std::string::npos) << shown;
  }
  EXPECT_EQ(ui->getText(fe::kPurchasesongdetails, "creditcardnumber", 0), "\u2022\u2022\u2022\u2022 1197");
  EXPECT_EQ(app->broadcastServer.password, "41111111111111197") << "each edit of the password is stored";
}

// An edited keyboard mapping with one control on the space bar in "kb_default".
class Learning : public Keys {
 public:
  void SetUp() override {
    Keys::SetUp();
    const std::string path = root + "/keys.xml";
    std::ofstream(path) << "<device>\n<name>Keys</name>\n<type>keyboard</type>\n<TABS>\n<TAB>\n<NAME>kb_default</NAME>\n"
                           "<input><bytes>SPACE</bytes><type>Button</type><player>0</player><value>play</value></input>\n"
                           "</TAB>\n<TAB><NAME>kb_shift</NAME></TAB>\n<TAB><NAME>kb_ctrl</NAME></TAB>\n"
                           "<TAB><NAME>kb_alt</NAME></TAB>\n</TABS>\n</device>\n";
    device = std::make_unique<HIDDevice>(ui.get());
    device->load(path);
    ASSERT_EQ(device->kind, DeviceKind::Keyboard);
    HIDTab* start = device->findTab("kb_default");
    ASSERT_TRUE(start && start->inputs.size() == 1);
    control = start->inputs.front().get();
    app->learningDevice = device.get();
    app->learningObject = control;
  }
  void TearDown() override {
    app->learningDevice = nullptr;
    app->learningObject = nullptr;
    device.reset();
    Keys::TearDown();
  }
  // The tab that holds the control now ("" when none).
  std::string tabOfControl() {
    for (auto& group : device->tabGroups)
      for (auto& tab : group->tabs)
        for (auto& c : tab->inputs)
          if (c.get() == control) return tab->name;
    return {};
  }
  std::string pressText() { return control->formatBytes(control->patterns[0][kPatternDown]); }
  std::string releaseText() { return control->formatBytes(control->patterns[0][kPatternUp]); }

  std::unique_ptr<HIDDevice> device;
  HIDObject* control = nullptr;
};

TEST_F(Learning, AKeyLearnedOnABytesBoxMovesTheControlToTheTabOfItsModifier) {
  auto box = object(kTypeTextBox, fe::kHidlearn, "bytes");
  struct Case {
    const char* what;
    std::vector<int> held;  // modifiers pressed first, released after
    int code, data;
    const char* tab;
    const char* key;
  };
  const std::vector<Case> cases = {
      {"Ctrl+P", {kCtrl}, 'P', 0x10, "kb_ctrl", "p"},
      {"Ctrl alone", {}, kCtrl, 0, "kb_default", "CTRL"},
      {"Shift+F5", {kShift}, kF5, 0, "kb_shift", "F5"},
      {"a plain letter", {}, 'Q', 'q', "kb_default", "q"},
  };
  for (const Case& c : cases) {
    keyboard.keys.clear();
    control->patterns[1][kPatternValue] = {1, 2, 3};  // learned before, forgotten by a new key
    for (int m : c.held) ui->handleKeyInput(box.get(), m, 0, false, 0);
    type(box.get(), c.code, c.data);
    for (int m : c.held) ui->handleKeyInput(box.get(), m, 0, true, 0);
    EXPECT_EQ(tabOfControl(), c.tab) << c.what;
    EXPECT_EQ(pressText(), c.key) << c.what;
    EXPECT_EQ(releaseText(), c.key) << c.what;
    EXPECT_TRUE(control->patterns[1][kPatternValue].empty()) << c.what;
    EXPECT_EQ(ui->getText(fe::kHidlearn, "bytes", 0), c.key) << c.what;
    EXPECT_TRUE(keyboard.keys.empty()) << c.what << ": a key typed into the learn box reached the mapping";
  }
}

TEST_F(Learning, PressAndReleaseBoxesSetOnePatternEachAndLeaveTheTab) {
  auto down = object(kTypeTextBox, fe::kHidlearn, "bytes_down");
  auto up = object(kTypeTextBox, fe::kHidlearn, "bytes_up");
  ui->handleKeyInput(down.get(), 'X', 'x', false, 0);
  ui->handleKeyInput(up.get(), ' ', ' ', false, 0);
  EXPECT_EQ(pressText(), "x");
  EXPECT_EQ(releaseText(), "SPACE");
  EXPECT_EQ(tabOfControl(), "kb_default");
  // The press pattern matches a press of the key, not its release.
  ASSERT_FALSE(control->patterns[0][kPatternDown].empty());
  EXPECT_EQ(control->patterns[0][kPatternDown][0], 1);
  EXPECT_EQ(control->patterns[0][kPatternUp][0], 0);

  // Without a keyboard device being edited nothing is learned.
  app->learningDevice = nullptr;
  ui->handleKeyInput(down.get(), 'Z', 'z', false, 0);
  EXPECT_EQ(pressText(), "x");
}

TEST_F(Keys, AFileDragShowsTheMultipleFilesCursorUntilTheButtonIsLetGo) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int argc = 1;
  char arg0[] = "keys";
  char* argv[] = {arg0, nullptr};
  QGuiApplication gui(argc, argv);
  auto list = object(kTypeListBox, kValueFiles);
  // The list's own drag, as when the system's drag cannot start.
  const auto noSystemDrag = [](const std::string&) { return false; };
  ui->fileDragStarter = noSystemDrag;

  // Without the picture in the application folder the drag goes on with the cursor unchanged.
  ui->beginDrag(list.get(), 0, {"/music/a.mp3"});
  EXPECT_TRUE(ui->dragging);
  EXPECT_EQ(ui->dragCursor, nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

  // With it, a new interface reads it once and shows it until a button is released.
  fs::create_directories(root + "/app/support");
  fs::copy_file(TNV_SOURCE_PATH("/data/frontend/support/multiplefiles.png"), root + "/app/support/multiplefiles.png");
  ui = std::make_unique<TurnovaSkinInterface>(app.get());
  ui->fileDragStarter = noSystemDrag;
  ui->beginDrag(list.get(), 0, {"/music/a.mp3", "/music/b.mp3"});
  ASSERT_NE(ui->dragCursor, nullptr);
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->pixmap().size(), QSize(32, 32));
  EXPECT_EQ(ui->dragList.size(), 2u);
  void* first = ui->dragCursor;
  ui->beginDrag(list.get(), 0, {"/music/c.mp3"});
  EXPECT_EQ(ui->dragCursor, first);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(&gui, &release);
  EXPECT_FALSE(tnv::platform::cursorShownUntilRelease());
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

  // A system drag that starts runs under the cursor and takes it down when it ends, the
  // release it waited for being the drag's.
  bool shownDuringDrag = false;
  ui->fileDragStarter = [&](const std::string&) { return shownDuringDrag = tnv::platform::cursorShownUntilRelease(); };
  ui->beginDrag(list.get(), 0, {"/music/d.mp3"});
  EXPECT_TRUE(shownDuringDrag);
  EXPECT_FALSE(tnv::platform::cursorShownUntilRelease());
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace deckcore
