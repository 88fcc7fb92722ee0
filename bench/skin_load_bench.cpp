// Skin loading against its decode floor. A generated skin of 50 includes and 200 pictures loads
// at zoom 1.0 and at 1.5 with a cold and a warm cache of zoomed copies; the floor is libpng
// decoding the same files (plus one resize pass for the cold case), measured in the same run.
// The text work (no pictures) is timed at 1x and 4x the text size to show it stays linear.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <chrono>
#include <cstring>
#include <vector>

#include <png.h>

#include "shell/app_globals.h"
#include "shell/folders.h"
#include "shell/settings.h"
#include "skin/skin.h"
#include "skin/skin_zoom.h"

namespace {

using namespace turnova;

constexpr int kIncludes = 50;
// Must be a multiple of kIncludes: each include takes 200 / 50 = 4 pictures, and a remainder would
// leave the last pictures unreferenced, so the count check in BM_SkinLoad would fail.
constexpr int kPictures = 200;
constexpr int kPicW = 160, kPicH = 96;

struct GeneratedSkin {
  QTemporaryDir dir;
  QString skinFile, textFile1, textFile4;
  QStringList pictures;

  GeneratedSkin() {
    // Qt reads the platform when the application object is built, so this has to come first; a
    // value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication keeps references to argc and argv, so both must live as long as it does.
    static int argc = 1;
    static char name[] = "bench_skin_load";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    // Both globals point into the temporary directory, which matters because BM_SkinLoad deletes
    // skinCacheDir recursively between cold loads.
    programFolder = dir.filePath("program");
    skinCacheDir = dir.filePath("cache/skincache");
    const QString folder = programFolder + "/skins/gen";
    QDir().mkpath(folder);
    for (int i = 0; i < kPictures; ++i) {
      QImage image(kPicW, kPicH, QImage::Format_RGB32);
      for (int y = 0; y < kPicH; ++y)
        for (int x = 0; x < kPicW; ++x) image.setPixel(x, y, qRgb((x * 3 + i) & 255, (y * 5 + i * 7) & 255, (x ^ y) & 255));
      const QString path = folder + QString("/p%1.png").arg(i);
      image.save(path);
      pictures << path;
    }
    QString main = "<skin><general><resolution-width>1024</resolution-width></general><main>";
    for (int i = 0; i < kIncludes; ++i) {
      QString inc;
      for (int k = 0; k < kPictures / kIncludes; ++k) {
        // Include i holds pictures 4i to 4i + 3, so include 2 refers to p8 to p11. Objects are
        // laid 20 to a row: p = 45 lands at x = 200, y = 40.
        const int p = i * (kPictures / kIncludes) + k;
        inc += QString("<object><name>o%1</name><type>button</type><value>play</value><position><x>%2</x><y>%3</y>"
                       "<width>40</width><height>20</height></position><additionalpic_1><file>p%1</file>"
                       "</additionalpic_1></object>")
                   .arg(p)
                   .arg(p % 20 * 40)
                   .arg(p / 20 * 20);
      }
      writeFile(folder + QString("/inc%1.xml").arg(i), inc);
      main += QString("<include>inc%1.xml</include>").arg(i);
    }
    skinFile = programFolder + "/skins/gen.xml";
    writeFile(skinFile, main + "</main></skin>");
    textFile1 = writeTextSkin(1);
    textFile4 = writeTextSkin(4);
  }

  static void writeFile(const QString& path, const QString& text) {
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text.toUtf8());
  }
  // Objects only: the work of reading the text, with no picture to load.
  QString writeTextSkin(int scale) {
    QString text = "<skin><main>";
    for (int i = 0; i < 500 * scale; ++i)
      text += QString("<object><name>t%1</name><type>text</type><value>title</value><position><x>%2</x><y>4</y>"
                      "<width>50</width><height>12</height></position><color><r>1</r><g>2</g><b>3</b></color></object>")
                  .arg(i)
                  .arg(i % 900);
    const QString path = programFolder + QString("/skins/text%1.xml").arg(scale);
    writeFile(path, text + "</main></skin>");
    return path;
  }
};

// Built on the first call, which each benchmark makes before its timed loop, so writing the files
// is never measured.
GeneratedSkin& generated() {
  static GeneratedSkin g;
  return g;
}

// Means left by BM_DecodeFloor for BM_SkinLoad to divide by; 0 says that floor has not been
// measured in this run.
double floorMs = 0, floorResizeMs = 0;

double elapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// Gives tightly packed BGRA, four bytes a pixel, the layout resize15 indexes. When the header
// can't be read it returns an empty vector and leaves w and h alone; the caller's zeros then make
// resize15 return empty too.
std::vector<uint8_t> decodePng(const QString& path, int& w, int& h) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  const QByteArray name = QFile::encodeName(path);
  if (!png_image_begin_read_from_file(&image, name.constData())) return {};
  image.format = PNG_FORMAT_BGRA;
  // The size macro multiplies by the channels of image.format, so the format has to be set before
  // this: 160 x 96 x 4 = 61440 bytes.
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
  w = int(image.width);
  h = int(image.height);
  return pixels;
}

// One bilinear pass to 1.5 times the size.
std::vector<uint8_t> resize15(const std::vector<uint8_t>& src, int w, int h) {
  const int tw = w * 3 / 2, th = h * 3 / 2;
  std::vector<uint8_t> out(size_t(tw) * th * 4);
  for (int y = 0; y < th; ++y) {
    const double fy = y / 1.5;
    // Clamping keeps the second row inside the source: for h = 96, y = 143 gives fy = 95.33, y0 =
    // 95 and y1 = 95, so the last row blends with itself.
    const int y0 = std::min(int(fy), h - 1), y1 = std::min(y0 + 1, h - 1);
    const double ay = fy - y0;
    for (int x = 0; x < tw; ++x) {
      const double fx = x / 1.5;
      const int x0 = std::min(int(fx), w - 1), x1 = std::min(x0 + 1, w - 1);
      const double ax = fx - x0;
      for (int c = 0; c < 4; ++c) {
        const auto p = [&](int xx, int yy) { return double(src[(size_t(yy) * w + xx) * 4 + c]); };
        const double top = p(x0, y0) * (1 - ax) + p(x1, y0) * ax, bottom = p(x0, y1) * (1 - ax) + p(x1, y1) * ax;
        // The weights sum to 1, so the blend stays within 0 to 255 and adding 0.5 rounds it
        // without overflowing the byte.
        out[(size_t(y) * tw + x) * 4 + c] = uint8_t(top * (1 - ay) + bottom * ay + 0.5);
      }
    }
  }
  return out;
}

void BM_DecodeFloor(benchmark::State& state) {
  const bool withResize = state.range(0) != 0;
  const auto pass = [&] {
    for (const QString& path : generated().pictures) {
      int w = 0, h = 0;
      auto pixels = decodePng(path, w, h);
      if (withResize) pixels = resize15(pixels, w, h);
      benchmark::DoNotOptimize(pixels.data());
    }
  };
  pass();  // the files come from the page cache in every measured pass, as for the loads
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pass();
    total += elapsedMs(start);
  }
  (withResize ? floorResizeMs : floorMs) = total / double(state.iterations());
}

// range(0): zoom times 10; range(1): 1 keeps the cache of zoomed copies warm.
void BM_SkinLoad(benchmark::State& state) {
  GeneratedSkin& g = generated();
  // Set before the priming load, so that load fills the cache with copies at the zoom being
  // measured.
  settings.skinResizeMode = state.range(0) / 10.0;
  const bool warm = state.range(1) != 0;
  currentSkin = "gen";
  {
    CSkin prime;  // warms the page cache, and the cache of zoomed copies when it is kept
    prime.loadSkin(g.skinFile);
  }
  double total = 0;
  for (auto _ : state) {
    // Also drops what the priming load cached, so even the first measured load is cold. The
    // deletion falls outside both the framework's clock and elapsedMs.
    if (!warm) {
      state.PauseTiming();
      QDir(skinCacheDir).removeRecursively();
      state.ResumeTiming();
    }
    const auto start = std::chrono::steady_clock::now();
    CSkin skin;
    skin.loadSkin(g.skinFile);
    // Stops the clock before the picture count and the skin's destructor, which the framework's
    // own time does include.
    total += elapsedMs(start);
    // A load that skipped pictures would look fast, so it is reported as an error instead of a
    // time.
    if (skin.getNbPicturesInDepot() < kPictures) state.SkipWithError("pictures missing");
  }
  const double mean = total / double(state.iterations());
  // Only a cold load at a zoom other than 1.0 has to resize, so {15, 0} is held against decode
  // plus resize, while {10, 0} and {15, 1} are held against decoding alone.
  const double reference = settings.skinResizeMode != 1.0 && !warm ? floorResizeMs : floorMs;
  if (reference > 0) state.counters["x_floor"] = mean / reference;
  state.counters["ms"] = mean;
  // The setting is global and would otherwise carry over into the next benchmark.
  settings.skinResizeMode = 0;
}

void BM_SkinText(benchmark::State& state) {
  GeneratedSkin& g = generated();
  settings.skinResizeMode = 1.0;
  const QString& file = state.range(0) == 1 ? g.textFile1 : g.textFile4;
  for (auto _ : state) {
    CSkin skin;
    skin.loadSkin(file);
    benchmark::DoNotOptimize(skin.Main.getTabGroup(0));
  }
  state.SetComplexityN(state.range(0));
  settings.skinResizeMode = 0;
}

}  // namespace

// Benchmarks run in the order registered, so the floors must stay ahead of BM_SkinLoad; if they
// are filtered out, x_floor is not reported.
BENCHMARK(BM_DecodeFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkinLoad)->Args({10, 0})->Args({15, 0})->Args({15, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkinText)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
