#pragma once
// The MIDI clock and MIDI time code senders behind the midiClock_ exports.
// Each runs on its own engine thread at the highest priority, waits on absolute deadlines
// of the engine clock (so a late wake-up never shifts later ticks), and is joined on stop:
// a stop followed at once by a start never leaves two senders on one port.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/midi/midi_out.h"
#include "utils/thread_start.h"

namespace deckcore {

// One MIDI time code frame (24 frames a second).
struct TimeCode {
  int hours, minutes, seconds, frames;
};
// The time code of a position; negative positions are 0, hours wrap at 24.
TimeCode timeCodeAt(double positionMs);
// Quarter frame `piece` (0-7) of a time code as a packed short message (0xF1, data).
std::uint32_t quarterFrameMessage(const TimeCode& tc, int piece);

// One sender thread: started once (a start while it runs does nothing), stopped by a flag
// the routine watches, and joined on stop.
class SenderThread {
 public:
  void start(void (*routine)(void*), void* parameter);
  void stop();
  bool running() const;
  const std::atomic<bool>& stopFlag() const { return stop_; }

 private:
  std::atomic<bool> stop_{false};
  mutable std::mutex control_;  // start and stop from the main program
  ThreadHandle thread_ = nullptr;
};

class MidiClock {
 public:
  static MidiClock& instance();

  // Keeps the old interval unless 2 < ms < 500 (10000 for any message but the timing clock).
  void setInterval(double ms);
  double interval() const { return interval_.load(std::memory_order_relaxed); }
  void setMessage(std::uint32_t message) { message_.store(message, std::memory_order_relaxed); }
  // Starts the sender on `out`; while one runs, only interval and port change.
  void start(double intervalMs, tnv::platform::MidiOut* out);
  void stop() { thread_.stop(); }
  bool running() const { return thread_.running(); }

 private:
  static void threadMain(void* self);
  void run();

  std::atomic<double> interval_{10.0};
  std::atomic<std::uint32_t> message_{248};
  std::atomic<tnv::platform::MidiOut*> out_{nullptr};
  SenderThread thread_;
};

class MidiTimeCode {
 public:
  // Quarter frames go out every 1000/96 ms of real time whatever the speed: the speed only
  // moves the time they carry. While the speed is 0 or below the time code holds (nothing
  // is sent) rather than running backwards or flooding the port.
  static constexpr double kQuarterFrameMs = 1000.0 / 96.0;
  static MidiTimeCode& instance();

  void setTime(double positionMs, double speed);
  // The time the code carries now: position + elapsed × speed, held at the position while
  // the speed is 0 or below.
  double currentPositionMs() const;
  void start(double positionMs, double speed, tnv::platform::MidiOut* out);
  void stop() { thread_.stop(); }
  bool running() const { return thread_.running(); }

 private:
  static void threadMain(void* self);
  void run();

  mutable std::mutex timeLock_;  // position, speed and set time change together
  double positionMs_ = 0.0, speed_ = 1.0, setAtMs_ = 0.0;
  std::atomic<tnv::platform::MidiOut*> out_{nullptr};
  SenderThread thread_;
};

// Sleeps on the engine clock until `deadlineMs` or until `stop` is set, whichever is first;
// true when the deadline was reached. The final wait is one absolute sleep on the deadline.
bool waitUntilOrStopped(double deadlineMs, const std::atomic<bool>& stop);

}  // namespace deckcore
