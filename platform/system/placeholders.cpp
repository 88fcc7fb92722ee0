#include "platform/system/placeholders.h"

#include <mutex>

namespace tnv {
namespace {

struct Table {
  std::mutex lock;
  std::vector<Placeholder> entries;
};

Table& table() {
  static Table instance;
  return instance;
}

}  // namespace

bool recordPlaceholder(const char* name, const char* file) noexcept {
  try {
    Table& t = table();
    std::lock_guard<std::mutex> hold(t.lock);
    t.entries.push_back({name, file});
  } catch (...) {
    // Out of memory during static initialisation: the table misses one name, the program runs.
  }
  return true;
}

std::vector<Placeholder> placeholders() {
  Table& t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  return t.entries;
}

}  // namespace tnv
