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

const std::string kOldTitle = "Old Title";
const std::string kSameSize = "New Title";
const std::string kGrown = "New Title " + std::string(20000, 'g');

std::string pcmMd5(const std::string& path) {
  std::string sum = runCommand("ffmpeg -nostdin -v quiet -i '" + path + "' -map 0:a -f s16le - | md5sum | cut -c1-32");
  while (!sum.empty() && sum.back() == '\n') sum.pop_back();
  return sum;
}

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

struct Case {
  const char* what;
  const char* extension;
  const char* codec;   // ffmpeg's
  bool picture;        // a 300 KB cover added by mutagen
  const std::string* newTitle;
};

TEST(TagWriteKilled, EveryFileKeepsItsAudioAndTheOldTagOrTheNewAndNothingIsLeftBeside) {
  const int kills = tnv::testing::tagWriteKills();
  const Case cases[] = {
      {"MP3, small tag, in place", "mp3", "libmp3lame", false, &kSameSize},
      {"MP3, small tag, growing", "mp3", "libmp3lame", false, &kGrown},
      {"MP3, 300 KB picture, in place", "mp3", "libmp3lame", true, &kSameSize},
      {"MP3, 300 KB picture, growing", "mp3", "libmp3lame", true, &kGrown},
      {"FLAC, small comment, in place", "flac", "flac", false, &kSameSize},
      {"FLAC, small comment, growing", "flac", "flac", false, &kGrown},
      {"FLAC, 300 KB picture, in place", "flac", "flac", true, &kSameSize},
      {"FLAC, 300 KB picture, growing", "flac", "flac", true, &kGrown},
      {"Ogg", "ogg", "libvorbis", false, &kSameSize},
      {"M4A", "m4a", "aac", false, &kSameSize},
      {"WAV", "wav", "pcm_s16le -fflags +bitexact", false, &kSameSize},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = dir / c.what;
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string original = folder + "/.original." + c.extension, track = folder + "/track." + c.extension;
    runCommand("ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:d=3 -ac 2 -c:a " + std::string(c.codec) + " -f " +
               (std::string(c.extension) == "m4a" ? std::string("ipod -movflags +faststart") : std::string(c.extension)) + " '" + original + "'");
    if (c.picture) {
      python(std::string("import os, sys\n") +
                 (std::string(c.extension) == "mp3"
                      ? "from mutagen.id3 import ID3, APIC\nt = ID3()\nt.add(APIC(encoding=0, mime='image/jpeg', type=3, desc='', "
                        "data=os.urandom(300000)))\nt.save(sys.argv[1], v2_version=3)\n"
                      : "from mutagen.flac import FLAC, Picture\nf = FLAC(sys.argv[1])\np = Picture()\np.type = 3\n"
                        "p.mime = 'image/jpeg'\np.data = os.urandom(300000)\nf.add_picture(p)\nf.save()\n"),
             "'" + original + "'");
    }
    // The M4A writer keeps the atoms' total size (it grows into a free atom): the file starts
    // with a tag and room, as a tagging program leaves it.
    if (std::string(c.extension) == "m4a")
      python("import sys\nfrom mutagen.mp4 import MP4\nm = MP4(sys.argv[1])\nm['\\xa9nam'] = ['Old Title']\nm.save(padding=lambda info: 1024)\n",
             "'" + original + "'");
    ASSERT_TRUE(setTitle(original, kOldTitle));
    ASSERT_EQ(titleOf(original), kOldTitle);
    const std::string audio = pcmMd5(original);
    ASSERT_EQ(audio.size(), 32u);
    const std::string newTitle = *c.newTitle;
    const auto tally = tnv::testing::killTagWrites(
        kills, [&] { ASSERT_EQ(runCommand("cp '" + original + "' '" + track + "' && echo ok"), "ok\n"); },
        [&] { return setTitle(track, newTitle); },
        [&] {
          std::vector<std::string> folders, files;
          listDirectory(folder + "/", &folders, &files);
        },
        [&]() -> char {
          const std::string title = titleOf(track);
          if (pcmMd5(track) != audio) return 'a';
          return title == kOldTitle ? 'o' : title == newTitle ? 'n' : 't';
        },
        folder);
    std::printf("%s\n", tally.line(c.what).c_str());
    EXPECT_EQ(tally.damaged, 0) << tally.line(c.what);
    EXPECT_EQ(tally.leftovers, 0) << tally.line(c.what);
  }
}

}  // namespace
}  // namespace deckcore::test
