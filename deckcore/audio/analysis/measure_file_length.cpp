/*
 * Gives a decoded file's length in frames or a CD's track lengths in milliseconds, the caller
 * choosing by passing null or a track array.
 */
#include "audio/analysis/measure_file_length.h"

#include <string>

#include "utils/modules/AudioDecoder/AudioDecoder.h"
#include "platform/cd/cd_drive.h"

namespace deckcore {
namespace {

// 44100 frames a second of two 16-bit samples: 44100 * 4.
constexpr double kCdBytesPerSecond = 176400.0;
constexpr const char* kDefaultDrive = "/dev/cdrom";

void measureCdTracks(const std::string& path, int* lengths, int* count) {
  *count = 0;
  tnv::platform::CdDrive drive;
  if (!drive.open(path.empty() ? std::string(kDefaultDrive) : path)) return;
  int n = 0;
  for (int track = drive.firstTrack(); track <= drive.lastTrack() && n < kMaxCdTracks; ++track) {
    const int32_t start = drive.trackStart(track), end = drive.trackEnd(track);
    // A track with a negative start, or an end not past it, keeps its slot with length 0, so later
    // tracks stay in order.
    const int32_t sectors = start >= 0 && end > start ? end - start : 0;
    const float seconds = static_cast<float>(sectors * double(tnv::platform::CdDrive::kSectorBytes) / kCdBytesPerSecond);
    lengths[n++] = static_cast<int>(seconds * 1000.0f);
  }
  *count = n;
}

}  // namespace

int measureFileLength(const std::string& text, int* trackLengths, int* trackCount) {
  if (trackLengths) {
    int count = 0;
    measureCdTracks(text, trackLengths, &count);
    if (trackCount) *trackCount = count;
    // The result is 1 even when no drive opens; the count, then 0, tells.
    return 1;
  }
  if (text.empty()) return 0;
  AudioDecoder decoder;
  if (decoder.open(text, true, 0) != 0) return 0;
  const int frames = static_cast<int>(decoder.getLength());
  decoder.close();
  return frames;
}

}  // namespace deckcore
