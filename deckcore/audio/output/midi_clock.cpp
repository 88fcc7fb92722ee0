/*
 * Sends MIDI clock ticks and MIDI time code from two independent sender threads. Each loop waits
 * for an absolute deadline, sends one short message and moves the deadline on by one interval, so
 * a late wake-up does not add up over time. Control calls pass values through atomics or, for the
 * time code position, under timeLock_, and may change them while the thread runs. SenderThread
 * owns the thread and its stop flag, which waitUntilOrStopped polls so that stopping never waits
 * out a long interval.
 */
#include "audio/output/midi_clock.h"

#include <sys/prctl.h>

#include <algorithm>
#include <cmath>

#include "platform/system/monotonic_clock.h"

namespace deckcore {
namespace {

// Stop requests are noticed within this time even during a long interval.
constexpr double kStopCheckMs = 20.0;

double engineNow() { return tnv::platform::monotonicMs(); }

// Linux rounds timed sleeps up by the thread's timer slack (50 µs by default); the senders
// want their deadlines to the microsecond.
void tightenTimerSlack() { prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0); }

}  // namespace

// True once the deadline is reached, false when a stop was asked for. A wait of 50 ms sleeps 20,
// 20 and then 10, testing the flag in between and once more after the last sleep.
bool waitUntilOrStopped(double deadlineMs, const std::atomic<bool>& stop) {
  for (;;) {
    if (stop.load(std::memory_order_relaxed)) return false;
    const double now = engineNow();
    if (now >= deadlineMs) return true;
    if (deadlineMs - now <= kStopCheckMs) {
      tnv::platform::sleepUntilMs(deadlineMs);
      return !stop.load(std::memory_order_relaxed);
    }
    tnv::platform::sleepUntilMs(now + kStopCheckMs);
  }
}

// Splits a position into hours, minutes, seconds and frames at 24 a second: 3723500 ms leaves 500
// ms after 1 h 2 min 3 s, which is frame 12. Negative and non-finite positions count as 0, and
// hours wrap at 24.
TimeCode timeCodeAt(double positionMs) {
  double rest = std::isfinite(positionMs) && positionMs > 0 ? positionMs : 0.0;
  TimeCode tc{};
  const double hours = std::floor(rest / 3600000.0);
  rest -= hours * 3600000.0;
  tc.hours = static_cast<int>(std::fmod(hours, 24.0));
  tc.minutes = static_cast<int>(rest / 60000.0);
  rest -= tc.minutes * 60000.0;
  tc.seconds = static_cast<int>(rest / 1000.0);
  rest -= tc.seconds * 1000.0;
  tc.frames = std::min(23, static_cast<int>(rest * 24.0 / 1000.0));  // 1000/24 ms a frame
  return tc;
}

// Packs one of the eight pieces of a time code. Pieces go in pairs, low nibble first, in the order
// frames, seconds, minutes, hours: 37 seconds is 0x25, so piece 2 carries 5 and piece 3 carries 2,
// giving 0x25F1 and 0x32F1.
std::uint32_t quarterFrameMessage(const TimeCode& tc, int piece) {
  const int values[4] = {tc.frames, tc.seconds, tc.minutes, tc.hours};
  const int value = values[(piece & 7) / 2];
  // Rate code bits of the hours' high nibble stay 0: 24 frames a second.
  const int nibble = (piece & 1) ? (value >> 4) & (piece == 7 ? 0x1 : 0xF) : value & 0xF;
  return 0xF1u | (static_cast<std::uint32_t>(((piece & 7) << 4) | nibble) << 8);
}

// ---- sender thread ----

void SenderThread::start(void (*routine)(void*), void* parameter) {
  std::lock_guard lock(control_);
  if (thread_) return;
  stop_.store(false, std::memory_order_relaxed);
  startThread(routine, parameter, kHighest, &thread_);
  if (thread_) stopAtUnload(this, [](void* self) { static_cast<SenderThread*>(self)->stop(); });
}

// Holds control_ while joining, so the routine must not call start, stop or running on this
// object, or both would wait for ever.
void SenderThread::stop() {
  std::lock_guard lock(control_);
  if (!thread_) return;
  stop_.store(true, std::memory_order_relaxed);
  joinEngineThread(thread_);
  thread_ = nullptr;
  // Cleared once the thread has ended, so the flag is down for the next start.
  stop_.store(false, std::memory_order_relaxed);
  forgetAtUnload(this);
}

bool SenderThread::running() const {
  std::lock_guard lock(control_);
  return thread_ != nullptr;
}

// ---- MIDI clock ----

MidiClock& MidiClock::instance() {
  static MidiClock clock;
  return clock;
}

void MidiClock::setInterval(double ms) {
  // A tap message goes once a beat: slow tempi give beats of seconds.
  const double longest = message_.load(std::memory_order_relaxed) == 0xF8 ? 500.0 : 10000.0;
  // Values outside the range, and NaN, are ignored and the previous interval stays. At 120 beats a
  // minute a clock tick is 60000 / 120 / 24 = 20.8 ms.
  if (ms > 2.0 && ms < longest) interval_.store(ms, std::memory_order_relaxed);
}

// On a running clock this just changes the interval and the output; the thread goes on.
void MidiClock::start(double intervalMs, tnv::platform::MidiOut* out) {
  setInterval(intervalMs);
  out_.store(out, std::memory_order_relaxed);
  thread_.start(&MidiClock::threadMain, this);
}

void MidiClock::threadMain(void* self) { static_cast<MidiClock*>(self)->run(); }

void MidiClock::run() {
  tightenTimerSlack();
  double tick = 0.0;
  while (!thread_.stopFlag().load(std::memory_order_relaxed)) {
    const double now = engineNow();
    // Fallen behind (or the first tick): restart the schedule one interval from now.
    if (tick <= now) tick = now + interval();
    if (!waitUntilOrStopped(tick, thread_.stopFlag())) break;
    if (auto* out = out_.load(std::memory_order_relaxed))
      out->sendShort(message_.load(std::memory_order_relaxed));
    // Counted from the planned time: a tick due at 100 but sent at 101 is still followed by one at
    // 120 for a 20 ms interval.
    tick += interval();
  }
}

// ---- MIDI time code ----

MidiTimeCode& MidiTimeCode::instance() {
  static MidiTimeCode code;
  return code;
}

void MidiTimeCode::setTime(double positionMs, double speed) {
  const double now = engineNow();
  std::lock_guard lock(timeLock_);
  positionMs_ = std::isfinite(positionMs) ? positionMs : 0.0;
  speed_ = std::isfinite(speed) ? speed : 0.0;
  setAtMs_ = now;
}

// Extrapolates from the last setTime: 1000 ms at speed 1.5 is 1300 ms after 200 ms. At zero or
// negative speed the position holds.
double MidiTimeCode::currentPositionMs() const {
  const double now = engineNow();
  std::lock_guard lock(timeLock_);
  if (speed_ <= 0.0) return positionMs_;
  return positionMs_ + (now - setAtMs_) * speed_;
}

void MidiTimeCode::start(double positionMs, double speed, tnv::platform::MidiOut* out) {
  setTime(positionMs, speed);
  out_.store(out, std::memory_order_relaxed);
  thread_.start(&MidiTimeCode::threadMain, this);
}

void MidiTimeCode::threadMain(void* self) { static_cast<MidiTimeCode*>(self)->run(); }

void MidiTimeCode::run() {
  tightenTimerSlack();
  double tick = 0.0;
  int piece = 0;
  TimeCode code{};
  while (!thread_.stopFlag().load(std::memory_order_relaxed)) {
    const double now = engineNow();
    if (tick <= now) tick = now + kQuarterFrameMs;
    if (!waitUntilOrStopped(tick, thread_.stopFlag())) break;
    tick += kQuarterFrameMs;
    bool holding;
    {
      std::lock_guard lock(timeLock_);
      holding = speed_ <= 0.0;
    }
    if (holding) {
      piece = 0;  // resume with a whole new frame once the source moves again
      continue;
    }
    // Read once per eight pieces, so that all of them describe the same moment; a fresh reading
    // for each piece could mix two times.
    if (piece == 0) code = timeCodeAt(currentPositionMs());
    if (auto* out = out_.load(std::memory_order_relaxed))
      out->sendShort(quarterFrameMessage(code, piece));
    piece = (piece + 1) % 8;
  }
}

}  // namespace deckcore
