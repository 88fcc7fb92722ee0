#pragma once
// What the drawing exports read of a deck, and the pixel helpers they share.
//
// The exports run on the main program's thread, which also creates and deletes players, so a
// player cannot vanish during a call. They take no lock: waveform data written meanwhile by
// the loading and audio threads is read as it stands.
#include <cstdint>

#include "platform/gdi/gdi.h"

namespace deckcore {

class Picture;
class Player;
class WaveformStore;

// A deck's parameters of one kind: 0 its player (deck -1 - n: sampler slot n), 4 its
// line-input store. Everything reads 0 when there is no player or store.
class DeckView {
 public:
  DeckView(int deck, int kind);
  double param(int id, int index = 0) const;
  // Band colouring by flag 46 (overview bars) or 47 (detail columns and the overview ring):
  // only a player whose flag is set.
  bool bandFlag(int id) const;
  Player* player() const { return player_; }
  WaveformStore* store() const;
  int deck() const { return deck_; }
  int kind() const { return kind_; }

 private:
  int deck_, kind_;
  Player* player_;
};

// Low band drives the blue byte, mid the green, high the red; an empty block is grey 0x7F7F7F.
tnv::gdi::Colour bandColour(float low, float mid, float high);
tnv::gdi::Colour blockBandColour(const WaveformStore& store, int block);
tnv::gdi::Colour stripeBandColour(const WaveformStore& store, int stripe);

// A double truncated toward zero as an int; values beyond the int range saturate, NaN is 0.
int truncInt(double v);
// An index into a store from a double: outside the int range it is -1, which reads 0.
int storeIndex(double v);

// A one-pixel opaque line, both end points included, clipped to the picture first so that a
// line reaching far outside costs no more than its visible part.
void clippedLine(Picture& picture, int x1, int y1, int x2, int y2, tnv::gdi::Colour colour);

// A bar across the short side at one long-side coordinate: from a to b (larger excluded).
void fillAcross(Picture& picture, bool vertical, int along, int a, int b, tnv::gdi::Colour colour);

// The ring of a detail waveform or an overview: n segments round the ellipse in the box, each
// a radial line 0.7 -+ 0.3 v of the radii at its angle.
struct RingBox {
  double cx, cy, rx, ry;
  int segments;
};
RingBox ringBox(int left, int top, int width, int height);
void ringLine(Picture& picture, const RingBox& box, double angle, double v, tnv::gdi::Colour colour);

}  // namespace deckcore
