// Generated visuals and the slide show on the test's clock.
#include "frontend/visuals_renderer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "frontend/deck_test_support.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/picture_slide_show.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "library/cache/tag_cache.h"
#include "library/folders/tag_cache_directory.h"
#include "skin/skin_object.h"
#include "utils/imaging/picture.h"
#include "utils/test_support.h"
#include "../../tests/support/ci_skip.h"

namespace deckcore {
namespace {

// Four decks with stand-alone engines, a skin surface and a 400 x 300 picture, so that render()
// runs without a window or audio device. The video mix starts as 200 x 100 at the corner, which
// puts its centre at 100,50.
struct Visuals : ::testing::Test {
  Visuals() {
    app.clock = [] { return 100000.0; };
    app.settings = &settings;
    for (int n = 0; n < 4; ++n) app.players[n]->currentPlayer = &engines[n];
    app.skinSurface = &surface;
    target.allocate(400, 300);
    place(0, 0, 200, 100);
  }
  // The engines belong to the fixture, so the players drop their pointers before the members are
  // destroyed.
  ~Visuals() override {
    for (int n = 0; n < 4; ++n) app.players[n]->currentPlayer = nullptr;
  }
  // Right and bottom must be kept in step with width and height: render() places particles by the
  // size, while updateParticle() removes them by the edges.
  void place(float x, float y, float w, float h) {
    mix.rect.left = x, mix.rect.top = y, mix.rect.width = w, mix.rect.height = h;
    mix.rect.right = x + w, mix.rect.bottom = y + h;
  }
  // Deck 0's position is stored in samples at 44.1 per millisecond, so 400 ms becomes 17640.
  void setPositionMs(double ms) { engines[0].values[1] = ms * 44.1; }

  FrontEndSettings settings;
  test::ValuePlayer engines[4];
  Turnova app;
  TurnovaSkinInterface surface{&app};
  SkinObject mix;
  Picture target;
};

TEST_F(Visuals, ColourRefRoundsAndClips) {
  EXPECT_EQ(ColorFloat(1, 0, 0, 0).toColorRef(), 0x0000FFu);
  // 0.2 gives 51 (0x33) in the low byte, 0.6 gives 153 (0x99), and 2.0 is clipped to 0xFF in the
  // high byte.
  EXPECT_EQ(ColorFloat(0.2, 0.6, 2.0, 1).toColorRef(), 0xFF9933u);
  EXPECT_EQ(ColorFloat(-1, 0.5, 0, 1).toColorRef(), 0x008000u);
  EXPECT_EQ(ColorFloat().A, 1.0);
}

TEST_F(Visuals, ASilentDeckAddsOneInvisibleParticleAFrameMovingUpAndLeft) {
  TurnovaVisualsRenderer renderer(&app);
  renderer.render(&target, &mix);
  ASSERT_EQ(renderer.particles.size(), 1u);
  const VisualsParticle& first = *renderer.particles[0];
  EXPECT_EQ(first.width, 0.0f);
  EXPECT_EQ(static_cast<int>(first.colour.A * 255), 255);
  EXPECT_EQ(first.x, 100.0f);
  EXPECT_EQ(first.y, 50.0f);
  // The second frame moves the first particle by -3,-3 before it adds its own at the centre, hence
  // 97,47 for the older one.
  renderer.render(&target, &mix);
  ASSERT_EQ(renderer.particles.size(), 2u);
  EXPECT_EQ(renderer.particles[0]->x, 97.0f);
  EXPECT_EQ(renderer.particles[0]->y, 47.0f);
  // Nothing visible was drawn.
  for (size_t i = 0; i < target.byteCount(); ++i) ASSERT_EQ(target.pixels[i], 0) << i;
  // It leaves once it is wholly above the rectangle: after 17 steps of 3 from 50.
  for (int n = 0; n < 20; ++n) renderer.render(&target, &mix);
  // After 22 frames the particles that have moved 0 to 16 steps are left: at step 16 y is 2, at
  // step 17 it is -1 and the particle is removed.
  EXPECT_EQ(renderer.particles.size(), 17u);
}

TEST_F(Visuals, BeatsWithStrongBandsAddTheBandParticles) {
  TurnovaPlayer& deck = *app.players[0];
  deck.bpm = 120;
  WaveformStore& store = engines[0].waveformStore();
  // At 120 BPM the marks are 22050 samples apart, one every 500 ms, so 400 ms and 600 ms lie in
  // different beats.
  for (int k = 0; k < 200; ++k) store.addBeatMark(static_cast<int64_t>(k * 44100 * 0.5), 999, 0, true, 120.0f);
  store.renumberBeats();
  const double length = deck.getLengthMs();
  // Must match the stripe calculation in render(), otherwise the bands set below would land in a
  // stripe that is not read.
  const auto stripeAt = [&](double ms) { return static_cast<int>(ms * store.getStripeCount() / length); };
  TurnovaVisualsRenderer renderer(&app);
  setPositionMs(400);
  renderer.render(&target, &mix);
  EXPECT_EQ(renderer.particles.size(), 1u);
  // Low 0.5 is above its limit of 0.4 and mid 0.8 above its limit of 0.7, so both band particles
  // are due on the next beat.
  store.setStripeBands(stripeAt(600), 0.5f, 0.8f, 0.3f);
  setPositionMs(600);  // the beat at 500 ms passed
  renderer.render(&target, &mix);
  // Oldest first: the level particle of the first frame, then blue, orange and the level particle
  // of the second frame.
  ASSERT_EQ(renderer.particles.size(), 4u);
  const VisualsParticle& blue = *renderer.particles[1];
  EXPECT_EQ(blue.colour.toColorRef(), ColorFloat(0.25, 0.75, 1.0, 0).toColorRef());
  EXPECT_NEAR(blue.colour.A, 0.5 / 3 + 0.5, 1e-6);
  EXPECT_EQ(blue.vx, -1.0f);
  const VisualsParticle& orange = *renderer.particles[2];
  EXPECT_EQ(orange.colour.toColorRef(), ColorFloat(1.0, 0.75, 0.25, 0).toColorRef());
  // The high band (0.3) gives 0.6 here; the mid band that triggered the particle would give about
  // 0.77.
  EXPECT_NEAR(orange.colour.A, 0.3 / 3 + 0.5, 1e-6);
  // The orange one moves right at 1.5 a frame from x 80 (width 10): it leaves once its left edge
  // is past the right edge at 200.
  int frames = 0;
  // The speed of 1.5 identifies the orange particle, as no other kind has it. The position stays
  // at 600 ms, so no further beat adds a second one.
  const auto alive = [&] {
    for (const auto& p : renderer.particles)
      if (p->vx == 1.5f) return true;
    return false;
  };
  while (alive() && frames < 200) renderer.render(&target, &mix), ++frames;
  // After 80 steps the left edge is exactly at 200, which still counts as inside; step 81 takes it
  // to 201.5.
  EXPECT_EQ(frames, 81);
}

// The centre of a 200 x 100 rectangle at 100,150 is 200,200; without the rectangle's own offset
// the particle would start at 100,50.
TEST_F(Visuals, ARectangleAwayFromTheCornerGetsVisualsAroundItsOwnCentre) {
  place(100, 150, 200, 100);
  TurnovaVisualsRenderer renderer(&app);
  renderer.render(&target, &mix);
  ASSERT_EQ(renderer.particles.size(), 1u);
  EXPECT_EQ(renderer.particles[0]->x, 200.0f);
  EXPECT_EQ(renderer.particles[0]->y, 200.0f);
}

// ---- The slide show ----

struct SlideShow : ::testing::Test {
  void SetUp() override {
    // Standard output is captured while the cache is built, which keeps anything printed there out
    // of the test's output.
    testing::internal::CaptureStdout();
    cache = std::make_unique<TagCache>(dir.path() + "/tagcache2.db");
    testing::internal::GetCapturedStdout();
  }
  // Solid PNGs of 64 x 32 made with ffmpeg in a folder of their own.
  std::string folder(const std::string& name, std::initializer_list<const char*> colours) {
    // The path ends in a slash because the tests append file names to it directly. The running
    // number keeps the names distinct. An empty result means that a picture could not be made, and
    // the callers test for it.
    const std::string path = dir.path() + "/" + name + "/";
    std::filesystem::create_directories(path);
    int n = 0;
    for (const char* colour : colours) {
      const std::string file = path + std::to_string(n++) + "_" + colour + ".png";
      if (std::system(("ffmpeg -loglevel error -y -f lavfi -i color=c=" + std::string(colour) +
                       ":s=64x32 -frames:v 1 " + file + " >/dev/null 2>&1").c_str()) != 0)
        return {};
    }
    return path;
  }
  // The listing is given the fixture's cache and database, so it must not outlive them; the tests
  // hold it in a local variable.
  std::unique_ptr<TagCacheDirectory> listing(const std::string& path) {
    auto d = std::make_unique<TagCacheDirectory>(path, cache->mainDatabase(), cache.get(), false, false, 0);
    d->fill();
    return d;
  }
  // Draws until the slide changes or five seconds of real time pass (the loader's own pace).
  std::string drawUntilChange(PictureSlideShow& show, Picture& target) {
    // On a timeout the unchanged path is returned, so the caller's comparison with the next slide
    // fails instead of hanging.
    const std::string before = show.currentPath();
    for (int n = 0; n < 500 && show.currentPath() == before; ++n) {
      show.draw(&target, 100, 100);
      if (show.currentPath() == before) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return show.currentPath();
  }
  // Byte 0 of the pixel goes to bits 16 to 23 and byte 2 to the lowest bits; the tests read the
  // channels in that order.
  unsigned pixel(Picture& p, int x, int y) {
    const uint8_t* b = p.pixelAt(x, y);
    return b[2] | b[1] << 8 | b[0] << 16;
  }
  test::ScratchDir dir;
  std::unique_ptr<TagCache> cache;
  // The show's clock in milliseconds, moved by the tests alone; only the loading of pictures
  // depends on real time.
  double now = 10000;
};

TEST_F(SlideShow, SlidesChangeEveryIntervalWrapAndDrawLetterboxed) {
  const std::string path = folder("three", {"red", "green", "blue"});
  if (path.empty()) TNV_SKIP_UNLESS_CI() << "ffmpeg is missing";
  auto folderListing = listing(path);
  ASSERT_EQ(folderListing->getNbFiles(), 3);
  Picture target;
  target.allocate(100, 100);
  PictureSlideShow show([this] { return now; });
  show.setListing(folderListing.get());
  // The slides run in the listing's order.
  const auto slide = [&](int i) { return path + folderListing->getFile(i); };
  EXPECT_EQ(drawUntilChange(show, target), slide(0));
  // Letterboxed: 64 x 32 fills the width, centred, black above and below.
  EXPECT_EQ(pixel(target, 50, 10), 0u);
  // 64 x 32 scaled to a width of 100 is 50 high, so the slide covers rows 25 to 75; rows 10 and 90
  // lie in the bands.
  EXPECT_NE(pixel(target, 50, 50), 0u);
  EXPECT_EQ(pixel(target, 50, 90), 0u);
  const unsigned firstColour = pixel(target, 50, 50);
  // Not before the interval, even with the next slide loaded.
  now += 2999;
  // Real time for the loader, so that a slide that is merely not loaded yet cannot make the next
  // check pass by itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  show.draw(&target, 100, 100);
  EXPECT_EQ(show.currentPath(), slide(0));
  // Together with the 2999 before it this makes 3001 ms since the slide appeared, just past the
  // interval.
  now += 2;
  EXPECT_EQ(drawUntilChange(show, target), slide(1));
  EXPECT_NE(pixel(target, 50, 50), firstColour);
  now += 3001;
  EXPECT_EQ(drawUntilChange(show, target), slide(2));
  now += 3001;
  // The third change wraps from the last slide to the first, and the colour check shows that its
  // picture is drawn again.
  EXPECT_EQ(drawUntilChange(show, target), slide(0));
  EXPECT_EQ(pixel(target, 50, 50), firstColour);
  EXPECT_LE(show.loadedCount(), 3);
}

// With one or two files the next slide is soon one that is already on show. Eight changes wrap
// round several times, and the loaded count must stay within three.
TEST_F(SlideShow, OneAndTwoFileShowsKeepTheSlidesTheyShow) {
  for (const auto& colours : {std::initializer_list<const char*>{"red"}, std::initializer_list<const char*>{"red", "blue"}}) {
    const std::string path = folder(std::to_string(colours.size()), colours);
    if (path.empty()) TNV_SKIP_UNLESS_CI() << "ffmpeg is missing";
    auto folderListing = listing(path);
    Picture target;
    target.allocate(100, 100);
    PictureSlideShow show([this] { return now; });
    show.setListing(folderListing.get());
    for (int change = 0; change < 8; ++change) {
      now += 3001;
      // Twenty draws with pauses of 10 ms give the loader about 200 ms per change, while the
      // show's clock stands still.
      for (int n = 0; n < 20; ++n) {
        show.draw(&target, 100, 100);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      // The slide shown is whole (the sanitizer build would catch a freed one).
      EXPECT_GT(pixel(target, 50, 50), 0u) << colours.size() << " " << change;
    }
    EXPECT_LE(show.loadedCount(), 3);
  }
}

TEST_F(SlideShow, TheVideoMixShowsTheCurrentSlideLetterboxedWhileNoDeckShowsVideo) {
  const std::string path = folder("one", {"lime"});
  if (path.empty()) TNV_SKIP_UNLESS_CI() << "ffmpeg is missing";
  // Declared before the application, so the listing outlives the slide show that uses it.
  auto folderListing = listing(path);
  Turnova app;
  FrontEndSettings settings;
  app.settings = &settings;
  TurnovaSkinInterface surface(&app);
  app.skinSurface = &surface;
  app.slideShow = std::make_shared<PictureSlideShow>([this] { return now; });
  app.slideShow->setListing(folderListing.get());
  SkinObject mix;
  mix.type = kTypeSpecial;
  mix.valueId = fe::kVideomix;
  // The object covers 20..120 by 10..110, so its centre is 70,60 and the 100 x 50 slide fills rows
  // 35 to 85.
  mix.rect.left = 20, mix.rect.top = 10, mix.rect.width = 100, mix.rect.height = 100;
  mix.rect.right = 120, mix.rect.bottom = 110;
  Picture target;
  target.allocate(200, 200);
  for (int n = 0; n < 500 && app.slideShow->currentPath().empty(); ++n) {
    // Set before each draw so that every pass asks for a fresh picture while the loader is still
    // working.
    mix.states[0].needsRedraw = true;
    surface.drawObject(&target, &mix, 0, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  mix.states[0].needsRedraw = true;
  surface.drawObject(&target, &mix, 0, nullptr);
  const unsigned middle = pixel(target, 70, 60);  // lime (as ffmpeg's PNG has it), in the middle
  EXPECT_GT((middle >> 8) & 0xFF, 240u);
  EXPECT_LT(middle & 0xFF, 10u);
  EXPECT_LT((middle >> 16) & 0xFF, 10u);
  EXPECT_EQ(pixel(target, 70, 20), 0u);         // the black band above the 2:1 slide
  EXPECT_EQ(pixel(target, 10, 60), 0u);         // nothing left of the object
  EXPECT_FALSE(app.visualsRenderer) << "no generated visuals while the slide show runs";
}

TEST_F(SlideShow, TheDestructorJoinsTheLoader) {
  // Odd rounds give the loader 5 ms to get going and even rounds destroy the show at once, so both
  // early and later shutdown are covered. A failure would show as a hang or a crash, which is why
  // no value is checked.
  for (int n = 0; n < 20; ++n) {
    PictureSlideShow show;
    if (n % 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  SUCCEED();
}

}  // namespace
}  // namespace deckcore
