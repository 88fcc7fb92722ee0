// Audio-CD tracks by raw sector reads. A track is the virtual file TrackNN.cda under the
// drive's root, which is its device path or a disc image; the track number is the number the
// file name ends in, checked against the disc. With two tracks open (two decks on one disc)
// each sector read also reads up to 10 s ahead, so the drive does not seek at every sector.
#include <algorithm>
#include <cstring>
#include <vector>

#include "DecoderBackend.h"
#include "platform/cd/cd_drive.h"
#include "utils/text.h"

namespace deckcore {
namespace {

using tnv::platform::CdDrive;

constexpr int kMaxReadErrors = 5;
constexpr int kSamplesPerSector = CdDrive::kFramesPerSector * 2;
constexpr int kReadAheadSectors = 750;  // 10 s

// "…/Track05.cda" → ("…", 5); false when the path is no .cda file ending in a number.
bool splitTrackPath(const std::string& path, std::string& root, int& track) {
  if (path.size() < 4 || toLower(std::string_view(path).substr(path.size() - 4)) != ".cda")
    return false;
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos || path.size() < slash + 6) return false;
  const size_t end = path.size() - 4;  // before ".cda"
  size_t begin = end;
  while (begin > slash + 1 && path[begin - 1] >= '0' && path[begin - 1] <= '9') --begin;
  if (begin == end || end - begin > 3) return false;
  root = path.substr(0, slash);
  track = std::stoi(path.substr(begin, end - begin));
  return true;
}

class CdTrackBackend : public DecoderBackend {
 public:
  ~CdTrackBackend() override {
    if (counted_) openCdTrackCount.fetch_sub(1, std::memory_order_relaxed);
  }

  DecoderKind kind() const override { return kDecoderCdTrack; }

  int32_t open(const std::string& path, bool, int32_t cdTrack, AudioDecoder::StreamInfo& info) override {
    // A .cda path names its track; any other path is a drive root whose track cdTrack is.
    std::string root = path;
    int track = cdTrack;
    if (!splitTrackPath(path, root, track) && cdTrack < 1) return -1;
    if (!drive_.open(root)) return -1;
    if (!drive_.isAudioTrack(track)) return -2;
    first_ = drive_.trackStart(track);
    end_ = drive_.trackEnd(track);
    if (first_ < 0 || end_ <= first_) return -2;
    current_ = first_;
    counted_ = true;
    openCdTrackCount.fetch_add(1, std::memory_order_relaxed);
    info.sampleRate = 44100;
    info.channels = 2;
    info.bitsPerSample = 16;
    info.length = uint32_t(end_ - first_) * CdDrive::kFramesPerSector;
    return 0;
  }

  int32_t read(int32_t, uint8_t* buffer) override {
    if (aheadLeft_ > 0) {
      const size_t n = std::min<size_t>(aheadLeft_, 1024);
      std::memcpy(buffer, ahead_.data() + aheadOffset_, n * 2);
      aheadOffset_ += n;
      aheadLeft_ -= n;
      return int32_t(n * 2);
    }
    if (current_ >= end_) return -1;
    if (!drive_.readSectors(current_, buffer, 1)) return ++errors_ <= kMaxReadErrors ? 0 : -1;
    ++current_;
    if (openCdTrackCount.load(std::memory_order_relaxed) > 1) {
      ensureReadAhead();
      const int sectors = std::min<int>(kReadAheadSectors, end_ - current_);
      for (int i = 0; i < sectors; ++i) {
        if (!drive_.readSectors(current_, ahead_.data() + aheadLeft_, 1)) {
          ++errors_;
          break;
        }
        ++current_;
        aheadLeft_ += kSamplesPerSector;
      }
    }
    return CdDrive::kSectorBytes;
  }

  void seek(uint32_t frame) override {
    aheadOffset_ = 0;
    aheadLeft_ = 0;
    const int64_t sector = std::min<int64_t>(first_ + int64_t(frame) / CdDrive::kFramesPerSector, end_);
    const int remainder = int(frame - uint32_t(sector - first_) * CdDrive::kFramesPerSector);
    current_ = int32_t(sector);
    if (remainder == 0 || current_ >= end_) return;
    // Start inside the sector: read it ahead and skip the frames before the target.
    ensureReadAhead();
    if (!drive_.readSectors(current_, ahead_.data(), 1)) return;
    ++current_;
    aheadOffset_ = size_t(remainder) * 2;
    aheadLeft_ = size_t(kSamplesPerSector - remainder * 2);
  }

 private:
  void ensureReadAhead() {
    aheadOffset_ = 0;
    aheadLeft_ = 0;
    ahead_.resize(size_t(kReadAheadSectors) * kSamplesPerSector);
  }

  CdDrive drive_;
  bool counted_ = false;
  int32_t first_ = 0;
  int32_t end_ = 0;
  int32_t current_ = 0;
  int errors_ = 0;
  std::vector<int16_t> ahead_;
  size_t aheadOffset_ = 0;  // samples
  size_t aheadLeft_ = 0;
};

}  // namespace

std::unique_ptr<DecoderBackend> makeCdTrackBackend() { return std::make_unique<CdTrackBackend>(); }

}  // namespace deckcore
