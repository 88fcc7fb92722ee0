// Generated visuals: particles from the reference deck's beats, bands and level.
//
// Threads: the window thread only.
#include "frontend/visuals_renderer.h"

#include <algorithm>
#include <cmath>

#include "audio/loading/waveform_store.h"
#include "audio/player/player.h"
#include "devices/skin_interface.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "skin/skin_object.h"

namespace deckcore {

unsigned ColorFloat::toColorRef() const {
  const auto byte = [](double v) { return static_cast<unsigned>(std::clamp(static_cast<int>(v * 255 + 0.5), 0, 255)); };
  return byte(R) | byte(G) << 8 | byte(B) << 16;
}

TurnovaVisualsRenderer::TurnovaVisualsRenderer(Turnova* app)
    : application(app), surface(app ? app->skinSurface : nullptr) {}

// The vector holds pointers, so the returned reference stays valid while further particles are
// added; it ends when render() erases that particle.
VisualsParticle& TurnovaVisualsRenderer::addParticle(float x, float y, float width, float height, float vx, float vy,
                                                     const ColorFloat& colour) {
  auto particle = std::make_unique<VisualsParticle>();
  *particle = VisualsParticle{x, y, width, height, vx, vy, 1.01f, colour, false};
  particles.push_back(std::move(particle));
  return *particles.back();
}

// Growth and movement come before the test, so the new position decides. The comparisons are
// strict: a particle that only touches an edge stays, and remove is set once it is wholly outside.
void TurnovaVisualsRenderer::updateParticle(VisualsParticle& p, const SkinRect& r) {
  p.width *= p.growth;
  p.x += p.vx;
  p.y += p.vy;
  p.height *= p.growth;
  if (r.left > p.x + p.width || p.y > r.bottom || r.top > p.y + p.height || p.x > r.right) p.remove = true;
}

void TurnovaVisualsRenderer::drawParticle(const VisualsParticle& p, Picture* target) {
  if (surface)
    surface->fillRectTransparent(target, p.x, p.y, p.x + p.width, p.y + p.height, p.colour.toColorRef(),
                                 static_cast<int>(p.colour.A * 255));
}

// The rectangle may lie anywhere in its window: the particles are placed relative to it, so a
// video mix that does not start at the window's corner shows visuals too.
void TurnovaVisualsRenderer::render(Picture* target, SkinObject* videoMix) {
  if (!application || !videoMix) return;
  const SkinRect& r = videoMix->rect;
  // Read again on each frame, because the application's surface may be set or replaced after the
  // constructor copied it.
  surface = application->skinSurface;
  TurnovaPlayer* deck0 = application->players[0];
  TurnovaPlayer* deck1 = application->players[1];
  // Deck 1 is the reference only when its engine parameter 0 is above 0.5 and deck 0's is below;
  // with both above, deck 0 wins.
  TurnovaPlayer* reference =
      deck0 && deck1 && deck0->getEngineParameter(0) < 0.5 && deck1->getEngineParameter(0) > 0.5 ? deck1 : deck0;
  if (!reference) return;

  // Old particles are stepped and drawn before new ones are added, so a new particle first appears
  // on the next frame, already one step on.
  for (auto it = particles.begin(); it != particles.end();) {
    updateParticle(**it, r);
    it = (*it)->remove ? particles.erase(it) : it + 1;
  }
  if (surface) surface->beginFill(target, 1);
  for (const auto& p : particles) drawParticle(*p, target);
  if (surface) surface->endFill();

  const double b = reference->getBeatCounter();
  float low = 0, mid = 0, high = 0;
  Player* engine = reference->currentPlayer.load();
  if (engine) {
    const WaveformStore& store = engine->waveformStore();
    const double length = reference->getLengthMs();
    // A length of 0 would divide by zero below; the bands then stay 0 and no band particle is
    // added.
    if (length > 0) {
      const int stripe = static_cast<int>(reference->getPositionMs() * store.getStripeCount() / length);
      store.getStripeBands(stripe, &low, &mid, &high);
    }
  }
  // Only a change of the whole beat counts: 3.2 to 3.9 adds nothing, 3.9 to 4.1 does, and a jump
  // over several beats adds one set.
  if (std::trunc(b) != std::trunc(lastBeat)) {
    if (low > 0.4f)
      addParticle(r.left + r.width / 3, r.top + r.height / 3, 10, r.height * 0.5f, -1, 1,
                  ColorFloat(0.25, 0.75, 1.0, low / 3.0 + 0.5));
    // The mid band decides whether this particle is added, but the high band sets its A.
    if (mid > 0.7f)
      addParticle(r.left + r.width * 0.4f, r.top + r.height * 0.5f, 10, r.height * 0.3f, 1.5f, -0.5f,
                  ColorFloat(1.0, 0.75, 0.25, high / 3.0 + 0.5));
  }
  // One level particle is added per frame, even at level 0, where its size is 0 and its A is 1; at
  // full level the size is 20 and A is 0.5.
  const double v = surface ? std::clamp(surface->getRelative(fe::kVuPlayer, "", reference->index), 0.0, 1.0) : 0.0;
  VisualsParticle& level = addParticle(r.left + r.width * 0.5f, r.top + r.height * 0.5f, static_cast<float>(20 * v),
                                       static_cast<float>(20 * v), -3, -3,
                                       ColorFloat(0.2, 0.6, 0.2, (1 - v) * 0.5 + 0.5));
  level.growth = v > 0.2 ? 1.01f : 1.002f;
  lastBeat = b;
}

}  // namespace deckcore
