#pragma once
// The video mix's slide show: the other files of a folder listing (its pictures), one every
// interval, preloaded one ahead by a loader thread of its own and drawn letterboxed.
//
// Threads: draw and setListing run on the window thread; the loader thread reads the listing and
// loads the next picture outside the lock. The lock guards the loaded and retired lists, the
// current and previous slides and the next index. A slide is never freed while it is current or
// previous, and the destructor joins the loader before anything is freed.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "utils/thread_start.h"

namespace deckcore {

class Picture;
class TagCacheDirectory;

class PictureSlideShow {
 public:
  // Starts the loader at below-normal priority. clock: ms (timeGetExactTime when empty).
  explicit PictureSlideShow(std::function<double()> clock = {});
  virtual ~PictureSlideShow();
  PictureSlideShow(const PictureSlideShow&) = delete;
  PictureSlideShow& operator=(const PictureSlideShow&) = delete;

  // The folder whose other files are the slides (owned by the tag cache); none stops the show.
  void setListing(TagCacheDirectory* listing);
  bool hasListing() const;
  // Changes the slide when its time has come and the next one is loaded, then draws the current
  // slide into the width x height area at (x, y), fitted and centred on black.
  void draw(Picture* target, float width, float height, int x = 0, int y = 0);

  // What the slides are now (tests): the path of the current slide, empty before the first.
  std::string currentPath() const;
  // Pictures loaded and not yet freed.
  int loadedCount() const;

  double interval = 3000;
  int largestWidth = 100, largestHeight = 100;

 private:
  static void loaderThread(void* self);
  void loaderLoop();
  std::string nextPathLocked() const;

  std::function<double()> clock_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::vector<std::shared_ptr<Picture>> loaded_;
  std::vector<Picture*> retired_;
  std::shared_ptr<Picture> previous_, current_;
  int nextIndex_ = 0;
  TagCacheDirectory* listing_ = nullptr;
  bool stop_ = false;
  std::atomic<bool> running_{false};
  double lastSwitch_ = 0;
  Picture* target_ = nullptr;
  // The current slide fitted to the last area drawn, made again when either changes.
  std::unique_ptr<Picture> fitted_;
  const Picture* fittedFrom_ = nullptr;
  ThreadHandle thread_{};
};

// Destroys a picture and frees its memory (null: nothing).
void deletePicture(Picture* picture);

}  // namespace deckcore
