// The slide show's loader, slide changes and letterboxed drawing.
//
// Threads: see picture_slide_show.h.
#include "frontend/picture_slide_show.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "deckcore/timebase.h"
#include "library/folders/tag_cache_directory.h"
#include "utils/imaging/picture.h"

namespace deckcore {

void deletePicture(Picture* picture) { delete picture; }

PictureSlideShow::PictureSlideShow(std::function<double()> clock) : clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return timeGetExactTime(); };
  startThread(&PictureSlideShow::loaderThread, this, kBelowNormal, &thread_);
}

PictureSlideShow::~PictureSlideShow() {
  {
    std::lock_guard guard(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  // The loader checks the stop flag at least every 50 ms and never waits for the window thread:
  // the join ends promptly and nothing is freed while it runs.
  if (thread_) joinEngineThread(thread_, -1.0);
}

void PictureSlideShow::loaderThread(void* self) { static_cast<PictureSlideShow*>(self)->loaderLoop(); }

std::string PictureSlideShow::nextPathLocked() const {
  if (!listing_ || nextIndex_ >= listing_->getNbFiles()) return {};
  const std::string file = listing_->getFile(nextIndex_);
  if (file.empty()) return {};
  std::string folder = listing_->path;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + file;
}

void PictureSlideShow::loaderLoop() {
  running_ = true;
  std::unique_lock guard(lock_);
  while (!stop_) {
    const std::string path = nextPathLocked();
    if (!path.empty()) {
      bool found = false;
      for (auto it = loaded_.begin(); it != loaded_.end();) {
        Picture* p = it->get();
        // The oldest retired picture goes, unless it is shown again (one- and two-file shows).
        if (!retired_.empty() && retired_.front() == p && p != current_.get() && p != previous_.get()) {
          retired_.erase(retired_.begin());
          it = loaded_.erase(it);
          continue;
        }
        if (p->path == path) {
          found = true;
          break;
        }
        ++it;
      }
      if (!found) {
        guard.unlock();
        auto picture = std::make_shared<Picture>();
        picture->loadFile(path);
        picture->path = path;  // a file that cannot be read still becomes a (blank) slide
        guard.lock();
        loaded_.push_back(std::move(picture));
      }
    }
    wake_.wait_for(guard, std::chrono::milliseconds(50), [this] { return stop_; });
  }
  running_ = false;
}

void PictureSlideShow::setListing(TagCacheDirectory* listing) {
  std::lock_guard guard(lock_);
  listing_ = listing;
  nextIndex_ = 0;
}

bool PictureSlideShow::hasListing() const {
  std::lock_guard guard(lock_);
  return listing_ != nullptr;
}

std::string PictureSlideShow::currentPath() const {
  std::lock_guard guard(lock_);
  return current_ ? current_->path : std::string();
}

int PictureSlideShow::loadedCount() const {
  std::lock_guard guard(lock_);
  return static_cast<int>(loaded_.size());
}

void PictureSlideShow::draw(Picture* target, float width, float height, int x, int y) {
  largestWidth = std::max(largestWidth, static_cast<int>(width));
  largestHeight = std::max(largestHeight, static_cast<int>(height));
  target_ = target;
  std::shared_ptr<Picture> shown;
  {
    std::lock_guard guard(lock_);
    const double now = clock_();
    if (now > lastSwitch_ + interval && listing_) {
      const std::string path = nextPathLocked();
      if (!path.empty()) {
        const auto it = std::find_if(loaded_.begin(), loaded_.end(), [&](const auto& p) { return p->path == path; });
        if (it != loaded_.end()) {
          if (previous_ && previous_ != *it) retired_.push_back(previous_.get());
          previous_ = current_;
          current_ = *it;
          lastSwitch_ = now;
          if (++nextIndex_ >= listing_->getNbFiles()) nextIndex_ = 0;
          wake_.notify_all();
        }
      }
    }
    // Our own reference keeps the slide alive while it is drawn outside the lock.
    shown = current_;
  }
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  if (!target || target->empty() || w <= 0 || h <= 0) return;
  target->fillRectangle(x, y, x + w, y + h, 0);
  if (!shown || shown->empty() || shown->width <= 0 || shown->height <= 0) return;
  // Letterboxed: the whole slide fitted into the area, centred, the rest black.
  const double scale = std::min(static_cast<double>(w) / shown->width, static_cast<double>(h) / shown->height);
  const int fw = std::max(1, static_cast<int>(shown->width * scale)), fh = std::max(1, static_cast<int>(shown->height * scale));
  if (!fitted_ || fittedFrom_ != shown.get() || fitted_->width != fw || fitted_->height != fh) {
    fitted_ = shown->resized(fw, fh, kFilterBilinear, false);
    fittedFrom_ = shown.get();
  }
  if (fitted_ && !fitted_->empty())
    fitted_->blitTo(target, x + (w - fw) / 2, y + (h - fh) / 2, fw, fh, 0, 0);
}

}  // namespace deckcore
