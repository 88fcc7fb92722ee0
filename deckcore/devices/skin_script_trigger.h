#pragma once
// A trigger: runs an inline script when a watched value changes, a set number of times.
#include <string>

namespace deckcore {

class SkinInterface;

enum TriggerKind : int { kTriggerBool = 0, kTriggerString = 1, kTriggerValue = 2 };

class SkinScriptTrigger {
 public:
  // A count of 0 or less means once. Reads the watched value once as the last one.
  SkinScriptTrigger(const std::string& name, int valueId, SkinInterface* owner, const std::string& specifier,
                    int player, int kind, const std::string& scriptText, int count);
  virtual ~SkinScriptTrigger() = default;

  // Reads the value again; when it changed, runs the script and counts one run down.
  void poll();

  SkinInterface* owner;
  bool lastState = false;
  double lastValue = 0;
  std::string lastText;
  std::string name;
  int remainingCount;
  int valueId;
  std::string specifier;
  int player;
  std::string scriptReference;  // "script:" and the script text
  int kind;
};

}  // namespace deckcore
