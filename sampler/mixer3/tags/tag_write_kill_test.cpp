// The main program's own tag writers killed at random moments (tests/support/tag_write_kills.h):
// MP3 with a small tag and with a 300 KB picture, written in place and growing, FLAC likewise,
// an Ogg whose comment fits its pages and one that grows, and a WAV. After each kill and what
// the folder's next listing does with leftovers, the file decodes to the same audio, holds the
// old tag or the new one, and no file of the write is left beside it. TNV_TAG_WRITE_KILLS sets
// the kills per case.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QString>

#include <sys/stat.h>

#include <string>

#include "deckcore/utils/test_support.h"
#include "platform/system/file_replacement.h"
#include "shell/folders.h"
#include "tags/tag_files.h"
#include "tests/support/tag_write_kills.h"

namespace turnova {
namespace {

using deckcore::test::runCommand;

const std::string kOldTitle = "Old Title";
const std::string kSameSize = "New Title";
const std::string kGrown = "New Title " + std::string(20000, 'g');

std::string pcmMd5(const std::string& path) {
  std::string sum = runCommand("ffmpeg -nostdin -v quiet -i '" + path + "' -map 0:a -f s16le - | md5sum | cut -c1-32");
  while (!sum.empty() && sum.back() == '\n') sum.pop_back();
  return sum;
}

std::string titleOf(const std::string& path) {
  const auto tag = getTagFromFile(QString::fromStdString(path));
  return tag ? tag->getFrameText("TIT2") : std::string();
}

bool setTitle(const std::string& path, const std::string& title) {
  const auto tag = getTagFromFile(QString::fromStdString(path));
  return tag && tag->setFrameID3v2("TIT2", title) && writeTagToFile(*tag);
}

struct Case {
  const char* what;
  const char* extension;
  const char* codec;
  bool picture;
  const std::string* newTitle;
};

TEST(MainTagWriteKilled, EveryFileKeepsItsAudioAndTheOldTagOrTheNewAndNothingIsLeftBeside) {
  const int kills = tnv::testing::tagWriteKills();
  // The Ogg writer's page checksum table is a file of the program folder.
  programFolder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
  const Case cases[] = {
      {"MP3, small tag, in place", "mp3", "libmp3lame", false, &kSameSize},
      {"MP3, small tag, growing", "mp3", "libmp3lame", false, &kGrown},
      {"MP3, 300 KB picture, in place", "mp3", "libmp3lame", true, &kSameSize},
      {"MP3, 300 KB picture, growing", "mp3", "libmp3lame", true, &kGrown},
      {"FLAC, small comment", "flac", "flac", false, &kSameSize},
      {"FLAC, 300 KB picture", "flac", "flac", true, &kSameSize},
      {"Ogg, in place", "ogg", "libvorbis", false, &kSameSize},
      {"Ogg, growing", "ogg", "libvorbis", false, &kGrown},
      {"WAV", "wav", "pcm_s16le -fflags +bitexact", false, &kSameSize},
  };
  deckcore::test::ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = dir / c.what;
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string original = folder + "/.original." + c.extension, track = folder + "/track." + c.extension;
    runCommand("ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:d=3 -ac 2 -c:a " + std::string(c.codec) + " '" + original + "'");
    if (c.picture) {
      runCommand("/usr/bin/python3 - '" + original + "' <<'PY'\nimport os, sys\n" +
                 (std::string(c.extension) == "mp3"
                      ? "from mutagen.id3 import ID3, APIC\nt = ID3()\nt.add(APIC(encoding=0, mime='image/jpeg', type=3, desc='', "
                        "data=os.urandom(300000)))\nt.save(sys.argv[1], v2_version=3)\n"
                      : "from mutagen.flac import FLAC, Picture\nf = FLAC(sys.argv[1])\np = Picture()\np.type = 3\n"
                        "p.mime = 'image/jpeg'\np.data = os.urandom(300000)\nf.add_picture(p)\nf.save()\n") +
                 "PY\n");
    }
    ASSERT_TRUE(setTitle(original, kOldTitle));
    ASSERT_EQ(titleOf(original), kOldTitle);
    const std::string audio = pcmMd5(original);
    ASSERT_EQ(audio.size(), 32u);
    const std::string newTitle = *c.newTitle;
    const auto tally = tnv::testing::killTagWrites(
        kills, [&] { ASSERT_EQ(runCommand("cp '" + original + "' '" + track + "' && echo ok"), "ok\n"); },
        [&] { return setTitle(track, newTitle); }, [&] { tnv::platform::removeLeftoverWrites(folder); },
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
}  // namespace turnova
