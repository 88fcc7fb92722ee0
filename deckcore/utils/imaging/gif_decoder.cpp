#include "utils/imaging/gif_decoder.h"

#include <algorithm>
#include <cstring>

#include "utils/imaging/picture.h"
#include "utils/imaging/picture_io.h"

namespace deckcore {

namespace {

constexpr int kMaxCodes = 4096;  // 12-bit codes: the table stops growing here (deferred clear)

// Codes are taken least significant bit first from the data sub-blocks. Running out of data
// or reaching the sub-block terminator yields the end code from then on.
class CodeReader {
 public:
  CodeReader(const std::vector<uint8_t>& data, size_t& pos) : data_(data), pos_(pos) {}

  int read(int codeSize, int endCode) {
    while (bitCount_ < codeSize) {
      if (ended_) return endCode;
      if (blockLeft_ == 0) {
        if (pos_ >= data_.size() || (blockLeft_ = data_[pos_++]) == 0) {
          ended_ = true;
          return endCode;
        }
      }
      if (pos_ >= data_.size()) {
        ended_ = true;
        return endCode;
      }
      bits_ |= static_cast<uint32_t>(data_[pos_++]) << bitCount_;
      bitCount_ += 8;
      --blockLeft_;
    }
    const int code = static_cast<int>(bits_ & ((1u << codeSize) - 1));
    bits_ >>= codeSize;
    bitCount_ -= codeSize;
    return code;
  }

  // Moves past the rest of the image data, so the stream goes on after its terminator.
  void skipRest() {
    if (ended_) return;
    pos_ = std::min(data_.size(), pos_ + blockLeft_);
    while (pos_ < data_.size()) {
      const size_t n = data_[pos_++];
      if (n == 0) break;
      pos_ = std::min(data_.size(), pos_ + n);
    }
    ended_ = true;
  }

 private:
  const std::vector<uint8_t>& data_;
  size_t& pos_;
  uint32_t bits_ = 0;
  int bitCount_ = 0;
  int blockLeft_ = 0;
  bool ended_ = false;
};

// Places written indices: rows in order, or the four interlace passes; nothing past the end.
class PixelPlacer {
 public:
  explicit PixelPlacer(GifImage& image) : image_(image) {}

  void put(uint8_t index) {
    if (row_ >= image_.height) return;
    image_.indices[static_cast<size_t>(row_) * image_.width + col_] = index;
    if (++col_ < image_.width) return;
    col_ = 0;
    if (!image_.interlaced) {
      ++row_;
      return;
    }
    static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    row_ += kStep[pass_];
    while (row_ >= image_.height && pass_ < 3) row_ = kStart[++pass_];
  }
  bool full() const { return row_ >= image_.height; }

 private:
  GifImage& image_;
  int row_ = 0, col_ = 0, pass_ = 0;
};

}  // namespace

GifDecoder::GifDecoder(const std::string& path) {
  if (FilePtr file = openPictureFile(path, "rb")) {
    uint8_t chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;) data_.insert(data_.end(), chunk, chunk + n);
  }
  decodeStream();
}

GifDecoder::GifDecoder(std::vector<uint8_t> bytes) : data_(std::move(bytes)) { decodeStream(); }

bool GifDecoder::read(void* out, size_t n) {
  if (data_.size() - pos_ < n) {
    pos_ = data_.size();
    return false;
  }
  std::memcpy(out, data_.data() + pos_, n);
  pos_ += n;
  return true;
}

int GifDecoder::readByte() { return pos_ < data_.size() ? data_[pos_++] : -1; }

void GifDecoder::skipSubBlocks() {
  while (pos_ < data_.size()) {
    const size_t n = data_[pos_++];
    if (n == 0) return;
    pos_ = std::min(data_.size(), pos_ + n);
  }
}

namespace {
std::vector<GifColour> readTable(const uint8_t* bytes, size_t entries) {
  std::vector<GifColour> table(entries);
  for (size_t i = 0; i < entries; ++i) table[i] = {bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]};
  return table;
}
}  // namespace

void GifDecoder::decodeStream() {
  // The signature is not examined: any file is scanned for images and extensions.
  uint8_t header[13];
  if (!read(header, sizeof header)) return;
  screenWidth_ = header[6] | header[7] << 8;
  screenHeight_ = header[8] | header[9] << 8;
  if (header[10] & 0x80) {
    const size_t entries = size_t{2} << (header[10] & 7);
    std::vector<uint8_t> bytes(3 * entries);
    if (!read(bytes.data(), bytes.size())) return;
    globalColours_ = readTable(bytes.data(), entries);
  }
  for (int b; (b = readByte()) >= 0;) {
    if (b == 0x2C) {
      readImage();
    } else if (b == 0x21) {
      const int label = readByte();
      if (label == 0xF9) {
        uint8_t g[6];
        if (!read(g, sizeof g)) return;
        GifGraphicControl c;
        c.disposal = (g[1] >> 2) & 7;
        c.userInput = g[1] & 2;
        c.transparency = g[1] & 1;
        c.delay = static_cast<uint16_t>(g[2] | g[3] << 8);
        c.transparentIndex = g[4];
        pending_.push_back(c);
      } else if (label >= 0) {
        // Comments, application blocks and plain text all end with their sub-blocks.
        skipSubBlocks();
      }
    }
    // Any other byte (the trailer, a stray terminator) is passed over.
  }
}

void GifDecoder::readImage() {
  // One pending control applies whatever its delay; of several, the first with a delay.
  GifGraphicControl control;
  if (pending_.size() == 1) {
    control = pending_.front();
  } else {
    auto it = std::find_if(pending_.begin(), pending_.end(), [](const GifGraphicControl& c) { return c.delay != 0; });
    if (it != pending_.end()) control = *it;
  }
  pending_.clear();

  uint8_t d[9];
  if (!read(d, sizeof d)) return;
  GifImage image;
  image.width = static_cast<uint16_t>(d[4] | d[5] << 8);
  image.height = static_cast<uint16_t>(d[6] | d[7] << 8);
  image.localTable = d[8] & 0x80;
  image.interlaced = d[8] & 0x40;
  screenWidth_ = std::max<int32_t>(screenWidth_, image.width);
  screenHeight_ = std::max<int32_t>(screenHeight_, image.height);
  if (image.localTable) {
    const size_t entries = size_t{2} << (d[8] & 7);
    std::vector<uint8_t> bytes(3 * entries);
    if (!read(bytes.data(), bytes.size())) return;
    image.colours = readTable(bytes.data(), entries);
  } else {
    image.colours = globalColours_;
  }

  // A transparent index outside the table names no colour: the image is then opaque.
  if (control.transparency && control.transparentIndex >= image.colours.size()) control.transparency = false;
  if (control.transparency) {
    GifColour& key = image.colours[control.transparentIndex];
    // A black key would make every black pixel transparent: move it to the first free (d,0,0).
    if (key.red == 0 && key.green == 0 && key.blue == 0) {
      int d = 1;
      for (; d <= 254; ++d) {
        const bool taken = std::any_of(image.colours.begin(), image.colours.end(), [d](const GifColour& c) {
          return c.red == d && c.green == 0 && c.blue == 0;
        });
        if (!taken) break;
      }
      key.red = static_cast<uint8_t>(d);
    }
    control.transparentRed = key.red;
    control.transparentGreen = key.green;
    control.transparentBlue = key.blue;
  }

  if (images_.empty()) {
    decodePixels(image);
  } else {
    // Later images are never drawn: only their size counts, for the screen.
    if (readByte() < 0) return;
    skipSubBlocks();
  }
  images_.push_back(std::move(image));
  controls_.push_back(control);
}

void GifDecoder::decodePixels(GifImage& image) {
  // The sizes come from the file: refuse, before allocating, an image larger than any picture
  // may be or than the rest of the file could encode (a code of at least two bits stands for
  // at most 4096 pixels).
  const size_t pixels = static_cast<size_t>(image.width) * image.height;
  const size_t left = data_.size() > pos_ ? data_.size() - pos_ : 0;
  if (image.width > kMaxPictureSide || image.height > kMaxPictureSide || pixels / 4096 > left * 4) {
    image.width = image.height = 0;
    CodeReader(data_, pos_).skipRest();
    return;
  }
  image.indices.assign(pixels, 0);
  const int minCodeSize = readByte();
  if (minCodeSize < 0) return;
  CodeReader reader(data_, pos_);
  if (minCodeSize < 1 || minCodeSize > 11 || image.indices.empty()) {
    reader.skipRest();
    return;
  }
  const int clear = 1 << minCodeSize, end = clear + 1;
  int codeSize = minCodeSize + 1;
  std::vector<uint16_t> prefix(kMaxCodes), length(kMaxCodes);
  std::vector<uint8_t> suffix(kMaxCodes), first(kMaxCodes);
  int tableSize = 0;
  auto reset = [&] {
    for (int i = 0; i < clear; ++i) {
      prefix[i] = 0;
      suffix[i] = first[i] = static_cast<uint8_t>(i);
      length[i] = 1;
    }
    tableSize = end + 1;
    codeSize = minCodeSize + 1;
  };
  auto add = [&](int prev, uint8_t last) {
    if (tableSize >= kMaxCodes) return;
    prefix[tableSize] = static_cast<uint16_t>(prev);
    suffix[tableSize] = last;
    first[tableSize] = first[prev];
    length[tableSize] = static_cast<uint16_t>(length[prev] + 1);
    ++tableSize;
    if (tableSize > (1 << codeSize) - 1 && codeSize < 12) ++codeSize;
  };
  PixelPlacer placer(image);
  uint8_t stack[kMaxCodes];
  auto emit = [&](int code) {
    int n = length[code];
    for (int c = code, i = n - 1; i >= 0; c = prefix[c], --i) stack[i] = suffix[c];
    for (int i = 0; i < n; ++i) placer.put(stack[i]);
  };
  auto literal = [&](int code) { return code < clear ? code : 0; };

  reset();
  reader.read(codeSize, end);  // the data begins with a clear code
  int c = reader.read(codeSize, end);
  if (c == end) return reader.skipRest();
  int prev = literal(c);
  placer.put(static_cast<uint8_t>(prev));
  while (!placer.full()) {
    c = reader.read(codeSize, end);
    if (c == end) break;
    if (c == clear) {
      reset();
      c = reader.read(codeSize, end);
      if (c == end) break;
      prev = literal(c);
      placer.put(static_cast<uint8_t>(prev));
      continue;
    }
    if (c < tableSize) {
      emit(c);
      add(prev, first[c]);
      prev = c;
    } else {
      // The code being defined: the previous string and its own first index.
      const uint8_t f = first[prev];
      emit(prev);
      placer.put(f);
      const int before = tableSize;
      add(prev, f);
      prev = tableSize > before ? tableSize - 1 : prev;
    }
  }
  reader.skipRest();
}

}  // namespace deckcore
