/*
 * Checks the ring first on one thread, with exact values and time stamps at the moment it is full,
 * then with a writer against two readers. Timing decides which reader gets which message there, so
 * that test compares totals.
 */
#include "devices/midi_input_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace deckcore {
namespace {

TEST(MidiInputRing, AFullRingMergesOneControllerAndDropsAnother) {
  MidiInputRing ring;
  for (int i = 0; i < MidiInputRing::kEntries; ++i)
    ASSERT_EQ(ring.push(0x07B0u | (static_cast<std::uint32_t>(i % 128) << 16), i), MidiInputRing::Push::Queued);
  // The newest entry holds i = 499, whose value is 499 % 128 = 115, so 0x7307B0 is overwritten.
  EXPECT_EQ(ring.push(0x6307B0, 1000.0), MidiInputRing::Push::Merged);
  EXPECT_EQ(ring.push(0x6408B0, 1001.0), MidiInputRing::Push::Dropped);  // another controller
  EXPECT_EQ(ring.push(0x6307B1, 1002.0), MidiInputRing::Push::Dropped);  // another channel
  std::uint32_t message = 0;
  double time = 0;
  for (int i = 0; i < MidiInputRing::kEntries; ++i) {
    ASSERT_EQ(ring.take(&message, &time), MidiInputRing::Take::Taken);
    // The time stamps equal the push order, which shows oldest-first reading and that the merge
    // added no entry.
    EXPECT_EQ(time, i);
  }
  EXPECT_EQ(message, 0x6307B0u);  // the newest value, with the entry's first time stamp
  EXPECT_EQ(time, MidiInputRing::kEntries - 1);
  EXPECT_EQ(ring.take(&message, &time), MidiInputRing::Take::Empty);
}

// Run under ThreadSanitizer too: one MIDI thread writing, two readers draining.
TEST(MidiInputRing, OneWriterAgainstTwoReadersLosesNothingItQueued) {
  MidiInputRing ring;
  constexpr int kMessages = 200000;
  std::atomic<bool> done{false};
  std::atomic<int> queued{0};
  // Each reader appends to its own vector, so no lock is needed; the sizes are read after the
  // joins.
  std::vector<std::uint32_t> seen[2];
  auto readerLoop = [&](int r) {
    std::uint32_t m = 0;
    double t = 0;
    for (;;) {
      const auto got = ring.take(&m, &t);
      if (got == MidiInputRing::Take::Taken) seen[r].push_back(m);
      else if (got == MidiInputRing::Take::Empty && done.load()) {
        // The last push may fall between the empty answer and the check of done, so one more take
        // is needed before leaving.
        if (ring.take(&m, &t) == MidiInputRing::Take::Taken) seen[r].push_back(m);
        else break;
      }
    }
  };
  std::thread reader0(readerLoop, 0), reader1(readerLoop, 1);
  std::thread writer([&] {
    for (int i = 0; i < kMessages; ++i) {
      // A different controller from the one before; a full ring may merge into an older one.
      const std::uint32_t message = 0xB0u | (static_cast<std::uint32_t>(i % 120) << 8) |
                                    (static_cast<std::uint32_t>(i / 120 % 128) << 16);
      switch (ring.push(message, i)) {
        case MidiInputRing::Push::Queued: ++queued; break;
        case MidiInputRing::Push::Merged:
        case MidiInputRing::Push::Dropped: break;
      }
    }
    done = true;
  });
  writer.join();
  reader0.join();
  reader1.join();
  // Merged messages reuse an entry that was already counted.
  EXPECT_EQ(static_cast<int>(seen[0].size() + seen[1].size()), queued.load());
}

}  // namespace
}  // namespace deckcore
