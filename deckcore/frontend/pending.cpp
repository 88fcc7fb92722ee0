// Stand-ins for the second front end's decks (see turnova.h).
#include "frontend/turnova.h"
#include "platform/system/placeholders.h"

namespace deckcore {

TNV_PLACEHOLDER(TurnovaPlayer::getMainGain);
double TurnovaPlayer::getMainGain() const { return mainGain; }

TNV_PLACEHOLDER(TurnovaPlayer::setCueLevel);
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
