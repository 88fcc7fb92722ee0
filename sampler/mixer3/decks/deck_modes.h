#pragma once
// The modes a deck, the mixer and the jog wheels work in, shared by the deck operations, the
// settings, the value engine and the controller models.
namespace turnova {

// What the cue button does.
enum CueMode : int {
  kCueModeTurnova = 0,  // cue returns to the cue point, then to the start; pausing sets the cue point
  kCueModeCdj = 1,      // CD-player style: held at the cue point the deck plays while held
  kCueModeZorbA = 2,    // as 1, with auditions after the cue while searching
  kCueModeZorbB = 3,    // as 1, with auditions before the cue while searching
};

// Where decks, master and headphones go among the engine's four output pairs.
enum OutputMode : int {
  kOutputMaster = 0,                // master on pair 0
  kOutputFrontRearHeadphones = 1,   // master front (pair 0, and pair 2 when assigned), headphones on pair 1
  kOutputSplitLeftRight = 2,        // master on one channel, headphones on the other
  kOutputDeckPerPairFrontRear = 3,  // each deck on its own pair
  kOutputDeckPerCard = 4,           // each deck on its own pair
  kOutputMasterAndHeadphones = 5,   // as 1
};

enum CrossfaderCurve : int {
  kCurveDoubleLinear = 0,
  kCurveLinear = 1,
  kCurveLinearFromOneAndAHalf = 2,
  kCurveSquareRoot = 3,
};

enum JogMode : int {
  kJogOff = 0,
  kJogScratch = 1,
  kJogSearchOrBend = 2,
  kJogFixedOffset = 3,
  kJogFixedOffsetPlaying = 4,
  kJogTimedBend = 5,
  kJogValueBend = 6,
  kJogTouchScratch = 7,
  kJogScratchAutoRelease = 8,
  kJogScratchFromStandstill = 9,
  kJogBrake = 10,
  kJogStartUp = 11,
  kJogBackspin = 12,
  kJogReverse = 13,
};

}  // namespace turnova
