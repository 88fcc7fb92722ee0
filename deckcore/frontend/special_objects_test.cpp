// The special objects drawn into pictures and read back, and their redraw rules on the test's
// clock.
#include "frontend/special_objects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "audio/video/video_player.h"
#include "devices/hid_device.h"
#include "devices/skin_vocabulary.h"
#include "effects/effect_group.h"
#include "effects/vst_effect.h"
#include "frontend/deck_test_support.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "library/tags/id3_tag.h"
#include "skin/skin_list_box.h"
#include "skin/skin_object.h"
#include "utils/imaging/picture.h"
#include "utils/test_support.h"
#include "tests/support/golden_image.h"
#include "../../tests/support/ci_skip.h"
#include "tests/support/build_paths.h"

namespace deckcore {
namespace {

// The touchpad's two bindings answer from the test.
class TestSurface : public TurnovaSkinInterface {
 public:
  using TurnovaSkinInterface::TurnovaSkinInterface;
  double getRelative(int valueId, const std::string& s, int p) override {
    return valueId == 1 ? x : valueId == 2 ? y : TurnovaSkinInterface::getRelative(valueId, s, p);
  }
  double getValue(int valueId, const std::string& s, int p) override {
    return valueId == 1 ? x : valueId == 2 ? y : TurnovaSkinInterface::getValue(valueId, s, p);
  }
  double x = 0, y = 0;
};

// A video deck's engine player whose every picture is one colour filling the box.
class SolidVideo : public VideoPlayer {
 public:
  explicit SolidVideo(unsigned colour) : colour(colour) {}
  int32_t openVideo(const std::string&) override { return 0; }
  void drawFrame(Picture* target, float x, float y, float w, float h, float, const Picture*, double) override {
    target->fillRectangle(static_cast<int>(x), static_cast<int>(y), static_cast<int>(x + w), static_cast<int>(y + h),
                          colour);
  }
  double frameWidth() override { return 64; }
  double frameHeight() override { return 48; }
  unsigned colour;
};

struct SpecialObjects : ::testing::Test {
  SpecialObjects() {
    app.clock = [this] { return now; };
    app.settings = &settings;
    for (int n = 0; n < 4; ++n) app.players[n]->currentPlayer = &engines[n];
    app.skinSurface = &surface;
    picture.allocate(400, 400);
  }
  ~SpecialObjects() override {
    for (int n = 0; n < 4; ++n) app.players[n]->currentPlayer = nullptr;
  }
  SkinObject& object(int valueId, float x, float y, float w, float h, const std::string& spec = "") {
    obj.type = kTypeSpecial;
    obj.valueId = valueId;
    obj.valueSpecifier = spec;
    obj.rect.left = x, obj.rect.top = y, obj.rect.width = w, obj.rect.height = h;
    obj.rect.right = x + w, obj.rect.bottom = y + h;
    obj.colors = {0xFFFFFF, 0x00FF00, 0xFF0000, 0};
    return obj;
  }
  void clear() { std::memset(picture.pixels, 0, picture.byteCount()); }
  void draw() {
    obj.states[0].needsRedraw = true;
    surface.drawObject(&picture, &obj, 0, nullptr);
  }
  unsigned pixel(int x, int y) const {
    const uint8_t* p = picture.pixelAt(x, y);
    return p[2] | p[1] << 8 | p[0] << 16;  // 0x00BBGGRR from BGRA
  }
  // The lit pixels' bounding box.
  void litBox(int& x1, int& y1, int& x2, int& y2) const {
    x1 = y1 = 1 << 20, x2 = y2 = -1;
    for (int y = 0; y < picture.height; ++y)
      for (int x = 0; x < picture.width; ++x)
        if (pixel(x, y)) x1 = std::min(x1, x), y1 = std::min(y1, y), x2 = std::max(x2, x), y2 = std::max(y2, y);
  }
  std::string snapshot() const { return std::string(reinterpret_cast<char*>(picture.pixels), picture.byteCount()); }
  void setPositionMs(int n, double ms) { engines[n].values[1] = ms * 44.1; }
  // The object as new: no drawing state of its own or of ours.
  void fresh() {
    obj.states[0] = SkinObjectState();
    surface.specialStates.clear();
  }
  // Asks for a redraw decision and says whether the object was marked.
  bool marked() {
    obj.states[0].needsRedraw = false;
    surface.updateObject(&obj, 0);
    return obj.states[0].needsRedraw;
  }

  double now = 100000;
  FrontEndSettings settings;
  test::ValuePlayer engines[4];
  Turnova app;
  TestSurface surface{&app};
  SkinObject obj;
  Picture picture;
};

TEST_F(SpecialObjects, DiscTurnsOncePerTurnOfPlayPosition) {
  object(fe::kDisc, 0, 0, 400, 400).drawType = 4;
  const auto at = [&](const std::string& spec, double ms) {
    obj.valueSpecifier = spec;
    engines[0].values[1] = ms * 44.1 + 0.01;  // a whole number of ms after the disc's rounding down
    clear();
    draw();
    return snapshot();
  };
  // (Compared as booleans: the pictures are too large to print.)
  EXPECT_TRUE(at("33", 0) == at("33", 1800));
  EXPECT_TRUE(at("33", 300) == at("33", 2100));
  EXPECT_FALSE(at("33", 0) == at("33", 1333));
  EXPECT_TRUE(at("", 100) == at("", 4100));  // three turns of 1333.33 ms
  EXPECT_FALSE(at("", 0) == at("", 900));
  // A quarter turn of a 33 is 450 ms: the dot is straight below the centre.
  at("33", 450);
  int x1, y1, x2, y2;
  litBox(x1, y1, x2, y2);
  EXPECT_EQ(x1, 198);
  EXPECT_EQ(y1, 358);
}

TEST_F(SpecialObjects, DiscTrailFadesInElevenths) {
  object(fe::kDisc, 0, 0, 400, 400).drawType = 0;
  engines[0].values[0] = 1;  // playing
  app.players[0]->speed = 5;  // a trail step of 0.1 after the first draw
  setPositionMs(0, 0);
  clear();
  draw();
  double angle = 0;
  for (int k = 0; k < 10; ++k) {
    const int px = static_cast<int>(std::floor(200 + 0.8 * 200 * std::cos(angle)));
    const int py = static_cast<int>(std::floor(200 + 0.8 * 200 * std::sin(angle)));
    const int transparency = 255 * k / 11;
    EXPECT_NEAR(static_cast<int>(pixel(px - 1, py - 1) & 0xFF), 255 - transparency, 1) << k;
    angle -= 0.1;
  }
}

TEST_F(SpecialObjects, TouchpadCursorGoesFromBottomLeftToTopRight) {
  object(fe::kTouchpad, 10, 10, 100, 50);
  app.players[0]->touchpadXValue = 1;
  app.players[0]->touchpadYValue = 2;
  int x1, y1, x2, y2;
  surface.x = 0, surface.y = 0;
  clear();
  draw();
  litBox(x1, y1, x2, y2);
  EXPECT_EQ(x1, 10);
  EXPECT_EQ(y2, 59);
  surface.x = 1, surface.y = 1;
  clear();
  draw();
  litBox(x1, y1, x2, y2);
  EXPECT_EQ(x2, 109);
  EXPECT_EQ(y1, 10);
  // Unchanged bindings ask for no redraw; a moved one does.
  EXPECT_FALSE(marked());
  surface.x = 0.5;
  EXPECT_TRUE(marked());
}

TEST_F(SpecialObjects, CrossfaderCurveOfAFixedTypeIgnoresTheCurrentTypeAndFramesTheSelection) {
  object(fe::kCrossfadertype, 0, 0, 100, 60, "2");
  const auto drawn = [&](int current) {
    app.crossfaderType = current;
    clear();
    draw();
    return snapshot();
  };
  const std::string withType0 = drawn(0);
  EXPECT_TRUE(withType0 == drawn(1));
  EXPECT_EQ(pixel(1, 1), 0u) << "no frame while another type is chosen";
  // Chosen: the frame shows and grows more opaque with every draw.
  int last = 0;
  for (int n = 0; n < 4; ++n) {
    drawn(2);
    const int level = static_cast<int>(pixel(1, 1) & 0xFF);
    EXPECT_GT(level, last) << n;
    last = level;
  }
  // The curve inside the frame is the same.
  const std::string framed = snapshot();
  for (int y = 2; y < 58; ++y)
    for (int x = 2; x < 98; ++x)
      ASSERT_EQ(framed.compare(4 * (y * 400 + x), 4, withType0, 4 * (y * 400 + x), 4), 0) << x << "," << y;
  // The curve of type 2 against its reviewed picture (no frame: type 0 is chosen).
  drawn(0);
  Picture curve;
  curve.allocate(100, 60);
  picture.blitTo(&curve, 0, 0, 100, 60, 0, 0);
  turnova::testing::expectMatchesGolden(turnova::testing::imageOfDc(curve.deviceContext, 100, 60),
                                        QStringLiteral("crossfader_curve_2"), {},
                                        QStringLiteral("deckcore/frontend/golden"));
  // Another type chosen again: the frame fades away.
  for (int n = 0; n < 5; ++n) drawn(0);
  EXPECT_EQ(pixel(1, 1), 0u);
}

TEST_F(SpecialObjects, ResponseCurveIsComputedOnlyWhenASettingChanges) {
  object(fe::kImpulseresponse, 0, 0, 200, 100);
  EffectGroup& chain = *app.players[0]->effects;
  draw();
  EXPECT_EQ(surface.responseComputations, 1);
  for (int n = 0; n < 3; ++n) {
    EXPECT_FALSE(marked());
    draw();
  }
  EXPECT_EQ(surface.responseComputations, 1);
  // Two settings whose sums are equal still differ.
  chain.setParameter(18, 0, 0, chain.getParameter(18, 0, 0) + 0.2);
  chain.setParameter(18, 1, 0, chain.getParameter(18, 1, 0) - 0.2);
  EXPECT_TRUE(marked());
  draw();
  EXPECT_EQ(surface.responseComputations, 2);
  chain.setParameter(18, 0, 0, chain.getParameter(18, 0, 0) - 0.4);
  chain.setParameter(18, 1, 0, chain.getParameter(18, 1, 0) + 0.4);
  EXPECT_TRUE(marked());
  draw();
  EXPECT_EQ(surface.responseComputations, 3);
  int lit = 0;
  for (int x = 0; x < 200; ++x)
    for (int y = 0; y < 100; ++y) lit += pixel(x, y) != 0;
  EXPECT_GT(lit, 150);
}

TEST_F(SpecialObjects, MixSpectrumDrawsThirtyTwoBarsScaledByTheirPeak) {
  app.deckSpectrum = [](int deck, float* spectrum48) {
    for (int j = 0; j < 48; ++j) spectrum48[j] = deck == 0 && j < 32 ? (j + 1) / 32.0f : 0.0f;
    return true;
  };
  object(fe::kSpectrum, 0, 0, 320, 100);
  draw();
  const auto height = [&](int x) {
    int h = 0;
    for (int y = 0; y < 100; ++y) h += pixel(x, y) != 0;
    return h;
  };
  int last = 0;
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(height(10 * i), 0) << "the gap before bar " << i;
    const int h = height(10 * i + 5);
    EXPECT_GE(h, last) << i;
    EXPECT_EQ(height(10 * i + 9), h) << i;
    last = h;
  }
  EXPECT_GE(last, 90);
  EXPECT_LE(height(5), 10);
}

// Objects of a hostile skin: empty, one pixel and one pixel wide but very tall draw nothing
// outside themselves, whatever their drawtype.
TEST_F(SpecialObjects, TinyAndThinObjectsDrawNothingOutsideThemselves) {
  Picture tall;
  tall.allocate(40, 4040);
  app.players[0]->tag = std::make_shared<CID3v2Tag>();  // a track without a cover
  app.players[0]->tag->path = "/nowhere/track.mp3";
  app.players[0]->touchpadXValue = 1;
  struct Case {
    int valueId;
    const char* spec;
    int drawType;
  } cases[] = {{fe::kDisc, "", 0},          {fe::kDisc, "33", 1},       {fe::kDisc, "", 4},
               {fe::kDisc, "", 99},         {fe::kCrossfadertype, "", 0}, {fe::kCrossfadertype, "2", 0},
               {fe::kSongpicture, "", 0},   {fe::kTouchpad, "", 0},      {fe::kImpulseresponse, "", 0},
               {fe::kImpulseresponse, "filter", 1}, {fe::kPlayerspectrum, "", 0}, {fe::kSpectrum, "", 0},
               {fe::kVideomix, "", 0},      {fe::kVsteditor, "99", 0},   {fe::kVsteditor, "99main", 0}};
  for (const auto& [w, h] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{1, 4000}})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.valueId) + " " + c.spec + " " + std::to_string(w) + "x" + std::to_string(h));
      fresh();
      object(c.valueId, 10, 10, static_cast<float>(w), static_cast<float>(h), c.spec).drawType = c.drawType;
      std::memset(tall.pixels, 0, tall.byteCount());
      for (int frame = 0; frame < 3; ++frame) {
        obj.states[0].needsRedraw = true;
        surface.drawObject(&tall, &obj, 0, nullptr);
      }
      int outside = 0;
      for (int y = 0; y < tall.height; ++y)
        for (int x = 0; x < tall.width; ++x) {
          const bool inside = x >= 10 && x < 10 + w && y >= 10 && y < 10 + h;
          const uint8_t* p = tall.pixelAt(x, y);
          outside += !inside && (p[0] | p[1] | p[2]);
        }
      EXPECT_EQ(outside, 0);
    }
  app.players[0]->tag.reset();
}

TEST_F(SpecialObjects, RedrawRulesFollowPositionAndTime) {
  struct Case {
    int valueId;
    double moveMs, waitMs;
    bool redraw;
  } cases[] = {
      {fe::kPlayerspectrum, 0.5, 2900, false}, {fe::kPlayerspectrum, 0, 3001, true},
      {fe::kSongpicture, 100, 2900, false},  {fe::kSongpicture, 0, 3001, true},
      {fe::kSpectrum, 0, 2900, false},       {fe::kSpectrum, 0, 3001, true},
      {fe::kPlayervideo, 0, 1400, false},    {fe::kPlayervideo, 0, 1501, true},
      {fe::kVideomix, 0, 900, false},        {fe::kVideomix, 0, 1001, true},
  };
  app.visualsOn = false;  // the idle video mix; its visuals move every frame (below)
  for (const Case& c : cases) {
    SCOPED_TRACE(c.valueId);
    fresh();
    object(c.valueId, 0, 0, 100, 100);
    surface.specialStates.clear();
    setPositionMs(0, 5000);
    marked();  // the first decision stores position and time
    setPositionMs(0, 5000 + c.moveMs);
    now += c.waitMs;
    EXPECT_EQ(marked(), c.redraw);
  }
  // The overview: half the length over the stripe count.
  fresh();
  object(fe::kWaveformcomplete, 0, 0, 100, 100);
  app.players[0]->tag = std::make_shared<CID3v2Tag>();
  const double step = app.players[0]->getLengthMs() / 2 / engines[0].waveformStore().getStripeCount();
  marked();
  setPositionMs(0, 5000 + step * 0.9);
  EXPECT_FALSE(marked());
  setPositionMs(0, 5000 + step * 1.1);
  EXPECT_TRUE(marked());
  // A playing deck keeps the mix spectrum and the video mix drawing every frame.
  for (int valueId : {fe::kSpectrum, fe::kVideomix}) {
    fresh();
    object(valueId, 0, 0, 100, 100);
    engines[1].values[0] = 1;
    marked();
    EXPECT_TRUE(marked()) << valueId;
  }
  // So do the generated visuals, on from the start, with nothing playing.
  engines[1].values[0] = 0;
  app.visualsOn = Turnova().visualsOn;
  EXPECT_TRUE(app.visualsOn);
  fresh();
  object(fe::kVideomix, 0, 0, 100, 100);
  marked();
  EXPECT_TRUE(marked());
  // So does a video deck's own picture.
  fresh();
  object(fe::kPlayervideo, 0, 0, 100, 100);
  app.players[0]->playerKind = 3;
  marked();
  EXPECT_TRUE(marked());
  app.players[0]->playerKind = 0;
}

// A browser list showing progress is drawn each frame, its bar as long as the progress; the
// controller-object list is filled again when another controller is edited, and only then.
TEST_F(SpecialObjects, BrowserListsDrawTheirProgressAndTheControllerListFollowsTheEditedDevice) {
  for (int valueId : {static_cast<int>(kValueFiles), static_cast<int>(kValuePlaylist)}) {
    SCOPED_TRACE(valueId);
    fresh();
    object(valueId, 0, 0, 200, 120).type = kTypeListBox;
    obj.states[0].listBox = std::make_unique<SkinListBox>(&surface, &obj, obj.rect);
    SkinListBox& list = *obj.states[0].listBox;
    // A 200-pixel list: the bar is 160 long, from x 20, around the middle row (60).
    const auto barLength = [&] {
      int n = 0;
      for (int x = 20; x < 180; ++x) n += pixel(x, 60) != 0;
      return n;
    };
    for (double progress : {0.3, 0.45, 0.9}) {
      list.setProgress(progress, true);
      EXPECT_TRUE(marked()) << "drawn each frame while it shows progress";
      clear();
      draw();
      EXPECT_NEAR(barLength(), progress * 160, 1);
    }
    obj.states[0].listBox.reset();
  }
  fresh();
  object(fe::kHidobjects, 0, 0, 200, 120).type = kTypeListBox;
  obj.states[0].listBox = std::make_unique<SkinListBox>(&surface, &obj, obj.rect);
  SkinListBox& list = *obj.states[0].listBox;
  app.hidObjectList = &list;
  HIDDevice first(&surface), second(&surface);
  const auto rowsAfterUpdate = [&](HIDDevice* edited) {
    list.addItem({"a row of the last fill"});
    app.learningDevice = edited;
    surface.updateObject(&obj, 0);
    return list.itemCount();
  };
  EXPECT_EQ(rowsAfterUpdate(&first), 0) << "filled for the first device (no tabs: no rows)";
  EXPECT_EQ(rowsAfterUpdate(&first), 1) << "the same device: not filled again";
  EXPECT_EQ(rowsAfterUpdate(&second), 0);
  EXPECT_EQ(rowsAfterUpdate(nullptr), 0);
  app.hidObjectList = nullptr;
  app.learningDevice = nullptr;
  obj.states[0].listBox.reset();
}

TEST_F(SpecialObjects, VideoMixWeighsTheDecksByTheVideoCrossfader) {
  SolidVideo red(0x0000FF), blue(0xFF0000);
  app.players[0]->currentPlayer = &red;
  app.players[1]->currentPlayer = &blue;
  app.players[0]->playerKind = app.players[1]->playerKind = 3;
  app.crossfaderType = 1;
  object(fe::kVideomix, 40, 30, 120, 90);
  const auto mixAt = [&](double position) {
    app.setVideoCrossfader(position, false);
    std::memset(picture.pixels, 0x40, picture.byteCount());
    draw();
    return pixel(100, 75);
  };
  const unsigned half = mixAt(0.5);
  EXPECT_NEAR(static_cast<int>(half & 0xFF), 128, 2);
  EXPECT_NEAR(static_cast<int>((half >> 16) & 0xFF), 128, 2);
  EXPECT_EQ((half >> 8) & 0xFF, 0u);
  EXPECT_EQ(mixAt(0.0), 0x0000FFu);
  EXPECT_EQ(pixel(39, 75), 0x404040u) << "nothing outside the object";
  app.players[0]->currentPlayer = &engines[0];
  app.players[1]->currentPlayer = &engines[1];
}

// Off X11 (the tests' offscreen platform) the editor has no window to live in: nothing is
// opened and nothing fails; slots that do not exist name no plug-in.
TEST_F(SpecialObjects, PluginEditorIsNotEmbeddedOffscreen) {
  EffectGroup& chain = *app.players[0]->effects;
  chain.loadPlugin(100, std::string(TNV_BIN_DIR) + "/plugins/tnv_test_vst_editor.so");
  VstEffect* plugin = chain.getPluginSlot(100);
  ASSERT_NE(plugin, nullptr) << chain.lastPluginError(100);
  ASSERT_TRUE(plugin->hasEditor());
  for (const char* spec : {"0", "100", "99", "99main", "x"}) {
    object(fe::kVsteditor, 0, 0, 100, 100, spec);
    draw();
    EXPECT_FALSE(plugin->isEditorOpen()) << spec;
    EXPECT_EQ(specialState(surface, &obj, 0)->valueA, 0.0f) << spec;
  }
  chain.loadPlugin(100, "");
}

// A real MP3 whose cover was attached with python3-mutagen.
TEST_F(SpecialObjects, SongPictureShowsTheCoverAndForgetsItWithoutATrack) {
  test::ScratchDir dir;
  const std::string jpg = dir.path() + "/cover.jpg", mp3 = dir.path() + "/song.mp3";
  const std::string quiet = " >/dev/null 2>&1";
  const bool made =
      std::system(("ffmpeg -loglevel error -y -f lavfi -i color=c=red:s=300x300 -frames:v 1 " + jpg + quiet).c_str()) == 0 &&
      std::system(("ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:duration=1 -c:a libmp3lame " + mp3 + quiet).c_str()) == 0 &&
      std::system(("/usr/bin/python3 -c \"import sys\nfrom mutagen.id3 import ID3, APIC\ntag = ID3(sys.argv[1])\n"
                   "tag.add(APIC(encoding=3, mime='image/jpeg', type=3, desc='cover', data=open(sys.argv[2], 'rb').read()))\n"
                   "tag.save(sys.argv[1])\" " + mp3 + " " + jpg + quiet).c_str()) == 0;
  if (!made) TNV_SKIP_UNLESS_CI() << "ffmpeg or python3-mutagen is missing";
  auto tag = std::make_shared<CID3v2Tag>();
  ASSERT_TRUE(tag->readFromFile(mp3));
  tag->path = mp3;
  app.players[0]->tag = tag;
  object(fe::kSongpicture, 20, 30, 100, 100);
  clear();
  draw();
  const unsigned centre = pixel(70, 80);
  EXPECT_GT(static_cast<int>(centre & 0xFF), 200);
  EXPECT_LT(static_cast<int>((centre >> 8) & 0xFF), 60);
  EXPECT_EQ(pixel(19, 80), 0u);
  EXPECT_EQ(pixel(121, 80), 0u);
  SpecialObjectState* state = specialState(surface, &obj, 0);
  EXPECT_EQ(state->pictureKey, mp3);
  // Without a track nothing is drawn and the picture is dropped.
  app.players[0]->tag.reset();
  clear();
  draw();
  EXPECT_EQ(pixel(70, 80), 0u);
  EXPECT_FALSE(state->picture);
  EXPECT_TRUE(state->pictureKey.empty());
}

}  // namespace
}  // namespace deckcore
