#include "bindings/pending.h"

#include "platform/system/placeholders.h"
#include "shell/pending_neighbours.h"

namespace turnova {

TNV_PLACEHOLDER(csDestroyHIDDevice);
void csDestroyHIDDevice(void* device) {
  neighbourCalls() << QStringLiteral("csDestroyHIDDevice(%1)").arg(device ? 1 : 0);
}

}  // namespace turnova
