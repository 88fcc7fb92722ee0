// Bodies of the second front end's placeholder (see turnova.h).
#include "frontend/turnova.h"

namespace deckcore {

double TurnovaPlayer::getMainGain() const { return mainGain; }

void TurnovaPlayer::setCueLevel(double level) {
  if (level < 0.0) {
    if (cueLevel > 0.0) {
      lastCueLevel_ = cueLevel;
      cueLevel = 0.0;
    } else {
      cueLevel = lastCueLevel_;
    }
    return;
  }
  cueLevel = level;
}

}  // namespace deckcore
