#pragma once
// The keyboard's indicator lights. Only an X11 display lets a program set them; elsewhere
// (Wayland, offscreen) the call says why it could not.
#include <string>

namespace tnv::platform {

// Lights or darkens the "Scroll Lock" indicator; false with *why set where that cannot be done.
bool setScrollLockIndicator(bool on, std::string* why);
// Whether the indicator is lit; false where it cannot be read.
bool scrollLockIndicator();

}  // namespace tnv::platform
