#pragma once
// Numbers the deck operations pass to the engine's player-parameter (kind 0) and effect exports,
// kept in one place so every operation names the same parameter the same way.

namespace turnova {

// Player parameters, kind 0 of dsp_asio_getPlayerParameter / dsp_asio_setPlayerParameter.
enum PlayerParam : int {
  kParamPlayState = 0,
  kParamPosition = 1,
  kParamLength = 2,
  kParamOutputRate = 3,
  kParamFileRate = 4,
  kParamSpeed = 5,
  kParamBeatAnalysis = 6,
  kParamFramesLoaded = 7,
  kParamOverviewStripe = 9,  // the overview stripe written last (299: complete)
  kParamOverviewHeight = 10,  // by stripe, 0..1 of the highest
  kParamLoopIn = 13,
  kParamLoopExtra = 14,
  kParamLoopOut = 15,
  kParamLoopOn = 16,
  kParamDetailLevel = 18,     // by block index
  kParamSmoothedDetail = 19,  // by block index
  kParamDetailBlocks = 20,
  kParamDetailMax = 21,
  kParamReplayGainCalc = 25,
  kParamReplayGainPeak = 26,
  kParamCpuBudget = 31,
  kParamSharedLoadingThread = 34,
  kParamGainFollowsSpeed = 36,
  kParamBeat = 38,
  kParamFastLoading = 43,
  kParamKeyLockTempo = 44,
  kParamTempoInterpolation = 45,
  kParamOverviewColours = 46,
  kParamDetailColours = 47,
  kParamBeatGrid = 52,
  kParamSpliceWindow = 53,  // key lock's longest splice window
  kParamAnalysisComplete = 55,  // 1 once the whole track is loaded, drawn and analysed
};

// Effect ids of a deck's chain.
enum ChainEffectId : int {
  kFxStatistics = 0,
  kFxSpectrum = 1,
  kFxBeatDetection = 2,
  kFxLimiter = 4,
  kFxEqualiser = 6,
  kFxTempoControl = 7,
  kFxEcho = 8,
  kFxFlanger = 9,
  kFxGapper = 12,
  kFxDcFilter = 14,
  kFxFilter = 15,
};

}  // namespace turnova
