#pragma once
// Appends audio blocks of any driver sample type to a WAV file (PCM, or IEEE float for
// Float32), interleaving them as it goes; the header's sizes are fixed on close.
#include <cstdio>
#include <string>

#include "platform/audio/audio_device.h"

namespace tnv::platform {

class WavFileWriter {
 public:
  ~WavFileWriter();
  bool open(const std::string& path, int channels, int rate, SampleType type, std::string* error);
  void append(const AudioBlock& block);
  void close();

 private:
  void writeHeader();
  std::FILE* file_ = nullptr;
  int channels_ = 0, rate_ = 0;
  SampleType type_ = SampleType::Float32;
  std::uint64_t dataBytes_ = 0;
  std::string scratch_;
};

}  // namespace tnv::platform
