/*
 * Lays out the windows in an order that matters, because later places are computed from windows
 * already moved: deck 1 mirrors deck 0's left gap, an effect window hangs under its deck, and the
 * playlist goes below deck 0. Places from the skin are offsets from the work area's top left
 * corner; startPosition decides whether the skin gives one or a fixed place is used instead.
 */
#include "shell/default_positions.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cstdint>

#include "platform/system/monitors.h"
#include "shell/app_globals.h"
#include "shell/shell_windows.h"
#include "shell/switches.h"
#include "skin/skin.h"
#include "skin/skin_numbers.h"

namespace turnova {
namespace {

// A start position the skin gives for an instance; false when it gives none (a window the
// skin has not read gives none).
bool startPosition(const CSkinWindow& window, int instance, int& x, int& y) {
  if (!window.initialized) return false;
  // Starting at -1 makes a coordinate that getStartPos leaves alone count as not given, while 0 is
  // a real place. The outputs are written even when the result is false, so use them only on true.
  std::int32_t sx = -1, sy = -1;
  window.getStartPos(instance, sx, sy);
  x = sx;
  y = sy;
  return sx >= 0 && sy >= 0;
}

QWidget* deckWindow(int deck) { return deck < deckForms.size() ? deckForms[deck] : nullptr; }

// Objects on the first tab of the first tab group of the skin's player window.
int playerTabObjectCount(const CSkinWindow& player) {
  if (player.getNbTabGroups() < 1) return 0;
  const auto& group = player.getTabGroup(1);
  return group && group->getNbTabs() >= 1 && group->getTab(1) ? group->getTab(1)->getNbObjs() : 0;
}

}  // namespace

void InitDefaultPositions(bool position, bool show, bool keepHidden) {
  currentLocation = QStringLiteral("InitDefaultPositions");
  if (!appSkin) appSkin = new CSkin();
  const CSkin& skin = *appSkin;
  tnv::platform::ScreenRect work, screen;
  // Without both rectangles no window is touched, though an empty skin may already have been
  // created above.
  if (!tnv::platform::monitorRect(-1, true, work) || !tnv::platform::monitorRect(-1, false, screen)) return;
  const int screenWidth = screen.right - screen.left;
  int x = 0, y = 0;

  QWidget* main = frmMain();
  if (position && main) {
    if (startPosition(skin.Main, 0, x, y))
      main->move(work.left + x, work.top + y);
    else
      main->move((screenWidth - main->width()) / 2, work.top + 17);
  }
  if (show && main) main->show();

  const int players = skin.nrOfPlayers;
  const int tabObjects = playerTabObjectCount(skin.player);
  for (int n = 0; n < 4; ++n) {
    QWidget* deck = deckWindow(n);
    QWidget* fx = fxForm(n);
    if (!deck || !fx) continue;
    if (position) {
      if (startPosition(skin.player, n, x, y)) {
        deck->move(work.left + x, work.top + y);
      } else if (n == 0) {
        deck->move(work.left + 9, work.top + 5);
      } else if (n == 1) {
        const QWidget* deck0 = deckWindow(0);
        // Needs deck 0 in place already. With work.right 1920, width 500 and deck 0 at x 49, this
        // gives 1371, leaving 49 pixels on the right too.
        deck->move(work.right - deck->width() - deck0->x(), work.top + 5);
      } else if (n == 2) {
        // Leaves room for the effect window below: 1080 - 5 - 120 - 300 = 655, so the effect
        // window spans 955 to 1075.
        deck->move(work.right - deck->width(), work.bottom - 5 - fx->height() - deck->height());
      }
    }
    // Under its deck: the deck's place already counts the work area.
    if (startPosition(skin.fx, n, x, y))
      fx->move(work.left + x, work.top + y);
    else
      fx->move(deck->x(), deck->y() + deck->height());
    if (!show) continue;
    // A two-player skin uses decks 0 and 1; deck 2 joins them only when the player tab has
    // objects, fourDecks is set and keepHidden is not.
    const bool inUse = n < players || (n == 2 && tabObjects > 0 && fourDecks && !keepHidden);
    if (inUse) {
      if (tabObjects < 1) {
        deck->hide();
      } else {
        deck->show();
        RedrawDeck(n, false);
      }
      if (skin.showEffects && showEffectWindows) {
        fx->show();
        RedrawFX(n, false);
      } else {
        fx->hide();
      }
    } else if (!keepHidden) {
      deck->hide();
      fx->hide();
    }
  }

  // Extra skin windows: the host's tag holds the skin window number in its first two
  // characters and the instance in its last one.
  for (int host = 4; host < deckForms.size(); ++host) {
    QWidget* w = deckForms[host];
    const QString tag = w ? w->property("tag").toString() : QString();
    if (tag.size() <= 1) continue;
    // Tag "02|1" gives window 2, instance 1. Window numbers count from 1, instances from 0.
    const int number = toInt32(leadingNumber(tag.left(2)));
    const int instance = toInt32(leadingNumber(tag.right(1)));
    if (number < 1 || number > skin.getNbWindows()) continue;
    const CSkinWindow* window = skin.getWindow(number);
    if (window->background && window->background->right > 0 && window->background->bottom > 0)
      w->resize(window->background->right, window->background->bottom);
    if (position && instance >= 0 && instance < 5) {
      std::int32_t sx = 0, sy = 0;
      window->getStartPos(instance, sx, sy);
      w->move(work.left + sx, work.top + sy);
    }
  }

  // Must follow the deck loop, which hides effect window 0 for a skin without players unless
  // keepHidden is set.
  if (players == 0 && skin.showEffects && show && showEffectWindows && main) {
    QWidget* fx = fxForm(0);
    fx->move(main->x(), main->y() + main->height());
    fx->show();
    RedrawFX(0, false);
  }

  QWidget* playlist = frmPlaylistWindow();
  if (position && playlist) {
    int left, top;
    if (startPosition(skin.playlist, 0, x, y)) {
      top = work.top + y;
      left = work.left + x;
    } else {
      const QWidget* deck0 = deckWindow(0);
      top = deck0 ? deck0->y() + deck0->height() + 15 : work.top;
      left = deck0 ? deck0->x() : work.left;
    }
    std::int32_t startWidth = 0, startHeight = 0;
    if (skin.playlist.initialized) skin.playlist.getStartSize(0, startWidth, startHeight);
    int width;
    // With work.right 1920, a left of 49 is within 192 and gives width 1728; a left of 300 gives
    // 1620, up to the right edge.
    if (startWidth < 1)
      width = left <= 0.1 * work.right ? static_cast<int>(0.9 * work.right) : work.right - left;
    else
      width = std::min(startWidth, screenWidth);
    playlist->setGeometry(left, top, width, work.bottom - top);
  }
  // Works both ways: a showing pass also hides the playlist when showPlaylistWindow is false.
  if (show && playlist) playlist->setVisible(showPlaylistWindow);
}

}  // namespace turnova
