#include "shell/shell_windows.h"

#include <QApplication>
#include <QPointer>

#include "shell/app_globals.h"

namespace turnova {
namespace {

QPointer<QWidget> mainWindow;
QPointer<QWidget> playlistWindow;

bool haveGui() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

QWidget* makeHost(const QString& caption) {
  auto* w = new QWidget(nullptr, Qt::Window);
  w->setWindowTitle(caption);
  w->resize(400, 200);
  return w;
}

}  // namespace

QWidget* frmMain() {
  if (!mainWindow && haveGui()) mainWindow = makeHost(appName);
  return mainWindow;
}

QWidget* frmPlaylistWindow() {
  if (!playlistWindow && haveGui()) playlistWindow = makeHost(QStringLiteral("Playlist"));
  return playlistWindow;
}

QWidget* fxForm(int deck) {
  if (deck < 0 || !haveGui()) return nullptr;
  while (fxForms.size() <= deck) fxForms.append(nullptr);
  if (!fxForms[deck]) fxForms[deck] = makeHost(QStringLiteral("Sound FX %1").arg(deck + 1));
  return fxForms[deck];
}

void unloadMainWindow() { delete mainWindow.data(); }

void unloadFxForm(int deck) {
  if (deck < 0 || deck >= fxForms.size()) return;
  delete fxForms[deck];
  fxForms[deck] = nullptr;
}

}  // namespace turnova
