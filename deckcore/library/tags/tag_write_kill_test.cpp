// The engine's tag writes killed at random moments (tests/support/tag_write_kills.h): MP3 and
// FLAC each with a small tag and with a 300 KB picture, written in place (the new tag fits) and
// growing past the room it had, an Ogg, an M4A and a WAV. After each kill and the folder's next
// listing the file decodes to the same audio, holds the old tag or the new one, and no file of
// the write is left beside it. TNV_TAG_WRITE_KILLS sets the kills per case.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "library/folders/tag_cache_directory.h"
#include "library/tags/id3_tag.h"
#include "library/tags/tag_test_support.h"
#include "tests/support/tag_write_kills.h"

namespace deckcore::test {
namespace {

std::string titleOf(const std::string& path) {
  CID3v2Tag tag;
  return tag.readFromFile(path) ? tag.getFrameText("TIT2") : std::string("(unreadable)");
}

bool setTitle(const std::string& path, const std::string& title) {
  CID3v2Tag tag;
  if (!tag.readFromFile(path)) return false;
  tag.setFrame("TIT2", title, 3);
  return tag.writeToFile(path);
}

TEST(TagWriteKilled, EveryFileKeepsItsAudioAndTheOldTagOrTheNewAndNothingIsLeftBeside) {
  tnv::testing::killTagWriteCases(
      {
          {"MP3, small tag, in place", "mp3", "libmp3lame", false, false},
          {"MP3, small tag, growing", "mp3", "libmp3lame", false, true},
          {"MP3, 300 KB picture, in place", "mp3", "libmp3lame", true, false},
          {"MP3, 300 KB picture, growing", "mp3", "libmp3lame", true, true},
          {"FLAC, small comment, in place", "flac", "flac", false, false},
          {"FLAC, small comment, growing", "flac", "flac", false, true},
          {"FLAC, 300 KB picture, in place", "flac", "flac", true, false},
          {"FLAC, 300 KB picture, growing", "flac", "flac", true, true},
          {"Ogg", "ogg", "libvorbis", false, false},
          {"M4A", "m4a", "aac", false, false},
          {"WAV", "wav", "pcm_s16le -fflags +bitexact", false, false},
      },
      titleOf, setTitle,
      [](const std::string& folder) {
        std::vector<std::string> folders, files;
        listDirectory(folder + "/", &folders, &files);
      },
      // The M4A writer keeps the atoms' total size (it grows into a free atom): the file starts
      // with a tag and room, as a tagging program leaves it.
      [](const tnv::testing::TagKillCase& c, const std::string& original) {
        if (std::string(c.extension) == "m4a")
          python("import sys\nfrom mutagen.mp4 import MP4\nm = MP4(sys.argv[1])\nm['\\xa9nam'] = ['Old Title']\n"
                 "m.save(padding=lambda info: 1024)\n",
                 "'" + original + "'");
      });
}

}  // namespace
}  // namespace deckcore::test
