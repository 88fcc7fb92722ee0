/*
 * Writes small table files into the program folder, runs the loaders on them and compares the
 * engine calls, questions, log lines and progress that result. A loader sets its codeTableLoaded
 * flag at the first attempt, so a test that wants a second attempt in the same run clears the
 * flags first. The test on turnovavc.dat leaves the loaders out: it decodes the built file bit by
 * bit and then asks whether the kind counts as installed.
 */
#include <QElapsedTimer>
#include <QFile>
#include <QtEndian>

#include <sys/stat.h>

#include <bit>
#include <cmath>

#include "vinyl/timecode_kind.h"
#include "vinyl/vinyl_test_support.h"
#include "tests/support/build_paths.h"

namespace turnova::testing {
namespace {

class CodeTables : public VinylTest {};

// At namespace scope because a progress frame is a plain function pointer, so the lambda that
// fills the list cannot capture anything.
std::vector<float> progressSeen;

TEST_F(CodeTables, EveryEntryToTheEndOfTheFileIsHandedOverAndTheEngineKeepsTheAnnouncedOnes) {
  // The header announces 1000 entries but 1200 follow: the engine table is sized by the header,
  // while the entries are handed over as far as the file goes.
  writeFinalScratchTable(1000, 1200);
  LoadFinalScratchCodes();
  EXPECT_EQ(engine.callsTo({"dsp_fs_initCodes"}), QStringList{"dsp_fs_initCodes(0, 1000)"});
  const QStringList adds = engine.callsTo({"dsp_fs_addCode"});
  ASSERT_EQ(adds.size(), 1200);
  // Entry i holds i, 7 * i and 10 * i, so the last one shows 1199, 8393 and 11990 behind the code
  // type 0 and its index 1199.
  EXPECT_EQ(adds[1199], "dsp_fs_addCode(0, 1199, 1199, 8393, 11990)");
  EXPECT_EQ(engine.codeTables[0].size(), 1000u);
  EXPECT_TRUE(prompts.asked().empty());
  EXPECT_EQ(loadingProgress, 0.0f);
}

TEST_F(CodeTables, EachLayoutReadsItsFieldsLittleEndian) {
  // The FinalScratch codes are two 16-bit halves, low byte first.
  writeWithPython("finalscratch_binary.dat",
                  "struct.pack('<4I',123,456,0,1)+bytes([0x34,0x12,0x78,0x56])+struct.pack('<I',4242)");
  // 32-bit fields above the signed range are handed over as their signed value.
  writeTable("virtualdj_binary.dat", 123, 456, 1, 1, 1, "3I", "(0xFFFFFFFF, 2, 3)");
  writeTable("ssl_binary.dat", 123, 457, 2, 1, 1, "2I", "(77, 88)");
  writeTable("mixvibes_binary.dat", 123, 456, 5, 1, 1, "2I", "(5, 6)");
  writeTable("traktorscratch_binary.dat", 123, 456, 6, 1, 1, "3I", "(9, 10, 11)");
  // The kinds without a table, 1 and 4, are left out. Kinds 2 and 3 show up as code types 1 and 2,
  // the others under their own number.
  for (int kind : {0, 2, 3, 5, 6}) loadCodeTableOf(kind);
  EXPECT_EQ(engine.callsTo({"dsp_fs_addCode"}),
            (QStringList{"dsp_fs_addCode(0, 0, 4660, 22136, 4242)", "dsp_fs_addCode(1, 0, -1, 2, 3)",
                         "dsp_fs_addCode(2, 0, 77, 0, 88)", "dsp_fs_addCode(5, 0, 5, 0, 6)",
                         "dsp_fs_addCode(6, 0, 9, 10, 11)"}));
  EXPECT_EQ(engine.codeTables[0][0], (std::array<int, 3>{0x1234, 0x5678, 4242}));
  EXPECT_TRUE(prompts.asked().empty());
}

TEST_F(CodeTables, AWrongMarkOrKindIsReportedOnceARunWithAForcedLogLine) {
  struct Case {
    const char* file;
    quint32 mark2, kind;
    void (*load)();
    const char* title;
    const char* logText;
  };
  // The first and last rows fail on the second mark; the middle one carries good marks but the
  // kind 1 in a table that must say 0.
  const Case cases[] = {
      {"ssl_binary.dat", 456, 2, LoadSSLCodes, "SSL TimeCode outdated", "SSL Timecode outdated. Possible error message: "},
      {"finalscratch_binary.dat", 456, 1, LoadFinalScratchCodes, "FinalScratch TimeCode outdated",
       "FinalScratch Timecode outdated. Possible error message: "},
      {"traktorscratch_binary.dat", 999, 6, LoadTraktorScratchCodes, "TS TimeCode outdated",
       "TS Timecode outdated. Possible error message: "},
  };
  logAll = false;  // the line must reach log.txt on its own force
  settings.timecodeDownloadAddress = "https://timecodes.example.org/";
  for (const Case& c : cases) {
    writeTable(c.file, 123, c.mark2, c.kind, 1, 1, "2I", "(1, 2)");
    c.load();
    c.load();
  }
  ASSERT_EQ(prompts.asked().size(), 3u) << questions().join(" | ").toStdString();
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(prompts.asked()[i].caption, cases[i].title);
    EXPECT_NE(prompts.asked()[i].text.find("timecode file is probably outdated.\r\nPlease download the latest timecode "
                                           "file from https://timecodes.example.org/"),
              std::string::npos);
    EXPECT_TRUE(logTexts().contains(cases[i].logText)) << logTexts().join(" | ").toStdString();
  }
  EXPECT_TRUE(engine.callsTo({"dsp_fs_initCodes", "dsp_fs_addCode"}).isEmpty());

  // The right second mark of the SSL file is its own.
  codeTableLoaded.fill(false);
  writeTable("ssl_binary.dat", 123, 457, 2, 1, 1, "2I", "(1, 2)");
  LoadSSLCodes();
  EXPECT_EQ(engine.callsTo({"dsp_fs_initCodes"}), QStringList{"dsp_fs_initCodes(2, 1)"});
  EXPECT_EQ(prompts.asked().size(), 3u);
}

TEST_F(CodeTables, ACountTheFileCannotHoldIsRejectedBeforeTheEngineSizesATable) {
  // Ten entries of 8 bytes follow the header, so 11 is the smallest count that does not fit. The
  // two large counts are negative as signed 32-bit numbers, which would slip past a signed
  // comparison with the file size.
  for (quint64 count : {quint64{11}, quint64{0x80000000}, quint64{0xFFFFFFFF}}) {
    codeTableLoaded.fill(false);
    writeFinalScratchTable(0, 10);
    writeWithPython("finalscratch_binary.dat",
                    QStringLiteral("struct.pack('<4I',123,456,0,%1)+b'\\0'*80").arg(count));
    LoadFinalScratchCodes();
    EXPECT_TRUE(engine.takeLog().isEmpty()) << count;
  }
  EXPECT_EQ(prompts.asked().size(), 3u);
}

// A table claiming 2^31 + 16 entries in a sparse 24 GiB file, and a FIFO in a table's place:
// refused at once with a logged line, no table sized in the engine and no question asked.
TEST_F(CodeTables, ASpecialFileOrOneBeyondTheBoundIsRefusedUnreadWithALoggedLine) {
  logAll = false;
  const QString sparse = programFolder + QStringLiteral("/virtualdj_binary.dat");
  writeWithPython("virtualdj_binary.dat", QStringLiteral("struct.pack('<4I',123,456,1,%1)").arg(quint64{0x80000010}));
  ASSERT_TRUE(QFile::resize(sparse, qint64{24} << 30));
  const QString fifo = programFolder + QStringLiteral("/ssl_binary.dat");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);  // no writer: an open would wait for good
  QElapsedTimer took;
  took.start();
  LoadVirtualDJCodes();
  LoadSSLCodes();
  EXPECT_LT(took.elapsed(), 5000);
  EXPECT_TRUE(engine.callsTo({"dsp_fs_initCodes", "dsp_fs_addCode"}).isEmpty());
  EXPECT_TRUE(prompts.asked().empty()) << questions().join(" | ").toStdString();
  const QString log = logTexts().join(u'\n');
  EXPECT_TRUE(log.contains(QStringLiteral("Timecode table ") + sparse + QStringLiteral(" not read: larger than")))
      << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("Timecode table ") + fifo + QStringLiteral(" not read: not a regular file")))
      << log.toStdString();
  QFile::remove(sparse);
  QFile::remove(fifo);
}

// The fraction of a load cannot be worked out from a count of 0, yet 3000 entries follow and
// progress steps still run. The load must finish with the fraction back at 0.
TEST_F(CodeTables, ACountOfZeroEndsWithoutProgressFaults) {
  SimulatedExactClock stepping(0.0, 1.0);  // every reading one ms on
  ScopedExactClock scoped(stepping);
  writeTable("mixvibes_binary.dat", 123, 456, 5, 0, 3000, "2I", "(i, i)");
  LoadMixVibesCodes();
  EXPECT_EQ(engine.callsTo({"dsp_fs_initCodes"}), QStringList{"dsp_fs_initCodes(5, 0)"});
  EXPECT_EQ(engine.callsTo({"dsp_fs_addCode"}).size(), 3000);
  EXPECT_GT(frames, 0);
  EXPECT_EQ(loadingProgress, 0.0f);
}

TEST_F(CodeTables, ProgressStepsAreRationedByTimeAndCount) {
  progressSeen.clear();
  setCodeTableFrame([] {
    ++frames;
    progressSeen.push_back(loadingProgress);
  });
  SimulatedExactClock stepping(0.0, 1.0);
  ScopedExactClock scoped(stepping);
  writeFinalScratchTable(20000, 20000);
  LoadFinalScratchCodes();
  // A step takes more than 200 entries and more than 20 ms (21 readings of the clock).
  ASSERT_GE(frames, 5);
  EXPECT_LE(frames, 20000 / 200);
  EXPECT_TRUE(std::is_sorted(progressSeen.begin(), progressSeen.end()));
  EXPECT_GT(progressSeen.back(), 0.5f);
  EXPECT_EQ(loadingProgress, 0.0f);
}

// The first call finds no file yet still sets flag 1, so the table written afterwards is not read
// and the engine gets no call.
TEST_F(CodeTables, AMissingFileIsSilentAndATableIsTriedOnceARun) {
  LoadVirtualDJCodes();
  writeTable("virtualdj_binary.dat", 123, 456, 1, 1, 1, "3I", "(1, 2, 3)");
  LoadVirtualDJCodes();
  EXPECT_TRUE(engine.log.isEmpty());
  EXPECT_TRUE(prompts.asked().empty());
  EXPECT_EQ(loadingProgress, 0.0f);
  EXPECT_TRUE(codeTableLoaded[1]);
}

// The shipped table of the program's own timecode, read against the decoder's rules: every
// frame of the code's 999999 ms once, each word with its sync, its frame number, its three
// parity bits and an even parity over all 32 bits, at 16 peaks of 0.3846 ms a frame (1/48 ms).
TEST(OwnTimecodeTable, TheShippedFileHoldsEveryFrameOfTheCodeAtItsPlaceAndTheKindIsOffered) {
  QFile file(QString::fromUtf8(TNV_BIN_PATH("/turnovavc.dat")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the build wrote no turnovavc.dat into the program folder";
  const QByteArray bytes = file.readAll();
  ASSERT_GE(bytes.size(), kCodeTableHeaderBytes);
  const auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
  EXPECT_EQ(u32(0), 123u);
  EXPECT_EQ(u32(4), 456u);
  EXPECT_EQ(u32(8), 4u);
  constexpr double kMsPerPeak = 0.38461538461538464;
  // 999999 / (16 * 0.384615...) = 162499.84, rounded up to 162500 frames, which makes the file 16
  // + 8 * 162500 = 1300016 bytes.
  const auto frames = static_cast<quint32>(std::ceil(999999 / (16 * kMsPerPeak)));
  ASSERT_EQ(u32(12), frames);
  ASSERT_EQ(bytes.size(), kCodeTableHeaderBytes + 8 * static_cast<qsizetype>(frames));
  std::vector<bool> seen(frames);
  int faults = 0;
  for (quint32 i = 0; i < frames && faults < 5; ++i) {
    const quint32 word = u32(kCodeTableHeaderBytes + 8 * i);
    const auto position = static_cast<qint32>(u32(kCodeTableHeaderBytes + 8 * i + 4));
    // Frame bit f counts from the top of a 16-bit half: ch0(0) is bit 31 of the word, ch1(0) is
    // bit 15.
    const auto ch0 = [&](int f) { return int(word >> (31 - f) & 1); };
    const auto ch1 = [&](int f) { return int(word >> (15 - f) & 1); };
    // The number has 19 bits, the high 12 from ch0 bits 4 to 15 and the low 7 from ch1 bits 0 to
    // 6.
    quint32 n = 0;
    for (int f = 4; f < 16; ++f) n = n << 1 | quint32(ch0(f));
    for (int f = 0; f < 7; ++f) n = n << 1 | quint32(ch1(f));
    // The three parities cover the number's upper 11 bits (data), its lower 8 (last) and all 19;
    // they are compared with ch1 bits 8, 13 and 7.
    int data = 0, last = ch0(15);
    for (int f = 4; f <= 14; ++f) data ^= ch0(f);
    for (int f = 0; f <= 6; ++f) last ^= ch1(f);
    const bool sync = ch0(0) && ch0(1) && ch0(2) && !ch0(3) && ch1(9) && ch1(10) && ch1(11) && !ch1(12);
    const bool parity = std::popcount(word) % 2 == 0 && ch1(7) == std::popcount(n) % 2 && ch1(8) == data && ch1(13) == last;
    // The range test must come first, as 19 bits reach 524287 and seen has 162500 places. Frame 1
    // belongs at 16 * 0.3846 * 48 = 295.38, so 295; frame 13 at exactly 3840.
    const bool placed = n < frames && !seen[n] && position == std::lround(16.0 * n * kMsPerPeak * 48);
    if (!(sync && parity && placed)) {
      ADD_FAILURE() << "entry " << i << ": word " << std::hex << word << std::dec << " frame " << n << " at " << position;
      ++faults;
    }
    if (n < frames) seen[n] = true;
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), static_cast<long>(frames));

  // The lookup goes by the global programFolder, so it is pointed at the build's folder and put
  // back for later tests; EXPECT rather than ASSERT makes sure the restoring line is reached.
  const QString saved = programFolder;
  programFolder = QString::fromUtf8(TNV_BIN_DIR);
  EXPECT_TRUE(hasTimecodeData(*timecodeKindInfo(static_cast<int>(TimecodeKind::Turnova))));
  programFolder = saved;
}

// In debug mode the FinalScratch loader makes no engine call at all, not even to size a table; the
// SSL table loads as usual.
TEST_F(CodeTables, DebugRunsLeaveTheFinalScratchTableEmptyOnly) {
  debugMode = true;
  writeFinalScratchTable(100, 100);
  writeTable("ssl_binary.dat", 123, 457, 2, 1, 1, "2I", "(1, 2)");
  LoadFinalScratchCodes();
  LoadSSLCodes();
  EXPECT_EQ(engine.log, (QStringList{"dsp_fs_initCodes(2, 1)", "dsp_fs_addCode(2, 0, 1, 0, 2)"}));
  EXPECT_EQ(frames, 0);
}

}  // namespace
}  // namespace turnova::testing
