/*
 * Supplies frmBG, which returns one BackgroundWindow built on first use.
 */
#include "skin/background_window.h"

namespace turnova {

BackgroundWindow& frmBG() {
  static BackgroundWindow window;
  return window;
}

}  // namespace turnova
