// The main menu's items and actions.
#include "menus/main_menu.h"

#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include <cmath>
#include <stdexcept>
#include <utility>

#include "decks/deck_engine.h"
#include "library/playlist_window.h"
#include "menus/menu_categories.h"
#include "menus/popup_menus.h"
#include "options/options_dialog.h"
#include "platform/forms/prompter.h"
#include "platform/forms/twips.h"
#include "platform/window/console_window.h"
#include "recorder/mix_recorder.h"
#include "sampler/sampler_window.h"
#include "shell/app_globals.h"
#include "shell/deckcore_binding.h"
#include "shell/exit_app.h"
#include "shell/exit_helpers.h"
#include "shell/file_utils.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/shell_windows.h"
#include "shell/switches.h"
#include "skin/background_window.h"
#include "skin/skin.h"
#include "skin/skin_tab.h"
#include "skin/skin_window.h"
#include "tags/tag_cache.h"

#include "deckcore/effects.h"
#include "deckcore/output.h"
#include "deckcore/recorder.h"

// Builds the main menu's list and carries out the choice made in it. SysMenPopup_Main collects
// captions from the skin, the program folder and the recorder state; the chosen caption later
// comes back to mainMenuClick, which picks the action by comparing text, so both must spell it
// alike. Broadcast items go through a replaceable table of engine calls, and broadcastActive, zero
// while nothing streams, decides whether a click starts or stops. While it is nonzero,
// Broadcast_DoEvents polls the stream and reports changes against toldBroadcastState, which each
// start or stop resets.
TNV_DECKCORE_IMPORT(setMonoRecording)
TNV_DECKCORE_IMPORT(dsp_asio_initShouter)
TNV_DECKCORE_IMPORT(dsp_asio_closeShouter)
TNV_DECKCORE_IMPORT(dsp_asio_getShouterState)
TNV_DECKCORE_IMPORT(openURL)

namespace turnova {

namespace {

using menu_category::kMain;

// One broadcast item. The caption is both the menu text and the key a click is matched by; the
// file name decides whether the item is offered, and its base name gives the plug-in's .ini and
// .log in the settings folder.
struct BroadcastPlugin {
  const char* caption;
  int kind;
  const char* file;
};
// The engine's broadcast kinds and the plug-in each loads from the program folder; kind 5 has
// no menu item.
constexpr BroadcastPlugin kBroadcastPlugins[] = {
    {"Start/Stop Icecast/Shoutcast stream", 4, "dsp_sc.so"},
    {"Start/Stop Oddcast 2 plugin", 6, "dsp_oddcast_v2.so"},
    {"Start/Stop Oddcast 3 plugin", 7, "dsp_oddcast_v3.so"},
    {"Start/Stop Edcast plugin", 8, "dsp_edcast.so"},
};

// Null means deckcore's own calls. The pointer is not owned, so an installed table must outlive
// its use.
const BroadcastCalls* installedCalls = nullptr;

// Looks at tab 1 of the window's first tab group. A missing group or tab, or an exception while
// reading the skin, counts as no objects, so the menu still opens without the item.
bool tabOneHasObjects(CSkinWindow& w) {
  try {
    const auto& group = w.getTabGroup(0);
    return group && group->getNbTabs() >= 1 && group->getTab(1) && group->getTab(1)->getNbObjs() > 0;
  } catch (...) {
    return false;
  }
}

// Takes an index from 0 but names the deck from 1 in the error: "Show Player 9" arrives as 8 and
// reports deck window 9. An empty slot in deckForms throws as well, so callers get a usable
// pointer.
QWidget* deckWindow(int index) {
  if (index < 0 || index >= deckForms.size() || !deckForms[index])
    throw std::runtime_error("There is no deck window " + std::to_string(index + 1));
  return deckForms[index];
}

void toggleDeckWindow(const QString& caption) {
  // "Show Player" is 11 characters, so "Show Player 3" leaves "3" and index 2. Text that is no
  // number becomes 0, and index -1 then throws in deckWindow.
  const int n = static_cast<int>(std::lround(caption.mid(11).trimmed().toDouble()));
  QWidget* w = deckWindow(n - 1);
  if (w->isVisible()) {
    w->hide();
    return;
  }
  // Redrawn while still hidden, so the window does not appear with an outdated picture.
  RedrawDeck(n - 1, false);
  w->show();
  fourDecks = true;
}

void placeEffectWindow(int i, QWidget* reference) {
  QWidget* fx = fxForm(i);
  if (!fx) return;
  // A negative coordinate means the skin gives no position; the panel then goes directly below the
  // reference window, or stays where it is without one, and is shown either way.
  std::int32_t x = -1, y = -1;
  if (appSkin) appSkin->fx.getStartPos(i, x, y);
  if (x < 0 || y < 0) {
    if (reference) fx->move(reference->x(), reference->y() + reference->frameGeometry().height());
  } else {
    fx->move(x, y);
  }
  fx->show();
}

// Hides the panels only when none that counts is missing from view; otherwise it shows them. With
// decks 1 and 2 visible and only panel 1 open, the first click opens panel 2 and the next hides
// all four.
void toggleEffectWindows() {
  showEffectWindows = true;
  bool allShown = true;
  for (int i = 0; i < 4; ++i) {
    const bool deckShown = i < deckForms.size() && deckForms[i] && deckForms[i]->isVisible();
    // The first panel counts even when its deck is hidden; the others count only beside a visible
    // deck.
    if (!deckShown && i != 0) continue;
    QWidget* fx = fxForm(i);
    if (fx && !fx->isVisible()) allShown = false;
  }
  if (allShown) {
    showEffectWindows = false;
    for (int i = 0; i < 4; ++i)
      if (QWidget* fx = fxForm(i)) fx->hide();
    return;
  }
  const int players = appSkin ? appSkin->nrOfPlayers : 2;
  for (int i = 0; i < 4; ++i) {
    QWidget* deck = i < deckForms.size() ? deckForms[i] : nullptr;
    const bool deckShown = deck && deck->isVisible();
    // Decks within the skin's player count get their panel even while hidden. With two players,
    // panels 3 and 4 appear only if their decks are visible.
    if (!deckShown && i >= players) {
      if (i == 0) placeEffectWindow(0, frmMain());
    } else {
      placeEffectWindow(i, deck);
    }
  }
}

// The broadcast's last state the DJ was told of (-1: none yet).
int toldBroadcastState = -1;

// What a plug-in that would not start lacks, from the settings file it reads (and makes with
// its defaults on its first start): empty when its password is set.
QString missingBroadcastSettings(const BroadcastPlugin& plugin) {
  const QString base = QFileInfo(QString::fromLatin1(plugin.file)).completeBaseName();
  const QString ini = userSettingsDir + u'/' + base + QStringLiteral(".ini");
  QFile file(ini);
  // Reads at most 64 KB, and only from a regular file. A missing or unreadable file falls through
  // to the same advice as an empty password.
  if (QFileInfo(ini).isFile() && file.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : file.read(1 << 16).split('\n'))
      if (line.startsWith("password=") && !line.mid(9).trimmed().isEmpty()) return QString();
  }
  return QStringLiteral("Not streaming: set host, port, mount and password (the server's source password) in ") + ini +
         QStringLiteral(", then choose \"") + QString::fromLatin1(plugin.caption) + QStringLiteral("\" again. Its log: ") +
         userSettingsDir + u'/' + base + QStringLiteral(".log");
}

void startOrStopBroadcast(const BroadcastPlugin& plugin) {
  BroadcastCalls& calls = broadcastCalls();
  // Forgets the previous broadcast's state, so the first connection of a new one is not announced
  // as a return.
  toldBroadcastState = -1;
  // Whichever broadcast item was clicked, a running broadcast is stopped and nothing new starts;
  // switching plug-ins takes a second click.
  if (broadcastActive != 0) {
    calls.closeShouter();
    broadcastActive = 0;
    return;
  }
  calls.setMonoRecording(settings.outputMode == 2 ? 1 : 0);
  const int rate = calls.getSampleRate();
  // No window handle: the Linux plug-ins are configured by their own files.
  if (calls.initShouter(plugin.kind, rate) != 0) {
    broadcastActive = 666;
  } else {
    // broadcastActive stays 0 here, so choosing the item again makes another attempt.
    writeLog(QStringLiteral("Broadcast could not start: ") + QString::fromLatin1(plugin.file) +
                 QStringLiteral(" refused or is missing (see its .ini in the settings folder)"),
             true);
    // A first start without settings: the notice strip says what to set and where.
    if (const QString missing = missingBroadcastSettings(plugin); !missing.isEmpty()) {
      writeLog(missing, true);
      tnv::platform::prompter().notify(missing.toStdString());
    }
  }
}

void buildTagCache() {
  const QString folder = browseForFolder(QStringLiteral(
      "Select the directory you want to create a tag cache for\nSubdirectories will be included as well"));
  if (!folder.isEmpty()) frmPlaylist::buildTagCacheRecursive(folder, false);
}

}  // namespace

BroadcastCalls& broadcastCalls() {
  static BroadcastCalls deckcore{
      [](int flag) { return dc::setMonoRecording(flag); },
      [] { return deckEngine().dsp_asio_getSampleRate(); },
      [](int format, int rate) { return dc::dsp_asio_initShouter(format, rate, 0); },
      [] { dc::dsp_asio_closeShouter(); },
      [](const QByteArray& url) { return dc::openURL(url.constData()); },
      [](QString* why) {
        char16_t text[512];
        const int state = dc::dsp_asio_getShouterState(text, 512);
        *why = QString::fromUtf16(text);
        return state;
      },
  };
  // The cast only lets both tables be returned through one reference type.
  return installedCalls ? const_cast<BroadcastCalls&>(*installedCalls) : deckcore;
}
void setBroadcastCalls(const BroadcastCalls* calls) { installedCalls = calls; }

void Broadcast_DoEvents() {
  BroadcastCalls& calls = broadcastCalls();
  if (broadcastActive == 0 || !calls.shouterState) return;
  QString why;
  const int state = calls.shouterState(&why);
  // A negative state is skipped without being stored, so the next valid one is still compared with
  // the last known state.
  if (state < 0 || state == toldBroadcastState) return;
  // Stored before the switch, so even the silent state 0 replaces the old one. States 1, 1, 3, 3,
  // 1 give an on-air log line, nothing, a lost notice, nothing, and a back-on-air notice.
  const int before = std::exchange(toldBroadcastState, state);
  QString line;
  bool notice = true;
  switch (state) {
    case 0: return;
    case 1:
      line = QStringLiteral("Broadcast on air: ") + why;
      notice = before > 1;  // back after a refusal or a loss; the first connection is expected
      if (notice) line = QStringLiteral("Broadcast back on air: ") + why;
      break;
    case 2: line = QStringLiteral("Broadcast refused: ") + why + QStringLiteral("; retrying"); break;
    // The stream counts as lost only when it was on air just before; coming from a refusal or from
    // no known state, the server was simply not reached.
    default:
      line = (before == 1 ? QStringLiteral("Broadcast lost: ") : QStringLiteral("Broadcast cannot reach the server: ")) +
             why + QStringLiteral("; retrying");
      break;
  }
  writeLog(line, true);
  if (notice) tnv::platform::prompter().notify(line.toStdString());
}

void SysMenPopup_Main(int xTwips, int yTwips, bool upward) {
  frmMenus::ClearList();
  frmMenus::AddItem(QStringLiteral("Console"), kMain, QString());
  if (appSkin && tabOneHasObjects(appSkin->player)) {
    frmMenus::AddItem(QStringLiteral("Show Player 3"), kMain, QString());
    frmMenus::AddItem(QStringLiteral("Show Player 4"), kMain, QString());
  }
  if (appSkin && tabOneHasObjects(appSkin->fx)) frmMenus::AddItem(QStringLiteral("Show/Hide Effect Panels"), kMain, QString());
  for (const char* caption : {"Show/Hide Background", "Show/Hide Playlist", "Options", "Sampler", "Build Tag Cache...",
                              "Save Tags now"})
    frmMenus::AddItem(QString::fromLatin1(caption), kMain, QString());
  for (const BroadcastPlugin& p : kBroadcastPlugins)
    if (QFileInfo::exists(programFolder + u'/' + QString::fromLatin1(p.file)))
      frmMenus::AddItem(QString::fromLatin1(p.caption), kMain, QString());
  // The recorder item carries its command in the extra text under another category, so
  // mainMenuClick has no branch for it.
  frmMenus::AddItem(recordingActive ? QStringLiteral("Stop Recording") : QStringLiteral("Start Recording..."),
                    menu_category::kCustom, QStringLiteral("click Record_Quick"));
  frmMenus::AddItem(QStringLiteral("Quit"), kMain, QString());
  SysMenPopup_Show(xTwips, yTwips, upward, 0);
}

// Captions are compared exactly, apart from the "Show Player" prefix; one that matches nothing is
// ignored. An exception from a missing deck window passes to the caller.
void mainMenuClick(const MenuChoice& c) {
  const QString& caption = c.caption;
  if (caption == u"Quit") {
    ExitApp();
  } else if (caption == u"Console") {
    if (auto* console = frmConsole()) {
      console->show();
      console->raise();
    }
  } else if (caption.startsWith(QStringLiteral("Show Player"), Qt::CaseInsensitive)) {
    toggleDeckWindow(caption);
  } else if (caption == u"Show/Hide Playlist") {
    if (QWidget* w = frmPlaylistWindow()) w->setVisible(!frmPlaylist::Visible());
  } else if (caption == u"Options") {
    showOptionsDialog();
  } else if (caption == u"Save Tags now") {
    // Tags are saved before the playlists are written from the cache.
    doSaveTag();
    if (appTagCache) appTagCache->writeToM3uFiles(playlistsDir, QStringLiteral("\\Playlists\\"));
  } else if (caption == u"Sampler") {
    samplerWindow().show();
  } else if (caption == u"Build Tag Cache...") {
    buildTagCache();
  } else if (caption == u"Show/Hide Effect Panels") {
    toggleEffectWindows();
  } else if (caption == u"Show/Hide Background") {
    BackgroundWindow& bg = frmBG();
    if (bg.Visible())
      bg.Hide();
    else
      bg.Show();
    // Read back from the window, so the flag follows what is really shown.
    showBackground = bg.Visible();
  } else {
    for (const BroadcastPlugin& p : kBroadcastPlugins)
      if (caption == QString::fromLatin1(p.caption)) startOrStopBroadcast(p);
  }
}

// The address travels in the item's extra text, not its caption, and the engine's result is not
// used.
void addUrlClick(const MenuChoice& c) {
  // The engine opens only http and https addresses.
  broadcastCalls().openURL(c.extra.toUtf8());
}

}  // namespace turnova
