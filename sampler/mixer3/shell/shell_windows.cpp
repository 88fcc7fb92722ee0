#include "shell/shell_windows.h"

#include <QApplication>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/window/console_window.h"
#include "library/playlist_window.h"
#include "shell/app_globals.h"
#include "shell/exit_app.h"
#include "shell/log.h"
#include "shell/skin_hosts.h"

namespace turnova {
namespace {

QPointer<QWidget> mainWindow;
QPointer<QWidget> playlistWindow;

bool haveGui() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

// Until the playlist window is built: its three lists one above the other, so their rows and
// load progress are drawn. The lists belong to the playlist controls, not to this window.
class PlainPlaylistHost : public QWidget {
 public:
  PlainPlaylistHost() : QWidget(nullptr, Qt::Window) {
    setWindowTitle(QStringLiteral("Playlist"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    const QString names[] = {QStringLiteral("Playlist"), QStringLiteral("Files"), QStringLiteral("Folders")};
    for (int i = 0; i < 3; ++i) {
      CustomListBox& list = i == 0 ? frmPlaylist::LB1() : i == 1 ? frmPlaylist::LB2() : frmPlaylist::LB3();
      list.setObjectName(QStringLiteral("LB%1").arg(i + 1));
      if (list.ListBoxName.isEmpty()) list.ListBoxName = names[i];
      layout->addWidget(&list);
      lists_[i] = &list;
    }
    resize(400, 600);
  }
  ~PlainPlaylistHost() override {
    for (CustomListBox* list : lists_)
      if (list) list->setParent(nullptr);
  }

 private:
  QPointer<CustomListBox> lists_[3];
};

}  // namespace

QWidget* frmMain() {
  if (!mainWindow && haveGui()) {
    mainWindow = new SkinHost(HostKind::Main, 0);
    mainWindow->setWindowTitle(appName);
  }
  return mainWindow;
}

QWidget* frmPlaylistWindow() {
  if (!playlistWindow && haveGui()) playlistWindow = new PlainPlaylistHost;
  return playlistWindow;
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
    return w->isVisible() && (dynamic_cast<SkinHost*>(w) || w == playlistWindow);
  });
  if (otherShown) {
    console->hide();
    return;
  }
  QMetaObject::invokeMethod(console, [] { ExitApp(); }, Qt::QueuedConnection);
}

void unloadMainWindow() { delete mainWindow.data(); }

void unloadFxForm(int deck) {
  if (deck < 0 || deck >= fxForms.size()) return;
  delete fxForms[deck];
  fxForms[deck] = nullptr;
}

}  // namespace turnova
