/*
 * Creates the shell's host windows on first request and deletes them on unload, so a later request
 * builds a new one. The main window sits in a QPointer, the effect windows in the shared fxForms
 * list, indexed by deck. Closing the console looks at which of these windows are visible to choose
 * between hiding and quitting.
 */
#include "shell/shell_windows.h"

#include <QApplication>
#include <QPointer>

#include <algorithm>

#include "platform/window/console_window.h"
#include "library/playlist_form.h"
#include "shell/app_globals.h"
#include "shell/exit_app.h"
#include "shell/log.h"
#include "shell/skin_hosts.h"

namespace turnova {
namespace {

QPointer<QWidget> mainWindow;

bool haveGui() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

}  // namespace

QWidget* frmMain() {
  if (!mainWindow && haveGui()) {
    mainWindow = new SkinHost(HostKind::Main, 0);
    mainWindow->setWindowTitle(appName);
  }
  return mainWindow;
}

QWidget* frmPlaylistWindow() {
  return frmPlaylist::form();
}

QWidget* fxForm(int deck) {
  if (deck < 0 || !haveGui()) return nullptr;
  while (fxForms.size() <= deck) fxForms.append(nullptr);
  if (!fxForms[deck]) {
    fxForms[deck] = new SkinHost(HostKind::Effect, deck);
    fxForms[deck]->setWindowTitle(QStringLiteral("Sound FX %1").arg(deck + 1));
    fxForms[deck]->setProperty("tag", QString::number(deck));
  }
  return fxForms[deck];
}

void closeConsole() {
  QWidget* console = frmConsole();
  if (!console) return;
  const QWidgetList windows = QApplication::topLevelWidgets();
  const bool otherShown = std::any_of(windows.begin(), windows.end(), [](QWidget* w) {
    return w->isVisible() && (dynamic_cast<SkinHost*>(w) || w == frmPlaylist::form());
  });
  if (otherShown) {
    console->hide();
    return;
  }
  // Queued, so ExitApp runs from the event loop after this call has returned, and not inside the
  // console's own close handling.
  QMetaObject::invokeMethod(console, [] { ExitApp(); }, Qt::QueuedConnection);
}

void unloadMainWindow() { delete mainWindow.data(); }

void unloadFxForm(int deck) {
  if (deck < 0 || deck >= fxForms.size()) return;
  delete fxForms[deck];
  // fxForms holds plain pointers that do not clear themselves; fxForm would return the deleted
  // window if the slot kept its old value.
  fxForms[deck] = nullptr;
}

}  // namespace turnova
