#pragma once
// A value shared between the audio thread and other threads without a lock. Each read and
// write is one relaxed atomic access: the next frame picks up a write, and no access tears.
// Compound updates are a read then a write, as with the plain fields they replace.
#include <atomic>

namespace deckcore {

template <class T>
class Relaxed {
 public:
  Relaxed(T v = T()) : value_(v) {}
  Relaxed(const Relaxed& other) : value_(other.load()) {}
  Relaxed& operator=(const Relaxed& other) {
    store(other.load());
    return *this;
  }
  T load() const { return value_.load(std::memory_order_relaxed); }
  void store(T v) { value_.store(v, std::memory_order_relaxed); }
  operator T() const { return load(); }
  Relaxed& operator=(T v) {
    store(v);
    return *this;
  }
  Relaxed& operator+=(T v) {
    store(load() + v);
    return *this;
  }
  Relaxed& operator-=(T v) {
    store(load() - v);
    return *this;
  }
  Relaxed& operator*=(T v) {
    store(load() * v);
    return *this;
  }
  Relaxed& operator/=(T v) {
    store(load() / v);
    return *this;
  }

 private:
  std::atomic<T> value_;
};

}  // namespace deckcore

namespace deckcore {

// A counter or pointer that publishes data (frames loaded, a write head, an object built for
// the audio thread): the writer writes the data first and then stores the value (release); a
// reader that loads the value (acquire) may read the data below it.
template <class T>
class Published {
 public:
  Published(T v = T()) : value_(v) {}
  T load() const { return value_.load(std::memory_order_acquire); }
  void store(T v) { value_.store(v, std::memory_order_release); }
  operator T() const { return load(); }
  T operator->() const { return load(); }
  // Withdraws the value, handing back the one it replaced (read with acquire).
  T exchange(T v) { return value_.exchange(v, std::memory_order_acq_rel); }
  Published& operator=(T v) {
    store(v);
    return *this;
  }
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

 private:
  std::atomic<T> value_;
};

}  // namespace deckcore
