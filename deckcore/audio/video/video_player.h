#pragma once
// A deck player that shows a picture as well as playing sound: the sound streams through the
// ring like any streamed track (rendering, loops, fades and parameters unchanged), and the
// deck's play position decides which picture is shown.
//
// Threads: as WavoPlayer for the sound. drawFrame runs on the thread that draws the video mix;
// subclasses guard their picture state with a lock of their own.
#include <string>

#include "audio/player/wavo_player.h"

namespace deckcore {

class Picture;

class VideoPlayer : public WavoPlayer {
 public:
  using WavoPlayer::open;

  // Opens the file's pictures; 0, or a negative error of the subclass.
  virtual int32_t openVideo(const std::string& path) = 0;
  // Brings the picture up to the play position and copies it unscaled into target: the largest
  // rectangle of the picture's shape that fits the box is centred in it, and the copy starts at
  // that rectangle's top-left corner; every other target pixel stays. source, when given,
  // replaces the player's own picture; displayAspect is read by the video-file player only.
  virtual void drawFrame(Picture* target, float x, float y, float width, float height, float unused,
                         const Picture* source, double displayAspect) = 0;
  // Size of the current picture in pixels; 0 without one.
  virtual double frameWidth() = 0;
  virtual double frameHeight() = 0;

 protected:
  // Registration with the loading thread waits for the end of the subclass's constructor
  // (startLoading there), so the thread never steps a player still being built.
  VideoPlayer() : WavoPlayer(false) {}
};

}  // namespace deckcore
