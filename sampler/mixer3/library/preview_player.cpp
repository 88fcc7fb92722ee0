// The preview player: engine slot 4, heard in the headphones (or on a stopped deck's output)
// without loading the track onto a deck. User-interface thread only.
#include <QFileInfo>

#include <cmath>
#include <cstdlib>

#include "decks/asio_setup.h"
#include "decks/deck_engine.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "library/playlist_window.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/sound_engine.h"

namespace turnova::frmPlaylist {
namespace {

constexpr int kPreview = 4;
constexpr int kPreviewRingFrames = 0x80000;
enum : int {
  kPlayState = 0,
  kPosition = 1,
  kLength = 2,
  kOutputRate = 3,
  kFileRate = 4,
  kWaveform = 11,
  kReplayGain = 25,
  kTrackLoadingThread = 34
};

DeckState& preview() { return players[kPreview]; }

bool pairAssigned(int pair) { return !settings.outputAsioChannels[static_cast<std::size_t>(pair)].trimmed().isEmpty(); }

// What the engine opens: "cd::<drive>:<index from 0>" is the drive's (device or image path's)
// TrackNN.cda, numbered from 1.
struct PreviewSource {
  QString path;
  bool cdTrack = false;
};
PreviewSource previewSource(const QString& file) {
  if (!file.left(4).toLower().startsWith(QLatin1String("cd::"))) return {file, false};
  const QString rest = file.mid(4);
  const qsizetype colon = rest.lastIndexOf(u':');
  const QString drive = colon < 0 ? rest : rest.left(colon);
  const int track = (colon < 0 ? 0 : rest.mid(colon + 1).toInt()) + 1;
  return {drive + QStringLiteral("/Track%1.cda").arg(track, 2, 10, QLatin1Char('0')), true};
}

void silenceAllPairs(DeckEngine& e) {
  for (int pair = 0; pair < 4; ++pair) e.dsp_asio_setVolumes(kPreview, pair, 0, 0.5f);
}

// Sends the preview to the headphones by the output mode; in the modes where each deck has its
// own output, to the output of a stopped deck (which then owns the preview until it starts).
void routePreview(DeckEngine& e) {
  switch (settings.outputMode) {
    case 1:
    case 5:
      silenceAllPairs(e);
      e.dsp_asio_setVolumes(kPreview, 1, 1, 0.5f);
      break;
    case 2:
      silenceAllPairs(e);
      e.dsp_asio_setVolumes(kPreview, 0, 1, settings.masterOnRight ? 0.0f : 1.0f);
      break;
    case 3:
    case 4: {
      silenceAllPairs(e);
      // The desktop drivers (PortAudio) give each of the first two decks a side; the low-latency
      // driver (JACK) one pair a deck, counted when the pair has channels.
      const bool desktop = isWindowsAudioDriver();
      for (int deck = desktop ? 1 : 3; deck >= 0; --deck) {
        if (!desktop && !pairAssigned(deck)) continue;
        if (!deckIsStopped(deck)) continue;
        e.dsp_asio_setVolumes(kPreview, deck, 1, 0.5f);
        previewPlayerUsingDeck = deck + 1;
        break;
      }
      break;
    }
    default: break;
  }
}

// Why the file cannot be previewed, or empty when it can be handed to the engine. Looked at, not
// opened: a named pipe would hold the interface until something writes to it.
QString unreadableReason(const PreviewSource& source) {
  if (source.cdTrack) return {};
  const QFileInfo info(source.path);
  if (!info.exists()) return QStringLiteral("the file is missing (moved or deleted)");
  if (!info.isFile()) return QStringLiteral("it is not a regular file");
  if (!info.isReadable()) return QStringLiteral("the file may not be read");
  return {};
}

}  // namespace

void previewTrackStart(const QString& file) {
  const PreviewSource source = previewSource(file);
  DeckEngine& e = deckEngine();
  previewPlayerUsingDeck = 0;
  const bool playing = e.dsp_asio_getPlayerParameter(kPreview, kPlayState, 0, 0) == 1.0;
  const bool same = file == preview().fileName;
  previewTrackStop();
  if (playing && same) return;
  e.dsp_asio_closePlayer(kPreview, 0);
  // The track asked for replaces the one heard even when it cannot be played: the DJ hears
  // silence and reads why, never the old track as if it were the new one.
  if (const QString why = unreadableReason(source); !why.isEmpty()) {
    writeLog(QStringLiteral("Error opening ") + source.path + QStringLiteral(": ") + why, true);
    preview().fileName.clear();
    return;
  }
  InitASIO(false);
  e.dsp_asio_initPlayer(kPreview, 0, -1, 60.0);
  const int result = e.dsp_asio_setPlayer2(kPreview, kPreviewRingFrames, resamplerTaps, source.path, 0, 0);
  if (result != 0) writeLog(QStringLiteral("Error opening ") + source.path + QStringLiteral(" (%1)").arg(result), true);
  e.dsp_asio_setPlayerParameter(kPreview, kTrackLoadingThread, 1, 0, 0);
  e.dsp_asio_setPlayerParameter(kPreview, kReplayGain, 0, 0, 0);
  e.dsp_asio_setPlayerParameter(kPreview, kWaveform, 0, 0, 0);
  e.dsp_asio_setPlayerParameter(kPreview, kOutputRate, e.dsp_asio_getSampleRate(), 0, 0);
  e.dsp_asio_setPlayerParameter(kPreview, kPlayState, 1, 0, 0);
  routePreview(e);
  preview().fileName = file;
}

void previewTrackStop() {
  deckEngine().dsp_asio_setPlayerParameter(kPreview, kPlayState, 0, 0, 0);
  previewPlayerUsingDeck = 0;
}

void previewTrackFF(int seconds) {
  if (preview().fileName.isEmpty()) return;
  DeckEngine& e = deckEngine();
  const double rate = e.dsp_asio_getPlayerParameter(kPreview, kFileRate, 0, 0);
  const double position = e.dsp_asio_getPlayerParameter(kPreview, kPosition, 0, 0);
  const double length = e.dsp_asio_getPlayerParameter(kPreview, kLength, 0, 0);
  double target = position + seconds * rate;
  if (target >= length) target = length - std::abs(seconds) * rate;
  e.dsp_asio_setPlayerParameter(kPreview, kPosition, target < 0 ? 0 : target, 0, 0);
}

void previewTrackREW(int seconds) { previewTrackFF(-seconds); }

}  // namespace turnova::frmPlaylist
