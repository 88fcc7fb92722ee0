#pragma once
// The numbers of timecode vinyl, shared by the decoders, the deck player's timecode follow, the
// player-parameter exports and the main program. Four enumerations look alike and differ: keep
// them apart by name.

namespace deckcore {

// The timecode a user picks for a deck (options and menus).
enum class TimecodeKind : int {
  FinalScratch = 0,
  MsPinky = 1,
  VirtualDj = 2,
  Serato = 3,
  Own = 4,
  MixVibes = 5,
  Traktor = 6,
};

// The FinalScratch decoder's code type (its parameter 20).
enum class FsCodeType : int {
  FinalScratch = 0,
  VirtualDj = 1,
  Serato = 2,
  None = 3,  // speed and direction only
  Own = 4,
  MixVibes = 5,
  Traktor = 6,
};

// The MsPinky decoder's medium (its mode; the main program lists them from 1).
enum class PinkyMedium : int {
  Gen1 = 0,
  Gen2 = 1,
  Gen3 = 2,
  Gen4 = 3,
  TorqVinyl = 4,
  Cd = 5,
  ZorbKestroVinyl = 6,
};

// The shared code tables; kinds 3 and 4 have none.
enum class CodeTableKind : int {
  FinalScratch = 0,
  VirtualDj = 1,
  Serato = 2,
  MixVibes = 5,
  Traktor = 6,
};

// Parameter ids of the FinalScratch decoder (setParameter / getParameter).
enum FsParam : int {
  kFsSpeed = 0,
  kFsPositionMs = 1,
  kFsDirection = 2,
  kFsWord1 = 3,
  kFsWord2 = 4,
  kFsCodeTime = 5,
  kFsSampleCounter = 6,
  kFsPeaksSinceCode = 7,
  kFsSignalLevel = 8,
  kFsTakeSpeedUpdate = 9,
  kFsTakePositionUpdate = 10,
  kFsPeakWindow = 11,
  kFsAcceptedPositions = 12,
  kFsRunningAmplitude = 13,
  kFsMode = 14,
  kFsDecodedWords = 15,
  kFsSpeedScale = 16,
  kFsPositionOffset = 17,
  kFsReset = 18,
  kFsInputGain = 19,
  kFsCodeType = 20,
  kFsMinThreshold = 21,
  kFsMaxThreshold = 22,
  kFsCapture = 23,
  kFsFilters = 24,
  kFsThrottle = 25,
  kFsSpeedMethod = 27,
  kFsPastEnd = 28,
};

// Parameter ids of the MsPinky decoder that callers share with the FinalScratch ones.
enum PinkyParam : int {
  kPinkyInputGain = 11,
  kPinkyCapture = 12,
  kPinkySignalLevel = 13,
  kPinkyPastEnd = 14,
  kPinkyMediumMode = 3,
  kPinkyRelativeMode = 6,
};

}  // namespace deckcore
