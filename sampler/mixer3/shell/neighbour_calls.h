#pragma once
// The calls the stand-ins of operations not built yet have noted since the last clear, as
// "name(arguments)": tests read them to check that and when a neighbour is asked, and may
// watch them through an observer of their own, which can fail a call to inject an error into
// the step that made it. User-interface thread only.
#include <QString>
#include <QStringList>

namespace turnova {

QStringList& neighbourCalls();

class NeighbourCallObserver {
 public:
  virtual ~NeighbourCallObserver() = default;
  // May throw: the stand-in's caller sees the error.
  virtual void called(const QString& call) = 0;
};
void setNeighbourCallObserver(NeighbourCallObserver* observer);  // null: none

// Notes a call and tells the observer.
void noteNeighbourCall(const QString& call);

}  // namespace turnova
