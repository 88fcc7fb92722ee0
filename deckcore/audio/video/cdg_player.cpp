#include "audio/video/cdg_player.h"

#include <algorithm>
#include <cmath>

#include "audio/loading/track_loading.h"
#include "utils/files.h"

namespace deckcore {

CDGPlayer::CDGPlayer() { startLoading(); }

CDGPlayer::~CDGPlayer() {
  // Out of the loading thread's hands before the extracted files go.
  unregisterPlayer(this);
  CDGPlayer::close();
}

int32_t CDGPlayer::open(int16_t* ring, int64_t capacity, int taps, const std::string& path,
                        int option, int flag) {
  // The previous track's files go first, so that no extracted folder outlives its track.
  CDGPlayer::close();
  if (files_.open(path) != 0) return -1;
  const int32_t result = WavoPlayer::open(ring, capacity, taps, files_.soundPath(), option, flag);
  if (result < 0) {
    CDGPlayer::close();
    return result;
  }
  int64_t size = 0;
  FILE* graphics = openFile(files_.graphicsPath(), "rb", &size);
  if (!graphics) {
    CDGPlayer::close();
    return -1;
  }
  std::lock_guard<std::mutex> hold(graphicsLock_);
  graphics_ = graphics;
  graphicsSize_ = static_cast<uint64_t>(std::max<int64_t>(size, 0));
  readPosition_ = 0;
  rewindRequested_.store(false, std::memory_order_relaxed);
  screen_.reset();
  return 0;
}

void CDGPlayer::closeGraphics() {
  if (graphics_) std::fclose(graphics_);
  graphics_ = nullptr;
  graphicsSize_ = readPosition_ = 0;
}

void CDGPlayer::close() {
  WavoPlayer::close();
  std::lock_guard<std::mutex> hold(graphicsLock_);
  closeGraphics();
  files_.release();
}

void CDGPlayer::seek(double frame) {
  Player::seek(frame);
  // Replayed from the stream's start at the next draw, from the state before its first packet,
  // so that the rebuilt screen is the one playing up to here gives. The seek runs with the
  // deck's render lock held: it only asks, the drawing thread rewinds (it may be decoding
  // minutes of packets under the graphics lock).
  rewindRequested_.store(true, std::memory_order_release);
}

void CDGPlayer::catchUp() {
  if (!graphics_) return;
  if (rewindRequested_.exchange(false, std::memory_order_acq_rel)) {
    std::rewind(graphics_);
    readPosition_ = 0;
    screen_.reset();
  }
  const double rate = getParameter(4, 0);
  const double sector = rate > 0.0 ? getParameter(1, 0) * CdgScreen::kSectorsPerSecond / rate : 0.0;
  const uint64_t sectors = sector > 0.0 ? static_cast<uint64_t>(std::min(sector, 1e15)) : 0;
  const uint64_t due = std::min<uint64_t>(sectors * CdgScreen::kBytesPerSector, graphicsSize_);
  uint8_t packet[CdgScreen::kPacketBytes];
  while (readPosition_ < due) {
    // A short read at the end decodes nothing and still moves on, so drawing never stalls.
    if (std::fread(packet, 1, sizeof packet, graphics_) == sizeof packet) screen_.decodePacket(packet);
    readPosition_ += CdgScreen::kPacketBytes;
  }
}

void CDGPlayer::drawFrame(Picture* target, float x, float y, float width, float height, float,
                          const Picture*, double) {
  std::lock_guard<std::mutex> hold(graphicsLock_);
  catchUp();
  if (!target || screen_.picture().empty()) return;
  constexpr float kW = CdgScreen::kWidth, kH = CdgScreen::kHeight;
  float fittedW = width, fittedH = kH * width / kW;
  if (fittedH > height) {
    fittedW = kW * height / kH;
    fittedH = height;
  }
  // Scaled to fit the place, its aspect kept, centred.
  screen_.picture().scaledTo(target, static_cast<int32_t>(x + (width - fittedW) / 2),
                             static_cast<int32_t>(y + (height - fittedH) / 2), static_cast<int32_t>(fittedW),
                             static_cast<int32_t>(fittedH));
}

}  // namespace deckcore
