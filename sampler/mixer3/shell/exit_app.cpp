/*
 * Shuts the program down as a fixed series of steps, each run through exitStep, which catches its
 * errors and lets the next one start. ExitApp asks first if a deck is heard, then sets its flags,
 * and from there on there is no way back. Settings, playlists, tags and logs are written before
 * the sound engine is closed, because that close may have to wait for the audio server. The steps
 * share the global progress variables, which the strip at the top of the screen shows.
 */
#include "shell/exit_app.h"

#include <QDir>
#include <QFileInfo>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

#include "bindings/midi_bindings.h"
#include "bindings/midi_clock_out.h"
#include "controllers/controllers.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "library/playlist_window.h"
#include "platform/audio/jack_client_open.h"
#include "platform/forms/progress_strip.h"
#include "platform/forms/prompter.h"
#include "platform/system/monitors.h"
#include "recorder/mix_recorder.h"
#include "sampler/sampler_window.h"
#include "shell/app_globals.h"
#include "shell/error_report.h"
#include "shell/exit_helpers.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/settings_file.h"
#include "shell/shell_windows.h"
#include "shell/single_instance.h"
#include "skin/background_window.h"
#include "skin/skin.h"
#include "tags/tag_cache.h"
#include "tags/tag_database.h"

namespace turnova {
namespace {

using tnv::platform::PromptAnswer;
using tnv::platform::PromptButtons;
using tnv::platform::PromptIcon;

// Whether this shutdown has already shown its one error message; later errors go to the log alone.
// ExitApp clears it before the first step.
bool errorShown = false;

// Runs one shutdown step; an error, or a file the step could not write, is logged with the
// step's name, told once naming what failed, and the shutdown goes on.
template <typename F>
void exitStep(const QString& step, F&& body) {
  takeFailedWrites();  // those of the session before: each was logged when it happened
  QStringList errors;
  try {
    body();
  } catch (...) {
    errors << currentErrorDescription();
  }
  // Files are collected even when the body threw, so one step can report an exception and several
  // unwritten files together, one to a line.
  for (const QString& file : takeFailedWrites()) errors << QStringLiteral("Could not write ") + file;
  if (errors.isEmpty()) return;
  const QString description = errors.join(QStringLiteral("\r\n"));
  writeLog(QStringLiteral("An error occurred in ExitApp(") + step + QStringLiteral("): ") + description, true);
  if (!errorShown) {
    errorShown = true;
    tnv::platform::prompter().message(
        (QStringLiteral("An error occurred in ExitApp:\r\n") + description +
         QStringLiteral("\r\nPlease see log.txt for more information."))
            .toStdString(),
        "Error in ExitApp", PromptButtons::Ok, PromptIcon::Warning);
  }
}

// Puts the strip across the full width of the work area, 35 high. If the work area cannot be read,
// the strip is shown where it is. The progress values are set before the redraw and also when
// there is no strip.
void showShutdownStrip() {
  auto* strip = frmMenuBar();
  if (strip) {
    tnv::platform::ScreenRect work;
    if (tnv::platform::monitorRect(-1, true, work))
      strip->setGeometry(work.left, work.top, work.right - work.left, 35);
    strip->show();
  }
  progressText = appName + QStringLiteral(" is now shutting down...");
  progressPercent = 0;
  progressState = kProgressShowing;
  RedrawMenuBar();
}

void hideWindows() {
  writeLog(QStringLiteral("Unloading Main Windows..."));
  for (int deck = 0; deck < 4; ++deck) {
    // deckForms may hold fewer than four entries, so the size is checked before the index. The
    // effects window is unloaded even for a deck without a form.
    if (deck < deckForms.size() && deckForms[deck]) deckForms[deck]->hide();
    unloadFxForm(deck);
  }
  for (int host = 4; host < deckForms.size(); ++host)
    if (deckForms[host]) deckForms[host]->hide();
  if (QWidget* w = frmMain()) w->hide();
  if (QWidget* w = frmPlaylistWindow()) w->hide();
  frmBG().Unload();
}

// Makes the folder and logs the line only if no folder of that name exists, whatever its upper or
// lower case. A failure throws, which ends the calling step and is reported by exitStep.
void createLogFolder(const QString& parent, const QString& name, const QString& line) {
  const QDir dir(parent);
  for (const QString& entry : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    if (entry.compare(name, Qt::CaseInsensitive) == 0) return;
  writeLog(line, true);
  if (!dir.mkpath(name)) throw std::runtime_error("cannot create " + dir.filePath(name).toStdString());
}

// Writes the played-track logs that the settings ask for, from the cached list of loaded songs.
// With none of the three options set it returns before any folder is made.
void writePlayedTrackLogs() {
  const Settings& s = settings;
  if (!s.writeScrobblerLog && !s.writePlayedM3u && !s.writePlayedTxt) return;
  if (dataDir.isEmpty() || playlistsDir.isEmpty()) return;  // a start that ended before its folders were named
  createLogFolder(dataDir, QStringLiteral("logs"), QStringLiteral("Creating logs directory"));
  createLogFolder(dataDir + QStringLiteral("/logs"), userName,
                  QStringLiteral("Creating user logs directory for ") + userName);
  // Only the m3u log goes below the playlists folder, so the folder there is made for that option
  // alone.
  if (s.writePlayedM3u) createLogFolder(playlistsDir, QStringLiteral("logs"), QStringLiteral("Creating logs directory"));
  const QString key = playlistKey(loadedSongsPlaylist());
  // The list is taken from the cache and not read anew; if it is not there, none of the three logs
  // is written.
  if (!tagCache().getDirectoryFromCacheOnly(key)) return;
  // The day is that of the program's start: a session begun at 22:00 on 7 March 2009 and closed
  // after midnight still writes log_2009_03_07.
  const QString day = runStartDate.toString(QStringLiteral("yyyy_MM_dd"));
  if (s.writeScrobblerLog) {
    writeLog(QStringLiteral("Writing scrobbler.log..."));
    writeScrobblerLog(key, userSettingsDir + QStringLiteral("/.scrobbler.log"));
  }
  if (s.writePlayedM3u) {
    writeLog(QStringLiteral("Writing playedfiles playlist log..."));
    const QString relative = QStringLiteral("/logs/log_") + day + QStringLiteral(".m3u");
    // Must be asked before the write, which may create the file itself.
    const bool existed = QFileInfo::exists(playlistsDir + relative);
    writePlayedFilesM3u(key, playlistsDir + relative);
    // A log written again on the same day is read anew by the browser.
    if (existed) removeCachedDir(QStringLiteral("\\\\Playlists\\") + playlistsDir + relative);
  }
  if (s.writePlayedTxt) {
    writeLog(QStringLiteral("Writing playedfiles text log..."));
    writePlayedFilesTxt(key, dataDir + QStringLiteral("/logs/") + userName + QStringLiteral("/log_") + day +
                                 QStringLiteral(".txt"));
  }
}

}  // namespace

bool anyDeckAudible() {
  for (int deck = 0; deck < 4; ++deck) {
    const DeckState& p = players[deck];
    if (!p.fileName.isEmpty() && !p.paused && p.mainGain > 0) return true;
  }
  return false;
}

void ExitApp() {
  if (shutdownRan) return;
  currentLocation = QStringLiteral("ExitApp");
  if (!exitRequested && anyDeckAudible()) {
    const PromptAnswer answer = tnv::platform::prompter().message(
        "At least one deck is still playing, are you sure you want to exit?", "Are you sure?", PromptButtons::YesNo,
        PromptIcon::Warning);
    // Anything but Yes returns with both flags untouched, so the program runs on and a later call
    // asks again.
    if (answer != PromptAnswer::Yes) return;
  }
  exitRequested = true;
  // Set before the first step, so that an ExitApp called from within a step, for example by
  // reportError after a No, returns at once and does not start a second shutdown.
  shutdownRan = true;
  errorShown = false;
  exitStep(QStringLiteral("start"), [] {
    engineFolderExports().stopinitItunesPlaylists();
    setMsnNowPlaying(QString(), QString(), QString(), QString(), QString(), false);
    closeDesktopNowPlaying();
    showShutdownStrip();
    // A running recording is stopped in the first step, long before the engine is closed.
    if (recordingActive) Recorder_Stop();
  });
  exitStep(QStringLiteral("before unloading"), hideWindows);
  exitStep(QStringLiteral("before saveini"), [] {
    progressPercent = 10;
    writeLog(QStringLiteral("Saving configuration..."));
    // Settings and action map are saved before decks and devices are closed, so trouble in those
    // later steps cannot cost the user the configuration.
    SaveIni();
    actionMap_Save(QString());
  });
  exitStep(QStringLiteral("before unloading decks"), [] {
    writeLog(QStringLiteral("Unloading Remaining Windows..."));
    unloadMainWindow();
    // The process ends by exit(), which never destroys the application object: a window kept by
    // a static would otherwise be destroyed by the exit handlers after Qt is gone.
    unloadSamplerWindow();
    for (int deck = 0; deck < 4; ++deck) {
      Player_Close(deck, true);
      if (deck < deckForms.size() && deckForms[deck]) deckForms[deck]->hide();
    }
  });
  exitStep(QStringLiteral("before device disconnect"), [] {
    writeLog(QStringLiteral("Disconnecting Devices..."));
    progressPercent = 20;
    RedrawMenuBar();
    disconnectControllers();
    closeMidiDevices();
    if (midiClockOutOpen) midiOutClockStop();
  });
  exitStep(QStringLiteral("before writing playlists"), [] {
    writeToM3uFiles(playlistsDir, QStringLiteral("\\\\Playlists\\"));
    savePlaylistConfig();
  });
  exitStep(QStringLiteral("before saving tags"), [] {
    if (!settings.saveTags) return;
    // doSaveTag adds its own progress to this value: starting from 40, it reaches 90 when the last
    // tag is done.
    progressPercent = 40;
    progressText = appName + QStringLiteral(" is saving ID3v2 tags...");
    RedrawMenuBar();
    doSaveTag();
  });
  exitStep(QStringLiteral("before writing logs"), writePlayedTrackLogs);
  exitStep(QStringLiteral("before closing sound engine"), [] {
    writeLog(QStringLiteral("Closing Sound Engine..."));
    // Comes after all the writing steps above, so a failing or slow engine cannot hold them up.
    closeSoundEngine(true);
  });
  // The device's close waits for its server a bounded time. A server that did not answer holds a
  // thread of its client library until it does, and the process's exit could wait behind it:
  // with every setting and file written, the program then ends without waiting any more.
  const bool serverUnanswered = tnv::platform::jackRequestsUnanswered() > 0;
  if (serverUnanswered)
    writeLog(QStringLiteral("The audio server did not answer: ending without waiting for it"), true);
  exitStep(QStringLiteral("before tagcache cleanup"), tagCacheCleanup);
  progressText = appName + QStringLiteral(" is now shutting down...");
  progressPercent = 100;
  writeLog(QStringLiteral("Stopping Program..."));
  // The instance is held until the guarded steps are over, while settings and logs may still be
  // being written.
  releaseInstance();
  if (endProcess) {
    // A replacement may return; ExitApp then returns to its caller with shutdownRan still set.
    endProcess(0);
  } else if (serverUnanswered) {
    // _Exit runs no exit handlers and need not flush the C streams, so they are flushed by hand
    // first.
    std::fflush(nullptr);
    std::_Exit(0);
  } else {
    std::exit(0);
  }
}

}  // namespace turnova
