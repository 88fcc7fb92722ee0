// The whole-track overviews of decks and sampler slots, the scrolling waveforms, two decks on
// one time scale and the deck spectrum. The engine draws the waveforms; these renderers decide
// when, keep the caches that spare the engine's work, and draw the marks on top.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>

#include "decks/deck_engine.h"
#include "decks/deck_frame_jobs.h"
#include "decks/deck_state.h"
#include "decks/engine_ids.h"
#include "sampler/sample_slot.h"
#include "shell/error_report.h"
#include "shell/exact_time.h"
#include "shell/log.h"
#include "shell/program_state.h"
#include "shell/settings.h"
#include "skin/display_options.h"
#include "skin/renderer_engine.h"
#include "skin/renderer_support.h"
#include "skin/skin_errors.h"
#include "skin/skin_renderers.h"
#include "skin/value_engine.h"

namespace turnova {
namespace {

using namespace renderer;

constexpr std::uint32_t kOverviewCueLine = rgb(192, 192, 64);
constexpr std::uint32_t kPlayedFrame = rgb(192, 192, 192);
constexpr std::uint32_t kPlayedBar = rgb(0, 0, 255);
constexpr std::uint32_t kLocalCueLine = rgb(250, 220, 60);
constexpr std::uint32_t kCentreLine = rgb(240, 200, 50);
constexpr std::uint32_t kWhite = rgb(255, 255, 255);

// The index is checked by at(); a negative player turns into a huge unsigned index and is refused
// as well.
DeckState& deckOf(int player) { return players.at(static_cast<std::size_t>(player)); }
double playerParameter(int player, int id) { return deckEngine().dsp_asio_getPlayerParameter(player, id, 0, 0); }

// Text that differs whenever the loop is switched, resized or moved. Callers compare it with the
// key kept beside their cache to learn that the cached picture shows an outdated loop.
QString loopKey(int player) {
  QString key = QStringLiteral("LOOP");
  if (valueEngineSources().loopActive(player))
    key += QString::number(static_cast<float>(valueEngineSources().loopBeats(player))) +
           QString::number(playerParameter(player, kParamLoopIn));
  return key;
}

// The overview's cache: made at the object's size, and made anew when the width changed.
// Returns whether it was (re)made, which calls for drawing it.
bool overviewCache(CSkinObjectStateData& state, const CExtendedRect& p) {
  if (state.pic && state.pic->right == p.Width) return false;
  state.pic = std::make_shared<CPicture>();
  state.pic->createPicture(p.Width, p.Height);
  return true;
}

// The played part shaded, with the fade and the play line; the second colour can come from
// additional picture 1, read once.
void shadePlayed(CPicture& target, CSkinObject& obj, double r) {
  // r is the played fraction of the track, 0 to 1. The sampled colour stays in obj.color2, and
  // clearing picture 1 prevents a second read. The engine also receives color2 at the next
  // overview redraw.
  const CExtendedRect& p = *obj.position;
  if (const auto& ref = obj.getAdditionalPic(1); loaded(ref)) {
    // The mask keeps the three colour bytes, so the value stays non-negative as a signed integer.
    obj.color2 = static_cast<std::int32_t>(
        tnv::gdi::GetPixel(dcOf(*ref->pic), ref->position->left, ref->position->top) & 0x00FFFFFFu);
    obj.setAdditionalPic(1, nullptr);
  }
  const auto shade = static_cast<std::uint32_t>(obj.color2);
  if (p.direction != 0) {
    // With r = 0.25, a height of 200 and top 10, the edge lies at y = 60.
    const int e = static_cast<int>(std::floor(r * p.Height)) + p.top;
    fillTransparent(target, p.left, p.top, p.right, e, shade, 135);
    // Ten one-pixel strips beyond the edge fade out: the last argument is 204 for the second and 0
    // for the tenth. The loop stops at the object's border.
    if (multiColoredWaveform)
      for (int y = e + 1; y <= e + 10 && y < p.bottom; ++y)
        fillTransparent(target, p.left, y - 1, p.right, y, 0, roundInt(255 - (y - e) * 255 / 10.0));
    // Drawn last, because the first fade strip covers this same row.
    fill(target, p.left, e, p.right, e + 1, kPlayedFrame);
  } else {
    const int e = static_cast<int>(std::floor(r * p.Width)) + p.left;
    fillTransparent(target, p.left, p.top, e, p.bottom, shade, 135);
    if (multiColoredWaveform)
      for (int x = e + 1; x <= e + 10 && x < p.right; ++x)
        fillTransparent(target, x - 1, p.top, x, p.bottom, 0, roundInt(255 - (x - e) * 255 / 10.0));
    fill(target, e, p.top, e + 1, p.bottom, multiColoredWaveform ? kWhite : kPlayedFrame);
  }
}

// Forms 0 to 2 measure along the width whatever the direction; only form 3, through shadePlayed,
// honours a vertical object.
void drawPlayPosition(CPicture& target, CSkinObject& obj, double r) {
  const CExtendedRect& p = *obj.position;
  const int x = static_cast<int>(std::floor(static_cast<float>(r) * p.Width)) + p.left;
  switch (obj.drawType) {
    case 0:
      outline(target, p.left, p.top + 2, x, p.bottom - 3, kPlayedFrame, 1);
      fill(target, p.left + 1, p.top + 3, x - 1, p.bottom - 4, kPlayedBar);
      return;
    case 1: {
      // The frame is 8 pixels high around the middle and the bar sits one pixel inside it: for m =
      // 20 they span 16 to 24 and 17 to 23.
      const double m = p.top + p.Height / 2.0;
      outline(target, p.left, roundInt(m - 4), x, roundInt(m + 4), kPlayedFrame, 1);
      fill(target, p.left + 1, roundInt(m - 3), x - 1, roundInt(m + 3), kPlayedBar);
      if (const auto& marker = obj.getAdditionalPic(0); loaded(marker)) {
        const CExtendedRect& m0 = *marker->position;
        // Half the marker's size is subtracted so that its centre, not its corner, sits on the
        // play position.
        blit(target, roundInt(r * p.Width + p.left - m0.Width / 2), p.top + p.Height / 2 - m0.Height / 2, m0.Width,
             m0.Height, *marker->pic, m0.left, m0.top);
      }
      return;
    }
    case 2:
      // The width is a divisor below, so an empty object has to leave here.
      if (p.Width <= 0) return;
      // Segments are 4 pixels wide and start every 6; stopping at right - 4 keeps the last one
      // inside the object.
      for (int sx = p.left; sx <= p.right - 4; sx += 6) {
        const double f = static_cast<double>(sx - p.left) / p.Width;
        // White means the segment's start has been played, blue that it begins less than 4 pixels
        // ahead, and 0 the rest. At width 100 and r = 0.52, offset 48 is white, 54 blue and 60
        // black.
        const std::uint32_t colour = r > f ? kWhite : (f - 4.0 / p.Width < r ? kPlayedBar : 0);
        fill(target, sx, p.top + 2, sx + 4, p.bottom - 2, colour);
      }
      return;
    case 3: shadePlayed(target, obj, r); return;
    default: return;
  }
}

// Cues at 9000, 0 and 4000 become 4000, 9000, followed by zeros. Zero counts as unset, and the
// value-initialised rest of the list stays zero. The array needs room for 20 entries, since every
// cue may be set.
WaveformMarkerList hotCueMarks(const DeckState& d) {
  WaveformMarkerList marks{};
  int n = 0;
  for (int i = 0; i < 20; ++i)
    if (d.hotCues[static_cast<std::size_t>(i)] > 0) marks.ms[n++] = d.hotCues[static_cast<std::size_t>(i)];
  std::sort(marks.ms, marks.ms + n);
  return marks;
}

// The cue line of the scrolling forms at c pixels from the middle, and the centre line.
void drawLocalLines(CPicture& target, const CSkinObject& obj, double c, std::uint32_t centre) {
  const CExtendedRect& p = *obj.position;
  const bool vertical = p.direction != 0;
  const int length = vertical ? p.Height : p.Width;
  // A cue outside the visible stretch is left out. With length 200, c = 50 lands at 150, while c =
  // 120 draws nothing.
  if (std::fabs(c) < length / 2.0) {
    const int at = roundInt(length / 2.0 + c);
    if (vertical)
      fill(target, p.left, p.top + at, p.right, p.top + at + 1, kLocalCueLine);
    else
      fill(target, p.left + at, p.top, p.left + at + 1, p.bottom, kLocalCueLine);
  }
  // The centre line is drawn after the cue line and covers it when both meet, but it is one pixel
  // shorter at each end, so the tips of the cue line still show.
  if (vertical) {
    const int mid = roundInt(p.top + p.Height / 2.0);
    fill(target, p.left + 1, mid, p.right - 1, mid + 1, centre);
  } else {
    const int mid = roundInt(p.left + p.Width / 2.0);
    fill(target, mid, p.top + 1, mid + 1, p.bottom - 1, centre);
  }
}

int loopFlag(int player) { return valueEngineSources().loopActive(player) ? 1 : 0; }

// Path without a cache: the engine draws straight into the target on every call, at zoom pixels
// per second.
void drawWaveFormLocalResampled(CPicture& target, CSkinObject& obj, int player) {
  if (!settings.drawWaveform) return;
  DeckState& d = deckOf(player);
  const CExtendedRect& p = *obj.position;
  const int length = p.direction != 0 ? p.Height : p.Width;
  const double zoom = settings.waveformZoom.at(static_cast<std::size_t>(player));
  // Pixel offset of the object's leading edge from the track's start: at 10 s, zoom 50 and length
  // 200 it is 500 - 100 = 400. Near the start it is negative.
  const double first = d.positionMs / 1000 * zoom - length / 2.0;
  const int source = d.sourceKind == kSourceLineInput ? 4 : 0;
  // This form needs a turning speed, 45 or 33 1/3 a minute, and returns before the cue and centre
  // lines are drawn.
  if (obj.drawType == 5) {
    const double turnsPerMinute = obj.valueSpecifier.startsWith(QStringLiteral("45")) ? 45 : 100.0 / 3;
    rendererEngine().cskinDrawWaveFormLocalResampled2(target.pic, p.Width, p.Height, p.left, p.top, obj.drawType,
                                                      p.direction, obj.color, obj.color2, obj.color3,
                                                      loopFlag(player), zoom, first, player, source, &d.waveformPeak,
                                                      turnsPerMinute);
    return;
  }
  rendererEngine().cskinDrawWaveFormLocalResampled(target.pic, p.Width, p.Height, p.left, p.top, obj.drawType,
                                                   p.direction, obj.color, obj.color2, obj.color3, loopFlag(player),
                                                   zoom, first, player, source, &d.waveformPeak);
  // The cue's distance from the middle in pixels: one second ahead at zoom 50 is +50. An unset
  // color4 is replaced for this call only, leaving the object unchanged.
  drawLocalLines(target, obj, (d.cuePointMs - d.positionMs) / 1000 * zoom,
                 obj.color4 < 1 ? kCentreLine : static_cast<std::uint32_t>(obj.color4));
}

// Turns one half of a "left|right" specifier into a deck index counted from zero. "xfade" takes
// the first deck assigned to that crossfader side, or the fallback if there is none. A number is
// returned unchecked, so the caller has to test its range.
int deckFromItem(const QString& item, int side, int player, int fallback) {
  const QString word = item.trimmed().toLower();
  if (word == QStringLiteral("xfade")) {
    for (int d = 0; d < 4; ++d)
      if (players[static_cast<std::size_t>(d)].crossfaderSide == side) return d;
    return fallback;
  }
  if (word == QStringLiteral("auto")) return player;
  return roundInt(leadingNumber(word));
}

}  // namespace

// Refreshes the cached overview when due, copies it to the target, then adds the cue line and play
// position, which therefore move on every frame without a new engine drawing. Failures are logged
// and not passed on; step tells the log how far the call got.
void drawWaveFormComplete(CPicture& target, CSkinObject& obj, int player) {
  const char* step = "Start";
  try {
    DeckState& d = deckOf(player);
    if (d.lengthMs == 0) return;
    const CExtendedRect& p = *obj.position;
    CSkinObjectStateData& state = obj.getStateInfo(instanceIndex(obj, player));
    // A new cache is blank: draw it at once rather than at the next change of the track.
    bool redraw = overviewCache(state, p);
    const double now = exactTimeMs();
    // For these sources state.param holds the time of the last drawing, and the overview is
    // renewed once more than a second has passed. In the other branch the same field holds a
    // stripe count.
    if (obj.drawType == 4 || d.sourceKind == kSourceStreamed || d.sourceKind == kSourceLineInput) {
      if (now - state.param > 1000 || redraw) {
        state.param = now;
        redraw = true;
      }
    } else {
      const double stripes = roundHalfEven(playerParameter(player, kParamOverviewStripe));
      // A new stripe count triggers a redraw, but no sooner than 200 ms after the last one
      // recorded in param2. A change seen at 150 ms waits, because param keeps the old count until
      // the redraw.
      if (stripes != state.param && now - state.param2 >= 200) {
        state.param = stripes;
        state.param2 = now;
        redraw = true;
      } else if (now - state.param2 >= 500) {
        const QString key = loopKey(player);
        if (key != state.paramstr || multiColoredWaveform) {
          state.paramstr = key;
          state.param2 = now;
          redraw = true;
        }
      }
    }
    step = "before drawing";
    if (redraw) {
      const WaveformMarkerList marks = hotCueMarks(d);
      rendererEngine().cskinDrawWaveFormComplete(target.pic, state.pic->pic, player, p.left, p.top, p.Width, p.Height,
                                                 obj.drawType, p.direction, obj.color, obj.color2, &marks,
                                                 d.sourceKind);
    }
    step = "out of loop";
    // The ring is drawn straight into the target; a copy of the cache would cover it.
    if (obj.drawType != 5) blit(target, p.left, p.top, p.Width, p.Height, *state.pic, 0, 0);
    // A cue at 0 counts as unset. Otherwise the line sits at the cue's share of the length: 15 s
    // of 60 s on 100 pixels from left 10 gives x = 35.
    if (d.cuePointMs != 0 && d.lengthMs > 1 && obj.drawType <= 3) {
      const double c = d.cuePointMs / d.lengthMs;
      if (p.direction != 0) {
        const int y = roundInt(p.top + c * p.Height);
        fill(target, p.left, y, p.right, y + 1, kOverviewCueLine);
      } else {
        const int x = roundInt(p.left + c * p.Width);
        fill(target, x, p.top, x + 1, p.bottom, kOverviewCueLine);
      }
    }
    // A position past the end draws no marker, which keeps the fraction at 1 or below.
    if (d.lengthMs > 1 && d.positionMs <= d.lengthMs) drawPlayPosition(target, obj, d.positionMs / d.lengthMs);
    step = "end";
  } catch (...) {
    writeLog(QStringLiteral("Error in drawWaveFormComplete: (%1) : %2")
                 .arg(QLatin1String(step), currentErrorDescription()),
             true);
  }
}

// Counterpart for a sample slot, renewed purely by time, with state.param holding the last
// drawing. The played part is shaded whatever the draw type.
void drawWaveFormCompleteSampler(CPicture& target, CSkinObject& obj, int slot) {
  try {
    CSample& s = sample(slot);
    const double length = s.getparameter(kParamLength, 0);
    // Written as a negation so that a length that is not a number leaves here too.
    if (!(length > 0)) return;
    const CExtendedRect& p = *obj.position;
    CSkinObjectStateData& state = obj.getStateInfo(0);
    bool redraw = overviewCache(state, p);
    const double now = exactTimeMs();
    if (now - state.param > 2000 || redraw) {
      state.param = now;
      // A slot's overview shows no deck's hot cues.
      const WaveformMarkerList none{};
      // Slots are passed as negative numbers, slot 0 as -1 and slot 3 as -4, so they cannot
      // coincide with a deck index.
      rendererEngine().cskinDrawWaveFormComplete(target.pic, state.pic->pic, -1 - slot, p.left, p.top, p.Width,
                                                 p.Height, obj.drawType, p.direction, obj.color, obj.color2, &none,
                                                 kSourceWholeFile);
    }
    blit(target, p.left, p.top, p.Width, p.Height, *state.pic, 0, 0);
    const double position = s.getparameter(kParamPosition, 0);
    // Position and length come from the slot in the same unit, so their ratio needs no conversion.
    if (length > 1 && position <= length) shadePlayed(target, obj, position / length);
  } catch (...) {
    writeLog(QStringLiteral("Error in drawWaveFormCompleteSampler: ") + currentErrorDescription(), true);
  }
}

// Keeps a cache twice as long as the visible stretch and scrolls by copying from a moving offset;
// the engine is called only when the cache no longer fits. Unlike the overviews, this function
// catches nothing, so errors reach the caller.
void drawWaveFormLocal(CPicture& target, CSkinObject& obj, int player) {
  DeckState& d = deckOf(player);
  if (d.lengthMs == 0 || !settings.drawWaveform) return;
  if (obj.valueSpecifier == QStringLiteral("forcehighquality") || waveformResampled || obj.drawType == 5)
    return drawWaveFormLocalResampled(target, obj, player);
  const CExtendedRect& p = *obj.position;
  const bool vertical = p.direction != 0;
  const int length = vertical ? p.Height : p.Width;
  if (length <= 0) return;
  CSkinObjectStateData& state = obj.getStateInfo(instanceIndex(obj, player));
  const int cacheW = vertical ? p.Width : 2 * length, cacheH = vertical ? 2 * length : p.Height;
  if (!state.pic || state.pic->right != cacheW || state.pic->bottom != cacheH) {
    state.pic = std::make_shared<CPicture>();
    state.pic->createPicture(cacheW, cacheH);
    // A start this far back fails the range test below for any position from 0 on, so a blank
    // cache is not copied before the engine has filled it.
    state.param = -4.0 * length;
  }
  const bool looping = valueEngineSources().loopActive(player);
  // Loading another file, or switching or altering a loop, changes the key and so discards the
  // cached stretch.
  const QString key = looping ? loopKey(player) : d.fileName;
  const int blocks = roundInt(playerParameter(player, kParamDetailBlocks));
  // Must come before the division by blocks below; a deck without detail blocks leaves the target
  // untouched.
  if (blocks == 0 || d.sourceKind == kSourceLineInput) return;
  // One block takes one pixel, so this is the block at the object's leading edge.
  const int first = roundInt(d.positionMs / 1000 * blocks - length / 2.0);
  // Share of the track that the cached stretch needs: at 10 s of 60 s, length 200 and 100 blocks a
  // second, (4 + 10) / 60 is about 0.23. The cap at 0.99 lets a ratio of 1 pass the strict
  // comparison below near the track's end.
  const double covered = std::min(0.99, (2.0 * length / blocks + d.positionMs / 1000) / (d.lengthMs / 1000));
  const double now = exactTimeMs();
  // The range test keeps the offset between 0 and length - 1, so the copied stretch ends inside
  // the double-length cache. From a start of 900 with length 200, block 950 is copied at offset 50
  // and block 1100 forces a redraw, as does moving back before 900.
  if (state.param <= first && state.param > first - length && key == state.paramstr && now < state.param2) {
    const int offset = roundInt(first - state.param);
    blit(target, p.left, p.top, p.Width, p.Height, *state.pic, vertical ? 0 : offset, vertical ? offset : 0);
  } else {
    state.param = first;
    state.paramstr = key;
    const bool analysed = playerParameter(player, kParamOverviewStripe) / 299 > covered;
    // A stretch not yet fully analysed expires after a second so that later results appear; a
    // complete one is kept for ten minutes.
    state.param2 = now + (analysed ? 600000 : 1000);
    // Nothing is copied on this path, so the engine has to draw the target as well as the cache.
    rendererEngine().cskinDrawWaveFormLocal(target.pic, state.pic->pic, p.Width, p.Height, p.left, p.top,
                                            obj.drawType, p.direction, obj.color, obj.color2, obj.color3, player,
                                            looping ? 1 : 0, first, &d.waveformPeak);
  }
  // The peak sinks by one percent per drawing. It belongs to the deck, so several objects of this
  // form showing one deck make it sink faster.
  if (obj.drawType == 3) d.waveformPeak *= 0.99;
  // Here the default colour is stored in the object, so later frames already find it set.
  if (obj.color4 < 1) obj.color4 = static_cast<std::int32_t>(kCentreLine);
  drawLocalLines(target, obj, static_cast<float>((d.cuePointMs - d.positionMs) / 1000 * blocks),
                 static_cast<std::uint32_t>(obj.color4));
}

// The engine spells this export cskinDrawBothWaveFormsLocal.
void skinDrawBothWaveFromLocals(CPicture& target, CSkinObject& obj, int player) {
  try {
    // Decks 0 and 1 are the defaults; an empty specifier splits into a single item and leaves them
    // in place.
    int a = 0, b = 1;
    const QStringList items = obj.valueSpecifier.split(u'|');
    if (items.size() >= 2) {
      a = deckFromItem(items[0], 1, player, a);
      b = deckFromItem(items[1], 2, player, b);
    }
    // A negative index ends in the handler below, so the error is logged and nothing is drawn.
    // Indexes above 3 return to the defaults instead: "7|9" shows decks 0 and 1.
    if (a < 0 || b < 0) throw RangeError();
    if (a > 3) a = 0;
    if (b > 3) b = 1;
    const DeckState& da = deckOf(a);
    const DeckState& db = deckOf(b);
    // In jog mode the saved pitch is passed, so whatever d.pitch holds meanwhile does not affect
    // the drawing.
    const double pitchA = da.jogMode != 0 ? da.savedPitch : da.pitch;
    const double pitchB = db.jogMode != 0 ? db.savedPitch : db.pitch;
    const CExtendedRect& p = *obj.position;
    // Both structures are locals handed over by address, so the pointers are valid only during the
    // call.
    const DeckSourcePair sources{da.sourceKind, db.sourceKind};
    const DeckPair decks{a, b};
    rendererEngine().cskinDrawBothWaveFormsLocal(target.pic, p.left, p.top, p.bottom, p.right, p.Width, p.Height,
                                                 p.direction, pitchA, pitchB, &sources, bothWaveformZoom, obj.color,
                                                 obj.color2, obj.drawType, &decks);
  } catch (...) {
    writeLog(QStringLiteral("Error in skinDrawBothWaveFromLocals: ") + currentErrorDescription());
  }
}

// Draws without a cache, and only if the setting is on and the engine reports state 1 for effect 1
// on this player; otherwise the target stays as it was.
void skinDrawPlayerSpectrum(CPicture& target, CSkinObject& obj, int player) {
  if (!settings.drawSpectrum || deckEngine().dsp_getEffectState(player, 1) != 1) return;
  const CExtendedRect& p = *obj.position;
  rendererEngine().cskinDrawPlayerSpectrum(target.pic, p.left, p.top, p.Width, p.Height, obj.color,
                                           &deckSpectrum.at(static_cast<std::size_t>(player)));
}

}  // namespace turnova
