#pragma once
// The five process-wide code tables of the table-based timecodes: each maps the code words a
// FinalScratch decoder reads to record positions. Kinds (CodeTableKind): 0 FinalScratch (key,
// position; keys ordered as unsigned), 1 VirtualDJ and 6 Traktor Scratch (key pair, position),
// 2 Serato and 5 MixVibes (key, position). Positions are in 1/48 ms (1/44.1 ms for kind 5).
//
// Threads: tables are built by control threads (the main program through the exports, a front
// end through the file loaders), one change at a time, and read by decoders on any number of
// audio threads without a lock. A table is built aside, checked and sorted, then published by
// one atomic pointer swap; the table it replaces is freed only once no lookup that could have
// seen it is still running (the writer yields until then; a lookup never waits).
#include <cstdint>
#include <string>

namespace deckcore {

class TimecodeCodeTables {
 public:
  static constexpr int kKinds = 7;
  static constexpr int kMaxCount = (1 << 30) - 1;

  // Drops the kind's table and starts a new one of count entries (0 .. kMaxCount), published
  // once every entry up to count has been given (lookups yield 0 until then). False for a kind
  // without a table, a count out of range or no memory.
  static bool initCodeTable(int kind, int count);
  // Stores entry index: kind 0 keeps key2 x 65536 + key1, kinds 2 and 5 key1, kinds 1 and 6
  // both keys. index + 1, or 0 when the index lies outside the table. Storing into a published
  // table publishes a changed copy.
  static int addCode(int kind, int index, int key1, int key2, int position);

  enum class LoadResult { Loaded, AlreadyTried, Missing, BadHeader, BadCount, ReadFailed };
  // Reads a code-table file (header magic 123, the version, the kind, the count; entries of
  // entryBytes: 8 for two columns, 12 for three) and publishes it as the kind's table. A count
  // the file's size cannot hold is refused before anything is allocated.
  static LoadResult loadFile(const std::string& path, int kind, int version);

  // Audio thread: the position stored for the key (pair), or 0 when there is none, the key is
  // 0 (kind 1: either key; kind 6: both keys) or fewer than 2 entries are published.
  static int lookupFinalScratchCode(int key);
  static int lookupVirtualDjCode(int key1, int key2);
  static int lookupSslCode(int key);
  static int lookupMixVibesCode(int key);
  static int lookupTraktorCode(int key1, int key2);

  // Entries the kind's published table holds (0 without one).
  static int publishedCount(int kind);
};

}  // namespace deckcore
