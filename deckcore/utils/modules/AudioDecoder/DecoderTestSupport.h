#pragma once
// Helpers for the decoder tests: the fixture corpus, whole-file decodes and reference PCM.
#include <cstdint>
#include <cstddef>
#include <string>
#include <vector>

#include "AudioDecoder.h"

namespace deckcore::test {

// The folder of tests/fixtures/make.sh's corpus, built on first use.
const std::string& fixtureDir();
std::string fixture(const std::string& name);
// A scratch folder of this test process.
std::string scratchPath(const std::string& name);
// A fixture's name as a test name: letters and digits, '_' for the rest.
std::string testNameOf(const std::string& file);

std::vector<uint8_t> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Runs a shell command writing raw samples to its standard output and returns them.
std::vector<uint8_t> commandOutput(const std::string& command);
// FFmpeg's decode of path as signed 16-bit little-endian, channels as in the file.
std::vector<int16_t> ffmpegPcm(const std::string& path, const std::string& extraOptions = "");
std::vector<int16_t> asSamples(const std::vector<uint8_t>& bytes);

// The samples the open decoder delivers from its current position to the end (or until at
// least limit samples were read).
std::vector<int16_t> readToEnd(AudioDecoder& decoder, int32_t maxBytes = 0,
                               size_t limit = SIZE_MAX);
std::vector<int16_t> decodeFile(const std::string& path, bool exactLength = false);

// Little-endian byte writers for building headers by hand.
void putLe16(std::vector<uint8_t>& b, uint32_t v);
void putLe32(std::vector<uint8_t>& b, uint32_t v);
void putText(std::vector<uint8_t>& b, const char* four);

// A RIFF/WAVE file: "fmt " (tag, channels, rate, bits) and a "data" chunk; extra chunks may be
// placed before data.
struct WavSpec {
  uint16_t tag = 1;
  uint16_t channels = 2;
  uint32_t rate = 44100;
  uint16_t bits = 16;
  std::vector<uint8_t> chunksBeforeData;
  std::vector<uint8_t> data;
  bool dataSizeZero = false;
};
std::vector<uint8_t> makeWav(const WavSpec& spec);

// Checks that seeking to each of frames and reading to the end gives full[frame...].
void expectSeeksMatch(AudioDecoder& decoder, const std::vector<int16_t>& full,
                      const std::vector<uint32_t>& frames);
std::vector<uint32_t> randomFrames(uint32_t length, int count, uint32_t seed);

}  // namespace deckcore::test
