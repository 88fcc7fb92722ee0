#include "audio_thread_guard.h"

#include <atomic>

#ifndef TNV_SANITIZED
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <sys/types.h>
#endif

namespace {

__attribute__((tls_model("initial-exec"))) thread_local bool marked = false;
std::atomic<long> allocations{0}, frees{0}, blockingLocks{0}, fileReads{0};

inline void count(std::atomic<long>& counter) {
  if (marked) counter.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

namespace tnv::testing {

#ifdef TNV_SANITIZED
bool audioThreadGuardAvailable() { return false; }
#else
bool audioThreadGuardAvailable() { return true; }
#endif

void markAudioThread(bool on) { marked = on; }

AudioThreadCounts audioThreadCounts() {
  AudioThreadCounts c;
  c.allocations = allocations.load();
  c.frees = frees.load();
  c.blockingLocks = blockingLocks.load();
  c.fileReads = fileReads.load();
  return c;
}

void resetAudioThreadCounts() {
  allocations = 0;
  frees = 0;
  blockingLocks = 0;
  fileReads = 0;
}

}  // namespace tnv::testing

#ifndef TNV_SANITIZED
// The rest are found behind us once; dlsym does not lock a mutex or read a file for names
// already loaded.
template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The C library's own entry points behind the interposed names.
extern "C" {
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
void* realloc(void* p, size_t n) {
  count(allocations);
  return __libc_realloc(p, n);
}
void free(void* p) {
  if (p) count(frees);
  __libc_free(p);
}
int posix_memalign(void** out, size_t alignment, size_t n) {
  count(allocations);
  void* p = __libc_memalign(alignment, n);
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


int pthread_mutex_lock(pthread_mutex_t* m) {
  static auto real = next<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
  count(blockingLocks);
  return real(m);
}

int open(const char* path, int flags, ...) {
  static auto real = next<int (*)(const char*, int, ...)>("open");
  count(fileReads);
  va_list args;
  va_start(args, flags);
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
size_t fread(void* buffer, size_t size, size_t n, FILE* f) {
  static auto real = next<size_t (*)(void*, size_t, size_t, FILE*)>("fread");
  count(fileReads);
  return real(buffer, size, n, f);
}
}
#endif
