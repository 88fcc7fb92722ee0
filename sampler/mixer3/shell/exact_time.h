#pragma once
// The one clock of both deliverables (milliseconds on the monotonic clock, the clock the
// engine's timeGetExactTime reads through the shared platform layer) and the precise sleep
// on it. Read here without the engine, so a start that ends early never loads it; the sleep
// is local until the engine's precise sleep is bound.
//
// The clock can be replaced (setExactClock), so that jog, automix, LFO, tap and recorder tests
// run on simulated time; the frame loop and every wait read it through exactTimeMs.
// User-interface thread only.

namespace turnova {

class ExactClock {
 public:
  virtual ~ExactClock() = default;
  virtual double nowMs() = 0;
  // Returns once nowMs() has reached the deadline.
  virtual void sleepUntilMs(double deadlineMs) = 0;
};

// Simulated time: it stands still until a sleep or advanceMs moves it. A wait that polls
// without sleeping needs stepPerReadMs, which moves the time on at every reading.
class SimulatedExactClock final : public ExactClock {
 public:
  explicit SimulatedExactClock(double startMs = 0.0, double stepPerReadMs = 0.0)
      : now_(startMs), step_(stepPerReadMs) {}
  double nowMs() override;
  void sleepUntilMs(double deadlineMs) override;
  void advanceMs(double ms) { now_ += ms; }

 private:
  double now_;
  double step_;
};

// Installs a clock (not owned); null puts the monotonic clock back.
void setExactClock(ExactClock* clock);

double exactTimeMs();
// Returns at the absolute time given on exactTimeMs()'s clock, never before it.
void sleepUntilExactMs(double deadlineMs);
// Sleeps the given milliseconds precisely.
void accurateSleepMs(double ms);

// Installs a clock for the lifetime of a scope (tests).
class ScopedExactClock {
 public:
  explicit ScopedExactClock(ExactClock& clock) { setExactClock(&clock); }
  ~ScopedExactClock() { setExactClock(nullptr); }
  ScopedExactClock(const ScopedExactClock&) = delete;
  ScopedExactClock& operator=(const ScopedExactClock&) = delete;
};

}  // namespace turnova
