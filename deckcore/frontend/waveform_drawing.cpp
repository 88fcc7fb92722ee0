// The decks' waveforms as the skin shows them: the scrolling local waveform with its play head,
// speed trail and cue mark (as a strip or a turning ring), the whole-track overview (strip, LED
// meter or ring) with played shading, pre-listen and cue marks, and the pair view of two decks on
// one time scale with their beat grids. Every pixel goes through the interface's primitives.
//
// Threads: the window thread only. The waveform stores are filled meanwhile by the loading and
// audio threads; their getters take no lock and a value read mid-fill is drawn as it stands.
#include <algorithm>
#include <cmath>

#include "audio/loading/waveform_store.h"
#include "audio/player/player.h"
#include "audio/sampler/sampler.h"
#include "deckcore/draw.h"
#include "drawing/deck_view.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "skin/skin_object.h"
#include "skin/skin_window.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace deckcore {
namespace {

constexpr unsigned kWhite = 0xFFFFFF;
constexpr unsigned kBlack = 0x000000;
constexpr double kTurn = 6.283185307179586;
// No ring is drawn with more spokes than this, whatever size a skin gives it.
constexpr long long kMostSpokes = 1 << 16;

// A value that may be NaN or infinite, as 0.
double finite(double v) { return std::isfinite(v) ? v : 0.0; }
// An infinite value gives 0 here, not 1, so a ratio spoilt by a bad length puts a mark at the
// start of the track and not at its end.
double clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

// The detail drawings (local strip and ring) ask with id 47, the overview drawings with id 46, so
// band colours are switched separately for the two. A null player has none.
bool hasBandColours(Player* player, int id) { return player && player->getParameter(id, 0) > 0.5; }

// The engine player's loop in frames while its loop is on; false otherwise.
struct LoopSpan {
  // Both ends are in frames. Callers bring them to their own scale first: seconds by dividing by
  // the rate, a share of the track by dividing by its length.
  bool on = false;
  double in = 0, out = 0;
};

// The player must not be null. exactlyOne decides how parameter 16 is read: a flag of 2 counts as
// on only when it is false. The ends are filled in either way, so a caller must test the flag
// before using them.
LoopSpan loopOf(Player* player, bool exactlyOne) {
  LoopSpan loop;
  const double flag = player->getParameter(16, 0);
  loop.on = exactlyOne ? flag == 1.0 : flag > 0.5;
  loop.in = player->getParameter(13, 0);
  loop.out = player->getParameter(15, 0);
  return loop;
}

unsigned mix(unsigned a, unsigned b, double t) { return getColorMix(a, b, static_cast<float>(t)); }

}  // namespace

// The result tells whether the object is one of the four waveform kinds, not whether anything was
// painted: a waveform object without an owner, deck or sampler still gives true.
bool TurnovaSkinInterface::drawWaveformObject(Picture* target, SkinObject* object, int index) {
  if (!target || !object || object->type != kTypeSpecial) return false;
  const int player = actingPlayer(object, index);
  switch (object->valueId) {
    case fe::kWaveformlocal:
      drawLocalWaveform(target, object, player);
      return true;
    case fe::kWaveformcomplete: {
      TurnovaPlayer* deck = owner && player >= 0 && player < 4 ? owner->players[player] : nullptr;
      if (deck) drawWaveformOverview(target, object, deck->currentPlayer.load(), player);
      return true;
    }
    // The sampler has eight players where the decks have four, hence the wider range. The index -1
    // tells the overview that there is no deck behind this player, so it takes progress from the
    // engine and leaves out the pre-listen and cue marks.
    case fe::kWaveformcompleteSampler: {
      Sampler* sampler = owner ? owner->sampler : nullptr;
      if (sampler && player >= 0 && player < 8) drawWaveformOverview(target, object, sampler->getPlayer(player), -1);
      return true;
    }
    case fe::kBothwaveforms:
      drawBothWaveforms(target, object, player);
      return true;
    default:
      return false;
  }
}

// These must stay the same four kinds as in the switch of drawWaveformObject; a kind added only
// there would be drawn but never found due by waveformObjectDue.
bool TurnovaSkinInterface::isWaveformObject(const SkinObject* object) {
  if (!object || object->type != kTypeSpecial) return false;
  const int id = object->valueId;
  return id == fe::kWaveformlocal || id == fe::kWaveformcomplete || id == fe::kWaveformcompleteSampler ||
         id == fe::kBothwaveforms;
}

// A true answer also records the time and position as drawn, so whoever asks must then redraw;
// asking twice in a row would lose a redraw. playerIndex is the window's player state, while the
// acting player derived from it says whose position is followed.
bool TurnovaSkinInterface::waveformObjectDue(SkinObject* object, int playerIndex) {
  if (!isWaveformObject(object) || playerIndex < 0 || playerIndex >= 4) return false;
  const int id = object->valueId;
  if (id == fe::kBothwaveforms) return true;
  const int player = actingPlayer(object, playerIndex);
  Player* engine = nullptr;
  double position = 0, length = 0;
  if (id == fe::kWaveformcompleteSampler) {
    engine = owner && owner->sampler && player >= 0 && player < 8 ? owner->sampler->getPlayer(player) : nullptr;
    // Parameters 1 and 2 are in frames and become milliseconds, the unit the deck getters use:
    // 441000 frames at a rate of 44100 give 10000 ms. Without a rate both stay 0.
    const double rate = engine ? engine->getParameter(4, 0) : 0;
    if (engine && rate > 0) {
      position = engine->getParameter(1, 0) / rate * 1000;
      length = engine->getParameter(2, 0) / rate * 1000;
    }
  } else if (TurnovaPlayer* deck = owner && player >= 0 && player < 4 ? owner->players[player] : nullptr) {
    engine = deck->currentPlayer.load();
    if (engine) {
      position = deck->getPositionMs();
      length = deck->getLengthMs();
    }
  }
  // This slot goes by the window's player state, whereas the trail in drawLocalWaveform goes by
  // the acting deck, so for one object the two may lie in different entries.
  WaveformDrawState& state = waveformStates[object][static_cast<std::size_t>(playerIndex)];
  const double t = now();
  // The scrolling waveform is due after one millisecond of movement. An overview changes far more
  // slowly and waits for half a stripe: a 300000 ms track with 1000 stripes gives 150 ms. Without
  // stripes it waits for 1500 ms of movement.
  double step = 1.0;
  if (id != fe::kWaveformlocal) {
    const int stripes = engine ? engine->waveformStore().getStripeCount() : 0;
    step = stripes > 0 ? length / 2 / stripes : 1500.0;
  }
  // Even a standing position is redrawn every 1.5 seconds, which brings in changes the position
  // does not show, such as a store still being filled. The absolute difference makes jumps
  // backwards count too.
  const bool due = t - state.drawnAt >= 1500.0 || std::fabs(finite(position) - state.drawnPosition) >= step;
  if (due) {
    state.drawnAt = t;
    state.drawnPosition = finite(position);
  }
  return due;
}

// True means the object is a waveform and has been dealt with here, whether or not it was due for
// a redraw.
bool TurnovaSkinInterface::updateWaveformObject(SkinObject* object, int playerIndex) {
  if (!isWaveformObject(object)) return false;
  if (waveformObjectDue(object, playerIndex)) object->invalidate(playerIndex);
  return true;
}

void TurnovaSkinInterface::drawLocalWaveform(Picture* target, SkinObject* object, int deckIndex) {
  TurnovaPlayer* deck = owner && deckIndex >= 0 && deckIndex < 4 ? owner->players[deckIndex] : nullptr;
  // The pointer is loaded once, so every later use in this drawing refers to the same engine even
  // if the deck changes over meanwhile.
  Player* engine = deck ? deck->currentPlayer.load() : nullptr;
  if (!target || !object || !engine) return;
  WaveformStore* store = deck->liveInput && deck->liveWaveformStore ? deck->liveWaveformStore.get()
                                                                    : &engine->waveformStore();
  // Whole-pixel top and bottom, kept so for every later drawing.
  SkinRect& r = object->rect;
  // A top of 10.4 and a bottom of 50.8 become 10 and 50, with a height of 40. This has to come
  // before the copies below, which would otherwise hold the old fractions.
  r.top = std::round(r.top);
  r.bottom = std::floor(r.bottom);
  r.height = r.bottom - r.top;
  const bool vertical = r.vertical;
  const float x = r.left, y = r.top, w = r.width, h = r.height;
  if (!(w > 0) || !(h > 0)) return;
  const double zoom = owner->waveformZoom;
  const double length = vertical ? h : w;
  // Pixel of the first edge on a scale where the track starts at 0 and a second takes zoom pixels;
  // taking off half the length puts the play position in the middle. At 10000 ms, zoom 100 and 400
  // pixels this is 1000 - 200 = 800. Near the start of a track it is negative, and those pixels
  // lie before the audio.
  const double first = finite(deck->getPositionMs() / 1000.0 * zoom - length / 2);

  // The ring stands in for the whole strip view, so play head, trail and cue mark are skipped. The
  // specifier "33" selects 33.3333 turns a minute; any other text, an empty one included, means
  // 45.
  if (object->drawType == 5) {
    drawWaveformRing(target, engine, truncInt(w), truncInt(h), truncInt(x), truncInt(y), 5, object->colors[0],
                     object->colors[2], object->valueSpecifier == "33" ? 33.3333 : 45.0);
    return;
  }
  drawWaveformStrip(target, object, engine, store, truncInt(w), truncInt(std::floor(h)), object->drawType, vertical,
                    object->colors[0], object->colors[2], first, zoom);

  // A colour of 0 counts as not set, so a skin cannot ask for a black marker.
  const unsigned marker = object->colors[3] ? object->colors[3] : 0x32C8F0;
  const int index = std::clamp(deckIndex, 0, 3);
  // The trail length is smoothed from one drawing to the next: a fifth of the way to the target
  // each time. At a steady speed of 1 in a horizontal view it runs 1.6, 2.88 and on towards 8
  // pixels; when the deck stops it shrinks by a fifth per drawing. The pace thus depends on how
  // often the object is drawn.
  double& trail = waveformStates[object][static_cast<std::size_t>(index)].trail;
  if (deck->getEngineParameter(0) > 0.5)
    trail = 0.8 * trail + 0.2 * (deck->getSpeed(false) * (vertical ? 6 : 8));
  else
    trail = 0.8 * trail;
  // The trail feeds into its own next value, so a single NaN from the speed would otherwise stay
  // in it for good.
  trail = finite(trail);
  int t = truncInt(trail);
  const int bottom = truncInt(std::floor(r.bottom)), right = truncInt(r.right);
  // Distance of the cue from the first edge, on the same scale as first: a cue at 9000 ms with
  // zoom 100 and first 800 lies 100 pixels in.
  const double cueAt = deck->cuePoint / 1000.0 * zoom - first;
  beginFill(target, 0);
  if (!vertical) {
    const int xc = truncInt(x + w / 2);
    fillRect(target, xc, truncInt(y) + 1, xc + 1, bottom, marker);
    // The trail takes up at most a quarter of the width. A positive one lies left of the play
    // head, over what has just been played; a negative one, from playing backwards, lies to the
    // right.
    t = std::clamp(t, -truncInt(w / 4), truncInt(w / 4));
    if (t > 0) fillGradient(target, xc - t, truncInt(y), xc, bottom, marker, marker, true);
    if (t < 0) fillGradient(target, xc, truncInt(y), xc - t, bottom, marker, marker, true);
    const int cx = truncInt(cueAt + x);
    if (x < cx && cx < r.right) fillRectTransparent(target, cx, y + 1, cx + 1, bottom, marker, 96);
  } else {
    const int yc = truncInt(y + h / 2);
    fillRect(target, truncInt(x) + 1, yc, right, yc + 1, marker);
    t = std::clamp(t, -truncInt(h / 4), truncInt(h / 4));
    if (t > 0) fillGradient(target, truncInt(x), yc - t, right, yc, marker, marker, false);
    if (t < 0) fillGradient(target, truncInt(x), yc, right, yc - t, marker, marker, false);
    const int cy = truncInt(cueAt + y);
    if (y < cy && cy < r.bottom) fillRectTransparent(target, x + 1, cy, right, cy + 1, marker, 96);
  }
  endFill();
}

// Draws one bar for each pixel along the time axis, mirrored about the middle of the other axis.
// first and zoom come from drawLocalWaveform and fix which moment each pixel shows. The unnamed
// argument is the draw type, which makes no difference here.
void TurnovaSkinInterface::drawWaveformStrip(Picture* target, SkinObject* object, Player* player,
                                             WaveformStore* store, int width, int height, int, bool vertical,
                                             unsigned colour, unsigned loopColour, double first, double zoom) {
  if (!target || !object || !player || !store || width <= 0 || height <= 0 || !(zoom > 0)) return;
  const double started = now();
  const float x = object->rect.left, y = object->rect.top;
  const int n = vertical ? height : width;
  const double cross = vertical ? width : height;
  // Blocks that fall on one pixel: 150 blocks a second at a zoom of 50 pixels a second give 3,
  // which picks smoothing level 1 below.
  const double perPixel = store->getBlocksPerSecond() / zoom;
  const double half = cross / 2;
  const double most = store->getDetailMax();
  // With no level in the store there is nothing to scale by, and dividing by it would blow up the
  // bars. The caller still draws its play head over the empty area.
  if (!(most > 0.0001)) return;
  const LoopSpan loop = loopOf(player, true);
  const double rate = player->getParameter(4, 0);
  const bool inLoopPossible = loop.on && loopColour != 0 && rate > 0;
  const bool bands = hasBandColours(player, 47);
  const int level = perPixel > 4 ? 2 : perPixel > 2 ? 1 : 0;
  beginFill(target, 0);
  for (int i = 0; i < n; ++i) {
    // p is the pixel counted from the start of the track and b the block under it. At exactly one
    // block per pixel the level is read directly; at every other scale it is smoothed at the
    // fractional place.
    const double p = first + i;
    const double b = p * perPixel;
    const double v = perPixel == 1.0 ? store->getBlockLevel(storeIndex(b)) : store->getBlockSmoothed(level, b);
    // The loudest block reaches half the cross size. The lower limit of 0.5 on each side of the
    // middle leaves a line one pixel thick through silence, where the bar would otherwise vanish.
    const double a = std::max(finite(v * half / most), 0.5);
    // Compared in seconds: frames over the rate on one side, pixels over the zoom on the other.
    // Both ends are exclusive.
    const bool inLoop = inLoopPossible && loop.in / rate < p / zoom && p / zoom < loop.out / rate;
    unsigned c = inLoop ? loopColour : colour;
    if (bands) {
      const unsigned band = blockBandColour(*store, storeIndex(b));
      c = inLoop ? mix(loopColour, band, 0.1) : band;
    }
    if (!vertical)
      fillRect(target, truncInt(x + i), truncInt(y + half - a), truncInt(x + i + 1), truncInt(y + half + a), c);
    else
      fillRect(target, truncInt(x + half - a), truncInt(y + i), truncInt(x + half + a), truncInt(y + i + 1), c);
  }
  endFill();
  // Timing lines only when everything is logged: one a drawing would flood the log.
  if (owner && owner->logAll) log(doubleToStringFixed(now() - started, 2) + " ms for full");
}

// Shows one turn's worth of audio, half of it before the play position and half after, as spokes
// round an ellipse that fills the given box.
void TurnovaSkinInterface::drawWaveformRing(Picture* target, Player* player, int w, int h, int x, int y, int,
                                            unsigned colour, unsigned loopColour, double turnsPerMinute) {
  if (!target || !player || w <= 0 || h <= 0 || !(turnsPerMinute > 0)) return;
  // Three spokes per pixel of the longer side come close to one per pixel of the outline: 600 for
  // a circle 200 across. The long long factor keeps the product from overflowing before the limit
  // applies.
  const long long spokes = std::min(3LL * std::max(w, h), kMostSpokes);
  const double rate = player->getParameter(4, 0);
  const double blocksPerSecond = player->getParameter(20, 0);
  if (!(rate > 0)) return;
  // Frames in one turn: at a rate of 44100 and 45 turns a minute, 60 / 45 * 44100 = 58800.
  const double turn = 60.0 / turnsPerMinute * rate;
  const double position = finite(player->getParameter(1, 0));
  // The part of the current turn already done, from 0 up to 1. floor, unlike truncation, keeps
  // that range for a position before the start: -0.25 turns gives 0.75.
  const double phase = position / turn - std::floor(position / turn);
  const double start = position - turn / 2;
  WaveformStore& store = player->waveformStore();
  const double most = store.getDetailMax();
  if (!(most > 0.0001)) return;
  const LoopSpan loop = loopOf(player, true);
  const bool bands = hasBandColours(player, 47);
  beginLines(target, 1);
  for (long long k = 0; k < spokes; ++k) {
    const double q = static_cast<double>(k) / spokes;
    const double f = start + k * turn / spokes;
    const double b = f * (blocksPerSecond / rate);
    const double v = std::min(finite(store.getBlockSmoothed(0, b) / most), 1.0);
    const bool inLoop = loop.on && loopColour != 0 && loop.in < f && f < loop.out;
    unsigned c = inLoop ? loopColour : colour;
    if (bands) {
      const unsigned band = blockBandColour(store, storeIndex(b));
      c = inLoop ? mix(loopColour, band, 0.1) : band;
    }
    // The first and last spokes are neighbours on the ring but a whole turn apart in the track.
    // Fading both ends to black keeps that jump from showing as a hard edge; the play position, at
    // q = 0.5, is farthest from it.
    if (q < 0.1)
      c = mix(kBlack, c, q / 0.1);
    else if (q > 0.9)
      c = mix(c, kBlack, (q - 0.9) / 0.1);
    // As start also moves with the position, a given frame keeps its angle from one drawing to the
    // next, while the play position and the dark seam opposite travel round. At frame 73500 with
    // turns of 58800, phase is 0.25 and the play position stands at 0.75 of the circle.
    double angle = (phase + q) * kTurn;
    while (angle >= kTurn) angle -= kTurn;
    const double cx = x + w / 2.0, cy = y + h / 2.0, rx = w / 2.0, ry = h / 2.0;
    // Spokes are centred on 0.7 of the radius; a full level reaches from 0.4 to 1.0 and silence
    // shrinks to a point. Capping v at 1 keeps the outer end inside the box.
    const double r1 = 0.7 - 0.3 * v, r2 = 0.7 + 0.3 * v, cs = std::cos(angle), sn = std::sin(angle);
    drawLine(target, truncInt(cx + r1 * rx * cs), truncInt(cy + r1 * ry * sn), truncInt(cx + r2 * rx * cs),
             truncInt(cy + r2 * ry * sn), 1, c, 0);
  }
  endLines();
}

// Paints the waveform first and then lays the marks over it in turn: played shading, pre-listen,
// cues. Only a playerIndex from 0 to 3 brings in a deck, and the last two marks need one as well
// as a known length.
void TurnovaSkinInterface::drawWaveformOverview(Picture* target, SkinObject* object, Player* player,
                                                int playerIndex) {
  if (!target || !object || !player) return;
  TurnovaPlayer* deck = playerIndex >= 0 && playerIndex < 4 && owner ? owner->players[playerIndex] : nullptr;
  WaveformStore* store = deck && deck->liveInput && deck->liveWaveformStore ? deck->liveWaveformStore.get()
                                                                            : &player->waveformStore();
  const SkinRect& r = object->rect;
  const float x = r.left, y = r.top, w = r.width, h = r.height;
  const bool vertical = r.vertical;
  const int drawType = object->drawType;
  // Draw types this object does not know draw nothing at all, marks included.
  if (drawType < 0 || drawType > 5 || !(w > 0) || !(h > 0)) return;
  if (drawType == 5)
    drawOverviewRing(target, player, truncInt(w), truncInt(h), truncInt(x), truncInt(y), object->colors[0],
                     object->colors[2]);
  else
    drawOverviewStrip(target, store, player, x, y, w, h, vertical, object->colors[0], object->colors[1], drawType);

  // A deck gives its progress in milliseconds; a player without one gives it in frames. Only the
  // ratio matters, and a length of 0 counts as no progress, which avoids the division.
  double progress = 0, lengthMs = 0, positionMs = 0;
  if (deck) {
    positionMs = deck->getPositionMs();
    lengthMs = deck->getLengthMs();
    progress = lengthMs > 0 ? clamp01(positionMs / lengthMs) : 0.0;
  } else {
    const double length = player->getParameter(2, 0);
    progress = length > 0 ? clamp01(player->getParameter(1, 0) / length) : 0.0;
  }
  const double s = object->window ? object->window->layoutScale : 1.0;
  const int bottom = truncInt(std::floor(r.bottom)), right = truncInt(std::floor(r.right));
  beginFill(target, 0);
  if (!vertical) {
    // With x 10, a width of 400 and a quarter played, px is 110. At scale 1 white then covers 103
    // to 110, the play line is at 110 and black runs from 111 to 120. The limits cut both bands
    // off at the edges of the strip.
    const int px = truncInt(std::floor(w) * progress + x);
    fillRectTransparent(target, x, y, px, bottom, object->colors[1], 135);
    fillRect(target, truncInt(std::max<double>(x, px - 7 * s)), truncInt(y), px, bottom, kWhite);
    fillRect(target, px + 1, truncInt(y), truncInt(std::min<double>(r.right, px + 10 * s)), bottom, kBlack);
    fillRect(target, px, truncInt(y), px + 1, bottom, kWhite);
  } else {
    const int py = truncInt((h + 1) * progress + y);
    fillRectTransparent(target, x, y, right, py, object->colors[1], 135);
    fillRect(target, truncInt(x), truncInt(std::max<double>(y, py - 7 * s)), right, py, kWhite);
    fillRect(target, truncInt(x), py + 1, right, truncInt(std::min<double>(r.bottom, py + 10 * s)), kBlack);
    fillRect(target, truncInt(x), py, right, py + 1, kWhite);
  }
  const double preListen = owner ? owner->preListenMs.load() : 0.0;
  if (deck && preListen != 0 && lengthMs > 0) {
    // Parameter 5 multiplies the pre-listen offset before it is added to the position. With a
    // factor of 1, 4000 ms ahead of 60000 in a 240000 ms track gives 0.267. Clamping keeps the
    // mark at the strip's end when the offset passes the track.
    const double hp = clamp01((positionMs + player->getParameter(5, 0) * preListen) / lengthMs);
    if (!vertical) {
      const int hx = truncInt((w + 1) * hp + x);
      fillRect(target, hx, truncInt(y), hx + 1, bottom, 0x0000FF);
      fillRect(target, hx + 1, truncInt(y), hx + 2, bottom, kBlack);
    } else {
      const int hy = truncInt((h + 1) * hp + y);
      fillRect(target, truncInt(x), hy, right, hy + 1, 0x0000FF);
      fillRect(target, truncInt(x), hy + 1, right, hy + 2, kBlack);
    }
  }
  if (deck && lengthMs > 0) {
    // A cycle lasts 2048 ms and its second half is on: at 3000 ms the remainder is 952, so off; at
    // 3500 it is 1452, so on. finite comes first because converting a NaN or infinity to an
    // integer is undefined.
    const bool blinkOn = static_cast<long long>(finite(now())) % 2048 > 1024;
    for (const CuePointRecord& cue : deck->cuePoints) {
      if (!cue.set) continue;
      // Only a cue within 10 ms of the deck's current cue point blinks, its first line alternating
      // between 0 and 64; the others keep 64.
      const int first = std::fabs(deck->cuePoint - cue.start) < 10 ? (blinkOn ? 0 : 64) : 64;
      if (!vertical) {
        const int cx = truncInt(w * cue.start / lengthMs + x);
        fillRectTransparent(target, cx, y, cx + 1, bottom - 2, kWhite, first);
        fillRectTransparent(target, cx + 1, y, cx + 2, bottom - 2, kWhite, 127);
      } else {
        const int cy = truncInt(h * cue.start / lengthMs + y);
        fillRectTransparent(target, x, cy, right - 2, cy + 1, kWhite, first);
        fillRectTransparent(target, x, cy + 1, right - 2, cy + 2, kWhite, 64);
      }
    }
  }
  endFill();
}

// Stretches the whole track over the strip, whatever its length. Types 0 to 3 share one drawing, 4
// is the meter, and 5 has gone to drawOverviewRing before this is called.
void TurnovaSkinInterface::drawOverviewStrip(Picture* target, WaveformStore* store, Player* player, float x,
                                             float y, float w, float h, bool vertical, unsigned colour,
                                             unsigned colour2, int drawType) {
  if (!target || !store || !player || !(w > 0) || !(h > 0)) return;
  const double n = vertical ? h : w, c = vertical ? w : h;
  const double length = player->getParameter(2, 0);
  const int stripes = store->getStripeCount();
  if (drawType == 4) {
    // The LED meter: columns along x, five rows stacked up from the bottom edge.
    const int g = truncInt(c / 5);
    // A strip less than five pixels across gives a cell size of 0, and the loop below, which steps
    // by g, would never end.
    if (g <= 0) return;
    const double position = player->getParameter(1, 0);
    beginFill(target, 0);
    for (int i = 0; i <= n - g + 1; i += g) {
      // Columns are spread over the stripes: with 1000 stripes and 400 pixels, i = 200 reads
      // stripe 499. A level of 0 still lights one row, 0.5 gives 3.25 and so three rows, and 1
      // lights all five. Each cell leaves one pixel of its g free as a gap.
      const double v = finite(player->getParameter(10, truncInt((stripes - 1) * (i / n))));
      // Columns still ahead of the play position take the first colour, those already passed the
      // second.
      const unsigned lit = position < length * i / n ? colour : colour2;
      for (int k = 1; k <= 5 && k <= v * 4.5 + 1; ++k)
        fillRect(target, truncInt(x + i), truncInt(y + h - (k - 1) * g), truncInt(x + i + g - 1),
                 truncInt(y + h - k * g + 1), lit);
    }
    endFill();
    return;
  }
  if (drawType < 0 || drawType > 3) return;
  // The share of the track that is loaded, compared below with each pixel's share. A streaming
  // player counts as fully loaded, so nothing is dimmed.
  const double loaded = player->isStreaming() ? 1.0 : length > 0 ? player->getParameter(7, 0) / length : 0.0;
  const LoopSpan loop = loopOf(player, false);
  // Any flag that truncates to something other than zero counts here, so 2 marks the loop in this
  // strip although the rings and the local strip ask for exactly 1.
  const bool loopOn = truncInt(player->getParameter(16, 0)) != 0;
  const double rate = player->getParameter(4, 0);
  const bool bands = hasBandColours(player, 46);
  const double most = store->getOverviewMax();
  beginFill(target, 0);
  for (int i = 0; i < n; ++i) {
    const double t = i / n;
    const int stripe = truncInt((stripes - 1) * t);
    unsigned col = bands ? stripeBandColour(*store, stripe) : colour;
    const bool unloaded = t > loaded;
    if (unloaded) col = mix(col, kBlack, 0.5);
    if (loopOn && rate > 0 && loop.in / rate < t * length / rate && t * length / rate < loop.out / rate)
      col = mix(col, kWhite, 0.5);
    // A stripe at the maximum reaches half the cross size on each side of the middle, so the bar
    // fills the strip.
    double a = most > 0 ? finite(store->getOverviewValue(stripe) * c / (most * 2)) : 0.0;
    // A part not loaded yet that has no level shows a dimmed bar half the strip thick as a
    // placeholder. The test for 0 has to come before the lower limit of 0.5, after which a is
    // never 0.
    if (unloaded && a == 0) a = c / 4;
    a = std::max(a, 0.5);
    if (!vertical)
      fillRect(target, truncInt(x + i), truncInt(y + truncInt(h / 2 - a)), truncInt(x + i + 1),
               truncInt(y + truncInt(h / 2 + a)), col);
    else
      fillRect(target, truncInt(x + truncInt(w / 2 - a)), truncInt(y + i), truncInt(x + truncInt(w / 2 + a)),
               truncInt(y + i + 1), col);
  }
  endFill();
}

// Lays the whole track round one circle, unlike drawWaveformRing, which shows a single turn's
// worth of audio about the play position.
void TurnovaSkinInterface::drawOverviewRing(Picture* target, Player* player, int w, int h, int x, int y,
                                            unsigned colour, unsigned loopColour) {
  if (!target || !player || w <= 0 || h <= 0) return;
  const long long spokes = std::min(5LL * std::max(w, h), kMostSpokes);
  WaveformStore& store = player->waveformStore();
  const int stripes = store.getStripeCount();
  const double length = player->getParameter(2, 0);
  const LoopSpan loop = loopOf(player, true);
  const bool bands = hasBandColours(player, 46);
  const double cx = x + w / 2.0, cy = y + h / 2.0, rx = w / 2.0, ry = h / 2.0;
  beginLines(target, 1);
  for (long long k = 0; k < spokes; ++k) {
    const double t = static_cast<double>(k) / spokes;
    // t stays below 1, so the index never goes past the last stripe.
    const int j = truncInt(stripes * t);
    const double v = std::clamp(finite(player->getParameter(10, j)), 0.0, 1.0);
    // The loop is compared as a share of the track, frames over frames, so no rate is needed: a
    // loop start at frame 441000 of 4410000 lies at 0.1.
    const bool inLoop = loop.on && loopColour != 0 && length > 0 && loop.in / length < t && t < loop.out / length;
    unsigned c = inLoop ? loopColour : colour;
    if (bands) {
      const unsigned band = stripeBandColour(store, j);
      c = inLoop ? mix(loopColour, band, 0.1) : band;
    }
    // Taking off a quarter turn puts the start of the track at the top; as y grows downwards, the
    // track then runs clockwise, with a quarter of it reached at the right.
    const double angle = t * kTurn - kTurn / 4;
    const double r1 = 0.7 - 0.3 * v, r2 = 0.7 + 0.3 * v, cs = std::cos(angle), sn = std::sin(angle);
    drawLine(target, truncInt(cx + r1 * rx * cs), truncInt(cy + r1 * ry * sn), truncInt(cx + r2 * rx * cs),
             truncInt(cy + r2 * ry * sn), 1, c, 0);
  }
  endLines();
}

// The specifier names two decks as "a|b", counted from 0; "2|auto" with acting player 3 pairs
// decks 2 and 3. Fewer than two parts leave decks 0 and 1, and a choice that finds no deck from 0
// to 3 keeps the default of its own side.
void TurnovaSkinInterface::drawBothWaveforms(Picture* target, SkinObject* object, int playerIndex) {
  if (!target || !object || !owner) return;
  int chosen[2] = {0, 1};
  const std::vector<std::string> parts = split(object->valueSpecifier, "|");
  if (parts.size() >= 2) {
    for (int i = 0; i < 2; ++i) {
      const std::string part = toLower(trim(parts[static_cast<std::size_t>(i)]));
      int choice = -1;
      if (part == "xfade") {
        for (int d = 0; d < 4; ++d)
          if (owner->players[d] && owner->players[d]->crossfaderSide == i + 1) {
            choice = d;
            break;
          }
      } else if (part == "auto") {
        choice = playerIndex;
      } else if (!part.empty() && std::all_of(part.begin(), part.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
        // Only digits get this far, and at most two of them, so stoi can neither throw nor
        // overflow.
        choice = part.size() <= 2 ? std::stoi(part) : -1;
      }
      if (choice >= 0 && choice <= 3) chosen[i] = choice;
    }
  }
  TurnovaPlayer* first = owner->players[chosen[0]];
  TurnovaPlayer* second = owner->players[chosen[1]];
  const SkinRect& r = object->rect;
  drawDeckPairWaveforms(target, first, second, first ? first->currentPlayer.load() : nullptr,
                        second ? second->currentPlayer.load() : nullptr, truncInt(r.left), truncInt(r.top),
                        truncInt(r.right), truncInt(r.bottom), truncInt(r.width), truncInt(r.height), r.vertical,
                        object->colors[0], object->colors[1], object->drawType, owner->bothWaveformsZoom);
}

// Draws each deck in its own half, both lined up on one play line a quarter of the way along. A
// missing deck or engine, or one without a rate, leaves its half empty. The unnamed arguments are
// the right and bottom edges; the area is worked out from origin and size instead.
void TurnovaSkinInterface::drawDeckPairWaveforms(Picture* target, TurnovaPlayer* first, TurnovaPlayer* second,
                                                 Player* firstPlayer, Player* secondPlayer, int x, int y, int,
                                                 int, int w, int h, bool vertical, unsigned colour,
                                                 unsigned colour2, int drawType, double zoom) {
  if (!target || w <= 0 || h <= 0 || !(zoom > 0)) return;
  beginFill(target, 0);
  double blocksPerSecond = firstPlayer ? firstPlayer->getParameter(20, 0)
                                       : secondPlayer ? secondPlayer->getParameter(20, 0) : 0.0;
  if (!(blocksPerSecond > 0)) blocksPerSecond = 40;
  // Along: the time axis (x, or y in a vertical view); across: the two halves.
  const int along = vertical ? y : x, span = vertical ? h : w;
  const int half = truncInt((vertical ? w : h) / 2);
  const int centre = (vertical ? x : y) + half;
  auto bar = [&](int at, int a, int b, unsigned c) {
    if (vertical)
      fillRect(target, a, at, b, at + 1, c);
    else
      fillRect(target, at, a, at + 1, b, c);
  };
  // Drawn before the waveforms, so bars that reach it cover it. In a span of 400 it stands at
  // pixel 100, leaving three quarters for what is to come.
  bar(along + span / 4, vertical ? x : y, vertical ? x + w : y + h, 0xC0C0C0);
  for (int side = 0; side < 2; ++side) {
    TurnovaPlayer* deck = side == 0 ? first : second;
    Player* engine = side == 0 ? firstPlayer : secondPlayer;
    if (!deck || !engine) continue;
    const int sigma = side == 0 ? 1 : -1;
    const unsigned deckColour = side == 0 ? colour : colour2;
    const unsigned loopColour = mix(deckColour, kWhite, 0.4);
    const double rate = engine->getParameter(4, 0);
    if (!(rate > 0)) continue;
    // Blocks per pixel, scaled by the deck's speed so that a faster deck is squeezed to match the
    // other: speed 1 at zoom 10 gives 3, speed 1.1 gives 3.3.
    const double step = finite(deck->getSpeed(true) * 0.75 * 40 / zoom);
    const double position = finite(engine->getParameter(1, 0));
    // Steps back from the play position by as many pixels as the play line is from the edge; both
    // use the same whole-number quarter, so they meet exactly. At 10 s, 40 blocks a second, a step
    // of 3 and a span of 400 this is 400 - 300 = 100.
    const double firstBlock = position / rate * blocksPerSecond - truncInt(span / 4) * step;
    // An in point above the out point is a range no block can be in, so without a loop the test
    // below fails on its own.
    double loopIn = 1, loopOut = 0;
    if (engine->getParameter(16, 0) > 0.5) {
      loopIn = truncInt(engine->getParameter(13, 0) * blocksPerSecond / rate);
      loopOut = truncInt(engine->getParameter(15, 0) * blocksPerSecond / rate);
    }
    WaveformStore& store = engine->waveformStore();
    const double most = store.getDetailMax();
    // The sign carries the side: values of the first deck are positive and those of the second
    // negative, so the same bar arithmetic serves both halves. An empty store gives 0 and flat
    // bars.
    const double scale = most > 0.0001 ? sigma * half / most : 0.0;
    const int level = step > 4 ? 2 : step > 2 ? 1 : 0;
    double markPosition = 0, tempo = 0;
    float strength = 0;
    int beatNumber = 0;
    double beat = store.getBeatPosition(std::trunc(position), true, &markPosition, &strength, nullptr, &tempo,
                                        &beatNumber);
    // The edge away from the centre line. With half 50 and the centre at 50 it is 0 for the first
    // deck and 100 for the second. Draw type 1 grows bars from here inwards; the others grow them
    // from the centre outwards.
    const int outer = centre - sigma * half;
    double b = firstBlock;
    for (int at = along; at < along + span; ++at, b += step) {
      const double v = finite(store.getBlockSmoothed(level, b) * scale);
      const unsigned c = loopIn <= b && b <= loopOut ? loopColour : deckColour;
      // Across coordinates grow downwards (rightwards); the first deck's half lies above (left).
      if (drawType == 1)
        bar(at, outer, truncInt(outer + v), c);
      else
        bar(at, centre, truncInt(centre - v), c);
      // Beats: the beat nearest the play position, then each next one by the tempo. A grid
      // without tempo has no next beat.
      for (int guard = 0; beat >= 0 && guard < 64; ++guard) {
        const double beatBlock = beat * blocksPerSecond / rate;
        // Each pixel owns the blocks from b up to, but not including, b + step. A later beat waits
        // for its own pixel; one already behind b is passed over unmarked. The walk starts at the
        // beat found for the play position and only goes forward, so earlier beats get no mark.
        if (beatBlock >= b + step) break;
        if (beatBlock >= b) {
          // The cases are tried in order: a strong mark within one frame of the beat wins over
          // beat numbers 1 and 5.
          const unsigned mark = strength > 500 && std::fabs(markPosition - beat) < 1.0 ? 0xFF8080
                                : beatNumber == 1                                     ? 0x8080FF
                                : beatNumber == 5                                     ? 0xC0C0FF
                                                                                      : kWhite;
          bar(at, centre, outer, mark);
        }
        if (!(tempo > 0) || !std::isfinite(tempo)) {
          beat = -1;
          break;
        }
        // Steps one beat on by the tempo, 22050 frames at 120 and a rate of 44100, then takes the
        // beat the store gives for that place, so the grid can follow changes. The call overwrites
        // strength, tempo and number with those of the next beat, so it must come after the
        // current one is drawn.
        const double next = store.getBeatPosition(std::trunc(60 / tempo * rate + beat), true, &markPosition,
                                                  &strength, nullptr, &tempo, &beatNumber);
        // Covers both a negative answer and the same beat coming back; going on would mark one
        // beat over and over. -1 ends the marks for the rest of this deck.
        if (next <= beat) {
          beat = -1;
          break;
        }
        beat = next;
      }
    }
  }
  endFill();
}

}  // namespace deckcore
