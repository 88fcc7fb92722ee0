/*
 * Two flows meet here: the window activation events seen by an event filter, and the system
 * notices arriving through socket notifiers. Activation goes from eventFilter to focusGained or
 * focusLost, which share focusCounter as a latch so that one gain of the focus restacks the
 * windows once. Mount changes go through checkMountTable and device node changes through
 * readDeviceEvents; both end in deviceChanged, which applies the quiet time and runs the skin
 * actions. The constructor fills in the seams that were not given and starts the watches, but
 * watchWindows has to be called before any activation is seen.
 */
#include "frontend/window_procedure.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>

#include <algorithm>
#include <sstream>

#include "devices/skin_interface.h"
#include "frontend/frontend_windows.h"
#include "platform/system/monotonic_clock.h"
#include "skin/skin.h"
#include "skin/skin_top_window.h"
#include "skin/skin_window.h"
#include "utils/files.h"

namespace deckcore {

namespace {

constexpr int kDriveChangeValue = 20;
constexpr const char* kMountTable = "/proc/self/mountinfo";

// mountinfo writes blanks, tabs, line feeds and backslashes in names as \ooo.
std::string unescapeOctal(const std::string& text) {
  std::string out;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const auto digit = [&](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '7'; };
    // For example, "my\040disk" gives 0 * 64 + 4 * 8 + 0 = 32, a blank. A backslash without three
    // octal digits after it is copied as it stands, and digit() checks the bound, so a text ending
    // in a backslash is not read past its end.
    if (text[k] == '\\' && digit(k + 1) && digit(k + 2) && digit(k + 3)) {
      out += static_cast<char>((text[k + 1] - '0') * 64 + (text[k + 2] - '0') * 8 + (text[k + 3] - '0'));
      k += 3;
    } else {
      out += text[k];
    }
  }
  return out;
}

}  // namespace

// Unescaping has to follow the split into fields, or a blank in a name would cut it short. Lines
// with fewer than five fields are skipped, and two mounts on the same point count as one.
std::set<std::string> mountPointsOf(const std::string& mountInfo) {
  std::set<std::string> points;
  std::istringstream lines(mountInfo);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    if (fields >> id >> parent >> device >> root >> point) points.insert(unescapeOctal(point));
  }
  return points;
}

FrontEndWindowProcedure::FrontEndWindowProcedure(FrontEndWindows& windows, SkinInterface& surface, Seams seams)
    : windows_(windows), surface_(surface), seams_(std::move(seams)) {
  if (!seams_.now) seams_.now = [] { return tnv::platform::monotonicMs(); };
  if (!seams_.raise) seams_.raise = [](SkinTopWindow* w) { w->raise(); };
  // With an injected table no file is watched and mountFd_ stays -1, so checkMountTable has to be
  // called from outside.
  if (!seams_.readMountTable) {
    seams_.readMountTable = [] { return readFileToString(kMountTable); };
    // The kernel marks the table's file exceptional when a mount comes or goes.
    mountFd_ = ::open(kMountTable, O_RDONLY | O_CLOEXEC);
    if (mountFd_ >= 0) {
      mountNotifier_ = std::make_unique<QSocketNotifier>(mountFd_, QSocketNotifier::Exception);
      QObject::connect(mountNotifier_.get(), &QSocketNotifier::activated, this, [this] {
        ::lseek(mountFd_, 0, SEEK_SET);
        char buffer[4096];
        while (::read(mountFd_, buffer, sizeof buffer) > 0) {
        }
        checkMountTable();
      });
    }
  }
  // The starting point for comparisons: what is mounted already is not announced as arrived.
  mounts_ = mountPointsOf(seams_.readMountTable());
  if (!seams_.openDeviceEvents)
    seams_.openDeviceEvents = []() -> std::unique_ptr<tnv::platform::DeviceEventSource> {
      return std::make_unique<tnv::platform::DeviceNodeWatch>(std::vector<std::string>{"sound", "hidraw", "usb"});
    };
  deviceEvents_ = seams_.openDeviceEvents();
  if (deviceEvents_ && deviceEvents_->fd() >= 0) {
    deviceNotifier_ = std::make_unique<QSocketNotifier>(deviceEvents_->fd(), QSocketNotifier::Read);
    QObject::connect(deviceNotifier_.get(), &QSocketNotifier::activated, this, [this] { readDeviceEvents(); });
  }
}

FrontEndWindowProcedure::~FrontEndWindowProcedure() {
  // Each notifier goes before the descriptor it watches is closed.
  deviceNotifier_.reset();
  deviceEvents_.reset();
  mountNotifier_.reset();
  if (mountFd_ >= 0) ::close(mountFd_);
}

void FrontEndWindowProcedure::watchWindows() {
  for (const auto& w : windows_.windows()) w->installEventFilter(this);
}

bool FrontEndWindowProcedure::eventFilter(QObject* watched, QEvent* event) {
  // A window being destroyed is a plain QWidget by now (it is hidden on its way out): not ours.
  auto* window = dynamic_cast<SkinTopWindow*>(watched);
  if (!window) return false;
  // A click on a window that has not the focus restacks before the click acts. X hands the
  // activation over after the click, by which time the click's action may have shown another
  // window (the video output over the whole monitor), which the late restack would bury.
  if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
    if (QApplication::activeWindow() != window) focusGained(window);
  if (event->type() == QEvent::WindowActivate) focusGained(window);
  if (event->type() == QEvent::WindowDeactivate) {
    // Null, or a window not in the list, means that the focus has left the skin's windows; ours
    // then stays null.
    QWidget* gaining = QApplication::activeWindow();
    SkinTopWindow* ours = nullptr;
    for (const auto& w : windows_.windows())
      if (w.get() == gaining) ours = w.get();
    focusLost(window, ours);
  }
  return false;
}

// The counter stays at 1 until focusLost clears it, so the activation that follows a click finds
// the work done.
void FrontEndWindowProcedure::focusGained(SkinTopWindow* window) {
  if (focusCounter > 0 || restoring) return;
  focusCounter = 1;
  for (const auto& w : windows_.windows()) {
    if (w.get() != window) {
      if (w->isVisible()) seams_.raise(w.get());
      continue;
    }
    if (!w->isVisible()) {
      // A hidden window gives the latch back, so that its next gain restacks again.
      focusCounter = 0;
      continue;
    }
    SkinWindow* skinWindow = w->window();
    if (Skin* skin = skinWindow->skin) {
      skin->activeWindow = skinWindow;
      skin->activePlayer = w->slot();
    }
    // The saved object comes back only where none has the focus now.
    if (!skinWindow->focusedObject[0]) skinWindow->focusedObject[0] = skinWindow->savedFocusedObject[0];
  }
  // Last, so that it ends above the others.
  seams_.raise(window);
}

void FrontEndWindowProcedure::focusLost(SkinTopWindow*, SkinTopWindow* gaining) {
  // Focus passing to another of our windows must not restack them all again.
  focusCounter = gaining ? 1 : 0;
}

void FrontEndWindowProcedure::deviceChanged(const void* window, DeviceChange change, const std::string& mountPoint) {
  const double now = seams_.now();
  // After a change handled at 100000 ms, one for another window is dropped up to and including
  // 105000 ms. A dropped change returns before the fields below are set, so it does not prolong
  // the quiet time. deviceChangeSeen_ lets the first change through whatever the clock says.
  if (deviceChangeSeen_ && now - lastDeviceChangeMs_ <= kDeviceChangeQuietMs && window != lastDeviceWindow_) return;
  deviceChangeSeen_ = true;
  lastDeviceWindow_ = window;
  lastDeviceChangeMs_ = now;
  if (change == DeviceChange::NodesChanged) {
    const int option = surface_.getValueId("option");
    for (const char* name : {"MidiReconnect", "DeviceChanged"}) {
      surface_.executeActionByName(option, name, 0, 0, 1);
      surface_.executeActionByName(option, name, 0, 1, 1);
    }
    return;
  }
  std::string text = change == DeviceChange::Arrived ? "arrived||" : "removed||";
  text += mountPoint;
  // "/media/u/STICK" gains a slash, while the root "/" keeps its single one.
  if (text.back() != '/') text += '/';
  surface_.executeActionByName(kDriveChangeValue, text, 0, 0, 1);
  surface_.executeActionByName(kDriveChangeValue, text, 0, 1, 1);
}

// Points are reported one by one under the same window, so the quiet time cannot drop the second
// because of the first. New points come before vanished ones. The new table is kept even where
// deviceChanged ignored a point, so that point is not reported again by the next check.
void FrontEndWindowProcedure::checkMountTable() {
  const std::set<std::string> now = mountPointsOf(seams_.readMountTable());
  const void* main = windows_.mainWindow();
  for (const std::string& point : now)
    if (!mounts_.count(point)) deviceChanged(main, DeviceChange::Arrived, point);
  for (const std::string& point : mounts_)
    if (!now.count(point)) deviceChanged(main, DeviceChange::Removed, point);
  mounts_ = now;
}

}  // namespace deckcore

namespace deckcore {

void FrontEndWindowProcedure::readDeviceEvents() {
  if (!deviceEvents_) return;
  bool nodes = false;
  // Events with other actions, such as "change", are taken from the source too but start nothing.
  for (const tnv::platform::DeviceEvent& event : deviceEvents_->takeEvents())
    nodes = nodes || event.action == "add" || event.action == "remove";
  if (nodes) deviceChanged(windows_.mainWindow(), DeviceChange::NodesChanged, std::string());
}

}  // namespace deckcore
