#pragma once
// The numbers of an engine player's parameters (Player::getParameter / setParameter), named
// once for every caller that addresses a deck's player by number.
namespace deckcore {

enum PlayerParameterId : int {
  kPlayerPlayState = 0,  // above 0.5: playing
  kPlayerPosition = 1,   // frames of the file
  kPlayerLength = 2,     // frames of the file
  kPlayerOutputRate = 3,
  kPlayerFileRate = 4,
  kPlayerSpeed = 5,
  kPlayerBeatAnalysis = 6,
  kPlayerFramesLoaded = 7,
  kPlayerOverviewStripe = 9,
  kPlayerOverviewHeight = 10,
  kPlayerLoopIn = 13,
  kPlayerLoopExtra = 14,
  kPlayerLoopOut = 15,
  kPlayerLoopOn = 16,
  kPlayerDetailLevel = 18,
  kPlayerSmoothedDetail = 19,
  kPlayerDetailBlocks = 20,
  kPlayerDetailMax = 21,
  kPlayerReplayGainCalc = 25,
  kPlayerReplayGainPeak = 26,
  kPlayerCpuBudget = 31,
  kPlayerSharedLoadingThread = 34,
  kPlayerGainFollowsSpeed = 36,
  kPlayerBeat = 38,
  kPlayerFastLoading = 43,
  kPlayerKeyLockTempo = 44,
  kPlayerTempoInterpolation = 45,
  kPlayerOverviewColours = 46,
  kPlayerDetailColours = 47,
  kPlayerBeatGrid = 52,
  kPlayerSpliceWindow = 53,
  kPlayerAnalysisComplete = 55,
};

// Effect ids of a deck's effect chain.
enum ChainEffectId : int {
  kChainStatistics = 0,
  kChainSpectrum = 1,
  kChainBeatDetection = 2,
  kChainLimiter = 4,
  kChainEqualiser = 6,
  kChainTempoControl = 7,
  kChainEcho = 8,
  kChainFlanger = 9,
  kChainGapper = 12,
  kChainDcFilter = 14,
  kChainFilter = 15,
};

}  // namespace deckcore
