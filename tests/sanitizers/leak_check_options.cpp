// Built into every executable of the address-sanitizer build: the leak check's settings that its
// environment (ASAN_OPTIONS, LSAN_OPTIONS) may still override.
//
// intercept_tls_get_addr=0: clang 14's runtime guesses a new dynamic TLS block's bounds (a
// library's thread-local variables, as dlopen gives them) from the 16 bytes before it whenever
// the block starts 16 bytes into a page, glibc 2.19's layout. Glibc now takes such a block from
// malloc, so the bytes it reads are the allocator's chunk header, and the leak check at exit
// scans a range such as 0x206..0x800001308 and dies ("Tracer caught signal 11"), depending on
// where the heap put the block. Without the interception the blocks are still scanned: the check
// treats what the dynamic loader allocated as reachable and follows the pointers in it.
extern "C" const char* __lsan_default_options() { return "intercept_tls_get_addr=0"; }
