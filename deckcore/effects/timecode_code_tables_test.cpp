/*
 * Code tables are filled through the exports, from files and through the FinalScratch loaders,
 * then checked by looking their keys up. The tables are static and outlive each test, so a test
 * first initialises or loads the kinds whose contents it relies on. The loaders also remember
 * earlier attempts, which makes their test depend on being the first in the process to use them.
 * The last test replaces a table repeatedly while a second thread reads it.
 */
#include "effects/timecode_code_tables.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "deckcore/deck.h"
#include "effects/timecode_decoder.h"
#include "timecode_generator.h"

namespace deckcore {
namespace {

using tnv::timecode::CodeEntry;
using tnv::timecode::TimecodeGenerator;
using Result = TimecodeCodeTables::LoadResult;

// Builds only the path. The process id keeps test programs running at the same time from
// overwriting each other's files; each test removes what it wrote.
std::string tempFile(const std::string& name) {
  return ::testing::TempDir() + "/tnv_codes_" + std::to_string(::getpid()) + "_" + name;
}

// Returns void because a fatal ASSERT needs it. Such a failure leaves only this helper, and the
// calling test carries on.
void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Writes the four header fields in little-endian order whatever the host: 456 becomes the bytes C8
// 01 00 00.
std::vector<unsigned char> header(std::uint32_t magic, std::uint32_t version, std::uint32_t kind, std::uint32_t count) {
  std::vector<unsigned char> h;
  for (std::uint32_t v : {magic, version, kind, count})
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<unsigned char>(v >> (8 * i)));
  return h;
}

// ru_maxrss is the peak so far, in kilobytes on Linux. It never falls, so a difference of two
// readings shows only growth beyond the earlier peak.
long residentKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

TEST(TimecodeCodeTables, GeneratedFilesLoadAndEveryEntryIsFound) {
  for (int type : {0, 1, 2, 5, 6}) {
    TimecodeGenerator gen(type, 7);
    const auto entries = gen.table(1000, 3000);
    const std::string path = tempFile("gen" + std::to_string(type) + ".dat");
    ASSERT_TRUE(gen.writeTableFile(path, entries));
    // Kind 2 expects version 457, the others 456; a wrong version would be refused as a bad
    // header.
    ASSERT_EQ(TimecodeCodeTables::loadFile(path, type, type == 2 ? 457 : 456), Result::Loaded) << type;
    EXPECT_EQ(TimecodeCodeTables::publishedCount(type), int(entries.size()));
    int found = 0;
    for (const CodeEntry& e : entries) {
      int p = 0;
      switch (type) {
        case 0: p = TimecodeCodeTables::lookupFinalScratchCode(e.key1); break;
        case 1: p = TimecodeCodeTables::lookupVirtualDjCode(e.key1, e.key2); break;
        case 2: p = TimecodeCodeTables::lookupSslCode(e.key1); break;
        case 5: p = TimecodeCodeTables::lookupMixVibesCode(e.key1); break;
        case 6: p = TimecodeCodeTables::lookupTraktorCode(e.key1, e.key2); break;
      }
      found += p == e.position;
    }
    EXPECT_EQ(found, int(entries.size())) << type;
    std::remove(path.c_str());
  }
}

TEST(TimecodeCodeTables, LookupRulesAndUnsignedKindZeroKeys) {
  // Through the exports, as the main program fills the tables: kind 0 keeps key2 x 65536 + key1.
  ASSERT_EQ(dsp_fs_initCodes(0, 3), 1);
  EXPECT_EQ(dsp_fs_addCode(0, 0, 5, 0x0001, 100), 1);
  EXPECT_EQ(dsp_fs_addCode(0, 1, 7, 0x7fff, 200), 2);
  EXPECT_EQ(TimecodeCodeTables::lookupFinalScratchCode(0x00010005), 0);  // not published until full
  // The third entry fills the table and publishes it. Its key is 0x80000009, negative as a signed
  // number: signed order would put it first, unsigned order keeps it last, where the binary search
  // looks for it.
  EXPECT_EQ(dsp_fs_addCode(0, 2, 9, 0x8000, 300), 3);
  EXPECT_EQ(dsp_fs_addCode(0, 3, 9, 0x8000, 300), 0);  // outside the table
  EXPECT_EQ(TimecodeCodeTables::lookupFinalScratchCode(0x00010005), 100);
  EXPECT_EQ(TimecodeCodeTables::lookupFinalScratchCode(static_cast<int>(0x80000009u)), 300);  // at or above 2^31
  EXPECT_EQ(TimecodeCodeTables::lookupFinalScratchCode(0x7fff0007), 200);
  EXPECT_EQ(TimecodeCodeTables::lookupFinalScratchCode(0), 0);
  EXPECT_EQ(TimecodeCodeTables::lookupFinalScratchCode(1234), 0);

  // A table of one entry gives nothing.
  ASSERT_EQ(dsp_fs_initCodes(2, 1), 1);
  dsp_fs_addCode(2, 0, 42, 0, 4200);
  EXPECT_EQ(TimecodeCodeTables::lookupSslCode(42), 0);

  // Pairs: VirtualDJ yields nothing when either key is 0, Traktor only when both are.
  ASSERT_EQ(dsp_fs_initCodes(1, 2), 1);
  // This entry is stored, but the lookup rejects a zero key before it searches, so position 11
  // can't be reached.
  dsp_fs_addCode(1, 0, 3, 0, 11);
  dsp_fs_addCode(1, 1, 3, 4, 12);
  EXPECT_EQ(TimecodeCodeTables::lookupVirtualDjCode(3, 0), 0);
  EXPECT_EQ(TimecodeCodeTables::lookupVirtualDjCode(3, 4), 12);
  ASSERT_EQ(dsp_fs_initCodes(6, 3), 1);
  // The signed order puts -5 before 0. The next two entries share key1, so only key2 tells them
  // apart.
  dsp_fs_addCode(6, 0, -5, 9, 1);
  dsp_fs_addCode(6, 1, 0, 7, 2);
  dsp_fs_addCode(6, 2, 0, 8, 3);
  EXPECT_EQ(TimecodeCodeTables::lookupTraktorCode(0, 7), 2);
  EXPECT_EQ(TimecodeCodeTables::lookupTraktorCode(-5, 9), 1);

  // Re-initialising with a smaller count: nothing of the old table is reached.
  ASSERT_EQ(dsp_fs_initCodes(0, 2), 1);
  EXPECT_EQ(TimecodeCodeTables::lookupFinalScratchCode(0x00010005), 0);
  dsp_fs_addCode(0, 0, 1, 0, 10);
  dsp_fs_addCode(0, 1, 2, 0, 20);
  // This key was in the third slot of the old table, beyond the end of the new one.
  EXPECT_EQ(TimecodeCodeTables::lookupFinalScratchCode(static_cast<int>(0x80000009u)), 0);
  EXPECT_EQ(TimecodeCodeTables::lookupFinalScratchCode(2), 20);
  EXPECT_EQ(dsp_fs_initCodes(3, 5), 0);  // kinds without a table
  // Kind 5 does have a table; here the negative count is refused, before the published table is
  // touched.
  EXPECT_EQ(dsp_fs_initCodes(5, -1), 0);
}

TEST(TimecodeCodeTables, UnsortedTablesAreSortedBeforeAnyLookup) {
  // Written out of order through the exports and from a file: every entry is still found.
  ASSERT_EQ(dsp_fs_initCodes(5, 4), 1);
  // Sorted order is -3, 5, 17, 40. The sort runs when the fourth entry completes the table and
  // must move each position along with its key.
  const int keys[4] = {40, -3, 17, 5};
  for (int i = 0; i < 4; ++i) dsp_fs_addCode(5, i, keys[i], 0, 1000 + keys[i]);
  for (int k : keys) EXPECT_EQ(TimecodeCodeTables::lookupMixVibesCode(k), 1000 + k) << k;

  // Three entries of 12 bytes: key1, key2, position. They must end up as (2, 1), (2, 5), (9, 1),
  // so the order depends on both keys.
  auto bytes = header(123, 456, 6, 3);
  for (std::int32_t v : {9, 1, 90, 2, 5, 50, 2, 1, 20})
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(std::uint32_t(v) >> (8 * i)));
  const std::string path = tempFile("unsorted.dat");
  writeBytes(path, bytes);
  ASSERT_EQ(TimecodeCodeTables::loadFile(path, 6, 456), Result::Loaded);
  EXPECT_EQ(TimecodeCodeTables::lookupTraktorCode(9, 1), 90);
  EXPECT_EQ(TimecodeCodeTables::lookupTraktorCode(2, 5), 50);
  EXPECT_EQ(TimecodeCodeTables::lookupTraktorCode(2, 1), 20);
  std::remove(path.c_str());
}

TEST(TimecodeCodeTables, FilesThatDoNotFitAreRefusedWithoutAllocatingTheirCount) {
  const std::string path = tempFile("bad.dat");
  struct Case {
    std::vector<unsigned char> bytes;
    Result expected;
  };
  // The content is mere filler; these files are judged by their header and by their length, 8
  // bytes per entry.
  auto entries = [](int n) { return std::vector<unsigned char>(std::size_t(n) * 8, 1); };
  auto join = [](std::vector<unsigned char> a, const std::vector<unsigned char>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The first three headers differ from the expected one in a single field. The count 2^30 - 1 is
  // just within kMaxCount, so it is the comparison with the file size that refuses it, while
  // 0xffffffff already fails the limit. The last file has 31 bytes where 4 entries need 32.
  const Case cases[] = {
      {join(header(124, 457, 2, 2), entries(2)), Result::BadHeader},
      {join(header(123, 456, 2, 2), entries(2)), Result::BadHeader},  // Serato's version is 457
      {join(header(123, 457, 5, 2), entries(2)), Result::BadHeader},  // another kind
      {{123, 0, 0}, Result::BadHeader},
      {join(header(123, 457, 2, (1u << 30) - 1), entries(4)), Result::BadCount},
      {join(header(123, 457, 2, 0xffffffffu), entries(4)), Result::BadCount},
      {join(header(123, 457, 2, 4), std::vector<unsigned char>(31, 1)), Result::BadCount},  // last entry cut
  };
  // Taken after the cases are built, so their own memory is not counted as growth.
  const long before = residentKb();
  for (const Case& c : cases) {
    writeBytes(path, c.bytes);
    EXPECT_EQ(TimecodeCodeTables::loadFile(path, 2, 457), c.expected);
  }
  EXPECT_LT(residentKb() - before, 64 * 1024);  // a count of 2^30 would have cost gigabytes
  std::remove(path.c_str());
  EXPECT_EQ(TimecodeCodeTables::loadFile(tempFile("missing.dat"), 2, 457), Result::Missing);
}

TEST(TimecodeCodeTables, ClassLoadersTryAMissingFileOnceAndABadHeaderAgain) {
  TimecodeGenerator gen(2, 3);
  const std::string good = tempFile("ssl.dat"), bad = tempFile("ssl_bad.dat");
  ASSERT_TRUE(gen.writeTableFile(good, gen.table(0, 200)));
  dsp_fs_initCodes(2, 0);  // empty
  // The attempt is remembered for the loader, not for the path, so even a valid file is turned
  // down afterwards.
  EXPECT_FALSE(FinalScratch::loadSslCodes(tempFile("no_such.dat")));
  EXPECT_FALSE(FinalScratch::loadSslCodes(good));  // tried already: not loaded again
  EXPECT_EQ(TimecodeCodeTables::publishedCount(2), 0);

  TimecodeGenerator vdj(1, 3);
  const std::string vdjGood = tempFile("vdj.dat");
  ASSERT_TRUE(vdj.writeTableFile(vdjGood, vdj.table(0, 200)));
  writeBytes(bad, header(1, 456, 1, 0));
  EXPECT_FALSE(FinalScratch::loadVirtualDjCodes(bad));
  // Unlike a missing file, a bad header leaves the loader free to try again.
  EXPECT_TRUE(FinalScratch::loadVirtualDjCodes(vdjGood));
  EXPECT_EQ(TimecodeCodeTables::publishedCount(1), 201);
  // Empties the table so that a second read would show: the count would be 201 again instead of 0.
  dsp_fs_initCodes(1, 0);
  EXPECT_FALSE(FinalScratch::loadVirtualDjCodes(vdjGood));
  EXPECT_EQ(TimecodeCodeTables::publishedCount(1), 0);  // loaded once: not read again
  for (const auto& p : {good, bad, vdjGood}) std::remove(p.c_str());
}

TEST(TimecodeCodeTables, TablesAreReplacedWhileAnotherThreadLooksUp) {
  std::atomic<bool> stop{false};
  std::atomic<long> lookups{0}, wrong{0};
  std::thread reader([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      // Every table the writer publishes maps key k to k * 10.
      for (int k = 1; k <= 64; ++k) {
        const int p = TimecodeCodeTables::lookupSslCode(k);
        // Zero is a legitimate answer: no table is published while one is being filled, and a
        // short table lacks the higher keys. Any other value must be k * 10, so a half-filled or
        // freed table could show up as a wrong position.
        if (p != 0 && p != k * 10) wrong.fetch_add(1);
      }
      lookups.fetch_add(1, std::memory_order_relaxed);
    }
  });
  for (int round = 0; round < 300; ++round) {
    // Sizes run from 2 to 65. They start at 2 because a table with a single entry answers every
    // lookup with 0.
    const int count = 2 + round % 64;
    // Withdraws the old table and waits for lookups still using it; the last addCode of the loop
    // below publishes the new one.
    TimecodeCodeTables::initCodeTable(2, count);
    for (int i = 0; i < count; ++i) TimecodeCodeTables::addCode(2, i, i + 1, 0, (i + 1) * 10);
  }
  while (lookups.load() < 10) std::this_thread::yield();
  // The wait above makes sure the reader has finished at least ten passes, even if the writer was
  // done before the thread got going.
  stop = true;
  reader.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace deckcore
