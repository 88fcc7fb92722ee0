#pragma once
// The deck player for video files. One demultiplexer of the file feeds the video decoder,
// whose frames become BGRA pixels in the frame picture whenever the front end draws; a second
// demultiplexer of the same file feeds the audio decoder, whose sound fills the streaming
// player's ring, so the deck plays, pitches, loops and scratches a video's sound like any
// streamed track. The picture follows the sound: each draw decodes forward to the frame whose
// time matches the play position, within a bound, and reuses the last 50 decoded frames for
// small moves back.
//
// Threads: sound as WavoPlayer; the audio decoder runs in load steps under the decode lock.
// drawFrame runs on the thread that draws the video mix, and video decoding happens only there,
// under the frame lock. A jump asked for on the render path (loops, timecode) only records the
// target; the next draw moves the picture. Locks are taken in the order render, decode, frame.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "audio/video/video_player.h"
#include "utils/imaging/picture.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
struct SwrContext;

namespace deckcore {

class FfmpegInput;
class agc_limiter;

class VideoPlayerAVCodec : public VideoPlayer {
 public:
  static constexpr int kFrameQueueSize = 50;
  static constexpr int kPacketQueueSize = 40;
  // Catch-up per draw: this many decodes, then more while the draw has spent under the time.
  static constexpr int kCatchUpFrames = 15;
  static constexpr double kCatchUpMs = 10.0;

  VideoPlayerAVCodec();
  ~VideoPlayerAVCodec() override;

  // Open the player first as a streamed track with an empty path, then this. 0 or:
  // -1 the file does not open, -2 no stream information, -3 no video stream (play it as a
  // streamed track instead), -4 no video decoder, -5 it does not open, -6 / -7 the second
  // demultiplexer fails, -8 no pixel converter. Without a usable audio stream the picture plays
  // silent.
  int32_t openVideo(const std::string& path) override;
  void close() override;
  void drawFrame(Picture* target, float x, float y, float width, float height, float unused,
                 const Picture* source, double displayAspect) override;
  double frameWidth() override;
  double frameHeight() override;

  // Never waits for a fade or an audition.
  void seek(double frame) override;
  void jumpTo(double frame) override;
  void seekDecoder(int64_t frame, bool force) override;
  int loadStep(int level) override;

  // For the front end's controller displays and for tests; on the drawing thread.
  const Picture& framePicture() const { return framePicture_; }
  // Seeks of the video demultiplexer so far.
  int videoSeeks() const { return videoSeeks_; }
  // Video ticks of the frame decoded last, and of the frame shown.
  int64_t lastDecodedTime() const { return lastDecodedTime_; }
  double lastShownTime() const { return lastShownTime_; }

 private:
  void closeStreams();
  // With the frame lock held.
  void readPackets(bool flush);
  bool decodeVideoFrame();
  void queueFrame(AVFrame* frame);
  void moveVideoTo(double frame);
  void seekVideo(double frame, bool anyFrame);
  bool queueCovers(double ticks) const;
  const AVFrame* queuedAt(int age) const;  // 0 newest
  // With the decode lock held.
  bool decodeAudioPacket();
  bool decodeOnePacket();
  void deliverAudio(AVFrame* frame);
  void seekAudio(int64_t frame, bool anyFrame);

  std::unique_ptr<FfmpegInput> videoInput_, audioInput_;
  AVCodecContext* videoCodec_ = nullptr;
  AVCodecContext* audioCodec_ = nullptr;
  SwsContext* scaler_ = nullptr;
  SwrContext* resampler_ = nullptr;
  AVFrame* workFrame_ = nullptr;
  AVFrame* audioFrame_ = nullptr;
  AVFrame* deinterlaced_ = nullptr;
  AVPacket* audioPacket_ = nullptr;
  int videoStream_ = -1, audioStream_ = -1;
  double videoTimeBase_ = 0.0, audioTimeBase_ = 0.0;
  double videoStart_ = 0.0;  // video ticks
  double audioStart_ = 0.0;  // file frames
  int64_t inputStart_ = 0;   // microseconds

  AVFrame* frameQueue_[kFrameQueueSize] = {};
  int64_t frameTimes_[kFrameQueueSize] = {};
  int frameQueueNext_ = 0, frameQueueCount_ = 0;
  AVPacket* packetQueue_[kPacketQueueSize] = {};
  int packetRead_ = 0, packetWrite_ = 0;
  bool videoInputEnded_ = false, videoDrained_ = false;
  bool deinterlace_ = false;

  bool firstAudioPacket_ = true;
  int sourceChannels_ = 0;
  std::unique_ptr<int16_t[]> converted_;
  std::unique_ptr<int16_t[]> stereo_;

  std::atomic<int64_t> lastDecodedTime_{-1};
  std::atomic<double> lastShownTime_{-1.0};
  std::atomic<double> pendingVideoJump_{-1.0};
  std::atomic<int> videoSeeks_{0};
  double sampleAspect_ = 1.0;
  Picture framePicture_;
  std::unique_ptr<agc_limiter> limiter_;
  std::mutex frameLock_;
};

}  // namespace deckcore
