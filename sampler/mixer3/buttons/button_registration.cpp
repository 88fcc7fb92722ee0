// Puts the button handlers into the dispatcher's press and release tables.
#include "buttons/button_press.h"
#include "skin/action_chains.h"

namespace turnova {
namespace {

ObjectActionHandler adapt(ButtonHandler handler) {
  return [handler](ObjectAction& a) {
    ButtonPress press{a.object, a.player, a.x, a.y, a.shift, &a.window};
    handler(press);
  };
}

}  // namespace

void registerButtonActions() {
  for (const auto& [id, handler] : pressButtons()) setPressAction(id, adapt(handler));
  for (const auto& [id, handler] : vinylReleaseButtons()) setReleaseAction(id, adapt(handler));
}

}  // namespace turnova
