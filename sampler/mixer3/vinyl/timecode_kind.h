#pragma once
// The timecodes a deck can follow, by the number the options dialog and the deck menus show in
// front of their names and the settings store (defaultVinyl). Kinds 4 and above all use the
// code-table decoder with their own number as its code type.
#include <optional>

namespace turnova {

enum class TimecodeKind : int {
  FinalScratch = 0,
  MsPinky = 1,  // also shown as "Zorb"; the only kind the second decoder serves
  VirtualDJ = 2,
  SeratoScratchLive = 3,
  Turnova = 4,
  MixVibes = 5,
  TraktorScratch = 6,
};

// The timecode data files of the program folder, each with the kind it makes available and
// the entry the options dialog offers for it, in the order the dialog lists them.
struct TimecodeDataFile {
  const char* file;
  int kind;
  const char* entry;
};
inline constexpr TimecodeDataFile kTimecodeDataFiles[] = {
    {"finalscratch_binary.dat", 0, "0 - FinalScratch"},
    {"MsPinky.dat", 1, "1 - MsPinky"},
    {"Zorb.dat", 1, "1 - Zorb"},
    {"virtualdj_binary.dat", 2, "2 - VirtualDJ"},
    {"ssl_binary.dat", 3, "3 - Serato Scratch Live"},
    {"turnovavc.dat", 4, "4 - Turnova Timecode"},
    {"mixvibes_binary.dat", 5, "5 - MixVibes Timecode"},
    {"traktorscratch_binary.dat", 6, "6 - Traktor Scratch Timecode"},
};

// The engine's two decoders of a deck, as dsp_asio_setFinalScratchInput numbers them.
enum class TimecodeDecoder : int { FinalScratch = 0, MsPinky = 1 };
// The same decoders as dsp_asio_setPlayerParameter's kinds.
inline constexpr int kFinalScratchParameters = 2;
inline constexpr int kMsPinkyParameters = 3;

// The engine code tables filled from the program folder's table files.
enum class CodeTable : int { FinalScratch = 0, VirtualDJ = 1, SeratoScratchLive = 2, MixVibes = 5, TraktorScratch = 6 };

constexpr TimecodeDecoder decoderOf(int kind) {
  return kind == static_cast<int>(TimecodeKind::MsPinky) ? TimecodeDecoder::MsPinky : TimecodeDecoder::FinalScratch;
}

// The code-table decoder's code type (its parameter 20); none for the MsPinky decoder.
constexpr std::optional<int> codeTypeOf(int kind) {
  switch (kind) {
    case static_cast<int>(TimecodeKind::FinalScratch): return 0;
    case static_cast<int>(TimecodeKind::MsPinky): return std::nullopt;
    case static_cast<int>(TimecodeKind::VirtualDJ): return 1;
    case static_cast<int>(TimecodeKind::SeratoScratchLive): return 2;
    default: return kind;
  }
}

// The code table a kind needs; none for MsPinky and the program's own timecode.
constexpr std::optional<CodeTable> codeTableOf(int kind) {
  switch (kind) {
    case static_cast<int>(TimecodeKind::FinalScratch): return CodeTable::FinalScratch;
    case static_cast<int>(TimecodeKind::VirtualDJ): return CodeTable::VirtualDJ;
    case static_cast<int>(TimecodeKind::SeratoScratchLive): return CodeTable::SeratoScratchLive;
    case static_cast<int>(TimecodeKind::MixVibes): return CodeTable::MixVibes;
    case static_cast<int>(TimecodeKind::TraktorScratch): return CodeTable::TraktorScratch;
    default: return std::nullopt;
  }
}

}  // namespace turnova
