// Writes turnovavc.dat, the code table of the program's own timecode, into the program folder
// at build time: every frame of the code's length with its 32 bits and its place on the record.
// A deck offers the timecode only when this file is there; its decoder reads the place from the
// frame number itself, so the table is made from the same definition the tests' signal plays.
#include <cmath>
#include <cstdio>

#include "timecode_generator.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <turnovavc.dat>\n", argv[0]);
    return 2;
  }
  constexpr int kOwnTimecode = 4;
  constexpr double kCodeLengthMs = 999999;  // the decoder's code length for this timecode
  const tnv::timecode::TimecodeGenerator code(kOwnTimecode);
  const auto frames = static_cast<std::int64_t>(std::ceil(kCodeLengthMs / (16 * code.msPerPeak())));
  const auto entries = code.ownFrameWords(frames);
  if (entries.size() != static_cast<std::size_t>(frames) || !code.writeTableFile(argv[1], entries)) {
    std::fprintf(stderr, "%s: could not write %s\n", argv[0], argv[1]);
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}
