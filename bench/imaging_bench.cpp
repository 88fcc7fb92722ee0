// Picture loading against the bare libraries, and resampling rates.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "utils/imaging/picture.h"

namespace {

using deckcore::Picture;

constexpr int kSide = 1000;

// A photo-like 1000 x 1000 picture (smooth gradients with some detail), saved once as JPEG and PNG.
struct Files {
  std::string jpeg, png;
  // Writes both files from the same pixels, so the JPEG and PNG benches decode the same picture.
  Files() {
    const auto dir = std::filesystem::temp_directory_path() / "turnova_imaging_bench";
    std::filesystem::create_directories(dir);
    jpeg = (dir / "photo.jpg").string();
    png = (dir / "photo.png").string();
    Picture p;
    p.allocate(kSide, kSide);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        uint8_t* q = p.pixelAt(x, y);
        // The divisors keep each sum within a byte: at most 249 + 6 here, 249 + 4 in the next
        // channel and 249 in the third.
        q[0] = uint8_t(x / 4 + (x * y) % 7);
        q[1] = uint8_t(y / 4 + (x ^ y) % 5);
        q[2] = uint8_t((x + y) / 8);
        q[3] = 255;
      }
    p.saveJpeg(jpeg, 85);
    png_image image;
    // libpng's simplified API wants the structure zeroed and its version set before the first
    // call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = kSide;
    image.height = kSide;
    // Matches the byte order of the Picture's pixels, so they are written without a copy. The row
    // stride is 4000 bytes.
    image.format = PNG_FORMAT_BGRA;
    png_image_write_to_file(&image, png.c_str(), 0, p.pixels, kSide * 4, nullptr);
  }
};

// The files are made on the first call and reused by the later benches of the run.
const Files& files() {
  static Files f;
  return f;
}

void BM_LoadJpeg(benchmark::State& state) {
  for (auto _ : state) {
    // A new Picture for each load, so that nothing is carried over from the last one.
    Picture p;
    p.loadFile(files().jpeg);
    benchmark::DoNotOptimize(p.pixels);
  }
  // The value is the pixels of one iteration; the library multiplies it by the iterations and
  // divides by the time. A load of 10 ms gives 100 M pixels/s.
  state.counters["pixels/s"] = benchmark::Counter(double(kSide) * kSide, benchmark::Counter::kIsIterationInvariantRate,
                                                  benchmark::Counter::kIs1000);
}

// The floor for BM_LoadJpeg: the file is opened, decoded and closed in each iteration too, but the
// rows go into one buffer that is allocated once, at three bytes a pixel.
void BM_LoadJpegLibraryAlone(benchmark::State& state) {
  std::vector<uint8_t> out(size_t(kSide) * kSide * 3);
  for (auto _ : state) {
    FILE* f = std::fopen(files().jpeg.c_str(), "rb");
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    // The error handler must be in place before the decompressor is created, as creating it can
    // already report an error.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    // Reading a row advances output_scanline, which both ends the loop and picks the next place in
    // the buffer: row 10 starts at byte 30,000.
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = out.data() + size_t(cinfo.output_scanline) * kSide * 3;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    // Closed last, because the decompressor reads from this file until it is finished.
    std::fclose(f);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["pixels/s"] = benchmark::Counter(double(kSide) * kSide, benchmark::Counter::kIsIterationInvariantRate,
                                                  benchmark::Counter::kIs1000);
}

void BM_LoadPng(benchmark::State& state) {
  for (auto _ : state) {
    Picture p;
    p.loadFile(files().png);
    benchmark::DoNotOptimize(p.pixels);
  }
  state.counters["pixels/s"] = benchmark::Counter(double(kSide) * kSide, benchmark::Counter::kIsIterationInvariantRate,
                                                  benchmark::Counter::kIs1000);
}

void BM_LoadPngLibraryAlone(benchmark::State& state) {
  std::vector<uint8_t> out(size_t(kSide) * kSide * 4);
  for (auto _ : state) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_file(&image, files().png.c_str());
    // Set between the two calls: the first fills in the file's own format, and the second converts
    // to the one found here. The stride of 0 below means rows packed without gaps.
    image.format = PNG_FORMAT_RGBA;
    png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["pixels/s"] = benchmark::Counter(double(kSide) * kSide, benchmark::Counter::kIsIterationInvariantRate,
                                                  benchmark::Counter::kIs1000);
}

// 1000 x 1000 to 250 x 250 with filter state.range(0); the rate counts source pixels.
void BM_Resize(benchmark::State& state) {
  Picture src;
  // Loaded once outside the loop, so only the resampling is timed.
  src.loadFile(files().jpeg);
  const int filter = int(state.range(0));
  for (auto _ : state) {
    auto out = src.resized(250, 250, filter, false);
    benchmark::DoNotOptimize(out->pixels);
  }
  // 1,000,000 source pixels an iteration, though only 62,500 are written.
  state.counters["source pixels/s"] = benchmark::Counter(
      double(kSide) * kSide, benchmark::Counter::kIsIterationInvariantRate, benchmark::Counter::kIs1000);
}

// A cover of 1000 x 1000 down to 240 x 240: box copy at a quarter, then Lanczos.
void BM_ResizeBestCover(benchmark::State& state) {
  Picture src;
  src.loadFile(files().jpeg);
  for (auto _ : state) {
    // Timed as a whole, with no pixel rate, as the wait for one cover.
    auto out = src.resizedBest(240, 240, deckcore::kFilterLanczos);
    benchmark::DoNotOptimize(out->pixels);
  }
}

}  // namespace

BENCHMARK(BM_LoadJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadJpegLibraryAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPngLibraryAlone)->Unit(benchmark::kMillisecond);
// Each Arg is a run of its own, and the filter reaches BM_Resize as state.range(0).
BENCHMARK(BM_Resize)
    ->ArgName("filter")
    ->Arg(deckcore::kFilterBox)
    ->Arg(deckcore::kFilterBilinear)
    ->Arg(deckcore::kFilterSpline36)
    ->Arg(deckcore::kFilterLanczos)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResizeBestCover)->Unit(benchmark::kMillisecond);
