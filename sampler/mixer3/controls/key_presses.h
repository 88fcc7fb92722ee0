#pragma once
// The keys a control saw go down. A key pressed in another window lets go over whichever
// window has the keyboard by then: the Return that confirms a dialog closes it on the press,
// and its release lands on the list beneath. A control acts on a release only when it saw the
// press; a release without one is somebody else's key. Held-key state (steps, the keyboard
// bindings' held keys) is still cleared by any release. User-interface thread only.
#include <bitset>

namespace turnova::controls {

class KeyPresses {
 public:
  // Key codes are virtual-key numbers; others are never counted as seen.
  void pressed(int keyCode) {
    if (inRange(keyCode)) down_.set(static_cast<std::size_t>(keyCode));
  }
  // True when the key's press was seen since its last release; the key counts as up after.
  bool released(int keyCode) {
    if (!inRange(keyCode)) return false;
    const bool seen = down_.test(static_cast<std::size_t>(keyCode));
    down_.reset(static_cast<std::size_t>(keyCode));
    return seen;
  }
  // The control lost the keyboard: releases of keys held now come to another window, or come
  // back here without a new press.
  void clear() { down_.reset(); }

 private:
  static bool inRange(int keyCode) { return keyCode >= 0 && keyCode < 256; }
  std::bitset<256> down_;
};

}  // namespace turnova::controls
