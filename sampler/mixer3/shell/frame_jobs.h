#pragma once
// The jobs a frame runs: every frame, every fourth and every tenth frame, and per deck.
// Each guards itself and reports with its own name, so one failing job list does not stop
// the others in the frame.

namespace turnova {

inline float framesPerSecond = 0.0f;
inline int yieldInterval = 50;      // ms between ProgEvents calls in long loops
inline double progEventsTime = 0.0;  // ms spent in the per-frame jobs of this frame

void ProgEventsFull();
void ProgEventsQuarter();
void ProgEventsTenth();
void ProgEventsFullPlayer(int deck);

}  // namespace turnova
