#pragma once
// The background worker's progress on the front end's dock or task-bar entry, where the desktop
// shows one: Linux docks and task bars read the launcher-entry signal
// (com.canonical.Unity.LauncherEntry.Update, with "progress" and "progress-visible") on the D-Bus
// session bus, for the program's desktop file. Without a session bus nothing is sent.
//
// Threads: built, called and deleted on one thread (the front end's window thread). The bus is
// joined on a thread of its own, so a slow bus never holds the window thread; what is set before
// the bus is joined is sent once it is.
#include <memory>
#include <string>
#include <thread>

#include "frontend/frame_loop.h"

namespace deckcore {

class LauncherEntryProgress : public TaskbarProgress {
 public:
  // address: a D-Bus address; empty: no bus, every call does nothing.
  explicit LauncherEntryProgress(const std::string& address);
  ~LauncherEntryProgress() override;
  LauncherEntryProgress(const LauncherEntryProgress&) = delete;
  LauncherEntryProgress& operator=(const LauncherEntryProgress&) = delete;

  void setNormal() override;
  void setNoProgress() override;
  void setValue(int done, int total) override;

  // The session bus of the environment: DBUS_SESSION_BUS_ADDRESS, else the user's bus socket in
  // XDG_RUNTIME_DIR; empty when there is neither.
  static std::string sessionBusAddress();

  static constexpr const char* kAppUri = "application://turnova-fe.desktop";

 private:
  struct Link;
  void show(double progress, bool visible);
  std::shared_ptr<Link> link_;
  std::thread joiner_;
  double progress_ = 0;
};

}  // namespace deckcore
