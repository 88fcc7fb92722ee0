// The front end's window procedure: device changes from the mount table become drive actions,
// quieted for 5 s against other windows; node changes become the two options; a window gaining
// the focus raises the other shown windows and then itself, unless the windows are restoring.
// Device events come through an injected source whose descriptor is a pipe, so the window
// thread's notifier reads them as it reads the device manager's.
#include "frontend/window_procedure.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "frontend/frontend_windows.h"
#include "frontend/turnova_skin_interface.h"
#include "skin/skin.h"
#include "skin/skin_top_window.h"
#include "skin/skin_window.h"
#include "tests/support/build_paths.h"

namespace deckcore {
namespace {

struct RecordingSurface : TurnovaSkinInterface {
  RecordingSurface() : TurnovaSkinInterface(nullptr) {}
  void executeActionByName(int valueId, const std::string& specifier, int player, int released, int button) override {
    actions.push_back(std::to_string(valueId) + " " + specifier + " " + std::to_string(player) + " " +
                      std::to_string(released) + " " + std::to_string(button));
  }
  std::vector<std::string> actions;
};

// Events handed in by the test, announced by a byte on a pipe.
struct InjectedDeviceEvents : tnv::platform::DeviceEventSource {
  InjectedDeviceEvents() {
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) ends[0] = ends[1] = -1;
  }
  ~InjectedDeviceEvents() override {
    for (int end : ends)
      if (end >= 0) ::close(end);
  }
  int fd() const override { return ends[0]; }
  std::vector<tnv::platform::DeviceEvent> takeEvents() override {
    char drain[64];
    while (::read(ends[0], drain, sizeof drain) > 0) {
    }
    return std::move(waiting);
  }
  void send(std::vector<tnv::platform::DeviceEvent> events) {
    waiting = std::move(events);
    (void)!::write(ends[1], "x", 1);
  }
  int ends[2] = {-1, -1};
  std::vector<tnv::platform::DeviceEvent> waiting;
};

std::string mountLine(const std::string& point) { return "36 35 98:0 / " + point + " rw,noatime - ext3 /dev/x rw\n"; }

struct Procedure : ::testing::Test {
  Procedure() {
    static int argc = 1;
    static char name[] = "window_procedure_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
  std::unique_ptr<FrontEndWindowProcedure> make(FrontEndWindows& windows) {
    FrontEndWindowProcedure::Seams seams;
    seams.now = [this] { return now; };
    seams.raise = [this](SkinTopWindow* w) { raised.push_back(w); };
    seams.readMountTable = [this] { return table; };
    seams.openDeviceEvents = [this] {
      auto source = std::make_unique<InjectedDeviceEvents>();
      devices = source.get();
      return std::unique_ptr<tnv::platform::DeviceEventSource>(std::move(source));
    };
    return std::make_unique<FrontEndWindowProcedure>(windows, surface, seams);
  }
  RecordingSurface surface;
  Skin* noSkin = nullptr;
  double now = 100000;
  std::string table = mountLine("/") + mountLine("/home");
  std::vector<SkinTopWindow*> raised;
  InjectedDeviceEvents* devices = nullptr;
};

// Runs the window thread's events until the surface has n actions or a bound passes.
void pumpUntil(const std::vector<std::string>& actions, std::size_t n) {
  for (int k = 0; k < 200 && actions.size() < n; ++k) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ::usleep(1000);
  }
}

TEST_F(Procedure, MountsBecomeDriveActionsQuietedAgainstOtherWindows) {
  FrontEndWindows windows(noSkin, surface, "Turnova", QIcon());
  auto procedure = make(windows);
  table += mountLine("/media/u/STICK");
  procedure->checkMountTable();
  EXPECT_EQ(surface.actions, (std::vector<std::string>{"20 arrived||/media/u/STICK/ 0 0 1", "20 arrived||/media/u/STICK/ 0 1 1"}));

  // Within 5 s a change reaching another window is ignored; the same window's is handled.
  surface.actions.clear();
  int other = 0;
  now += 3000;
  procedure->deviceChanged(&other, FrontEndWindowProcedure::DeviceChange::Removed, "/media/u/STICK");
  EXPECT_TRUE(surface.actions.empty());
  table = mountLine("/") + mountLine("/home") + mountLine("/media/u/my\\040disk");
  procedure->checkMountTable();  // the main window (none here) as before
  EXPECT_EQ(surface.actions, (std::vector<std::string>{"20 arrived||/media/u/my disk/ 0 0 1", "20 arrived||/media/u/my disk/ 0 1 1",
                                                       "20 removed||/media/u/STICK/ 0 0 1", "20 removed||/media/u/STICK/ 0 1 1"}));

  // A change of device nodes after the quiet time: reconnect the controllers, tell the skin.
  surface.actions.clear();
  now += 5001;
  procedure->deviceChanged(&other, FrontEndWindowProcedure::DeviceChange::NodesChanged, "");
  const std::string option = std::to_string(surface.getValueId("option"));
  EXPECT_EQ(surface.actions, (std::vector<std::string>{option + " MidiReconnect 0 0 1", option + " MidiReconnect 0 1 1",
                                                       option + " DeviceChanged 0 0 1", option + " DeviceChanged 0 1 1"}));
}

TEST_F(Procedure, DeviceEventsWithAnAdditionOrRemovalAreOneNodeChange) {
  FrontEndWindows windows(noSkin, surface, "Turnova", QIcon());
  auto procedure = make(windows);
  ASSERT_NE(devices, nullptr);
  ASSERT_GE(devices->fd(), 0);
  const std::string option = std::to_string(surface.getValueId("option"));
  const std::vector<std::string> nodesChanged = {option + " MidiReconnect 0 0 1", option + " MidiReconnect 0 1 1",
                                                 option + " DeviceChanged 0 0 1", option + " DeviceChanged 0 1 1"};

  // A controller plugged in: its USB device, interface and sound card arrive together.
  devices->send({{"add", "usb", "/dev/bus/usb/001/007"}, {"add", "usb", ""}, {"add", "sound", "/dev/snd/midiC1D0"}});
  pumpUntil(surface.actions, 4);
  EXPECT_EQ(surface.actions, nodesChanged);

  // Only changes of a present device: nothing to reconnect.
  surface.actions.clear();
  devices->send({{"change", "sound", "/dev/snd/controlC0"}, {"bind", "usb", ""}});
  pumpUntil(surface.actions, 1);
  EXPECT_TRUE(surface.actions.empty());

  // Its removal, a second later, comes to the same (main) window and is handled.
  now += 1000;
  devices->send({{"remove", "hidraw", "/dev/hidraw3"}});
  pumpUntil(surface.actions, 4);
  EXPECT_EQ(surface.actions, nodesChanged);
}

TEST_F(Procedure, AWindowGainingTheFocusRaisesTheOthersThenItself) {
  auto skin = std::make_unique<Skin>(&surface);
  skin->load(TNV_BIN_PATH("/frontend/skins/orvane.xml"));
  Skin* current = skin.get();
  FrontEndWindows windows(current, surface, "Turnova", QIcon());
  windows.refreshMainWindow();
  windows.draw();  // shows them
  const auto& list = windows.windows();
  ASSERT_GE(list.size(), 3u);
  auto procedure = make(windows);

  procedure->restoring = true;
  procedure->focusGained(list[1].get());
  EXPECT_TRUE(raised.empty());

  procedure->restoring = false;
  procedure->focusGained(list[1].get());
  std::vector<SkinTopWindow*> expected;
  for (const auto& w : list)
    if (w.get() != list[1].get()) expected.push_back(w.get());
  expected.push_back(list[1].get());
  EXPECT_EQ(raised, expected);
  EXPECT_EQ(skin->activeWindow, list[1]->window());
  EXPECT_EQ(skin->activePlayer, list[1]->slot());

  // The focus passing on between our own windows does not restack them again.
  raised.clear();
  procedure->focusLost(list[1].get(), list[2].get());
  procedure->focusGained(list[2].get());
  EXPECT_TRUE(raised.empty());
  procedure->focusLost(list[2].get(), nullptr);
  procedure->focusGained(list[2].get());
  EXPECT_EQ(raised.back(), list[2].get());

  // A click on a window without the focus restacks before the click acts, and the activation
  // that follows it does not restack again over what the click showed.
  raised.clear();
  procedure->focusLost(list[2].get(), nullptr);
  procedure->watchWindows();
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(list[1].get(), &press);
  EXPECT_EQ(raised, expected);
  QEvent activate(QEvent::WindowActivate);
  QCoreApplication::sendEvent(list[1].get(), &activate);
  EXPECT_EQ(raised, expected);
  windows.destroyAll();
}

}  // namespace
}  // namespace deckcore
