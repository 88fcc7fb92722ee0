/*
 * Records a call before telling the observer, so a call stays in the list even when the observer
 * throws.
 */
#include "shell/neighbour_calls.h"

namespace turnova {
namespace {
NeighbourCallObserver* observer = nullptr;
}  // namespace

QStringList& neighbourCalls() {
  static QStringList calls;
  return calls;
}

void setNeighbourCallObserver(NeighbourCallObserver* o) { observer = o; }

void noteNeighbourCall(const QString& call) {
  neighbourCalls() << call;
  if (observer) observer->called(call);
}

}  // namespace turnova
