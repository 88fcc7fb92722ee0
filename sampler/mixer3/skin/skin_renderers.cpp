/*
 * Turns a RenderCall into a call of the drawing function for its kind, passing on just the fields
 * that function takes. Callers get the dispatcher from skinRenderers(), which returns the
 * installed object if there is one and a shared plain one otherwise.
 */
#include "skin/skin_renderers.h"

#include "skin/skin_object.h"
#include "skin/status_bar.h"

namespace turnova {

void SkinRenderers::render(const RenderCall& c) {
  // There is no default case, so a compiler can warn when a new kind is not handled here.
  switch (c.kind) {
    case Renderer::Knob: skinDrawKnob(c.target, c.obj, c.position, c.player, false, 0.01); return;
    case Renderer::Slider: skinDrawSlider(c.target, static_cast<float>(c.position), c.obj, c.player); return;
    case Renderer::LedMeter: skinDrawLedMeter(c.target, c.obj, c.position); return;
    case Renderer::SliderTrack: skinDrawSliderTrack(c.target, c.obj, c.position); return;
    case Renderer::EqualizerResponse: skinDrawEqualizerResponse(c.target, c.window, c.obj, c.player); return;
    case Renderer::WaveFormComplete: drawWaveFormComplete(c.target, c.obj, c.player); return;
    case Renderer::WaveFormCompleteSampler: drawWaveFormCompleteSampler(c.target, c.obj, c.player); return;
    case Renderer::WaveFormLocal: drawWaveFormLocal(c.target, c.obj, c.player); return;
    case Renderer::BothWaveForms: skinDrawBothWaveFromLocals(c.target, c.obj, c.player); return;
    case Renderer::PlayerSpectrum: skinDrawPlayerSpectrum(c.target, c.obj, c.player); return;
    case Renderer::SongPicture: skinDrawSongPicture(c.target, c.obj, c.player); return;
    case Renderer::Disc: skinDrawDisc(c.target, c.obj, c.player); return;
    case Renderer::InfoBar:
      // Unlike the others, this one is given the bare hdc and dereferences the object's position,
      // which must therefore be set.
      DrawMenuBar(c.target.hdc, *c.obj.position, false, c.offset, c.obj.Font, c.obj.color, c.obj.color2, 2);
      return;
    case Renderer::MainLcd: skinDrawMainLcd(c.target, c.obj); return;
    case Renderer::CrossfaderCurve: skinDrawCrossfaderCurve(c.target, c.obj, c.player); return;
    case Renderer::MasterSpectrum: skinDrawMasterSpectrum(c.target, c.obj); return;
  }
}

namespace {
SkinRenderers* installedRenderers = nullptr;
}

SkinRenderers& skinRenderers() {
  // Built on the first call and kept until the program ends.
  static SkinRenderers plain;
  return installedRenderers ? *installedRenderers : plain;
}
// Whoever installs an object must set null again before destroying it.
void setSkinRenderers(SkinRenderers* renderers) { installedRenderers = renderers; }

}  // namespace turnova
