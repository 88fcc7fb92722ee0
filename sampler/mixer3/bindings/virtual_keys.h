#pragma once
// The program's windows take the one key table of both programs (platform/window).
#include "platform/window/virtual_keys.h"

namespace turnova {

using tnv::platform::shiftState;
using tnv::platform::virtualKeyCode;

}  // namespace turnova
