#include "shell/frame_jobs.h"

#include <QString>

#include "effects/lfo.h"
#include "sampler/sample_slot.h"
#include "shell/error_report.h"
#include "shell/exact_time.h"
#include "shell/main_loop.h"
#include "shell/sound_engine.h"
#include "skin/value_engine.h"

namespace turnova {

// The jobs of the decks, sampler, controllers, automix, scripts and meters join these lists
// as their subsystems are built; the lists keep their order and guards.
void ProgEventsFull() {
  guardReport(
      QStringLiteral("ProgEventsFull"),
      [] {
        double elapsed = exactTimeMs() - frameTimer.lastFullEventTime;
        if (elapsed < 1.0) elapsed = 10.0;
        framesPerSecond = static_cast<float>(1000.0 / elapsed);
        frameTimer.lastFullEventTime = exactTimeMs();
        yieldInterval = 50;
        updateSamplerSlots();
        // The load is the running engine's; without it there is nothing to measure.
        if (soundEngineRunning) updateCpuLoadSmoothed();
        progEventsTime = exactTimeMs() - frameTimer.lastFullEventTime;
      },
      true);
}

void ProgEventsQuarter() {
  guardReport(QStringLiteral("ProgEventsQuarter"), [] {});
}

void ProgEventsTenth() {
  guardReport(QStringLiteral("ProgEventsTenth"), [] {});
}

void ProgEventsFullPlayer(int deck) {
  guardReport(QStringLiteral("ProgEventsFullPlayer"), [deck] {
    if (deck >= 0 && deck < 4) UpdateLFO(lfos[static_cast<size_t>(deck)]);
  });
}

}  // namespace turnova
