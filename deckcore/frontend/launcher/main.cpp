// turnova-fe: opens libdeckcore.so beside this program and runs the second front end's entry on
// the main thread with the command line rebuilt as one text (program path first).
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

namespace {

std::string executableFolder() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  const std::string path(buf, static_cast<size_t>(n));
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Arguments holding a blank or a quote are quoted, so the entry splits them back the same way.
std::string commandLineOf(int argc, char** argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i) line += ' ';
    if (arg.find_first_of(" \t\"") == std::string::npos && !arg.empty()) {
      line += arg;
    } else {
      line += '"';
      for (char c : arg) line += c == '"' ? std::string("\"\"") : std::string(1, c);
      line += '"';
    }
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  // The quit signals wait, blocked, until the entry has its handlers in place and unblocks them:
  // one that comes while the library loads still ends the run in order.
  sigset_t quitSignals;
  sigemptyset(&quitSignals);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&quitSignals, signal);
  sigprocmask(SIG_BLOCK, &quitSignals, nullptr);
  const std::string library = executableFolder() + "/libdeckcore.so";
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "turnova-fe: cannot open %s: %s\n", library.c_str(), dlerror());
    return 1;
  }
  using Entry = int (*)(void*, void*, const char*, int);
  auto entry = reinterpret_cast<Entry>(dlsym(handle, "WinMain_Turnova"));
  if (!entry) {
    std::fprintf(stderr, "turnova-fe: %s has no WinMain_Turnova\n", library.c_str());
    return 1;
  }
  const std::string commandLine = commandLineOf(argc, argv);
  return entry(handle, nullptr, commandLine.c_str(), 1);
}
