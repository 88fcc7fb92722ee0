#include "shell/startup.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>

#include <exception>
#include <memory>

#include "deckcore/timebase.h"
#include "platform/forms/progress_strip.h"
#include "platform/forms/prompter.h"
#include "platform/window/console_window.h"
#include "shell/app_globals.h"
#include "shell/deckcore_binding.h"
#include "shell/defaults.h"
#include "shell/error_report.h"
#include "shell/exact_time.h"
#include "shell/exit_app.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/machine_facts.h"
#include "shell/main_loop.h"
#include "shell/open_command_line.h"
#include "shell/settings.h"
#include "shell/settings_file.h"
#include "shell/single_instance.h"
#include "shell/switches.h"
#include "skin/skin.h"

TNV_DECKCORE_IMPORT(timeGetExactTime)

namespace turnova {
namespace {

double runStartTime = 0.0;
QDateTime runStartDate;

void reportFatalStartError(const QString& description) {
  writeLog(QStringLiteral("ERROR: 1: ") + description + QStringLiteral("\r\nLocation : ") + currentLocation, true);
  tnv::platform::prompter().message(
      "A fatal error occured during initialisation!\r\nPlease refer to log.txt for more information.",
      "Turnova Init Error", tnv::platform::PromptButtons::Ok, tnv::platform::PromptIcon::Critical);
  ExitApp();
}

// Steps up to the second-start test. Returns false when this start ends there.
bool startUntilSecondStartTest() {
  appName = QStringLiteral("Turnova");
  defaultSkinName = QStringLiteral("orvane");

  applyFirstSwitchGroup(programCommandLine);

  initUserName();
  applyUserSwitch(programCommandLine);

  getPCInfo();
  writeLog(pcInfoLogLine());

  initDataLocation();
  if (logAll) writeLog(QStringLiteral("User Settings Folder: ") + userSettingsDir, true);

  initPlaylistsDir();
  applyPlaylistsDirSwitch(programCommandLine);

  return secondStartTest(programCommandLine) == SecondStart::GoOn;
}

void startUntilReady() {
  currentLocation = QStringLiteral("INIT1");
  auto* console = frmConsole();
  console->setHandOverHandler(receiveHandedOverCommandLine);
  markFirstInstance(console);
  auto* strip = frmMenuBar();
  strip->placeAtScreenTop();
  strip->show();
  progressState = kProgressShowing;
  setProgress(appName + QStringLiteral(" is now loading... defaults, genrelist"), 0);

  currentLocation = QStringLiteral("INIT2");
  writeLog(QStringLiteral("Welcome to %1's %2").arg(QLatin1String(programVersion.company), QLatin1String(programVersion.product)));
  writeLog(QStringLiteral("Version: v%1.%2 build #%3")
               .arg(programVersion.major)
               .arg(programVersion.minor)
               .arg(programVersion.revision));
  const QFileInfo exe(QStringLiteral("/proc/self/exe"));
  if (exe.isFile())
    writeLog(QStringLiteral("Build Date : ") + exe.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
  writeLog(QStringLiteral("You are logging in as : ") + userName);

  InitDirectories();
  copyShippedKeyboardPresets();
  InitDefaults();
  setProgress(appName + QStringLiteral(" is now loading... configuration file"), 20);
  OpenINI();
  if (settings.keyboardPreset.isEmpty()) settings.keyboardPreset = QStringLiteral("turnova");
  if (settings.keyboardLayout.isEmpty()) settings.keyboardLayout = QStringLiteral("qwerty");
  applyControllerSwitches(programCommandLine);
  setProgress(appName + QStringLiteral(" is now loading... configuration file"), 32);
  LoadMenuBar();

  const QString script = commandLineScriptPath(programCommandLine);
  if (!script.isEmpty()) {
    writeLog(QStringLiteral("Executing command line startup script..."));
    runScript(script, 0);
  }

  runStartTime = dc::timeGetExactTime();  // the first engine call binds deckcore
  runStartDate = QDateTime::currentDateTime();
  writeLog(QStringLiteral("Ready for use."));
  startupDone = true;
  strip->hide();
  progressState = kProgressRunning;
  nextFullRedraw = exactTimeMs();

  // Until a skin brings the program's own windows, the console is the window to watch, and
  // closing it ends the program.
  if (!appSkin || !appSkin->skinLoaded) {
    console->setCloseHandler(ExitApp);
    console->show();
  }

  if (!programCommandLine.isEmpty()) {
    currentLocation = QStringLiteral("InitCommandStringLoading");
    openCommandLine(QString());
  }
}

}  // namespace

void receiveHandedOverCommandLine(const QString& commandLine) {
  try {
    writeLog(QStringLiteral("Command line handed over: ") + commandLine);
    openCommandLine(commandLine.isEmpty() ? QStringLiteral("-") : commandLine);
  } catch (...) {
    // A hand-over that cannot be opened is dropped; the program runs on.
  }
}

int Main(int argc, char** argv) {
  programCommandLine = commandLineFromArgv(argc, argv);
  programFolder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2);
  // A second start hands over before any user interface exists, so it ends quickly; the
  // question to start another copy brings up the application object through the prompter.
  std::unique_ptr<QApplication> app;
  try {
    if (!startUntilSecondStartTest()) return 0;
    if (!qApp) app = std::make_unique<QApplication>(argc, argv);
    startUntilReady();
  } catch (...) {
    reportFatalStartError(currentErrorDescription());
    return 1;
  }
  runMainLoop();
  releaseInstance();
  return 0;
}

}  // namespace turnova
