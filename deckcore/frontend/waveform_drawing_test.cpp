// Waveforms, overviews and the pair view drawn from a synthetic waveform store: pixel-exact
// against reviewed pictures in golden/ (TNV_WRITE_GOLDEN=1 writes them anew; review before
// committing), and the geometry and rules one case at a time.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/loading/waveform_store.h"
#include "devices/skin_vocabulary.h"
#include "devices/testing/recording_skin_interface.h"
#include "frontend/deck_test_support.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "skin/skin_object.h"
#include "utils/imaging/picture.h"
#include "tests/support/build_paths.h"

namespace deckcore {
namespace {

constexpr double kRate = 8000;
constexpr double kSeconds = 30;

// An engine player whose overview levels (parameter 10) come from its own store, as the engine's.
class WavePlayer : public test::ValuePlayer {
 public:
  WavePlayer() : ValuePlayer(kRate) {
    values[2] = kRate * kSeconds;
    values[7] = kRate * kSeconds;
    values[20] = 40;
    waveformStore().reset(kRate, kRate * kSeconds);
  }
  double getParameter(int id, int index) override {
    if (id == 10) {
      const float most = waveformStore().getOverviewMax();
      return most > 0 ? waveformStore().getOverviewValue(index) / most : 0.0;
    }
    return ValuePlayer::getParameter(id, index);
  }
  // A level that rises and falls every 3 s with a quiet stretch at 12-15 s, and bands that turn.
  void fill(bool bands) {
    WaveformStore& store = waveformStore();
    for (int f = 0; f < kRate * kSeconds; ++f) {
      const double t = f / kRate;
      double level = t >= 12 && t < 15 ? 0.0 : 0.15 + 0.35 * (1 + std::sin(t * 2.1)) * (0.5 + 0.5 * std::fabs(std::sin(t * 9)));
      store.addPeak(f, static_cast<float>(level), static_cast<float>(level), false);
      if (bands && f % 100 == 0)
        store.setBands(f, static_cast<float>(std::fabs(std::sin(t))), static_cast<float>(std::fabs(std::cos(t))),
                       static_cast<float>(0.3));
    }
    if (bands)
      for (int s = 0; s < store.getStripeCount(); ++s)
        store.setStripeBands(s, static_cast<float>(s % 7) / 7, static_cast<float>(s % 5) / 5, 0.4f);
  }
};

// The interface, recording the log lines and the opaque fills.
class DrawingSurface : public TurnovaSkinInterface {
 public:
  DrawingSurface(Turnova* owner, SurfaceSystem* system) : TurnovaSkinInterface(owner, system) {}
  void log(const std::string& text) override { logged.push_back(text); }
  void fillRect(Picture* target, int x1, int y1, int x2, int y2, unsigned color) override {
    fills.push_back({x1, y1, x2, y2, color});
    TurnovaSkinInterface::fillRect(target, x1, y1, x2, y2, color);
  }
  void fillRectTransparent(Picture* target, float x1, float y1, float x2, float y2, unsigned color,
                           int transparency) override {
    mixes.push_back({static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2), static_cast<int>(y2), color,
                     transparency});
    TurnovaSkinInterface::fillRectTransparent(target, x1, y1, x2, y2, color, transparency);
  }
  struct Fill {
    int x1, y1, x2, y2;
    unsigned colour;
    int transparency = 0;
  };
  std::vector<std::string> logged;
  std::vector<Fill> fills, mixes;
};

struct WaveformDrawing : ::testing::Test {
  WaveformDrawing() {
    app.settings = &settings;
    app.clock = [this] { return system.time; };
    for (int n = 0; n < 4; ++n) app.players[n]->currentPlayer = &engines[n];
    surface.partialRedraw = false;
    picture.allocate(240, 80);
  }
  ~WaveformDrawing() override {
    for (int n = 0; n < 4; ++n) app.players[n]->currentPlayer = nullptr;
  }
  SkinObject& object(int valueId, float x, float y, float w, float h, int drawType = 0) {
    auto o = std::make_unique<SkinObject>();
    o->type = kTypeSpecial;
    o->valueId = valueId;
    o->player = 0;
    o->drawType = drawType;
    o->rect.set(x, y, w, h);
    o->rect.vertical = false;
    o->colors = {0x30A0F0, 0x603020, 0x40FF40, 0};
    objects.push_back(std::move(o));
    return *objects.back();
  }
  void clear() { picture.fillRectangle(0, 0, picture.width, picture.height, 0x101010); }
  unsigned pixel(int x, int y) const {
    const std::uint8_t* p = picture.pixelAt(x, y);
    return static_cast<unsigned>(p[0]) << 16 | static_cast<unsigned>(p[1]) << 8 | p[2];
  }
  void setPositionSeconds(int deck, double s) { engines[deck].values[1] = s * kRate; }
  // The picture against golden/<name>.png, exactly.
  void expectGolden(const std::string& name) {
    const QImage drawn = QImage(reinterpret_cast<const uchar*>(picture.pixels), picture.width, picture.height,
                                picture.width * 4, QImage::Format_RGB32)
                             .copy();
    const QString path = QString::fromStdString(TNV_SOURCE_PATH("/deckcore/frontend/golden/waveform_") + name + ".png");
    if (std::getenv("TNV_WRITE_GOLDEN") && std::string(std::getenv("TNV_WRITE_GOLDEN")) == "1") {
      EXPECT_TRUE(drawn.save(path)) << path.toStdString();
      return;
    }
    const QImage golden = QImage(path).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(golden.size(), drawn.size()) << path.toStdString();
    int differing = 0;
    for (int y = 0; y < drawn.height(); ++y)
      for (int x = 0; x < drawn.width(); ++x) differing += (drawn.pixel(x, y) & 0xFFFFFF) != (golden.pixel(x, y) & 0xFFFFFF);
    EXPECT_EQ(differing, 0) << path.toStdString();
  }

  testing::FakeSurfaceSystem system;
  FrontEndSettings settings;
  Turnova app;
  WavePlayer engines[4];
  DrawingSurface surface{&app, &system};
  Picture picture;
  std::vector<std::unique_ptr<SkinObject>> objects;
};

TEST_F(WaveformDrawing, EveryViewMatchesItsGolden) {
  engines[0].fill(false);
  engines[1].fill(true);
  engines[1].values[47] = engines[1].values[46] = 1;  // band colours
  setPositionSeconds(0, 10);
  setPositionSeconds(1, 6.5);
  app.players[0]->cuePoint = 10500;
  app.players[0]->cuePoints = {{8000, 0, 0, "", 0, true}, {10500, 0, 0, "", 0, true}, {20000, 0, 0, "", 0, false}};
  engines[0].values[16] = 1;  // a loop from 10.2 to 11 s
  engines[0].values[13] = 10.2 * kRate;
  engines[0].values[15] = 11 * kRate;
  engines[0].values[7] = 24 * kRate;  // still loading past 24 s
  app.players[1]->crossfaderSide = 2;
  app.players[0]->crossfaderSide = 1;
  WaveformStore& grid = engines[0].waveformStore();
  for (int k = 0; k < 70; ++k) grid.addBeatMark(static_cast<int64_t>(k * kRate * 0.5), 999, 0, true, 120);
  grid.renumberBeats();

  struct View {
    std::string name;
    int valueId, drawType, player;
    float w, h;
    std::string specifier;
    bool vertical = false;
  };
  const std::vector<View> views = {
      {"local_strip", fe::kWaveformlocal, 0, 0, 240, 60, ""},
      {"local_strip_bands", fe::kWaveformlocal, 0, 1, 240, 60, ""},
      {"local_ring", fe::kWaveformlocal, 5, 0, 80, 80, ""},
      {"overview_strip", fe::kWaveformcomplete, 0, 0, 240, 40, ""},
      {"overview_strip_bands", fe::kWaveformcomplete, 2, 1, 240, 40, ""},
      {"overview_led", fe::kWaveformcomplete, 4, 0, 240, 40, ""},
      {"overview_ring", fe::kWaveformcomplete, 5, 1, 80, 80, ""},
      {"pair", fe::kBothwaveforms, 0, 0, 240, 80, "xfade|xfade"},
      {"pair_hanging", fe::kBothwaveforms, 1, 0, 240, 80, ""},
      {"local_strip_vertical", fe::kWaveformlocal, 0, 0, 60, 80, "", true},
      {"overview_strip_vertical", fe::kWaveformcomplete, 0, 0, 40, 80, "", true},
      {"pair_vertical", fe::kBothwaveforms, 0, 0, 80, 80, "", true},
  };
  for (const View& v : views) {
    SCOPED_TRACE(v.name);
    clear();
    SkinObject& o = object(v.valueId, 0, 0, v.w, v.h, v.drawType);
    o.player = v.player;
    o.valueSpecifier = v.specifier;
    o.rect.vertical = v.vertical;
    surface.drawObject(&picture, &o, 0, nullptr);
    expectGolden(v.name);
  }
  // Draw types 0 to 3 are one strip.
  std::vector<unsigned> first;
  for (int type = 0; type <= 3; ++type) {
    clear();
    surface.drawObject(&picture, &object(fe::kWaveformcomplete, 0, 0, 240, 40, type), 0, nullptr);
    std::vector<unsigned> now;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 240; ++x) now.push_back(pixel(x, y));
    if (type == 0) first = now;
    EXPECT_EQ(now, first) << "draw type " << type;
  }
}

TEST_F(WaveformDrawing, LocalWaveformGeometry) {
  engines[0].fill(false);
  setPositionSeconds(0, 10);
  SkinObject& o = object(fe::kWaveformlocal, 20, 10, 200, 50);
  surface.drawObject(&picture, &o, 0, nullptr);
  // Zoom 40 at 10 s: the first column shows pixel 400 - 200 / 2, one block a pixel.
  const WaveformStore& store = engines[0].waveformStore();
  const DrawingSurface::Fill& column = surface.fills.front();
  const double a = std::max(store.getBlockLevel(300) * 25.0 / store.getDetailMax(), 0.5);
  EXPECT_EQ(column.x1, 20);
  EXPECT_EQ(column.y1, static_cast<int>(10 + 25 - a));
  EXPECT_EQ(column.y2, static_cast<int>(10 + 25 + a));
  // The play head: the centre column in the marker colour, from below the top to the bottom.
  EXPECT_EQ(pixel(120, 11), 0x32C8F0u);
  EXPECT_EQ(pixel(120, 59), 0x32C8F0u);
  EXPECT_NE(pixel(121, 11), 0x32C8F0u);
}

TEST_F(WaveformDrawing, SpeedTrailShrinksWhilePausedAndCueMarksOnlyInside) {
  engines[0].fill(false);
  setPositionSeconds(0, 10);
  SkinObject& o = object(fe::kWaveformlocal, 0, 0, 200, 50);
  surface.waveformStates[&o][0].trail = 10;
  surface.drawObject(&picture, &o, 0, nullptr);
  EXPECT_DOUBLE_EQ(surface.waveformStates[&o][0].trail, 8.0);
  surface.drawObject(&picture, &o, 0, nullptr);
  EXPECT_DOUBLE_EQ(surface.waveformStates[&o][0].trail, 6.4);
  // While playing at speed 1 it grows towards 8 pixels.
  engines[0].values[0] = 1;
  surface.drawObject(&picture, &o, 0, nullptr);
  EXPECT_NEAR(surface.waveformStates[&o][0].trail, 0.8 * 6.4 + 0.2 * 8, 1e-9);

  // The window shows 7.5 s to 12.5 s: a cue on its left edge, outside it, or inside.
  struct Case {
    double cueMs;
    bool marked;
  };
  for (const Case& c : {Case{7500, false}, Case{5000, false}, Case{12500, false}, Case{9000, true}}) {
    surface.mixes.clear();
    app.players[0]->cuePoint = c.cueMs;
    surface.drawObject(&picture, &o, 0, nullptr);
    EXPECT_EQ(surface.mixes.size(), c.marked ? 1u : 0u) << c.cueMs;
    if (c.marked) {
      EXPECT_EQ(surface.mixes[0].x1, 60);
      EXPECT_EQ(surface.mixes[0].transparency, 96);
    }
  }
}

TEST_F(WaveformDrawing, EmptyStoreDrawsMarkersButNoColumnsAndNothingIsLogged) {
  setPositionSeconds(0, 10);
  app.players[0]->cuePoint = 9000;
  engines[0].values[0] = 1;
  SkinObject& o = object(fe::kWaveformlocal, 0, 0, 200, 50);
  app.logAll = true;  // even so: no strip was drawn, so there is no timing line
  for (int frame = 0; frame < 10; ++frame) surface.drawObject(&picture, &o, 0, nullptr);
  EXPECT_TRUE(surface.logged.empty());
  app.logAll = false;
  surface.fills.clear();
  surface.mixes.clear();
  surface.drawObject(&picture, &o, 0, nullptr);
  // The play head and the trail's columns only: every fill touches the centre.
  ASSERT_FALSE(surface.fills.empty());
  for (const auto& f : surface.fills) EXPECT_TRUE(f.x1 >= 50 && f.x2 <= 101) << f.x1 << ".." << f.x2;
  EXPECT_EQ(pixel(100, 20), 0x32C8F0u);
  EXPECT_EQ(surface.mixes.size(), 1u);  // the cue mark

  // A thousand frames of a full store add no line to the log; with everything logged, each strip
  // says how long it took.
  engines[0].fill(false);
  for (int frame = 0; frame < 1000; ++frame) surface.drawObject(&picture, &o, 0, nullptr);
  EXPECT_TRUE(surface.logged.empty());
  app.logAll = true;
  surface.drawObject(&picture, &o, 0, nullptr);
  ASSERT_EQ(surface.logged.size(), 1u);
  EXPECT_NE(surface.logged[0].find(" ms for full"), std::string::npos);
}

TEST_F(WaveformDrawing, BandColoursOfSilentBlocksAreGrey) {
  engines[0].fill(false);  // levels but no bands
  engines[0].values[47] = 1;
  setPositionSeconds(0, 5);
  SkinObject& o = object(fe::kWaveformlocal, 0, 0, 200, 50);
  surface.drawObject(&picture, &o, 0, nullptr);
  EXPECT_EQ(pixel(10, 25), 0x7F7F7Fu);
}

TEST_F(WaveformDrawing, LoadingOverviewAndLedRows) {
  // Nothing is in the store yet: the loaded half is bare, the rest half bright at c / 4.
  engines[0].values[7] = kRate * kSeconds / 2;
  clear();
  SkinObject& o = object(fe::kWaveformcomplete, 0, 0, 200, 40);
  o.colors[1] = 0x101010;  // played shading in the background colour
  surface.drawOverviewStrip(&picture, &engines[0].waveformStore(), &engines[0], 0, 0, 200, 40, false, 0x30A0F0,
                            0x101010, 0);
  EXPECT_EQ(pixel(50, 19), 0x30A0F0u);   // a bar of half a pixel at the centre
  EXPECT_EQ(pixel(50, 17), 0x101010u);
  EXPECT_EQ(pixel(150, 11), 0x185078u);  // half bright, from 20 - 10 to 20 + 10
  EXPECT_EQ(pixel(150, 29), 0x185078u);
  EXPECT_EQ(pixel(150, 9), 0x101010u);

  // LED meter: silence lights the first row only, a level of 8/9 all five.
  engines[0].fill(false);
  clear();
  const float rows = 40.0f / 5;
  surface.drawOverviewStrip(&picture, &engines[0].waveformStore(), &engines[0], 0, 0, 240, 40, false, 0x30A0F0,
                            0x40FF40, 4);
  auto litRows = [&](int x) {
    int n = 0;
    for (int k = 1; k <= 5; ++k) n += pixel(x + 1, static_cast<int>(40 - (k - 0.5) * rows)) != 0x101010u;
    return n;
  };
  const int silentColumn = static_cast<int>(13.5 / kSeconds * 240 / rows) * static_cast<int>(rows);
  EXPECT_EQ(litRows(silentColumn), 1);
  int loudest = 0;
  for (int x = 0; x + rows <= 240; x += static_cast<int>(rows)) loudest = std::max(loudest, litRows(x));
  EXPECT_EQ(loudest, 5);
}

TEST_F(WaveformDrawing, SamplerOverviewHasNoCueOrPreListenMarks) {
  engines[0].fill(false);
  setPositionSeconds(0, 10);
  app.players[0]->cuePoints = {{5000, 0, 0, "", 0, true}};
  app.preListenMs = 2000;
  SkinObject& o = object(fe::kWaveformcomplete, 0, 0, 200, 40);
  auto redColumns = [&] {
    int n = 0;
    for (int x = 0; x < 200; ++x) n += pixel(x, 30) == 0x0000FFu;
    return n;
  };
  clear();
  surface.mixes.clear();
  surface.drawWaveformOverview(&picture, &o, &engines[0], 0);
  EXPECT_EQ(redColumns(), 1);
  EXPECT_EQ(surface.mixes.size(), 3u);  // played part and the two cue columns
  clear();
  surface.mixes.clear();
  surface.drawWaveformOverview(&picture, &o, &engines[0], -1);
  EXPECT_EQ(redColumns(), 0);
  EXPECT_EQ(surface.mixes.size(), 1u);
}

TEST_F(WaveformDrawing, PairViewChoosesDecksByCrossfaderSide) {
  // Only deck 2 has music; decks 0, 1 and 3 have none.
  for (int n : {0, 1, 3}) app.players[n]->currentPlayer = nullptr;
  engines[2].fill(false);
  setPositionSeconds(2, 10);
  auto halves = [&](const std::string& specifier) {
    clear();
    SkinObject& o = object(fe::kBothwaveforms, 0, 0, 200, 80);
    o.valueSpecifier = specifier;
    surface.drawObject(&picture, &o, 0, nullptr);
    int upper = 0, lower = 0;
    for (int x = 0; x < 200; ++x) {
      if (x == 50) continue;  // the play head
      upper += pixel(x, 30) != 0x101010u;
      lower += pixel(x, 50) != 0x101010u;
    }
    return std::pair{upper > 0, lower > 0};
  };
  for (int n = 0; n < 4; ++n) app.players[n]->crossfaderSide = 0;
  app.players[2]->crossfaderSide = 1;
  EXPECT_EQ(halves("xfade|xfade"), std::pair(true, false));
  app.players[2]->crossfaderSide = 2;
  EXPECT_EQ(halves("xfade|xfade"), std::pair(false, true));
  app.players[2]->crossfaderSide = 0;
  EXPECT_EQ(halves("xfade|xfade"), std::pair(false, false));  // decks 0 and 1 kept
  EXPECT_EQ(halves("2|0"), std::pair(true, false));
  EXPECT_EQ(halves("9|2"), std::pair(false, true));
}

TEST_F(WaveformDrawing, PairViewMarksBeatsOnlyFromAGrid) {
  engines[0].fill(false);
  setPositionSeconds(0, 10);
  SkinObject& o = object(fe::kBothwaveforms, 0, 0, 200, 80);
  auto marks = [&] {
    clear();
    surface.drawObject(&picture, &o, 0, nullptr);
    int n = 0;
    for (int x = 0; x < 200; ++x)
      if (x != 50) {
        const unsigned c = pixel(x, 1);
        n += c == 0xFF8080u || c == 0x8080FFu || c == 0xC0C0FFu || c == 0xFFFFFFu;
      }
    return n;
  };
  EXPECT_EQ(marks(), 0);
  // 120 beats a minute: a beat every 0.5 s x 40 blocks / 0.75 blocks a pixel, from the beat at the
  // play head (x 50) to the right edge.
  WaveformStore& store = engines[0].waveformStore();
  for (int k = 0; k < 70; ++k) store.addBeatMark(static_cast<int64_t>(k * kRate * 0.5), 999, 0, true, 120);
  store.renumberBeats();
  EXPECT_NEAR(marks(), 5.5, 0.6);
}

TEST_F(WaveformDrawing, HostileGeometryDrawsNothingOutside) {
  engines[0].fill(false);
  setPositionSeconds(0, 10);
  for (int type : {0, 4, 5, 99}) {
    for (auto [w, h] : {std::pair{0.0f, 0.0f}, std::pair{1.0f, 1.0f}, std::pair{1.0f, 4000.0f}}) {
      clear();
      for (int id : {fe::kWaveformlocal, fe::kWaveformcomplete, fe::kBothwaveforms}) {
        SkinObject& o = object(id, 5, 5, w, h, type);
        surface.drawObject(&picture, &o, 0, nullptr);
      }
      for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
          if (x < 5 || y < 5 || x > 5 + w + 10) {
            ASSERT_EQ(pixel(x, y), 0x101010u) << x << "," << y << " " << type;
          }
    }
  }
  // An unknown overview draw type draws nothing at all.
  clear();
  surface.drawObject(&picture, &object(fe::kWaveformcomplete, 0, 0, 200, 40, 99), 0, nullptr);
  for (int x = 0; x < 200; ++x) ASSERT_EQ(pixel(x, 20), 0x101010u);
}

TEST_F(WaveformDrawing, RedrawRules) {
  engines[0].fill(false);
  setPositionSeconds(0, 10);
  SkinObject& local = object(fe::kWaveformlocal, 0, 0, 200, 50);
  SkinObject& overview = object(fe::kWaveformcomplete, 0, 0, 200, 50);
  EXPECT_TRUE(surface.waveformObjectDue(&local, 0));
  EXPECT_TRUE(surface.waveformObjectDue(&overview, 0));
  EXPECT_FALSE(surface.waveformObjectDue(&local, 0));
  system.time += 1000;
  engines[0].values[1] += kRate * 0.002;  // 2 ms on
  EXPECT_TRUE(surface.waveformObjectDue(&local, 0));
  // The overview moves a column every 30 s / 2 / 300 = 50 ms.
  EXPECT_FALSE(surface.waveformObjectDue(&overview, 0));
  engines[0].values[1] += kRate * 0.05;
  EXPECT_TRUE(surface.waveformObjectDue(&overview, 0));
  system.time += 1500;
  EXPECT_TRUE(surface.waveformObjectDue(&local, 0));
  EXPECT_TRUE(surface.waveformObjectDue(&overview, 0));
  SkinObject& other = object(fe::kSongpicture, 0, 0, 10, 10);
  EXPECT_FALSE(surface.waveformObjectDue(&other, 0));
  // The frame's update marks a due waveform for redraw.
  system.time += 1500;
  local.states[0].needsRedraw = false;
  surface.updateObject(&local, 0);
  EXPECT_TRUE(local.states[0].needsRedraw);
  local.states[0].needsRedraw = false;
  surface.updateObject(&local, 0);
  EXPECT_FALSE(local.states[0].needsRedraw);
}

}  // namespace
}  // namespace deckcore
