#pragma once
// Test support: a control surface that records what reaches the application, over machine
// facts the test sets (clock, work area, cursor, battery, clock format).
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "devices/skin_interface.h"

namespace deckcore::testing {

class FakeSurfaceSystem : public SurfaceSystem {
 public:
  double now() override { return time; }
  bool workAreaAt(int, int, MonitorRect& area) override {
    area = workArea;
    return hasWorkArea;
  }
  bool cursorPosition(float& x, float& y) override {
    x = cursorX;
    y = cursorY;
    return true;
  }
  double batteryStatus() override { return battery; }
  bool twelveHourClock() override { return twelveHour; }
  void localTime(int& h, int& m) override {
    h = hour;
    m = minute;
  }

  bool openUrl(const std::string& url) override {
    openedUrls.push_back(url);
    return true;
  }
  bool showFolder(const std::string& folder) override {
    shownFolders.push_back(folder);
    return true;
  }
  bool openFile(const std::string& path) override {
    openedFiles.push_back(path);
    return true;
  }
  void setCursorShape(CursorShape shape) override { cursorShapes.push_back(shape); }

  std::vector<std::string> openedUrls;
  std::vector<std::string> shownFolders;
  std::vector<std::string> openedFiles;
  std::vector<CursorShape> cursorShapes;
  double time = 1000;
  MonitorRect workArea{0, 0, 1280, 680};
  bool hasWorkArea = true;
  float cursorX = 0, cursorY = 0;
  double battery = 1.0;
  bool twelveHour = false;
  int hour = 13, minute = 5;
};

// One button action that reached the application.
struct RecordedAction {
  int valueId;
  std::string specifier;
  int player;
  int released;
  std::thread::id thread;
};

// Answers application words of its own ("play", "stop", "volume", "bpm", "timeremaining" and
// any word added with addWord) from a table of values, runs "executescript" buttons as a skin
// window would, and records button actions and log lines.
class RecordingSkinInterface : public SkinInterface {
 public:
  explicit RecordingSkinInterface(SurfaceSystem* system = nullptr);

  // A word of the application with an id from 100 up.
  int addWord(const std::string& word);
  // The table value of an application word for a player (state: value > 0).
  void set(const std::string& word, int player, double value, const std::string& specifier = "");
  double tableValue(const std::string& word, int player, const std::string& specifier = "") const;
  // Actions on one application word, in order.
  std::vector<RecordedAction> actionsOn(const std::string& word) const;

  int getValueId(const std::string& word) override;
  bool getState(int valueId, const std::string& specifier, int player, SkinWindow* window) override;
  double getValue(int valueId, const std::string& specifier, int player) override;
  double getMaximum(int valueId, const std::string& specifier, int player) override;
  void setValue(int valueId, const std::string& specifier, int player, double value) override;
  void executeAction(SkinObject* object, float x, float y, int kind, int button, int keyFlags, SkinWindow* window,
                     int playerIndex, int released) override;
  void log(const std::string& text) override { logLines.push_back(text); }

  // Recorded actions then also run as the base runs them.
  bool runBaseActions = false;
  std::vector<RecordedAction> actions;
  std::vector<std::string> logLines;
  // Values set: (id, specifier, player, value).
  std::vector<std::tuple<int, std::string, int, double>> sets;

 private:
  std::map<std::string, int> words_;
  std::map<std::tuple<int, std::string, int>, double> values_;
};

}  // namespace deckcore::testing
