/*
 * Picks the skin file, works out the scale it is drawn at, and keeps a set of top-level windows in
 * step with the skin's shown states. The scale is computed from plain screen facts, so it can be
 * worked out without a real screen. The window set points into the current skin, so a swap has to
 * destroy the windows before the old skin is freed, then lay out the new skin and build its
 * windows.
 */
#include "frontend/frontend_windows.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include "devices/skin_interface.h"
#include "frontend/turnova.h"
#include "frontend/video_output_window.h"
#include "skin/skin.h"
#include "skin/skin_top_window.h"
#include "utils/files.h"
#include "utils/paths.h"

namespace deckcore {

// Each candidate is tested on disk except the last, which is returned unchecked, so the caller may
// get a path that does not exist. A .zip is looked for only in the user's folder.
std::string chooseSkinFile(Turnova& app) {
  const auto in = [](const std::string& folder, const std::string& name, const char* extension) {
    return joinPath(joinPath(folder, "skins"), name + extension);
  };
  std::string path = in(app.userDataFolder, app.skinName, ".xml");
  if (fileOrFolderExists(path)) return path;
  path = in(app.userDataFolder, app.skinName, ".zip");
  if (fileOrFolderExists(path)) return path;
  path = in(app.applicationFolder, app.skinName, ".xml");
  if (fileOrFolderExists(path)) return path;
  app.skinName = app.defaultSkinName;
  path = in(app.applicationFolder, app.skinName, ".xml");
  if (fileOrFolderExists(path)) return path;
  app.skinName = "orvane";
  return in(app.applicationFolder, app.skinName, ".xml");
}

double skinScaleFor(const ScreenFacts& screen, int designWidth, int designHeight, double skinResize) {
  const double r = skinResize;
  if (r > 0.05) return r;
  // Without these width checks a zero design width would be divided by, and an unknown work area
  // would give a scale of 0.
  if (r == 0.05 || designWidth <= 0 || screen.workWidth <= 0) return 1.0;
  const double w = screen.workWidth, W = designWidth;
  if (std::abs(r + 2) < 0.1) return w / W;
  if (std::abs(r + 1) >= 0.1) return 1.0;
  const double d = screen.dotsPerInch > 0 ? screen.dotsPerInch / 96.0 : 1.0;
  double s = W > w ? w / W : 1.0;
  // With a 1200 wide skin, a 1920 work area and 144 dpi, d is 1.5 and 1800 fits, so s is 1.5. At
  // 192 dpi 2400 does not fit and s stays 1.0, which lets the enlargement below apply.
  if (d > s && w >= W * d) s = d;
  // A screen well larger than the skin gets it enlarged to fit, as the main program does; a
  // gain below 18 % is not worth the blur.
  if (s == 1.0 && screen.monitorHeight > 0 && designHeight > 0) {
    const double fit = std::min(w / W, double(screen.monitorHeight) / designHeight);
    if (fit >= 1.18) s = fit;
  }
  // Runs last because the steps above may overshoot the height: 800 high at 1.5 is 1200, so a 1080
  // monitor brings s down to 1.35.
  if (screen.monitorHeight > 0 && designHeight * s > screen.monitorHeight) s = double(screen.monitorHeight) / designHeight;
  return s;
}

FrontEndWindows::FrontEndWindows(Skin*& skin, SkinInterface& surface, std::string titleText, QIcon icon)
    : skin_(skin), surface_(surface), titleText_(std::move(titleText)), icon_(std::move(icon)) {}

FrontEndWindows::~FrontEndWindows() { destroyAll(); }

void FrontEndWindows::createMissingWindows() {
  surface_.windowChanged = false;
  if (!skin_) return;
  for (const auto& w : skin_->windows) {
    for (int slot = 0; slot < 4; ++slot) {
      const bool has = std::any_of(windows_.begin(), windows_.end(), [&](const auto& top) {
        return top->window() == w.get() && top->slot() == slot;
      });
      // Skipping showings that already have a window makes repeated calls harmless. A showing that
      // is now hidden keeps its window.
      if (has || !w->states[static_cast<std::size_t>(slot)].shown) continue;
      windows_.push_back(std::make_unique<SkinTopWindow>(skin_, w.get(), slot));
      if (w->name == "main") main_ = windows_.back().get();
    }
  }
}

void FrontEndWindows::refreshMainWindow() {
  createMissingWindows();
  main_ = nullptr;
  for (const auto& top : windows_)
    if (top->window()->name == "main") main_ = top.get();
  if (!main_) return;
  if (!icon_.isNull()) main_->setWindowIcon(icon_);
  // The mark a second start looks for.
  main_->setProperty(titleText_.c_str(), 1);
  surface_.ownerWindow = main_;
}

void FrontEndWindows::destroyAll() {
  // The list is emptied before any window is destroyed, so code reached from a window's destructor
  // finds no half-destroyed entries and no main window.
  std::vector<std::unique_ptr<SkinTopWindow>> old;
  old.swap(windows_);
  main_ = nullptr;
  old.clear();
}

bool FrontEndWindows::swapPendingSkin(std::unique_ptr<Skin>& owned, Skin*& pending,
                                      const std::function<void()>& relayout) {
  if (!pending) return false;
  destroyAll();
  std::unique_ptr<Skin> old = std::move(owned);
  owned.reset(pending);
  pending = nullptr;
  // skin_ is a reference, so this also changes the caller's own pointer.
  skin_ = owned.get();
  surface_.skin = owned.get();
  old.reset();
  if (relayout) relayout();
  refreshMainWindow();
  return true;
}

void FrontEndWindows::draw() {
  for (const auto& top : windows_) top->update();
}

}  // namespace deckcore

namespace deckcore {

namespace {
ScreenFacts primaryScreenFacts() {
  ScreenFacts facts;
  // With no primary screen the defaults stay, and the zero work width makes automatic scaling
  // yield 1.0.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    facts.workWidth = screen->availableGeometry().width();
    facts.monitorHeight = screen->geometry().height();
    facts.dotsPerInch = screen->logicalDotsPerInchX();
  }
  return facts;
}
}  // namespace

void Turnova::applySkinScale() {
  // The browser's boxes are made again for the new layout, once the refill has stopped.
  forgetBrowserBoxes();
  if (!skin) return;
  const ScreenFacts facts = screenFacts ? screenFacts() : primaryScreenFacts();
  skin->setScale(skinScaleFor(facts, skin->resolutionWidth, skin->resolutionHeight, skinResize));
  createVideoOutputWindow(true);
  browserReady = true;
}

void Turnova::createVideoOutputWindow(bool hide) {
  if (!skin) return;
  deckcore::createVideoOutputWindow(*skin, hide, monitors ? monitors : [](int n, MonitorRect& rect) {
    return getMonitorRect(n, rect, false);
  });
}

}  // namespace deckcore
