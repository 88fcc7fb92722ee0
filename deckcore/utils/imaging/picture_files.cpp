// Picture loading and saving: JPEG through libjpeg, PNG through libpng, BMP and GIF our own.
// Every reader starts from an empty picture; sizes from outside files are capped before
// anything is allocated, and every write into the picture is bounds-checked.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include <sys/stat.h>

#include <jpeglib.h>
#include <png.h>

#include "utils/byte_order.h"
#include "utils/imaging/gif_decoder.h"
#include "utils/imaging/picture.h"
#include "utils/imaging/picture_io.h"
#include "utils/text.h"

namespace deckcore {

namespace {

void put16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void put32(uint8_t* p, uint32_t v) { put16(p, v); put16(p + 2, v >> 16); }

std::string lastFourLower(const std::string& path) {
  return path.size() < 4 ? std::string() : toLower(std::string_view(path).substr(path.size() - 4));
}

bool validSide(int64_t v) { return v >= 1 && v <= kMaxPictureSide; }

// Sizes come from the file: a picture is allocated only when the bytes it has could encode it
// at the format's best compression, so a few header bytes never buy a gigabyte of pixels.
bool bytesCanHold(int64_t w, int64_t h, int64_t bytes, int64_t pixelsPerByte) {
  return validSide(w) && validSide(h) && w * h <= std::max<int64_t>(bytes, 0) * pixelsPerByte;
}

int64_t fileBytes(std::FILE* file) {
  struct stat st {};
  return fstat(fileno(file), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

// A flat block of 64 pixels costs at least a bit (DC code of one bit, no run-length across
// blocks in the first scan): 512 pixels a byte, doubled for margin.
constexpr int64_t kJpegPixelsPerByte = 1024;
// Deflate expands at most 1032 times and a one-bit row needs a filter byte beside its pixels.
constexpr int64_t kPngPixelsPerByte = 8 * 1032;
// A GIF code of two bits or more stands for at most 4096 pixels (the decoder's own rule).
constexpr int64_t kGifPixelsPerByte = 16384;
// An RLE8 pair draws at most 255 pixels; delta escapes skip more, so a generous margin.
constexpr int64_t kRle8PixelsPerByte = 4096;

// libjpeg's fatal errors report their message and jump back here instead of ending the process.
struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

void jpegFatal(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// A decompressor or compressor with the jumping error manager, and its row buffer.
template <typename Struct>
struct JpegCodec {
  Struct cinfo;
  JpegError err;
  std::vector<uint8_t> row;
  JpegCodec() {
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFatal;
    if constexpr (std::is_same_v<Struct, jpeg_decompress_struct>) jpeg_create_decompress(&cinfo);
    else jpeg_create_compress(&cinfo);
  }
};
using JpegDecoding = JpegCodec<jpeg_decompress_struct>;
using JpegEncoding = JpegCodec<jpeg_compress_struct>;

}  // namespace

bool isPictureFile(const std::string& path) {
  const std::string tail = lastFourLower(path);
  return tail == ".jpg" || tail == "jpeg" || tail == ".bmp" || tail == ".gif" || tail == ".png";
}

void Picture::loadFile(const std::string& filePath) {
  path = filePath;
  const std::string tail = lastFourLower(filePath);
  if (tail == ".jpg" || tail == "jpeg") loadJpeg(filePath);
  else if (tail == ".bmp") loadBmp(filePath);
  else if (tail == ".gif") loadGif(filePath);
  else if (tail == ".png") loadPng(filePath);
  premultiply();
}

void Picture::loadFromMemory(const std::string& type, const uint8_t* bytes, int64_t count) {
  const std::string t = toLower(type);
  if (t == "image/jpeg" || t == "image/jpg" || t == "jpg" || t == "jpeg") loadJpegFromMemory(bytes, count);
  premultiply();
}

// --- JPEG ---------------------------------------------------------------------------------

namespace {

// Decodes into picture from a source already set up on cinfo. Only plain locals live across
// the setjmp, so a jump back destroys nothing.
bool decodeJpeg(Picture& picture, JpegDecoding& d, int64_t bytes) {
  jpeg_decompress_struct& cinfo = d.cinfo;
  std::vector<uint8_t>& row = d.row;
  if (setjmp(d.err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    picture.release();
    return false;
  }
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  if (!bytesCanHold(cinfo.image_width, cinfo.image_height, bytes, kJpegPixelsPerByte)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // Colour comes straight out of the library as blue, green, red, X into the picture's rows.
  const bool colour = cinfo.out_color_space == JCS_RGB;
  if (colour) cinfo.out_color_space = JCS_EXT_BGRX;
  jpeg_start_decompress(&cinfo);
  const int comps = cinfo.output_components;
  const bool adobeCmyk = comps == 4 && cinfo.saw_Adobe_marker;
  if (!picture.allocate(static_cast<int32_t>(cinfo.output_width), static_cast<int32_t>(cinfo.output_height))) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  if (!colour) row.resize(static_cast<size_t>(cinfo.output_width) * comps);
  const int32_t w = picture.width;
  while (cinfo.output_scanline < cinfo.output_height) {
    const int32_t y = static_cast<int32_t>(cinfo.output_scanline);
    uint8_t* p = picture.pixelAt(0, y);
    JSAMPROW rows[1] = {colour ? p : row.data()};
    if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) break;
    if (colour) {
      for (int32_t x = 0; x < w; ++x) p[4 * x + 3] = 0;  // alpha stays 0
      continue;
    }
    const uint8_t* s = row.data();
    for (int32_t x = 0; x < w; ++x, p += 4) {
      if (comps == 4) {
        // Adobe writes CMYK inverted (0 = full ink); others write it straight.
        unsigned c = s[4 * x], m = s[4 * x + 1], yl = s[4 * x + 2], k = s[4 * x + 3];
        if (!adobeCmyk) { c = 255 - c; m = 255 - m; yl = 255 - yl; k = 255 - k; }
        p[0] = static_cast<uint8_t>(yl * k / 255);
        p[1] = static_cast<uint8_t>(m * k / 255);
        p[2] = static_cast<uint8_t>(c * k / 255);
      } else {
        p[0] = p[1] = p[2] = s[x * comps];
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

bool Picture::loadJpeg(const std::string& filePath) {
  release();
  FilePtr file = openPictureFile(filePath, "rb");
  if (!file) return false;
  JpegDecoding d;
  jpeg_stdio_src(&d.cinfo, file.get());
  return decodeJpeg(*this, d, fileBytes(file.get()));
}

bool Picture::loadJpegFromMemory(const uint8_t* bytes, int64_t count) {
  release();
  if (!bytes || count <= 0) return false;
  JpegDecoding d;
  // The library's memory source ends data that runs out with an end-of-image marker and
  // its premature-end warning.
  jpeg_mem_src(&d.cinfo, bytes, static_cast<unsigned long>(count));
  return decodeJpeg(*this, d, count);
}

namespace {

// Encodes picture to the destination already set on cinfo; false on any library error.
bool encodeJpeg(const Picture& picture, JpegEncoding& e, int quality) {
  jpeg_compress_struct& cinfo = e.cinfo;
  std::vector<uint8_t>& row = e.row;
  if (setjmp(e.err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  cinfo.image_width = static_cast<JDIMENSION>(picture.width);
  cinfo.image_height = static_cast<JDIMENSION>(picture.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.optimize_coding = TRUE;
  jpeg_start_compress(&cinfo, TRUE);
  if (!picture.app1Block.empty())
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(picture.app1Block.data()),
                      static_cast<unsigned>(picture.app1Block.size()));
  row.resize(static_cast<size_t>(picture.width) * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    const uint8_t* p = picture.pixelAt(0, static_cast<int32_t>(cinfo.next_scanline));
    for (int32_t x = 0; x < picture.width; ++x, p += 4) {
      row[3 * x] = p[2];
      row[3 * x + 1] = p[1];
      row[3 * x + 2] = p[0];
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

bool Picture::saveJpeg(const std::string& filePath, int quality) {
  if (empty()) return false;
  FilePtr file = openPictureFile(filePath, "w+b");
  if (!file) return false;
  JpegEncoding e;
  jpeg_stdio_dest(&e.cinfo, file.get());
  if (!encodeJpeg(*this, e, quality)) return false;
  return closePictureFile(file);
}

std::vector<uint8_t> Picture::jpegBytes(int quality) const {
  std::vector<uint8_t> out;
  if (empty()) return out;
  JpegEncoding e;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // The library's memory destination grows as the data needs.
  jpeg_mem_dest(&e.cinfo, &buffer, &size);
  if (encodeJpeg(*this, e, quality)) out.assign(buffer, buffer + size);
  std::free(buffer);
  return out;
}

bool Picture::saveJpegToMemory(uint8_t* buffer, size_t* size) const {
  if (!size) return false;
  const size_t capacity = *size;
  *size = 0;
  const std::vector<uint8_t> data = jpegBytes(85);
  if (data.empty() || !buffer || data.size() > capacity) return false;
  std::memcpy(buffer, data.data(), data.size());
  *size = data.size();
  return true;
}

// --- PNG ----------------------------------------------------------------------------------

bool Picture::loadPng(const std::string& filePath) {
  release();
  FilePtr file = openPictureFile(filePath, "rb");
  if (!file) return false;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_stdio(&image, file.get())) return false;
  if (!bytesCanHold(image.width, image.height, fileBytes(file.get()), kPngPixelsPerByte) ||
      !allocate(static_cast<int32_t>(image.width), static_cast<int32_t>(image.height))) {
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_BGRA;
  if (!png_image_finish_read(&image, nullptr, pixels, width * 4, nullptr)) {
    png_image_free(&image);
    release();
    return false;
  }
  for (int32_t y = 0; y < height; ++y) applyAlphaRule(pixelAt(0, y), width);
  return true;
}

// --- BMP ----------------------------------------------------------------------------------

bool Picture::loadBmp(const std::string& filePath) {
  release();
  FilePtr file = openPictureFile(filePath, "rb");
  if (!file) return false;
  uint8_t h[54];
  if (std::fread(h, 1, sizeof h, file.get()) != sizeof h) return false;
  if (h[0] != 'B' || h[1] != 'M' || readLe32(h + 14) != 40) return false;
  const uint32_t dataOffset = readLe32(h + 10);
  const int64_t w = static_cast<int32_t>(readLe32(h + 18));
  const int64_t storedHeight = static_cast<int32_t>(readLe32(h + 22));
  const unsigned bits = readLe16(h + 28);
  const uint32_t compression = readLe32(h + 30);
  const uint32_t coloursUsed = readLe32(h + 46);
  // A negative height stores the rows top first.
  const bool topDown = storedHeight < 0;
  const int64_t rows = topDown ? -storedHeight : storedHeight;
  if (!validSide(w) || !validSide(rows)) return false;
  auto pictureRow = [&](int64_t i) { return static_cast<int32_t>(topDown ? i : rows - 1 - i); };

  const int64_t size = fileBytes(file.get());
  if ((bits == 24 || bits == 32) && compression == 0) {
    if (dataOffset < 54 || std::fseek(file.get(), dataOffset, SEEK_SET) != 0) return false;
    const size_t rowSize = bits == 24 ? (static_cast<size_t>(w) * 3 + 3) & ~size_t{3} : static_cast<size_t>(w) * 4;
    // Uncompressed rows are all there, but for the last row's padding, or the file is refused.
    const int64_t needed = static_cast<int64_t>(rowSize) * (rows - 1) + w * (bits / 8);
    if (size - static_cast<int64_t>(dataOffset) < needed) return false;
    if (!allocate(static_cast<int32_t>(w), static_cast<int32_t>(rows))) return false;
    std::vector<uint8_t> row(rowSize);
    for (int64_t i = 0; i < rows; ++i) {
      if (std::fread(row.data(), 1, rowSize, file.get()) != rowSize) break;
      uint8_t* p = pixelAt(0, pictureRow(i));
      if (bits == 32) {
        std::memcpy(p, row.data(), rowSize);
        applyAlphaRule(p, width);
      } else {
        for (int32_t x = 0; x < width; ++x) std::memcpy(p + 4 * x, row.data() + 3 * x, 3);
      }
    }
    return true;
  }

  if (bits == 8 && compression == 1 && !topDown) {
    const uint32_t entries = coloursUsed >= 1 && coloursUsed <= 256 ? coloursUsed : 256;
    uint8_t table[256 * 4] = {};
    if (std::fread(table, 4, entries, file.get()) != entries) return false;
    // The pixel data starts at its offset when that lies beyond the colour table.
    if (dataOffset >= 54 + 4 * entries && std::fseek(file.get(), dataOffset, SEEK_SET) != 0) return false;
    if (!bytesCanHold(w, rows, size - std::ftell(file.get()), kRle8PixelsPerByte)) return false;
    if (!allocate(static_cast<int32_t>(w), static_cast<int32_t>(rows))) return false;
    std::vector<uint8_t> data;
    uint8_t chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;) data.insert(data.end(), chunk, chunk + n);
    // x and the row counted from the bottom; pixels outside the picture are dropped.
    int64_t x = 0, up = 0;
    auto put = [&](uint8_t index) {
      if (x >= 0 && x < width && up >= 0 && up < height) std::memcpy(pixelAt(int32_t(x), int32_t(height - 1 - up)), table + 4 * index, 4);
      ++x;
    };
    size_t i = 0;
    while (i + 1 < data.size() && up < height) {
      const uint8_t first = data[i], second = data[i + 1];
      i += 2;
      if (first > 0) {
        for (int n = 0; n < first; ++n) put(second);
      } else if (second == 0) {
        x = 0;
        ++up;
      } else if (second == 1) {
        break;
      } else if (second == 2) {
        if (i + 1 >= data.size()) break;
        x += data[i];
        up += data[i + 1];
        i += 2;
      } else {
        for (int n = 0; n < second && i < data.size(); ++n) put(data[i++]);
        if (second & 1) ++i;
      }
    }
    return true;
  }
  return false;
}

bool Picture::saveBmp(const std::string& filePath) {
  if (empty()) return false;
  FilePtr file = openPictureFile(filePath, "w+b");
  if (!file) return false;
  unpremultiply();
  const bool alpha = transparencyMode != kModeCopy;
  const size_t rowSize = alpha ? static_cast<size_t>(width) * 4 : (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  uint8_t h[54] = {'B', 'M'};
  put32(h + 2, static_cast<uint32_t>(height * rowSize + 54));
  put32(h + 10, 54);
  put32(h + 14, 40);
  put32(h + 18, static_cast<uint32_t>(width));
  put32(h + 22, static_cast<uint32_t>(height));
  put16(h + 26, 1);
  put16(h + 28, alpha ? 32 : 24);
  bool ok = std::fwrite(h, 1, sizeof h, file.get()) == sizeof h;
  std::vector<uint8_t> row(rowSize, 0);
  for (int32_t y = height - 1; ok && y >= 0; --y) {
    const uint8_t* p = pixelAt(0, y);
    if (alpha) {
      std::memcpy(row.data(), p, rowSize);
    } else {
      for (int32_t x = 0; x < width; ++x) std::memcpy(row.data() + 3 * x, p + 4 * x, 3);
    }
    ok = std::fwrite(row.data(), 1, rowSize, file.get()) == rowSize;
  }
  return closePictureFile(file) && ok;
}

// --- GIF ----------------------------------------------------------------------------------

bool Picture::loadGif(const std::string& filePath) {
  release();
  GifDecoder gif(filePath);
  // Later images count only for the screen's size, so their sizes are bounded here, too.
  if (gif.images().empty() ||
      !bytesCanHold(gif.screenWidth(), gif.screenHeight(), int64_t(gif.byteCount()), kGifPixelsPerByte))
    return false;
  if (!allocate(gif.screenWidth(), gif.screenHeight())) return false;
  const GifImage& image = gif.images().front();
  const GifGraphicControl& control = gif.controls().front();
  // The first image goes to the top-left whatever its place on the logical screen; its colour
  // indices become blue, green, red with alpha 0, as the platform's 8-to-32-bit copy gives.
  const int32_t w = std::min<int32_t>(image.width, width), h = std::min<int32_t>(image.height, height);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* p = pixelAt(0, y);
    const uint8_t* idx = image.indices.data() + static_cast<size_t>(y) * image.width;
    for (int32_t x = 0; x < w; ++x, p += 4) {
      if (idx[x] >= image.colours.size()) continue;
      const GifColour& c = image.colours[idx[x]];
      p[0] = c.blue;
      p[1] = c.green;
      p[2] = c.red;
    }
  }
  if (control.transparency) {
    uint8_t* p = pixels;
    for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i, p += 4) {
      const bool key = p[0] == control.transparentBlue && p[1] == control.transparentGreen && p[2] == control.transparentRed;
      p[3] = key ? 0 : 255;
    }
    transparencyMode = kModeColourKey;
  }
  return true;
}

}  // namespace deckcore
