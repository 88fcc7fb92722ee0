/*
 * Reads a disc's tracks through the drive layer, turns them into rows of minute, second and frame,
 * and derives the CD-database id from those rows. readCdToc drives the rest: it shifts logical
 * sectors by the pregap, hands the starts to buildCdToc and the rows to cdDiscId, and fills its
 * outputs only once each position has been read. The cache folder is process-wide state behind one
 * mutex.
 */
#include "library/sources/cd_toc.h"

#include <cstdio>
#include <mutex>

#include "platform/cd/cd_drive.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace deckcore {
namespace {

constexpr int32_t kPregapFrames = 150;  // logical sector 0 lies 2 seconds into the disc

// A minute holds 4500 frames and a second 75: 15762 frames give minute 3, second 30 and frame 12.
CdTocEntry entryAt(int32_t frames) {
  CdTocEntry e;
  e.frame = frames % 75;
  e.second = (frames / 75) % 60;
  e.minute = frames / 4500;
  e.offset = frames;
  return e;
}

int digitSum(int value) {
  int sum = 0;
  for (; value > 0; value /= 10) sum += value % 10;
  return sum;
}

std::mutex cacheFolderLock;
std::string cacheFolder;

}  // namespace

std::vector<CdTocEntry> buildCdToc(const std::vector<int32_t>& trackStarts, int32_t lastTrackLength) {
  std::vector<CdTocEntry> table;
  for (int32_t start : trackStarts) table.push_back(entryAt(start));
  if (!table.empty()) table.push_back(entryAt(trackStarts.back() + lastTrackLength + 1));
  return table;
}

// Starts at 2, 210 and 420 seconds have digit sums 2, 3 and 6, so the checksum is 11 (0b); a
// lead-out at 670 seconds leaves 668 of playing time (029c); with three tracks the id is 0b029c03.
// A table without a track and a lead-out row has no id.
std::string cdDiscId(const std::vector<CdTocEntry>& table) {
  if (table.size() < 2) return {};
  const size_t n = table.size() - 1;
  int checksum = 0;
  for (size_t t = 0; t < n; ++t) checksum += digitSum(table[t].minute * 60 + table[t].second);
  const CdTocEntry& first = table.front();
  const CdTocEntry& leadOut = table.back();
  const int playingTime = (leadOut.minute - first.minute) * 60 + leadOut.second - first.second;
  char id[32];
  std::snprintf(id, sizeof id, "%02x%04x%02x", unsigned(checksum % 255), unsigned(playingTime) & 0xffffu,
                unsigned(n) & 0xffu);
  return id;
}

int readCdToc(std::string_view drive, std::string& discId, std::vector<CdTocEntry>* table) {
  std::string device(drive);
  while (device.size() > 1 && device.back() == '/') device.pop_back();
  tnv::platform::CdDrive cd;
  if (device.empty() || !cd.open(device)) return -1;
  const int first = cd.firstTrack();
  const int last = cd.lastTrack();
  const int32_t leadOut = cd.leadOut();
  if (first < 1 || last < first || leadOut < 0) return -1;
  std::vector<int32_t> starts;
  for (int t = first; t <= last; ++t) {
    const int32_t start = cd.trackStart(t);
    if (start < 0) return -1;
    starts.push_back(start + kPregapFrames);
  }
  // The last track's length as a drive reports it ends one frame before the lead-out.
  std::vector<CdTocEntry> rows = buildCdToc(starts, leadOut + kPregapFrames - starts.back() - 1);
  discId = cdDiscId(rows);
  const int n = static_cast<int>(starts.size());
  if (table) table->swap(rows);
  return n;
}

std::string cdTrackDrive(std::string_view trackPath) {
  const size_t slash = trackPath.find_last_of('/');
  return slash == std::string_view::npos ? std::string() : std::string(trackPath.substr(0, slash));
}

// The last six characters are taken as two digits and a four-character ending, which is not itself
// compared with ".cda"; a path too short for that gives 0.
int cdTrackNumber(std::string_view trackPath) {
  if (trackPath.size() < 6) return 0;
  const std::string_view digits = trackPath.substr(trackPath.size() - 6, 2);
  // "k7" reads as 0, as a leading letter stops the number.
  return toInt(digits);
}

std::string cddbCacheFolder() {
  std::lock_guard guard(cacheFolderLock);
  return cacheFolder;
}

void setCddbCacheFolder(const std::string& folder) {
  std::lock_guard guard(cacheFolderLock);
  cacheFolder = folder;
}

}  // namespace deckcore
