/*
 * Runs the video deck player on small clips generated with the ffmpeg command line tool, which
 * must be installed for the tests to work. A clip is made on first use and then shared by later
 * tests. Deck opens a clip in the order the player demands, streamed track first and video second.
 * Picture tests move the position, draw, and read the frame number back from the colour of the
 * shown picture. Sound tests render offline and compare the samples with a reference decode or
 * measure single tones.
 */
#include "audio/video/video_player_avcodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <vector>

#include "audio/player/offline_render.h"
#include "utils/test_support.h"

using namespace deckcore;
using deckcore::test::ScratchDir;

namespace {

constexpr double kRate = 44100.0;
constexpr int64_t kRing = 1 << 18;

// Every frame one solid colour that spells its number: three base-8 digits in red, green, blue.
const char* kNumberedFrames =
    "format=gbrp,geq=r='16+32*mod(N\\,8)':g='16+32*mod(floor(N/8)\\,8)':b='16+32*mod(floor(N/64)\\,8)'";

// Fixtures are made once per test process, in one folder.
const std::string& fixture(const std::string& name) {
  static ScratchDir dir;
  static std::map<std::string, std::string> made;
  if (auto it = made.find(name); it != made.end()) return it->second;
  const std::string path = dir / name;
  const std::string ff = "ffmpeg -v error -y ";
  // Used below as a snprintf format, so the %d for the seconds must stay the sole percent sign in
  // it; the colour expressions spell remainders as mod() for that to hold.
  const std::string video = std::string("testsrc2=size=160x120:rate=25:duration=%d,") + kNumberedFrames;
  auto numbered = [&](int seconds) {
    char b[512];
    std::snprintf(b, sizeof b, video.c_str(), seconds);
    return std::string(b);
  };
  // The huge scene-change threshold keeps the encoder from adding key frames where the flat colour
  // jumps, so -g sets their spacing: one per second with -g 25 at 25 frames per second.
  const std::string mpeg4 = " -c:v mpeg4 -q:v 2 -sc_threshold 1000000000 ";
  std::string command;
  // The right channel is half the left, so swapped or merged channels cannot match the reference
  // decode.
  if (name == "main.mp4")
    command = ff + "-f lavfi -i \"" + numbered(20) + "\" -f lavfi -i sine=frequency=440:sample_rate=44100:duration=20" +
              " -af 'pan=stereo|c0=c0|c1=0.5*c0'" + mpeg4 + "-g 25 -c:a aac -b:a 128k " + path;
  else if (name == "sparse.mp4")
    command = ff + "-f lavfi -i \"" + numbered(30) + "\"" + mpeg4 + "-g 1000 -an " + path;
  else if (name == "silent.mp4")
    command = ff + "-f lavfi -i \"" + numbered(4) + "\"" + mpeg4 + "-g 25 -an " + path;
  else if (name == "interlaced.mp4")
    command = ff + "-f lavfi -i \"testsrc2=size=160x120:rate=50:duration=4," + kNumberedFrames +
              ",interlace=scan=tff\"" + mpeg4 + "-g 25 -flags +ilme+ildct -top 1 -an " + path;
  else if (name == "surround.mkv")
    command = ff + "-f lavfi -i \"" + numbered(3) + "\" -f lavfi -i \"aevalsrc=exprs=" +
              "0.2*sin(2*PI*300*t)|0.2*sin(2*PI*500*t)|0.2*sin(2*PI*700*t)|0.2*sin(2*PI*900*t)|"
              "0.2*sin(2*PI*1100*t)|0.2*sin(2*PI*1300*t):channel_layout=5.1:sample_rate=44100:duration=3\"" +
              mpeg4 + "-g 25 -c:a pcm_s16le " + path;
  else if (name == "tone.wav")
    command = ff + "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -ac 2 " + path;
  else if (name == "notes.mp4")
    std::ofstream(path) << "This is a text file, not a video.\n";
  if (!command.empty()) {
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }
  // The path is stored even when ffmpeg failed, so the command is not tried again and later tests
  // fail at opening. References into a std::map survive later insertions, so callers may keep the
  // result.
  return made[name] = path;
}

// The ring is declared before the player because members are destroyed in reverse order: the
// buffer must outlive the player that holds its address. It has two samples for each of the kRing
// stereo frames.
struct Deck {
  std::vector<int16_t> ring = std::vector<int16_t>(2 * kRing);
  VideoPlayerAVCodec player;
  int32_t result;
  explicit Deck(const std::string& path) {
    // Loads from its own render path, frame-exactly, as in the other player tests.
    player.setParameter(34, 0.0, 0);
    EXPECT_EQ(player.open(ring.data(), kRing, 35, std::string(), 0, 0), 0);
    result = player.openVideo(path);
  }
  // Draws at the position until the picture has caught up (a few draws at most). Without a
  // jump the position moves as playing moves it.
  void drawAt(double seconds, bool jump = true) {
    if (jump)
      player.jumpTo(seconds * kRate);
    else
      player.setPosition(seconds * kRate);
    Picture target;
    target.allocate(160, 120);
    for (int i = 0; i < 8; ++i) {
      player.drawFrame(&target, 0, 0, 160, 120, 0, nullptr, 0);
      // These clips count 12800 ticks per second, 512 per frame at 25 frames per second. For 5.01
      // s the target is 64128, so drawing goes on past frame 125 (64000) until frame 126 (64512)
      // is decoded. Eight draws of at least 15 decodes each allow 120, well over the 25 frames
      // between key frames in the clips drawn this way.
      if (player.lastShownTime() >= 0 && player.lastDecodedTime() >= seconds * 12800) break;
    }
  }
  // The frame number the shown picture spells.
  int shownFrame() const {
    const Picture& p = player.framePicture();
    const uint8_t* c = p.pixelAt(p.width / 2, p.height / 2);
    auto digit = [](int v) { return std::clamp(static_cast<int>(std::lround((v - 16) / 32.0)), 0, 7); };
    // Pixels are BGRA, so byte 2 holds the lowest digit. Frame 140 is 4 + 8*1 + 64*2, coded as red
    // 144, green 48, blue 80. Rounding to the nearest step of 32 absorbs coding errors of less
    // than 16 levels.
    return digit(c[2]) + 8 * digit(c[1]) + 64 * digit(c[0]);
  }
};

// Mean distance of each row from the middle of its neighbours: large when fields are woven.
double combing(const Picture& p) {
  double sum = 0;
  int n = 0;
  for (int y = 1; y + 1 < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      // Reads the green byte only. A flat picture gives 0, and rows alternating between 16 and 48
      // give 32. The first and last rows lack a neighbour and are skipped, so the picture needs at
      // least three rows.
      sum += std::fabs(p.pixelAt(x, y)[1] - (p.pixelAt(x, y - 1)[1] + p.pixelAt(x, y + 1)[1]) / 2.0);
      ++n;
    }
  return sum / n;
}

// Correlates one channel with a cosine and a sine and takes the length of the pair, so the phase
// of the tone does not matter. A sine of amplitude A sums to A*count/2, hence the factor 2/count.
double amplitudeAt(const std::vector<float>& stereo, int channel, double hz, int64_t from, int64_t count) {
  double re = 0, im = 0;
  for (int64_t i = 0; i < count; ++i) {
    const double a = 2 * std::numbers::pi * hz * i / kRate;
    re += stereo[2 * (from + i) + channel] * std::cos(a);
    im += stereo[2 * (from + i) + channel] * std::sin(a);
  }
  return 2 * std::hypot(re, im) / count;
}

}  // namespace

TEST(VideoPlayerAVCodec, PictureFollowsJumpsToAnyTime) {
  Deck deck(fixture("main.mp4"));
  ASSERT_EQ(deck.result, 0);
  EXPECT_EQ(deck.player.frameWidth(), 160);
  EXPECT_EQ(deck.player.frameHeight(), 120);
  std::mt19937 random(16);
  std::uniform_real_distribution<double> time(0.0, 19.5);
  for (int i = 0; i < 20; ++i) {
    const double t = time(random);
    deck.drawAt(t);
    const int expected = static_cast<int>(std::floor(25 * t)) % 512;
    // Next to a key frame the picture may be one frame off: at t = 0.99 the expected frame is 24,
    // and 23 to 25 pass. Elsewhere the number must match exactly.
    const bool seam = expected % 25 == 0 || expected % 25 == 24;
    EXPECT_LE(std::abs(deck.shownFrame() - expected), seam ? 1 : 0) << "t = " << t;
  }
}

TEST(VideoPlayerAVCodec, SmallJumpBackShowsAQueuedFrameWithoutSeeking) {
  Deck deck(fixture("main.mp4"));
  // The extra 0.01 s is a quarter of a frame, which keeps rounding from landing on the frame
  // before.
  deck.drawAt(125 / 25.0 + 0.01);
  for (int k = 126; k <= 150; ++k) deck.drawAt(k / 25.0 + 0.01, false);
  const int seeks = deck.player.videoSeeks();
  // Frame 140 lies about ten frames behind the newest decoded one, well inside the queue of 50.
  deck.drawAt(140 / 25.0 + 0.01);
  EXPECT_EQ(deck.shownFrame(), 140);
  EXPECT_EQ(deck.player.videoSeeks(), seeks);
  deck.drawAt(15.0);  // far away: seeks
  EXPECT_GT(deck.player.videoSeeks(), seeks);
}

TEST(VideoPlayerAVCodec, TargetFarPastTheKeyFrameSeeksASecondTime) {
  Deck deck(fixture("sparse.mp4"));
  ASSERT_EQ(deck.result, 0);
  deck.player.jumpTo(5.0 * kRate);
  Picture target;
  target.allocate(160, 120);
  deck.player.drawFrame(&target, 0, 0, 160, 120, 0, nullptr, 0);
  EXPECT_EQ(deck.player.videoSeeks(), 1);  // within 15 s of the key frame
  deck.player.jumpTo(20.0 * kRate);
  deck.player.drawFrame(&target, 0, 0, 160, 120, 0, nullptr, 0);
  // The jump to 20 s adds two seeks to the first one, because the key frame before it is more than
  // 15 s back.
  EXPECT_EQ(deck.player.videoSeeks(), 3);
}

TEST(VideoPlayerAVCodec, DrawBeforeTheFirstFrameShowsTheFirstFrame) {
  Deck deck(fixture("main.mp4"));
  deck.player.jumpTo(-0.5 * kRate);
  Picture target;
  target.allocate(160, 120);
  deck.player.drawFrame(&target, 0, 0, 160, 120, 0, nullptr, 0);
  EXPECT_EQ(deck.shownFrame(), 0);
  // The target has the size of the picture and is filled from corner to corner, so the pixels must
  // arrive unscaled and unchanged.
  EXPECT_EQ(std::memcmp(target.pixels, deck.player.framePicture().pixels, target.byteCount()), 0);
}

TEST(VideoPlayerAVCodec, InterlacedFramesComeOutWithoutCombing) {
  Deck deck(fixture("interlaced.mp4"));
  ASSERT_EQ(deck.result, 0);
  double worst = 0;
  deck.drawAt(30 / 25.0 + 0.01);
  for (int k = 31; k < 40; ++k) {
    deck.drawAt(k / 25.0 + 0.01, false);
    worst = std::max(worst, combing(deck.player.framePicture()));
  }
  // Woven fields of neighbouring frames differ by 32 levels in some channel every other row.
  EXPECT_LT(worst, 2.0);
}

TEST(VideoPlayerAVCodec, SoundEqualsTheStreamDecodedByFfmpeg) {
  Deck deck(fixture("main.mp4"));
  ASSERT_EQ(deck.result, 0);
  const std::string rawPath = fixture("main.mp4") + ".raw";
  ASSERT_EQ(std::system(("ffmpeg -v error -y -i " + fixture("main.mp4") + " -f s16le -ac 2 " + rawPath).c_str()), 0);
  std::ifstream in(rawPath, std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), {});
  std::vector<int16_t> reference(raw.size() / 2);
  std::memcpy(reference.data(), raw.data(), reference.size() * 2);
  const int64_t frames = 5 * 44100;
  // The comparison below indexes the reference up to 2 * frames, so a shorter decode must stop the
  // test here.
  ASSERT_GT(static_cast<int64_t>(reference.size()), 2 * frames);
  deck.player.setParameter(0, 1, 0);
  const std::vector<float> out = renderFrames(deck.player, frames);
  // The deck is silent until the first sound is decoded, then fades in (a few hundred frames).
  int64_t first = 0;
  while (first < frames && out[2 * first] == 0.0f) ++first;
  // Also catches a deck that stays silent: first would then equal frames, and the comparison loop
  // would pass without checking a sample.
  EXPECT_LT(first, 4096);
  int64_t worst = 0, at = 0;
  // Both sides use the same index with no offset, so sound shifted against the start of the file
  // fails too.
  for (int64_t i = 2 * (first + 300); i < 2 * frames; ++i) {
    const int64_t d = std::llabs(std::lround(out[i]) - reference[i]);
    if (d > worst) worst = d, at = i / 2;
  }
  EXPECT_LE(worst, 1) << "at frame " << at;
}

TEST(VideoPlayerAVCodec, SixChannelsFoldTheCentreIntoBothSides) {
  Deck deck(fixture("surround.mkv"));
  ASSERT_EQ(deck.result, 0);
  deck.player.setParameter(0, 1, 0);
  const std::vector<float> out = renderFrames(deck.player, 44100);
  const double level = 0.2 * 32768;
  // Skips the first 0.1 s with its fade-in, then measures 0.5 s. Each of the six tones completes
  // whole cycles in that time (300 Hz makes 150), so none leaks into the reading of another.
  const int64_t from = 4410, count = 22050;
  EXPECT_NEAR(amplitudeAt(out, 0, 300, from, count), level, level * 0.02);
  EXPECT_NEAR(amplitudeAt(out, 1, 500, from, count), level, level * 0.02);
  for (int c : {0, 1}) {
    EXPECT_NEAR(amplitudeAt(out, c, 700, from, count), 0.7 * level, level * 0.02) << "channel " << c;
    for (double hz : {900.0, 1100.0, 1300.0}) EXPECT_LT(amplitudeAt(out, c, hz, from, count), level * 0.02);
  }
}

TEST(VideoPlayerAVCodec, OpenResults) {
  struct Case {
    std::string path;
    // Text may be refused at opening or when stream information is read, so a case can accept more
    // than one result.
    std::vector<int> results;
  };
  const Case cases[] = {
      {fixture("tone.wav"), {-3}},
      {fixture("silent.mp4"), {0}},
      {fixture("notes.mp4"), {-1, -2}},
      {fixture("notes.mp4") + ".missing", {-1}},
  };
  for (const Case& c : cases) {
    Deck deck(c.path);
    EXPECT_NE(std::find(c.results.begin(), c.results.end(), deck.result), c.results.end())
        << c.path << " gave " << deck.result;
  }
  // Audio only plays as a streamed track instead; a video without sound plays silent.
  Deck audioOnly(fixture("tone.wav"));
  // Reopens the player on the same ring, now with a real path, after openVideo has turned the file
  // down with -3. The qualified name calls the streamed-track version directly.
  EXPECT_EQ(audioOnly.player.WavoPlayer::open(audioOnly.ring.data(), kRing, 35, fixture("tone.wav"), 0, 0), 0);
  audioOnly.player.setParameter(0, 1, 0);
  const std::vector<float> tone = renderFrames(audioOnly.player, 8820);
  EXPECT_GT(amplitudeAt(tone, 0, 440, 4410, 4410), 1000);
  Deck silent(fixture("silent.mp4"));
  silent.drawAt(2.0);
  EXPECT_EQ(silent.shownFrame(), 50);
  silent.player.setParameter(0, 1, 0);
  const std::vector<float> quiet = renderFrames(silent.player, 4410);
  EXPECT_TRUE(std::all_of(quiet.begin(), quiet.end(), [](float v) { return v == 0.0f; }));
}
