#include "effects/timecode_code_tables.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "utils/files.h"

namespace deckcore {
namespace {

bool hasTable(int kind) { return kind == 0 || kind == 1 || kind == 2 || kind == 5 || kind == 6; }
bool hasPairs(int kind) { return kind == 1 || kind == 6; }

// Zeroed by calloc, so a large table costs resident memory only for the entries written.
struct Column {
  std::int32_t* values = nullptr;
  Column() = default;
  Column(const Column&) = delete;
  Column& operator=(const Column&) = delete;
  ~Column() { std::free(values); }
  bool allocate(int count) {
    values = static_cast<std::int32_t*>(std::calloc(static_cast<std::size_t>(std::max(count, 1)), sizeof(std::int32_t)));
    return values != nullptr;
  }
};

struct Table {
  int kind = 0;
  int capacity = 0;
  int filled = 0;
  Column key1, key2, position;

  bool allocate(int k, int count) {
    kind = k;
    capacity = count;
    return key1.allocate(count) && position.allocate(count) && (!hasPairs(k) || key2.allocate(count));
  }
  // Kind 0 orders its keys as unsigned, the others as signed; pairs lexicographically.
  bool less(int a, int b) const {
    if (kind == 0) return std::uint32_t(key1.values[a]) < std::uint32_t(key1.values[b]);
    if (key1.values[a] != key1.values[b]) return key1.values[a] < key1.values[b];
    return hasPairs(kind) && key2.values[a] < key2.values[b];
  }
  // Lookups binary-search, so the entries must be in order: a table given out of order is put
  // in order here, once, before anyone can look it up.
  void sortIfNeeded() {
    bool sorted = true;
    for (int i = 1; i < filled && sorted; ++i) sorted = !less(i, i - 1);
    if (sorted) return;
    std::vector<int> order(static_cast<std::size_t>(filled));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) { return less(a, b); });
    auto permute = [&](Column& c) {
      if (!c.values) return;
      std::vector<std::int32_t> copy(c.values, c.values + filled);
      for (int i = 0; i < filled; ++i) c.values[i] = copy[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])];
    };
    permute(key1);
    permute(key2);
    permute(position);
  }
  std::unique_ptr<Table> copy() const {
    auto t = std::make_unique<Table>();
    if (!t->allocate(kind, capacity)) return nullptr;
    t->filled = filled;
    const std::size_t bytes = static_cast<std::size_t>(capacity) * sizeof(std::int32_t);
    std::memcpy(t->key1.values, key1.values, bytes);
    std::memcpy(t->position.values, position.values, bytes);
    if (key2.values) std::memcpy(t->key2.values, key2.values, bytes);
    return t;
  }
};

// Published tables, and the two counters of lookups in progress: a lookup counts itself in
// the slot of the current epoch; a writer that swapped a table out moves the epoch on and
// waits only for the lookups of the slot it left, which no new lookup joins.
std::atomic<Table*> published[TimecodeCodeTables::kKinds];
std::atomic<unsigned> epoch{0};
std::atomic<int> lookupsRunning[2];

std::mutex& controlLock() {
  static std::mutex lock;
  return lock;
}
std::unique_ptr<Table> building[TimecodeCodeTables::kKinds];  // under controlLock

// The caller holds controlLock.
void publish(int kind, std::unique_ptr<Table> table) {
  Table* old = published[kind].exchange(table.release(), std::memory_order_seq_cst);
  if (!old) return;
  const unsigned left = epoch.fetch_add(1, std::memory_order_seq_cst) & 1;
  while (lookupsRunning[left].load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
  delete old;
}

class Lookup {
 public:
  explicit Lookup(int kind) {
    // Counted only in the slot of an epoch still current after counting: a slot read before
    // two writers moved on would be one the second writer never waits for.
    for (;;) {
      const unsigned e = epoch.load(std::memory_order_seq_cst);
      slot_ = e & 1;
      lookupsRunning[slot_].fetch_add(1, std::memory_order_seq_cst);
      if (epoch.load(std::memory_order_seq_cst) == e) break;
      lookupsRunning[slot_].fetch_sub(1, std::memory_order_release);
    }
    table_ = published[kind].load(std::memory_order_seq_cst);
  }
  ~Lookup() { lookupsRunning[slot_].fetch_sub(1, std::memory_order_release); }
  Lookup(const Lookup&) = delete;
  Lookup& operator=(const Lookup&) = delete;

  int find(std::int32_t a, std::int32_t b) const {
    const Table* t = table_;
    if (!t || t->filled < 2) return 0;
    int lo = 0, hi = t->filled - 1;
    while (lo <= hi) {
      const int mid = lo + (hi - lo) / 2;
      const std::int32_t k1 = t->key1.values[mid];
      int order;
      if (t->kind == 0) {
        order = std::uint32_t(k1) < std::uint32_t(a) ? -1 : std::uint32_t(k1) > std::uint32_t(a) ? 1 : 0;
      } else {
        order = k1 < a ? -1 : k1 > a ? 1 : 0;
        if (order == 0 && hasPairs(t->kind)) {
          const std::int32_t k2 = t->key2.values[mid];
          order = k2 < b ? -1 : k2 > b ? 1 : 0;
        }
      }
      if (order == 0) return t->position.values[mid];
      if (order < 0)
        lo = mid + 1;
      else
        hi = mid - 1;
    }
    return 0;
  }

 private:
  unsigned slot_ = 0;
  const Table* table_;
};

std::uint32_t readLE32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

}  // namespace

bool TimecodeCodeTables::initCodeTable(int kind, int count) {
  if (!hasTable(kind) || count < 0 || count > kMaxCount) return false;
  auto table = std::make_unique<Table>();
  if (!table->allocate(kind, count)) return false;
  std::lock_guard<std::mutex> hold(controlLock());
  publish(kind, nullptr);
  building[kind] = std::move(table);
  return true;
}

int TimecodeCodeTables::addCode(int kind, int index, int key1, int key2, int position) {
  if (!hasTable(kind)) return 0;
  std::lock_guard<std::mutex> hold(controlLock());
  std::unique_ptr<Table>& aside = building[kind];
  if (!aside) {
    // A change to a published table goes into a copy.
    const Table* live = published[kind].load(std::memory_order_acquire);
    if (!live || index < 0 || index >= live->capacity) return 0;
    aside = live->copy();
    if (!aside) return 0;
  }
  Table& t = *aside;
  if (index < 0 || index >= t.capacity) return 0;
  t.key1.values[index] = kind == 0 ? std::int32_t(std::uint32_t(key2) * 65536u + std::uint32_t(key1)) : key1;
  if (t.key2.values) t.key2.values[index] = key2;
  t.position.values[index] = position;
  t.filled = std::max(t.filled, index + 1);
  if (t.filled == t.capacity) {
    t.sortIfNeeded();
    publish(kind, std::move(aside));
  }
  return index + 1;
}

TimecodeCodeTables::LoadResult TimecodeCodeTables::loadFile(const std::string& path, int kind, int version) {
  if (!hasTable(kind)) return LoadResult::BadHeader;
  std::int64_t size = 0;
  FILE* f = openFile(path, "rb", &size);
  if (!f) return LoadResult::Missing;
  std::unique_ptr<FILE, int (*)(FILE*)> file(f, std::fclose);
  unsigned char header[16];
  if (std::fread(header, 1, sizeof header, f) != sizeof header) return LoadResult::BadHeader;
  if (readLE32(header) != 123 || readLE32(header + 4) != std::uint32_t(version) || readLE32(header + 8) != std::uint32_t(kind))
    return LoadResult::BadHeader;
  const std::uint32_t count = readLE32(header + 12);
  const int entryBytes = hasPairs(kind) ? 12 : 8;
  // The count is the file's claim: it must fit in what the file holds before any of it is
  // allocated.
  if (count > std::uint32_t(kMaxCount) || std::int64_t(count) * entryBytes > size - 16) return LoadResult::BadCount;
  std::vector<unsigned char> bytes(std::size_t(count) * entryBytes);
  if (count > 0 && std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) return LoadResult::ReadFailed;
  auto table = std::make_unique<Table>();
  if (!table->allocate(kind, int(count))) return LoadResult::BadCount;
  for (std::uint32_t i = 0; i < count; ++i) {
    const unsigned char* e = bytes.data() + std::size_t(i) * entryBytes;
    if (kind == 0) {
      // Two 16-bit halves, the low one first, then the position.
      table->key1.values[i] = std::int32_t(std::uint32_t(e[0] | e[1] << 8) | std::uint32_t(e[2] | e[3] << 8) << 16);
      table->position.values[i] = std::int32_t(readLE32(e + 4));
    } else if (hasPairs(kind)) {
      table->key1.values[i] = std::int32_t(readLE32(e));
      table->key2.values[i] = std::int32_t(readLE32(e + 4));
      table->position.values[i] = std::int32_t(readLE32(e + 8));
    } else {
      table->key1.values[i] = std::int32_t(readLE32(e));
      table->position.values[i] = std::int32_t(readLE32(e + 4));
    }
  }
  table->filled = int(count);
  table->sortIfNeeded();
  std::lock_guard<std::mutex> hold(controlLock());
  building[kind].reset();
  publish(kind, std::move(table));
  return LoadResult::Loaded;
}

int TimecodeCodeTables::lookupFinalScratchCode(int key) { return key == 0 ? 0 : Lookup(0).find(key, 0); }
int TimecodeCodeTables::lookupVirtualDjCode(int key1, int key2) {
  return key1 == 0 || key2 == 0 ? 0 : Lookup(1).find(key1, key2);
}
int TimecodeCodeTables::lookupSslCode(int key) { return key == 0 ? 0 : Lookup(2).find(key, 0); }
int TimecodeCodeTables::lookupMixVibesCode(int key) { return key == 0 ? 0 : Lookup(5).find(key, 0); }
int TimecodeCodeTables::lookupTraktorCode(int key1, int key2) {
  return key1 == 0 && key2 == 0 ? 0 : Lookup(6).find(key1, key2);
}

int TimecodeCodeTables::publishedCount(int kind) {
  if (!hasTable(kind)) return 0;
  std::lock_guard<std::mutex> hold(controlLock());
  const Table* t = published[kind].load(std::memory_order_acquire);
  return t ? t->filled : 0;
}

}  // namespace deckcore
