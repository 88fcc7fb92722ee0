#pragma once
// Length of an audio file, or the track lengths of an audio CD: the body of the export
// getLengthMsFromFile.
//
// Despite the export's name, a file's length comes back in frames (at the file's own rate;
// 0 when it cannot be decoded), while CD track lengths are filled in milliseconds and the
// result is then 1. Callers rely on both forms.
#include <string>

namespace deckcore {

constexpr int kMaxCdTracks = 100;

// Without trackLengths: the file's exact length in frames. With trackLengths (room for
// kMaxCdTracks): path names an audio-CD drive's device or a .cue image (empty: the default
// drive); *trackCount receives the number of tracks (0 when none can be read, at most
// kMaxCdTracks) and trackLengths their lengths in ms; result 1.
int measureFileLength(const std::string& path, int* trackLengths, int* trackCount);

}  // namespace deckcore
