// Stand-ins for the second front end's neighbours that are not built yet.
#include "audio/player/player.h"
#include "deckcore/player_parameters.h"
#include "frontend/turnova.h"
#include "platform/system/placeholders.h"

namespace deckcore {

// Deck transport: the stored tempo, with its floor.
TNV_PLACEHOLDER(TurnovaPlayer::getBpm);
double TurnovaPlayer::getBpm() { return bpm < 10.0 ? 10.0 : bpm; }

// Remaining deck operations: the file's rate, 44100 while unknown.
TNV_PLACEHOLDER(TurnovaPlayer::getTrackSampleRate);
double TurnovaPlayer::getTrackSampleRate() {
  const double rate = getEngineParameter(kPlayerFileRate);
  return rate > 0 ? rate : 44100.0;
}

TNV_PLACEHOLDER(TurnovaPlayer::getEngineParameter);
double TurnovaPlayer::getEngineParameter(int id) {
  Player* p = currentPlayer;
  return p ? p->getParameter(id, 0) : 0.0;
}

// The deck's per-frame update.
TNV_PLACEHOLDER(TurnovaPlayer::update);
void TurnovaPlayer::update() {}

}  // namespace deckcore
