#include "shell/exit_helpers.h"

#include <QFileInfo>
#include <QWidget>

#include <stdexcept>

#include "deckcore/files.h"
#include "decks/asio_setup.h"
#include "decks/deck_operations.h"
#include "effects/vst_presets.h"
#include "menus/popup_menus.h"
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

TNV_DECKCORE_IMPORT(setFileAttrib_ReadOnly)

namespace turnova {

void writePendingTag(const std::shared_ptr<CID3v2Tag>& tag) {
  if (tag && !writeTagToFile(*tag)) throw std::runtime_error("The tag of " + tag->file.toStdString() + " was not written");
}

void doSaveTag() {
  Settings& s = settings;
  if (!s.saveTags) return;
  writeLog(QStringLiteral("Saving Tags..."));
  const std::vector<std::shared_ptr<CID3v2Tag>> pending = pendingTags;
  const int count = static_cast<int>(pending.size());
  std::vector<std::shared_ptr<CID3v2Tag>> failed;
  for (int i = 1; i <= count; ++i) {
    const std::shared_ptr<CID3v2Tag>& tag = pending[i - 1];
    if (!tag) continue;
    const QString file = tag->file;
    try {
      writeLog(QStringLiteral("Saving ") + file + QStringLiteral("..."));
      if (!file.endsWith(QStringLiteral(".cue"), Qt::CaseInsensitive) && QFileInfo(file).isFile()) {
        if (s.overwriteReadOnlyFiles) dc::setFileAttrib_ReadOnly(file.toUtf8().constData(), 0);
        if (tagFileWriter) tagFileWriter(tag);
      }
    } catch (...) {
      // One file that cannot be written keeps its entry for a later try; the rest go on.
      writeLog(QStringLiteral("Error in doSaveTag: ") + currentErrorDescription(), true);
      failed.push_back(tag);
    }
    progressPercent = static_cast<float>(i) / static_cast<float>(count) * 50.0f + 40.0f;
    RedrawMenuBar();
    processMessages();
  }
  writeLog(QStringLiteral("Finished Saving Tags"));
  pendingTags = failed;
}

void closeSoundEngine(bool destroyPlayers) {
  SoundEngineOutput& engine = soundEngineOutput();
  writeLog(QStringLiteral("Closing sound engine..."));
  engine.closeWavoSoundEngine();
  soundEngineRunning = false;
  if (broadcastActive > 0) {
    writeLog(QStringLiteral("Closing Shoutcast"));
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
  if (!album.isEmpty() && text.size() >= 256) text = build(QString());
  return text;
}

void setMsnNowPlaying(const QString& artist, const QString& album, const QString& title, const QString& contentId,
                      const QString& format, bool show) {
  QString shown = format;
  msnNowPlayingText(artist, album, title, contentId, shown, show);
}

void focusWindows(int which) {
  if (appMinimized || settings.automixActive || stabilityTestMode) return;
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
