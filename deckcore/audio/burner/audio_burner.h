#pragma once
// Burns one audio file as one audio track onto a recordable CD. The file is decoded into Red
// Book blocks (RedBookProducer) that the platform's CD writer puts on the disc; the caller reads
// progress and result from another thread while burnTrack blocks.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/burn/audio_cd_writer.h"

namespace deckcore {

class AudioDecoder;

// Decodes an open decoder into 2352-byte blocks: ceil(length / 588) of them, the last one
// padded with silence only where the file has no frames left.
class RedBookProducer : public tnv::burn::RedBookBlockSource {
 public:
  explicit RedBookProducer(AudioDecoder& decoder);
  static int64_t blocksFor(int64_t frames) {
    return (frames + tnv::burn::kRedBookFrames - 1) / tnv::burn::kRedBookFrames;
  }
  bool nextBlock(uint8_t* block) override;

 private:
  AudioDecoder& decoder_;
  int64_t left_;  // blocks still to give
  bool ranOut_ = false;
};

class AudioBurner {
 public:
  explicit AudioBurner(std::unique_ptr<tnv::burn::AudioCdWriter> writer = nullptr);
  virtual ~AudioBurner();

  // The decoder's open result (0 on success).
  int32_t openTrack(const std::string& path);
  // Blocks for the whole recording. 0 done; -1 the track has no length (libburn is not
  // started); else the writer's result (-2 to -8).
  int32_t burnTrack();

  // 0 to 0.8 while blocks are written, 0.9 while the disc is closed, 1 when complete.
  double progress() const { return progress_.load(); }
  // -1 while a burn runs, afterwards its result.
  int32_t result() const { return result_.load(); }

 private:
  std::unique_ptr<AudioDecoder> decoder_;
  std::unique_ptr<tnv::burn::AudioCdWriter> writer_;
  std::atomic<double> progress_{0.0};
  std::atomic<int32_t> result_{0};
  bool opened_ = false;
};

}  // namespace deckcore
