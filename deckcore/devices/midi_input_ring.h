#pragma once
// The queue of one MIDI input: 500 short messages in a ring, written by the input's MIDI
// thread and read by whoever drains it (the main program, the dispatch thread).
//
// Threads: one writer (the MIDI thread). Readers only try the reader lock and answer busy
// instead of waiting. Each entry's state publishes its fields: the writer fills an entry,
// then stores it unread with release; a reader claims it (unread -> busy), copies it, and
// frees it with release. A full ring merges a message into the newest entry when that entry
// holds the same status and first data byte (a fader moving on), claiming it the same way,
// else drops the message: the writer never waits.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace deckcore {

class MidiInputRing {
 public:
  static constexpr int kEntries = 500;

  enum class Push { Queued, Merged, Dropped };
  // Writer only.
  Push push(std::uint32_t message, double timeMs);

  enum class Take { Taken, Empty, Busy };
  // Oldest first.
  Take take(std::uint32_t* message, double* timeMs);

  // Frees every entry (connect and close); only while no writer runs.
  void clear();

 private:
  enum State : std::uint8_t { kFree = 0, kUnread = 1, kBusy = 2 };
  struct Entry {
    std::atomic<std::uint8_t> state{kFree};
    std::uint32_t message = 0;
    double timeMs = 0;
  };
  std::array<Entry, kEntries> entries_;
  int write_ = 0;  // writer's own
  int read_ = 0;   // under readerLock_
  std::mutex readerLock_;
};

}  // namespace deckcore
