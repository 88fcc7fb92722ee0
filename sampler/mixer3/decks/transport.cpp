// Play, pause, cue point and position of a deck over the engine's player parameters 0 (play
// state), 1 (position in frames) and 2 (length in frames); kind 4 reads a line input's store.
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

#include "decks/bpm_detection.h"
#include "decks/deck_engine.h"
#include "decks/deck_frame_jobs.h"
#include "decks/deck_modes.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "decks/transport_state.h"
#include "library/playlist_window.h"
#include "shell/deck_titles.h"
#include "shell/error_report.h"
#include "shell/exact_time.h"
#include "shell/settings.h"
#include "shell/text_utils.h"
#include "tags/tag_cache.h"
#include "vinyl/vinyl_control.h"

namespace turnova {
namespace {

constexpr int kPlayState = 0;
constexpr int kPosition = 1;
constexpr int kLength = 2;

bool isFileDeck(const DeckState& d) { return d.sourceKind == kSourceWholeFile || d.sourceKind == kSourceStreamed; }

void setPlayState(int deck, double state) {
  deckEngine().dsp_asio_setPlayerParameter(deck, kPlayState, state, 0, 0);
}

}  // namespace

// Frames over frames per millisecond: 441000 at 44100 Hz is 10000 ms. Sources that are not files
// read the line input's store, and without a sample rate the clock stands in, in whole ms and
// wrapping at 3,599,000.
double deckGetSongPosition(int deck) {
  const DeckState& d = players[static_cast<size_t>(deck)];
  if (isFileDeck(d))
    return d.fileSampleRate > 0 ? deckEngine().dsp_asio_getPlayerParameter(deck, kPosition, 0, 0) / (d.fileSampleRate / 1000.0)
                                : 0.0;
  if (d.fileSampleRate > 0)
    return deckEngine().dsp_asio_getPlayerParameter(deck, kPosition, 4, 0) / (d.fileSampleRate / 1000.0);
  return std::fmod(std::trunc(exactTimeMs()), 3599000.0);
}

double GetSongLength(int deck) {
  const DeckState& d = players[static_cast<size_t>(deck)];
  if (d.fileSampleRate <= 0) return 0.0;
  if (isFileDeck(d)) return deckEngine().dsp_asio_getPlayerParameter(deck, kLength, 0, 0) / (d.fileSampleRate / 1000.0);
  if (d.sourceKind == kSourceLineInput)
    return deckEngine().dsp_asio_getPlayerParameter(deck, kLength, 4, 0) / (d.fileSampleRate / 1000.0);
  return 0.0;
}

int GetSongSize(int deck) {
  const DeckState& d = players[static_cast<size_t>(deck)];
  // Four bytes per frame, so one second at 44100 Hz counts as 176400.
  const auto estimate = [&] { return static_cast<int>(std::lround(GetSongLength(deck) * (d.fileSampleRate / 1000.0) * 4)); };
  if (d.sourceKind == kSourceLineInput) return estimate();
  const QFileInfo info(d.fileName);
  if (info.isFile()) return static_cast<int>(std::min<qint64>(info.size(), INT32_MAX));
  if (d.fileName.endsWith(QLatin1String(".cda"), Qt::CaseInsensitive)) return estimate();
  return 0;
}

void deckSetSongPosition(int deck, double ms) {
  DeckState& d = players[static_cast<size_t>(deck)];
  // Positions down to 1200 ms before the start are accepted, the end itself is not. Anything else,
  // NaN included, is ignored and leaves the deck where it was.
  if (!(ms >= -1200.0 && ms < d.lengthMs)) return;
  if (isFileDeck(d)) deckEngine().dsp_asio_setPlayerParameter(deck, kPosition, ms * d.fileSampleRate / 1000.0, 0, 0);
  d.positionMs = ms;
}

// Goes by the engine, not by d.paused: during a brake the deck is already marked paused while this
// still returns 0. A line input never counts as stopped.
int deckIsStopped(int deck) {
  const DeckState& d = players[static_cast<size_t>(deck)];
  if (isFileDeck(d))
    return static_cast<int>(std::lround(1.0 - deckEngine().dsp_asio_getPlayerParameter(deck, kPlayState, 0, 0)));
  return d.sourceKind == kSourceLineInput ? 0 : 1;
}

void PausePlayer(int deck) {
  if (isFileDeck(players[static_cast<size_t>(deck)])) setPlayState(deck, 0);
}

// A negative mode toggles, 0 plays and other values pause; 2 pauses without moving the cue point.
// The paused flag changes first, then a start-up or brake ramp may take over, and the engine's
// play state comes last.
void deckSetPause(int deck, int mode) {
  DeckState& d = players[static_cast<size_t>(deck)];
  const bool deckOfMixer = deck >= 0 && deck < 4;
  if (d.jogMode == 12) {
    SetJogMode(deck, 0);
    mode = 0;
  }
  if (settings.cueMode >= 1 && settings.cueMode <= 3 && d.cueHeld) {
    // Play pressed while cue is held drops the hold, so the later cue release finds nothing to
    // undo and the deck plays on.
    d.cueHeld = false;
    d.startedSinceStop = true;
    if (mode < 0) return;
    d.paused = mode != 0;
  } else if (mode < 0) {
    d.paused = !d.paused;
  } else {
    d.paused = mode != 0;
  }
  if (!d.paused) d.startedSinceStop = true;
  if (!d.paused && frmPlaylist::previewPlayerUsingDeck == deck + 1) frmPlaylist::previewTrackStop();
  if (settings.cueMode == 0 && d.paused && mode != 2) {
    d.positionMs = GetSongPosition(deck);
    d.cuePointMs = d.positionMs;
  }
  if (deckOfMixer) {
    const auto i = static_cast<size_t>(deck);
    if (startupSpeed[i] > 0 && !d.paused && d.jogMode != 11 && d.jogMode != 9) {
      // During a brake d.pitch is part of the ramp, so the savedPitch stored earlier must not be
      // overwritten.
      if (d.jogMode != 10) d.savedPitch = d.pitch;
      SetJogMode(deck, 11, startupSpeed[i], 0);
      // Pitch -100 is speed 0. It is sent before the play state below, so the deck starts from
      // standstill and not with a burst at full speed.
      d.pitch = -100.0f;
      SetPitch(deck, 0);
    }
    if (brakeSpeed[i] > 0 && d.paused && IsStopped(deck) == 0) {
      if (d.jogMode != 10 && d.jogMode != 9) {
        SetJogMode(deck, 10, brakeSpeed[i], 0);
        // Leaves the engine running so that the brake can be heard; the play state is not set to 0
        // here. A further pause during the brake ends it and falls through to the stop below.
        return;
      }
      if (d.jogMode == 10) {
        SetJogMode(deck, 0);
        brakeSpeed[i] = brakeSpeedRestore[i];
      }
    }
  }
  if (!isFileDeck(d)) return;
  if (d.paused) {
    setPlayState(deck, 0);
  } else {
    setPlayState(deck, 1);
    d.playedSinceLoad = true;
  }
}

void GotoCue(int deck) {
  DeckState& d = players[static_cast<size_t>(deck)];
  // Mode 2 matters here: a plain pause in cue mode 0 would move the cue point to the present
  // position before the jump.
  SetPause(deck, 2);
  if (d.cuePointMs < 0 || d.cuePointMs >= d.lengthMs) d.cuePointMs = 0;
  SetSongPosition(deck, d.cuePointMs);
}

void StopSong(int deck, bool pressed) {
  guardReport(QStringLiteral("StopSong"), [&] {
    DeckState& d = players[static_cast<size_t>(deck)];
    if (pressed) d.startedSinceStop = false;
    if (d.sourceKind == kSourceLineInput) return;
    const auto i = static_cast<size_t>(std::clamp(deck, 0, 3));
    // In these modes a stopped deck 25 ms or more from its cue point takes its position as the new
    // cue, and a nearer one plays while the button is held. A playing deck returns to the cue and
    // stops.
    if (settings.cueMode >= kCueModeCdj && settings.cueMode <= kCueModeZorbB) {
      d.cueHeld = true;
      if (IsStopped(deck)) {
        const double position = GetSongPosition(deck);
        if (std::fabs(d.cuePointMs - position) >= 25) {
          d.cuePointMs = position;
          setPlayState(deck, 0);
        } else {
          setPlayState(deck, 1);
          // Written directly because SetPause would clear cueHeld, and the release could then no
          // longer return the deck to its cue.
          d.paused = false;
        }
      } else {
        SetSongPosition(deck, d.cuePointMs);
        setPlayState(deck, 0);
        d.paused = true;
        if (deck < 4 && brakeSpeed[i] > 0) {
          if (d.jogMode == kJogBrake) SetJogMode(deck, 0);
          brakeSpeed[i] = brakeSpeedRestore[i];
        }
      }
      return;
    }
    // Asks for a running engine and no brake under way, so a second press during the brake goes on
    // to the jump below.
    if (deck < 4 && brakeSpeed[i] > 0 && IsStopped(deck) == 0 && d.jogMode != kJogBrake &&
        d.jogMode != kJogScratchFromStandstill) {
      SetJogMode(deck, kJogBrake, brakeSpeed[i], 1);
      return;
    }
    // The first press goes to the cue point and another one there goes to the start: with the cue
    // at 3000 ms, first 3000, then 0. Whole milliseconds are compared so that rounding does not
    // count as a distance.
    if (pressed && std::llround(d.positionMs) != std::llround(d.cuePointMs)) {
      GotoCue(deck);
    } else if (pressed) {
      SetSongPosition(deck, 0);
      SetPause(deck, 2);
    } else {
      PausePlayer(deck);
    }
  });
}

// Ends a cue preview by returning to the cue point and stopping. Under vinyl control the deck is
// left running and just the hold is cleared.
void deckCueRelease(int deck) {
  DeckState& d = players[static_cast<size_t>(deck)];
  if (!d.cueHeld || settings.cueMode < kCueModeCdj || settings.cueMode > kCueModeZorbB) return;
  const bool vinyl = deck < 4 && vinylActive[static_cast<size_t>(deck)];
  if (IsStopped(deck) == 0 && !vinyl) {
    SetSongPosition(deck, d.cuePointMs);
    setPlayState(deck, 0);
    d.paused = true;
  }
  d.cueHeld = false;
}

void PlaySong(int deck) {
  DeckState& d = players[static_cast<size_t>(deck)];
  if (d.paused) SetPause(deck, 0);
  d.paused = false;
}

bool LoadNextSong(int deck, int otherDeck) {
  if (otherDeck < 0) otherDeck = deck == 0 ? 1 : 0;
  const DeckState& other = players[static_cast<size_t>(otherDeck)];
  QString next;
  if (!other.fileName.isEmpty()) {
    const int n = frmPlaylist::GetPlayOrder(other.fileName, 0);
    next = frmPlaylist::GetSong(n + 1);
    // Past the last entry the list starts over, unless the setting to stop there is 1.
    if (next.isEmpty() && settings.stopAtEndOfPlaylist != 1) next = frmPlaylist::GetSong(0);
  } else {
    next = frmPlaylist::GetSong(0);
  }
  if (next.isEmpty()) return false;
  players[static_cast<size_t>(deck)].fileName = next;
  LoadSong(deck, 0, 1);
  return true;
}

// An empty deck is preferred to a paused one, even if the paused one has the lower number. With
// both decks loaded and playing the file is not loaded.
void LoadSongToFreeDeck(const QString& file) {
  int chosen = -1;
  for (int deck : {0, 1})
    if (chosen < 0 && players[static_cast<size_t>(deck)].fileName.isEmpty()) chosen = deck;
  for (int deck : {0, 1})
    if (chosen < 0 && players[static_cast<size_t>(deck)].paused) chosen = deck;
  if (chosen < 0) return;
  players[static_cast<size_t>(chosen)].fileName = file;
  LoadSong(chosen, 0, 0);
}

void LoadNeighbourSong(int deck, int offset) {
  DeckState& d = players[static_cast<size_t>(deck)];
  QString folder = getPathOnly(d.fileName);
  if (folder.endsWith(u'/') || folder.endsWith(u'\\')) folder.chop(1);
  const auto dir = tagCache().getDirectory(folder);
  const int count = dir->getNbTags();
  // Tags count from 1, so 0 can mean that the deck's file was not found. A step past either end
  // goes to the first track.
  int index = 0;
  for (int i = 1; i <= count && index == 0; ++i)
    if (auto t = dir->getTag(i); t && t->file == d.fileName) index = i;
  if (index == 0) return;
  int next = index + offset;
  if (next > count || next <= 0) next = 1;
  d.fileName = dir->getTag(next)->file;
  LoadSong(deck, 0, 0);
}

void CloseLineInput(int deck) {
  DeckState& d = players[static_cast<size_t>(deck)];
  if (d.sourceKind != kSourceLineInput || d.loadedMarker == 0) return;
  // Stop and close come before sourceKind is reset, so both still see a line input.
  StopSong(deck, true);
  Player_Close(deck, true);
  d.fileName.clear();
  d.sourceKind = kSourceWholeFile;
  setDeckTitle(deck, QStringLiteral("Player %1 - Empty").arg(deck + 1));
}

bool HasXingHeader(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  QByteArray head = f.read(7041);
  if (head.startsWith("ID3") && head.size() >= 10) {
    const auto b = [&](int i) { return static_cast<qint64>(static_cast<unsigned char>(head[i]) & 0x7F); };
    // Each size byte carries seven bits, so 0, 0, 2, 1 means 257. The size leaves out the ten-byte
    // tag header, hence the seek to 267.
    const qint64 tagSize = (b(6) << 21) | (b(7) << 14) | (b(8) << 7) | b(9);
    if (!f.seek(10 + tagSize)) return false;
    head = f.read(7041);
  }
  // Reads beyond the buffer give 0.
  const auto u = [&](qsizetype i) { return i < head.size() ? static_cast<unsigned char>(head[i]) : 0u; };
  for (qsizetype i = 0; i <= 7000 && i + 3 < head.size(); ++i) {
    // A Layer III frame header of any MPEG version: 11 sync bits, version not reserved, layer III.
    if (u(i) != 0xFF || (u(i + 1) & 0xE0) != 0xE0 || (u(i + 1) & 0x06) != 0x02 || (u(i + 1) & 0x18) == 0x08)
      continue;
    // The side information before the Xing tag depends on version and channel mode.
    const bool mpeg1 = (u(i + 1) & 0x18) == 0x18;
    const bool mono = (u(i + 3) & 0xC0) == 0xC0;
    // The tag is looked for 36 bytes into an MPEG 1 stereo frame, 21 for mono, and 21 or 13 for
    // the other versions. The first matching frame header decides the answer; later ones are not
    // tried.
    const qsizetype offset = 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    return head.mid(i + offset, 4) == "Xing";
  }
  return false;
}

}  // namespace turnova

namespace turnova {
namespace {
// Not owned: the installed object must outlive its use, and setting null brings back the built-in
// one.
DeckActions* installedActions = nullptr;
}  // namespace

DeckActions& deckActions() {
  static DeckActions own;
  return installedActions ? *installedActions : own;
}
void setDeckActions(DeckActions* actions) { installedActions = actions; }

}  // namespace turnova
