// Any bytes as a track file whose tag is read: as an MP3 (ID3v2, then ID3v1 and the name), a WAV
// (RIFF chunks), an Ogg and a FLAC file (Vorbis comments) and a WMA file (ASF attributes), then
// the tag's texts, numbers and timing events asked for; and as a cue sheet with its tracks' tags.
#include <unistd.h>

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tags/cue_sheet.h"
#include "tags/tag_files.h"

namespace {

std::string scratchFolder() {
  static const std::string folder = [] {
    char name[] = "/tmp/tnv_tag_files_fuzz_XXXXXX";
    if (!mkdtemp(name)) std::abort();
    return std::string(name);
  }();
  static const bool removedAtExit = [] {
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
    return true;
  }();
  (void)removedAtExit;
  return folder;
}

void readAs(const std::string& path, const uint8_t* data, size_t size) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  turnova::CID3v2Tag tag;
  tag.initTagFromFile(QString::fromStdString(path));
  tag.getSearchString();
  tag.getBPM();
  tag.getYear();
  tag.getRating();
  tag.getFrameID3v2_TXXX("Color");
  double start = 0, end = 0;
  turnova::getETCOEventTime(0, &tag, 224);
  turnova::getETCOLoop(0, &tag, start, end);
  float peak = 0, track = 0, album = 0;
  turnova::decodeRGAD(tag.getFrameID3v2("RGAD"), peak, track, album);
  turnova::tagToXML(tag);
  std::remove(path.c_str());
}

void readAsCueSheet(const std::string& path, const uint8_t* data, size_t size) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  turnova::CueSheet sheet;
  turnova::readCueFile(sheet, QString::fromStdString(path));
  for (size_t k = 1; k < sheet.tracks.size(); ++k) {
    turnova::CID3v2Tag tag;
    turnova::getCueTrackTag(sheet, tag, sheet.tracks[k].number);
  }
  std::remove(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  readAs(scratchFolder() + "/Artist - Title.mp3", data, size);
  readAs(scratchFolder() + "/Artist - Title.wav", data, size);
  readAs(scratchFolder() + "/Artist - Title.ogg", data, size);
  readAs(scratchFolder() + "/Artist - Title.flac", data, size);
  readAs(scratchFolder() + "/Artist - Title.wma", data, size);
  readAsCueSheet(scratchFolder() + "/sheet.cue", data, size);
  return 0;
}
