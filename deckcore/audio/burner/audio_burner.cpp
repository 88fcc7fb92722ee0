/*
 * Turns one audio file at a time into fixed-size CD blocks for a disc writer. openTrack must
 * succeed before burnTrack, which wraps the shared decoder in a fresh producer and passes that to
 * the writer.
 */
#include "audio/burner/audio_burner.h"

#include <cstring>

#include "utils/modules/AudioDecoder/AudioDecoder.h"

namespace deckcore {

using tnv::burn::kRedBookBlockBytes;
using tnv::burn::kRedBookFrames;

RedBookProducer::RedBookProducer(AudioDecoder& decoder)
    : decoder_(decoder), left_(blocksFor(decoder.getLength())) {}

bool RedBookProducer::nextBlock(uint8_t* block) {
  // Nothing past the reserved blocks, and no block of pure padding once the file has run out.
  if (left_ <= 0 || ranOut_) return false;
  int frames = 0;
  int16_t left = 0, right = 0;
  for (; frames < kRedBookFrames && decoder_.readPair(left, right); ++frames) {
    // Low byte first on any machine: a left sample of 0x1234 is stored as 34 12, followed by the
    // right one.
    const uint8_t bytes[4] = {static_cast<uint8_t>(left), static_cast<uint8_t>(left >> 8),
                              static_cast<uint8_t>(right), static_cast<uint8_t>(right >> 8)};
    std::memcpy(block + 4 * frames, bytes, 4);
  }
  // The file ended inside this block: the rest becomes silence, and ranOut_ ends the next call
  // even if left_ is still above zero.
  if (frames < kRedBookFrames) {
    ranOut_ = true;
    if (frames == 0) return false;
    std::memset(block + 4 * frames, 0, static_cast<size_t>(kRedBookBlockBytes - 4 * frames));
  }
  --left_;
  return true;
}

// A null writer is replaced by a default one.
AudioBurner::AudioBurner(std::unique_ptr<tnv::burn::AudioCdWriter> writer)
    : decoder_(std::make_unique<AudioDecoder>()),
      writer_(writer ? std::move(writer) : std::make_unique<tnv::burn::AudioCdWriter>()) {}

AudioBurner::~AudioBurner() = default;

int32_t AudioBurner::openTrack(const std::string& path) {
  const int32_t r = decoder_->open(path, false, 0);
  opened_ = r == 0;
  return r;
}

int32_t AudioBurner::burnTrack() {
  // Stays -1 through the early return and until the writer returns, so an earlier burn's result
  // never lingers.
  result_ = -1;
  if (!opened_ || decoder_->getLength() == 0) return -1;
  RedBookProducer producer(*decoder_);
  const int32_t r = writer_->write(producer, RedBookProducer::blocksFor(decoder_->getLength()), progress_);
  result_ = r;
  return r;
}

}  // namespace deckcore
