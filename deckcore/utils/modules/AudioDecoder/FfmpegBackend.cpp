// FFmpeg back end: the general fallback for every format the own back ends refuse or do not
// know (M4A, WMA, AC3, WavPack, Opus, tracker modules, compressed WAV, ...), and the APE
// back end. Files are read through a read-only custom I/O context (FfmpegInput), so no path
// from a playlist is ever opened writable. Every frame a packet decodes to is delivered,
// converted by libswresample to signed 16-bit interleaved at the file's own rate; more than
// two channels are mixed down to stereo.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "DecoderBackend.h"
#include "FfmpegInput.h"

namespace deckcore {
namespace {

// Audio decoded before a seek target and dropped: codecs with overlapping transforms need
// the frames before the target to reproduce it exactly.
constexpr int64_t kSeekPreroll = 8192;

class FfmpegBackend : public DecoderBackend {
 public:
  explicit FfmpegBackend(DecoderKind kind) : kind_(kind) {}

  ~FfmpegBackend() override {
    swr_free(&swr_);
    av_channel_layout_uninit(&swrLayout_);
    avcodec_free_context(&codec_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
  }

  DecoderKind kind() const override { return kind_; }

  int32_t open(const std::string& path, bool, int32_t, AudioDecoder::StreamInfo& info) override {
    if (!input_.open(path)) return -6;
    format_ = input_.format();
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!frame_ || !packet_) return -6;
    if (avformat_find_stream_info(format_, nullptr) < 0) return -7;
    for (unsigned i = 0; i < format_->nb_streams; ++i)
      if (format_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
        streamIndex_ = int(i);
        break;
      }
    if (streamIndex_ < 0) return -5;
    AVStream* stream = format_->streams[streamIndex_];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder) return -8;
    codec_ = avcodec_alloc_context3(decoder);
    if (!codec_ || avcodec_parameters_to_context(codec_, stream->codecpar) < 0) return -9;
    codec_->pkt_timebase = stream->time_base;
    if (avcodec_open2(codec_, decoder, nullptr) < 0) return -9;

    rate_ = codec_->sample_rate;
    const int sourceChannels = codec_->ch_layout.nb_channels;
    if (rate_ <= 0 || sourceChannels <= 0) return -1;
    outChannels_ = sourceChannels == 1 ? 1 : 2;
    timeBase_ = stream->time_base;

    int bits = codec_->bits_per_raw_sample;
    if (bits <= 0) bits = av_get_bytes_per_sample(codec_->sample_fmt) * 8;
    if (format_->start_time != AV_NOPTS_VALUE)
      startOffset_ = double(format_->start_time) * rate_ / 1e6;
    uint32_t length = 0;
    if (kind_ == kDecoderApe && stream->duration > 0)
      length = uint32_t(std::min<int64_t>(av_rescale_q(stream->duration, timeBase_, {1, rate_}), 0xFFFFFFFF));
    else if (format_->duration > 0)
      length = uint32_t(std::min(std::trunc(double(format_->duration) * rate_ / 1e6), 4294967295.0));
    if (kind_ == kDecoderApe && stream->codecpar->codec_id != AV_CODEC_ID_APE) return -1;

    // Decode the first frame now: its timestamp anchors the positions of later seeks.
    origin_ = startOffset_;
    timestampPending_ = true;
    decodeNext();

    info.sampleRate = float(rate_);
    info.channels = outChannels_;
    info.bitsPerSample = bits;
    info.length = length;
    length_ = length;
    info.fileSize = input_.fileSize32();
    return 0;
  }

  int32_t read(int32_t maxBytes, uint8_t* buffer) override {
    const size_t frameBytes = size_t(outChannels_) * 2;
    // APE reads 1024 blocks at a time; FFmpeg up to max(maxBytes, 4608) bytes.
    size_t limit = kind_ == kDecoderApe ? 1024 * frameBytes
                                        : size_t(std::max(maxBytes, AudioDecoder::kMinReadBytes));
    limit = std::min(limit, size_t(AudioDecoder::kMaxReadBytes)) / frameBytes * frameBytes;
    if (silenceOwed_ > 0) {
      const size_t n = size_t(std::min<int64_t>(silenceOwed_, int64_t(limit / frameBytes))) * frameBytes;
      std::memset(buffer, 0, n);
      silenceOwed_ -= int64_t(n / frameBytes);
      return int32_t(n);
    }
    while (available() == 0)
      if (!decodeNext()) return -1;
    const size_t n = std::min(limit, available());
    std::memcpy(buffer, pending_.data() + pendingOffset_, n);
    pendingOffset_ += n;
    return int32_t(n);
  }

  void seek(uint32_t frame) override {
    pending_.clear();
    pendingOffset_ = 0;
    silenceOwed_ = 0;
    seekTarget_ = frame;
    seeking_ = true;
    timestampPending_ = true;
    inputEnded_ = false;
    // May lie before the start: the container then starts from its first packet (and applies
    // the codec's start padding again).
    const int64_t from = int64_t(frame) - kSeekPreroll;
    auto seekTo = [&](int64_t at, int flags) {
      const int64_t ts = av_rescale_q(at + int64_t(std::llround(origin_)), {1, rate_}, timeBase_);
      return avformat_seek_file(format_, streamIndex_, INT64_MIN, ts, ts, flags) >= 0;
    };
    if (!seekTo(from, 0) && !(from < 0 && seekTo(0, 0)) &&
        avformat_seek_file(format_, streamIndex_, INT64_MIN, 0, 0, AVSEEK_FLAG_BYTE) < 0) {
      seeking_ = false;
      return;
    }
    avcodec_flush_buffers(codec_);
    while (available() == 0 && seeking_)
      if (!decodeNext()) break;
  }

 private:
  size_t available() const { return pending_.size() - pendingOffset_; }

  // Decodes the next frame into pending_ (or drops it while a seek runs before its target).
  // False at the end of the input.
  bool decodeNext() {
    for (;;) {
      int r = avcodec_receive_frame(codec_, frame_);
      if (r == 0) {
        takeFrame();
        av_frame_unref(frame_);
        return true;
      }
      if (r != AVERROR(EAGAIN) || inputEnded_) return false;
      r = av_read_frame(format_, packet_);
      if (r < 0) {
        inputEnded_ = true;
        avcodec_send_packet(codec_, nullptr);  // drain what the decoder holds
        continue;
      }
      if (packet_->stream_index == streamIndex_) avcodec_send_packet(codec_, packet_);
      av_packet_unref(packet_);  // a packet that fails to decode is skipped
    }
  }

  bool configureResampler(const AVFrame* f) {
    if (swr_ && f->format == swrFormat_ && av_channel_layout_compare(&f->ch_layout, &swrLayout_) == 0)
      return true;
    swr_free(&swr_);
    av_channel_layout_uninit(&swrLayout_);
    AVChannelLayout in{};
    if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f->ch_layout.nb_channels == 0)
      av_channel_layout_default(&in, f->ch_layout.nb_channels > 0 ? f->ch_layout.nb_channels
                                                                  : codec_->ch_layout.nb_channels);
    else
      av_channel_layout_copy(&in, &f->ch_layout);
    AVChannelLayout out{};
    av_channel_layout_default(&out, outChannels_);
    int r = swr_alloc_set_opts2(&swr_, &out, AV_SAMPLE_FMT_S16, f->sample_rate, &in,
                                AVSampleFormat(f->format), f->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (r < 0 || swr_init(swr_) < 0) {
      swr_free(&swr_);
      return false;
    }
    swrFormat_ = f->format;
    av_channel_layout_copy(&swrLayout_, &f->ch_layout);
    return true;
  }

  // Whether every frame so far had one size (a shorter one may end the stream).
  void noteFrameSize(int samples) {
    if (uniformFrameSize_ == 0) {
      uniformFrameSize_ = samples;
    } else if (samples > uniformFrameSize_ || shortFrameSeen_) {
      if (samples != uniformFrameSize_ || shortFrameSeen_) uniformFrameSize_ = -1;
    } else if (samples < uniformFrameSize_) {
      shortFrameSeen_ = true;
    }
  }

  void takeFrame() {
    if (frame_->nb_samples <= 0 || !configureResampler(frame_)) return;
    noteFrameSize(frame_->nb_samples);
    if (timestampPending_) {
      timestampPending_ = false;
      const int64_t ts = frame_->best_effort_timestamp;
      if (ts != AV_NOPTS_VALUE) {
        const double at = double(ts) * av_q2d(timeBase_) * rate_;
        // The first frame decoded after open is position 0, whatever its timestamp says
        // (decoders with a delay stamp it later than the stream's start).
        if (!originKnown_) {
          originKnown_ = true;
          origin_ = at;
        }
        double p = at - origin_;
        // Timestamps of some containers are rounded (milliseconds in ASF) or estimated from
        // the bitrate (ADPCM in WAV): with fixed-size codec frames the position is put on the
        // nearest frame boundary.
        const int frameSize = codec_->frame_size > 1 ? codec_->frame_size : uniformFrameSize_;
        if (frameSize > 1) p = std::round(p / frameSize) * frameSize;
        position_ = int64_t(std::llround(p));
      }
      originKnown_ = true;
    }
    const size_t frameBytes = size_t(outChannels_) * 2;
    converted_.resize(size_t(frame_->nb_samples) * frameBytes + frameBytes * 64);
    uint8_t* out = converted_.data();
    int n = swr_convert(swr_, &out, int(converted_.size() / frameBytes),
                        const_cast<const uint8_t**>(frame_->extended_data), frame_->nb_samples);
    if (n <= 0) return;
    const int64_t start = position_;
    position_ += n;
    if (pendingOffset_ == pending_.size()) {
      pending_.clear();
      pendingOffset_ = 0;
    }
    if (!seeking_) {
      pending_.insert(pending_.end(), out, out + size_t(n) * frameBytes);
      return;
    }
    const int64_t target = seekTarget_;
    if (target >= start + n) return;  // still before the target
    seeking_ = false;
    if (target >= start) {
      pending_.insert(pending_.end(), out + size_t(target - start) * frameBytes,
                      out + size_t(n) * frameBytes);
    } else {
      // The audio starts after the target: silence up to it, handed out by read() a buffer at
      // a time. A damaged timestamp can put that start hours away, so the silence never runs
      // past the track's length and is never held in memory.
      int64_t gap = start - target;
      if (length_ > 0) gap = std::min(gap, std::max<int64_t>(int64_t(length_) - target, 0));
      silenceOwed_ = gap;
      pending_.insert(pending_.end(), out, out + size_t(n) * frameBytes);
    }
  }

  const DecoderKind kind_;
  FfmpegInput input_;
  AVFormatContext* format_ = nullptr;  // owned by input_
  AVCodecContext* codec_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwrContext* swr_ = nullptr;
  int swrFormat_ = -1;
  AVChannelLayout swrLayout_{};
  int streamIndex_ = -1;
  int rate_ = 0;
  int outChannels_ = 2;
  AVRational timeBase_{1, 1};
  double startOffset_ = 0;
  double origin_ = 0;  // timestamp of position 0, in frames
  bool originKnown_ = false;
  int uniformFrameSize_ = 0;  // -1: frames of several sizes
  bool shortFrameSeen_ = false;
  int64_t position_ = 0;
  bool timestampPending_ = false;
  bool seeking_ = false;
  int64_t seekTarget_ = 0;
  int64_t silenceOwed_ = 0;  // frames of silence read() gives before pending_
  uint32_t length_ = 0;      // the container's length in frames, 0 when unknown
  bool inputEnded_ = false;
  std::vector<uint8_t> pending_;
  size_t pendingOffset_ = 0;
  std::vector<uint8_t> converted_;
};

}  // namespace

std::unique_ptr<DecoderBackend> makeFfmpegBackend() {
  return std::make_unique<FfmpegBackend>(kDecoderFfmpeg);
}
std::unique_ptr<DecoderBackend> makeApeBackend() { return std::make_unique<FfmpegBackend>(kDecoderApe); }

}  // namespace deckcore
