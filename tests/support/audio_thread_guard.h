#pragma once
// Test support: counts what a thread marked as the audio thread does that the real-time
// contract forbids: allocations, frees, blocking locks (mutexes and read-write locks), file opens
// and reads, writes and sends, sleeps, waits (conditions and semaphores) and accesses to a loaded
// library's thread-local storage; and, apart, the try-locks it is allowed. The counting is done by interposing the C library's functions
// in the test executable that links this unit (its symbols are exported, so a library the test
// dlopens calls them too); other threads pass straight through. Sanitizer builds interpose the
// same functions themselves, so there the guard is off (available() is false) and counts nothing.
namespace tnv::testing {

struct AudioThreadCounts {
  long allocations = 0;
  long frees = 0;
  long blockingLocks = 0;
  long fileReads = 0;    // opens and reads of files
  long writes = 0;       // writes, sends and formatted output
  long sleeps = 0;
  long waits = 0;        // condition and semaphore waits
  long tlsAccesses = 0;  // a loaded library's thread-local storage (through __tls_get_addr)
  long lockTries = 0;    // mutex try-locks: allowed, but a block's worth of them, not a sample's
  bool clean() const {
    return allocations == 0 && frees == 0 && blockingLocks == 0 && fileReads == 0 && writes == 0 && sleeps == 0 &&
           waits == 0 && tlsAccesses == 0;
  }
};

bool audioThreadGuardAvailable();
// Marks or unmarks the calling thread.
void markAudioThread(bool on);
// Marks every thread that names itself `name` from then on (pthread_setname_np on itself): the
// audio thread of a device inside a library the test loaded. Up to 15 characters.
void markThreadsNamed(const char* name);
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
