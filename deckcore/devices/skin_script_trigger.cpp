/*
 * Watches one value of the control surface and runs a script when it changes. The constructor
 * takes a first reading of the chosen kind; poll() reads again and, on a difference, stores the
 * new reading, counts down and runs the script for the watched player. A change that reverts
 * between two polls goes unnoticed.
 */
#include "devices/skin_script_trigger.h"

#include "devices/skin_interface.h"
#include "devices/skin_script.h"
#include "skin/skin.h"

namespace deckcore {

// A count of 0 would otherwise go negative on its first firing and never expire.
SkinScriptTrigger::SkinScriptTrigger(const std::string& triggerName, int id, SkinInterface* o,
                                     const std::string& spec, int p, int k, const std::string& scriptText, int count)
    : owner(o),
      name(triggerName),
      remainingCount(count > 0 ? count : 1),
      valueId(id),
      specifier(spec),
      player(p),
      scriptReference("script:" + scriptText),
      kind(k) {
  switch (kind) {
    case kTriggerBool: lastState = owner->getState(valueId, specifier, player, nullptr); break;
    case kTriggerString: lastText = owner->getText(valueId, specifier, player); break;
    case kTriggerValue: lastValue = owner->getValue(valueId, specifier, player); break;
    default: break;
  }
}

void SkinScriptTrigger::poll() {
  switch (kind) {
    case kTriggerBool: {
      const bool s = owner->getState(valueId, specifier, player, nullptr);
      if (s == lastState) return;
      lastState = s;
      break;
    }
    case kTriggerString: {
      std::string t = owner->getText(valueId, specifier, player);
      if (t == lastText) return;
      lastText = std::move(t);
      break;
    }
    case kTriggerValue: {
      const double v = owner->getValue(valueId, specifier, player);
      if (v == lastValue) return;
      lastValue = v;
      break;
    }
    default: return;
  }
  // Counted before the run: the script may remove this trigger.
  --remainingCount;
  // Release 0 with single-shot 1 makes this a press that starts in the key-down section. The run
  // comes last because the script may remove this trigger, so no member may be used after it.
  if (SkinScript* script = owner->skin ? owner->skin->getScript(scriptReference) : nullptr)
    script->run(0, player, 1, 0, 0.0);
}

}  // namespace deckcore
