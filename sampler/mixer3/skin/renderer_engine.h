#pragma once
// The engine's drawing calls the renderers make, one method per export under the export's
// name: the costly ones (turning a picture, drawing waveforms, spectra and response curves),
// which the renderers throttle and cache, so tests count them through a double. The plain
// form binds deckcore's exports by name. User-interface thread only.
#include "deckcore/picture.h"
#include "deckcore/waveform_draw.h"
#include "platform/gdi/gdi.h"

namespace turnova {

class RendererEngine {
 public:
  virtual ~RendererEngine() = default;
  virtual void cpic_rotate(CpicHandle source, CpicHandle target, double angle, int circleOnly);
  virtual void cskinDrawSpecialEqualizerResponse(tnv::gdi::HDC target, tnv::gdi::HDC background, int deck,
                                                 int effect, int x, int y, int width, int height, double lowestHz,
                                                 double highestHz, int colour, int curve, int barsFlag);
  virtual void cskinDrawWaveFormComplete(CpicHandle window, CpicHandle object, int deck, int left, int top,
                                         int width, int height, int drawType, int vertical, int firstColour,
                                         int secondColour, const WaveformMarkerList* markers, int source);
  virtual void cskinDrawWaveFormLocal(CpicHandle window, CpicHandle work, int width, int height, int left, int top,
                                      int drawType, int vertical, int waveColour, int fillColour, int loopColour,
                                      int deck, int loopActive, int firstBlock, double* peak);
  virtual void cskinDrawWaveFormLocalResampled(CpicHandle picture, int width, int height, int left, int top,
                                               int drawType, int vertical, int waveColour, int fillColour,
                                               int loopColour, int loopActive, double zoom, double firstPixel,
                                               int deck, int source, double* peak);
  virtual void cskinDrawWaveFormLocalResampled2(CpicHandle picture, int width, int height, int left, int top,
                                                int drawType, int vertical, int waveColour, int fillColour,
                                                int loopColour, int loopActive, double zoom, double firstPixel,
                                                int deck, int source, double* peak, double tempo);
  virtual void cskinDrawBothWaveFormsLocal(CpicHandle picture, int left, int top, int bottom, int right, int width,
                                           int height, int vertical, double upperPitch, double lowerPitch,
                                           const DeckSourcePair* sources, double zoom, int upperColour,
                                           int lowerColour, int drawType, const DeckPair* decks);
  virtual void cskinDrawPlayerSpectrum(CpicHandle picture, int left, int top, int width, int height, int colour,
                                       DeckSpectrumRecord* record);
};

RendererEngine& rendererEngine();
void setRendererEngine(RendererEngine* engine);  // not owned; null: deckcore's

}  // namespace turnova
