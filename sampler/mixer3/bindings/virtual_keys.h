#pragma once
// Qt's keys as the virtual-key numbers and shift mask (1 Shift, 2 Ctrl, 4 Alt) that key
// bindings are written in, so every window hands the bindings the same codes.
class QKeyEvent;

namespace turnova {

// 0 for a key without a virtual-key number.
int virtualKeyCode(const QKeyEvent& event);
int shiftState(const QKeyEvent& event);

}  // namespace turnova
