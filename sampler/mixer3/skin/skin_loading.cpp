// Loading a skin into the host windows: a fresh skin tree from the skin file, the default skin
// when it fails, the hosts sized to the backgrounds, the extra hosts freed, four-deck mode,
// the playlist window's tabs and the skin's start-up script.
#include <QWidget>

#include <array>

#include "library/playlist_window.h"
#include "options/options_dialog.h"
#include "platform/forms/prompter.h"
#include "shell/app_globals.h"
#include "shell/default_positions.h"
#include "shell/error_report.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/shell_windows.h"
#include "shell/skin_hosts.h"
#include "skin/scripting.h"
#include "skin/skin.h"
#include "skin/skin_files.h"
#include "skin/skin_mouse.h"

namespace turnova {
namespace {

// The frame loop, a modal message box or a window pump inside the load may ask for another
// load: it waits until this one is done.
bool loading = false;

QString skinsFolder() { return programFolder + QStringLiteral("/skins"); }
QString skinFile(const QString& name) { return findShippedFile(skinsFolder(), name + QStringLiteral(".xml")); }

void warn(const QString& text) {
  tnv::platform::prompter().message(text.toStdString(), appName.toStdString(), tnv::platform::PromptButtons::Ok,
                                    tnv::platform::PromptIcon::Warning);
}

CSkin* newSkin() {
  auto* skin = new CSkin();
  skin->fx.drawMode = 2;  // "minimal" where the skin has no effect window
  return skin;
}

// Reads the file into the skin; any error of the readers counts as a failed load.
bool readSkin(CSkin& skin, const QString& file) {
  try {
    skin.loadSkin(file);
    return skin.skinLoaded;
  } catch (...) {
    logError(QStringLiteral("loadSkin"), currentErrorDescription());
    return false;
  }
}

void replaceSkin(CSkin* skin) {
  delete appSkin;
  appSkin = skin;
}

void sizeHost(QWidget* host, const CSkinWindow& window) {
  if (!host) return;
  if (const CPicture* bg = window.background.get(); bg && bg->right > 0 && bg->bottom > 0)
    host->resize(bg->right, bg->bottom);
  formResize(host);
}

void layOutPlaylistWindow(CSkin& skin) {
  CSkinWindow& pl = skin.playlist;
  const auto& group0 = pl.getTabGroup(0);
  const bool bare = pl.getNbTabGroups() < 1 &&
                    (!group0 || group0->getNbTabs() < 1 || !group0->getTab(1) || group0->getTab(1)->getNbObjs() == 0);
  if (bare) {
    frmPlaylist::updateMode();
    return;
  }
  if (pl.getNbTabGroups() >= 1) pl.getTabGroup(1)->setCurTab(0, settings.playlistTab);
  frmPlaylist::hideUnusedControls();
  frmPlaylist::moveControls();
  QWidget* window = frmPlaylistWindow();
  if (window && window->isVisible()) frmPlaylist::ChangeDirList(frmPlaylist::CurrentPath, 0);
}

void runStartupScript(const CSkin& skin) {
  QString script = findSkinFile(skin.baseDir, QStringLiteral("startup.djscript"));
  if (script.isEmpty()) script = findSkinFile(skin.baseDir, QStringLiteral("startup.tnvscript"));
  if (script.isEmpty()) return;
  writeLog(QStringLiteral("Executing skin startup script..."));
  runScriptFromSkin(script, {0, 0, 0, -1, 0, 0, 0, 0, 0, 0});
}

void loadSkin(const QString& name) {
  currentLocation = QStringLiteral("LoadSkin ") + name;
  for (int i = 4; i < deckForms.size(); ++i)
    if (deckForms[i]) deckForms[i]->setProperty("tag", QString());

  if (const QString file = skinFile(name); !file.isEmpty()) {
    CSkin* skin = newSkin();
    if (readSkin(*skin, file)) {
      replaceSkin(skin);
    } else {
      delete skin;
      warn(QStringLiteral("There were errors loading skin ") + name);
      replaceSkin(newSkin());
      fourDecks = false;
      if (const QString fallback = skinFile(defaultSkinName); !fallback.isEmpty()) {
        readSkin(*appSkin, fallback);
        currentSkin = defaultSkinName;
      }
      InitDefaultPositions(true, true, false);
    }
  } else {
    warn(QStringLiteral("The selected skin was not found."));
    if (!skinFile(defaultSkinName).isEmpty())
      pendingSkin = defaultSkinName;
    else
      showOptionsDialog();
  }
  if (!appSkin) appSkin = newSkin();

  for (int deck = 0; deck < 4; ++deck) {
    sizeHost(deck < deckForms.size() ? deckForms[deck] : nullptr, appSkin->player);
    sizeHost(fxForm(deck), appSkin->fx);
  }
  sizeHost(frmMain(), appSkin->Main);
  for (int i = 4; i < deckForms.size(); ++i)
    if (deckForms[i]) deckForms[i]->hide();

  QWidget* main = frmMain();
  if (appSkin->skinLoaded && main && main->isVisible()) {
    if (appSkin->nrOfPlayers >= 3) fourDecks = true;
    InitDefaultPositions(true, true, false);
  }
  layOutPlaylistWindow(*appSkin);
  runStartupScript(*appSkin);
}

}  // namespace

void LoadSkin(const QString& name) {
  if (loading) return;
  loading = true;
  struct Done {
    ~Done() { loading = false; }
  } done;
  loadSkin(name);
}

}  // namespace turnova
