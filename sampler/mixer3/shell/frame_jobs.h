#pragma once
// The jobs a frame runs: every frame, every fourth and every tenth frame, and per deck.
// Each guards itself and reports with its own name, so one failing job list does not stop
// the others in the frame. User-interface thread only.
#include <QString>

namespace turnova {

inline float framesPerSecond = 0.0f;
inline int yieldInterval = 50;      // ms between ProgEvents calls in long loops
inline double progEventsTime = 0.0;  // ms spent in the per-frame jobs of this frame

// Set by the "mixnow" command word with the crossfader's target on the far side: when the glide
// arrives, the decks on the side it left go back to their cue points.
inline bool mixNowStop = false;
// MIDI time code follows the loudest playing deck.
inline bool mtcRunning = false;
inline double mtcLastSync = 0.0;

// The frame statistics of the benchmark: the smoothed main-loop rate and three rings of 21
// values with one shared position (deck draw time, smoothed rate, smoothed processor load).
// The every-tenth-frame job also fills the information display's rings (skin/info_display.h).
inline float smoothedFps = 0.0f;
inline int statisticsRingPosition = 0;
inline float deckDrawTimeRing[21]{};
inline float fpsRing[21]{};
inline float cpuUsageRing[21]{};
// Timings the benchmark log shows beside the redraw passes' draw times (ms).
struct DrawTimings {
  double bpm = 0, other = 0;
  int otherCount = 0;
};
inline DrawTimings drawTimings;
inline int nextBenchmark = 0;  // ms

// The tenth-frame job's current step, named in its error report.
inline QString tenthFrameStep;

void ProgEventsFull();
void ProgEventsQuarter();
void ProgEventsTenth();
void ProgEventsFullPlayer(int deck);

// The output-driver watchdog: a low-latency driver whose callbacks stopped more than 2000 ms
// ago, or that the server shut down, is restarted with every deck as it was.
bool outputDriverStalled();
void restartSoundEngineKeepingDecks();
// The search boxes of the playlist window take a warmer colour while folders wait to be scanned.
void showTagCacheProgress();

}  // namespace turnova
