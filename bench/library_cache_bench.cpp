// The library's LIKE against SQLite's own ASCII LIKE over the same texts and patterns, and the
// cost of a many-'%' pattern as the text grows (it should grow linearly).
//
// Per text character: 1e9 / chars_per_second (the "chars" counter) in nanoseconds.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <random>
#include <string>

#include "library/cache/sql_database.h"
#include "library/cache/unicode_extension.h"

namespace {

constexpr int kRows = 2000;
constexpr int kTextBytes = 64;

// Random lower-case words, the same for both connections.
void fill(sqlite3* db, int64_t* characters) {
  sqlite3_exec(db, "CREATE TABLE t (x TEXT)", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?)", -1, &insert, nullptr);
  std::mt19937 random(42);
  std::uniform_int_distribution<int> letter(0, 26);
  *characters = 0;
  for (int i = 0; i < kRows; ++i) {
    std::string text;
    while (static_cast<int>(text.size()) < kTextBytes) {
      const int l = letter(random);
      text += l == 26 ? ' ' : static_cast<char>('a' + l);
    }
    *characters += static_cast<int64_t>(text.size());
    sqlite3_bind_text(insert, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

const char* const kPatterns[] = {"%abc%", "q%", "%x_z%", "%hello world%"};

void runLike(benchmark::State& state, sqlite3* db, int64_t characters) {
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(db, "SELECT count(*) FROM t WHERE x LIKE ?", -1, &query, nullptr);
  const char* pattern = kPatterns[state.range(0)];
  for (auto _ : state) {
    sqlite3_bind_text(query, 1, pattern, -1, SQLITE_STATIC);
    sqlite3_step(query);
    benchmark::DoNotOptimize(sqlite3_column_int(query, 0));
    sqlite3_reset(query);
  }
  sqlite3_finalize(query);
  state.counters["chars"] = benchmark::Counter(static_cast<double>(characters) * state.iterations(),
                                               benchmark::Counter::kIsRate);
}

void BM_LibraryLike(benchmark::State& state) {
  deckcore::SQLDatabase db(":memory:");
  int64_t characters = 0;
  fill(db.connection(), &characters);
  runLike(state, db.connection(), characters);
}
BENCHMARK(BM_LibraryLike)->DenseRange(0, 3);

void BM_SqliteAsciiLike(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  int64_t characters = 0;
  fill(db, &characters);
  runLike(state, db, characters);
  sqlite3_close(db);
}
BENCHMARK(BM_SqliteAsciiLike)->DenseRange(0, 3);

// Texts of only 'a': every '%' could stretch, and a backtracking matcher would explode.
void BM_ManyPercentPattern(benchmark::State& state) {
  const std::string text(static_cast<size_t>(state.range(0)), 'a');
  const auto* pattern = reinterpret_cast<const unsigned char*>("%a%a%a%a%a%b");
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        deckcore::likeMatch(pattern, reinterpret_cast<const unsigned char*>(text.c_str()), 0));
  }
  state.counters["chars"] =
      benchmark::Counter(static_cast<double>(text.size()) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ManyPercentPattern)->RangeMultiplier(2)->Range(128, 2048);

}  // namespace
