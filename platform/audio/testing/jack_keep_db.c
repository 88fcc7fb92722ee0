/* Preloaded into the JACK servers the tests start. A JACK server that ends removes the metadata
 * database that every JACK process of the same user shares (/dev/shm/jack_db-<uid>), file by
 * file. The tests run many private servers side by side, all as one user: a client or server
 * that starts while another server ends can attach to a half-removed database or create a
 * half-made one, and from then on every JACK client of that user dies at start (SIGBUS in the
 * database's pool). With this library the servers leave that folder alone; removing anything
 * else goes through as usual. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>

static int sharedDatabase(const char* path) { return path && strstr(path, "/jack_db-") != NULL; }

typedef int (*PathCall)(const char*);

static int passOn(const char* name, const char* path) {
  PathCall real = (PathCall)dlsym(RTLD_NEXT, name);
  return real ? real(path) : -1;
}

int remove(const char* path) { return sharedDatabase(path) ? 0 : passOn("remove", path); }
int unlink(const char* path) { return sharedDatabase(path) ? 0 : passOn("unlink", path); }
int rmdir(const char* path) { return sharedDatabase(path) ? 0 : passOn("rmdir", path); }
