#pragma once
// Test support: a log of the calls the main program's test doubles note since the last clear,
// as "name(arguments)": tests read it to check that and when a neighbour is asked, and may
// watch it through an observer of their own, which can fail a call to inject an error into the
// step that made it. User-interface thread only.
#include <QString>
#include <QStringList>

namespace turnova {

inline QStringList& neighbourCalls() {
  static QStringList calls;
  return calls;
}

class NeighbourCallObserver {
 public:
  virtual ~NeighbourCallObserver() = default;
  // May throw: the double's caller sees the error.
  virtual void called(const QString& call) = 0;
};
inline NeighbourCallObserver*& neighbourCallObserver() {
  static NeighbourCallObserver* observer = nullptr;
  return observer;
}
inline void setNeighbourCallObserver(NeighbourCallObserver* observer) { neighbourCallObserver() = observer; }  // null: none

// Notes a call and tells the observer.
inline void noteNeighbourCall(const QString& call) {
  neighbourCalls() << call;
  if (NeighbourCallObserver* observer = neighbourCallObserver()) observer->called(call);
}

}  // namespace turnova
