#pragma once
// One table per process, built by the first object that needs it and freed with the last one
// that holds it. Taken only while constructing (never on the audio thread); a failed build
// throws std::bad_alloc from the constructor that asked.
#include <memory>
#include <mutex>

namespace deckcore::timecode {

template <class Table>
std::shared_ptr<const Table> acquireProcessShared() {
  static std::mutex lock;
  static std::weak_ptr<const Table> current;
  std::lock_guard<std::mutex> guard(lock);
  std::shared_ptr<const Table> table = current.lock();
  if (!table) {
    table = std::make_shared<const Table>();
    current = table;
  }
  return table;
}

}  // namespace deckcore::timecode
