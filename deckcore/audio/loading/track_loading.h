#pragma once
// Engine-wide track loading: the registry of players and the one track-loading thread that
// gives every registered player load steps, paced by absolute deadlines on the engine clock
// and by the share of time the audio thread leaves free.
//
// The registry is unbounded (every player is registered however many exist); the thread copies
// it once per cycle. unregisterPlayer returns only once no cycle can still hold the player, so
// a player leaves without stopping the thread. Stopping the thread always joins it.
#include <vector>

namespace deckcore {

// What the loading thread needs of a player.
class LoadingClient {
 public:
  virtual ~LoadingClient() = default;
  // One step of decoding and analysis; level is the highest need another player reported
  // earlier in the same pass. Result: 0 idle, 1 analysis, 2 loading well ahead of the play
  // position, 3 loading near it while stopped, 4 the same while playing.
  virtual int loadStep(int level) = 0;
  virtual bool isStreaming() const = 0;
  // The playing speed (parameter 5).
  virtual double loadingSpeed() const = 0;
  // Decoded frames / rendered frames since the last check; 1 when nothing was rendered.
  virtual double loadingRatio() const = 0;
};

void registerPlayer(LoadingClient* player);
void unregisterPlayer(LoadingClient* player);
std::vector<LoadingClient*> registeredPlayers();

// Parameter 34: the engine-wide loading-thread option (on at start).
bool trackLoadingOption();
void setTrackLoadingOption(bool on);
// True while the track-loading thread runs; never waits (the audio thread asks).
bool trackLoadingRuns();
// Parameter 43: fast loading; the thread neither measures loading speed nor raises urgency,
// and does not wait while any player reports work.
bool fastLoading();
void setFastLoading(bool on);
// Share of time the thread may spend loading, kept within 0.1-0.75 (0.5 at start).
double loadingDutyShare();
void setLoadingDutyShare(double share);

// The clock the thread paces itself on: the engine clock, or simulated time a test installs
// while no thread runs (both null put the engine clock back).
void setLoadingClock(double (*nowMs)(), void (*sleepUntilMs)(double deadlineMs));

// Starts the thread: 1, or 0 when it already runs.
int startTrackLoading();
// Sets the running thread's priority (-1 below normal .. 2 highest): 1 when set, 0 when no
// thread runs or the change failed.
int setTrackLoadingPriority(int priority);
// Ends the thread's wait at once, so that a player just given work is stepped without waiting
// for the next cycle's deadline. From a control thread (it takes a lock).
void wakeTrackLoading();
// Stops and joins the thread: 1, or 0 when none runs. Returns within one wait slice (about
// 25 ms) plus the step the thread is in.
int stopTrackLoading();

}  // namespace deckcore
