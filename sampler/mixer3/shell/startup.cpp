#include "shell/startup.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QStringList>

#include <cstdlib>
#include <exception>
#include <memory>
#include <utility>

#include "bindings/key_bindings.h"
#include "bindings/midi_bindings.h"
#include "bindings/midi_clock_out.h"
#include "console/console.h"
#include "controllers/controllers.h"
#include "deckcore/timebase.h"
#include "decks/bpm_detection.h"
#include "decks/deck_frame_jobs.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "decks/deck_window.h"
#include "decks/mixer_state.h"
#include "effects/deck_effects.h"
#include "library/list_helpers.h"
#include "library/playlist_window.h"
#include "platform/forms/progress_strip.h"
#include "platform/forms/prompter.h"
#include "platform/window/console_window.h"
#include "platform/window/quit_signals.h"
#include "sampler/sampler_window.h"
#include "shell/app_globals.h"
#include "shell/deckcore_binding.h"
#include "shell/default_positions.h"
#include "shell/defaults.h"
#include "shell/error_report.h"
#include "shell/exact_time.h"
#include "shell/exit_app.h"
#include "shell/exit_helpers.h"
#include "shell/folders.h"
#include "shell/genre_colors.h"
#include "shell/log.h"
#include "shell/machine_facts.h"
#include "shell/main_loop.h"
#include "shell/open_command_line.h"
#include "shell/settings.h"
#include "shell/settings_file.h"
#include "shell/shell_windows.h"
#include "shell/single_instance.h"
#include "shell/sound_engine.h"
#include "shell/switches.h"
#include "skin/background_window.h"
#include "skin/scripting.h"
#include "skin/skin.h"
#include "skin/skin_actions.h"
#include "skin/value_engine.h"
#include "tags/tag_cache.h"
#include "tags/tag_database.h"
#include "tags/tag_files.h"
#include "vinyl/vinyl_control.h"

TNV_DECKCORE_IMPORT(timeGetExactTime)

namespace turnova {
namespace {

// A quit request (a signal, the console's quit) that ends the start at a checkpoint.
struct StartInterrupted {};

// Set once every settings file has been read: from there an ended start saves them as the end
// of the main loop does. Before, saving would write what was not read yet over the DJ's files.
bool settingsReadWhole = false;

// Between start-up steps: a quit signal caught meanwhile (or any quit request) ends the start.
void startCheckpoint() {
  tnv::platform::deliverQuitSignals();
  if (exitRequested) throw StartInterrupted{};
}

// A start ended before every settings file was read writes none of them, so each keeps what it
// held; what has started is closed in order.
void endStartEarly() {
  writeLog(QStringLiteral("Start-up ended by a quit request before the settings were read whole; no settings written"),
           true);
  try {
    if (soundEngineRunning) closeSoundEngine(true);
    tagCacheCleanup();
  } catch (...) {
    writeLog(QStringLiteral("Error while ending the start: ") + currentErrorDescription(), true);
  }
  releaseInstance();
  // As ExitApp: exit() never destroys the application object, which windows kept by statics need.
  if (endProcess)
    endProcess(0);
  else
    std::exit(0);
}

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

// Step 15: the skin to load. A stored skin whose file is gone, or none stored, gives the
// default skin and a start as on the first day (default positions, the skin's script).
QString chooseSkin() {
  const QString saved = currentSkin;
  const bool exists =
      !saved.isEmpty() && !findShippedFile(programFolder + QStringLiteral("/skins"), saved + QStringLiteral(".xml")).isEmpty();
  if (exists) return saved;
  if (saved.isEmpty()) loadScriptVars(QString());
  settings.skinTabOrder.clear();
  settingsFileFound = false;
  return defaultSkinName;
}

void connectControllers() {
  struct Controller {
    bool on;
    const char* line;
    const char* form;
  };
  const Settings& s = settings;
  const Controller options[] = {
      {s.useDjConsole, "Initializing Hercules DJ Console...", "frmDJConsole"},
      {s.useDjConsoleRmx, "Initializing Hercules DJ Console RMX...", "frmDJConsoleRMX"},
      {s.useEksXp10, "Initializing EKS XP10 controller...", "frmHID"},
      {s.useBcd2000, "Initializing Behringer BCD-2000 controller...", "frmBCD2000"},
      {s.useVci100, "Initializing Vestax VCI-100 controller...", "frmVCI100"},
      {s.useNumarkTotalControl, "Initializing Numark Total Control...", "frmTotalControl"},
  };
  const auto connect = [](const Controller& c) {
    if (!c.on) return;
    writeLog(QString::fromLatin1(c.line));
    btnConnect_Click(QString::fromLatin1(c.form));
  };
  for (const Controller& c : options) connect(c);
  applyControllerSwitches(programCommandLine);
  if (programCommandLine.has(QStringLiteral("-cdmp"))) {
    showControllerWindow(QStringLiteral("frmCDMP700"));
    showControllerWindow(QStringLiteral("frmME701"));
  }
  if (programCommandLine.has(QStringLiteral("-cdj"))) showControllerWindow(QStringLiteral("frmCDJ400"));
  const Controller flags[] = {
      {useCDMP700, "Initializing CDMP700...", "frmCDMP700"},
      {useME701, "Initializing ME-701...", "frmME701"},
      {useCDJ400, "Initializing CDJ-400...", "frmCDJ400"},
      {s.useDenon, "Initializing Denon DN-HC4500 controller...", "frmDNHC4500"},
      {s.useKrp3, "Initializing Zorb KRP-3 controller...", "frmKRP3"},
      {s.useKrp2, "Initializing VRX1/KRP2 controller...", "frmVRX1"},
  };
  for (const Controller& c : flags) connect(c);
}

// Settings changed in a session are written at its end: a settings folder that cannot be
// written would lose them all. The DJ is told at start, in a box that holds nothing up.
void warnOfUnwritableSettings() {
  QStringList folders;
  for (const QString& folder : {settingsDir, userSettingsDir, playlistsDir})
    if (const QString why = whyNotWritable(folder); !why.isEmpty()) folders << folder + QStringLiteral(" (") + why + u')';
  if (folders.isEmpty()) return;
  const QString text = QStringLiteral("Settings changed now will not be saved: ") + appName +
                       QStringLiteral(" cannot write to\r\n") + folders.join(QStringLiteral("\r\n"));
  writeLog(QStringLiteral("Warning: ") + text, true);
  tnv::platform::prompter().ask(text.toStdString(), "Settings not saved", tnv::platform::PromptButtons::Ok,
                                tnv::platform::PromptIcon::Warning, [](tnv::platform::PromptAnswer) {});
}

void runScriptIfPresent(const QString& path, const QString& line, ScriptOrigin origin = ScriptOrigin::User) {
  if (!QFileInfo(path).isFile()) return;
  writeLog(line);
  runScript(path, false, 0, false, true, 0, 0, 0, false, origin);
}

void initDecks() {
  currentLocation = QStringLiteral("INIT4");
  setProgress(QStringLiteral("Initializing decks..."), 85);
  for (int n = 0; n < 4 && n < deckForms.size(); ++n) {
    QWidget* deck = deckForms[n];
    deck->setWindowTitle(QStringLiteral("Deck %1").arg(n + 1));
    deck->setProperty("tag", QString::number(n));
    if (QWidget* fx = fxForm(n)) {
      fx->setWindowTitle(QStringLiteral("Sound FX %1").arg(n + 1));
      fx->setProperty("tag", QString::number(n));
    }
    primeDeckWindow(n);
    if (settings.outputMode == 4) players[n].volume = 0.97f;
  }
}

void startUntilReady() {
  currentLocation = QStringLiteral("INIT1");
  frmBG().Show();
  auto* console = frmConsole();
  console->setHandOverHandler(receiveHandedOverCommandLine);
  markFirstInstance(console);
  auto* strip = frmMenuBar();
  strip->placeAtScreenTop();
  strip->show();
  progressState = kProgressShowing;
  setProgress(appName + QStringLiteral(" is now loading... defaults, genrelist"), 0);
  startCheckpoint();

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
  // Every engine function the program calls is bound now, or the start ends naming each missing one.
  bindDeckcoreImports();
  writeLog(QStringLiteral("Engine library: %1 functions bound").arg(deckcoreImportNames().size()));

  InitDirectories();
  warnOfUnwritableSettings();
  copyShippedKeyboardPresets();
  InitDefaults();
  INIT_GENRES();
  initGenreColors();
  DSP_Init();
  startCheckpoint();

  setProgress(appName + QStringLiteral(" is now loading... configuration file"), 20);
  OpenINI();
  // Read before the skin's choice, which clears the flag for a start as on the first day.
  const bool outputChosen = settingsFileFound;
  const QString skinName = chooseSkin();
  if (settings.keyboardPreset.isEmpty()) settings.keyboardPreset = QStringLiteral("turnova");
  if (settings.keyboardLayout.isEmpty()) settings.keyboardLayout = QStringLiteral("qwerty");
  Keyb_LoadKeybMap(settings.keyboardPreset);
  Keyb_LoadEditedBindings();  // the DJ's edits of the preset not saved into one
  Keyb_LoadKeybLayout(settings.keyboardLayout);
  startCheckpoint();
  // The decks' gains follow the crossfader as drawn from the start, not only once it first moves.
  const bool centred = settings.outputMode == 3 || settings.outputMode == 4 || settings.disableCrossfader;
  SetCrossfader(centred ? 0.5f : static_cast<float>(crossfaderPos), false);
  InitTagDatabase();  // the tag cache exists before its options are set
  engineFolderExports().tc_setOptions(settings.getLengthWhenBrowsing, logAll);
  initPlaylistFiles();
  if (!settingsFileFound) frmPlaylist::offerZorbAmberImport();
  if (settings.readItunesPlaylists) engineFolderExports().initItunesPlaylists(settings.itunesLibraryFile);
  startCheckpoint();
  setProgress(appName + QStringLiteral(" is now loading... configuration file"), 32);
  LoadMenuBar();

  setProgress(QStringLiteral("Loading Sound Engine..."), 40);
  // Without a settings file nothing was chosen yet: the start finds an output that works.
  if (outputChosen)
    InitSoundEngine();
  else
    startFirstOutput();
  if (!settings.sampleSetName.isEmpty() && settings.loadSampleSetOnStartup)
    samplerSysMenClick(QStringLiteral("SAMPLER_LOADSET"), settings.sampleSetName);
  startCheckpoint();

  setProgress(QStringLiteral("Initializing controllers..."), 55);
  connectControllers();
  startCheckpoint();

  setProgress(QStringLiteral("Loading Skin..."), 60);
  writeLog(QStringLiteral("Initializing Skin - ") + skinName);
  currentSkin = skinName;
  frmPlaylist::loadWindow();
  LoadSkin(skinName);
  if (!appSkin) appSkin = new CSkin();
  startCheckpoint();
  if (!settingsFileFound) InitDefaultPositions(true, false, true);
  appSkin->initTabOrderFromXML(settings.skinTabOrder);
  try {
    loadPlaylistConfig();
  } catch (const std::exception& e) {
    // A damaged layout file costs the DJ's column widths and dividers, never the start.
    writeLog(QStringLiteral("playlist2.cfg not applied: ") + QString::fromUtf8(e.what()));
    frmPlaylist::moveControls();
  }

  initDecks();
  InitDefaultPositions(false, true, true);
  if (!settingsFileFound) {
    const QString skinFolder = programFolder + QStringLiteral("/skins/") + skinName + u'/';
    QString script = findShippedFile(skinFolder, QStringLiteral("startup.djscript"));
    if (script.isEmpty()) script = findShippedFile(skinFolder, QStringLiteral("startup.tnvscript"));
    if (!script.isEmpty()) runScriptIfPresent(script, QStringLiteral("Executing skin startup script..."), ScriptOrigin::Skin);
  }
  if (!appSkin->showBackground || !showBackground) frmBG().Hide();

  currentLocation = QStringLiteral("INIT4");
  setProgress(progressText, 92);
  actionMap_Load(QString());
  connectMappedDevices();
  settingsReadWhole = true;
  startCheckpoint();
  if (settings.useMidi) {
    writeLog(QStringLiteral("Initializing Midi..."));
    openMidiDevices();
    midiOutClockStart();
  }
  startCheckpoint();
  if (webServerOnStart) {
    writeLog(QStringLiteral("Initializing Web Server..."));
    startWebServer();
  }
  if (programCommandLine.has(QStringLiteral("-glimvo")) || settings.startGlimvoServer) sv_Listen();
  const std::pair<QString, const char*> scripts[] = {
      {settingsDir + QStringLiteral("/startup.djscript"), "Executing startup script..."},
      {userSettingsDir + QStringLiteral("/startup.djscript"), "Executing user startup script..."},
      {settingsDir + QStringLiteral("/startup.tnvscript"), "Executing startup script..."},
      {userSettingsDir + QStringLiteral("/startup.tnvscript"), "Executing user startup script..."}};
  for (const auto& [path, line] : scripts) {
    runScriptIfPresent(path, QString::fromLatin1(line));
    startCheckpoint();
  }
  const QString script = commandLineScriptPath(programCommandLine);
  if (!script.isEmpty()) {
    writeLog(QStringLiteral("Executing command line startup script..."));
    runScript(script, 0);
    startCheckpoint();
  }

  openDesktopNowPlaying();
  runStartTime = dc::timeGetExactTime();  // the first engine call binds deckcore
  runStartDate = QDateTime::currentDateTime();
  writeLog(QStringLiteral("Ready for use."));
  startupDone = true;
  strip->hide();
  progressState = kProgressRunning;
  nextFullRedraw = exactTimeMs();

  // Until a skin brings the program's own windows, the console is the window to watch, and
  // closing it ends the program.
  console->setCloseHandler(closeConsole);
  if (!appSkin->skinLoaded) console->show();

  currentLocation = QStringLiteral("Changing directory");
  openStartPlaylist();
  if (settings.playlistWindowMode != 0) {
    if (frmPlaylist::CurrentPath.isEmpty()) frmPlaylist::CurrentPath = getDefaultMusicFolder();
    frmPlaylist::ChangeDirectory(frmPlaylist::CurrentPath, 0);
  }
  startCheckpoint();
  if (programCommandLine.has(QStringLiteral("-vinylcontrol"))) {
    startVinylControl(0, 0, -1);
    startVinylControl(1, 1, -1);
  }
  if (settings.masterTempoOnStartup)
    for (int deck = 0; deck < 4; ++deck)
      if (!skinGetState(154, QStringLiteral("tempocontrol"), appSkin->Main, deck))
        skinPressButton(0, 154, QStringLiteral("tempocontrol"), deck);

  startCheckpoint();
  if (!programCommandLine.isEmpty()) {
    currentLocation = QStringLiteral("InitCommandStringLoading");
    openCommandLine(QString());
    // The start's last step: a track the command line named is on its deck from here on, and a
    // play pressed before this found the deck empty.
    writeLog(QStringLiteral("Command line opened."));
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
  takeRefusedWrites();
  // Skins are drawn pixel for pixel: no scaling by the screen's device-pixel ratio. Windows are
  // placed where they are told only on X11 (also through XWayland).
  if (!qEnvironmentVariableIsSet("QT_ENABLE_HIGHDPI_SCALING")) qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
  if (programFolder.isEmpty())
    programFolder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2);
  // A second start hands over before any user interface exists, so it ends quickly; the
  // question to start another copy brings up the application object through the prompter.
  std::unique_ptr<QApplication> app;
  // A quit signal is taken from the start on: at the start's checkpoints, and from the event loop
  // of every wait the start makes once the application object exists.
  tnv::platform::watchQuitSignals(quitSignalReceived);
  try {
    startCheckpoint();
    if (!startUntilSecondStartTest()) return 0;
    startCheckpoint();
    if (!qApp) app = std::make_unique<QApplication>(argc, argv);
    tnv::platform::watchQuitSignals(quitSignalReceived);
    startUntilReady();
  } catch (const StartInterrupted&) {
    // Once the settings are read whole the main loop ends at once, through the orderly shutdown.
    if (!settingsReadWhole) endStartEarly();
  } catch (...) {
    reportFatalStartError(currentErrorDescription());
    return 1;
  }
  runMainLoop();
  releaseInstance();
  return 0;
}

}  // namespace turnova
