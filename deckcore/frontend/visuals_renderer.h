#pragma once
// Generated visuals for the video mix while no deck shows video: translucent rectangles that
// move, grow and fade, spawned by the beats, the frequency bands and the level of the playing
// deck.
//
// Threads: the window thread only (the one that draws the skin); no lock.
#include <memory>
#include <vector>

#include "skin/skin_rect.h"

namespace deckcore {

class Picture;
class SkinInterface;
class SkinObject;
class Turnova;

// A colour of four doubles, 0..1; A is a particle's transparency.
class ColorFloat {
 public:
  ColorFloat() = default;
  ColorFloat(double r, double g, double b, double a) : R(r), G(g), B(b), A(a) {}
  virtual ~ColorFloat() = default;
  // 0x00BBGGRR, each component rounded and clipped to 0..255; A is not used.
  unsigned toColorRef() const;

  double R = 0, G = 0, B = 0, A = 1.0;
};

struct VisualsParticle {
  float x = 0, y = 0, width = 0, height = 0;
  float vx = 0, vy = 0;
  float growth = 1.01f;
  ColorFloat colour;
  bool remove = false;
};

class TurnovaVisualsRenderer {
 public:
  explicit TurnovaVisualsRenderer(Turnova* application);
  virtual ~TurnovaVisualsRenderer() = default;

  // One frame into the video-mix object's rectangle, wherever it lies in its window.
  void render(Picture* target, SkinObject* videoMix);
  void updateParticle(VisualsParticle& particle, const SkinRect& area);
  void drawParticle(const VisualsParticle& particle, Picture* target);
  VisualsParticle& addParticle(float x, float y, float width, float height, float vx, float vy,
                               const ColorFloat& colour);

  Turnova* const application;
  SkinInterface* surface = nullptr;
  std::vector<std::unique_ptr<VisualsParticle>> particles;  // oldest first
  double lastBeat = 0;
};

}  // namespace deckcore
