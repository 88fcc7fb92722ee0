#pragma once
// The timecodes a deck can follow, by the number the options dialog and the deck menus show in
// front of their names and the settings store (defaultVinyl). Kinds 4 and above all use the
// code-table decoder with their own number as its code type.
#include <QString>

#include <array>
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

// Each timecode kind with the data files that show it installed in the program folder (found
// without regard to case), the options dialog's entry for each file, and the deck menu's
// captions, in the order the deck menu offers them.
struct TimecodeKindInfo {
  TimecodeKind kind;
  std::array<const char*, 2> dataFiles;     // a second name or null
  std::array<const char*, 2> optionEntries;  // the dialog's entry for each file
  const char* startCaption;                  // followed by the input number 1-4
  const char* stopCaption;
};
inline constexpr std::array<TimecodeKindInfo, 7> kTimecodeKinds{{
    {TimecodeKind::Turnova, {"turnovavc.dat", nullptr}, {"4 - Turnova Timecode", nullptr}, "Start Turnova VC Input #", "Stop Turnova VC"},
    {TimecodeKind::FinalScratch, {"finalscratch_binary.dat", nullptr}, {"0 - FinalScratch", nullptr}, "Start FinalScratch Input #", "Stop FinalScratch"},
    {TimecodeKind::VirtualDJ, {"virtualdj_binary.dat", nullptr}, {"2 - VirtualDJ", nullptr}, "Start VirtualDJ Input #", "Stop VirtualDJ"},
    {TimecodeKind::SeratoScratchLive, {"ssl_binary.dat", nullptr}, {"3 - Serato Scratch Live", nullptr}, "Start SSL Input #", "Stop SSL"},
    {TimecodeKind::MixVibes, {"mixvibes_binary.dat", nullptr}, {"5 - MixVibes Timecode", nullptr}, "Start MixVibes Input #", "Stop MixVibes"},
    {TimecodeKind::TraktorScratch, {"traktorscratch_binary.dat", nullptr}, {"6 - Traktor Scratch Timecode", nullptr}, "Start Traktor Scratch Input #",
     "Stop Traktor Scratch"},
    {TimecodeKind::MsPinky, {"mspinky.dat", "zorb.dat"}, {"1 - MsPinky", "1 - Zorb"}, "Start MsPinky Input #", "Stop MsPinky"},
}};

// The entry of a kind; null outside 0-6.
inline const TimecodeKindInfo* timecodeKindInfo(int kind) {
  for (const TimecodeKindInfo& k : kTimecodeKinds)
    if (static_cast<int>(k.kind) == kind) return &k;
  return nullptr;
}
// The data file is in the program folder, its name in any case (vinyl_control.cpp).
bool hasTimecodeFile(const char* name);
// One of the kind's data files is (vinyl_control.cpp).
bool hasTimecodeData(const TimecodeKindInfo& kind);

}  // namespace turnova
