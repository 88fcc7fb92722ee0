/*
 * Counts the calls that can stall a real-time thread, such as heap use, locks, file access,
 * writes, sleeps and waits, but only on threads that are marked. It defines functions under the C
 * library's own names, so the program's calls land here first; the counting wrappers bump a
 * counter and pass the call on. A thread becomes marked through markAudioThread, or by giving
 * itself the name set with markThreadsNamed. The counters are shared by all marked threads and
 * grow until resetAudioThreadCounts. With TNV_SANITIZED defined the wrappers are left out and the
 * counts stay at zero.
 */
#include "audio_thread_guard.h"

#include <atomic>
#include <cstring>

#ifndef TNV_SANITIZED
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#endif

namespace {

// The initial-exec model reads the flag at a fixed offset from the thread pointer. Under a dynamic
// model the read could itself call __tls_get_addr, whose wrapper below reads this flag through
// count(), and recurse without end.
__attribute__((tls_model("initial-exec"))) thread_local bool marked = false;
// Constant-initialised, so they are usable by a malloc that runs before any constructor.
std::atomic<long> allocations{0}, frees{0}, blockingLocks{0}, fileReads{0}, writes{0}, sleeps{0}, waits{0},
    tlsAccesses{0}, lockTries{0};

// Linux limits a thread name to 15 characters and a terminator, hence 16 bytes.
char watchedName[16] = {};
std::atomic<bool> watching{false};

#ifndef TNV_SANITIZED
// Only the interposed calls below count; a sanitized build has none.
inline void count(std::atomic<long>& counter) {
  // Relaxed order is enough because the counters are plain totals and publish no other data.
  if (marked) counter.fetch_add(1, std::memory_order_relaxed);
}
#endif

}  // namespace

namespace tnv::testing {

#ifdef TNV_SANITIZED
// Lets a test tell a real zero from counts that nothing feeds.
bool audioThreadGuardAvailable() { return false; }
#else
bool audioThreadGuardAvailable() { return true; }
#endif

// The flag is thread-local, so this affects the calling thread alone; a new thread starts
// unmarked.
void markAudioThread(bool on) { marked = on; }

// Call this before the thread names itself: the comparison happens inside pthread_setname_np, so a
// thread that already bears the name is not marked.
void markThreadsNamed(const char* name) {
  watching.store(false);
  // Copies at most 15 characters, so the last byte stays zero; strncpy pads a shorter name with
  // zeros, which wipes what is left of a longer earlier one.
  std::strncpy(watchedName, name, sizeof watchedName - 1);
  watching.store(true);
}

// Reads the counters one after another, so while a marked thread is running the result is not a
// snapshot of one instant.
AudioThreadCounts audioThreadCounts() {
  AudioThreadCounts c;
  c.allocations = allocations.load();
  c.frees = frees.load();
  c.blockingLocks = blockingLocks.load();
  c.fileReads = fileReads.load();
  c.writes = writes.load();
  c.sleeps = sleeps.load();
  c.waits = waits.load();
  c.tlsAccesses = tlsAccesses.load();
  c.lockTries = lockTries.load();
  return c;
}

// Clears the totals only; marked threads stay marked and go on counting.
void resetAudioThreadCounts() {
  allocations = 0;
  frees = 0;
  blockingLocks = 0;
  fileReads = 0;
  writes = 0;
  sleeps = 0;
  waits = 0;
  tlsAccesses = 0;
  lockTries = 0;
}

}  // namespace tnv::testing

#ifndef TNV_SANITIZED
// The rest are found behind us once; dlsym does not lock a mutex or read a file for names
// already loaded.
template <class F>
F next(const char* name) {
  // RTLD_NEXT starts the search after the object that holds this code; a plain lookup could return
  // the wrapper itself and make it call itself forever.
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The C library's own entry points behind the interposed names.
extern "C" {
// The heap wrappers use these instead of next(), because dlsym may allocate and would re-enter
// malloc before its target was known.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t n) {
  count(allocations);
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
  count(allocations);
  return __libc_calloc(n, size);
}
// Counts as one allocation whether the block grows, shrinks or moves, and never as a free.
void* realloc(void* p, size_t n) {
  count(allocations);
  return __libc_realloc(p, n);
}
// Freeing null does nothing, so it is not counted.
void free(void* p) {
  if (p) count(frees);
  __libc_free(p);
}
int posix_memalign(void** out, size_t alignment, size_t n) {
  count(allocations);
  void* p = __libc_memalign(alignment, n);
  // The error is returned, not put in errno, and the caller's pointer is left untouched on
  // failure.
  if (!p) return 12;  // ENOMEM
  *out = p;
  return 0;
}
void* aligned_alloc(size_t alignment, size_t n) {
  count(allocations);
  return __libc_memalign(alignment, n);
}
void* memalign(size_t alignment, size_t n) {
  count(allocations);
  return __libc_memalign(alignment, n);
}


// Counts each call, contended or not, since even a lock that happens to be free could have
// blocked.
int pthread_mutex_lock(pthread_mutex_t* m) {
  static auto real = next<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
  count(blockingLocks);
  return real(m);
}

// Kept apart from the blocking locks, as a try returns at once when the mutex is held.
int pthread_mutex_trylock(pthread_mutex_t* m) {
  static auto real = next<int (*)(pthread_mutex_t*)>("pthread_mutex_trylock");
  count(lockTries);
  return real(m);
}

// Any open counts under fileReads, even one for writing.
int open(const char* path, int flags, ...) {
  static auto real = next<int (*)(const char*, int, ...)>("open");
  count(fileReads);
  va_list args;
  va_start(args, flags);
  // The caller passes a mode only with these flags, and reading an absent argument is undefined.
  // O_TMPFILE includes the O_DIRECTORY bit, so the whole mask is compared; otherwise opening a
  // plain directory would seem to carry a mode.
  const int mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, int) : 0;
  va_end(args);
  return real(path, flags, mode);
}
int open64(const char* path, int flags, ...) {
  static auto real = next<int (*)(const char*, int, ...)>("open64");
  count(fileReads);
  va_list args;
  va_start(args, flags);
  const int mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, int) : 0;
  va_end(args);
  return real(path, flags, mode);
}
int openat(int dir, const char* path, int flags, ...) {
  static auto real = next<int (*)(int, const char*, int, ...)>("openat");
  count(fileReads);
  va_list args;
  va_start(args, flags);
  const int mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, int) : 0;
  va_end(args);
  return real(dir, path, flags, mode);
}
FILE* fopen(const char* path, const char* mode) {
  static auto real = next<FILE* (*)(const char*, const char*)>("fopen");
  count(fileReads);
  return real(path, mode);
}
// Counts calls, not bytes, on any descriptor, pipes and sockets included.
ssize_t read(int fd, void* buffer, size_t n) {
  static auto real = next<ssize_t (*)(int, void*, size_t)>("read");
  count(fileReads);
  return real(fd, buffer, n);
}
ssize_t pread(int fd, void* buffer, size_t n, off_t at) {
  static auto real = next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  count(fileReads);
  return real(fd, buffer, n, at);
}
ssize_t pread64(int fd, void* buffer, size_t n, off_t at) {
  static auto real = next<ssize_t (*)(int, void*, size_t, off_t)>("pread64");
  count(fileReads);
  return real(fd, buffer, n, at);
}
// Counted even when the stream's buffer supplies the data without a system call.
size_t fread(void* buffer, size_t size, size_t n, FILE* f) {
  static auto real = next<size_t (*)(void*, size_t, size_t, FILE*)>("fread");
  count(fileReads);
  return real(buffer, size, n, f);
}

// Both kinds of read-write lock can block, so they share the mutex counter.
int pthread_rwlock_rdlock(pthread_rwlock_t* l) {
  static auto real = next<int (*)(pthread_rwlock_t*)>("pthread_rwlock_rdlock");
  count(blockingLocks);
  return real(l);
}
int pthread_rwlock_wrlock(pthread_rwlock_t* l) {
  static auto real = next<int (*)(pthread_rwlock_t*)>("pthread_rwlock_wrlock");
  count(blockingLocks);
  return real(l);
}

ssize_t write(int fd, const void* buffer, size_t n) {
  static auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
  count(writes);
  return real(fd, buffer, n);
}
// One call is one write, so three buffers gathered here add 1, not 3.
ssize_t writev(int fd, const struct iovec* v, int n) {
  static auto real = next<ssize_t (*)(int, const struct iovec*, int)>("writev");
  count(writes);
  return real(fd, v, n);
}
ssize_t pwrite(int fd, const void* buffer, size_t n, off_t at) {
  static auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  count(writes);
  return real(fd, buffer, n, at);
}
ssize_t send(int fd, const void* buffer, size_t n, int flags) {
  static auto real = next<ssize_t (*)(int, const void*, size_t, int)>("send");
  count(writes);
  return real(fd, buffer, n, flags);
}
ssize_t sendto(int fd, const void* buffer, size_t n, int flags, const struct sockaddr* to, socklen_t length) {
  static auto real = next<ssize_t (*)(int, const void*, size_t, int, const struct sockaddr*, socklen_t)>("sendto");
  count(writes);
  return real(fd, buffer, n, flags, to, length);
}
ssize_t sendmsg(int fd, const struct msghdr* message, int flags) {
  static auto real = next<ssize_t (*)(int, const struct msghdr*, int)>("sendmsg");
  count(writes);
  return real(fd, message, flags);
}
size_t fwrite(const void* buffer, size_t size, size_t n, FILE* f) {
  static auto real = next<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
  count(writes);
  return real(buffer, size, n, f);
}
int fputs(const char* text, FILE* f) {
  static auto real = next<int (*)(const char*, FILE*)>("fputs");
  count(writes);
  return real(text, f);
}
int puts(const char* text) {
  static auto real = next<int (*)(const char*)>("puts");
  count(writes);
  return real(text);
}
int vfprintf(FILE* f, const char* format, va_list args) {
  static auto real = next<int (*)(FILE*, const char*, va_list)>("vfprintf");
  count(writes);
  return real(f, format, args);
}
// Variable arguments cannot be handed to another variadic function, so they go on as a va_list.
// The real vfprintf is called directly, past the wrapper above, so one fprintf adds 1 and not 2.
int fprintf(FILE* f, const char* format, ...) {
  static auto real = next<int (*)(FILE*, const char*, va_list)>("vfprintf");
  count(writes);
  va_list args;
  va_start(args, format);
  const int written = real(f, format, args);
  va_end(args);
  return written;
}
int printf(const char* format, ...) {
  static auto real = next<int (*)(FILE*, const char*, va_list)>("vfprintf");
  count(writes);
  va_list args;
  va_start(args, format);
  const int written = real(stdout, format, args);
  va_end(args);
  return written;
}

// Counts the request whatever its length, so a zero duration adds 1 too.
int nanosleep(const struct timespec* duration, struct timespec* left) {
  static auto real = next<int (*)(const struct timespec*, struct timespec*)>("nanosleep");
  count(sleeps);
  return real(duration, left);
}
int clock_nanosleep(clockid_t clock, int flags, const struct timespec* until, struct timespec* left) {
  static auto real = next<int (*)(clockid_t, int, const struct timespec*, struct timespec*)>("clock_nanosleep");
  count(sleeps);
  return real(clock, flags, until, left);
}
int usleep(useconds_t us) {
  static auto real = next<int (*)(useconds_t)>("usleep");
  count(sleeps);
  return real(us);
}
unsigned sleep(unsigned seconds) {
  static auto real = next<unsigned (*)(unsigned)>("sleep");
  count(sleeps);
  return real(seconds);
}

// A caller that loops on its condition adds 1 for each turn of the loop.
int pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m) {
  static auto real = next<int (*)(pthread_cond_t*, pthread_mutex_t*)>("pthread_cond_wait");
  count(waits);
  return real(c, m);
}
int pthread_cond_timedwait(pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* until) {
  static auto real = next<int (*)(pthread_cond_t*, pthread_mutex_t*, const struct timespec*)>("pthread_cond_timedwait");
  count(waits);
  return real(c, m, until);
}
int pthread_cond_clockwait(pthread_cond_t* c, pthread_mutex_t* m, clockid_t clock, const struct timespec* until) {
  static auto real =
      next<int (*)(pthread_cond_t*, pthread_mutex_t*, clockid_t, const struct timespec*)>("pthread_cond_clockwait");
  count(waits);
  return real(c, m, clock, until);
}
// Counted even if the semaphore is already positive and the call returns at once.
int sem_wait(sem_t* s) {
  static auto real = next<int (*)(sem_t*)>("sem_wait");
  count(waits);
  return real(s);
}
int sem_timedwait(sem_t* s, const struct timespec* until) {
  static auto real = next<int (*)(sem_t*, const struct timespec*)>("sem_timedwait");
  count(waits);
  return real(s, until);
}

int pthread_setname_np(pthread_t thread, const char* name) {
  static auto real = next<int (*)(pthread_t, const char*)>("pthread_setname_np");
  // Only a thread naming itself is marked, because the flag set here belongs to the caller; naming
  // another thread would mark the wrong one. A later rename does not clear the mark.
  if (watching.load() && pthread_equal(thread, pthread_self()) && std::strcmp(name, watchedName) == 0) marked = true;
  return real(thread, name);
}

// A loaded library reaches its thread-local storage through here; the first touch on a thread
// after a dlopen allocates and takes the loader's lock. Found before main, so the first call
// never has to look it up.
using TlsGetAddr = void* (*)(void*);
TlsGetAddr realTlsGetAddr = nullptr;
__attribute__((constructor)) void findTlsGetAddr() {
  // The pointer may already be set by an earlier call from a library's constructor.
  if (!realTlsGetAddr) realTlsGetAddr = next<TlsGetAddr>("__tls_get_addr");
}
// Realigns the stack on entry, since compiled code may reach this function without the usual
// 16-byte alignment that the calls below may rely on. Each lookup counts, not only the first that
// allocates.
__attribute__((force_align_arg_pointer)) void* __tls_get_addr(void* index) {
  count(tlsAccesses);
  if (!realTlsGetAddr) findTlsGetAddr();  // a library's constructor, before ours ran
  return realTlsGetAddr(index);
}
}
#endif
