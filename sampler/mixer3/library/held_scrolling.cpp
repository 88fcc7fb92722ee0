// Moving through the playlist window's lists without the scroll bars: held scrolling of the
// active list, timed by the main loop's frames on the program's clock; the mouse wheel through
// one application event filter while a list has the focus, for the wheel over the playlist
// window (whole notches of angleDelta); and
// the controller commands that walk the folder tree and the file list as one list.
// User-interface thread only.
#include <QCoreApplication>
#include <QEvent>
#include <QWheelEvent>
#include <QWidget>

#include <cmath>
#include <cstdlib>

#include "library/playlist_window.h"
#include "shell/exact_time.h"

namespace turnova::frmPlaylist {
namespace {

constexpr double kStepMs = 75.0;
constexpr double kRepeatDelayMs = 190.0;
constexpr double kHeadStartMs = 10.0;
constexpr int kMostSteps = 30;
constexpr int kRowsForTwoLines = 40;
constexpr int kNotch = 120;  // angleDelta of one wheel notch

double scrollNextTime = 0.0;
QString scrollAction;
int wheelRemainder = 0;  // angleDelta short of a whole notch (touchpads send small amounts)

class WheelFilter final : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Wheel || !ActiveListBox) return QObject::eventFilter(watched, event);
    // Qt sends the wheel to the widget under the mouse: over the playlist window it walks the
    // list with the focus, over a deck or the mixer it stays that window's own.
    const auto* target = qobject_cast<const QWidget*>(watched);
    if (!target || target->window() != ActiveListBox->window()) return QObject::eventFilter(watched, event);
    playlistWheel(static_cast<QWheelEvent*>(event)->angleDelta().y());
    return true;
  }
};
WheelFilter* wheelFilter = nullptr;
bool wheelHooked = false;

}  // namespace

void handleScroll(const QString& word, bool release, float multiplier) {
  if (release) {
    scrollSpeed = 0;
    return;
  }
  scrollSpeed = multiplier > 0 ? kStepMs / multiplier : kStepMs;
  scrollAction = word;
  scrollNextTime = exactTimeMs() - kHeadStartMs;
  handleScrolling();
  scrollNextTime = exactTimeMs() + kRepeatDelayMs;
}

void handleScrolling() {
  const double now = exactTimeMs();
  if (scrollSpeed <= 0 || now <= scrollNextTime) return;
  int steps = static_cast<int>(std::nearbyint((now - scrollNextTime) / scrollSpeed));
  if (steps < 1) steps = 1;
  if (steps > kMostSteps) {
    steps = kMostSteps;
    scrollNextTime = now;
  }
  for (int i = 0; i < steps; ++i) {
    CustomListBox* list = ActiveListBoxNb > 0 ? ActiveListBox : nullptr;
    if (!list) break;
    if (scrollAction == QLatin1String("pl_active_scrollup")) list->scrollUp();
    else if (scrollAction == QLatin1String("pl_active_scrolldown")) list->scrollDown();
  }
  scrollNextTime += scrollSpeed;
}

void hookPlaylistWheel() {
  if (wheelHooked || !QCoreApplication::instance()) return;
  if (!wheelFilter) wheelFilter = new WheelFilter;  // lives as long as the program
  QCoreApplication::instance()->installEventFilter(wheelFilter);
  wheelHooked = true;
  ++wheelFilterInstalls;
}

void unhookPlaylistWheel() {
  if (!wheelHooked) return;
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(wheelFilter);
  wheelHooked = false;
  wheelRemainder = 0;
}

bool playlistWheelHooked() { return wheelHooked; }

void playlistWheel(int angleDelta) {
  if (!ActiveListBox) return;
  wheelRemainder += angleDelta;
  while (std::abs(wheelRemainder) >= kNotch) {
    const bool towardsUser = wheelRemainder < 0;
    wheelRemainder += towardsUser ? kNotch : -kNotch;
    const int lines = ActiveListBox->NumberOfItems > kRowsForTwoLines ? 2 : 1;
    for (int i = 0; i < lines; ++i) towardsUser ? ActiveListBox->MoveDown() : ActiveListBox->MoveUp();
  }
}

namespace {

// Which of the two lists the browse commands step, switching to the other one when the press
// comes at the edge of the current one.
CustomListBox& browseTarget(bool release, bool atTop) {
  CustomListBox& current = ActiveBrowseBox == 2 ? LB2() : LB3();
  const int row = current.getSelectedItem(1);
  const bool atEdge = atTop ? row == 1 : row == current.NumberOfItems;
  if (!release && atEdge) {
    ActiveBrowseBox = ActiveBrowseBox == 2 ? 3 : 2;
    return ActiveBrowseBox == 2 ? LB2() : LB3();
  }
  return current;
}

}  // namespace

void ScrollUpBrowseBoth(bool release) { browseTarget(release, true).scrollUp2(release, 1.0f); }

void ScrollDownBrowseBoth(bool release) { browseTarget(release, false).scrollDown2(release, 1.0f); }

void SelectBrowseBoth() {
  if (ActiveBrowseBox == 2) {
    loadSongFromPlaylist(1, QString(), -1);
    return;
  }
  LB3_DoubleClick(LB3().getSelectedItem(1));
  ActiveBrowseBox = 2;
}

}  // namespace turnova::frmPlaylist
