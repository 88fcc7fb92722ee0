// Release actions of buttons that open, close and arrange windows: the deck options menu, the
// window lock, exit, minimise, the effect panels, extra skin windows, deck windows, one deck's
// effect window and the playlist window (the release table of action_chains.h).
#include <QApplication>
#include <QStringList>
#include <QWidget>

#include "buttons/button_press.h"
#include "menus/popup_menus.h"
#include "shell/app_globals.h"
#include "shell/exit_app.h"
#include "shell/settings.h"
#include "shell/shell_windows.h"
#include "shell/skin_hosts.h"
#include "skin/action_chains.h"
#include "skin/object_ids.h"
#include "skin/picture.h"
#include "skin/skin.h"
#include "skin/skin_numbers.h"
#include "skin/skin_tab.h"
#include "skin/skin_window.h"

namespace turnova {
namespace {

int rounded(double n) { return static_cast<int>(roundHalfEven(n)); }

// The host of an extra skin window is known by its tag "NN|p": window number and instance.
bool hostShows(QWidget* host, int window, int instance) {
  const QStringList parts = host->property("tag").toString().split(u'|');
  return parts.size() >= 2 && rounded(leadingNumber(parts[0])) == window &&
         rounded(leadingNumber(parts[1])) == instance;
}

void showWindow(ObjectAction& a) {
  const QString& spec = a.specifier();
  if (spec.isEmpty() || !appSkin) return;
  const QStringList parts = spec.split(u'|');
  const int instance = parts.size() > 1 ? rounded(leadingNumber(parts[1])) : a.player;
  const QString name = parts[0].trimmed().toLower();
  int number = 0;
  for (int i = 1; i <= appSkin->getNbWindows() && number == 0; ++i)
    if (CSkinWindow* w = appSkin->getWindow(i); w && w->name.toLower() == name) number = i;
  if (number == 0) return;
  if (instance < 0 || instance >= CSkinTabGroup::kInstances) {
    buttons::ignoredOutOfRange("window instance", instance);
    return;
  }
  for (int j = 4; j < deckForms.size(); ++j) {
    QWidget* host = deckForms[j];
    if (host && hostShows(host, number, instance)) {
      host->setVisible(!host->isVisible());
      formResize(host);
      return;
    }
  }
  int j = 4;
  while (j < deckForms.size() && deckForms[j] && !deckForms[j]->property("tag").toString().isEmpty()) ++j;
  if (j == deckForms.size()) deckForms.append(newDeckHost(j));
  else if (!deckForms[j]) deckForms[j] = newDeckHost(j);
  QWidget* host = deckForms[j];
  CSkinWindow& window = *appSkin->getWindow(number);
  host->setProperty("tag", QStringLiteral("%1|%2").arg(number, 2, 10, QLatin1Char('0')).arg(instance));
  std::int32_t x = 0, y = 0;
  window.getStartPos(instance, x, y);
  const int width = window.background ? window.background->right : host->width();
  const int height = window.background ? window.background->bottom : host->height();
  host->setGeometry(x, y, width, height);
  host->show();
  formResize(host);
}

void showDeck(ObjectAction& a) {
  const int index = a.specifier().trimmed().isEmpty() ? a.player : rounded(a.number());
  // Hosts from 4 on show extra windows: a deck number in their tag would lose them.
  if (index < 0 || index > 3 || index >= deckForms.size() || !deckForms[index]) {
    buttons::ignoredOutOfRange("deck window", index);
    return;
  }
  QWidget* host = deckForms[index];
  host->setProperty("tag", QString::number(index));
  host->setVisible(!host->isVisible());
  if (index >= 2 && host->isVisible()) fourDecks = true;
  RedrawDeck(index, false);
}

void showFxOneDeck(ObjectAction& a) {
  const int deck = a.player;
  if (deck < 0 || deck > 3) return;
  QWidget* f = fxForm(deck);
  if (!f) return;
  if (f->isVisible()) {
    f->hide();
    return;
  }
  std::int32_t x = 0, y = 0;
  if (appSkin) appSkin->fx.getStartPos(deck, x, y);
  QWidget* deckHost = deck < deckForms.size() ? deckForms[deck] : nullptr;
  if (x > 0 || y > 0) {
    f->move(x, y);
  } else if (deckHost && deckHost->isVisible()) {
    f->move(deckHost->x(), deckHost->y() + deckHost->height());
  } else if (deck == 0 && frmMain()) {
    f->move(frmMain()->x(), frmMain()->y() + frmMain()->height());
  }
  f->show();
  RedrawFX(deck, false);
}

void showPlaylist(ObjectAction& a) {
  QWidget* pl = frmPlaylistWindow();
  if (!pl) return;
  if (a.buttons & 2) pl->show();
  else pl->setVisible(!pl->isVisible());
  // The keyboard follows: what the DJ types next goes to the library, not to the window the
  // button sits on (focus inside a window that is not active would wait for its activation).
  // Only a keyboard the program holds moves: a start-up script's show takes it from no one.
  if (pl->isVisible()) {
    if (QApplication::activeWindow()) pl->activateWindow();
    pl->setFocus(Qt::ShortcutFocusReason);
  }
}

}  // namespace

void registerWindowButtonActions() {
  setReleaseAction(kValuePlayermenu, [](ObjectAction& a) { SysMenPopup_PlayerOptions(-1, -1, false, a.player); });
  setReleaseAction(kValueLockwindows, [](ObjectAction&) { settings.lockWindows = !settings.lockWindows; });
  setReleaseAction(kValueButtonExit, [](ObjectAction&) { ExitApp(); });
  setReleaseAction(kValueMinimize, [](ObjectAction&) { minimizeAll(); });
  setReleaseAction(kValueButtonShowfx,
                   [](ObjectAction&) { SysMen_Click(QStringLiteral("MAIN"), QStringLiteral("Show/Hide Effect Panels")); });
  setReleaseAction(kValueShowwindow, showWindow);
  setReleaseAction(kValueShowdeck, showDeck);
  setReleaseAction(kValueButtonShowfxonedeck, showFxOneDeck);
  setReleaseAction(kValueButtonShowpl, showPlaylist);
}

}  // namespace turnova
