/*
 * Forwards the renderers' drawing calls to the deckcore exports of the same names, with the
 * arguments unchanged and in the same order. Callers go through rendererEngine(), which gives the
 * engine set by setRendererEngine() or, when none is set, one shared plain instance. Because the
 * methods are virtual, a subclass can record a call and then hand it to the base method here. The
 * installed pointer is the one piece of state and has no lock.
 */
#include "skin/renderer_engine.h"

#include "shell/deckcore_binding.h"

// The methods below reach these exports as dc:: names, so a new forwarding method needs its import
// here too.
TNV_DECKCORE_IMPORT(cpic_rotate)
TNV_DECKCORE_IMPORT(cskinDrawSpecialEqualizerResponse)
TNV_DECKCORE_IMPORT(cskinDrawWaveFormComplete)
TNV_DECKCORE_IMPORT(cskinDrawWaveFormLocal)
TNV_DECKCORE_IMPORT(cskinDrawWaveFormLocalResampled)
TNV_DECKCORE_IMPORT(cskinDrawWaveFormLocalResampled2)
TNV_DECKCORE_IMPORT(cskinDrawBothWaveFormsLocal)
TNV_DECKCORE_IMPORT(cskinDrawPlayerSpectrum)

namespace turnova {

// The dc:: prefix matters in each of these methods: without it the name would find the member
// itself and the call would recurse without end.
void RendererEngine::cpic_rotate(CpicHandle source, CpicHandle target, double angle, int circleOnly) {
  dc::cpic_rotate(source, target, angle, circleOnly);
}
void RendererEngine::cskinDrawSpecialEqualizerResponse(tnv::gdi::HDC target, tnv::gdi::HDC background, int deck,
                                                       int effect, int x, int y, int width, int height,
                                                       double lowestHz, double highestHz, int colour, int curve,
                                                       int barsFlag) {
  dc::cskinDrawSpecialEqualizerResponse(target, background, deck, effect, x, y, width, height, lowestHz, highestHz,
                                        colour, curve, barsFlag);
}
void RendererEngine::cskinDrawWaveFormComplete(CpicHandle window, CpicHandle object, int deck, int left, int top,
                                               int width, int height, int drawType, int vertical, int firstColour,
                                               int secondColour, const WaveformMarkerList* markers, int source) {
  dc::cskinDrawWaveFormComplete(window, object, deck, left, top, width, height, drawType, vertical, firstColour,
                                secondColour, markers, source);
}
// Here width and height come before left and top, and deck before loopActive, while
// cskinDrawWaveFormComplete takes deck, left and top first. Nearly all are plain ints, so the
// compiler accepts a swapped pair without a word.
void RendererEngine::cskinDrawWaveFormLocal(CpicHandle window, CpicHandle work, int width, int height, int left,
                                            int top, int drawType, int vertical, int waveColour, int fillColour,
                                            int loopColour, int deck, int loopActive, int firstBlock, double* peak) {
  dc::cskinDrawWaveFormLocal(window, work, width, height, left, top, drawType, vertical, waveColour, fillColour,
                             loopColour, deck, loopActive, firstBlock, peak);
}
void RendererEngine::cskinDrawWaveFormLocalResampled(CpicHandle picture, int width, int height, int left, int top,
                                                     int drawType, int vertical, int waveColour, int fillColour,
                                                     int loopColour, int loopActive, double zoom, double firstPixel,
                                                     int deck, int source, double* peak) {
  dc::cskinDrawWaveFormLocalResampled(picture, width, height, left, top, drawType, vertical, waveColour, fillColour,
                                      loopColour, loopActive, zoom, firstPixel, deck, source, peak);
}
// Takes the arguments of cskinDrawWaveFormLocalResampled in the same order, with tempo added at
// the end.
void RendererEngine::cskinDrawWaveFormLocalResampled2(CpicHandle picture, int width, int height, int left, int top,
                                                      int drawType, int vertical, int waveColour, int fillColour,
                                                      int loopColour, int loopActive, double zoom,
                                                      double firstPixel, int deck, int source, double* peak,
                                                      double tempo) {
  dc::cskinDrawWaveFormLocalResampled2(picture, width, height, left, top, drawType, vertical, waveColour,
                                       fillColour, loopColour, loopActive, zoom, firstPixel, deck, source, peak,
                                       tempo);
}
// The corner order is left, top, bottom, right: bottom comes before right.
void RendererEngine::cskinDrawBothWaveFormsLocal(CpicHandle picture, int left, int top, int bottom, int right,
                                                 int width, int height, int vertical, double upperPitch,
                                                 double lowerPitch, const DeckSourcePair* sources, double zoom,
                                                 int upperColour, int lowerColour, int drawType,
                                                 const DeckPair* decks) {
  dc::cskinDrawBothWaveFormsLocal(picture, left, top, bottom, right, width, height, vertical, upperPitch, lowerPitch,
                                  sources, zoom, upperColour, lowerColour, drawType, decks);
}
void RendererEngine::cskinDrawPlayerSpectrum(CpicHandle picture, int left, int top, int width, int height,
                                             int colour, DeckSpectrumRecord* record) {
  dc::cskinDrawPlayerSpectrum(picture, left, top, width, height, colour, record);
}

namespace {
// Not owned. Whoever installs an engine must take it out before destroying it, as
// CountingRendererEngine does in its destructor.
RendererEngine* installed = nullptr;
}

// Chooses the engine anew on each call, so a caller that keeps the reference goes on using the old
// engine after a change. The plain instance is built on the first call and lives until the program
// ends.
RendererEngine& rendererEngine() {
  static RendererEngine plain;
  return installed ? *installed : plain;
}
// Holds one engine and no history: null goes back to the plain one, not to the engine installed
// before.
void setRendererEngine(RendererEngine* engine) { installed = engine; }

}  // namespace turnova
