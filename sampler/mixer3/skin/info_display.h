#pragma once
// What the information display ("mainlcd") shows besides the log: the progress of loading the
// timecode code tables, the console page, and the readings of processor load and frame rates
// with their history rings. User-interface thread only.
#include <array>

namespace turnova {

inline float tableLoadProgress = 0;  // 0..1 while the code tables load, 0 when done
inline int consolePage = 0;          // 0 the log lines, 1 the statistics
inline constexpr int kStatsHistory = 21;
inline std::array<float, kStatsHistory> cpuHistory{};
inline std::array<float, kStatsHistory> frameRateHistory{};
inline std::array<float, kStatsHistory> progFpsHistory{};
inline int statsIndex = 0;  // where the rings were written last

// Writes the present readings (frame rate, the main loop's smoothed rate, processor load) into
// the rings at the next index; the every-tenth-frame job calls it.
void recordDisplayStatistics();

// Does nothing: the area a skin gives a game display stays as the skin draws it.
void drawGame(void* hdc, int left, int top, int right, int bottom);

}  // namespace turnova
