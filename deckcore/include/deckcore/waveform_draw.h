#pragma once
// Waveform, response and spectrum drawing exports: what a deck shows besides its texts. The
// main program calls them from its skin renderer whenever an object of that kind needs
// redrawing; each call draws one object completely. They keep no state: what must survive
// from one call to the next (the running waveform peak, the spectrum peak) lives in records
// the caller owns, defined here because both sides read them in place.
//
// Colours are 0x00BBGGRR; pixels written into a picture are opaque. Nothing is drawn outside
// a picture, whatever the sizes and values. With the vertical flag 0 a waveform runs along x
// (the long side is the width), with any other value along y.
#include <cstddef>
#include <cstdint>

#include "deckcore/export.h"
#include "deckcore/picture.h"
#include "platform/gdi/gdi.h"

// The per-deck spectrum record: band levels written by the caller, the running peak kept by
// cskinDrawPlayerSpectrum. Every other byte is the caller's.
struct DeckSpectrumRecord {
  std::uint8_t callerHead[128];
  float bands[16];  // band 0 first
  std::uint8_t callerMiddle[64];
  float peak;
  std::uint8_t callerTail[8];
};
static_assert(sizeof(DeckSpectrumRecord) == 268);
static_assert(offsetof(DeckSpectrumRecord, bands) == 128 && offsetof(DeckSpectrumRecord, peak) == 256);

// Marker positions in milliseconds, ascending; the first value of 0 or less ends the list.
struct WaveformMarkerList {
  double ms[20];
};

// The two decks of cskinDrawBothWaveFormsLocal (upper first) and their DeckSourceKind each
// (2 the line input, 0 and 1 a track on the deck's player).
struct DeckPair {
  std::int32_t upper;
  std::int32_t lower;
};
struct DeckSourcePair {
  std::int32_t upper;
  std::int32_t lower;
};

// Scrolling detail waveform, one detail block per pixel. The work picture takes twice the long
// side: the window's background twice, then 2 x long side columns from firstBlock on; its
// first half is copied back to (left, top) of the window picture. Draw type 3 fills the peak-
// normalised outline in the fill colour and raises *peak; any other type draws plain bars.
// The loop colour (0: none) marks columns inside the deck's loop when loopActive is exactly 1.
DECKCORE_API void cskinDrawWaveFormLocal(CpicHandle window, CpicHandle work, std::int32_t width,
                                         std::int32_t height, std::int32_t left, std::int32_t top,
                                         std::int32_t drawType, std::int32_t vertical, std::int32_t waveColour,
                                         std::int32_t fillColour, std::int32_t loopColour, std::int32_t deck,
                                         std::int32_t loopActive, std::int32_t firstBlock, double* peak);

// The equaliser (effect 6) or filter (effect 15) response of deck 0-3's chain between two
// frequencies, over the background at (x, y): curve 1 a cubic frequency axis, else square;
// bars when barsFlag is not 0, else a line.
DECKCORE_API void cskinDrawSpecialEqualizerResponse(tnv::gdi::HDC target, tnv::gdi::HDC background,
                                                    std::int32_t deck, std::int32_t effect, std::int32_t x,
                                                    std::int32_t y, std::int32_t width, std::int32_t height,
                                                    double lowestHz, double highestHz, std::int32_t colour,
                                                    std::int32_t curve, std::int32_t barsFlag);

// Zoomable detail waveform straight into the picture: zoom in pixels a second, firstPixel the
// track position of the first column in pixels at that zoom (may be fractional or negative).
// source 0 the deck's player, 4 its line-input store. Draw type 5 draws the beat ring (45 BPM);
// type 3 as in the scrolling form, then decays *peak by 0.99.
DECKCORE_API void cskinDrawWaveFormLocalResampled(CpicHandle picture, std::int32_t width, std::int32_t height,
                                                  std::int32_t left, std::int32_t top, std::int32_t drawType,
                                                  std::int32_t vertical, std::int32_t waveColour,
                                                  std::int32_t fillColour, std::int32_t loopColour,
                                                  std::int32_t loopActive, double zoom, double firstPixel,
                                                  std::int32_t deck, std::int32_t source, double* peak);

// The beat ring: one turn is one beat at `tempo` centred on the play position, so the ring
// turns with the beat's phase; it fades where its two ends meet. Without a player, with a file rate or tempo of 0 nothing is drawn.
DECKCORE_API void cskinDrawWaveFormLocalResampled2(CpicHandle picture, std::int32_t width, std::int32_t height,
                                                   std::int32_t left, std::int32_t top, std::int32_t drawType,
                                                   std::int32_t vertical, std::int32_t waveColour,
                                                   std::int32_t fillColour, std::int32_t loopColour,
                                                   std::int32_t loopActive, double zoom, double firstPixel,
                                                   std::int32_t deck, std::int32_t source, double* peak,
                                                   double tempo);

// Overview of the whole track. deck -1 - n is sampler slot n; source is a DeckSourceKind.
// Draw type 5: a ring straight into the window picture. Other types first copy the window's
// background at (left, top) into the object picture at (0, 0); 0-3 then draw bars (markers in
// white, the loop lightened, the part not loaded yet darkened), 4 level cells (short sides
// below 5 pixels draw none; the line input's cells use the first colour). A deck without a
// player (or a line input without a store) draws nothing at all.
DECKCORE_API void cskinDrawWaveFormComplete(CpicHandle window, CpicHandle object, std::int32_t deck,
                                            std::int32_t left, std::int32_t top, std::int32_t width,
                                            std::int32_t height, std::int32_t drawType, std::int32_t vertical,
                                            std::int32_t firstColour, std::int32_t secondColour,
                                            const WaveformMarkerList* markers, std::int32_t source);

// Two decks on one time scale with their beats, the upper one above (or left of) the centre
// line; the now line sits at a quarter of the long side. Draw type 1 grows the bars from the
// outer edges inward, any other type from the centre line outward.
DECKCORE_API void cskinDrawBothWaveFormsLocal(CpicHandle picture, std::int32_t left, std::int32_t top,
                                              std::int32_t bottom, std::int32_t right, std::int32_t width,
                                              std::int32_t height, std::int32_t vertical, double upperPitch,
                                              double lowerPitch, const DeckSourcePair* sources, double zoom,
                                              std::int32_t upperColour, std::int32_t lowerColour,
                                              std::int32_t drawType, const DeckPair* decks);

// Sixteen bars from the record's band levels, scaled by its running peak (which decays by
// 0.9998 a call and never drops below 0.00001 once a band is drawn).
DECKCORE_API void cskinDrawPlayerSpectrum(CpicHandle picture, std::int32_t left, std::int32_t top,
                                          std::int32_t width, std::int32_t height, std::int32_t colour,
                                          DeckSpectrumRecord* record);
