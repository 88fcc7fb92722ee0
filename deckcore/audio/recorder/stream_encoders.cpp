#include "audio/recorder/stream_encoders.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstdio>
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
  int sampleRate = 0;
  int kbitPerSecond = 0;
  int fill = 0;          // frames collected in `frame`
  int64_t written = 0;   // frames given to `write` (not the silence `finish` adds)
  int64_t packets = 0;   // encoder frames handed to the sink, and their bytes
  int64_t bytes = 0;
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
      ++packets;
      bytes += packet->size;
      av_packet_unref(packet);
      if (!kept) return failed = true, false;
    }
  }

  // Puts frames into `frame`, encoding it each time it is full.
  bool collect(const int16_t* samples, int frames);
};

Mp3StreamEncoder::Mp3StreamEncoder() = default;
Mp3StreamEncoder::~Mp3StreamEncoder() = default;

int Mp3StreamEncoder::frameSize() const { return s_ && s_->context ? s_->context->frame_size : 0; }

bool Mp3StreamEncoder::open(int sampleRate, int channels, int kbitPerSecond, ByteSink sink,
                            std::string* error) {
  auto s = std::make_unique<State>();
  s->sink = std::move(sink);
  s->channels = channels;
  s->sampleRate = sampleRate;
  s->kbitPerSecond = kbitPerSecond;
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
  s_->written += frames;
  return s_->collect(samples, frames);
}

bool Mp3StreamEncoder::State::collect(const int16_t* samples, int frames) {
  State& s = *this;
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
    s.collect(silence.data(), s.frame->nb_samples - s.fill);
  }
  return s.encode(nullptr) && !s.failed;
}

namespace {

// Layer III bit rates (kbit/s) by header index: MPEG-1, then MPEG-2 and 2.5.
constexpr int kMpeg1Rates[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr int kMpeg2Rates[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

// CRC-16 with the reflected polynomial 0xA001, as the encoder extension's own check sum.
uint16_t crc16(const unsigned char* bytes, size_t size) {
  uint16_t crc = 0;
  for (size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

void putBig(std::vector<unsigned char>& out, size_t at, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) out[at + i] = static_cast<unsigned char>(value >> (8 * (size - 1 - i)));
}

}  // namespace

std::vector<unsigned char> Mp3StreamEncoder::infoFrame() const {
  if (!s_ || !s_->context) return {};
  const State& s = *s_;
  // Version bits and rate index from the sample rate.
  static const struct {
    int rate, version, index;
  } kRates[] = {{44100, 3, 0}, {48000, 3, 1}, {32000, 3, 2}, {22050, 2, 0}, {24000, 2, 1},
                {16000, 2, 2}, {11025, 0, 0}, {12000, 0, 1}, {8000, 0, 2}};
  int version = -1, rateIndex = 0;
  for (const auto& r : kRates)
    if (r.rate == s.sampleRate) version = r.version, rateIndex = r.index;
  if (version < 0) return {};
  const bool mpeg1 = version == 3, mono = s.channels == 1;
  const int* rates = mpeg1 ? kMpeg1Rates : kMpeg2Rates;
  const int samplesPerFrame = mpeg1 ? 1152 : 576;
  const int sideInfo = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
  const size_t tagAt = 4 + sideInfo;
  const size_t tagSize = 4 + 4 + 4 + 4 + 100 + 4 + 36;  // "Info", flags, counts, seek table, quality, extension
  // The stream's own bit rate when the tag fits in such a frame, else the smallest that holds it.
  auto frameBytes = [&](int index) { return (mpeg1 ? 144000 : 72000) * rates[index] / s.sampleRate; };
  int index = 0;
  for (int i = 1; i < 15; ++i)
    if (rates[i] == s.kbitPerSecond && static_cast<size_t>(frameBytes(i)) >= tagAt + tagSize) index = i;
  // A header frame of another bit rate makes the file's rate vary: it is named "Xing" then, so
  // readers count the frames instead of estimating them from the first frame's rate.
  const bool constantRate = index != 0;
  for (int i = 1; i < 15 && index == 0; ++i)
    if (static_cast<size_t>(frameBytes(i)) >= tagAt + tagSize) index = i;
  if (index == 0) return {};

  std::vector<unsigned char> out(static_cast<size_t>(frameBytes(index)), 0);
  // Sync, version, layer III, no CRC; bit rate, rate, no padding; stereo or mono, original.
  out[0] = 0xFF;
  out[1] = static_cast<unsigned char>(0xE0 | version << 3 | 1 << 1 | 1);
  out[2] = static_cast<unsigned char>(index << 4 | rateIndex << 2);
  out[3] = static_cast<unsigned char>((mono ? 3 : 0) << 6 | 1 << 2);

  size_t at = tagAt;
  std::memcpy(&out[at], constantRate ? "Info" : "Xing", 4);
  putBig(out, at + 4, 0x0F, 4);       // frames, bytes, seek table and quality present
  const int64_t streamBytes = static_cast<int64_t>(out.size()) + s.bytes;
  putBig(out, at + 8, static_cast<uint32_t>(s.packets), 4);
  putBig(out, at + 12, static_cast<uint32_t>(streamBytes), 4);
  for (int i = 0; i < 100; ++i) out[at + 16 + i] = static_cast<unsigned char>(i * 256 / 100);
  putBig(out, at + 116, 0, 4);
  at += 120;

  // The encoder extension: a name, the constant-bit-rate method, the bit rate, the delays.
  char name[10];
  std::snprintf(name, sizeof name, "Lavc%d.%d", LIBAVCODEC_VERSION_MAJOR, LIBAVCODEC_VERSION_MINOR);
  std::memcpy(&out[at], name, std::min<size_t>(std::strlen(name), 9));
  out[at + 9] = constantRate ? 0x01 : 0x00;
  out[at + 20] = static_cast<unsigned char>(std::min(s.kbitPerSecond, 255));
  // The encoder's delay (the decoder's own 529 frames not counted) and the padding that
  // follows the last frame given to `write`, 12 bits each.
  const int64_t delay = std::clamp<int64_t>(s.context->initial_padding - 529, 0, 4095);
  const int64_t padding =
      std::clamp<int64_t>(s.packets * samplesPerFrame - delay - s.written, 0, 4095);
  putBig(out, at + 21, static_cast<uint32_t>(delay << 12 | padding), 3);
  putBig(out, at + 28, static_cast<uint32_t>(streamBytes), 4);
  putBig(out, at + 34, crc16(out.data(), at + 34), 2);
  return out;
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
  std::vector<unsigned char> pageBytes;

  ~State() {
    if (dspReady) {
      ogg_stream_clear(&stream);
      vorbis_block_clear(&block);
      vorbis_dsp_clear(&dsp);
      vorbis_comment_clear(&comment);
    }
    if (infoReady) vorbis_info_clear(&info);
  }

  // A page goes to the sink in one piece: a sink that stops part way (a full disk) then never
  // keeps a header without its body.
  bool writePage(const ogg_page& page) {
    pageBytes.assign(page.header, page.header + page.header_len);
    pageBytes.insert(pageBytes.end(), page.body, page.body + page.body_len);
    if (!sink(pageBytes.data(), pageBytes.size())) return failed = true, false;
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
