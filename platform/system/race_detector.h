#pragma once
// Marks for hand-overs the race detector cannot see. JACK's ring buffers pass data between a
// thread of ours and JACK's process thread through libjack's own barriers, which are not
// instrumented, so the detector takes every hand-over for a race. Those reports are suppressed,
// but only after the detector symbolised both stacks, and that stalls the thread for hundreds
// of milliseconds: a process thread misses its cycle and its MIDI is lost. Both sides of such a
// ring call handOverStart before their ring call and handOverEnd after it, on the ring.
// Outside the race detector's build both are empty.
#if defined(__SANITIZE_THREAD__)
#define TNV_RACE_DETECTOR 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TNV_RACE_DETECTOR 1
#endif
#endif

#ifdef TNV_RACE_DETECTOR
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace tnv::platform {

// Takes on what the other side handed over before its last handOverEnd on `object`.
inline void handOverStart([[maybe_unused]] const void* object) {
#ifdef TNV_RACE_DETECTOR
  __tsan_acquire(const_cast<void*>(object));
#endif
}

// Hands over what this thread wrote or read before, to the other side's next handOverStart.
inline void handOverEnd([[maybe_unused]] const void* object) {
#ifdef TNV_RACE_DETECTOR
  __tsan_release(const_cast<void*>(object));
#endif
}

}  // namespace tnv::platform
