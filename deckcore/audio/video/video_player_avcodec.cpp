/*
 * Plays a video file by opening it twice, once for pictures and once for sound, so that each side
 * reads and seeks at its own place. loadStep decodes sound into the deck's ring; drawFrame decodes
 * pictures into a small queue and shows the one due at the play position. A jump reaches the
 * pictures as a posted value that the next drawFrame takes, while seekDecoder moves the sound.
 * Locks taken together follow the order render, decode, frame. Pictures are timed in ticks of the
 * video stream and sound in frames, both counted from inputStart_.
 */
#include "audio/video/video_player_avcodec.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "audio/loading/track_loading.h"
#include "audio/loading/waveform_store.h"
#include "audio/video/deinterlacer.h"
#include "deckcore/timebase.h"
#include "effects/agc_limiter.h"
#include "utils/modules/AudioDecoder/FfmpegInput.h"

namespace deckcore {

namespace {

// Decoded audio is converted in pieces of at most this many frames.
constexpr int kConvertFrames = 1 << 15;
// Sizes the conversion buffer, so openVideo must turn down sound with more channels.
constexpr int kMaxSourceChannels = 8;
// Weight of the centre channel in each side when more channels are folded to two.
constexpr float kCentreWeight = 0.7f;
// A seek that lands further than this before its target (a distant key frame) seeks again.
constexpr double kFarSeekSeconds = 15.0;
// The second seek aims this far ahead of its target, so that a decoder started between key frames
// has time to build a whole picture.
constexpr double kAnyFrameLeadSeconds = 5.0;
constexpr double kAudioSeekBudgetMs = 1000.0;

// In microseconds; 0 when there is no input or the file states no start.
int64_t startOf(const FfmpegInput* input) {
  if (!input || !input->format() || input->format()->start_time == AV_NOPTS_VALUE) return 0;
  return input->format()->start_time;
}

int firstStream(AVFormatContext* f, AVMediaType type) {
  for (unsigned i = 0; i < f->nb_streams; ++i)
    if (f->streams[i]->codecpar->codec_type == type) return static_cast<int>(i);
  return -1;
}

// found tells a codec without a decoder from a decoder that would not open, which openVideo
// reports as different errors. The caller owns the context.
AVCodecContext* openDecoder(AVStream* stream, bool* found) {
  const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
  if (found) *found = decoder != nullptr;
  if (!decoder) return nullptr;
  AVCodecContext* c = avcodec_alloc_context3(decoder);
  if (c && avcodec_parameters_to_context(c, stream->codecpar) >= 0) {
    c->pkt_timebase = stream->time_base;
    if (avcodec_open2(c, decoder, nullptr) >= 0) return c;
  }
  avcodec_free_context(&c);
  return nullptr;
}

}  // namespace

VideoPlayerAVCodec::VideoPlayerAVCodec() : limiter_(std::make_unique<agc_limiter>(44100.0)) {
  limiter_->setParameter(8, 1.0);
  // Everything a load step may touch is allocated before startLoading, after which the loading
  // thread can call in.
  for (auto& f : frameQueue_) f = av_frame_alloc();
  for (auto& p : packetQueue_) p = av_packet_alloc();
  workFrame_ = av_frame_alloc();
  audioFrame_ = av_frame_alloc();
  deinterlaced_ = av_frame_alloc();
  audioPacket_ = av_packet_alloc();
  converted_ = std::make_unique<int16_t[]>(static_cast<size_t>(kConvertFrames) * kMaxSourceChannels);
  stereo_ = std::make_unique<int16_t[]>(static_cast<size_t>(kConvertFrames) * 2);
  startLoading();
}

VideoPlayerAVCodec::~VideoPlayerAVCodec() {
  // Out of the loading thread's hands before the decoders go.
  unregisterPlayer(this);
  // Closing still unrefs the queued frames and packets, so it has to come before they are freed.
  VideoPlayerAVCodec::close();
  for (auto& f : frameQueue_) av_frame_free(&f);
  for (auto& p : packetQueue_) av_packet_free(&p);
  av_frame_free(&workFrame_);
  av_frame_free(&audioFrame_);
  av_frame_free(&deinterlaced_);
  av_packet_free(&audioPacket_);
}

// With the render, decode and frame locks held.
void VideoPlayerAVCodec::closeStreams() {
  // Drops the contents but keeps the frame and packet shells, which are allocated once in the
  // constructor and used again by the next open.
  while (packetRead_ != packetWrite_) {
    av_packet_unref(packetQueue_[packetRead_]);
    packetRead_ = (packetRead_ + 1) % kPacketQueueSize;
  }
  packetRead_ = packetWrite_ = 0;
  for (auto& f : frameQueue_) av_frame_unref(f);
  frameQueueNext_ = frameQueueCount_ = 0;
  av_frame_unref(workFrame_);
  av_frame_unref(deinterlaced_);
  av_packet_unref(audioPacket_);
  avcodec_free_context(&videoCodec_);
  avcodec_free_context(&audioCodec_);
  sws_freeContext(scaler_);
  scaler_ = nullptr;
  swr_free(&resampler_);
  videoInput_.reset();
  audioInput_.reset();
  videoStream_ = audioStream_ = -1;
  // A negative value means that no jump is waiting.
  pendingVideoJump_ = -1.0;
}

void VideoPlayerAVCodec::close() {
  WavoPlayer::close();
  // While this is set, loadStep returns at once and seekDecoder only notes its target, so neither
  // starts work on streams about to go.
  closing_ = true;
  std::lock_guard<std::mutex> render(renderLock_);
  std::lock_guard<std::mutex> decode(decodeLock_);
  std::lock_guard<std::mutex> frame(frameLock_);
  closeStreams();
  closing_ = false;
}

int32_t VideoPlayerAVCodec::openVideo(const std::string& path) {
  std::lock_guard<std::mutex> render(renderLock_);
  std::lock_guard<std::mutex> decode(decodeLock_);
  std::lock_guard<std::mutex> frame(frameLock_);
  closeStreams();
  // Every failure closes whatever was opened so far, so no half-open state remains.
  auto fail = [this](int32_t code) {
    closeStreams();
    return code;
  };
  videoInput_ = std::make_unique<FfmpegInput>();
  if (!videoInput_->open(path)) return fail(-1);
  AVFormatContext* vf = videoInput_->format();
  if (avformat_find_stream_info(vf, nullptr) < 0) return fail(-2);
  videoStream_ = firstStream(vf, AVMEDIA_TYPE_VIDEO);
  audioStream_ = firstStream(vf, AVMEDIA_TYPE_AUDIO);
  if (videoStream_ < 0) return fail(-3);
  AVStream* vs = vf->streams[videoStream_];
  const double aspect = av_q2d(vs->codecpar->sample_aspect_ratio);
  // An unstated aspect reads as 0 and is taken as square pixels.
  sampleAspect_ = aspect > 0.01 ? aspect : 1.0;
  bool found = false;
  videoCodec_ = openDecoder(vs, &found);
  if (!found) return fail(-4);
  if (!videoCodec_) return fail(-5);
  videoTimeBase_ = av_q2d(vs->time_base);
  inputStart_ = startOf(videoInput_.get());
  // The start in stream ticks: 1.4 s with a time base of 1/90000 is 126000.
  videoStart_ = inputStart_ / 1e6 / videoTimeBase_;

  if (audioStream_ >= 0) {
    // A second input on the same file: the drawing and loading threads would otherwise move each
    // other's read position.
    audioInput_ = std::make_unique<FfmpegInput>();
    if (!audioInput_->open(path)) return fail(-6);
    AVFormatContext* af = audioInput_->format();
    if (avformat_find_stream_info(af, nullptr) < 0) return fail(-7);
    AVStream* as = af->streams[audioStream_];
    audioCodec_ = openDecoder(as, nullptr);
    sourceChannels_ = audioCodec_ ? audioCodec_->ch_layout.nb_channels : 0;
    // A missing decoder gives 0 channels, so the test ends before audioCodec_ is used.
    if (sourceChannels_ < 1 || sourceChannels_ > kMaxSourceChannels || audioCodec_->sample_rate <= 0) {
      avcodec_free_context(&audioCodec_);  // no usable sound: the picture plays silent
    }
    if (audioCodec_) {
      const double rate = audioCodec_->sample_rate;
      setParameter(4, rate, 0);
      monoFile_ = sourceChannels_ == 1;
      limiter_->setSampleRate(rate);
      audioTimeBase_ = av_q2d(as->time_base);
      // The earlier of the two starts becomes the common zero, so both sides are worked out again
      // from it; different zeros would put picture and sound out of step.
      inputStart_ = std::min(inputStart_, startOf(audioInput_.get()));
      audioStart_ = rate * inputStart_ / 1e6;
      videoStart_ = inputStart_ / 1e6 / videoTimeBase_;
    } else {
      audioInput_.reset();
    }
  }

  frameQueueNext_ = frameQueueCount_ = 0;
  packetRead_ = packetWrite_ = 0;
  videoInputEnded_ = videoDrained_ = false;
  deinterlace_ = false;
  if (!framePicture_.allocate(videoCodec_->width, videoCodec_->height)) return fail(-8);
  // No picture time is -1, so the first frame is sure to be converted, and a first frame without a
  // timestamp gets time 0.
  lastDecodedTime_ = -1;
  lastShownTime_ = -1.0;
  scaler_ = sws_getContext(videoCodec_->width, videoCodec_->height, videoCodec_->pix_fmt, videoCodec_->width,
                           videoCodec_->height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!scaler_) return fail(-8);
  // The container gives microseconds; the deck wants frames, so 180 s at 44100 Hz becomes 7938000.
  if (vf->duration != AV_NOPTS_VALUE && vf->duration > 0) setParameter(2, vf->duration / 1e6 * fileRate_, 0);
  firstAudioPacket_ = true;
  return 0;
}

double VideoPlayerAVCodec::frameWidth() {
  std::lock_guard<std::mutex> frame(frameLock_);
  return framePicture_.empty() ? 0.0 : framePicture_.width;
}

double VideoPlayerAVCodec::frameHeight() {
  std::lock_guard<std::mutex> frame(frameLock_);
  return framePicture_.empty() ? 0.0 : framePicture_.height;
}

// ---- Video: frame lock held -------------------------------------------------------------

void VideoPlayerAVCodec::readPackets(bool flush) {
  // Used after a seek: queued packets belong to the old place, and an input that had ended can be
  // read again.
  if (flush) {
    while (packetRead_ != packetWrite_) {
      av_packet_unref(packetQueue_[packetRead_]);
      packetRead_ = (packetRead_ + 1) % kPacketQueueSize;
    }
    videoInputEnded_ = false;
  }
  AVFormatContext* vf = videoInput_->format();
  // One slot stays empty, so that equal read and write positions can only mean an empty queue.
  while ((packetWrite_ + 1) % kPacketQueueSize != packetRead_ && !videoInputEnded_) {
    AVPacket* p = packetQueue_[packetWrite_];
    if (av_read_frame(vf, p) < 0) {
      videoInputEnded_ = true;
      break;
    }
    // A packet of another stream is dropped and its slot filled by the next read.
    if (p->stream_index == videoStream_)
      packetWrite_ = (packetWrite_ + 1) % kPacketQueueSize;
    else
      av_packet_unref(p);
  }
}

void VideoPlayerAVCodec::queueFrame(AVFrame* frame) {
  // A frame without a timestamp is placed one tick after the one before it.
  int64_t time = lastDecodedTime_ + 1;
  if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
    time = frame->best_effort_timestamp - static_cast<int64_t>(videoStart_);
  AVFrame* slot = frameQueue_[frameQueueNext_];
  // When the queue is full this slot holds the oldest frame, which gives way. The move leaves the
  // caller's frame empty, ready for the next receive.
  av_frame_unref(slot);
  av_frame_move_ref(slot, frame);
  frameTimes_[frameQueueNext_] = time;
  frameQueueCount_ = std::min(frameQueueCount_ + 1, kFrameQueueSize);
  frameQueueNext_ = (frameQueueNext_ + 1) % kFrameQueueSize;
  lastDecodedTime_ = time;
}

// Age 0 is the newest frame. Ages out of range, including -1, give null, which drawFrame relies on
// when it asks for neighbours.
const AVFrame* VideoPlayerAVCodec::queuedAt(int age) const {
  if (age < 0 || age >= frameQueueCount_) return nullptr;
  return frameQueue_[(frameQueueNext_ - 1 - age + 2 * kFrameQueueSize) % kFrameQueueSize];
}

// True when the time lies between the oldest and newest queued frames, so it can be shown without
// decoding.
bool VideoPlayerAVCodec::queueCovers(double ticks) const {
  if (frameQueueCount_ == 0) return false;
  const int newest = (frameQueueNext_ - 1 + kFrameQueueSize) % kFrameQueueSize;
  const int oldest = (frameQueueNext_ - frameQueueCount_ + kFrameQueueSize) % kFrameQueueSize;
  return frameTimes_[oldest] <= ticks && ticks <= frameTimes_[newest];
}

bool VideoPlayerAVCodec::decodeVideoFrame() {
  for (;;) {
    readPackets(false);
    // readPackets has just tried to fill the queue, so an empty one means that the input has
    // ended.
    const bool flushing = packetRead_ == packetWrite_;
    if (flushing && videoDrained_) return false;
    AVPacket* p = flushing ? nullptr : packetQueue_[packetRead_];
    // The decoder may hold frames back; at the end of the input an empty packet lets them out.
    int sent = avcodec_send_packet(videoCodec_, p);
    bool got = false;
    while (avcodec_receive_frame(videoCodec_, workFrame_) >= 0) {
      queueFrame(workFrame_);
      got = true;
    }
    // The decoder refused the packet because its output was full. The loop above has emptied it,
    // so the packet is sent once more instead of being lost.
    if (sent == AVERROR(EAGAIN)) {
      avcodec_send_packet(videoCodec_, p);
      while (avcodec_receive_frame(videoCodec_, workFrame_) >= 0) {
        queueFrame(workFrame_);
        got = true;
      }
    }
    if (flushing) {
      // An end packet may be sent once only; seekVideo flushes the decoder and clears this again.
      videoDrained_ = true;
      return got;
    }
    // Given up whatever the decoder said, so a damaged packet is passed over and cannot stop
    // playback.
    av_packet_unref(p);
    packetRead_ = (packetRead_ + 1) % kPacketQueueSize;
    if (got) return true;
  }
}

void VideoPlayerAVCodec::seekVideo(double frame, bool anyFrame) {
  const double rate = fileRate_;
  // Stream -1 makes av_seek_frame count in microseconds: frame 441000 at 44100 Hz is 10000000 past
  // the start. With the lead it becomes 5000000, never less than the start.
  double us = static_cast<double>(inputStart_) + frame / rate * 1e6;
  if (anyFrame) us -= kAnyFrameLeadSeconds * 1e6;
  av_seek_frame(videoInput_->format(), -1, static_cast<int64_t>(std::max(us, static_cast<double>(inputStart_))),
                anyFrame ? AVSEEK_FLAG_ANY : AVSEEK_FLAG_BACKWARD);
  ++videoSeeks_;
  // Without the flush, frames from the old place would come out after the seek.
  avcodec_flush_buffers(videoCodec_);
  videoDrained_ = false;
  if (!audioCodec_) {
    // Without sound the ring only follows the picture.
    firstAudioPacket_ = true;
    writeHead_ = oldestKept_ = static_cast<int64_t>(frame);
    analysedFrames_ = static_cast<int64_t>(frame) + 1;
  }
  // A guess one tick before the target, for frames that carry no timestamp; a real timestamp
  // replaces it in queueFrame.
  lastDecodedTime_ = static_cast<int64_t>(frame / (rate * videoTimeBase_)) - 1;
  // Emptying the count is enough, as each slot drops its old frame when it is filled again.
  frameQueueCount_ = 0;
  readPackets(true);
  // Decodes one frame so that moveVideoTo can see where the seek landed.
  decodeVideoFrame();
}

void VideoPlayerAVCodec::moveVideoTo(double frame) {
  const double ticks = frame / (fileRate_ * videoTimeBase_);
  if (queueCovers(ticks)) return;  // the next draw picks the queued frame
  seekVideo(frame, false);
  // For a target at 60 s, landing at 40 s leaves 20 s to decode, more than the limit of 15, so a
  // second seek goes to about 55 s whether a key frame is there or not.
  if ((ticks - lastDecodedTime_) * videoTimeBase_ > kFarSeekSeconds) seekVideo(frame, true);
}

void VideoPlayerAVCodec::jumpTo(double frame) {
  Player::jumpTo(frame);
  if (!onRenderPath() && pauseFadeCounter_ > 0) {
    // A pause fade still running is finished at once.
    playState_ = kStopped;
    pauseFadeCounter_ = 0;
  }
  // Only posted here: decoding happens in drawFrame under the frame lock, so a jump does not wait
  // for a draw in progress. A newer jump replaces an older one, and negative positions become 0
  // since they would read as no jump.
  pendingVideoJump_ = std::max(frame, 0.0);
}

void VideoPlayerAVCodec::seek(double frame) {
  pendingPosition_ = -1.0;
  jumpTo(frame);
}

void VideoPlayerAVCodec::drawFrame(Picture* target, float x, float y, float width, float height, float,
                                   const Picture* source, double displayAspect) {
  std::lock_guard<std::mutex> lock(frameLock_);
  if (!videoCodec_) return;
  // Takes and clears the jump in one step; one posted from now on is kept for the next draw.
  const double jump = pendingVideoJump_.exchange(-1.0);
  if (jump >= 0.0) moveVideoTo(jump);

  // Frames to ticks: frame 441000 at 44100 Hz is 10 s, which is 900000 ticks of 1/90000.
  const double ticks = getParameter(1, 0) / (getParameter(4, 0) * videoTimeBase_);
  const double began = timeGetExactTime();
  bool decoded = true;
  // Decodes up to the play position, or at least one frame when the queue is empty. kCatchUpFrames
  // tries are allowed in any case, then further ones while less than kCatchUpMs has passed; a
  // picture still behind catches up over later draws.
  for (int tries = kCatchUpFrames; (lastDecodedTime_ < ticks || frameQueueCount_ == 0) && decoded && tries > 0;) {
    decoded = decodeVideoFrame();
    if (--tries == 0 && timeGetExactTime() - began < kCatchUpMs) tries = 1;
  }

  int age = 0;
  // Walks back to the newest frame that is not later than the position: with times 0, 40, 80 and
  // position 50 it stops at age 1, time 40.
  if (lastDecodedTime_ > ticks && queueCovers(ticks))
    while (age + 1 < frameQueueCount_ && frameTimes_[(frameQueueNext_ - 1 - age + kFrameQueueSize) % kFrameQueueSize] > ticks)
      ++age;
  const AVFrame* chosen = queuedAt(age);
  if (chosen && chosen->data[0]) {
    const int64_t time = frameTimes_[(frameQueueNext_ - 1 - age + kFrameQueueSize) % kFrameQueueSize];
    // The same frame is not converted twice, so a paused deck just scales the finished picture
    // again.
    if (static_cast<double>(time) != lastShownTime_) {
      const AVFrame* shown = chosen;
      if (chosen->interlaced_frame || deinterlace_) {
        // Stays on until the next openVideo, so frames that lack the mark are deinterlaced too
        // once one has carried it.
        deinterlace_ = true;
        // The older neighbour has the higher age. For the newest frame age - 1 is -1, which gives
        // null, and deinterlacing does without it. If it fails, the frame is shown as decoded.
        if (deinterlaceFrame(queuedAt(age + 1), chosen, queuedAt(age - 1), deinterlaced_)) shown = deinterlaced_;
      }
      if (shown->width != framePicture_.width || shown->height != framePicture_.height)
        framePicture_.allocate(shown->width, shown->height);
      scaler_ = sws_getCachedContext(scaler_, shown->width, shown->height, static_cast<AVPixelFormat>(shown->format),
                                     framePicture_.width, framePicture_.height, AV_PIX_FMT_BGRA, SWS_BICUBIC,
                                     nullptr, nullptr, nullptr);
      if (scaler_ && !framePicture_.empty()) {
        uint8_t* planes[4] = {framePicture_.pixels, nullptr, nullptr, nullptr};
        int strides[4] = {framePicture_.width * 4, 0, 0, 0};
        sws_scale(scaler_, shown->data, shown->linesize, 0, shown->height, planes, strides);
        // Noted only after a conversion, so a failed one is tried again at the next draw.
        lastShownTime_ = static_cast<double>(time);
      }
      av_frame_unref(deinterlaced_);
    }
  }

  const Picture* picture = source ? source : &framePicture_;
  if (!target || picture->empty()) return;
  double a = sampleAspect_;
  if (displayAspect > 0.1) a = (width / height) / displayAspect * a;
  // Fits the width first: 1920 x 1080 in a box of 800 x 600 becomes 800 x 450, placed 75 down. In
  // a box of 800 x 400 that is too high, so the height is fitted instead, giving 711 x 400.
  double fittedW = width, fittedH = picture->height * width / (picture->width * a);
  if (fittedH > height) {
    fittedW = height * a * picture->width / picture->height;
    fittedH = height;
  }
  // Scaled to fit the place, its aspect kept, centred.
  picture->scaledTo(target, static_cast<int32_t>(x + (width - fittedW) / 2), static_cast<int32_t>(y + (height - fittedH) / 2),
                    static_cast<int32_t>(fittedW), static_cast<int32_t>(fittedH));
}

// ---- Audio: decode lock held ------------------------------------------------------------

void VideoPlayerAVCodec::deliverAudio(AVFrame* frame) {
  // Drops frames that would overrun the buffers or whose channel count has changed since the open.
  if (frame->nb_samples <= 0 || frame->nb_samples > kConvertFrames ||
      frame->ch_layout.nb_channels != sourceChannels_)
    return;
  // Made at the first frame, when the real format and layout are known, and kept until
  // closeStreams.
  if (!resampler_) {
    AVChannelLayout layout{};
    av_channel_layout_copy(&layout, &frame->ch_layout);
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC) av_channel_layout_default(&layout, sourceChannels_);
    // Only the sample format changes; the channels are folded here, as the deck wants them.
    if (swr_alloc_set_opts2(&resampler_, &layout, AV_SAMPLE_FMT_S16, frame->sample_rate, &layout,
                            static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr) < 0 ||
        swr_init(resampler_) < 0)
      swr_free(&resampler_);
    av_channel_layout_uninit(&layout);
    if (!resampler_) return;
  }
  uint8_t* out = reinterpret_cast<uint8_t*>(converted_.get());
  const int n = swr_convert(resampler_, &out, kConvertFrames, const_cast<const uint8_t**>(frame->extended_data),
                            frame->nb_samples);
  if (n <= 0) return;
  const int ch = sourceChannels_;
  const int16_t* s = converted_.get();
  int16_t* stereo = stereo_.get();
  if (ch == 1) {
    for (int i = 0; i < n; ++i) stereo[2 * i] = stereo[2 * i + 1] = s[i];
  } else if (ch == 2) {
    std::copy(s, s + 2 * n, stereo);
  } else {
    for (int i = 0; i < n; ++i) {
      const int16_t* f = s + i * ch;
      // Channels past the third are left out. The sum can pass the 16-bit range, at most about 1.7
      // times full scale, so the limiter runs before the casts.
      float left = f[0] + kCentreWeight * f[2], right = f[1] + kCentreWeight * f[2];
      limiter_->processStereo(left, right);
      stereo[2 * i] = static_cast<int16_t>(left);
      stereo[2 * i + 1] = static_cast<int16_t>(right);
    }
  }
  // Folds in place: sample i is written after 2i and 2i + 1 have been read, so nothing still
  // needed is overwritten.
  if (channels_ == 1)
    for (int i = 0; i < n; ++i) stereo[i] = static_cast<int16_t>((stereo[2 * i] + stereo[2 * i + 1]) / 2);
  appendToRing(stereo, n);
}

bool VideoPlayerAVCodec::decodeAudioPacket() {
  if (!audioCodec_ || !buffer_.load() || capacity_ <= 0) return false;
  // A packet may give nothing (a codec's priming, a decoder holding frames back): a few more
  // are read then, so that a load step rarely ends without sound.
  const int64_t before = writeHead_;
  for (int packets = 0; packets < 8; ++packets) {
    if (!decodeOnePacket()) return false;
    // The write position has moved, so this step is done; otherwise up to eight packets are tried.
    if (writeHead_ != before) break;
  }
  return true;
}

bool VideoPlayerAVCodec::decodeOnePacket() {
  AVFormatContext* af = audioInput_->format();
  const int64_t before = writeHead_;
  for (;;) {
    if (av_read_frame(af, audioPacket_) < 0) {
      // The end: let out what the decoder holds, and take the decoded length when it is close.
      avcodec_send_packet(audioCodec_, nullptr);
      // The end packet has been sent, so these are the last frames the decoder was holding.
      while (avcodec_receive_frame(audioCodec_, audioFrame_) >= 0) {
        deliverAudio(audioFrame_);
        av_frame_unref(audioFrame_);
      }
      const int64_t head = writeHead_;
      // The container's length is often slightly off: with a length of 441000 and 440500 frames
      // decoded, the length becomes 440500. A larger gap is left alone, as the decoding may not
      // have covered the whole file.
      if (std::llabs(length_ - head) < 1000 && length_ != head) {
        length_ = head;
        store_->setLength(static_cast<double>(head));
      }
      endReached_ = true;
      return false;
    }
    if (audioPacket_->stream_index == audioStream_) break;
    av_packet_unref(audioPacket_);
  }
  // After an open or a seek the packet's own timestamp tells where reading really began, often
  // before the target. Without a usable one the position set earlier stands.
  if (firstAudioPacket_) {
    firstAudioPacket_ = false;
    const int64_t ts = audioPacket_->pts != AV_NOPTS_VALUE ? audioPacket_->pts : audioPacket_->dts;
    if (ts != AV_NOPTS_VALUE && ts >= 0) {
      int64_t head = static_cast<int64_t>(ts * audioTimeBase_ * fileRate_ - audioStart_);
      // A position past the end of the track is not believed: writing starts at 0 and the next
      // packet is asked again.
      if (head > length_) {
        head = 0;
        firstAudioPacket_ = true;
      }
      // The ring starts afresh here, with nothing older to be kept.
      writeHead_ = oldestKept_ = head;
      analysedFrames_ = head + 1;
    }
  }
  const int sent = avcodec_send_packet(audioCodec_, audioPacket_);
  while (avcodec_receive_frame(audioCodec_, audioFrame_) >= 0) {
    deliverAudio(audioFrame_);
    av_frame_unref(audioFrame_);
  }
  // The decoder was full and has just been emptied, so the same packet goes in now.
  if (sent == AVERROR(EAGAIN) && avcodec_send_packet(audioCodec_, audioPacket_) >= 0) {
    while (avcodec_receive_frame(audioCodec_, audioFrame_) >= 0) {
      deliverAudio(audioFrame_);
      av_frame_unref(audioFrame_);
    }
  }
  av_packet_unref(audioPacket_);
  if (writeHead_ != before) {
    // The ring holds capacity_ frames: with 65536 and a write position of 100000, everything
    // before 34464 has been overwritten. Analysis is moved along so that it never points at lost
    // sound.
    oldestKept_ = std::max<int64_t>(oldestKept_, writeHead_ - capacity_);
    if (analysedFrames_ <= oldestKept_) analysedFrames_ = oldestKept_ + 1;
  }
  return true;
}

void VideoPlayerAVCodec::seekAudio(int64_t frame, bool anyFrame) {
  pendingDecoderSeek_ = -1;
  const int64_t us = startOf(audioInput_.get()) + static_cast<int64_t>(frame / fileRate_ * 1e6);
  av_seek_frame(audioInput_->format(), -1, us, anyFrame ? AVSEEK_FLAG_ANY : AVSEEK_FLAG_BACKWARD);
  avcodec_flush_buffers(audioCodec_);
  firstAudioPacket_ = true;
  // Provisional, until the first packet shows the true place.
  writeHead_ = oldestKept_ = frame;
  analysedFrames_ = frame + 1;
  store_->setResume();
  endReached_ = false;
  urgency_ = 1.0;
  renderedFrames_ = decodedFrames_ = 0.0;
}

void VideoPlayerAVCodec::seekDecoder(int64_t frame, bool force) {
  if (seeking_ || !loaded_ || closing_ || (!force && loadBusy_)) {
    if (pendingDecoderSeek_ < 0) pendingDecoderSeek_ = frame;
    return;
  }
  seeking_ = true;
  std::unique_lock<std::mutex> render(renderLock_, std::defer_lock);
  std::unique_lock<std::mutex> decode(decodeLock_, std::defer_lock);
  // The render must not wait for a decode in progress, so it only tries the lock. Elsewhere both
  // locks are waited for, render first as in close and openVideo.
  if (onRenderPath()) {
    // The render lock is ours already; a busy loader keeps the seek pending.
    decode.try_lock();
  } else {
    render.lock();
    decode.lock();
  }
  if (!decode.owns_lock()) {
    if (pendingDecoderSeek_ < 0) pendingDecoderSeek_ = frame;
  } else if (!audioCodec_) {
    pendingDecoderSeek_ = -1;  // no sound to seek: the ring follows the picture
  } else {
    seekAudio(frame, false);
    bool decoded = decodeAudioPacket();
    // The seek landed more than 15 s early, so a second one goes to any frame near the target
    // instead of decoding all that way.
    if ((frame - oldestKept_) / fileRate_ > kFarSeekSeconds) {
      seekAudio(frame, true);
      decoded = decodeAudioPacket();
    }
    const double began = timeGetExactTime();
    // Decodes on until the target itself is in the ring, for at most a second, since the locks are
    // held meanwhile.
    while (writeHead_ <= frame && decoded && timeGetExactTime() - began < kAudioSeekBudgetMs)
      decoded = decodeAudioPacket();
  }
  seeking_ = false;
}

int VideoPlayerAVCodec::loadStep(int level) {
  if (!loaded_ || closing_ || !buffer_.load() || capacity_ <= 0) return 0;
  // Another step or a seek is at work on the decoder, so this step leaves it alone.
  if (loadBusy_ || seeking_) return 2;
  updateUrgency();
  const double u = urgency_;
  // Above 0.9 any level decodes; between 0.002 and 0.9 only levels up to 2 do.
  if (u > 0.9 || (u > 0.002 && level <= 2)) {
    // Tries the lock and moves on, so the loading thread is not held up by a deck whose seek is
    // under way.
    if (!decodeLock_.try_lock()) return 2;
    std::lock_guard<std::mutex> decode(decodeLock_, std::adopt_lock);
    // Makes an unforced seekDecoder keep its target pending and return, so it does not wait for
    // this packet.
    loadBusy_ = true;
    decodeAudioPacket();
    loadBusy_ = false;
  }
  return WavoPlayer::loadStep(level);
}

}  // namespace deckcore
