#pragma once
// The code tables of the timecodes that come with one: files in the program folder that map
// decoded code words to record positions. They are read here and handed to the engine entry by
// entry, each at most once a run (a missing or outdated file is not tried again), at the first
// start of vinyl control with its timecode. While a table loads, the main loop keeps running
// through progress steps rationed by time and by count. User-interface thread only.
#include <array>

namespace turnova {

// Per table file, in the order FinalScratch, VirtualDJ, SSL, MixVibes, Traktor Scratch: set
// at the start of the first attempt, before the file is even looked for.
inline std::array<bool, 5> codeTableLoaded{};
// The fraction (0..1) of the running load, drawn by the skin; 0 while none runs.
inline float loadingProgress = 0.0f;

// File header: two marks (123 and 456, or 457 in the SSL file), the table kind and the entry
// count, 32 bits each, little-endian.
inline constexpr int kCodeTableHeaderBytes = 16;

void LoadFinalScratchCodes();
void LoadVirtualDJCodes();
void LoadSSLCodes();
void LoadMixVibesCodes();
void LoadTraktorScratchCodes();
// The loader of a timecode kind's table; nothing for kinds without one.
void loadCodeTableOf(int kind);

// The main-loop frame of a progress step (null: ProgEvents); the benchmark and tests replace it.
using CodeTableFrame = void (*)();
void setCodeTableFrame(CodeTableFrame frame);

}  // namespace turnova
