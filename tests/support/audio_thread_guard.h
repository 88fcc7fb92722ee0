#pragma once
// Test support: counts what a thread marked as the audio thread does that the real-time
// contract forbids: allocations, frees, blocking mutex locks and file opens and reads. The
// counting is done by interposing the C library's functions in the test executable that links
// this unit; other threads pass straight through. Sanitizer builds interpose the same
// functions themselves, so there the guard is off (available() is false) and counts nothing.
namespace tnv::testing {

struct AudioThreadCounts {
  long allocations = 0;
  long frees = 0;
  long blockingLocks = 0;
  long fileReads = 0;  // opens and reads of files
  bool clean() const { return allocations == 0 && frees == 0 && blockingLocks == 0 && fileReads == 0; }
};

bool audioThreadGuardAvailable();
// Marks or unmarks the calling thread.
void markAudioThread(bool on);
AudioThreadCounts audioThreadCounts();
void resetAudioThreadCounts();

// Marks the calling thread for a scope.
struct AudioThreadScope {
  AudioThreadScope() { markAudioThread(true); }
  ~AudioThreadScope() { markAudioThread(false); }
  AudioThreadScope(const AudioThreadScope&) = delete;
  AudioThreadScope& operator=(const AudioThreadScope&) = delete;
};

}  // namespace tnv::testing
