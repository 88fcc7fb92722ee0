#pragma once
// The process-wide queue of skin load jobs: building windows and rescaling windows and pictures,
// run by at most skinLoadThreadLimit load threads shared by every skin of the process.
//
// Threads: any thread may queue jobs and wait; the jobs run on the load threads, outside the
// lock. skinLoadLock() is a leaf lock: nothing else is taken while it is held.
#include <functional>
#include <mutex>
#include <string>

namespace deckcore {

class Picture;
class Skin;
class SkinWindow;

enum SkinLoadJobKind : int { kBuildWindow = 0, kRescaleWindow = 1, kRescalePicture = 2 };

std::mutex& skinLoadLock();

// The most load threads at once (the processor count, taken again by every skin construction).
void setSkinLoadThreadLimit(int limit);
int skinLoadThreadLimit();
// Load threads running now.
int skinLoadThreadCount();

// The folder the resized-picture cache files go to; empty: no cache files.
void setSkinPictureCacheFolder(const std::string& folder);
std::string skinPictureCacheFolder();

// Appends a job. A window build reserves its place in the skin's window list now, so the list
// keeps the order the jobs were queued in whatever order they finish.
void queueLoadJob(const std::string& name, int kind, std::string definition, SkinWindow* window, Picture* picture,
                  Skin* skin);
// Any work as a job (tests and benches measure the queue with it).
void queueLoadWork(std::function<void()> work);
// Returns when no load thread runs any more (for every skin of the process).
void waitForLoadJobs();

}  // namespace deckcore
