#pragma once
// The second front end's frame loop: events for at most 15 ms, the application's tick, missing
// windows, the taskbar progress, a pending skin swap, drawing, then a precise sleep so that a
// frame lasts 1000 / target ms; the measured frame rate is an exponential average. A quit
// request ends the loop once the frame it arrived in is complete.
//
// Threads: the thread that owns the windows (the entry's); everything it calls runs there.
#include <functional>

namespace deckcore {

class SkinInterface;

// Background progress on the program's taskbar button: the front end shows it on its dock entry
// where the desktop offers one (launcher_entry_progress.h); tests record the calls.
struct TaskbarProgress {
  virtual ~TaskbarProgress() = default;
  virtual void setNormal() = 0;
  virtual void setNoProgress() = 0;
  virtual void setValue(int done, int total) = 0;
};

struct NoTaskbarProgress : TaskbarProgress {
  void setNormal() override {}
  void setNoProgress() override {}
  void setValue(int, int) override {}
};

class FrameLoop {
 public:
  struct Steps {
    std::function<double()> now;                   // timeGetExactTime
    std::function<void(double ms)> sleep;          // accurateSleep
    std::function<void(double untilMs)> pumpEvents;  // events until the queue is empty or the time
    std::function<void()> tick;
    std::function<void()> createMissingWindows;
    std::function<bool()> swapSkin;  // true when a pending skin was swapped in
    std::function<void()> draw;
    std::function<double()> backgroundProgress;  // 0..1
    std::function<void(const char*)> log;
  };
  static constexpr double kEventsBudgetMs = 15.0;

  FrameLoop(SkinInterface& surface, Steps steps, TaskbarProgress& taskbar);

  // One frame; false when it was the last (a quit request arrived).
  bool runFrame();
  void run();
  // The taskbar's progress brought to the background worker's.
  void updateTaskbarProgress();

  double lastSleepMs() const { return lastSleep_; }

 private:
  SkinInterface& surface_;
  Steps steps_;
  TaskbarProgress& taskbar_;
  double lastProgress_ = 0;
  double lastSleep_ = 0;
};

}  // namespace deckcore
