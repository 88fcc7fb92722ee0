// Processing in the timecode analysis library never touches the heap. This binary replaces the
// global allocation functions with counting ones, so it stays apart from the other tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "effects/ms_pinky.h"
#include "effects/timecode/carrier_generator.h"
#include "effects/timecode/dual_ring_buffer.h"
#include "effects/timecode/fft256.h"
#include "effects/timecode/linear_resampler.h"
#include "effects/timecode/peak_phase_tracker.h"
#include "effects/timecode/tcm_codecs.h"
#include "effects/timecode/timecode_analyser.h"
#include "effects/timecode/timecode_speed_tracker.h"
#include "effects/timecode/tone_correlator.h"

namespace {
// Per thread, so that allocations on other threads don't disturb a count. Both variables have
// constant initial values, so operator new can read them even during static initialisation.
thread_local bool counting = false;
thread_local long allocations = 0;

// Counts the request before trying it, so a failed allocation is counted too. A size of 0 becomes
// 1, since malloc(0) may return null while operator new must return a valid pointer or throw.
void* counted(std::size_t size) {
  if (counting) ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
// The nothrow forms report failure by returning null, so they can't go through counted(), which
// throws.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (counting) ++allocations;
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (counting) ++allocations;
  return std::malloc(size ? size : 1);
}
// The replaced operators new take their memory from malloc, so the delete forms have to give it
// back with free. The sized forms ignore the size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace deckcore::timecode {
namespace {

// Counts the allocations made while it lives.
class AllocationCount {
 public:
  // Zeroes the count before switching it on. The counters are shared by the whole thread, so two
  // of these objects must not overlap: the second would clear the first one's count, and whichever
  // ended first would stop both.
  AllocationCount() {
    allocations = 0;
    counting = true;
  }
  ~AllocationCount() { counting = false; }
  long value() const { return allocations; }
};

TEST(TimecodeAnalysisAllocation, ProcessingAMillionSamplesAllocatesNothing) {
  constexpr int kBlock = 512;
  // 1000000 / 512 is 1953, which covers 999936 samples; the extra block takes the total to
  // 1000448, past the million.
  constexpr int kBlocks = 1000000 / kBlock + 1;
  // Everything is built before counting starts.
  TimecodeSpeedTracker tracker(44100.0, 32, 1, true, 0.125);
  Fft256 fft;
  DualRingBuffer ring(128);
  std::vector<float> kernel(128, 0.5f);
  ToneCorrelator correlator(kernel.data(), kernel.data());
  PeakPhaseTracker peaks(8);
  LinearResampler resampler;
  Tcm8Psk psk(3);
  Tcm16Qam qam(4);
  testing::CarrierGenerator carrier(8, 44100.0, 1, 44100.0);
  std::vector<float> left(kBlock), right(kBlock), outL(4 * kBlock), outR(4 * kBlock), work(512);
  // The tracker itself says how many entries a block can yield, and the three output vectors share
  // that size.
  std::vector<double> speeds(tracker.maxEntries(kBlock)), qualities(speeds.size()), spreads(speeds.size());
  double I[16], Q[16], metrics[16];
  int survivors[16];
  int index[2] = {};
  double value[2] = {}, fraction[2] = {};

  AllocationCount count;
  for (int b = 0; b < kBlocks; ++b) {
    carrier.generate(left.data(), right.data(), kBlock, 0.9, 1.1);
    ring.exchange(left.data(), right.data(), outL.data(), outR.data(), kBlock);
    int in = kBlock, out = 4 * kBlock;
    resampler.process(left.data(), right.data(), outL.data(), outR.data(), in, out, 0.75);
    // push lowers n to the samples it consumed, stopping where a hop of 16 completes, so the rest
    // of the block is offered again until it is used up.
    for (int pos = 0; pos < kBlock;) {
      int n = kBlock - pos;
      correlator.push(left.data() + pos, n, 16);
      pos += n;
    }
    peaks.push(left[0], index, value, fraction);
    int entries = 0;
    tracker.process(left.data(), right.data(), kBlock, speeds.data(), qualities.data(), spreads.data(), entries,
                    44100.0);
    // The transform works in place, so it gets a copy. Its 512 floats are 256 interleaved complex
    // values.
    std::copy(left.begin(), left.end(), work.begin());
    fft.forward(work.data());
    int state = 0;
    psk.encode(b, I, Q, state, 17, 3);
    psk.decode(I, Q, 10, 3, metrics, survivors);
    // Both encoders start from state 0, so the second is not affected by where the first one
    // ended.
    state = 0;
    qam.encode(b, I, Q, state, 20, 2);
    qam.decode(I, Q, 8, 2, metrics, survivors);
  }
  // The count is read before the macro builds a failure message, so the message's own allocations
  // can't enter it.
  EXPECT_EQ(count.value(), 0);
}

TEST(TimecodeAnalysisAllocation, TheAnalyserAllocatesNothingPerBlockNorWhenItTakesOverAMode) {
  // Created before counting starts, for blocks of 512, the largest size used below.
  TimecodeAnalyser* analyser = tcaCreate(512, 44100.0);
  testing::CarrierGenerator carrier(12, 44100.0, 1, 44100.0);
  std::vector<float> left(512), right(512);
  double speeds[17], qualities[17], positions[17];
  long blocks = 0;
  {
    // The inner scope ends the count before the analyser is destroyed and before the last check
    // runs.
    AllocationCount count;
    for (int mode = 0; mode <= 7; ++mode) {
      tcaSetMode(analyser, mode);
      // Mode 3 runs disabled, so that path is covered as well.
      tcaSetEnabled(analyser, mode != 3);
      tcaSetThreshold(analyser, -37.0);
      for (int n : {64, 512, 32, 100}) {
        for (int b = 0; b < 40; ++b, ++blocks) {
          carrier.generate(left.data(), right.data(), n, 0.9, 1.1);
          // Passed by pointer, so the room is set afresh before each call.
          int room = 17;
          tcaProcess(analyser, left.data(), right.data(), n, speeds, qualities, positions, &room);
          tcaGetErrorMetric(analyser);
          tcaGetSpeed(analyser);
          tcaGetQuality(analyser);
          tcaGetPosition(analyser);
        }
      }
    }
    EXPECT_EQ(count.value(), 0);
  }
  // 8 modes x 4 block sizes x 40 blocks = 1280, which shows the loops really ran.
  EXPECT_GT(blocks, 1000);
  tcaDestroy(analyser);
}

TEST(TimecodeAnalysisAllocation, TheMsPinkyDecoderAllocatesNothingPerPairNorForItsSettings) {
  MsPinky decoder(256, 44100.0);
  testing::CarrierGenerator carrier(12, 44100.0, 1, 44100.0, 8000.0);
  std::vector<float> left(4096), right(4096);
  carrier.generate(left.data(), right.data(), 4096, 1.0, 1.0);
  AllocationCount count;
  for (int round = 0; round < 40; ++round) {
    // The settings change while the decoder runs: parameter 3 cycles through 0 to 6 and parameter
    // 15 climbs from 32 to 500 over the 40 rounds.
    decoder.setParameter(3, round % 7);
    decoder.setParameter(15, 32 + round * 12);
    decoder.setParameter(12, 1);
    for (int i = 0; i < 4096; ++i) decoder.processSample(left[i], right[i]);
    decoder.takeBlockUpdate();
    decoder.takePositionUpdate();
  }
  EXPECT_EQ(count.value(), 0);
}

// Guards the other tests: if the replaced operators were not in use, their zero counts would pass
// without proving anything.
TEST(TimecodeAnalysisAllocation, TheCountingHookSeesAllocations) {
  AllocationCount count;
  auto* tracker = new TimecodeSpeedTracker(44100.0, 32, 1, true, 0.125);
  delete tracker;
  EXPECT_GT(count.value(), 0);
}

}  // namespace
}  // namespace deckcore::timecode
