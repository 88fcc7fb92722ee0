#pragma once
// Test support: the machine's clock at a JACK server's frame times. A dummy server on a loaded
// machine runs its cycles late and unevenly, so its frame count drifts against the wall clock
// that MIDI senders pace themselves by. The ruler notes (frame time, wall time) pairs every few
// milliseconds on a thread of its own, and gives the wall time of a frame by interpolating
// between the notes around it.
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace tnv::testing {

class JackFrameRuler {
 public:
  JackFrameRuler() {
    jack_status_t status{};
    client_ = jack_client_open("ruler", JackNoStartServer, &status);
    if (!client_) return;
    jack_activate(client_);
    mark();
    marker_ = std::thread([this] {
      while (!stop_.load()) {
        mark();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  ~JackFrameRuler() {
    stop_.store(true);
    if (marker_.joinable()) marker_.join();
    if (!client_) return;
    jack_deactivate(client_);
    jack_client_close(client_);
  }
  JackFrameRuler(const JackFrameRuler&) = delete;
  JackFrameRuler& operator=(const JackFrameRuler&) = delete;
  bool ok() const { return client_ != nullptr; }

  // The frame time of the first note: frames before it cannot be measured.
  std::uint64_t firstFrame() const {
    std::lock_guard hold(mutex_);
    return marks_.empty() ? ~std::uint64_t{0} : marks_.front().frame;
  }
  // The mean wall-clock spacing of the frames listed (in order) over a span of spanMs that
  // starts at the first note at or after fromFrame: the span's wall time over the number of
  // frames inside it. Counting over a long span keeps a sender stalled now and then by a loaded
  // machine (which catches up) and a late server cycle (which bunches frame times) from moving
  // the result by more than one frame's share. 0 while the notes do not reach the span's end.
  double spacingOverMs(const std::vector<std::uint64_t>& frames, std::uint64_t fromFrame, double spanMs) const {
    std::lock_guard hold(mutex_);
    const auto first = std::find_if(marks_.begin(), marks_.end(), [&](const Mark& m) { return m.frame >= fromFrame; });
    if (first == marks_.end()) return 0;
    const auto last = std::find_if(first, marks_.end(), [&](const Mark& m) {
      return std::chrono::duration<double, std::milli>(m.wall - first->wall).count() >= spanMs;
    });
    if (last == marks_.end()) return 0;
    const auto inside = std::count_if(frames.begin(), frames.end(),
                                      [&](std::uint64_t f) { return f >= first->frame && f < last->frame; });
    if (inside == 0) return 0;
    return std::chrono::duration<double, std::milli>(last->wall - first->wall).count() / static_cast<double>(inside);
  }
  // Wall milliseconds between two frames; 0 unless notes lie on both sides of each.
  double wallMsBetween(std::uint64_t from, std::uint64_t to) const {
    double a = 0, b = 0;
    return wallMs(from, a) && wallMs(to, b) ? b - a : 0;
  }

 private:
  // Notes the server's frame time with the wall clock now.
  void mark() {
    std::lock_guard hold(mutex_);
    marks_.push_back({jack_frame_time(client_), std::chrono::steady_clock::now()});
  }
  struct Mark {
    std::uint64_t frame;
    std::chrono::steady_clock::time_point wall;
  };
  bool wallMs(std::uint64_t frame, double& ms) const {
    std::lock_guard hold(mutex_);
    const auto after = std::find_if(marks_.begin(), marks_.end(), [&](const Mark& m) { return m.frame >= frame; });
    if (after == marks_.end() || after == marks_.begin()) return false;
    const Mark& p = *(after - 1);
    const double span = static_cast<double>(after->frame - p.frame);
    const double wallSpan = std::chrono::duration<double, std::milli>(after->wall - p.wall).count();
    const double at = std::chrono::duration<double, std::milli>(p.wall.time_since_epoch()).count();
    ms = at + (span > 0 ? wallSpan * static_cast<double>(frame - p.frame) / span : 0);
    return true;
  }
  jack_client_t* client_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<Mark> marks_;
  std::atomic<bool> stop_{false};
  std::thread marker_;
};

}  // namespace tnv::testing
