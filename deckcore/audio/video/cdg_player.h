#pragma once
// The karaoke player: a CD+G track's sound plays as a streamed track, and its lyrics screen is
// built from the .cdg stream up to the play position whenever it is drawn. The stream is decoded
// incrementally; a seek replays it from its start at the next draw. A jump (as a scratch makes)
// does not rewind, so going backwards keeps the furthest screen reached.
//
// Threads: sound as WavoPlayer. drawFrame runs on the front end's drawing thread; the graphics
// state has its own lock, never taken on the audio thread nor by a seek (which holds the deck's
// render lock): a seek only sets a request the next draw carries out.
#include <atomic>
#include <cstdio>
#include <mutex>

#include "audio/video/cdg_screen.h"
#include "audio/video/karaoke_pair.h"
#include "audio/video/video_player.h"

namespace deckcore {

class CDGPlayer : public VideoPlayer {
 public:
  CDGPlayer();
  ~CDGPlayer() override;

  using VideoPlayer::open;
  // path: a .cdg file with its sound beside it, or a .zip holding both. 0; the streaming
  // player's negative result when the sound does not open; -1 for every other failure.
  int32_t open(int16_t* ring, int64_t capacity, int taps, const std::string& path, int option,
               int flag) override;
  void close() override;
  void seek(double frame) override;

  // The karaoke track opens through open(); this only answers for the interface.
  int32_t openVideo(const std::string&) override { return -1; }
  // The screen is copied unscaled; source and displayAspect are not read.
  void drawFrame(Picture* target, float x, float y, float width, float height, float unused,
                 const Picture* source, double displayAspect) override;
  double frameWidth() override { return CdgScreen::kWidth; }
  double frameHeight() override { return CdgScreen::kHeight; }

  // The screen as last drawn (tests, controller displays); call on the drawing thread.
  const CdgScreen& screen() const { return screen_; }
  const KaraokePair& files() const { return files_; }

 private:
  void closeGraphics();
  // Decodes the stream up to the play position.
  void catchUp();

  std::mutex graphicsLock_;
  CdgScreen screen_;
  KaraokePair files_;
  FILE* graphics_ = nullptr;
  uint64_t graphicsSize_ = 0;
  uint64_t readPosition_ = 0;  // a multiple of the packet size
  std::atomic<bool> rewindRequested_{false};  // set by a seek, taken by the next draw
};

}  // namespace deckcore
