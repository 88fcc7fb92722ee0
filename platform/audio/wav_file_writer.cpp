/*
 * Streams audio blocks into a WAV file whose final length is not known at the start. open() writes
 * a 44-byte header with a data size of zero, append() adds interleaved sample bytes and counts
 * them in dataBytes_, and close() writes the header again over the first one with the counted
 * size.
 */
#include "platform/audio/wav_file_writer.h"
#include "platform/system/file_writer.h"

#include <cerrno>
#include <cstring>

namespace tnv::platform {
namespace {

void put16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

}  // namespace

WavFileWriter::~WavFileWriter() { close(); }

bool WavFileWriter::open(const std::string& path, int channels, int rate, SampleType type,
                         std::string* error) {
  close();
  std::string why;
  file_ = openStreamForWriting(path, WriteOpen::Truncate, 0644, &why);
  if (!file_) {
    if (error) *error = "Cannot write " + path + ": " + why;
    return false;
  }
  channels_ = channels;
  rate_ = rate;
  type_ = type;
  dataBytes_ = 0;
  writeHeader();
  return true;
}

void WavFileWriter::writeHeader() {
  const int bytes = bytesPerSample(type_);
  // 24-bit samples held in 32-bit words are written as 32-bit PCM.
  const auto clamp32 = [](std::uint64_t v) {
    // The size fields hold 32 bits, so a longer recording gets this ceiling instead of wrapping
    // round to a small number.
    return static_cast<std::uint32_t>(v > 0xFFFFFFF0ull ? 0xFFFFFFF0ull : v);
  };
  std::string h = "RIFF";
  put32(h, clamp32(36 + dataBytes_));
  h += "WAVEfmt ";
  put32(h, 16);
  put16(h, type_ == SampleType::Float32 ? 3 : 1);
  put16(h, static_cast<unsigned>(channels_));
  put32(h, static_cast<std::uint32_t>(rate_));
  put32(h, static_cast<std::uint32_t>(rate_ * channels_ * bytes));
  put16(h, static_cast<unsigned>(channels_ * bytes));
  put16(h, static_cast<unsigned>(bytes * 8));
  h += "data";
  put32(h, clamp32(dataBytes_));
  std::fseek(file_, 0, SEEK_SET);
  std::fwrite(h.data(), 1, h.size(), file_);
  // Back to the end, so that append() goes on after the samples and not over them.
  std::fseek(file_, 0, SEEK_END);
}

void WavFileWriter::append(const AudioBlock& block) {
  if (!file_ || block.outputChannels != channels_) return;
  const int bytes = bytesPerSample(type_);
  const std::size_t frameBytes = static_cast<std::size_t>(bytes) * channels_;
  scratch_.resize(frameBytes * block.frames);
  if (block.interleaved) {
    std::memcpy(scratch_.data(), block.outputs[0], scratch_.size());
  } else {
    for (int c = 0; c < channels_; ++c) {
      // Two channels of 2-byte samples make 4-byte frames, so frame 3 of channel 1 lands at byte 3
      // * 4 + 1 * 2 = 14.
      const auto* in = static_cast<const char*>(block.outputs[c]);
      for (int f = 0; f < block.frames; ++f)
        std::memcpy(&scratch_[f * frameBytes + c * bytes], in + f * bytes, bytes);
    }
  }
  dataBytes_ += std::fwrite(scratch_.data(), 1, scratch_.size(), file_);
}

void WavFileWriter::close() {
  // A second call does nothing, which open() and the destructor rely on.
  if (!file_) return;
  writeHeader();
  std::fclose(file_);
  file_ = nullptr;
}

}  // namespace tnv::platform
