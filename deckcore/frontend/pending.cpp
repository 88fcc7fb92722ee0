// Stand-ins for the second front end's neighbours that are not built yet.
#include "audio/player/player.h"
#include "devices/skin_interface.h"
#include "frontend/turnova_skin_interface.h"
#include "deckcore/player_parameters.h"
#include "frontend/application.h"
#include "frontend/front_end_neighbours.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/special_objects.h"
#include "frontend/turnova.h"
#include "library/cache/tag_cache.h"
#include "library/tags/id3_tag.h"
#include "platform/system/placeholders.h"
#include "skin/skin_object.h"

namespace deckcore {

// The browser's tab lists.

// The controller objects' tab state: no controller reports its tabs yet.
TNV_PLACEHOLDER(Turnova::isControllerTabSelected);
bool Turnova::isControllerTabSelected(const std::string&, int) { return false; }

}  // namespace deckcore
