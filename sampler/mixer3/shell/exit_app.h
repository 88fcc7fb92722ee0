#pragma once
// The ordered shutdown. Until the shutdown sequence is built it only ends the main loop,
// which then returns from the program.

namespace turnova {

void ExitApp();

}  // namespace turnova
