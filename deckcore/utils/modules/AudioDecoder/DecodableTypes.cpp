// Which file types the decoder reads: the own back ends by their extensions, then the audio types
// that the installed FFmpeg reads (a demuxer lists the extension). FFmpeg's extension lists also
// name text, subtitle and picture types, so only audio types are asked about.
extern "C" {
#include <libavformat/avformat.h>
}

#include <string_view>

#include "AudioDecoder.h"

namespace deckcore {

bool canDecodeExtension(const std::string& extension) {
  static constexpr std::string_view kOwn[] = {"mp3", "ogg", "wav", "wave", "aif", "aiff", "flac", "ape", "cda"};
  for (std::string_view own : kOwn)
    if (extension == own) return true;
  static constexpr std::string_view kAudioTypes[] = {
      "aac", "ac3", "eac3", "dts", "m4a", "m4b", "mp4", "wma", "asf", "opus", "oga", "spx", "mka", "mp2", "mpc",
      "tta", "wv", "caf", "au", "snd", "voc", "w64", "rf64", "amr", "tak", "dsf", "dff", "mod", "s3m", "xm",
      "it", "mo3", "umx", "mptm", "669", "mtm", "stm", "ult", "far", "med", "okt"};
  bool audio = false;
  for (std::string_view a : kAudioTypes) audio = audio || extension == a;
  if (!audio) return false;
  void* state = nullptr;
  while (const AVInputFormat* demuxer = av_demuxer_iterate(&state)) {
    if (!demuxer->extensions) continue;
    std::string_view list(demuxer->extensions);
    while (!list.empty()) {
      const size_t comma = list.find(',');
      if (list.substr(0, comma) == extension) return true;
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
  }
  return false;
}

}  // namespace deckcore
