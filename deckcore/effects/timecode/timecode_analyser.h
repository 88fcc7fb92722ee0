#pragma once
// The timecode analyser behind the MsPinky decoder: blocks of stereo timecode audio in; a speed
// and a signal quality per sub-block (the speed tracker on the undelayed input) and decoded
// record positions (the position decoder behind a look-ahead delay, so the speeds of a stretch
// are known before it is decoded) out. Seven media: 0 to 3 the MsPinky generations 1 to 4, 4 the
// Torq vinyl, 5 the MsPinky CD, 6 the Zorb Kestro vinyl.
//
// Threads: tcaProcess and the getters run on one thread (the audio thread) and never allocate,
// lock or wait. tcaSetMode, tcaSetThreshold, tcaSetSlope, tcaSetEnabled and tcaSetSampleRate
// may come from any thread: they only store the request, and the next tcaProcess takes it over
// before it touches the block, so a reconfiguration never meets a running block. Every buffer
// any medium needs is built by tcaCreate.

namespace deckcore::timecode {

struct TimecodeAnalyser;

// blockCapacity: the longest block tcaProcess will be given (at least 2048 is kept).
TimecodeAnalyser* tcaCreate(int blockCapacity, double sampleRate);
void tcaDestroy(TimecodeAnalyser* analyser);
void tcaSetSampleRate(TimecodeAnalyser* analyser, double rate);
// One block of n samples a channel (floats scaled to +-1). *count: the room of the three output
// arrays on entry, the entries written on return (0 when n exceeds the capacity). A position is
// in frames of the medium, -1 where none is known.
void tcaProcess(TimecodeAnalyser* analyser, const float* left, const float* right, int n, double* speedsOut,
                double* qualitiesOut, double* positionsOut, int* count);
void tcaSetThreshold(TimecodeAnalyser* analyser, double thresholdDb);
void tcaSetSlope(TimecodeAnalyser* analyser, double slope);
void tcaSetEnabled(TimecodeAnalyser* analyser, bool enabled);
// -1 while position decoding is off; the running decode metric, held below 2.49 on the CD.
double tcaGetErrorMetric(TimecodeAnalyser* analyser);
// The first speed and quality entry of the last block.
double tcaGetSpeed(TimecodeAnalyser* analyser);
double tcaGetQuality(TimecodeAnalyser* analyser);
// -1 while position decoding is off, else the decoder's position in frames.
double tcaGetPosition(TimecodeAnalyser* analyser);
// 0 to 6; anything else is ignored.
void tcaSetMode(TimecodeAnalyser* analyser, int mode);
// The medium the last block was analysed for (0 until a mode was taken over).
int tcaGetMode(TimecodeAnalyser* analyser);
// Samples from a block's input to the decoder: 128 or 256.
int tcaGetDelay(TimecodeAnalyser* analyser);
// The decoder's agreement counter of the playing direction, -3 to 3 (frames are read at +-3).
int tcaGetDirection(TimecodeAnalyser* analyser);

}  // namespace deckcore::timecode
