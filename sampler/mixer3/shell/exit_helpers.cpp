/*
 * Saves queued tags, shuts the sound engine down, keeps a now-playing entry on the session bus and
 * raises the application's windows. The tag pass works on a snapshot of pendingTags, hands each
 * tag to the replaceable tagFileWriter and turns any exception into a recorded refusal, so one bad
 * file cannot end the pass. The engine shutdown works through shared flags such as broadcastActive
 * and asioOpen to decide which parts need closing. The now-playing functions share one pointer,
 * desktopPlayer: until it is opened, and again after it is closed, publishing does nothing.
 */
#include "shell/exit_helpers.h"

#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "deckcore/files.h"
#include "decks/asio_setup.h"
#include "decks/deck_operations.h"
#include "effects/vst_presets.h"
#include "menus/popup_menus.h"
#include "platform/system/now_playing_mpris.h"
#include "recorder/mix_recorder.h"
#include "shell/app_globals.h"
#include "shell/deckcore_binding.h"
#include "shell/error_report.h"
#include "shell/log.h"
#include "shell/main_loop.h"
#include "shell/settings.h"
#include "shell/shell_windows.h"
#include "shell/sound_engine.h"
#include "shell/switches.h"
#include "skin/skin.h"
#include "tags/tag_cache.h"
#include "tags/tag_write_refusals.h"

TNV_DECKCORE_IMPORT(setFileAttrib_ReadOnly)

namespace turnova {

// A null tag is accepted without an error. Otherwise a false result from writeTagToFile becomes an
// exception, which is the form of failure doSaveTag handles.
void writePendingTag(const std::shared_ptr<CID3v2Tag>& tag) {
  if (tag && !writeTagToFile(*tag)) throw std::runtime_error("The tag of " + tag->file.toStdString() + " was not written");
}

void doSaveTag() {
  Settings& s = settings;
  if (!s.saveTags) return;
  writeLog(QStringLiteral("Saving Tags..."));
  // The loop below runs processMessages, so handlers may change pendingTags while it works.
  // Iterating over a copy keeps the indexes valid, and the shared pointers in it keep each tag
  // alive until the end.
  const std::vector<std::shared_ptr<CID3v2Tag>> pending = pendingTags;
  const int count = static_cast<int>(pending.size());
  for (int i = 1; i <= count; ++i) {
    const std::shared_ptr<CID3v2Tag>& tag = pending[i - 1];
    if (!tag) continue;
    const QString file = tag->file;
    try {
      writeLog(QStringLiteral("Saving ") + file + QStringLiteral("..."));
      // Cue sheets and paths that are no longer regular files are passed over without an error.
      // Their tags still leave the queue at the end, because they are in the snapshot.
      if (!file.endsWith(QStringLiteral(".cue"), Qt::CaseInsensitive) && QFileInfo(file).isFile()) {
        if (s.overwriteReadOnlyFiles) dc::setFileAttrib_ReadOnly(file.toUtf8().constData(), 0);
        // An empty std::function would throw when called, so it is tested first.
        if (tagFileWriter) tagFileWriter(tag);
      }
    } catch (...) {
      // One file that cannot be written is told and dropped (another try would fail as this
      // one did); the rest go on.
      const QString error = currentErrorDescription();
      writeLog(QStringLiteral("Error in doSaveTag: ") + error, true);
      // The reason is chosen from the most specific to the most general: a refusal known for this
      // file, then a folder that cannot be written, then the text of the exception itself. The
      // folder is probed only when the first gave nothing.
      QString why = tagWriteRefusal(file);
      // A tag that outgrew its room is written through a new file beside it.
      if (const QString folder = QFileInfo(file).absolutePath();
          why.isEmpty() && ::access(QFile::encodeName(folder).constData(), W_OK) != 0)
        why = QStringLiteral("its folder takes no new file (") + QString::fromLocal8Bit(std::strerror(errno)) + u')';
      if (why.isEmpty()) why = error;
      refuseTagWrite(file, why);
      noteFailedWrite(file, why);
    }
    // The share done is scaled to 50 and shifted by 40. With 4 tags the first gives 1/4 * 50 + 40
    // = 52.5 and the last gives 90. An empty queue never enters the loop, so count is not zero
    // here.
    progressPercent = static_cast<float>(i) / static_cast<float>(count) * 50.0f + 40.0f;
    RedrawMenuBar();
    processMessages();
  }
  writeLog(QStringLiteral("Finished Saving Tags"));
  // Those written or given up leave the queue; a tag queued meanwhile stays.
  std::erase_if(pendingTags, [&](const std::shared_ptr<CID3v2Tag>& t) {
    return std::find(pending.begin(), pending.end(), t) != pending.end();
  });
}

// The flag soundEngineRunning drops right after the output closes, so code reached by the later
// steps already sees the engine as stopped. The effects are disabled before any deck's stream is
// closed, and each deck is stopped before its player is closed.
void closeSoundEngine(bool destroyPlayers) {
  SoundEngineOutput& engine = soundEngineOutput();
  writeLog(QStringLiteral("Closing sound engine..."));
  engine.closeWavoSoundEngine();
  soundEngineRunning = false;
  if (broadcastActive > 0) {
    writeLog(QStringLiteral("Closing Shoutcast"));
    // This clicks a menu command labelled Start/Stop rather than a plain stop, hence the check
    // that a broadcast is active.
    SysMen_Click(QStringLiteral("MAIN"), QStringLiteral("Start/Stop Icecast/Shoutcast stream"));
  }
  for (int deck = -1; deck < 4; ++deck) disableVSTEffect(deck, 0);
  if (asioOpen) {
    writeLog(QStringLiteral("Closing asio..."));
    CloseASIO();
  }
  writeLog(QStringLiteral("Closing Streams"));
  for (int deck = 0; deck < 4; ++deck) {
    StopSong(deck, false);
    Player_Close(deck, destroyPlayers);
  }
  engine.sampler_Close();
  engine.dsp_asio_closePlayer(4, 1);
}

// Joins the fields with a two-character separator, a backslash and the digit 0, not a NUL
// character. With show true, format F, artist A, title T, album B and id C the result is
// \0Music\01\0F (Powered by Turnova)\0A\0T\0B\0C\0. The suffix is appended to the caller's own
// string, so passing the same string twice adds it twice.
QString msnNowPlayingText(const QString& artist, const QString& album, const QString& title, const QString& contentId,
                          QString& format, bool show) {
  format += QStringLiteral(" (Powered by ") + appName + u')';
  const QString flag = show ? QStringLiteral("1") : QStringLiteral("0");
  const QString sep = QStringLiteral("\\0");
  const auto build = [&](const QString& albumField) {
    return sep + QStringLiteral("Music") + sep + flag + sep + format + sep + artist + sep + title + sep + albumField +
           sep + contentId + sep;
  };
  QString text = build(album);
  // From 256 UTF-16 units on, the album is left blank but its separators stay, so the later field
  // keeps its position. The artist and title are not shortened.
  if (!album.isEmpty() && text.size() >= 256) text = build(QString());
  return text;
}

namespace {

// The player while the program is on the bus. Never destroyed by the exit handlers: the run ends
// by exit() after closeDesktopNowPlaying, or by a fault that leaves the bus to drop the name.
tnv::platform::NowPlayingMpris* desktopPlayer = nullptr;

}  // namespace

void setMsnNowPlaying(const QString& artist, const QString& album, const QString& title, const QString& contentId,
                      const QString& format, bool show) {
  QString shown = format;
  msnNowPlayingText(artist, album, title, contentId, shown, show);
  if (desktopPlayer) desktopPlayer->show(artist.toStdString(), title.toStdString(), show);
}

// A second call keeps the existing player, so the name is not requested twice. An empty bus
// address leaves the pointer null, which the publishing functions test.
void openDesktopNowPlaying() {
  if (desktopPlayer) return;
  const std::string bus = tnv::platform::NowPlayingMpris::sessionBusAddress();
  if (!bus.empty()) desktopPlayer = new tnv::platform::NowPlayingMpris(bus, "turnova");
}

void closeDesktopNowPlaying() {
  // Deleting a null pointer does nothing, so this may run without a successful open. Resetting the
  // pointer afterwards makes later publications no-ops and lets the entry be opened again.
  delete desktopPlayer;
  desktopPlayer = nullptr;
}

void setNowPlayingPlays(bool playing) {
  if (desktopPlayer) desktopPlayer->setPlaying(playing);
}

// Does nothing while the application is minimized, automix is active or a stability test runs.
// Effect windows are raised first, so the window asked for ends up above them. A number outside -1
// to 3, or one beyond the deck windows that exist, still raises the effect windows.
void focusWindows(int which) {
  if (appMinimized || settings.automixActive || stabilityTestMode) return;
  // Hidden windows are left alone: raising never makes a closed window appear.
  const auto focus = [](QWidget* w) {
    if (!w || !w->isVisible()) return;
    w->raise();
    w->activateWindow();
  };
  QWidget* main = frmMain();
  if (main && main->isVisible()) main->show();
  for (QWidget* fx : fxForms) focus(fx);
  if (which == -1)
    focus(main);
  else if (which >= 0 && which < 4 && which < deckForms.size())
    focus(deckForms[which]);
}

}  // namespace turnova
