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

std::string titleOf(const std::string& path) {
  const auto tag = getTagFromFile(QString::fromStdString(path));
  return tag ? tag->getFrameText("TIT2") : std::string();
}

bool setTitle(const std::string& path, const std::string& title) {
  const auto tag = getTagFromFile(QString::fromStdString(path));
  return tag && tag->setFrameID3v2("TIT2", title) && writeTagToFile(*tag);
}

TEST(MainTagWriteKilled, EveryFileKeepsItsAudioAndTheOldTagOrTheNewAndNothingIsLeftBeside) {
  // The Ogg writer's page checksum table is a file of the program folder.
  programFolder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
  tnv::testing::killTagWriteCases(
      {
          {"MP3, small tag, in place", "mp3", "libmp3lame", false, false},
          {"MP3, small tag, growing", "mp3", "libmp3lame", false, true},
          {"MP3, 300 KB picture, in place", "mp3", "libmp3lame", true, false},
          {"MP3, 300 KB picture, growing", "mp3", "libmp3lame", true, true},
          {"FLAC, small comment", "flac", "flac", false, false},
          {"FLAC, 300 KB picture", "flac", "flac", true, false},
          {"Ogg, in place", "ogg", "libvorbis", false, false},
          {"Ogg, growing", "ogg", "libvorbis", false, true},
          {"WAV", "wav", "pcm_s16le -fflags +bitexact", false, false},
      },
      titleOf, setTitle, [](const std::string& folder) { tnv::platform::removeLeftoverWrites(folder); });
}

}  // namespace
}  // namespace turnova
