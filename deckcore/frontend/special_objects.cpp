// The front end's special skin objects: the song picture, the turning disc, the crossfader curve,
// the touchpad, the equaliser and filter response curves, the spectra, deck video and the video
// mix, and the plug-in editor; with the rules that decide when each is drawn again.
//
// Threads: the window thread only.
#include "frontend/special_objects.h"

#include <QGuiApplication>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audio/loading/waveform_store.h"
#include "audio/player/player.h"
#include "effects/effect_group.h"
#include "effects/vst_effect.h"
#include "frontend/application.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/picture_slide_show.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "frontend/visuals_renderer.h"
#include "library/cache/tag_cache.h"
#include "library/folders/tag_cache_directory.h"
#include "library/tags/id3_tag.h"
#include "skin/skin_list_box.h"
#include "skin/skin_object.h"
#include "skin/skin_window.h"
#include "skin/skin_window_state.h"
#include "utils/imaging/picture.h"
#include "utils/text.h"

namespace deckcore {

namespace {
constexpr double kPi = 3.14159265358979323846;
// The response buffer has this many bins spread over 0 to 22050 Hz, so one bin covers about 43 Hz
// and a frequency f falls in bin f * 512 / 22050.
constexpr int kResponseBins = 512;
constexpr unsigned kFrameColour = 0xC0C0C0;

// Rounds down rather than towards zero: -0.5 becomes -1 where a plain cast gives 0, so coordinates
// left of or above the origin step evenly with the rest.
int whole(double v) { return static_cast<int>(std::floor(v)); }

// Null for a missing owner, for a deck outside 0..3 and for an empty deck slot, so one null test
// in the caller covers all three.
TurnovaPlayer* deckAt(Turnova* owner, int deck) {
  return owner && deck >= 0 && deck < 4 ? owner->players[deck] : nullptr;
}

// The equaliser (6) or the filter pair (15) of a response object.
int responseEffect(const SkinObject& object) { return equalsNoCase(object.valueSpecifier, "filter") ? 15 : 6; }

// The settings a response curve depends on, as a vector: a change of any of them (not only of
// their sum) computes the curve again.
std::vector<double> responseSettings(EffectGroup& chain, int effect) {
  std::vector<double> values;
  // The order of the values matters, since the signature hashes them by position. The equaliser
  // curve is requested as effect 6, yet its nine settings are read through 18; the filter pair
  // uses 15 for both.
  if (effect == 6)
    for (int p = 0; p <= 8; ++p) values.push_back(chain.getParameter(18, p, 0));
  else
    for (int p = 100; p <= 101; ++p) values.push_back(chain.getParameter(15, p, 0));
  return values;
}

// A signature of the settings that tells any two vectors apart in practice: their bytes hashed.
double responseSignature(EffectGroup& chain, int effect) {
  // The effect number goes into the starting value, so the equaliser and the filter start from
  // different hashes. Each byte is then xored in and multiplied, with the unsigned product
  // wrapping on overflow.
  uint64_t hash = 1469598103934665603ull + static_cast<uint64_t>(effect);
  for (double v : responseSettings(chain, effect)) {
    uint64_t bits;
    static_assert(sizeof bits == sizeof v);
    std::memcpy(&bits, &v, sizeof bits);
    for (int k = 0; k < 8; ++k) hash = (hash ^ ((bits >> (8 * k)) & 0xFF)) * 1099511628211ull;
  }
  return static_cast<double>(hash >> 11);  // 53 bits: exact in a double
}

// A copy the cache owns, so the tag or listing may drop its own.
std::unique_ptr<Picture> copyOf(const Picture* source) {
  // A missing, empty or zero-width source and a failed allocation all give null, which the callers
  // read as "no picture" and answer with their next source.
  if (!source || source->empty() || source->width <= 0) return nullptr;
  auto copy = std::make_unique<Picture>();
  if (!copy->allocate(source->width, source->height)) return nullptr;
  std::memcpy(copy->pixels, source->pixels, source->byteCount());
  copy->path = source->path;
  return copy;
}

// The X11 window id of the object's window, or none off X11 (offscreen, Wayland).
void* editorParent(SkinObject& object, int player) {
  // winId() is an X11 window id under the xcb platform alone; elsewhere the number would mean
  // something else to a plug-in, so the caller gets null and opens nothing.
  if (!object.window || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  SkinWindowState* state = object.window->state(player);
  auto* widget = state ? static_cast<QWidget*>(state->nativeWindow) : nullptr;
  return widget ? reinterpret_cast<void*>(static_cast<std::intptr_t>(widget->winId())) : nullptr;
}
}  // namespace

// Finds or creates the state kept for one object and one player. The pointer belongs to the
// surface's map and stays valid until a call that notices another skin, so callers fetch it again
// for each draw or update instead of keeping it.
SpecialObjectState* specialState(TurnovaSkinInterface& surface, SkinObject* object, int player) {
  if (!object || player < 0 || player > 3) return nullptr;
  // Objects of a skin that was replaced take their states with them.
  if (surface.skin != surface.specialStatesSkin) {
    // The map is keyed by object address. Without this clearing, an object of the new skin that
    // was allocated at an old address would inherit a stale picture, fade or editor flag.
    surface.specialStates.clear();
    surface.specialStatesSkin = surface.skin;
  }
  auto& states = surface.specialStates[object];
  if (!states[player]) states[player] = std::make_shared<SpecialObjectState>();
  return states[player].get();
}

// The owner's clock takes precedence when one is set, so whoever supplies it controls the redraw
// timing: updateObject compares these values, in milliseconds, with the stamp of the last redraw.
double TurnovaSkinInterface::drawClock() const { return owner && owner->clock ? owner->clock() : now(); }

namespace {

// What one draw call needs, passed by reference and valid for that call alone. `deck` picks whose
// sound and values are shown, `player` whose window and cached state are used. They differ for an
// object tied to a deck: one fixed to deck 2 and drawn for player 0 has deck 2 and player 0.
struct Drawing {
  TurnovaSkinInterface& surface;
  Picture* target;
  SkinObject& object;
  int deck;
  int player;
  SpecialObjectState& state;
  Turnova* owner() const { return surface.owner; }
  TurnovaPlayer* deckPlayer() const { return deckAt(surface.owner, deck); }
  const SkinRect& r() const { return object.rect; }
};

void drawSongPicture(Drawing& d) {
  TurnovaPlayer* deck = d.deckPlayer();
  // The tag editor's tag is the browser's; until it has one, the "tageditor" picture shows nothing.
  std::shared_ptr<CID3v2Tag> tag =
      deck && !equalsNoCase(d.object.valueSpecifier, "tageditor") ? deck->tag : nullptr;
  // Clearing the key along with the picture makes the next tag load afresh, even when it is the
  // same file coming back.
  if (!tag) {
    d.state.picture.reset();
    d.state.pictureKey.clear();
    return;
  }
  const int w = whole(d.r().width), h = whole(d.r().height);
  // An empty object would ask for the cover at its own size: it shows nothing instead.
  if (w < 1 || h < 1) return;
  // The lookup runs again when the tag's path or the object's width changes. The key is stored
  // even when nothing was found, so a track without a picture does not repeat the search on every
  // draw.
  if (d.state.pictureKey != tag->path || d.state.valueA != d.r().width) {
    std::unique_ptr<Picture> found = copyOf(tag->getCoverPicture(w, h));
    // A cover the tag holds but that does not decode is named once, not once a track change.
    if (!found && tag->findFrameObject("APIC"))
      d.surface.logOnce("The cover picture of " + tag->path + " could not be read");
    // Second choice: a picture from the track's folder, and just from a listing already in memory,
    // so drawing does not itself ask for a folder to be read. The folder keeps its final slash:
    // "/music/a/b.mp3" gives "/music/a/".
    if (!found && d.owner() && d.owner()->application && d.owner()->application->tagCache) {
      const auto slash = tag->path.find_last_of('/');
      const std::string folder = slash == std::string::npos ? std::string() : tag->path.substr(0, slash + 1);
      if (TagCacheDirectory* listing = d.owner()->application->tagCache->findLoadedFolder(folder)) {
        found = copyOf(listing->getPicture(w, h));
        // As with the cover: a folder picture that does not decode is named once.
        for (int i = 0, n = found ? 0 : listing->getNbFiles(); i < n; ++i)
          if (isPictureFile(listing->getFile(i))) {
            d.surface.logOnce("The folder picture of " + folder + " could not be read");
            break;
          }
      }
    }
    d.state.picture = std::move(found);
    d.state.pictureKey = tag->path;
    d.state.valueA = d.r().width;
  }
  if (d.state.picture && d.state.picture->width > 0)
    d.surface.blit(d.target, whole(d.r().left), whole(d.r().top), d.state.picture->width, d.state.picture->height,
                   d.state.picture.get(), 0, 0);
}

// Turns the play position into an angle and draws it as a knob image, a single dot or a fading
// trail, depending on the object's draw type. The trail also leaves a flag in valueB that
// updateObject reads to keep the redraws coming.
void drawDisc(Drawing& d) {
  TurnovaPlayer* deck = d.deckPlayer();
  if (!deck) return;
  const double position = std::floor(deck->getPositionMs());
  // Milliseconds per turn: 1800 for 33 1/3 turns a minute, 1333.33 for 45. At 900 ms a "33" disc
  // has made half a turn, an angle of pi.
  const double turn = d.object.valueSpecifier == "33" ? 1800.0 : 1333.33;
  double angle = std::fmod(position, turn) / turn * 2 * kPi;
  // fmod keeps the sign of the position, so a position before the start gives a negative angle.
  // Adding a full turn brings it back into the range drawKnob is given as a fraction.
  if (angle < 0) angle += 2 * kPi;
  const SkinRect& r = d.r();
  // The dot's centre lies at 0.8 of the half width and half height. Angle 0 points right, and
  // because y grows downwards a growing angle turns clockwise.
  const auto dot = [&](double a, int& px, int& py) {
    px = whole(r.left + r.width / 2 + 0.8 * (r.width / 2) * std::cos(a));
    py = whole(r.top + r.height / 2 + 0.8 * (r.height / 2) * std::sin(a));
  };
  // The dots are 4 pixels: a disc with no room for one draws nothing rather than outside itself.
  if (r.width < 5 || r.height < 5) return;
  int px = 0, py = 0;
  switch (d.object.drawType) {
    case 1:
    case 2:
    case 3:
      d.surface.drawKnob(d.target, &d.object, d.deck, d.player, angle / (2 * kPi));
      break;
    case 4:
      dot(angle, px, py);
      d.surface.fillRect(d.target, px - 2, py - 2, px + 2, py + 2, d.object.colors[0]);
      break;
    case 0: {
      // The angle between neighbouring trail dots that the smoothing aims for: 0.2 radians at
      // speed 1, and 0 when the deck's engine parameter 0 is not above 0.5, which draws the dots
      // together.
      const double t = deck->getEngineParameter(0) > 0.5 ? deck->getSpeed(false) * 0.2 : 0.0;
      double& s = d.state.smoothedRate;
      // Each draw covers a tenth of the remaining distance, so the trail opens and closes
      // gradually: from 0 towards 0.2 it goes 0.02, 0.038 and so on. The pace follows the number
      // of draws, not the time passed.
      s = 0.9 * s + 0.1 * t;
      // Set while the trail still has to shrink. A stopped deck no longer moves, so without this
      // flag the redraws would pause with the trail half closed. From 0.2 down to 0 it clears on
      // the 29th draw.
      d.state.valueB = s - t >= 0.01 ? 1.0f : 0.0f;
      d.surface.beginFill(d.target, 1);
      for (int k = 0; k < 10; ++k) {
        dot(angle, px, py);
        // Transparency rises along the trail from 0 for the first dot to 208 for the tenth (255 *
        // 9 / 11), so the leading dot is solid and the last one faint.
        d.surface.fillRectTransparent(d.target, px - 2, py - 2, px + 2, py + 2, d.object.colors[0], 255 * k / 11);
        angle -= s;
      }
      d.surface.endFill();
      break;
    }
    default:
      break;
  }
}

void drawTouchpad(Drawing& d) {
  TurnovaPlayer* deck = d.deckPlayer();
  if (!deck) return;
  const SkinRect& r = d.r();
  SkinImageRef& cursor = d.object.pictures[1];
  const bool hasCursor = cursor.sheet != nullptr;
  const double scale = d.object.window ? d.object.window->zoom : 1.0;
  // Half the marker's size, used in both directions to keep it inside the rectangle. Without a
  // cursor image the 0.5 rounds to the nearest pixel: zoom 1 gives 2, a square of 5 pixels.
  const int half = hasCursor ? whole(cursor.rect.width / 2) : whole(2 * scale + 0.5);
  if (r.width < 2 * half + 1 || r.height < 2 * half + 1) return;  // no room for the cursor
  const double fx = std::clamp(d.surface.getRelative(deck->touchpadXValue, deck->touchpadXSpecifier, d.deck), 0.0, 1.0);
  const double fy = std::clamp(d.surface.getRelative(deck->touchpadYValue, deck->touchpadYSpecifier, d.deck), 0.0, 1.0);
  // The extra 1 is the centre pixel. In a width of 100 with a half size of 2 the centre runs from
  // 2 to 97, and the square around 97 ends exactly at 100.
  const int cx = whole(r.left + half + (r.width - 2 * half - 1) * fx);
  // The value grows upwards while y grows downwards, hence 1 - fy.
  const int cy = whole(r.top + half + (r.height - 2 * half - 1) * (1 - fy));
  if (hasCursor)
    d.surface.drawImageRef(d.target, &cursor, static_cast<float>(cx) - cursor.rect.width / 2,
                           static_cast<float>(cy) - cursor.rect.height / 2, true, 0);
  else
    d.surface.fillRect(d.target, cx - half, cy - half, cx + half + 1, cy + half + 1, d.object.colors[0]);
  // Remembers what was drawn for updateObject to compare. Both sides must narrow to float: a value
  // such as 0.1 held as a double would differ from its float copy and force a redraw each time.
  d.state.valueA = static_cast<float>(d.surface.getValue(deck->touchpadXValue, deck->touchpadXSpecifier, d.deck));
  d.state.valueB = static_cast<float>(d.surface.getValue(deck->touchpadYValue, deck->touchpadYSpecifier, d.deck));
}

void drawCrossfaderCurve(Drawing& d) {
  Turnova* owner = d.owner();
  if (!owner) return;
  int type = owner->crossfaderType;
  // A number in the specifier fixes which curve this object shows. With no number, or a negative
  // one, it shows the curve in use, and then counts as the selected one in the fade below.
  if (!d.object.valueSpecifier.empty()) {
    char* end = nullptr;
    const long n = std::strtol(d.object.valueSpecifier.c_str(), &end, 10);
    if (end != d.object.valueSpecifier.c_str() && n >= 0) type = static_cast<int>(n);
  }
  const SkinRect& r = d.r();
  const int left = whole(r.left), top = whole(r.top), bottom = whole(r.bottom), h = whole(r.height);
  const int w = whole(r.width);
  if (w < 6 || h < 5) return;  // no column of the curve fits
  const SkinObjectState* flags = d.object.state(d.player);
  double& f = d.state.fade;
  int lastL = 0, lastR = 0;
  d.surface.beginFill(d.target, 0);
  for (int c = 2; c < w - 2; ++c) {
    // Maps the first column to 0 and the last, w - 3, to exactly 1. The divisor is at least 1
    // because widths below 6 have already returned.
    const double p = (c - 2) / static_cast<double>(w - 5);
    // Height above the bottom edge, with a 2 pixel margin left for the frame: for h = 44 a gain of
    // 0 gives 2, 0.5 gives 22 and 1 gives 42.
    const int yL = std::clamp(whole(owner->getCrossfaderGain(p, type, 1) * (h - 4) + 2), 2, std::max(2, h - 2));
    const int yR = std::clamp(whole(owner->getCrossfaderGain(p, type, 2) * (h - 4) + 2), 2, std::max(2, h - 2));
    // The first column has no predecessor, so it starts from its own height instead of drawing a
    // line up from the bottom.
    if (c == 2) lastL = yL, lastR = yR;
    const int x = left + c;
    // Fills end before their right and bottom edges: a one-pixel column spans x to x + 1.
    d.surface.fillRect(d.target, x, bottom - std::max(lastL, yL), x + 1, bottom - std::min(lastL, yL) + 1,
                       d.object.colors[1]);
    d.surface.fillRect(d.target, x, bottom - std::max(lastR, yR), x + 1, bottom - std::min(lastR, yR) + 1,
                       yR >= lastR ? d.object.colors[2] : d.object.colors[1]);
    lastL = yL, lastR = yR;
    // The fade is the frame's transparency and moves one step per column, so a wide object fades
    // faster per draw. The curve in use heads for 0, a hovered one settles at 0.6 (0.0003 /
    // 0.0005), and the rest head for 1, which is invisible. Over 100 columns the curve in use
    // keeps about 95 percent of its value.
    if (type == owner->crossfaderType)
      f = 0.9995 * f;
    else if (flags && flags->mouseOver && type >= 0)
      f = 0.9995 * f + 0.0003;
    else
      f = 0.99 * f + 0.01;
  }
  // The selection frame, once with the fade the columns reached.
  if (f < 0.99) {
    const int transparency = static_cast<int>(f * 255);
    const int right = left + w;
    // The side strips start below the top strip and end above the bottom one, so no corner is
    // blended twice and drawn stronger than the edges.
    d.surface.fillRectTransparent(d.target, left, top, right, top + 2, kFrameColour, transparency);
    d.surface.fillRectTransparent(d.target, left, top + 2, left + 2, bottom - 2, kFrameColour, transparency);
    d.surface.fillRectTransparent(d.target, left, bottom - 2, right, bottom, kFrameColour, transparency);
    d.surface.fillRectTransparent(d.target, right - 2, top + 2, right, bottom - 2, kFrameColour, transparency);
  }
  d.surface.endFill();
}

// Draws a cached response curve. Asking the effect chain for it is the costly step, so that
// happens when the settings' signature changes or on the first draw, when the vector still has the
// wrong size.
void drawFrequencyResponse(Drawing& d, EffectGroup& chain, int effect) {
  std::vector<float>& v = d.state.response;
  const double signature = responseSignature(chain, effect);
  if (v.size() != kResponseBins || signature != d.state.responseSignature) {
    v.assign(kResponseBins, 0.0f);
    chain.getFrequencyResponse(v.data(), effect);
    // Squeezes the curve to fit the height: a rise above 1 is divided by eight and values below 1
    // are pulled in slightly. So 2 becomes 1.125, 0.5 becomes 0.5225, 0 becomes 0.0475, and
    // exactly 1 stays.
    for (float& x : v) x = x > 1 ? (x - 1) * 0.125f + 1 : x < 1 ? (x + 0.05f) * 0.95f : x;
    // updateObject compares against this value; if it were not stored, the object would be redrawn
    // on each update.
    d.state.responseSignature = signature;
    ++d.surface.responseComputations;
  }
  const SkinRect& r = d.r();
  const double lo = 10.0 * kResponseBins / 22050, hi = 17000.0 * kResponseBins / 22050;
  const int w = whole(r.width);
  const int bottom = whole(r.top + r.height);
  int lastX = whole(r.left), lastY = bottom;
  d.surface.beginLines(d.target, 1);
  for (int c = 1; c < w; ++c) {
    const double q = static_cast<double>(c) / w;
    // The cube gives low frequencies more columns, much like a logarithmic scale. The axis runs
    // from 10 to 17000 Hz, and halfway across (q = 0.5) the bin is 49, near 2100 Hz. The clamp
    // leaves out bin 0.
    const int bin = std::clamp(static_cast<int>(lo + (hi - lo) * q * q * q), 1, kResponseBins - 1);
    // A value of 1 sits at half height and 2 reaches the top; larger ones are held at the top
    // edge.
    const int y = std::max(whole(r.top), whole(r.top + r.height - v[bin] * r.height * 0.5));
    const int x = whole(r.left) + c;
    if (d.object.drawType == 0) {
      // The first column just records its point, since a line needs two; starting earlier would
      // draw a stroke from the bottom left corner.
      if (c > 1) d.surface.drawLine(d.target, lastX, lastY, x, y, 1, d.object.colors[0], 0);
    } else {
      d.surface.drawLine(d.target, x, bottom, x, y, 1, d.object.colors[0], 0);
    }
    lastX = x, lastY = y;
  }
  d.surface.endLines();
}

void drawDeckSpectrum(Drawing& d, TurnovaPlayer& deck) {
  const TurnovaPlayer::Spectrum& s = deck.updateSpectrum();
  const SkinRect& r = d.r();
  const int bw = whole(r.width / 16), x = whole(r.left), bottom = whole(r.top + r.height), h = whole(r.height);
  // Silence gives a peak of 0: returning here avoids dividing by it. Bars have whole-pixel widths,
  // so a rectangle narrower than 16 pixels draws nothing.
  if (bw < 1 || s.peak <= 0) return;
  d.surface.beginFill(d.target, 0);
  for (int i = 0; i < 16; ++i) {
    const int bar = whole(h * std::clamp(s.bands[i] / s.peak, 0.0f, 1.0f));
    if (bar > 0) d.surface.fillRect(d.target, x + 1 + i * bw, bottom - bar, x + (i + 1) * bw + 1, bottom, d.object.colors[0]);
  }
  d.surface.endFill();
}

void drawMixSpectrum(Drawing& d) {
  // The owner is used without a test here: drawObject calls this after finding a deck, which
  // cannot exist without an owner.
  const TurnovaMeters& m = d.owner()->updateMeters();
  const SkinRect& r = d.r();
  // The step stays fractional so that rounding does not add up over 32 bars. At a width of 100 the
  // step is 3.125 and each bar is 2 pixels wide with a gap after it; a step below 2 leaves no room
  // for a bar.
  const double bw = r.width / 32.0;
  const int bottom = whole(r.top + r.height), h = whole(r.height);
  if (bw < 1 || m.wideMaximum <= 0) return;
  d.surface.beginFill(d.target, 0);
  for (int i = 0; i < 32; ++i) {
    const int bar = whole(h * std::clamp(m.wide[i] / m.wideMaximum, 0.0f, 1.0f));
    const int x1 = whole(r.left + i * bw) + 1;
    const int x2 = x1 + whole(bw - 1);
    if (bar > 0 && x2 > x1) d.surface.fillRect(d.target, x1, bottom - bar, x2, bottom, d.object.colors[0]);
  }
  d.surface.endFill();
}

// Adds the scratch picture at a weight into the target's rectangle.
void addWeighted(Picture& target, const Picture& scratch, int x0, int y0, double weight) {
  // The weight in 256ths: 0.5 becomes 128, and 1 becomes 256, so a fully weighted byte comes
  // through the shift by 8 unchanged. Sums above 255 are held at 255 instead of wrapping to dark.
  const int k = static_cast<int>(std::lround(std::clamp(weight, 0.0, 1.0) * 256));
  for (int y = 0; y < scratch.height; ++y) {
    if (y0 + y < 0 || y0 + y >= target.height) continue;
    for (int x = 0; x < scratch.width; ++x) {
      if (x0 + x < 0 || x0 + x >= target.width) continue;
      const uint8_t* s = scratch.pixelAt(x, y);
      uint8_t* t = target.pixelAt(x0 + x, y0 + y);
      for (int c = 0; c < 3; ++c) t[c] = static_cast<uint8_t>(std::min(255, t[c] + ((s[c] * k) >> 8)));
    }
  }
}

// Mixes the decks that play video, each at its crossfader weight. If no video deck has any weight,
// the slide show takes the rectangle, and failing that the generated visuals.
void drawVideoMix(Drawing& d) {
  Turnova* owner = d.owner();
  if (!owner) return;
  const SkinRect& r = d.r();
  const int x = whole(r.left), y = whole(r.top), w = whole(r.width), h = whole(r.height);
  double weights[4] = {};
  bool video = false;
  for (int n = 0; n < 4; ++n) {
    TurnovaPlayer* deck = owner->players[n];
    if (!deck) continue;
    const int side = deck->getVideoCrossfaderSide();
    // A deck on side 0 ignores the video crossfader: it counts fully while its engine parameter 0
    // is above 0.5 and not at all otherwise.
    weights[n] = side == 0 ? (deck->getEngineParameter(0) > 0.5 ? 1.0 : 0.0)
                           : owner->getCrossfaderGain(owner->getVideoCrossfader(false), -1, side);
    if (weights[n] > 0 && (deck->playerKind == 3 || deck->playerKind == 4)) video = true;
  }
  if (video && w > 0 && h > 0) {
    // The aspect ratio chosen for this window's picture (0: each video's own).
    const double aspect = d.object.window ? d.surface.windowAspectRatio(d.object.window->name, d.player) : 0.0;
    // The engine's frame drawing takes no opacity: each deck is drawn whole into a scratch
    // picture and added at its weight onto a black rectangle.
    d.surface.fillRect(d.target, x, y, x + w, y + h, 0);
    // The scratch picture is kept in the object's state and replaced when the size changes, so a
    // steady window does not allocate a picture per frame.
    if (!d.state.scratch || d.state.scratch->width != w || d.state.scratch->height != h) {
      d.state.scratch = std::make_unique<Picture>();
      if (!d.state.scratch->allocate(w, h)) return;
    }
    for (int n = 0; n < 4; ++n) {
      TurnovaPlayer* deck = owner->players[n];
      if (!deck || weights[n] <= 0 || (deck->playerKind != 3 && deck->playerKind != 4)) continue;
      // Cleared for each deck, so any area its frame leaves uncovered adds black, which changes
      // nothing, rather than the previous deck's picture.
      std::memset(d.state.scratch->pixels, 0, d.state.scratch->byteCount());
      deck->drawVideoFrame(d.state.scratch.get(), 0, 0, static_cast<float>(w), static_cast<float>(h), 1.0f, aspect);
      addWeighted(*d.target, *d.state.scratch, x, y, weights[n]);
    }
    return;
  }
  if (owner->slideShow && owner->slideShow->hasListing()) {
    owner->slideShow->draw(d.target, r.width, r.height, x, y);
  } else if (owner->visualsOn) {
    // Created on first use and kept by the owner, so several video mix objects share one renderer.
    if (!owner->visualsRenderer) owner->visualsRenderer = std::make_shared<TurnovaVisualsRenderer>(owner);
    owner->visualsRenderer->render(d.target, &d.object);
  }
}

void drawPluginEditor(Drawing& d) {
  Turnova* owner = d.owner();
  if (!owner) return;
  const std::string& spec = d.object.valueSpecifier;
  // The specifier is a slot number, optionally ending in "main" for the master chain: "2main"
  // means the master's slot 2, while "2" and "102" both mean slot 102 of the deck's chain.
  const bool master = spec.size() > 4 && equalsNoCase(spec.substr(spec.size() - 4), "main");
  char* end = nullptr;
  const long slot = std::strtol(spec.c_str(), &end, 10);
  // Slots 0..3, or the chain's own numbers 100..103; any other names no plug-in.
  if (end == spec.c_str() || !((slot >= 0 && slot <= 3) || (slot >= 100 && slot <= 103))) return;
  TurnovaPlayer* deck = d.deckPlayer();
  EffectGroup* chain = master ? owner->masterEffects : deck ? deck->effects : nullptr;
  VstEffect* plugin = chain ? chain->getPluginSlot(slot >= 100 ? static_cast<int>(slot) : 100 + static_cast<int>(slot)) : nullptr;
  if (!plugin || !plugin->hasEditor()) return;
  // valueA marks the editor as open, so openEditor runs once for this state. It is set after a
  // parent window was found; until then each draw tries again.
  if (d.state.valueA < 0.5f) {
    // Off X11 there is no window to embed into: the object stays empty.
    void* parent = editorParent(d.object, d.player);
    if (!parent) return;
    plugin->openEditor(parent);
    d.state.valueA = 1.0f;
    const std::int16_t* rect = plugin->getEditorRect();
    // The four numbers come in the order top, left, bottom, right, so the width is the fourth
    // minus the second. The window takes the editor's size if neither side is empty.
    const int ew = rect[3] - rect[1], eh = rect[2] - rect[0];
    if (ew > 0 && eh > 0 && d.object.window) d.object.window->setSize(static_cast<float>(ew), static_cast<float>(eh));
  }
  // Gives the editor its regular time slice. updateObject requests a redraw on each update while
  // the editor is open, and that keeps this call coming.
  plugin->editorIdle();
}

SkinListBox* listBoxOf(SkinObject& object, int player) {
  if (player < 0 || player >= static_cast<int>(object.states.size())) return nullptr;
  return object.states[static_cast<std::size_t>(player)].listBox.get();
}

// The controller-object list follows the controller being edited. (The browser's file and
// playlist lists take their listings' progress in the frame tick, whether their window shows or
// not; a list box showing progress is drawn each frame.)
void updateListObject(TurnovaSkinInterface& surface, SkinObject* object, int playerIndex, int deck) {
  SpecialObjectState* state = specialState(surface, object, playerIndex);
  SkinListBox* list = listBoxOf(*object, deck);
  if (!state || !list) return;
  Turnova* owner = surface.owner;
  // The list is refilled when the controller being edited differs from the one it was last filled
  // for, since this runs on each update.
  if (object->valueId == fe::kHidobjects && owner && owner->hidObjectList &&
      state->controller != owner->learningDevice) {
    owner->fillHidObjectList();
    state->controller = owner->learningDevice;
  }
}

}  // namespace

// Draws one object for one player and then clears its redraw flag. Ordinary objects go to the base
// class; special ones are offered to the waveform drawing first and then chosen by value id. The
// flag is raised again through invalidate, as updateObject does.
void TurnovaSkinInterface::drawObject(Picture* target, SkinObject* object, int index, SkinWindow* window) {
  if (!object) return;
  int deck = index;
  // An object tied to a deck shows that deck if its number is within the count for this value;
  // otherwise it follows the player being drawn.
  if (object->player >= 0 && object->player < getPlayerCount(object->valueId)) deck = object->player;
  SkinObjectState* objectState = object->state(index);
  if (partialRedraw && objectState && !objectState->needsRedraw) return;
  if (object->type == kTypeSlider && object->rect.vertical &&
      (object->valueId == fe::kPitch || object->valueId == fe::kPitchto))
    object->invert = true;
  if (object->type != kTypeSpecial) {
    SkinInterface::drawObject(target, object, index, window);
    if (objectState) objectState->needsRedraw = false;
    return;
  }
  SpecialObjectState* state = specialState(*this, object, index);
  if (!state || !target || target->empty()) return;
  if (drawWaveformObject(target, object, index)) {
    // A running maximum over the overviews drawn so far; taking both width and height covers
    // horizontal and vertical ones.
    if (object->valueId == fe::kWaveformcomplete && owner)
      owner->largestOverviewSize = std::max({owner->largestOverviewSize, object->rect.width, object->rect.height});
    objectState->needsRedraw = false;
    return;
  }
  Drawing d{*this, target, *object, deck, index, *state};
  TurnovaPlayer* player = deckAt(owner, deck);
  switch (object->valueId) {
    case fe::kCrossfadertype:
      drawCrossfaderCurve(d);
      break;
    case fe::kSongpicture:
      drawSongPicture(d);
      break;
    case fe::kDisc:
      drawDisc(d);
      break;
    case fe::kImpulseresponse:
      if (player && player->effects) drawFrequencyResponse(d, *player->effects, responseEffect(*object));
      break;
    case fe::kPlayerspectrum:
      if (player && player->effects) drawDeckSpectrum(d, *player);
      break;
    case fe::kSpectrum:
      if (player && player->effects) drawMixSpectrum(d);
      break;
    case fe::kPlayervideo:
      if (player)
        player->drawVideoFrame(target, object->rect.left, object->rect.top, object->rect.width, object->rect.height,
                               1.0f, 0.0);
      break;
    case fe::kVideomix:
      drawVideoMix(d);
      break;
    case fe::kVsteditor:
      drawPluginEditor(d);
      break;
    case fe::kTouchpad:
      drawTouchpad(d);
      break;
    default:
      break;
  }
  // Cleared even when a case drew nothing, for example without a deck, so an idle object waits for
  // its next invalidation instead of being tried each frame.
  objectState->needsRedraw = false;
}

// Decides whether an object needs drawing again but draws nothing itself: it compares the present
// values with those kept in the object's state, partly by the draw functions, and invalidates the
// object on a difference. Most kinds also have a time limit after which they are redrawn anyway.
void TurnovaSkinInterface::updateObject(SkinObject* object, int playerIndex) {
  if (!object) return;
  const int deck = object->player >= 0 && object->player <= 3 ? object->player : playerIndex;
  SkinObjectState* flags = object->state(playerIndex);
  if (!flags) return;
  if (object->type == kTypeListBox) updateListObject(*this, object, playerIndex, deck);
  if (object->type != kTypeSpecial) {
    // Other objects: as the engine (which compares the flag copies itself).
    SkinInterface::updateObject(object, playerIndex);
    return;
  }
  if (updateWaveformObject(object, playerIndex)) return;
  SpecialObjectState* state = specialState(*this, object, playerIndex);
  // A change of hover or press redraws the object once. It does not count as a timed redraw, so
  // the stamp below stays as it was.
  bool changed = flags->mouseOver != state->flagCopies[0] || flags->pressed != state->flagCopies[1];
  state->flagCopies[0] = flags->mouseOver;
  state->flagCopies[1] = flags->pressed;
  const double now = drawClock();
  TurnovaPlayer* player = deckAt(owner, deck);
  const double position = player ? player->getPositionMs() : 0.0;
  bool redraw = false;
  // True when the position moved further than the first limit or the last redraw is older than the
  // second. With (1, 3000) a playing deck redraws as it moves, a resting one every three seconds.
  const auto after = [&](double movedMs, double periodMs) {
    if (std::fabs(position - state->lastPosition) > movedMs || now - state->lastStamp > periodMs) {
      state->lastPosition = position;
      return true;
    }
    return false;
  };
  switch (object->valueId) {
    case fe::kPlayerspectrum:
      redraw = after(1, 3000);
      break;
    case fe::kSpectrum: {
      bool busy = false;
      for (int n = 0; owner && n < 4; ++n)
        if (TurnovaPlayer* p = owner->players[n])
          busy = busy || p->getEngineParameter(0) > 0.5 || p->liveInput.load();
      redraw = busy || now - state->lastStamp > 3000;
      break;
    }
    case fe::kDisc: {
      // Adding ten times engine parameter 0 shifts the mark by 10 when it goes from 0 to 1, well
      // past the limit of 1, so a start or stop redraws the disc even before the position has
      // moved.
      const double mark = player ? position + 10 * player->getEngineParameter(0) : 0.0;
      if (std::fabs(state->lastPosition - mark) > 1 || now - state->lastStamp > 1500) {
        state->lastPosition = mark;
        redraw = true;
      }
      changed = changed || state->valueB > 0.5f;
      break;
    }
    case fe::kCrossfadertype:
      if (owner) {
        // The fade changes during drawing, so each draw alters this sum and brings on the next one
        // until the fade settles. A moved curve setting shows up in the same comparison.
        const double sum = state->fade + owner->crossfaderCurve;
        redraw = owner->crossfaderType != state->curveType || sum != state->curveSum;
        state->curveType = owner->crossfaderType;
        state->curveSum = sum;
      }
      break;
    // Moving pictures redraw every frame while they move; idle ones (no video, nothing playing,
    // no editor open) keep a full-window object from being redrawn each frame for nothing.
    case fe::kPlayervideo:
      redraw = (player && (player->playerKind == 3 || player->playerKind == 4)) || now - state->lastStamp > 1500;
      break;
    case fe::kVideomix: {
      // The slide show and the generated visuals move on their own, video or not.
      bool moving = owner && ((owner->slideShow && owner->slideShow->hasListing()) || owner->visualsOn);
      for (int n = 0; owner && n < 4; ++n)
        if (TurnovaPlayer* p = owner->players[n])
          moving = moving || p->playerKind == 3 || p->playerKind == 4 || p->getEngineParameter(0) > 0.5;
      redraw = moving || now - state->lastStamp > 1000;
      break;
    }
    case fe::kVsteditor:
      redraw = state->valueA >= 0.5f || now - state->lastStamp > 1500;
      break;
    case fe::kImpulseresponse:
      if (player && player->effects)
        redraw = responseSignature(*player->effects, responseEffect(*object)) != state->responseSignature;
      break;
    case fe::kSongpicture:
      redraw = now - state->lastStamp > 3000;
      break;
    case fe::kTouchpad:
      if (player)
        redraw = static_cast<float>(getValue(player->touchpadXValue, player->touchpadXSpecifier, deck)) != state->valueA ||
                 static_cast<float>(getValue(player->touchpadYValue, player->touchpadYSpecifier, deck)) != state->valueB;
      break;
    default:
      break;
  }
  // Stamped for the timed and value-driven redraws alone, after the cases above have read the old
  // stamp.
  if (redraw) state->lastStamp = now;
  if (redraw || changed) object->invalidate(playerIndex);
}

}  // namespace deckcore
