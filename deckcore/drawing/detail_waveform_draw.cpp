// The detail waveforms of a deck: scrolling (one block a pixel), zoomable (any number of blocks
// a pixel, smoothed), the beat ring, and two decks on one time scale with their beats.
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "audio/loading/waveform_store.h"
#include "deckcore/draw.h"
#include "deckcore/output.h"
#include "deckcore/timebase.h"
#include "deckcore/waveform_draw.h"
#include "drawing/deck_view.h"
#include "utils/graphics/guarded.h"
#include "utils/imaging/picture.h"

namespace deckcore {
namespace {

using tnv::gdi::Colour;

constexpr Colour kWhite = 0xFFFFFF;
constexpr double kTurn = 2 * std::numbers::pi;

Picture* pic(CpicHandle h) { return static_cast<Picture*>(h); }

// Coordinates past the int range are past every picture too.
int coordinate(int64_t v) { return truncInt(static_cast<double>(v)); }

// A bar across the short side; when both ends fall on one pixel it is that one pixel: the one
// before it when horizontal, the one at it when vertical.
void bar(Picture& p, bool vertical, int along, double from, double to, Colour colour) {
  // Silence gives two equal ends, and fillAcross leaves out the larger end, so without the
  // widening below a silent column would vanish. The comparisons add or subtract 1 only while the
  // int has room, as truncInt may have saturated.
  int a = truncInt(from), b = truncInt(to);
  if (a == b) {
    if (vertical)
      b += b < std::numeric_limits<int>::max();
    else
      a -= a > std::numeric_limits<int>::min();
  }
  fillAcross(p, vertical, along, a, b, colour);
}

// The deck's loop in seconds, when columns are to show it.
struct LoopSpan {
  // Off by default, so an empty span contains no time; both ends are excluded.
  bool on = false;
  double in = 0.0, out = 0.0;
  bool contains(double seconds) const { return on && seconds > in && seconds < out; }
};

// Parameters 13 and 15 are divided by parameter 4 to turn frames into seconds: 441000 at 44100 is
// 10 s. A loop colour of 0 means the loop is not shown, and the negated test also turns away a NaN
// rate.
LoopSpan loopSeconds(const DeckView& deck, int loopActive, Colour loopColour) {
  LoopSpan loop;
  const double rate = deck.param(4);
  if (loopActive != 1 || loopColour == 0 || !(rate > 0.0)) return loop;
  return {true, deck.param(13) / rate, deck.param(15) / rate};
}

// The peak-normalised fill of draw type 3 behind a bar of half-length a.
void peakFill(Picture& p, bool vertical, int along, double centre, double a, double half, double& peak,
              Colour fillColour) {
  // The peak is raised before the division, so a / peak stays at or below 1 and the fill stays
  // within half.
  if (a > peak) peak = a;
  // With a 20, peak 40 and half 50 the fill reaches 25 from the centre, 5 pixels beyond the bar on
  // either side.
  const double s = peak > 0.0 ? a / peak * half : 0.0;
  if (truncInt(centre - s) < truncInt(centre - a))
    fillAcross(p, vertical, along, truncInt(centre - s), truncInt(centre + s), fillColour);
}

}  // namespace
}  // namespace deckcore

using namespace deckcore;

// Draws twice the visible length into the work picture, one block a pixel from firstBlock, and
// copies the first stretch back to the window. Columns are numbered from 0 in the work picture, so
// left and top matter only for the two-way copies with the window.
DECKCORE_API void cskinDrawWaveFormLocal(CpicHandle windowHandle, CpicHandle workHandle, int32_t width, int32_t height,
                                         int32_t left, int32_t top, int32_t drawType, int32_t vertical,
                                         int32_t waveColour, int32_t fillColour, int32_t loopColour, int32_t deck,
                                         int32_t loopActive, int32_t firstBlock, double* peak) {
  guardedVoid([&] {
    Picture* window = pic(windowHandle);
    Picture* work = pic(workHandle);
    if (!window || !work || width <= 0 || height <= 0) return;
    const bool vert = vertical != 0;
    const int longSide = vert ? height : width, shortSide = vert ? width : height;
    // The window's background is laid down twice, end to end along the long side, so that the
    // second stretch also has one under its columns.
    window->blitTo(work, 0, 0, width, height, left, top);
    window->blitTo(work, vert ? 0 : width, vert ? height : 0, width, height, left, top);

    const DeckView view(deck, 0);
    const double blocksPerSecond = view.param(20);
    // The integer division makes half a whole number while centre keeps its half pixel: a short
    // side of 101 gives 50 and 50.5.
    const double half = shortSide / 2, centre = shortSide * 0.5;
    const LoopSpan loop = loopSeconds(view, loopActive, loopColour);
    const WaveformStore* store = view.bandFlag(47) ? view.store() : nullptr;
    double ownPeak = 0.0;
    // The caller's peak carries over from one call to the next; without one, normalising starts
    // afresh at 0 on each call.
    double& runningPeak = peak ? *peak : ownPeak;
    for (int c = 0; c < 2 * longSide; ++c) {
      // Added in 64 bits, as firstBlock plus the column could pass the int range; storeIndex then
      // turns such a block into -1.
      const int64_t b = int64_t{firstBlock} + c;
      const int block = storeIndex(static_cast<double>(b));
      const double a = view.param(18, block) * half;
      Colour colour = waveColour;
      // Blocks become seconds to match the span: block 80 at 40 blocks a second is 2 s.
      const bool inLoop = blocksPerSecond > 0.0 && loop.contains(b / blocksPerSecond);
      if (inLoop) colour = loopColour;
      // The fill must come before the bar, which then covers its middle and leaves only the excess
      // showing.
      if (drawType == 3) peakFill(*work, vert, c, centre, a, half, runningPeak, fillColour);
      if (store) {
        const Colour bands = blockBandColour(*store, block);
        colour = inLoop ? getColorMix(loopColour, bands, 0.1f) : bands;
      }
      bar(*work, vert, c, centre - a, centre + a, colour);
    }
    work->blitTo(window, left, top, width, height, 0, 0);
  });
}

// Zoom is in pixels a second and firstPixel is the track position of the first column in pixels,
// so position / zoom gives seconds. It draws straight into the given picture, over what is already
// there.
DECKCORE_API void cskinDrawWaveFormLocalResampled(CpicHandle picture, int32_t width, int32_t height, int32_t left,
                                                  int32_t top, int32_t drawType, int32_t vertical, int32_t waveColour,
                                                  int32_t fillColour, int32_t loopColour, int32_t loopActive,
                                                  double zoom, double firstPixel, int32_t deck, int32_t source,
                                                  double* peak) {
  if (drawType == 5) {
    // At tempo 45 one turn of the ring lasts 60 / 45 = 1.33 s. Type 5 is passed on unchanged, so
    // the ring's peak decay for type 3 does not run on this path.
    cskinDrawWaveFormLocalResampled2(picture, width, height, left, top, drawType, vertical, waveColour, fillColour,
                                     loopColour, loopActive, zoom, firstPixel, deck, source, peak, 45.0);
    return;
  }
  guardedVoid([&] {
    Picture* p = pic(picture);
    if (!p || width <= 0 || height <= 0) return;
    const bool vert = vertical != 0;
    const int longSide = vert ? height : width, shortSide = vert ? width : height;
    // Levels may come from the line input, but the loop is read from the deck's player in both
    // cases.
    const DeckView view(deck, source == 4 ? 4 : 0), track(deck, 0);
    const double step = view.param(20) / zoom;  // detail blocks a pixel
    // The more blocks fall on one pixel, the higher the parameter id read: 150 blocks a second at
    // zoom 50 is a step of 3, which selects 41. Steps of exactly 2 and 4 stay with the lower id.
    const int smoothed = step > 4.0 ? 42 : step > 2.0 ? 41 : 40;
    const double centre = vert ? left + width * 0.5 : top + height * 0.5;
    const double half = shortSide / 2;
    const LoopSpan loop = loopSeconds(track, loopActive, loopColour);
    const WaveformStore* store = source == 0 && view.bandFlag(47) ? view.store() : nullptr;
    double ownPeak = 0.0;
    double& runningPeak = peak ? *peak : ownPeak;
    for (int j = 0; j < longSide; ++j) {
      const int along = coordinate(int64_t{vert ? top : left} + j);
      const double position = j + firstPixel;
      // The fraction of a block survives in the integer index: pixel 10 at a step of 3 gives
      // 30000, and dividing by 1000 gets back block 30 for the band colour.
      const int index = storeIndex(position * step * 1000.0);  // thousandths of a block
      const double a = view.param(smoothed, index) * shortSide * 0.5;
      const bool inLoop = loop.contains(position / zoom);
      Colour colour = inLoop ? loopColour : waveColour;
      if (drawType == 3) peakFill(*p, vert, along, centre, a, half, runningPeak, fillColour);
      if (store) {
        const Colour bands = blockBandColour(*store, index / 1000);
        colour = inLoop ? getColorMix(loopColour, bands, 0.1f) : bands;
      }
      bar(*p, vert, along, centre - a, centre + a, colour);
    }
    // Lets the fill recover after a loud passage: with nothing louder, the peak halves in about 69
    // calls. It runs after the columns, so one draw uses undecayed values.
    if (drawType == 3) runningPeak *= 0.99;
  });
}

// Draws one beat length of waveform round an ellipse, centred in time on the current position. The
// unnamed parameters are ignored; they keep the argument order of the plain resampled call, with
// tempo added at the end.
DECKCORE_API void cskinDrawWaveFormLocalResampled2(CpicHandle picture, int32_t width, int32_t height, int32_t left,
                                                   int32_t top, int32_t drawType, int32_t, int32_t waveColour,
                                                   int32_t, int32_t loopColour, int32_t loopActive, double, double,
                                                   int32_t deck, int32_t source, double* peak, double tempo) {
  guardedVoid([&] {
    if (drawType == 3 && peak) *peak *= 0.99;  // the ring only decays the peak, never raises it
    Picture* p = pic(picture);
    if (!p) return;
    const DeckView view(deck, source == 4 ? 4 : 0), track(deck, 0);
    const double rate = view.param(4);
    // Without a rate (no player) or a tempo the ring has no angles: it draws nothing.
    if (!(rate > 0.0) || !(tempo > 0.0) || !std::isfinite(rate) || !std::isfinite(tempo)) return;
    const RingBox box = ringBox(left, top, width, height);
    const int n = box.segments;
    // One turn is one beat at the given tempo: 44100 * 60 / 120 is 22050 frames.
    const double turn = rate * 60.0 / tempo;  // frames
    const double position = view.param(1);
    const double turns = position / turn;
    // The part of a turn already played: position 55125 with a turn of 22050 is 2.5 turns, so the
    // phase is 0.5.
    const double phase = turns - std::trunc(turns);
    const double blocksPerSecond = view.param(20);
    const bool loopShown = loopActive == 1 && loopColour != 0;
    const double loopIn = track.param(13), loopOut = track.param(15);
    const WaveformStore* store = source == 0 && view.bandFlag(47) ? view.store() : nullptr;
    for (int k = 0; k < n; ++k) {
      // Segments run from half a turn before the position to half a turn after it, so k = n / 2 is
      // the position itself. Because the phase is added to the angle below, a given frame keeps
      // its angle between draws and only the seam moves round.
      const double s = position - turn / 2 + k * turn / n;
      const int index = storeIndex(s / rate * blocksPerSecond * 1000.0);
      const double v = view.param(40, index);
      // The loop is tested here in frames, against the end of the segment, so loopSeconds is not
      // needed.
      const double end = s + turn / n;
      const bool inLoop = loopShown && end > loopIn && end < loopOut;
      Colour colour = inLoop ? loopColour : waveColour;
      if (store) {
        const Colour bands = blockBandColour(*store, index / 1000);
        colour = inLoop ? getColorMix(loopColour, bands, 0.1f) : bands;
      }
      double angle = kTurn * (static_cast<double>(k) / n + phase);
      while (angle > kTurn) angle -= kTurn;
      // The first and last segments lie side by side on the ring but a whole turn apart in time.
      // Mixing with black over the first and last tenth softens that seam.
      const float f = static_cast<float>(k) / static_cast<float>(n);
      if (f < 0.1f)
        colour = getColorMix(0, colour, f / 0.1f);
      else if (f > 0.9f)
        colour = getColorMix(colour, 0, (f - 0.9f) / 0.1f);
      ringLine(*p, box, angle, v, colour);
    }
  });
}

namespace deckcore {
namespace {

// One deck's beats while its columns are drawn: the beat ahead, as a block, and how to mark it.
struct BeatCursor {
  // Held by reference, so the view must outlive the cursor.
  const DeckView& view;
  double rate, blocksPerSecond;
  bool lookup;  // a track on a player: the store's grid, beat after beat
  // For example, 22050.3 is beat 3 at frame 22050.
  double value = -1.0;  // beat frame + beat number / 10
  double markPosition = 0.0;
  float strength = 0.0f;
  double tempo = 100.0;
  int beatNumber = 0;

  // Sets up the beat that block() and colour() describe. On a player the grid fills in the mark,
  // strength, tempo and number; otherwise the number is unpacked from the value.
  void find(double frame) {
    if (lookup) {
      value = view.store()->getBeatPosition(std::trunc(frame), true, &markPosition, &strength, nullptr, &tempo,
                                            &beatNumber);
      return;
    }
    value = view.param(38, storeIndex(std::trunc(frame)));
    // The added 0.01 guards against a fraction stored slightly low: 0.29999 would otherwise be cut
    // to 2 instead of 3.
    beatNumber = truncInt((value + 0.01 - std::trunc(value + 0.01)) * 10.0);
    markPosition = 0.0;
    strength = 0.0f;
  }
  // No beat (a value below 0) matches no column.
  double block() const {
    // NaN fails both comparisons in the column loop, so no separate flag for a missing beat is
    // needed.
    return value >= 0.0 ? value * blocksPerSecond / rate : std::numeric_limits<double>::quiet_NaN();
  }
  Colour colour() const {
    // The top byte is blue, so a strong mark within one frame of the beat is light blue, beat 1
    // light red and beat 5 a paler red.
    if (strength > 500.0f && std::fabs(markPosition - value) < 1.0) return 0xFF8080;
    return beatNumber == 1 ? 0x8080FF : beatNumber == 5 ? 0xC0C0FF : kWhite;
  }
  // The beat after this one (only a player's grid knows it).
  void next() {
    // Steps one beat length on and asks the grid again: at tempo 120 and rate 44100 that is 22050
    // frames. Without the grid the cursor ends here, so a line input shows at most one beat a
    // draw.
    if (lookup && tempo != 0.0 && value >= 0.0)
      find(std::trunc(value + 60.0 / tempo * rate));
    else
      value = -1.0;
  }
};

// The line input's clock: its own frames at the engine's rate, or the engine clock when the
// engine has no rate. Returns seconds; frame gets the position for the beat lookup.
double lineInSeconds(const DeckView& view, double& frame) {
  const int engineRate = dsp_asio_getSampleRate();
  if (engineRate > 0) {
    frame = view.param(1);
    return frame / engineRate;
  }
  // The engine clock is wrapped at one hour, 3600000 ms, and 44.1 frames a millisecond stands in
  // for the missing rate.
  const double ms = std::fmod(std::floor(timeGetExactTime()), 3600000.0);
  frame = ms * 44.1;
  return ms / 1000.0;
}

}  // namespace
}  // namespace deckcore

// Draws the two decks back to back about a shared centre line, each scrolled so that its current
// position falls on the same line a quarter of the way along. Each deck has its own step from its
// pitch, while the blocks-a-second figure is common to both.
DECKCORE_API void cskinDrawBothWaveFormsLocal(CpicHandle picture, int32_t left, int32_t top, int32_t bottom,
                                              int32_t right, int32_t width, int32_t height, int32_t vertical,
                                              double upperPitch, double lowerPitch, const DeckSourcePair* sources,
                                              double zoom, int32_t upperColour, int32_t lowerColour,
                                              int32_t drawType, const DeckPair* decks) {
  guardedVoid([&] {
    Picture* p = pic(picture);
    if (!p || !decks) return;
    const bool vert = vertical != 0;
    const int longSide = vert ? height : width, shortSide = vert ? width : height;
    const int64_t longStart = vert ? top : left, shortStart = vert ? left : top;
    const int centre = coordinate(shortStart + shortSide / 2), half = shortSide / 2;
    const int deck[2] = {decks->upper, decks->lower};
    const int source[2] = {sources ? sources->upper : 0, sources ? sources->lower : 0};
    // Line input is chosen by source 2 here, whereas the single-deck calls use 4.
    const DeckView views[2] = {DeckView(deck[0], source[0] == 2 ? 4 : 0), DeckView(deck[1], source[1] == 2 ? 4 : 0)};

    // The first deck that reports a figure sets it for both; the fallback of 40 keeps the scale
    // usable with neither loaded.
    double blocksPerSecond = views[0].param(20);
    if (blocksPerSecond == 0.0) blocksPerSecond = views[1].param(20);
    if (blocksPerSecond == 0.0) blocksPerSecond = 40.0;

    // This quarter must match the one in firstBlock below, or the waveform would slide away from
    // the line.
    const int now = coordinate(longStart + longSide / 4);
    if (vert)
      clippedLine(*p, left, now, right, now, 0xC0C0C0);
    else
      clippedLine(*p, now, top, now, bottom, 0xC0C0C0);
    auto across = [&](int along, int a, int b) {  // a one-pixel line across the short side
      if (vert)
        clippedLine(*p, a, along, b, along, kWhite);
      else
        clippedLine(*p, along, a, along, b, kWhite);
    };
    auto acrossIn = [&](int along, int a, int b, Colour colour) {
      if (vert)
        clippedLine(*p, a, along, b, along, colour);
      else
        clippedLine(*p, along, a, along, b, colour);
    };

    const double pitch[2] = {upperPitch, lowerPitch};
    const Colour colours[2] = {static_cast<Colour>(upperColour), static_cast<Colour>(lowerColour)};
    for (int d = 0; d < 2; ++d) {
      const DeckView& view = views[d];
      // The sign mirrors the decks: with centre 100 and half 50 the upper deck's outer edge is 50
      // and the lower one's 150.
      const int sign = d == 0 ? 1 : -1;
      const int outer = centre - sign * half;
      // A faster deck puts more blocks on a pixel: at zoom 10 a pitch of 0 gives a step of 3, and
      // a pitch of 10 gives 3.3.
      const double step = (pitch[d] / 100.0 + 1.0) * 0.75 * 40.0 / zoom;
      const Colour colour = colours[d], dark = getColorMix(colour, 0, 0.2f), light = getColorMix(colour, kWhite, 0.4f);
      const double rate = view.param(4);
      const bool lineIn = view.kind() == 4;

      double frame = 0.0, seconds = 0.0;
      if (lineIn) {
        seconds = lineInSeconds(view, frame);
      } else if (rate > 0.0) {
        frame = view.param(1);
        seconds = frame / rate;
      }
      BeatCursor beat{view, rate, blocksPerSecond, view.player() != nullptr && !lineIn};
      // The search starts at the play position, not at the first column drawn.
      beat.find(frame);
      double beatBlock = beat.block();

      const double firstBlock = seconds * blocksPerSecond - (longSide / 4) * step;
      bool loop = false;
      int loopInBlock = 0, loopOutBlock = 0;
      if (!lineIn && rate > 0.0 && view.param(16) > 0.5) {
        loop = true;
        // Loop ends are cut to whole blocks so that the equality test at the end of the column
        // loop can find them.
        loopInBlock = storeIndex(view.param(13) * blocksPerSecond / rate);
        loopOutBlock = storeIndex(view.param(15) * blocksPerSecond / rate);
      }
      const int smoothed = step > 4.0 ? 42 : step > 2.0 ? 41 : 40;
      const WaveformStore* store = view.player() ? view.store() : nullptr;
      int levelClass = 0;  // loud
      double b = firstBlock;
      for (int c = 0; c < longSide; ++c, b += step) {
        const int along = coordinate(longStart + c);
        const double v = view.param(smoothed, storeIndex(b * 1000.0));
        if (store) {
          const int level = store->classifyLevel(storeIndex(b));
          // A negative class leaves the previous column's class in force.
          if (level >= 0) levelClass = level;
        }
        Colour columnColour = colour;
        // Both loop ends count as inside, and the loop shade takes precedence over the quiet one.
        if (loop && loopInBlock <= b && b <= loopOutBlock)
          columnColour = light;
        else if (levelClass == 1)
          columnColour = dark;
        // Type 1 grows from the outer edge inwards, other types from the centre outwards. For the
        // upper deck with centre 100, half 50 and level 0.5 the tip is 75 either way, but the bar
        // fills 50 to 75 or 75 to 100.
        const int tip = drawType == 1 ? truncInt(outer + sign * v * half) : truncInt(centre - sign * v * half);
        fillAcross(*p, vert, along, drawType == 1 ? outer : centre, tip, columnColour);
        // The column covers b up to but not including b + step, so a beat on a boundary is drawn
        // once. The colour must be read before next() replaces the beat.
        if (beatBlock >= b && b + step > beatBlock) {
          acrossIn(along, centre, outer, beat.colour());
          beat.next();
          beatBlock = beat.block();
        }
        // Drawn last, so a loop end stays visible over a beat; at a step of 0.5 two columns share
        // a block and the line is two pixels wide.
        if (loop && (storeIndex(b) == loopInBlock || storeIndex(b) == loopOutBlock)) across(along, centre, outer);
      }
    }
  });
}
