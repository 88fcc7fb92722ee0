/*
 * Checks karaoke playback from the outside: decoding packets into the screen, drawing at a play
 * position, seeking while other threads draw and render, and pairing graphics with sound, plain or
 * zipped. A Python script makes the packet streams, the reference screens and the zip archives, so
 * python3 must be runnable through the shell. KaraokeTrack ties a stream, its references and a
 * silent sound file into an opened player; its tests move the player with drawAt and then count
 * wrong pixels with differences. The other tests build their own files in a ScratchDir and use
 * CDGPlayer, CdgScreen or KaraokePair directly.
 */
#include "audio/video/cdg_player.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "audio/player/offline_render.h"
#include "utils/test_support.h"
#include "tests/support/build_paths.h"

using namespace deckcore;
using deckcore::test::ScratchDir;

namespace {

const std::string kScript = std::string(TNV_SOURCE_DIR) + "/deckcore/audio/video/cdg_fixtures.py";
// Sound frames per sector at the 44100 Hz of KaraokeTrack's wave file. The division leaves no
// remainder, so sector boundaries fall on whole frames.
constexpr int64_t kFramesPerSector = 44100 / CdgScreen::kSectorsPerSecond;  // 588
// Packet counts the screens are checked after; each is whole sectors of 4 packets, except the
// last, which is the whole stream.
const std::vector<int> kCounts = {4, 12, 40, 84, 140, 177};

void writeFile(const std::string& path, const std::string& bytes) {
  // The temporary stream is closed at the end of the statement, so the bytes are on file before a
  // later command or open reads them.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each member is a pair of its name inside the archive and the file on disk that supplies its
// bytes. A failed ASSERT here returns from this helper only; the calling test goes on.
void makeZip(const std::string& zip, const std::vector<std::pair<std::string, std::string>>& members) {
  std::string command = "python3 " + kScript + " zip " + zip;
  for (const auto& [name, file] : members) command += " '" + name + "=" + file + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

// A stream, its reference screens, and ten seconds of silence as its sound.
struct KaraokeTrack {
  // Members are destroyed in reverse order: the player goes before the ring it was given a pointer
  // to, and both go before the folder.
  ScratchDir dir;
  // Two samples for each of the 65536 frames that open is told about.
  std::vector<int16_t> ring = std::vector<int16_t>(2 * 65536);
  CDGPlayer player;
  // Uses EXPECT throughout, because gtest's fatal ASSERT macros return from the function and
  // cannot be used in a constructor.
  KaraokeTrack() {
    std::string command = "python3 " + kScript + " stream " + dir.path();
    for (int c : kCounts) command += " " + std::to_string(c);
    EXPECT_EQ(std::system(command.c_str()), 0);
    // KaraokePair looks for a sound file with the graphics' own name, so the stream has to be
    // called song.cdg to go with song.wav.
    std::filesystem::rename(dir / "stream.cdg", dir / "song.cdg");
    EXPECT_TRUE(writeWav16(dir / "song.wav", std::vector<int16_t>(2 * 441000), 2, 44100));
    player.setParameter(34, 0.0, 0);
    EXPECT_EQ(player.open(ring.data(), 65536, 35, dir / "song.cdg", 0, 0), 0);
  }
  // Draws at the sector that makes the stream due up to `packets`.
  void drawAt(int packets, bool seek) {
    // Rounds the packets up to whole sectors: 177 packets give (177 + 3) / 4 = 45 sectors, which
    // is frame 26460; 4 packets give one sector, frame 588.
    const double frame = static_cast<double>((packets + 3) / 4 * kFramesPerSector);
    if (seek)
      player.seek(frame);
    else
      player.jumpTo(frame);
    // The target is thrown away. Drawing is what brings the player's screen up to the position,
    // and differences reads that screen.
    Picture target;
    target.allocate(300, 216);
    player.drawFrame(&target, 0, 0, 300, 216, 0, nullptr, 0);
  }
  // Pixels differing from the reference screen after `packets`.
  int differences(int packets) {
    // Compares the player's own 300 x 216 screen, not a drawn target, so scaling plays no part.
    // Three bytes a pixel are compared: the colour without the fourth byte.
    Picture reference;
    EXPECT_TRUE(reference.loadPng(dir / ("screen_" + std::to_string(packets) + ".png")));
    const Picture& screen = player.screen().picture();
    int differing = 0;
    for (int y = 0; y < 216; ++y)
      for (int x = 0; x < 300; ++x)
        differing += std::memcmp(screen.pixelAt(x, y), reference.pixelAt(x, y), 3) != 0;
    return differing;
  }
};

}  // namespace

TEST(CDGPlayer, ScreenAtEachPositionEqualsTheReferenceAndASeekRebuildsIt) {
  KaraokeTrack t;
  // The counts rise, so each step adds packets to the screen left by the step before.
  for (int count : kCounts) {
    t.drawAt(count, false);
    EXPECT_EQ(t.differences(count), 0) << "playing up to packet " << count;
  }
  // The order covers both directions: back from 177 to 40, back again to 4, then forward to 140.
  // Going back needs a rebuild, since drawn packets cannot be undone.
  for (int count : {40, 4, 140}) {
    t.drawAt(count, true);
    EXPECT_EQ(t.differences(count), 0) << "seek to packet " << count;
  }
}

// A seek holds the deck's render lock. The drawing thread may be decoding minutes of graphics
// under its own lock: a seek that waited for it would leave the deck's render busy (silent) all
// that time. Seeks into minute 5 while the screen catches up: the render finds its lock free but
// for at most the instant of a seek itself.
TEST(CDGPlayer, SeeksIntoMinuteFiveWhileTheScreenIsDrawnLeaveTheRenderFree) {
  ScratchDir dir;
  ASSERT_EQ(std::system(("python3 " + kScript + " stream " + dir.path() + " 4").c_str()), 0);
  // Leaves room behind the furthest seek, which goes to second 307.
  constexpr int kSeconds = 330;
  {
    // The stream padded to five and a half minutes, a screen fill every 128 packets (catching
    // up to minute 5 takes a while); silence as its sound.
    std::ofstream cdg(dir / "long.cdg", std::ios::binary);
    cdg << readFile(dir / "stream.cdg");
    // 330 s x 75 sectors x 96 bytes make 2376000 bytes, or 99000 packets. Zero bytes are no
    // graphics command, so decodePacket skips every packet the loop below leaves alone.
    std::string padding(static_cast<size_t>(kSeconds) * CdgScreen::kSectorsPerSecond * CdgScreen::kBytesPerSector, '\0');
    // One packet in 128 becomes a fill, 774 in all. The repeat field at byte 5 stays zero; with
    // any other value in its low four bits decodePacket would not fill.
    for (size_t at = 0, k = 0; at + CdgScreen::kPacketBytes <= padding.size(); at += 128 * CdgScreen::kPacketBytes, ++k) {
      padding[at] = 0x09;                           // graphics
      padding[at + 1] = 0x01;                       // memory preset
      padding[at + 4] = static_cast<char>(k & 15);  // its colour
    }
    // The file stream closes at the end of this block, so the player opens a complete file.
    cdg << padding;
  }
  // Mono at 8000 Hz keeps five and a half minutes of sound small: 2640000 samples.
  ASSERT_TRUE(writeWav16(dir / "long.wav", std::vector<int16_t>(8000 * kSeconds), 1, 8000));
  std::vector<int16_t> ring(2 * 65536);
  CDGPlayer player;
  ASSERT_EQ(player.open(ring.data(), 65536, 35, dir / "long.cdg", 0, 0), 0);
  player.setParameter(0, 1.0, 0);
  // Shared by the three threads: stop ends both loops, and draws counts finished drawFrame calls
  // so that the main thread can tell how far the drawing has come.
  std::atomic<bool> stop{false};
  std::atomic<int> draws{0};
  std::thread drawing([&] {
    Picture target;
    target.allocate(300, 216);
    while (!stop) {
      player.drawFrame(&target, 0, 0, 300, 216, 0, nullptr, 0);
      ++draws;
    }
  });
  // Plays the part of the sound device, asking for a block of 256 frames about every 5 ms while
  // the seeks go on.
  std::thread audio([&] {
    float left[256], right[256];
    while (!stop) {
      player.renderBlock(left, right, 256);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  constexpr int kSeeks = 8;
  // Positions are given in frames, so seconds are multiplied by the file's rate: second 300 is
  // frame 2400000 here.
  const double rate = player.getParameter(4, 0);
  for (int k = 0; k < kSeeks; ++k) {
    // Each seek lands while the drawing thread replays the stream up to minute 5 or so.
    for (const int seen = draws.load(); draws.load() < seen + 2;) std::this_thread::yield();
    player.setParameter(1, (300.0 + k) * rate, 0);
  }
  // Gives the last seek a whole draw as well before the threads are stopped.
  for (const int seen = draws.load(); draws.load() < seen + 2;) std::this_thread::yield();
  // Must come before the joins, as both loops run until they see it.
  stop = true;
  drawing.join();
  audio.join();
  // Read after both threads have ended, so the count can no longer change.
  const uint64_t busy = player.busyRenderBlocks();
  std::printf("[figure] karaoke deck: %llu busy render blocks over %d seeks into minute 5\n",
              static_cast<unsigned long long>(busy), kSeeks);
  // Allows one busy block for each of the eight seeks. A seek that waited for the drawing thread
  // would cost many more.
  EXPECT_LE(busy, static_cast<uint64_t>(kSeeks));
  EXPECT_GE(player.getParameter(1, 0), 300.0 * rate);
}

TEST(CDGPlayer, PlayingBackAfterAJumpKeepsTheFurthestScreen) {
  KaraokeTrack t;
  // Jumps forward and then back without a seek. The screen must still be the one after 140
  // packets, since a jump back alone does not rebuild it.
  t.drawAt(140, false);
  t.drawAt(12, false);
  EXPECT_EQ(t.differences(140), 0);
}

TEST(CDGPlayer, ScreenIsScaledIntoTheFittedRectangle) {
  struct Case {
    float x, y, width, height;
    int left, top, fittedWidth, fittedHeight;  // where the scaled screen lands
  };
  // In the wide case the picture keeps its size, leaving 800 - 300 = 500 columns; half of that
  // plus x = 10 puts its left edge at 260. In the tall case (600 - 216) / 2 = 192.
  const Case cases[] = {
      {0, 0, 600, 432, 0, 0, 600, 432},     // the fitted rectangle fills the box: twice the size
      {10, 5, 800, 216, 260, 5, 300, 216},  // wide box: centred across
      {0, 0, 300, 600, 0, 192, 300, 216},   // tall box: centred down
  };
  KaraokeTrack t;
  // Draws the whole stream once. The position stays put afterwards, so the cases below all scale
  // the same screen.
  t.drawAt(177, false);
  const Picture& screen = t.player.screen().picture();
  for (const Case& c : cases) {
    Picture target;
    // Large enough for every box, the widest of which ends at column 810, with a margin to catch
    // writes outside.
    target.allocate(820, 700);
    // A marker value: any pixel outside the fitted rectangle whose first byte is no longer 7 has
    // been written to.
    std::fill(target.pixels, target.pixels + target.byteCount(), uint8_t{7});
    t.player.drawFrame(&target, c.x, c.y, c.width, c.height, 0, nullptr, 0);
    int wrong = 0, touchedOutside = 0;
    for (int y = 0; y < 700; ++y)
      for (int x = 0; x < 820; ++x) {
        const int dx = x - c.left, dy = y - c.top;
        // Inside the rectangle the nearest source pixel is expected, rounded down: at twice the
        // size, dx = 5 must show source column 5 * 300 / 600 = 2. All four bytes count here.
        if (dx >= 0 && dy >= 0 && dx < c.fittedWidth && dy < c.fittedHeight)
          wrong += std::memcmp(target.pixelAt(x, y), screen.pixelAt(dx * 300 / c.fittedWidth, dy * 216 / c.fittedHeight),
                               4) != 0;
        else
          touchedOutside += target.pixelAt(x, y)[0] != 7;
      }
    EXPECT_EQ(wrong, 0) << c.width << "x" << c.height;
    EXPECT_EQ(touchedOutside, 0) << c.width << "x" << c.height;
  }
  EXPECT_EQ(t.player.frameWidth(), 300);
  EXPECT_EQ(t.player.frameHeight(), 216);
}

TEST(CdgScreen, TilesPastTheScreenAndUnknownIndexesAreHarmless) {
  CdgScreen screen;
  // A copy of the white start picture, to compare with after the packets that must change nothing.
  const std::vector<uint8_t> before(screen.picture().pixels, screen.picture().pixels + screen.picture().byteCount());
  // Column 50 and row 18 are the first ones past the screen; 63 and 31 are the largest values the
  // six-bit and five-bit fields can hold.
  for (auto [row, column] : {std::pair{0, 50}, {3, 63}, {18, 0}, {31, 63}}) {
    uint8_t p[24] = {9, 6, 0, 0, 1, 2, static_cast<uint8_t>(row), static_cast<uint8_t>(column)};
    // All six pixel bits of all twelve rows are set, so a tile drawn by mistake would show
    // everywhere in it.
    std::fill(p + 8, p + 20, uint8_t{63});
    screen.decodePacket(p);
    // The same position once more as an XOR tile, which must be refused too.
    p[1] = 38;
    screen.decodePacket(p);
  }
  EXPECT_TRUE(std::equal(before.begin(), before.end(), screen.picture().pixels));
  // An XOR tile over the initial index 255 gives indexes with no colour: they show black.
  uint8_t x[24] = {9, 38, 0, 0, 0, 5, 17, 49};
  std::fill(x + 8, x + 20, uint8_t{63});
  screen.decodePacket(x);
  EXPECT_EQ(screen.indexAt(299, 215), 255 ^ 5);
  const uint8_t* px = screen.picture().pixelAt(299, 215);
  EXPECT_EQ(px[0] | px[1] | px[2], 0);
}

TEST(KaraokePair, FindsTheSoundFileAndTheZipMembers) {
  ScratchDir dir;
  // song has two sounds, solo has none, and lyrics and track differ in name. Each file holds its
  // own name as content.
  for (const char* name : {"song.cdg", "song.mp3", "song.ogg", "lyrics.cdg", "track.mp3", "solo.cdg"})
    writeFile(dir / name, name);
  // The graphics lie in a subfolder of the archive and the sound does not; they still pair up,
  // because members are extracted under their bare file names.
  makeZip(dir / "nested.zip", {{"folder/song.cdg", dir / "song.cdg"}, {"song.mp3", dir / "song.mp3"}});
  makeZip(dir / "mismatch.zip", {{"lyrics.cdg", dir / "lyrics.cdg"}, {"track.mp3", dir / "track.mp3"}});
  makeZip(dir / "single.zip", {{"song.cdg", dir / "song.cdg"}});
  // Two members, so the archive passes the count check and fails for want of a sound.
  makeZip(dir / "nosound.zip", {{"song.cdg", dir / "song.cdg"}, {"notes.txt", dir / "song.ogg"}});
  struct Case {
    std::string path;
    int result;
    std::string sound;  // file name of the sound chosen
  };
  // The first case has both an mp3 and an ogg beside it, and the mp3 must be chosen. After a
  // failure the sound path must be empty.
  const Case cases[] = {
      {dir / "song.cdg", 0, "song.mp3"},
      {dir / "solo.cdg", -1, ""},
      {dir / "nested.zip", 0, "song.mp3"},
      {dir / "mismatch.zip", -1, ""},
      {dir / "single.zip", -1, ""},
      {dir / "nosound.zip", -1, ""},
      {dir / "missing.zip", -1, ""},
  };
  for (const Case& c : cases) {
    KaraokePair pair;
    EXPECT_EQ(pair.open(c.path), c.result) << c.path;
    EXPECT_EQ(std::filesystem::path(pair.soundPath()).filename().string(), c.sound) << c.path;
  }
}

TEST(KaraokePair, ZipMembersLandInAPrivateFolderThatReleaseRemoves) {
  ScratchDir dir, runtime;
  writeFile(dir / "song.cdg", "graphics");
  writeFile(dir / "song.mp3", "sound");
  writeFile(dir / "victim", "keep me");
  makeZip(dir / "pair.zip", {{"folder/song.cdg", dir / "song.cdg"}, {"song.mp3", dir / "song.mp3"}});
  // Planted beforehand where a shared temporary folder would put the members.
  writeFile(runtime / "song.cdg", "planted");
  // If a member were written to this name, the link would lead the bytes into victim, which is
  // checked at the end.
  ASSERT_EQ(::symlink((dir / "victim").c_str(), (runtime / "song.mp3").c_str()), 0);
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // Copied, because the pointer from getenv may no longer be good once setenv has changed the
  // variable.
  const std::string savedValue = saved ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);

  KaraokePair pair;
  ASSERT_EQ(pair.open(dir / "pair.zip"), 0);
  // Copied as well: release clears the pair's own string, and the path is needed afterwards to see
  // that the folder is gone.
  const std::string folder = pair.folder();
  EXPECT_EQ(std::filesystem::path(folder).parent_path(), std::filesystem::path(runtime.path()));
  struct stat st{};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(readFile(pair.graphicsPath()), "graphics");
  EXPECT_EQ(readFile(pair.soundPath()), "sound");
  pair.release();

  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(readFile(runtime / "song.cdg"), "planted");
  EXPECT_TRUE(std::filesystem::is_symlink(runtime / "song.mp3"));
  EXPECT_EQ(readFile(dir / "victim"), "keep me");
  // Puts the environment back, since later tests in the same process read it too.
  if (saved)
    ::setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
  else
    ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(CDGPlayer, OpensAZippedPairAndCloseRemovesItsFolder) {
  ScratchDir dir;
  std::vector<int16_t> ring(2 * 65536);
  CDGPlayer player;
  // Ten sectors of zero bytes: valid in length, with no graphics packet among them.
  writeFile(dir / "song.cdg", std::string(96 * 10, '\0'));
  ASSERT_TRUE(writeWav16(dir / "song.wav", std::vector<int16_t>(2 * 44100), 2, 44100));
  makeZip(dir / "pair.zip", {{"song.cdg", dir / "song.cdg"}, {"song.wav", dir / "song.wav"}});
  writeFile(dir / "broken.cdg", "x");
  writeFile(dir / "broken.wav", "not a wave file");
  // The name pairs up, but the sound is no wave file, so open must fail. The same player then has
  // to open the zip.
  EXPECT_LT(player.open(ring.data(), 65536, 35, dir / "broken.cdg", 0, 0), 0);
  ASSERT_EQ(player.open(ring.data(), 65536, 35, dir / "pair.zip", 0, 0), 0);
  // A copy again, as it is used after close.
  const std::string folder = player.files().folder();
  EXPECT_TRUE(std::filesystem::exists(folder));
  EXPECT_EQ(player.getParameter(4, 0), 44100);
  player.close();
  EXPECT_FALSE(std::filesystem::exists(folder));
}
