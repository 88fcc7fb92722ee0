#pragma once
// The frame-paced main loop. One call of ProgEvents is one frame: the per-frame jobs, the
// every-fourth and every-tenth frame jobs, the per-deck jobs and the redraws, a pending skin
// change, one pass of the window messages, then a precise sleep to the end of the frame.
// Frames keep to the interval's grid on the engine clock, so their mean interval is the
// configured one. Waits elsewhere call ProgEvents(false) or waitMs and may nest in a frame.
// User-interface thread only.

namespace turnova {

struct FrameTimer {
  double lastFullEventTime = 0.0;  // ms, previous run of the per-frame jobs
  bool inFrame = false;
  double frameStart = 0.0;  // ms, start of the current frame on the interval's grid
  int counter4 = 0;
  int counter10 = 0;
  double drawMs = 0.0;  // ms the last frame spent in its windows' redraw passes
};

inline FrameTimer frameTimer;
inline int frameInterval = 30;  // ms
inline double nextFullRedraw = 0.0;
inline bool fasterGraphics = false;

enum class RedrawKind { None, Full, ChangedOnly };
// The redraw of one class of window in a frame without the periodic full redraw.
RedrawKind redrawKindFor(int drawMode, bool fasterGraphicsOn);

// One frame. The main loop passes precise = true; every other caller false.
void ProgEvents(bool precise);
// Waits at least ms while frames and window messages go on.
void waitMs(int ms, bool relaxed);
// Returns after the given time, processing window messages on every pass and sleeping 5 ms a
// pass once more than 20 ms have passed.
void waitSeconds(double seconds);
// Processes the pending window messages once.
void processMessages();
// Runs frames until exitRequested, then ExitApp. SIGTERM, SIGINT and SIGHUP caught by main
// reach quitSignalReceived from the start on (the start's checkpoints and waits), and here.
void runMainLoop();
// A quit signal asks for the shutdown as the remote console's quit does: without the question
// about playing decks (nobody may be there to answer it); the loop ends its frame and runs
// ExitApp. A second one, while that shutdown runs or waits on a prompt, ends the process at
// once.
void quitSignalReceived(int signal);

}  // namespace turnova
