// A program that uses the engine as the main program does (libdeckcore.so opened by path,
// exports bound by name) and ends without tidying up, or unloads the engine and counts its
// own threads. Run by the real-time contract tests.
//   exit_probe <library> <track> leave   loads and plays a deck, returns from main
//   exit_probe <library> <track> unload  the same, then destroys, unloads and exits with the
//                                         number of threads left beyond the main thread
#include <dlfcn.h>
#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

int threadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 100;
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 101;
  }
  auto bind = [&](const char* name) {
    void* f = dlsym(library, name);
    if (!f) std::fprintf(stderr, "missing %s\n", name);
    return f;
  };
  auto create = reinterpret_cast<int (*)(const char*)>(bind("dsp_asio_create"));
  auto destroy = reinterpret_cast<void (*)()>(bind("dsp_asio_destroy"));
  auto initPlayer = reinterpret_cast<void (*)(int, int, int, double)>(bind("dsp_asio_initPlayer"));
  auto setPlayer = reinterpret_cast<double (*)(int, const char16_t*, int, int, int, double, int)>(
      bind("dsp_asio_setPlayer"));
  auto setPlayer2 = reinterpret_cast<int (*)(int, int, int, const char16_t*, int, int, int)>(
      bind("dsp_asio_setPlayer2"));
  auto setBuffer = reinterpret_cast<int (*)(int, long long)>(bind("dsp_asio_setPlayerBuffer"));
  auto setParameter = reinterpret_cast<void (*)(int, int, double, int, int)>(bind("dsp_asio_setPlayerParameter"));
  auto setVolumes = reinterpret_cast<void (*)(int, int, double, float)>(bind("dsp_asio_setVolumes"));
  if (!create || !destroy || !initPlayer || !setPlayer || !setPlayer2 || !setBuffer || !setParameter || !setVolumes)
    return 102;

  const int before = threadCount();
  if (create("Null output") != 0) return 103;
  const std::string track = argv[2];
  const std::u16string path(track.begin(), track.end());
  initPlayer(0, 0, 0, 0.0);
  setVolumes(0, 0, 1.0, 0.5f);
  const double bytes = setPlayer(0, path.data(), static_cast<int>(path.size()), 13, 0, 0.0, 0);
  if (bytes <= 0) return 104;
  setBuffer(0, static_cast<long long>(bytes));
  setParameter(0, 0, 1.0, 0, 0);
  initPlayer(1, 1, 0, 0.0);
  setPlayer2(1, 100000, 13, path.data(), static_cast<int>(path.size()), 0, 0);
  setParameter(1, 0, 1.0, 0, 0);
  // The loading thread is busy with both decks while the mix plays them.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));

  if (std::strcmp(argv[3], "unload") != 0) return 0;
  destroy();
  dlclose(library);
  return threadCount() - before;
}
