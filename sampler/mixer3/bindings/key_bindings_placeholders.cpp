#include "bindings/key_bindings.h"
#include "shell/pending_neighbours.h"

// Weak until the keyboard bindings are built: each call is only noted.
namespace turnova {

[[gnu::weak]] void KeyDown(int keyCode, int shift) {
  neighbourCalls() << QStringLiteral("KeyDown(%1,%2)").arg(keyCode).arg(shift);
}
[[gnu::weak]] void KeyUp(int keyCode, int shift) {
  neighbourCalls() << QStringLiteral("KeyUp(%1,%2)").arg(keyCode).arg(shift);
}
[[gnu::weak]] void Keyb_RunCommand(int player, const QString& command, const QString& parameter, int release) {
  neighbourCalls() << QStringLiteral("Keyb_RunCommand(%1,%2,%3,%4)").arg(player).arg(command, parameter).arg(release);
}

}  // namespace turnova
