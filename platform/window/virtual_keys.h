#pragma once
// Qt's keys as the virtual-key numbers and shift mask (1 Shift, 2 Ctrl, 4 Alt) that key
// bindings are written in, one table for every window of both programs. Keypad keys are told
// apart by Qt's keypad modifier; punctuation takes the number of its place on a US keyboard,
// shifted or not.
class QKeyEvent;

namespace tnv::platform {

// The virtual-key number of a Qt key; 0 for a key without one.
int virtualKeyFromQt(int qtKey, bool keypad);
// 0 for a key without a virtual-key number.
int virtualKeyCode(const QKeyEvent& event);
int shiftState(const QKeyEvent& event);

}  // namespace tnv::platform
