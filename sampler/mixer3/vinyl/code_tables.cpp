#include "vinyl/code_tables.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include <unistd.h>

#include "decks/deck_engine.h"
#include "platform/forms/prompter.h"
#include "platform/system/regular_file.h"
#include "shell/exact_time.h"
#include "shell/file_utils.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/main_loop.h"
#include "shell/settings.h"
#include "shell/switches.h"
#include "vinyl/timecode_kind.h"

namespace turnova {
namespace {

enum class EntryLayout { TwoCodes16, TwoCodes32, OneCode32 };

struct TableFile {
  int slot;  // in codeTableLoaded
  CodeTable table;
  const char* fileName;
  std::uint32_t secondMark;
  EntryLayout layout;
  // Progress steps: at most one per this many ms and entries.
  double stepMs;
  int stepEntries;
  const char* shortName;  // in the outdated message and log line
  // The VirtualDJ loader reports any failure to read its file as an outdated file.
  bool readFailureIsOutdated;
};

constexpr std::uint32_t kFirstMark = 123;

const TableFile kFinalScratch{0, CodeTable::FinalScratch, "finalscratch_binary.dat", 456, EntryLayout::TwoCodes16,
                              20, 200, "FinalScratch", false};
const TableFile kVirtualDJ{1, CodeTable::VirtualDJ, "virtualdj_binary.dat", 456, EntryLayout::TwoCodes32, 20, 200,
                           "VirtualDJ", true};
const TableFile kSSL{2, CodeTable::SeratoScratchLive, "ssl_binary.dat", 457, EntryLayout::OneCode32, 30, 500, "SSL",
                     false};
const TableFile kMixVibes{3, CodeTable::MixVibes, "mixvibes_binary.dat", 456, EntryLayout::OneCode32, 30, 500,
                          "MixVibes", false};
const TableFile kTraktorScratch{4, CodeTable::TraktorScratch, "traktorscratch_binary.dat", 456,
                                EntryLayout::TwoCodes32, 30, 500, "TS", false};

CodeTableFrame progressFrame = nullptr;

int entryBytes(EntryLayout layout) { return layout == EntryLayout::TwoCodes32 ? 12 : 8; }

// A timecode's table maps each code word of a record side to its place: a 20-bit code gives about
// a million entries, so 2^24 leaves room for any record while the engine's table stays bounded.
constexpr std::int64_t kMaxCodeTableEntries = std::int64_t{1} << 24;

void reportOutdated(const TableFile& f, const QString& description) {
  const QString where = settings.timecodeDownloadAddress.trimmed();
  const QString advice = where.isEmpty() ? QStringLiteral("Please download the latest timecode file.")
                                         : QStringLiteral("Please download the latest timecode file from ") + where;
  const QString name = QString::fromLatin1(f.shortName);
  tnv::platform::prompter().message(
      (QStringLiteral("Your ") + name + QStringLiteral(" timecode file is probably outdated.\r\n") + advice)
          .toStdString(),
      (name + QStringLiteral(" TimeCode outdated")).toStdString(), tnv::platform::PromptButtons::Ok,
      tnv::platform::PromptIcon::Critical);
  writeLog(name + QStringLiteral(" Timecode outdated. Possible error message: ") + description, true);
}

// A file the loader could not open or read: reported by name and reason, or as outdated.
void reportUnreadable(const TableFile& f, const QFile& file) {
  if (f.readFailureIsOutdated) return reportOutdated(f, file.errorString());
  writeLog(QStringLiteral("Could not read ") + file.fileName() + QStringLiteral(": ") + file.errorString(), true);
}

std::uint32_t u32(const char* p) { return qFromLittleEndian<std::uint32_t>(p); }
std::uint16_t u16(const char* p) { return qFromLittleEndian<std::uint16_t>(p); }

void loadTable(const TableFile& f) {
  bool& tried = codeTableLoaded[static_cast<size_t>(f.slot)];
  if (tried) return;
  tried = true;

  double lastStepMs = std::round(exactTimeMs());
  std::int64_t lastStepCount = 0;

  const QString path = programFolder + u'/' + QString::fromLatin1(f.fileName);
  if (!fileExists(path)) {
    loadingProgress = 0.0f;
    return;
  }
  // Only a regular file within the bound is read: a FIFO or a device would stall the reader,
  // and a larger file would hold the interface for minutes.
  const int bytes = entryBytes(f.layout);
  std::string why;
  const int fd = tnv::platform::openRegularFile(QFile::encodeName(path).toStdString(),
                                                kCodeTableHeaderBytes + kMaxCodeTableEntries * bytes, nullptr, &why);
  if (fd < 0) {
    loadingProgress = 0.0f;
    writeLog(QStringLiteral("Timecode table ") + path + QStringLiteral(" not read: ") + QString::fromStdString(why), true);
    return;
  }
  QFile file(path);
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return reportUnreadable(f, file);
  }

  // A mark is read only when the one before it matched.
  char header[kCodeTableHeaderBytes];
  const qint64 got = file.read(header, sizeof header);
  if (got < 0) return reportUnreadable(f, file);
  const auto field = [&](int i) -> std::optional<std::uint32_t> {
    if (got < (i + 1) * 4) return std::nullopt;
    return u32(header + i * 4);
  };
  if (field(0) != kFirstMark || field(1) != f.secondMark || field(2) != static_cast<std::uint32_t>(f.table))
    return reportOutdated(f, QString());
  if (!field(3)) return reportOutdated(f, QString());

  // The count sizes the engine's table: never more than the file can hold (nor than the bound
  // the file's size is held to).
  const std::int64_t count = *field(3);
  const std::int64_t fits = (file.size() - kCodeTableHeaderBytes) / bytes;
  if (count > fits)
    return reportOutdated(f, QStringLiteral("the header announces %1 entries where the file holds %2")
                                 .arg(count)
                                 .arg(fits));

  // The FinalScratch table stays empty in debug runs; its file is still read through.
  const bool handOver = !(debugMode && f.table == CodeTable::FinalScratch);
  const int table = static_cast<int>(f.table);
  DeckEngine& engine = deckEngine();
  if (handOver) engine.dsp_fs_initCodes(table, static_cast<int>(count));

  // Entries run to the end of the file, also past the count (the engine keeps the first ones);
  // a part entry at the very end is dropped.
  constexpr int kEntriesPerRead = 4096;
  constexpr int kEntriesPerClockReading = 64;
  QByteArray chunk;
  std::int64_t index = 0;
  for (;;) {
    chunk = file.read(static_cast<qint64>(bytes) * kEntriesPerRead);
    if (chunk.isEmpty()) break;
    const char* p = chunk.constData();
    const char* end = p + (chunk.size() / bytes) * bytes;
    for (; p < end; p += bytes) {
      int a = 0, b = 0, position = 0;
      switch (f.layout) {
        case EntryLayout::TwoCodes16:
          a = u16(p);
          b = u16(p + 2);
          position = static_cast<std::int32_t>(u32(p + 4));
          break;
        case EntryLayout::TwoCodes32:
          a = static_cast<std::int32_t>(u32(p));
          b = static_cast<std::int32_t>(u32(p + 4));
          position = static_cast<std::int32_t>(u32(p + 8));
          break;
        case EntryLayout::OneCode32:
          a = static_cast<std::int32_t>(u32(p));
          position = static_cast<std::int32_t>(u32(p + 4));
          break;
      }
      if (!handOver) continue;
      engine.dsp_fs_addCode(table, static_cast<int>(index), a, b, position);
      ++index;
      // The clock is read every so many entries: a reading costs as much as handing over an entry.
      if (index - lastStepCount > f.stepEntries && index % kEntriesPerClockReading == 0) {
        const double now = exactTimeMs();
        if (now - lastStepMs > f.stepMs) {
          lastStepMs = std::round(now);
          lastStepCount = index;
          progressFrame ? progressFrame() : ProgEvents(false);
          loadingProgress = count > 0 ? static_cast<float>(std::min<double>(1.0, double(index) / double(count))) : 0.0f;
        }
      }
    }
    if (chunk.size() % bytes != 0) break;
  }
  const bool failed = file.error() != QFileDevice::NoError;
  loadingProgress = 0.0f;
  if (failed) reportUnreadable(f, file);
}

}  // namespace

void LoadFinalScratchCodes() { loadTable(kFinalScratch); }
void LoadVirtualDJCodes() { loadTable(kVirtualDJ); }
void LoadSSLCodes() { loadTable(kSSL); }
void LoadMixVibesCodes() { loadTable(kMixVibes); }
void LoadTraktorScratchCodes() { loadTable(kTraktorScratch); }

void loadCodeTableOf(int kind) {
  const std::optional<CodeTable> table = codeTableOf(kind);
  if (!table) return;
  switch (*table) {
    case CodeTable::FinalScratch: return LoadFinalScratchCodes();
    case CodeTable::VirtualDJ: return LoadVirtualDJCodes();
    case CodeTable::SeratoScratchLive: return LoadSSLCodes();
    case CodeTable::MixVibes: return LoadMixVibesCodes();
    case CodeTable::TraktorScratch: return LoadTraktorScratchCodes();
  }
}

void setCodeTableFrame(CodeTableFrame frame) { progressFrame = frame; }

}  // namespace turnova
