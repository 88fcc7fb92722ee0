#include "audio/recorder/stream_encoders.h"

#include <vorbis/vorbisenc.h>

#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

namespace deckcore {

// ---------------------------------------------------------------- MP3

struct Mp3StreamEncoder::State {
  const AVCodec* codec = nullptr;
  AVCodecContext* context = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  ByteSink sink;
  int channels = 2;
  int fill = 0;  // frames collected in `frame`
  bool failed = false;

  ~State() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
  }

  // Sends the collected frame (or, with none, the drain request) and writes every packet.
  bool encode(const AVFrame* f) {
    if (failed) return false;
    if (avcodec_send_frame(context, f) < 0) return failed = true, false;
    for (;;) {
      const int r = avcodec_receive_packet(context, packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return failed = true, false;
      const bool kept = sink(packet->data, static_cast<size_t>(packet->size));
      av_packet_unref(packet);
      if (!kept) return failed = true, false;
    }
  }
};

Mp3StreamEncoder::Mp3StreamEncoder() = default;
Mp3StreamEncoder::~Mp3StreamEncoder() = default;

int Mp3StreamEncoder::frameSize() const { return s_ && s_->context ? s_->context->frame_size : 0; }

bool Mp3StreamEncoder::open(int sampleRate, int channels, int kbitPerSecond, ByteSink sink,
                            std::string* error) {
  auto s = std::make_unique<State>();
  s->sink = std::move(sink);
  s->channels = channels;
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  s->codec = avcodec_find_encoder(AV_CODEC_ID_MP3);
  if (!s->codec) return fail("no MP3 encoder");
  s->context = avcodec_alloc_context3(s->codec);
  if (!s->context) return fail("out of memory");
  s->context->bit_rate = static_cast<int64_t>(kbitPerSecond) * 1000;
  s->context->sample_rate = sampleRate;
  av_channel_layout_default(&s->context->ch_layout, channels);
  // Planar 16-bit when the encoder takes it, else planar float.
  s->context->sample_fmt = AV_SAMPLE_FMT_FLTP;
  for (const AVSampleFormat* f = s->codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
    if (*f == AV_SAMPLE_FMT_S16P) s->context->sample_fmt = AV_SAMPLE_FMT_S16P;
  if (avcodec_open2(s->context, s->codec, nullptr) < 0) return fail("the MP3 encoder refused the settings");
  s->frame = av_frame_alloc();
  s->packet = av_packet_alloc();
  if (!s->frame || !s->packet) return fail("out of memory");
  s->frame->format = s->context->sample_fmt;
  s->frame->nb_samples = s->context->frame_size > 0 ? s->context->frame_size : 1152;
  s->frame->sample_rate = sampleRate;
  if (av_channel_layout_copy(&s->frame->ch_layout, &s->context->ch_layout) < 0 ||
      av_frame_get_buffer(s->frame, 0) < 0)
    return fail("out of memory");
  s_ = std::move(s);
  return true;
}

bool Mp3StreamEncoder::write(const int16_t* samples, int frames) {
  State& s = *s_;
  const int size = s.frame->nb_samples;
  const bool asFloat = s.context->sample_fmt == AV_SAMPLE_FMT_FLTP;
  for (int i = 0; i < frames; ++i) {
    if (s.fill == 0 && av_frame_make_writable(s.frame) < 0) return s.failed = true, false;
    for (int c = 0; c < s.channels; ++c) {
      const int16_t v = samples[i * s.channels + c];
      if (asFloat)
        reinterpret_cast<float*>(s.frame->data[c])[s.fill] = v / 32768.0f;
      else
        reinterpret_cast<int16_t*>(s.frame->data[c])[s.fill] = v;
    }
    if (++s.fill == size) {
      s.fill = 0;
      if (!s.encode(s.frame)) return false;
    }
  }
  return !s.failed;
}

bool Mp3StreamEncoder::finish() {
  if (!s_) return false;
  State& s = *s_;
  if (s.fill > 0) {
    // The last frame is filled with silence up to its end.
    const std::vector<int16_t> silence(static_cast<size_t>(s.frame->nb_samples - s.fill) * s.channels, 0);
    write(silence.data(), s.frame->nb_samples - s.fill);
  }
  return s.encode(nullptr) && !s.failed;
}

// ---------------------------------------------------------------- Ogg Vorbis

struct OggStreamEncoder::State {
  vorbis_info info{};
  vorbis_comment comment{};
  vorbis_dsp_state dsp{};
  vorbis_block block{};
  ogg_stream_state stream{};
  bool infoReady = false, dspReady = false;
  bool endOfStream = false;
  bool failed = false;
  ByteSink sink;

  ~State() {
    if (dspReady) {
      ogg_stream_clear(&stream);
      vorbis_block_clear(&block);
      vorbis_dsp_clear(&dsp);
      vorbis_comment_clear(&comment);
    }
    if (infoReady) vorbis_info_clear(&info);
  }

  bool writePage(const ogg_page& page) {
    if (!sink(page.header, static_cast<size_t>(page.header_len)) ||
        !sink(page.body, static_cast<size_t>(page.body_len)))
      return failed = true, false;
    return true;
  }

  bool encodeLoop() {
    ogg_packet packet;
    ogg_page page;
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
        ogg_stream_packetin(&stream, &packet);
        while (!endOfStream && ogg_stream_pageout(&stream, &page)) {
          if (!writePage(page)) return false;
          if (ogg_page_eos(&page)) endOfStream = true;
        }
      }
    }
    return !failed;
  }
};

OggStreamEncoder::OggStreamEncoder() = default;
OggStreamEncoder::~OggStreamEncoder() = default;

bool OggStreamEncoder::open(int sampleRate, float quality, ByteSink sink, std::string* error) {
  auto s = std::make_unique<State>();
  s->sink = std::move(sink);
  vorbis_info_init(&s->info);
  s->infoReady = true;
  if (vorbis_encode_init_vbr(&s->info, 2, sampleRate, quality) != 0) {
    if (error) *error = "the Vorbis encoder refused the settings";
    return false;
  }
  vorbis_comment_init(&s->comment);
  vorbis_analysis_init(&s->dsp, &s->info);
  vorbis_block_init(&s->dsp, &s->block);
  ogg_stream_init(&s->stream, 999);
  s->dspReady = true;
  ogg_packet header, comments, codebooks;
  vorbis_analysis_headerout(&s->dsp, &s->comment, &header, &comments, &codebooks);
  ogg_stream_packetin(&s->stream, &header);
  ogg_stream_packetin(&s->stream, &comments);
  ogg_stream_packetin(&s->stream, &codebooks);
  ogg_page page;
  while (ogg_stream_flush(&s->stream, &page))
    if (!s->writePage(page)) {
      if (error) *error = "the Ogg headers could not be written";
      return false;
    }
  s_ = std::move(s);
  return true;
}

bool OggStreamEncoder::write(const float* samples, int frames) {
  State& s = *s_;
  if (s.failed) return false;
  if (frames <= 0) return true;
  float** buffer = vorbis_analysis_buffer(&s.dsp, frames);
  for (int i = 0; i < frames; ++i) {
    buffer[0][i] = samples[2 * i];
    buffer[1][i] = samples[2 * i + 1];
  }
  vorbis_analysis_wrote(&s.dsp, frames);
  return s.encodeLoop();
}

bool OggStreamEncoder::finish() {
  if (!s_) return false;
  vorbis_analysis_wrote(&s_->dsp, 0);
  return s_->encodeLoop();
}

}  // namespace deckcore
