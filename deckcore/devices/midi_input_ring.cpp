/*
 * Moves short MIDI messages from one writer to its readers through the state of each entry. push
 * fills the slot at its index and take empties the oldest one; each index moves on only after its
 * entry is handed over, so both walk the ring in the same order.
 */
#include "devices/midi_input_ring.h"

namespace deckcore {

MidiInputRing::Push MidiInputRing::push(std::uint32_t message, double timeMs) {
  Entry& next = entries_[static_cast<std::size_t>(write_)];
  if (next.state.load(std::memory_order_acquire) == kFree) {
    next.message = message;
    next.timeMs = timeMs;
    next.state.store(kUnread, std::memory_order_release);
    write_ = (write_ + 1) % kEntries;
    return Push::Queued;
  }
  Entry& newest = entries_[static_cast<std::size_t>((write_ + kEntries - 1) % kEntries)];
  std::uint8_t expected = kUnread;
  if (!newest.state.compare_exchange_strong(expected, kBusy, std::memory_order_acquire)) return Push::Dropped;
  // The low 16 bits cancel out only for the same status and first data byte: 0x6307B0 replaces
  // 0x7307B0, but 0x6408B0 is dropped.
  const bool sameControl = ((newest.message ^ message) & 0xFFFF) == 0;
  if (sameControl) newest.message = message;  // its first time stamp stays
  newest.state.store(kUnread, std::memory_order_release);
  return sameControl ? Push::Merged : Push::Dropped;
}

MidiInputRing::Take MidiInputRing::take(std::uint32_t* message, double* timeMs) {
  std::unique_lock lock(readerLock_, std::try_to_lock);
  if (!lock.owns_lock()) return Take::Busy;
  Entry& oldest = entries_[static_cast<std::size_t>(read_)];
  std::uint8_t expected = kUnread;
  // A failed exchange leaves the state it found in expected, which tells busy from free.
  if (!oldest.state.compare_exchange_strong(expected, kBusy, std::memory_order_acquire))
    return expected == kBusy ? Take::Busy : Take::Empty;
  *message = oldest.message;
  *timeMs = oldest.timeMs;
  oldest.state.store(kFree, std::memory_order_release);
  read_ = (read_ + 1) % kEntries;
  return Take::Taken;
}

void MidiInputRing::clear() {
  std::lock_guard lock(readerLock_);
  for (Entry& e : entries_) e.state.store(kFree, std::memory_order_relaxed);
  write_ = read_ = 0;
}

}  // namespace deckcore
