#pragma once
// What the front end's windows do beyond their own input: the skin's windows stay stacked
// together when one of them gains the focus (the others raised without activation, then it), and
// device changes become skin actions: a mount point that appears or goes runs value 20 with
// "arrived||" or "removed||" and the mount point ending in "/" (press, then release); a change of
// device nodes runs the options "MidiReconnect" and "DeviceChanged". A change within 5000 ms of
// the last handled one that reaches another window is ignored. Linux has no query-remove, so an
// unmount counts as removed. Device nodes are watched through the device manager's events for
// sound cards, HID and USB devices: a batch of events holding an addition or a removal is one
// change of device nodes (a plugged-in controller sends several at once).
//
// Threads: the window thread only; the mount table's and the device events' watches are socket
// notifiers on it.
#include <QObject>
#include <QSocketNotifier>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "platform/system/device_watch.h"

namespace deckcore {

class FrontEndWindows;
class SkinInterface;
class SkinTopWindow;

class FrontEndWindowProcedure : public QObject {
 public:
  enum class DeviceChange { Arrived, Removed, NodesChanged };
  struct Seams {
    std::function<double()> now;                    // timeGetExactTime
    std::function<void(SkinTopWindow*)> raise;      // raise without activation
    std::function<std::string()> readMountTable;    // /proc/self/mountinfo's text
    // The device events' source; none given: the device manager's for "sound", "hidraw", "usb".
    std::function<std::unique_ptr<tnv::platform::DeviceEventSource>()> openDeviceEvents;
  };
  static constexpr double kDeviceChangeQuietMs = 5000;

  FrontEndWindowProcedure(FrontEndWindows& windows, SkinInterface& surface, Seams seams = {});
  ~FrontEndWindowProcedure() override;

  // Watches every current window's activation (again after windows were made).
  void watchWindows();
  // The mount table's change notification: compares with the last table read.
  void checkMountTable();
  // The device events' notification: the waiting events, one node change when any was an
  // addition or a removal.
  void readDeviceEvents();

  void focusGained(SkinTopWindow* window);
  void focusLost(SkinTopWindow* window, SkinTopWindow* gaining);
  void deviceChanged(const void* window, DeviceChange change, const std::string& mountPoint);

  int focusCounter = 0;     // above 0: a focus gain does not restack
  bool restoring = false;   // set while the windows come back from minimised

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  FrontEndWindows& windows_;
  SkinInterface& surface_;
  Seams seams_;
  const void* lastDeviceWindow_ = nullptr;
  double lastDeviceChangeMs_ = 0;
  bool deviceChangeSeen_ = false;
  std::set<std::string> mounts_;
  int mountFd_ = -1;
  std::unique_ptr<QSocketNotifier> mountNotifier_;
  std::unique_ptr<tnv::platform::DeviceEventSource> deviceEvents_;
  std::unique_ptr<QSocketNotifier> deviceNotifier_;
};

// The mount points of a mount table's text (/proc/self/mountinfo's fifth field, escapes undone).
std::set<std::string> mountPointsOf(const std::string& mountInfo);

}  // namespace deckcore
