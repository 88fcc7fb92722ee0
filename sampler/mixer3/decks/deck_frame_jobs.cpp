/*
 * Runs one deck's work for a single frame, with the DeckState record as the shared ground between
 * the steps. mirrorPosition comes first because it refreshes positionMs and lengthMs, which the
 * cue-sheet, fast-seek and song-part steps then read instead of asking the engine again. The held
 * controls keep their timing in the record as clock readings, so each call works out what is due
 * now and returns without waiting. Seeks, pauses and loop changes go through the deck operations,
 * while measurements come straight from deckEngine().
 */
#include "decks/deck_frame_jobs.h"

#include <QFile>
#include <QString>

#include <cmath>
#include <cstring>

#include "console/console.h"
#include "decks/deck_engine.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "decks/engine_ids.h"
#include "effects/lfo.h"
#include "library/playlist_window.h"
#include "platform/system/file_writer.h"
#include "shell/deck_titles.h"
#include "shell/exact_time.h"
#include "shell/folders.h"
#include "shell/settings.h"
#include "skin/object_ids.h"
#include "skin/skin_numbers.h"
#include "skin/value_engine.h"
#include "tags/cue_sheet.h"
#include "tags/tag_cache.h"
#include "vinyl/vinyl_control.h"

namespace turnova {
namespace {

constexpr size_t kPeakOffset = 192;
// 260 is not a multiple of 8, so the double is copied with memcpy instead of being accessed in
// place.
constexpr size_t kTimeOffset = 260;

DeckState& deckOf(int deck) { return players[static_cast<size_t>(deck)]; }

unsigned char* recordBytes(DeckSpectrumRecord& r) { return reinterpret_cast<unsigned char*>(&r); }
const unsigned char* recordBytes(const DeckSpectrumRecord& r) { return reinterpret_cast<const unsigned char*>(&r); }
void setSpectrumPeak(DeckSpectrumRecord& r, int band, float value) {
  std::memcpy(recordBytes(r) + kPeakOffset + 4 * static_cast<size_t>(band), &value, sizeof value);
}
void setSpectrumTime(DeckSpectrumRecord& r, double ms) { std::memcpy(recordBytes(r) + kTimeOffset, &ms, sizeof ms); }

// A track that stopped at its end goes back to its cue point, once: afterwards it is no longer
// at its end. A timecode deck stays where the record left it.
void mirrorPosition(int deck) {
  DeckState& d = deckOf(deck);
  d.positionMs = GetSongPosition(deck);
  d.lengthMs = GetSongLength(deck);
  if (IsStopped(deck) != 0) {
    d.paused = true;
    // The 1 ms tolerance accepts a stop just short of the end, and the test for a position above 0
    // keeps an empty deck, where both values are 0, from matching.
    if (d.positionMs + 1 >= d.lengthMs && d.positionMs > 0 && !vinylActive[static_cast<size_t>(deck)]) {
      GotoCue(deck);
      d.startedSinceStop = false;
    }
  } else {
    d.paused = false;
  }
}

void updateSpectrum(int deck) {
  if (!settings.drawSpectrum) return;
  DeckSpectrumRecord& r = deckSpectrum[static_cast<size_t>(deck)];
  if (!(deckEngine().dsp_GetFFT_Data(deck, r.bands, reinterpret_cast<float*>(r.callerHead), 6.0, 48) > 0)) return;
  setSpectrumTime(r, exactTimeMs());
  for (int band = 0; band < 2; ++band) {
    // The held peak loses 1 % a frame until a louder value replaces it: 0.5 falls to 0.495, then a
    // band value of 0.6 lifts it to 0.6. Values of 999999 or more are ignored, and the floor keeps
    // the peak above zero.
    float peak = spectrumPeak(r, band) * 0.99f;
    const float value = r.bands[band];
    if (value > peak && value < 999999) peak = value;
    if (peak < 0.00001f) peak = 0.00001f;
    setSpectrumPeak(r, band, peak);
  }
}

// A seek across a track boundary of a cue sheet names the new track; the deck's cue points stay.
void followCueSheet(int deck) {
  DeckState& d = deckOf(deck);
  if (!d.isCueTrack || !d.tag) return;
  const std::vector<CueTrack>& tracks = d.cueSheet.tracks;
  const int last = static_cast<int>(tracks.size()) - 1;
  int& current = d.cueTrackIndex;
  // One track is stepped per frame, so a long seek takes several frames to settle. The 20 ms
  // margin on the way back stops flicker at a boundary: with a start at 60000, 60001 enters the
  // track and only a position below 59980 leaves it.
  if (current + 1 <= last && d.positionMs > tracks[static_cast<size_t>(current + 1)].startMs) {
    ++current;
  } else if (current > 1 && current <= last && d.positionMs + 20 < tracks[static_cast<size_t>(current)].startMs) {
    --current;
  } else {
    return;
  }
  const std::string cuePoints = d.tag->getFrameText("ETCO");
  getCueTrackTag(d.cueSheet, *d.tag, current);
  d.tag->setFrame("ETCO", cuePoints);
  setDeckTitle(deck, QString());
}

// A held control's rate grows linearly to its full value (speed x 200 ms a frame) over the
// first second; amounts are milliseconds, passed as negative amounts.
double heldAmount(double speed, double since) {
  const double held = exactTimeMs() - since;
  // Both branches meet at 1000 ms: speed 1 gives 100 after 500 ms and 200 from 1000 ms on. The
  // sign of the speed survives and tells the callers the direction.
  return held >= 1000 ? speed * 200 : held * speed / 5;
}

void driveHeldLoopControls(int deck) {
  DeckState& d = deckOf(deck);
  if (d.loopMoveSpeed != 0) {
    const double amount = heldAmount(d.loopMoveSpeed, d.loopMoveSince);
    // A positive amount would be taken as beats, so the size is always sent negative and the
    // direction separately: speed -0.5 held for 400 ms gives -40, sent as -40 with backward true.
    // Steps of 1 ms or less are skipped.
    if (std::fabs(amount) > 1) MoveLoop(deck, static_cast<float>(-std::fabs(amount)), amount < 0);
  }
  if (d.loopLengthMoveSpeed != 0) {
    const double amount = heldAmount(d.loopLengthMoveSpeed, d.loopMoveSince);
    if (std::fabs(amount) > 1) ChangeLoopLength(deck, static_cast<float>(-std::fabs(amount)), amount < 0);
  }
}

void driveFastSeek(int deck) {
  DeckState& d = deckOf(deck);
  const double now = exactTimeMs();
  // Only whole beats are jumped. From 1.0 the multiplier passes 2 after 15 steps of 5 %, so at 120
  // BPM the jump stays 500 ms until then and becomes 1000 ms.
  const auto step = [&] { return std::trunc(d.seekMultiplier) * 60000.0 / GetBPM(deck, true, true); };
  // The field is both the held flag (above 0) and the time the next step is due, which is why each
  // step moves it forward.
  if (d.seekFwdSince > 0 && now >= d.seekFwdSince) {
    const double to = d.positionMs + step();
    if (to < d.lengthMs) {
      SetSongPosition(deck, to);
    } else {
      SetPause(deck, 1);
      // Stopping 2 ms short stays outside mirrorPosition's 1 ms end tolerance, so the deck waits
      // here instead of returning to its cue point.
      SetSongPosition(deck, d.lengthMs - 2);
    }
    d.seekFwdSince = now + 250;
    d.seekMultiplier *= 1.05;
  }
  if (d.seekBackSince > 0 && now >= d.seekBackSince) {
    SetSongPosition(deck, d.positionMs - step());
    d.seekBackSince = now + 230;
    d.seekMultiplier *= 1.05;
  }
}

// Loud music ahead is "Normal", quiet music ahead a "Break"; values in between look up to 41
// values ahead before they decide.
void nameSongPart(int deck) {
  DeckState& d = deckOf(deck);
  DeckEngine& e = deckEngine();
  const bool line = d.sourceKind == kSourceLineInput;
  const long long block =
      line ? 0 : std::llround(d.positionMs / 1000 * e.dsp_asio_getPlayerParameter(deck, kParamDetailBlocks, 0, 0));
  const auto valueAt = [&](long long offset) {
    return line ? e.dsp_asio_getLineInWaveForm(deck, static_cast<int>(offset), 0)
                : e.dsp_asio_getPlayerParameter(deck, kParamSmoothedDetail, 0, static_cast<int>(block + offset));
  };
  // Values from 0.6 to 0.7 leave the text as it was. At 0.75, a following 0.6 and 0.85 give
  // "Normal", but 0.6 and 0.45 return with the old text; the lower range works the same way with
  // 0.8 and 0.2.
  const double v = valueAt(0);
  if (v > 0.8) {
    d.sectionText = QStringLiteral("Normal");
  } else if (v < 0.2) {
    d.sectionText = QStringLiteral("Break");
  } else if (v > 0.7) {
    for (int i = 1; i <= 41; ++i) {
      const double u = valueAt(i);
      if (u < 0.5) return;
      if (u > 0.8) break;
    }
    d.sectionText = QStringLiteral("Normal");
  } else if (v < 0.6) {
    for (int i = 1; i <= 41; ++i) {
      const double u = valueAt(i);
      if (u > 0.8) return;
      if (u < 0.2) break;
    }
    d.sectionText = QStringLiteral("Break");
  }
}

int decoderKind(int deck) { return vinylKind[static_cast<size_t>(deck)] == 1 ? 3 : 2; }

// Turning the record inside its track-selection area scrolls the list; dropping the needle back
// into the music area near the start loads the selected row.
void followSelectionArea(int deck) {
  DeckState& d = deckOf(deck);
  DeckEngine& e = deckEngine();
  const int kind = decoderKind(deck);
  const bool inArea = e.dsp_asio_getPlayerParameter(deck, kind == 3 ? 14 : 28, kind, 0) > 0.5;
  const double speed = e.dsp_asio_getPlayerParameter(deck, 0, kind, 0);
  const double quality = skinGetValueRel(kValueVinylcontrolQuality, QString(), deck);
  static std::array<bool, 4> browsing{};
  static std::array<double, 4> browsingSince{};
  const size_t i = static_cast<size_t>(deck);
  if (inArea) {
    // Each 5 units of summed speed scroll one row and the remainder is kept: at speed 1 a frame,
    // the sixth frame reaches 6, scrolls once and leaves 1. Forward motion needs a quality above
    // 0.1, backward motion counts regardless.
    if (quality > 0.1 || speed < 0) d.browseAccumulator += speed;
    while (d.browseAccumulator > 5) {
      frmPlaylist::scrollActiveList(1);
      d.browseAccumulator -= 5;
    }
    while (d.browseAccumulator < -5) {
      frmPlaylist::scrollActiveList(-1);
      d.browseAccumulator += 5;
    }
    browsing[i] = true;
    browsingSince[i] = exactTimeMs();
    return;
  }
  if (browsing[i]) {
    // The visit lapses after more than 10 s away from the area. A quality above 0.4 ends it at
    // once, whether or not a song loads, so one visit loads at most one.
    if (exactTimeMs() - browsingSince[i] > 10000) browsing[i] = false;
    if (quality > 0.4) {
      browsing[i] = false;
      if (e.dsp_asio_getPlayerParameter(deck, 1, kind, 0) < 20000) {
        // The warning is switched off for this load only, and the user's own setting is put back
        // afterwards.
        const bool before = settings.disableLoadWarning;
        settings.disableLoadWarning = true;
        frmPlaylist::loadSongFromPlaylist(-1, deck);
        settings.disableLoadWarning = before;
      }
    }
  }
  // Leftover motion is dropped outside the area, so the next visit starts counting from zero.
  d.browseAccumulator = 0;
}

void logVinylLine() {
  const double now = exactTimeMs();
  if (!settings.logVinylControl || now - lastVinylLogLine <= 500) return;
  lastVinylLogLine = now;
  const double speed = deckEngine().dsp_asio_getPlayerParameter(0, kParamSpeed, 0, 0);
  const QString line = formatDigitPattern(skinGetValue(kValueDebugFsError, QString(), 0), u"00.0", QLocale::c()) +
                       QStringLiteral(" ms offset, ") + formatDigitPattern((speed - 1) * 100, u"000.000", QLocale::c()) +
                       QStringLiteral("% pitch (FSType:") + QString::number(vinylKind[0]) + QStringLiteral(")\r\n");
  tnv::platform::appendFileContents(dataDir + QStringLiteral("/fslog.log"), line.toUtf8());
}

void followVinyl(int deck) {
  if (!vinylActive[static_cast<size_t>(deck)]) return;
  SetPitch(deck, 0);
  if (settings.vinylTrackSelectionArea) followSelectionArea(deck);
  if (deck == 0) logVinylLine();
}

// The limiter's gain comes down quickly while it works hard and creeps up while the deck is quiet.
void trimAutomaticGain(int deck) {
  DeckState& d = deckOf(deck);
  if (!d.autoGainControl) return;
  DeckEngine& e = deckEngine();
  const double reduction = e.dsp_getParameter(deck, kFxLimiter, 10, 0);
  // Below 0.4 the level loses 0.1 % a frame, halving in about 693 frames; the rise of 0.001 %
  // would need about 69,300 to double it. Readings from 0.4 to 0.99 change nothing, and a level of
  // 0 is excluded so that silence does not raise the gain.
  if (reduction < 0.4) {
    d.autoGainLevel *= 0.999;
    SetDeckInputGain(deck, d.autoGainLevel);
  } else {
    const double level = e.dsp_getParameter(deck, kFxStatistics, 3, 0) / 32767;
    if (level > 0 && level < 0.3 && reduction > 0.99) d.autoGainLevel *= 1.00001;
  }
}

}  // namespace

float spectrumPeak(const DeckSpectrumRecord& record, int band) {
  float v;
  std::memcpy(&v, recordBytes(record) + kPeakOffset + 4 * static_cast<size_t>(band), sizeof v);
  return v;
}
double spectrumTime(const DeckSpectrumRecord& record) {
  double v;
  std::memcpy(&v, recordBytes(record) + kTimeOffset, sizeof v);
  return v;
}

// The deck must be 0 to 3: the preview player, 4, has a DeckState but no slot in deckSpectrum.
void runDeckFrameJobs(int deck) {
  mirrorPosition(deck);
  updateSpectrum(deck);
  trackBeat(deck);
  followCueSheet(deck);
  driveHeldLoopControls(deck);
  driveFastSeek(deck);
  nameSongPart(deck);
  followVinyl(deck);
  UpdateLFO(lfos[static_cast<size_t>(deck)]);
  if (statusClientConnected()) sv_DoEvents();
  trimAutomaticGain(deck);
}

}  // namespace turnova
