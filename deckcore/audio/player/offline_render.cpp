/*
 * Pulls a player's output through renderFrame in a plain loop, converts the floats to 16-bit
 * integers and serialises them into a WAV file, which takes its final name only once it has been
 * written and closed without error.
 */
#include "audio/player/offline_render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "audio/player/player.h"
#include "platform/system/file_writer.h"

namespace deckcore {

std::vector<float> renderFrames(Player& player, int64_t frames) {
  // A negative count gives an empty result; the loop does not run either.
  std::vector<float> out(static_cast<size_t>(std::max<int64_t>(0, frames)) * 2);
  for (int64_t i = 0; i < frames; ++i) player.renderFrame(out[2 * i], out[2 * i + 1]);
  return out;
}

namespace {

// Low byte first whatever the host's byte order; a failed write shows only in the stream's error
// flag, which writeWav16 checks once at the end.
void put16(std::FILE* f, uint32_t v) {
  const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
  std::fwrite(b, 1, 2, f);
}
void put32(std::FILE* f, uint32_t v) {
  put16(f, v & 0xffff);
  put16(f, v >> 16);
}

}  // namespace

bool writeWav16(const std::string& path, const std::vector<int16_t>& samples, int channels,
                int rate) {
  const uint64_t dataBytes = samples.size() * 2;
  // The RIFF size field counts 36 header bytes after itself (4 + 24 + 8) plus the data, and the
  // sum must fit in 32 bits.
  if (channels < 1 || rate < 1 || dataBytes > 0xFFFFFFFFull - 36) return false;
  const std::string temporary = path + "." + std::to_string(::getpid()) + ".part";
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) return false;
  std::fwrite("RIFF", 1, 4, f);
  put32(f, static_cast<uint32_t>(36 + dataBytes));
  std::fwrite("WAVEfmt ", 1, 8, f);
  put32(f, 16);
  put16(f, 1);
  put16(f, static_cast<uint32_t>(channels));
  put32(f, static_cast<uint32_t>(rate));
  put32(f, static_cast<uint32_t>(rate * channels * 2));
  put16(f, static_cast<uint32_t>(channels * 2));
  put16(f, 16);
  std::fwrite("data", 1, 4, f);
  put32(f, static_cast<uint32_t>(dataBytes));
  for (int16_t s : samples) put16(f, static_cast<uint16_t>(s));
  const bool ok = std::fflush(f) == 0 && !std::ferror(f);
  // fclose stands first so the file is closed even when ok is false; the rename is reached only
  // after both succeed.
  if (std::fclose(f) != 0 || !ok || !tnv::platform::renameIntoPlace(temporary, path)) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

bool renderToWav(Player& player, int64_t frames, const std::string& path, int rate) {
  const std::vector<float> rendered = renderFrames(player, frames);
  std::vector<int16_t> pcm(rendered.size());
  std::transform(rendered.begin(), rendered.end(), pcm.begin(), [](float v) {
    // For example, 32767.6 rounds to 32768 and is clipped to 32767.
    return static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
  });
  return writeWav16(path, pcm, 2, rate);
}

}  // namespace deckcore
