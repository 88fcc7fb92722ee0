#pragma once
// The repeat of a held key, arrow or drag in a skin widget: a timer on the window thread that
// the frame loop steps with the time passed, so no edit runs beside that thread.
//
// Threads: the thread that runs the skin windows only.

namespace deckcore {

class SkinRepeatTimer {
 public:
  // Starts counting from now; false (nothing changes) when it already runs.
  bool start(double now) {
    if (running_) return false;
    running_ = true;
    last_ = now;
    return true;
  }
  void stop() { running_ = false; }
  bool running() const { return running_; }
  // The milliseconds since the last step, taken; 0 when it does not run or no time passed.
  double take(double now) {
    if (!running_ || now <= last_) return 0;
    const double dt = now - last_;
    last_ = now;
    return dt;
  }

 private:
  bool running_ = false;
  double last_ = 0;
};

}  // namespace deckcore
