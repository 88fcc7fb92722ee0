#pragma once
// The renderers of the object kinds the object drawing hands on: knobs, sliders, meters, the
// equaliser response, waveforms, spectra, the song picture, the disc, the main display, the
// crossfader curve and the information bar. Object drawing reaches them through the installed
// SkinRenderers, whose plain form calls the renderers' own functions; tests put in their own.
// User-interface thread only.
#include "skin/picture.h"

namespace turnova {

class CSkinObject;
class CSkinWindow;

// The renderers' own entry points, each in the unit of its kind.
void skinDrawKnob(CPicture& target, CSkinObject& obj, double position, int player, bool fullTurn,
                  double minimumAngleChange);
void skinDrawSlider(CPicture& target, float position, CSkinObject& obj, int player);
void skinDrawLedMeter(CPicture& target, CSkinObject& obj, double position);
void skinDrawSliderTrack(CPicture& target, CSkinObject& obj, double position);
void skinDrawEqualizerResponse(CPicture& target, CSkinWindow& window, CSkinObject& obj, int player);
// Whether the response curve's cache holds the curve of the effect's settings now, so a draw
// only copies it.
bool equalizerResponseCurrent(CSkinWindow& window, CSkinObject& obj, int player);
void drawWaveFormComplete(CPicture& target, CSkinObject& obj, int player);
void drawWaveFormCompleteSampler(CPicture& target, CSkinObject& obj, int slot);
void drawWaveFormLocal(CPicture& target, CSkinObject& obj, int player);
void skinDrawBothWaveFromLocals(CPicture& target, CSkinObject& obj, int player);
void skinDrawPlayerSpectrum(CPicture& target, CSkinObject& obj, int player);
void skinDrawSongPicture(CPicture& target, CSkinObject& obj, int player);
void skinDrawDisc(CPicture& target, CSkinObject& obj, int player);
// The disc's turn at a track position, 0..2 pi: 33 1/3 or 45 turns a minute.
double discAngle(double positionMs, bool thirtyThree);
void skinDrawMainLcd(CPicture& target, CSkinObject& obj);
void skinDrawCrossfaderCurve(CPicture& target, CSkinObject& obj, int mouseInstance);
void skinDrawMasterSpectrum(CPicture& target, CSkinObject& obj);

// Renderer names as the dispatch knows them.
enum class Renderer {
  Knob,
  Slider,
  LedMeter,
  SliderTrack,
  EqualizerResponse,
  WaveFormComplete,
  WaveFormCompleteSampler,
  WaveFormLocal,
  BothWaveForms,
  PlayerSpectrum,
  SongPicture,
  Disc,
  InfoBar,
  MainLcd,
  CrossfaderCurve,
  MasterSpectrum,
};

// One call of a renderer as the dispatch makes it: the kind, the target, the object, the
// value player (or the mouse instance for the crossfader curve), the relative position of
// knobs, sliders and meters, the window (equaliser response), and the information bar's offset.
struct RenderCall {
  Renderer kind;
  CPicture& target;
  CSkinObject& obj;
  CSkinWindow& window;
  int player = 0;
  double position = 0;
  int offset = 0;
};

class SkinRenderers {
 public:
  virtual ~SkinRenderers() = default;
  virtual void render(const RenderCall& call);
};
SkinRenderers& skinRenderers();
void setSkinRenderers(SkinRenderers* renderers);  // not owned; null: the plain renderers

}  // namespace turnova
