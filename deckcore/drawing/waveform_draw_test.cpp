// The drawing exports on a track loaded through the deck exports: golden pictures (set
// TNV_UPDATE_GOLDEN=1 to rewrite them after a deliberate change, then look at them again
// before committing), rules read back pixel by pixel, and odd sizes drawn between guard bytes.
#include "deckcore/waveform_draw.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "audio/loading/track_loading.h"
#include "audio/loading/waveform_store.h"
#include "audio/mixer/engine_state.h"
#include "audio/player/player.h"
#include "audio/player/player_test_support.h"
#include "deckcore/deck.h"
#include "deckcore/picture.h"
#include "effects/effect_group.h"
#include "utils/imaging/picture.h"
#include "tests/support/build_paths.h"

namespace deckcore {
namespace {

using tnv::gdi::HDC;

// The same rate is given to sox below, so seconds times kRate are positions in the test track.
constexpr double kRate = 44100.0;
constexpr std::uint32_t kWave = 0x30C0F0, kFill = 0x604020, kLoop = 0x40F040;

// Low, mid and high tones of 2.5 s each, then 2.5 s of silence: 400 detail blocks.
std::string toneSteps() {
  // A static local, so sox runs on the first call alone and later calls return the finished path.
  static const std::string path = [] {
    const std::string out = test::tempPath("draw_steps.wav");
    const std::string format = " -D -r 44100 -c 2 -b 16 ";
    std::string parts;
    const char* tones[] = {"sine 80", "sine 1000", "sine 7000"};
    for (int i = 0; i < 3; ++i) {
      const std::string part = test::tempPath("draw_step" + std::to_string(i) + ".wav");
      // The fade arguments mean no fade in, an end at 2.5 s and a 0.4 s fade out, so a tone goes
      // quiet before the next one starts. The -D in the format turns dither off, which keeps
      // random noise out of the samples.
      const std::string cmd = "sox -n" + format + part + " synth 2.5 " + tones[i] + " fade 0 2.5 0.4 vol 0.7";
      EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
      parts += part + " ";
    }
    // Joining the parts gives 7.5 s, and the pad adds 2.5 s of silence at the end, for 10 s in
    // all.
    const std::string cmd = "sox " + parts + out + " pad 0 2.5";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return out;
  }();
  return path;
}

// Loads the steps onto deck n, fully: loading runs on this thread, frame-exactly.
void loadDeck(int n) {
  const std::string path = toneSteps();
  // Each byte is widened to one UTF-16 unit, which gives the right path as long as it is plain
  // ASCII.
  const std::u16string wide(path.begin(), path.end());
  dsp_asio_initPlayer(n, -1, 0, 0.0);
  // Band values are gathered while the beats are analysed, for a player that shows them.
  dsp_asio_setPlayer(n, u"", 0, 35, 0, 0.0, 0);
  dsp_asio_setPlayerParameter(n, 6, 1.0, 0, 0);
  dsp_asio_setPlayerParameter(n, 46, 1.0, 0, 0);
  dsp_asio_setPlayerParameter(n, 47, 1.0, 0, 0);
  // The returned byte count is the size handed to the buffer call below. An ASSERT here leaves
  // loadDeck only, and the calling test goes on.
  const double bytes = dsp_asio_setPlayer(n, wide.data(), int(wide.size()), 35, 0, 0.0, 0);
  ASSERT_GT(bytes, 0);
  ASSERT_EQ(dsp_asio_setPlayerBuffer(n, static_cast<int64_t>(bytes)), 0);
  // The loop has no body: it asks until parameter 28 falls to 0, and the limit ends it if that
  // never happens.
  for (int i = 0; i < 1000000 && dsp_asio_getPlayerParameter(n, 28, 0, 0) > 0; ++i) {
  }
  // Band colours were needed only while loading. Off again, they leave the pictures in the plain
  // wave colour until a test turns 46 or 47 back on.
  dsp_asio_setPlayerParameter(n, 46, 0.0, 0, 0);
  dsp_asio_setPlayerParameter(n, 47, 0.0, 0, 0);
}

// Takes down what loadDeck set up. The player is destroyed last, since the two calls before it
// still refer to it by its deck number.
void unloadDeck(int n) {
  dsp_asio_closePlayer(n, 1);
  dsp_asio_setPlayerBuffer(n, 0);
  dsp_asio_destroyPlayer(n);
}

void set(int n, int id, double value) { dsp_asio_setPlayerParameter(n, id, value, 0, 0); }

// Owns one picture from cpic_create and destroys it at the end of the scope. Pass it by reference:
// a copy would hold the same handle and destroy it a second time.
struct Pic {
  CpicHandle h;
  Pic(int w, int h_) : h(cpic_create(w, h_)) {}
  ~Pic() { cpic_destroy(h); }
  // The handle is a Picture pointer underneath. Both operators are const yet give a writable
  // Picture, because only the handle is held constant.
  Picture& operator*() const { return *static_cast<Picture*>(h); }
  Picture* operator->() const { return static_cast<Picture*>(h); }
};

// A background with some structure, so that copies of it show where they went.
void paintBackground(Picture& p) {
  p.fillRectangle(0, 0, p.width, p.height, 0x202020);
  for (int x = 0; x < p.width; x += 20) p.fillRectangle(x, 0, x + 10, p.height, 0x282418);
  for (int y = 0; y < p.height; y += 16) p.fillRectangle(0, y, p.width, y + 1, 0x404040);
}

std::uint32_t colourAt(const Picture& p, int x, int y) {
  const std::uint8_t* q = p.pixelAt(x, y);
  // Pixels lie in memory as blue, green, red, alpha, and the alpha byte is left out here. Bytes 30
  // C0 F0 give 0x30C0F0, so results compare directly with the colours passed to the exports.
  return std::uint32_t{q[2]} | std::uint32_t{q[1]} << 8 | std::uint32_t{q[0]} << 16;  // 0x00BBGGRR
}

QImage toImage(const Picture& p) {
  QImage image(p.width, p.height, QImage::Format_ARGB32);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const std::uint8_t* q = p.pixelAt(x, y);
      // Alpha is carried over, so a golden comparison also fails when only the alpha bytes differ.
      image.setPixel(x, y, qRgba(q[2], q[1], q[0], q[3]));
    }
  return image;
}

void expectGolden(const Picture& p, const std::string& name) {
  const std::string file = std::string(TNV_SOURCE_DIR) + "/tests/fixtures/golden/waveform_" + name + ".png";
  const QImage actual = toImage(p);
  // In update mode the new file is saved and then read back and compared like any other, so a
  // picture that does not survive saving still fails.
  if (const char* update = std::getenv("TNV_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    ASSERT_TRUE(actual.save(QString::fromStdString(file), "PNG"));
  }
  const QImage golden = QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_ARGB32);
  ASSERT_FALSE(golden.isNull()) << "missing " << file;
  // The sizes must agree before the loops below, which read the golden picture at the coordinates
  // of the actual one.
  ASSERT_EQ(golden.size(), actual.size()) << name;
  int differing = 0;
  for (int y = 0; y < actual.height(); ++y)
    for (int x = 0; x < actual.width(); ++x) differing += actual.pixel(x, y) != golden.pixel(x, y);
  if (differing) actual.save(QDir::current().filePath(QString::fromStdString("waveform_" + name + ".actual.png")));
  EXPECT_EQ(differing, 0) << name << ": the picture drawn is waveform_" << name << ".actual.png in the build folder";
}

// A chain whose equaliser answers a fixed response: a low shelf cut, a mid boost and a high kill.
class FixedResponseChain : public EffectGroup {
 public:
  FixedResponseChain() : EffectGroup(kRate) {}
  void getFrequencyResponse(float* out, int) override {
    // The three shapes reach every branch of the gain reshaping in the drawing code: 0.4 is lifted
    // to 0.4275, the boost climbs from 1.5 to 3.95 and is pressed down to about 1.37 at most, and
    // exactly 1 stays as it is. The kill from index 300 up becomes 0.0475.
    for (int i = 0; i < 512; ++i) out[i] = i < 10 ? 0.4f : i < 60 ? 1.0f + i / 20.0f : i < 300 ? 1.0f : 0.0f;
  }
};

class WaveformDraw : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Background loading is switched off and stopped before the first deck is loaded, because
    // loadDeck counts on the loading being done on the test's own thread.
    setTrackLoadingOption(false);
    if (trackLoadingRuns()) stopTrackLoading();
    resetEngineState();
  }
  // Only decks 0 and 1 get a player. Tests that need a deck without one use 3, and the equaliser
  // test puts its chain on 2.
  void SetUp() override {
    loadDeck(0);
    loadDeck(1);
  }
  void TearDown() override {
    unloadDeck(0);
    unloadDeck(1);
  }
};

TEST_F(WaveformDraw, StoreHoldsTheSteps) {
  Player* p = getPlayerByIndex(0);
  ASSERT_NE(p, nullptr);
  EXPECT_NEAR(p->waveformStore().getLength(), 10 * kRate, 10);
  EXPECT_EQ(dsp_asio_getPlayerParameter(0, 7, 0, 0), dsp_asio_getPlayerParameter(0, 2, 0, 0));
  // 400 blocks over 10 s make 40 a second: block 40 lies at 1 s, inside the first tone, and block
  // 360 at 9 s, after the sound ended at 7.5 s.
  EXPECT_GT(dsp_asio_getPlayerParameter(0, 18, 0, 40), 0.5);   // the low tone
  EXPECT_EQ(dsp_asio_getPlayerParameter(0, 18, 0, 360), 0.0);  // the silence
}

TEST_F(WaveformDraw, GoldenPictures) {
  struct Case {
    const char* name;
    int width, height;
    std::function<void(Pic&)> draw;
  };
  // Shared by the cases through a pointer. The local and zoomed pictures reset it before drawing,
  // while the ring case passes on whatever the case before it left, so moving cases around can
  // change that picture.
  double peak = 0.0;
  auto local = [&](int type, int vertical, int first, bool loop) {
    // Type, direction and the rest are captured by value because the outer lambda has returned by
    // the time the picture is drawn. Only peak, which outlives the table, is captured by
    // reference.
    return [=, &peak](Pic& window) {
      Pic work(800, 800);
      set(0, 13, 2.0 * kRate);
      set(0, 15, 3.0 * kRate);
      peak = 0.0;
      const Picture& w = *window;
      // The size is 20 less than the window and the offset 10, so a border of untouched background
      // shows any drawing that strays outside its area.
      cskinDrawWaveFormLocal(window.h, work.h, w.width - 20, w.height - 20, 10, 10, type, vertical, kWave, kFill,
                             loop ? kLoop : 0, 0, loop ? 1 : 0, first, &peak);
    };
  };
  auto zoomed = [&](double zoom, double first, int vertical, int type) {
    return [=, &peak](Pic& window) {
      peak = 0.0;
      const Picture& w = *window;
      cskinDrawWaveFormLocalResampled(window.h, w.width, w.height, 0, 0, type, vertical, kWave, kFill, 0, 0, zoom,
                                      first, 0, 0, &peak);
    };
  };
  // The cases run in table order on the same two decks, and settings carry over. The loop switched
  // on through parameter 16 in overview_bars is still on in overview_vertical_bands, so a case
  // added or moved in between must leave the settings as it found them.
  const Case cases[] = {
      {"local_bars_bands", 400, 80,
       [&](Pic& w) {
         set(0, 47, 1.0);
         // The helper returns a drawing function, which is called at once here, between switching
         // the bands on and off.
         local(0, 0, 0, false)(w);
         set(0, 47, 0.0);
       }},
      {"local_filled_loop", 400, 80, local(3, 0, 0, true)},
      {"local_vertical", 80, 400, local(0, 1, 50, true)},
      {"zoom_5_smooth2", 400, 80, zoomed(5, -3.5, 0, 0)},
      {"zoom_15_smooth1", 400, 80, zoomed(15, 10.25, 0, 3)},
      {"zoom_200_smooth0", 400, 80, zoomed(200, 60.5, 0, 0)},
      {"zoom_vertical", 80, 400, zoomed(15, 0.5, 1, 0)},
      {"ring", 400, 80,
       [&](Pic& w) {
         set(0, 1, 1.3 * kRate);
         set(0, 13, 1.35 * kRate);
         set(0, 15, 1.5 * kRate);
         cskinDrawWaveFormLocalResampled2(w.h, 160, 76, 120, 2, 0, 0, kWave, kFill, kLoop, 1, 40, 0, 0, 0, &peak,
                                          120.0);
       }},
      {"overview_bars", 400, 80,
       [&](Pic& w) {
         // The overview is drawn onto this picture, over a copy of the window's background, so it
         // has to be copied back before the window is compared.
         Pic object(400, 80);
         const WaveformMarkerList markers{{1000, 6500, 0, 9000}};  // the 0 ends the list
         set(0, 13, 2.0 * kRate);
         set(0, 15, 3.5 * kRate);
         set(0, 16, 1.0);
         set(0, 7, 5.0 * kRate);  // half loaded
         // A column stands for about 25 ms. The markers therefore fall near columns 40 and 260,
         // the loop lightens about columns 80 to 140, and columns past 200 are darkened as not yet
         // loaded. The 9000 is not reached, since the search stays at the 0 before it.
         cskinDrawWaveFormComplete(w.h, object.h, 0, 0, 0, 400, 80, 0, 0, kWave, kFill, &markers, 0);
         object->blitTo(&*w, 0, 0, 400, 80, 0, 0);
       }},
      {"overview_vertical_bands", 80, 400,
       [&](Pic& w) {
         Pic object(80, 400);
         set(0, 46, 1.0);
         // Draw type 2 takes the same path as 0. With the vertical flag set, the 400-pixel height
         // is the long side that time runs along.
         cskinDrawWaveFormComplete(w.h, object.h, 0, 0, 0, 80, 400, 2, 1, kWave, kFill, nullptr, 0);
         object->blitTo(&*w, 0, 0, 80, 400, 0, 0);
       }},
      {"overview_ring", 400, 80,
       [&](Pic& w) { cskinDrawWaveFormComplete(w.h, nullptr, 0, 150, 0, 100, 80, 5, 0, kWave, 0, nullptr, 0); }},
      {"level_cells", 400, 80,
       [&](Pic& w) {
         Pic object(400, 80);
         set(0, 1, 3.0 * kRate);
         // The cells are 80 / 5 = 16 pixels wide. At 3 s the position is near x = 120, so the
         // columns starting at 0 to 112 take the second colour and those from 128 on the first.
         cskinDrawWaveFormComplete(w.h, object.h, 0, 0, 0, 400, 80, 4, 0, kWave, kLoop, nullptr, 0);
         object->blitTo(&*w, 0, 0, 400, 80, 0, 0);
       }},
      {"both_decks", 400, 80,
       [&](Pic& w) {
         // Both decks get the same grid, from the start to 9.5 s, and it is still set for the
         // vertical picture that follows.
         for (int n = 0; n < 2; ++n)
           for (int beat = 0; beat < 20; ++beat) set(n, 52, beat * 0.5 * kRate + 0.12);  // 120 BPM grid
         set(0, 1, 2.0 * kRate);
         set(1, 1, 4.6 * kRate);
         set(1, 13, 4.0 * kRate);
         set(1, 15, 5.0 * kRate);
         set(1, 16, 1.0);
         const DeckPair decks{0, 1};
         const DeckSourcePair sources{0, 0};
         cskinDrawBothWaveFormsLocal(w.h, 0, 0, 80, 400, 400, 80, 0, 0.0, 4.0, &sources, 100.0, kWave, kLoop, 0,
                                     &decks);
       }},
      {"both_decks_vertical_inward", 80, 400,
       [&](Pic& w) {
         set(0, 1, 6.0 * kRate);
         const DeckPair decks{0, 1};
         cskinDrawBothWaveFormsLocal(w.h, 0, 0, 400, 80, 80, 400, 1, 0.0, -8.0, nullptr, 60.0, kWave, kLoop, 1,
                                     &decks);
       }},
      {"spectrum", 400, 80,
       [&](Pic& w) {
         DeckSpectrumRecord record{};
         // The bands rise to 64 at i = 8 and fall again. The peak of 80 sinks only to 79.984 and
         // stays the scale, so the tallest bar reaches about four fifths of the height and none
         // fills it.
         for (int i = 0; i < 16; ++i) record.bands[i] = float(i * (16 - i));
         record.peak = 80.0f;
         cskinDrawPlayerSpectrum(w.h, 8, 4, 384, 72, kWave, &record);
       }},
  };
  // A fresh window with the same background for every case, so no pixels carry over from one
  // picture to the next.
  for (const Case& c : cases) {
    Pic window(c.width, c.height);
    paintBackground(*window);
    c.draw(window);
    expectGolden(*window, c.name);
  }
}

TEST_F(WaveformDraw, EqualiserResponseAsLineAndBars) {
  auto* chain = new FixedResponseChain;
  EffectGroup* old;
  {
    // The chain is swapped with the mixer lock held, and the braces end the hold before any
    // drawing starts.
    MixerLockHold hold;
    old = deckSlot(2).deckChain.exchange(chain);
  }
  for (int bars = 0; bars < 2; ++bars) {
    Pic background(400, 80), target(400, 80);
    paintBackground(*background);
    // The first pass draws a line on the cubic scale and the second bars on the square one, so two
    // pictures cover both values of both settings.
    cskinDrawSpecialEqualizerResponse(target->deviceContext, background->deviceContext, 2, 6, 0, 0, 400, 80, 20.0,
                                      20000.0, kWave, bars ? 0 : 1, bars);
    expectGolden(*target, bars ? "response_bars_square" : "response_line_cubic");
  }
  {
    // The old chain goes back before the test's own is deleted, so the slot does not point at a
    // deleted chain. A failed golden check returns only from expectGolden, so this still runs.
    MixerLockHold hold;
    deckSlot(2).deckChain = old;
  }
  delete chain;
}

// ---- rules, read back pixel by pixel ----

TEST_F(WaveformDraw, EmptyBandBlockIsGrey) {
  set(0, 47, 1.0);
  Pic window(400, 80), work(800, 80);
  // The track has only 400 blocks, so a first block of 100000 puts every column past its end.
  cskinDrawWaveFormLocal(window.h, work.h, 400, 80, 0, 0, 0, 0, kWave, kFill, 0, 0, 0, 100000, nullptr);
  // Past the store every value is 0: one-pixel bars just above the centre, all grey.
  for (int x : {0, 199, 399}) EXPECT_EQ(colourAt(*window, x, 39), 0x7F7F7Fu) << x;
  EXPECT_EQ(colourAt(*window, 0, 40), 0u);
}

TEST_F(WaveformDraw, LoopColourZeroMeansNoLoopColouring) {
  set(0, 13, 0.0);
  set(0, 15, 10.0 * kRate);
  Pic window(400, 80), work(800, 80);
  window->fillRectangle(0, 0, 400, 80, 0x111111);
  // The loop spans the whole ten seconds and its flag is on, so if 0 were used as a loop colour,
  // columns would differ from kWave.
  cskinDrawWaveFormLocal(window.h, work.h, 400, 80, 0, 0, 0, 0, kWave, kFill, 0, 0, 1, 0, nullptr);
  for (int x = 0; x < 400; ++x) {
    const std::uint32_t c = colourAt(*window, x, 39);
    EXPECT_TRUE(c == kWave) << x << ": " << std::hex << c;
  }
}

TEST_F(WaveformDraw, TwoMarkersInOneColumnShowSideBySide) {
  const double lengthMs = dsp_asio_getPlayerParameter(0, 2, 0, 0) / kRate * 1000.0;
  const double column = lengthMs / 400;
  // Both markers lie between columns 10 and 11. Column 10 comes before either, column 11 is past
  // both but takes only the first, and column 12 takes the second.
  const WaveformMarkerList markers{{10 * column + 0.1 * column, 10 * column + 0.6 * column}};
  Pic window(400, 80), object(400, 80);
  cskinDrawWaveFormComplete(window.h, object.h, 0, 0, 0, 400, 80, 0, 0, kWave, 0, &markers, 0);
  // Row 40 is covered only where a bar reaches at least one pixel below the centre. These columns
  // lie in the loud first tone, so their bars do.
  EXPECT_NE(colourAt(*object, 10, 40), 0xFFFFFFu);
  EXPECT_EQ(colourAt(*object, 11, 40), 0xFFFFFFu);
  EXPECT_EQ(colourAt(*object, 12, 40), 0xFFFFFFu);
  EXPECT_NE(colourAt(*object, 13, 40), 0xFFFFFFu);
}

TEST_F(WaveformDraw, DeckWithoutPlayer) {
  Pic window(400, 80), work(800, 80), object(400, 80);
  window->fillRectangle(0, 0, 400, 80, 0x123456);
  object->fillRectangle(0, 0, 400, 80, 0x654321);
  cskinDrawWaveFormLocal(window.h, work.h, 400, 80, 0, 0, 0, 0, kWave, kFill, kLoop, 3, 1, 0, nullptr);
  for (int x : {0, 200, 399}) {
    EXPECT_EQ(colourAt(*window, x, 38), 0x123456u);
    EXPECT_EQ(colourAt(*window, x, 39), kWave) << "a one-pixel bar in the wave colour";
    EXPECT_EQ(colourAt(*window, x, 40), 0x123456u);
  }
  // The whole picture is compared byte by byte, so a change anywhere in it would be found, not
  // just one at a few sampled points.
  const std::vector<std::uint8_t> before(object->pixels, object->pixels + object->byteCount());
  cskinDrawWaveFormComplete(window.h, object.h, 3, 0, 0, 400, 80, 0, 0, kWave, 0, nullptr, 0);
  EXPECT_EQ(std::memcmp(before.data(), object->pixels, before.size()), 0) << "not even the background";
}

TEST_F(WaveformDraw, SilentSpectrumWithoutPeakDrawsNothing) {
  Pic p(400, 80);
  p->fillRectangle(0, 0, 400, 80, 0x123456);
  const std::vector<std::uint8_t> before(p->pixels, p->pixels + p->byteCount());
  DeckSpectrumRecord record;
  // Every byte starts as 0xAB and only the bands and the peak are then cleared, so the last two
  // checks can tell whether the caller's own bytes were written to.
  std::memset(&record, 0xAB, sizeof record);
  std::fill(std::begin(record.bands), std::end(record.bands), 0.0f);
  record.peak = 0.0f;
  cskinDrawPlayerSpectrum(p.h, 0, 0, 400, 80, kWave, &record);
  EXPECT_EQ(std::memcmp(before.data(), p->pixels, before.size()), 0);
  // The peak is raised to its floor even though no bar has any height. Both sides are the same
  // float constant, so an exact comparison holds.
  EXPECT_EQ(record.peak, 0.00001f);
  EXPECT_EQ(record.callerHead[0], 0xAB);
  EXPECT_EQ(record.callerTail[7], 0xAB);
}

TEST_F(WaveformDraw, ResponseOfWidthOneIsTheBackgroundAlone) {
  Pic background(4, 80), target(4, 80);
  background->fillRectangle(0, 0, 4, 80, 0x123456);
  target->fillRectangle(0, 0, 4, 80, 0x654321);
  // Only column 0 lies within the width: it must take the background, and column 1 must keep the
  // target's own colour.
  cskinDrawSpecialEqualizerResponse(target->deviceContext, background->deviceContext, 0, 6, 0, 0, 1, 80, 20, 20000,
                                    kWave, 1, 0);
  for (int y = 0; y < 80; ++y) {
    EXPECT_EQ(colourAt(*target, 0, y), 0x123456u) << y;
    EXPECT_EQ(colourAt(*target, 1, y), 0x654321u) << y;
  }
}

// ---- odd sizes ----

// A picture over memory with guard bytes before and after its pixels.
struct GuardedPicture {
  // A row of a 40-pixel picture takes 160 bytes, so a guard spans a little over 25 rows. A write
  // that lands further out than that is not noticed here.
  static constexpr size_t kGuard = 4096;
  std::vector<std::uint8_t> memory;
  Picture picture;
  GuardedPicture(int w, int h) : memory(kGuard * 2 + size_t(w) * h * 4, 0xA5) {
    picture.pixels = memory.data() + kGuard;
    picture.width = w;
    picture.height = h;
    // The pixels start at zero, which lets the cell test below treat any other byte as something
    // drawn.
    std::memset(picture.pixels, 0, size_t(w) * h * 4);
  }
  // The pixels belong to the vector, so the pointer is cleared before the Picture member is
  // destroyed and cannot be released through it.
  ~GuardedPicture() { picture.pixels = nullptr; }
  bool guardsIntact() const {
    // One index walks both guards, forwards from the front and backwards from the end.
    for (size_t i = 0; i < kGuard; ++i)
      if (memory[i] != 0xA5 || memory[memory.size() - 1 - i] != 0xA5) return false;
    return true;
  }
};

TEST_F(WaveformDraw, OddSizesNeverWriteOutsideThePicture) {
  set(0, 1, 2.0 * kRate);
  struct Case {
    const char* what;
    std::function<void(Picture&, Picture&)> draw;
  };
  double peak = 0.0;
  const DeckPair decks{0, 1};
  const Case cases[] = {
      {"ring past the right and bottom edges",
       [&](Picture& p, Picture&) {
         cskinDrawWaveFormLocalResampled2(&p, 60, 60, 30, 30, 0, 0, kWave, 0, 0, 0, 1, 0, 0, 0, &peak, 120.0);
       }},
      {"ring past the left and top edges",
       [&](Picture& p, Picture&) {
         cskinDrawWaveFormLocalResampled2(&p, 60, 60, -30, -30, 0, 0, kWave, 0, 0, 0, 1, 0, 0, 0, &peak, 120.0);
       }},
      {"ring far larger than the picture",
       [&](Picture& p, Picture&) {
         cskinDrawWaveFormLocalResampled2(&p, 100000, 100000, -50000, -50000, 0, 0, kWave, 0, 0, 0, 1, 0, 0, 0,
                                          &peak, 120.0);
       }},
      {"ring with tempo 0",
       [&](Picture& p, Picture&) {
         cskinDrawWaveFormLocalResampled2(&p, 60, 60, 0, 0, 0, 0, kWave, 0, 0, 0, 1, 0, 0, 0, &peak, 0.0);
       }},
      {"ring of a deck without a player (file rate 0)",
       [&](Picture& p, Picture&) {
         cskinDrawWaveFormLocalResampled2(&p, 60, 60, 0, 0, 0, 0, kWave, 0, 0, 0, 1, 0, 3, 0, &peak, 120.0);
       }},
      {"overview ring touching the edges",
       [&](Picture& p, Picture&) { cskinDrawWaveFormComplete(&p, nullptr, 0, -10, 20, 80, 40, 5, 0, kWave, 0, nullptr, 0); }},
      {"zero-size objects",
       [&](Picture& p, Picture& o) {
         cskinDrawWaveFormLocal(&p, &o, 0, 0, 5, 5, 3, 0, kWave, kFill, kLoop, 0, 1, 0, &peak);
         cskinDrawWaveFormLocalResampled(&p, 0, 0, 5, 5, 3, 0, kWave, kFill, 0, 0, 15, 0, 0, 0, &peak);
         cskinDrawWaveFormLocalResampled2(&p, 0, 0, 5, 5, 0, 0, kWave, 0, 0, 0, 1, 0, 0, 0, &peak, 120.0);
         // A width or height of 0 returns before the background copy, and so before anything is
         // divided by the long side.
         cskinDrawWaveFormComplete(&p, &o, 0, 5, 5, 0, 0, 0, 0, kWave, 0, nullptr, 0);
         cskinDrawWaveFormComplete(&p, &o, 0, 5, 5, 0, 0, 4, 0, kWave, 0, nullptr, 0);
         cskinDrawBothWaveFormsLocal(&p, 5, 5, 5, 5, 0, 0, 0, 0, 0, nullptr, 100, kWave, kWave, 0, &decks);
         DeckSpectrumRecord record{};
         cskinDrawPlayerSpectrum(&p, 5, 5, 0, 0, kWave, &record);
       }},
      {"objects larger than their pictures",
       [&](Picture& p, Picture& o) {
         cskinDrawWaveFormLocal(&p, &o, 500, 500, 0, 0, 3, 1, kWave, kFill, kLoop, 0, 1, 0, &peak);
         cskinDrawWaveFormLocalResampled(&p, 500, 500, -100, -100, 3, 0, kWave, kFill, 0, 0, 15, 0, 0, 0, &peak);
         cskinDrawWaveFormComplete(&p, &o, 0, -5, -5, 500, 500, 0, 1, kWave, 0, nullptr, 0);
         cskinDrawBothWaveFormsLocal(&p, -50, -50, 500, 500, 600, 600, 0, 0, 0, nullptr, 1e-9, kWave, kWave, 1,
                                     &decks);
         DeckSpectrumRecord record{};
         // Too large to become the peak, which therefore stays at its floor of 0.00001. The top of
         // each bar then comes out far beyond the range of an int, and the conversion and the
         // clipping both have to cope with it.
         for (float& v : record.bands) v = 1e30f;
         cskinDrawPlayerSpectrum(&p, -10, -10, 5000, 5000, kWave, &record);
       }},
  };
  for (const Case& c : cases) {
    // New pictures for each case, so a broken guard points to the case named in the message.
    GuardedPicture p(40, 40), o(40, 40);
    c.draw(p.picture, o.picture);
    EXPECT_TRUE(p.guardsIntact()) << c.what;
    EXPECT_TRUE(o.guardsIntact()) << c.what;
  }
  // Level cells with a short side of 1 to 4 pixels: the stepping ends, nothing is drawn.
  for (int side = 1; side <= 4; ++side) {
    // A fifth of 1 to 4 is 0 in whole numbers, the cell size that would never advance the
    // stepping. The copied background is zero as well, so any other byte in the object would be a
    // cell.
    GuardedPicture p(40, 40), o(40, 40);
    cskinDrawWaveFormComplete(&p.picture, &o.picture, 0, 0, 0, 40, side, 4, 0, kWave, kFill, nullptr, 0);
    // The same short side with the picture turned, so the size has to be taken from the width
    // here.
    cskinDrawWaveFormComplete(&p.picture, &o.picture, 0, 0, 0, side, 40, 4, 1, kWave, kFill, nullptr, 0);
    EXPECT_TRUE(p.guardsIntact() && o.guardsIntact()) << side;
    for (size_t i = 0; i < o.picture.byteCount(); ++i) ASSERT_EQ(o.picture.pixels[i], 0) << side;
  }
}

}  // namespace
}  // namespace deckcore
