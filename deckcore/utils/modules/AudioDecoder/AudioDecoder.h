#pragma once
// AudioDecoder: turns one audio file, or one track of an audio CD, into interleaved signed
// 16-bit PCM (machine byte order, left first) at the file's own rate. Positions and lengths
// count frames. The back end is chosen by the file's extension and falls back to FFmpeg,
// which also stands in for the general-purpose decoding library of the original design.
//
// Threads: no lock inside. One thread uses a decoder at a time; the deck player serialises
// its decoder under its decode lock. Never called from the audio callback.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace deckcore {

// The open back end of a decoder.
enum DecoderKind : int32_t {
  kDecoderNone = -1,
  kDecoderMp3 = 0,      // own frame scanner and seek table over libmpg123
  kDecoderOgg = 3,      // vorbisfile
  kDecoderWav = 4,      // own RIFF reader
  kDecoderAiff = 5,     // own AIFF / AIFF-C reader
  kDecoderFlac = 6,     // libFLAC
  kDecoderApe = 8,      // FFmpeg's APE decoder, in blocks
  kDecoderCdTrack = 10, // audio-CD track by raw sector reads (libcdio)
  kDecoderFfmpeg = 11,  // FFmpeg (libavformat, libavcodec, libswresample)
};

// Decoders constructed and not yet destroyed.
extern std::atomic<int32_t> liveDecoderCount;
// Audio-CD tracks open through the raw-read back end; with more than one, CD reads read ahead
// so that two decks on one disc do not make the drive seek at every sector.
extern std::atomic<int32_t> openCdTrackCount;

class DecoderBackend;

// True when a file with that extension (without the dot, lower case) can be decoded: by an own
// back end, or by an FFmpeg demuxer that lists the extension.
bool canDecodeExtension(const std::string& extension);

class AudioDecoder {
 public:
  // Every read fits a buffer of this many bytes, whatever the back end and maxBytes <= it.
  static constexpr int32_t kMaxReadBytes = 12288;
  // Bytes that one read may deliver when maxBytes is smaller.
  static constexpr int32_t kMinReadBytes = 4608;

  AudioDecoder();
  virtual ~AudioDecoder();
  AudioDecoder(const AudioDecoder&) = delete;
  AudioDecoder& operator=(const AudioDecoder&) = delete;

  // 0 on success, a negative code on failure (then the decoder is closed). exactLength asks
  // for an exact length at the cost of a full scan (MP3). cdTrack >= 1 opens that track of
  // the audio-CD drive or image named by path instead of a file, when the path is no file
  // of a known kind.
  int32_t open(const std::string& path, bool exactLength = false, int32_t cdTrack = 0);

  // Bytes of PCM written to buffer; 0 or a negative value when nothing was delivered (end,
  // read error; -1 when nothing is open). maxBytes limits the FLAC and FFmpeg reads (which
  // deliver up to max(maxBytes, kMinReadBytes)); the other back ends write a fixed amount.
  // The buffer must hold max(maxBytes, kMaxReadBytes) bytes.
  int32_t read(int32_t maxBytes, void* buffer);

  // The next read delivers audio from that frame. Nothing happens when nothing is open.
  void seek(uint32_t frame);

  // Closes the open back end; closing a closed decoder does nothing.
  void close();

  // The next stereo frame (with a mono file: the next two samples). False, writing nothing,
  // at the end.
  bool readPair(int16_t& left, int16_t& right);

  // These stay at the last file's values after close.
  float getSampleRate() const { return sampleRate_; }
  int32_t getChannels() const { return channels_; }
  uint32_t getLength() const { return length_; }
  int32_t getBitsPerSample() const { return bitsPerSample_; }
  uint32_t getFileSize() const { return fileSize_; }
  const std::string& getPath() const { return path_; }
  DecoderKind getKind() const { return kind_; }

  // What a back end reports about the stream it opened.
  struct StreamInfo {
    float sampleRate = 0;
    int32_t channels = 0;       // channels delivered by read
    int32_t bitsPerSample = 0;  // source word size (informational)
    uint32_t length = 0;        // frames
    uint32_t fileSize = 0;      // bytes, saturated at 4 GiB - 1
  };

 private:
  int32_t openWith(std::unique_ptr<DecoderBackend> backend, bool exactLength, int32_t cdTrack);

  DecoderKind kind_ = kDecoderNone;
  std::string path_;
  float sampleRate_ = 0;
  int32_t channels_ = 0;
  int32_t bitsPerSample_ = 0;
  uint32_t length_ = 0;
  uint32_t fileSize_ = 0;
  std::unique_ptr<DecoderBackend> backend_;

  std::vector<int16_t> pairBuffer_;
  int32_t pairIndex_ = 0;
  int32_t pairFill_ = 0;
};

}  // namespace deckcore
