// The console's debug menu: the skin pictures' transparency, running scripts and variables,
// a redraw benchmark, a tag-cache build with logging, deck 1's beat lists and the settings
// folder, and the direct-monitoring toggle. Every tool writes its results to the log.
// User-interface thread only.
#include <QCoreApplication>
#include <QLocale>

#include "console/console_controls.h"
#include "deckcore/output.h"
#include "decks/deck_engine.h"
#include "decks/deck_operations.h"
#include "library/playlist_window.h"
#include "menus/debug_menu.h"
#include "menus/menu_categories.h"
#include "menus/popup_menus.h"
#include "platform/forms/prompter.h"
#include "shell/app_globals.h"
#include "shell/deckcore_binding.h"
#include "shell/exact_time.h"
#include "shell/file_utils.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/skin_hosts.h"
#include "shell/text_utils.h"
#include "skin/picture.h"
#include "skin/scripting.h"
#include "skin/skin.h"
#include "skin/skin_drops.h"
#include "skin/skin_window.h"

// Fills the debug popup with items that each carry a short key, and runs the tool whose key comes
// back when an item is chosen. The tools read the skin's picture depot, the script tables, the
// skin windows or the deck engine and report line by line through the log, apart from the item
// that just opens the settings folder. One flag, for direct monitoring, lives on between calls:
// the toggle changes it, the menu shows it in bold and an accessor reports it to other code.
TNV_DECKCORE_IMPORT(dsp_asio_setDirectMonitoring)

namespace turnova {

namespace {

using menu_category::kDebug;

// Inputs 1 and 2 routed straight to outputs 1 and 2: a turntable or microphone goes to the
// speakers without the mix, so it is only ever switched on by hand, never at start.
bool directMonitoring = false;

// Works out the wanted state first and stores it only near the end, so a failed switch-on leaves
// the flag off. A failed switch-off still stores off, and logs both the failure and the closing
// "off" line.
void toggleDirectMonitoring() {
  const bool on = !directMonitoring;
  // Logged before the routes are tried, so the levels appear even when switching on then fails.
  if (on) logDeckOneLevels();
  const double gain = on ? 1.0 : 0.0;
  const int left = dc::dsp_asio_setDirectMonitoring(0, 0, gain);
  const int right = dc::dsp_asio_setDirectMonitoring(1, 1, gain);
  if (left != 0 || right != 0) {
    writeLog(QStringLiteral("Direct monitoring could not be switched %1 (%2, %3): it needs a running JACK server "
                            "with two inputs and two outputs")
                 .arg(on ? QStringLiteral("on") : QStringLiteral("off"))
                 .arg(left)
                 .arg(right));
    // Switching off always counts, so a half-made route is never left on without a way back.
    if (on) {
      // One of the two routes may have been made, for example left returning 0 and right something
      // else, so both gains go back to zero without asking which one it was.
      dc::dsp_asio_setDirectMonitoring(0, 0, 0.0);
      dc::dsp_asio_setDirectMonitoring(1, 1, 0.0);
      return;
    }
  }
  directMonitoring = on;
  writeLog(on ? QStringLiteral("Direct monitoring on: inputs 1 and 2 go straight to outputs 1 and 2")
              : QStringLiteral("Direct monitoring off"));
}

// Pads to a width of at least three and never cuts: 7 becomes 007, 64 becomes 064 and 1024 stays
// 1024.
QString threeDigits(int n) { return QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')); }
// Follows the default locale, so 12.5 reads 12.50 or 12,50 depending on its decimal sign.
QString twoDecimals(double v) { return QLocale().toString(v, 'f', 2); }

// A picture with right 64, bottom 128 and mode 1 gives a line starting "1 - (064x128) - ".
QString pictureLine(const CPicture& p, int mode) {
  return QString::number(mode) + QStringLiteral(" - (") + threeDigits(p.right) + QLatin1Char('x') +
         threeDigits(p.bottom) + QStringLiteral(") - ") + getFileNameOnly(p.filename);
}

// Every picture of the skin's depot whose mode the rule picks gets the new mode and a line.
void setTransparency(const QString& heading, int lowestMode, int newMode) {
  writeLog(heading);
  if (appSkin) {
    PictureExports& e = pictureExports();
    // The depot counts from 1, so the last index is the count itself.
    for (int i = 1; i <= appSkin->getNbPicturesInDepot(); ++i) {
      const std::shared_ptr<CPicture> p = appSkin->getPictureFromDepot(i);
      if (!p || !p->pic) continue;
      // Limit 2 with new mode 1 leaves modes 0 and 1 alone and turns 2 and 3 into 1; limit 1 with
      // new mode 0 clears every mode from 1 up. The new mode is below the limit in both uses.
      if (e.getTransparencyMode(p->pic) < lowestMode) continue;
      e.setTransparencyMode(p->pic, newMode);
      writeLog(pictureLine(*p, newMode));
    }
  }
  // Written without a skin as well, directly after the heading.
  writeLog(QStringLiteral("Done."));
}

void imageInfo() {
  writeLog(QStringLiteral("=== Images used in skin (0=no transparency, 1=simple, 2&3=full transparency"));
  if (!appSkin) return;
  for (int i = 1; i <= appSkin->getNbPicturesInDepot(); ++i)
    if (const std::shared_ptr<CPicture> p = appSkin->getPictureFromDepot(i); p && p->pic)
      writeLog(pictureLine(*p, pictureExports().getTransparencyMode(p->pic)));
}

void scriptInfo() {
  writeLog(QStringLiteral("=== Scripts Running"));
  // Read once, so all waits are measured from the same moment. A script whose wake time has passed
  // shows a negative wait.
  const double now = exactTimeMs();
  // Entry 0 of the table is skipped; each later entry has one run slot for each of the four decks.
  for (size_t i = 1; i < scripts.size(); ++i)
    for (int p = 0; p < 4; ++p) {
      const ScriptSlot& slot = scripts[i].runs[static_cast<size_t>(p)];
      if (slot.runCount < 1) continue;
      writeLog(QStringLiteral("Running: %1 for deck %2 (next call in %3 ms)")
                   .arg(scripts[i].name)
                   .arg(p + 1)
                   .arg(std::llround(slot.wakeTime - now)));
    }
  writeLog(QStringLiteral("=== Variables"));
  for (const ScriptVar& v : scriptVars)
    writeLog(QStringLiteral("%1 = %2 (persistent: %3) (used:%4)")
                 .arg(v.name, v.value, v.persistent ? QStringLiteral("True") : QStringLiteral("False"))
                 .arg(v.useCount));
}

// Gives the mean time of one draw in milliseconds as text: 400 draws taking 1000 ms give 2.50. The
// number of draws must not be zero, since it is the divisor.
template <typename Draw>
QString perDraw(int times, Draw draw) {
  const double start = exactTimeMs();
  for (int i = 0; i < times; ++i) draw();
  return twoDecimals((exactTimeMs() - start) / times);
}

// Draws synchronously, so the interface is held up until the last window is timed. The main window
// and first deck need no skin check here; the skin's own windows do.
void graphicBench() {
  writeLog(QStringLiteral("Draw main: ") + perDraw(400, [] { RedrawMain(false); }) + QStringLiteral(" ms"));
  writeLog(QStringLiteral("Draw first deck: ") + perDraw(400, [] { RedrawDeck(0, false); }) + QStringLiteral(" ms"));
  if (!appSkin) return;
  for (int w = 1; w <= appSkin->getNbWindows(); ++w) {
    // Looks for a host showing window w from entry 4 on and stops at the first match, so a window
    // with several hosts is timed once and one without a host gets no line.
    for (int host = 4; host < deckForms.size(); ++host) {
      auto* form = dynamic_cast<SkinHost*>(deckForms[host]);
      // The tag's first two characters hold the window number: "03" matches window 3. Text that is
      // no number converts to 0, which matches nothing because w starts at 1.
      if (!form || form->tag().left(2).toInt() != w) continue;
      int instance = 0;
      const CSkinWindow* window = form->skinWindow(instance);
      const QString name = window ? window->name : QString();
      writeLog(QStringLiteral("Draw ") + name + QStringLiteral(": ") +
               perDraw(200, [&] { RedrawWindow(host, w, instance, false); }) + QStringLiteral(" ms"));
      break;
    }
  }
}

void buildTagCacheWithLogging() {
  const QString folder = browseForFolder(
      QStringLiteral("Select the directory you want to create a tag cache for\nSubdirectories will be included as well"));
  // An empty folder name ends the tool before any message or log line.
  if (folder.isEmpty()) return;
  using namespace tnv::platform;
  // Shown before the build starts, so the user already knows where to look while it runs.
  prompter().message((QStringLiteral("Log file can be found in \n") + dataDir + QStringLiteral("/log.txt")).toStdString(), appName.toStdString(),
                     PromptButtons::Ok, PromptIcon::None);
  writeLog(QStringLiteral("=== Debug Mode Build Tag Cache started..."), true);
  frmPlaylist::buildTagCacheRecursive(folder, true);
}

void bpmDetectInfo() {
  DeckEngine& e = deckEngine();
  writeLog(QStringLiteral("=== BPM Info for deck A (using ") + twoDecimals(GetBPM(0, true, false)) + QStringLiteral(")"));
  for (int i = 1; i <= 20; ++i) {
    const double bpm = e.dsp_asio_getPlayerParameter(0, 0, 1, i);
    // A value of 1 or less counts as no beat list, so the numbers in the log can have gaps.
    if (bpm <= 1) continue;
    writeLog(QStringLiteral("Beatlist %1: %2 BPM (%3%)")
                 .arg(i)
                 .arg(twoDecimals(bpm))
                 .arg(e.dsp_asio_getPlayerParameter(0, 1, 1, i)));
  }
  e.dsp_asio_setPlayerParameter(0, 10, 1.0, 1, 0);
}

}  // namespace

void SysMenPopup_Debug(int xTwips, int yTwips, bool upward) {
  frmMenus::ClearList();
  // Each pair is the caption shown and the key that debugMenuClick compares, so a key has to
  // change in both places. Direct monitoring must stay last, because the bold mark goes to the
  // item whose number equals the item count.
  static const std::pair<const char*, const char*> kItems[] = {
      {"Skin Image Info", "imageinfo"},
      {"Set skin simple transparent", "simpletransparent"},
      {"Set skin none transparent", "nonetransparent"},
      {"Script Info", "scriptinfo"},
      {"Graphic Benchmark", "graphicbench"},
      {"Build Tag Cache with logging...", "buildtagcachedebug"},
      {"BPM Detection info for deck A", "bpmdetectinfo"},
      {"Open settings folder", "opensettings"},
      {"Direct Monitoring (inputs 1/2 to outputs 1/2)", "directmonitoring"},
  };
  for (const auto& [caption, extra] : kItems)
    frmMenus::AddItem(QString::fromLatin1(caption), kDebug, QString::fromLatin1(extra));
  // Bold while it is on.
  if (directMonitoring) frmMenus::SetBold(frmMenus::NumberOfItems());
  SysMenPopup_Show(xTwips, yTwips, upward, 0);
}

// Decides by the key alone; the caption and category are not looked at, and an unknown key does
// nothing.
void debugMenuClick(const MenuChoice& choice) {
  const QString& x = choice.extra;
  if (x == QLatin1String("imageinfo"))
    imageInfo();
  else if (x == QLatin1String("simpletransparent"))
    setTransparency(QStringLiteral("=== Setting full transparency images to use simple transparency"), 2, 1);
  else if (x == QLatin1String("nonetransparent"))
    setTransparency(QStringLiteral("=== Setting transparent images to no transparency"), 1, 0);
  else if (x == QLatin1String("scriptinfo"))
    scriptInfo();
  else if (x == QLatin1String("graphicbench"))
    graphicBench();
  else if (x == QLatin1String("buildtagcachedebug"))
    buildTagCacheWithLogging();
  else if (x == QLatin1String("bpmdetectinfo"))
    bpmDetectInfo();
  else if (x == QLatin1String("opensettings"))
    openInExplorer(settingsDir, true);
  else if (x == QLatin1String("directmonitoring"))
    toggleDirectMonitoring();
}

bool directMonitoringOn() { return directMonitoring; }

}  // namespace turnova
