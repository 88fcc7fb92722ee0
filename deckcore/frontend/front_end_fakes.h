#pragma once
// Recording fakes of what the application object calls (front_end_operations.h,
// controller_devices.h), for the front end's tests: each call is noted in order, answers are
// set by the test.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "frontend/controller_devices.h"
#include "frontend/front_end_operations.h"

namespace deckcore::test {

class RecordingFrontEndOperations : public FrontEndOperations {
 public:
  void createDecks() override;
  void deleteDecks() override;
  bool deckHasTrack(int deck) override;
  void loadTrack(int deck, const std::string& path, bool withoutAsking, bool forceStreaming) override;
  void setTempoControl(int deck, bool on) override;
  std::string defaultOutputDeviceName() override { return defaultOutput; }
  std::string defaultInputDeviceName() override { return defaultInput; }
  std::string inputDeviceName(int index) override;
  void stopAudio(bool keepRecording) override;
  void startWorker(const std::string& tasks) override;
  std::string unfinishedTasks() override { return pendingTasks; }
  void stopWorker() override;
  void startStressTest() override;
  void openLightShowListener(const std::string& address, int port, const std::string& token) override;
  void closeLightShowListener() override;
  void addToPlaylist(int tab, const std::string& path, int index) override;
  void openPlaylist(int tab, const std::string& path) override;
  int fillControllerList() override;
  void applySkinScale() override;
  void requestQuit() override;
  void clearNowPlaying() override;

  std::vector<std::string> calls;
  std::string defaultOutput, defaultInput;
  std::vector<std::string> inputDevices;
  std::string pendingTasks;
  bool loaded[4] = {};  // a deck holds a track once loadTrack reached it
  int listeners = 0;    // listeners open now
  std::string listenerToken;
  int stressTests = 0;
};

class FakeControllerDevice : public ControllerDevice {
 public:
  bool isConnected() const override { return connected; }
  DeviceKind kind() const override { return deviceKind; }
  std::string inputDeviceName() const override { return name; }
  std::string deviceNumber() const override { return number; }
  void setPlayerMap(int player, int deck) override { map[player] = deck; }
  int playerMap(int player) const override { return map.count(player) ? map.at(player) : -1; }
  bool selectTab(const std::string& tab, int player) override;
  bool isTabSelected(const std::string& tab, int player) override { return tabsShown.count(tab + "/" + std::to_string(player)) > 0; }
  // Noted in tabsSelected as "hold tab/player/released/hold".
  bool selectTabTemporary(int player, const std::string& tab, bool released, double hold) override;
  void disconnect() override;
  HIDDevice* description() override { return loaded; }

  std::string descriptionPath, name, number;
  HIDDevice* loaded = nullptr;  // what description() gives
  bool connected = false;
  DeviceKind deviceKind = DeviceKind::Midi;
  std::map<int, int> map;
  std::vector<std::string> tabsSelected;  // "tab/player"
  std::set<std::string> tabsShown;         // "tab/player": what isTabSelected answers yes to
  std::vector<std::string>* log = nullptr;
};

class FakeControllerDevices : public ControllerDevices {
 public:
  bool isAvailable(const std::string& deviceNumber, const std::string& deviceName) override;
  std::unique_ptr<ControllerDevice> open(const std::string& descriptionPath, const std::string& deviceNumber,
                                         const std::string& deviceName) override;

  std::set<std::string> present;   // device names plugged in
  std::set<std::string> refusing;  // device names whose connect fails
  std::map<std::string, DeviceKind> kinds;
  std::vector<std::string> log;    // "open <path>", "disconnect <name>"
};

}  // namespace deckcore::test
