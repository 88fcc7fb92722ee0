#pragma once
// The second front end's top-level windows: one SkinTopWindow for every present showing of every
// skin window (skin window, player slot), the main window among them, and the start-up choice of
// the skin file with its fallbacks.
//
// Threads: the window thread only.
#include <QIcon>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace deckcore {

class Skin;
class SkinInterface;
class SkinTopWindow;
class Turnova;

// The skin file to load: the user's .xml, the user's .zip, the program's .xml, then the default
// skin and "orvane" (the skin setting follows each fallback).
std::string chooseSkinFile(Turnova& app);

// Whether the skin shows windows of its own but none named "main": nothing would close the
// program, so such a skin is not shown (a skin that shows no window at all is an error of its own).
bool showsWindowsButNoMain(const Skin& skin);

// The skin's scale for the screen from SKINRESIZE r: above 0.05 r itself; near -1 automatic (the
// design width fitted into the work area, the screen's dots per inch above 96 when it fits, then
// the monitor's height); near -2 the work area's width; else 1.0, also without a work area.
struct ScreenFacts {
  int workWidth = 0;      // 0: no work area known
  int monitorHeight = 0;  // 0: not known
  double dotsPerInch = 96;
};
double skinScaleFor(const ScreenFacts& screen, int designWidth, int designHeight, double skinResize);

class FrontEndWindows {
 public:
  FrontEndWindows(Skin*& skin, SkinInterface& surface, std::string titleText, QIcon icon);
  ~FrontEndWindows();

  // A window for every present showing that has none yet; clears the windows-missing flag.
  void createMissingWindows();
  // Finds the main window again, gives it the icons and the instance mark, and creates the
  // windows of the current skin.
  void refreshMainWindow();
  void destroyAll();
  void draw();
  // Between two frames: the pending skin replaces the owned one. The old skin's windows go
  // first, the old skin is freed once nothing draws it, `relayout` lays the new one out, then the
  // new main window is found and marked and the new windows made. False when none was pending.
  bool swapPendingSkin(std::unique_ptr<Skin>& owned, Skin*& pending, const std::function<void()>& relayout);

  const std::vector<std::unique_ptr<SkinTopWindow>>& windows() const { return windows_; }
  SkinTopWindow* mainWindow() const { return main_; }

 private:
  Skin*& skin_;
  SkinInterface& surface_;
  std::string titleText_;
  QIcon icon_;
  std::vector<std::unique_ptr<SkinTopWindow>> windows_;
  SkinTopWindow* main_ = nullptr;
};

}  // namespace deckcore
