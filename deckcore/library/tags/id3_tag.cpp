#include "library/tags/id3_tag.h"

#include <cstdint>
#include <mutex>

#include "library/tags/tag_text.h"
#include "utils/encoding.h"
#include "utils/imaging/picture.h"
#include "utils/text.h"

namespace deckcore {

std::atomic<int32_t> liveTagCount{0};
std::atomic<int64_t> tagFileReadCount{0};

bool isStorableFrameId(std::string_view id) {
  return !id.empty() && (id[0] == 'T' || id[0] == 'W' || id == "COMM" || id == "POPM" || id == "PCNT");
}

namespace {

bool isTextOrUrlId(std::string_view id) { return !id.empty() && (id[0] == 'T' || id[0] == 'W'); }

// Share of zero bytes at odd offsets that marks mark-less data as UTF-16 little-endian.
constexpr float kUtf16ZeroShare = 0.3f;

// A COMM description without its encoding, language, terminator and marks, as bytes good
// enough to tell empty from "iTunNORM".
std::string commentDescription(const CID3Frame& f) {
  std::string d;
  for (size_t i = 4; i < f.additionalHeader.size(); ++i) {
    const auto c = static_cast<unsigned char>(f.additionalHeader[i]);
    if (c != 0 && c != 0xFF && c != 0xFE) d.push_back(static_cast<char>(c));
  }
  return d;
}

}  // namespace

namespace {
// A frame's text is decoded by whichever thread reads it first, while other threads may read the
// same frame (the library hands one tag to the window thread and to the browser's refill
// thread). Every read takes the frame's lock, one of a few chosen by its address, and the text is
// written only under it and only while still empty, so a text once handed out never changes
// under a reader; a frame whose text decodes to nothing is never written at all.
constexpr std::size_t kTextLocks = 64;
std::mutex& textLock(const void* frame) {
  static std::mutex locks[kTextLocks];
  return locks[(reinterpret_cast<std::uintptr_t>(frame) >> 6) % kTextLocks];
}

void keepText(std::string& text, std::string decoded) {
  if (!decoded.empty()) text = std::move(decoded);
}
}  // namespace

const std::string& CID3Frame::getText() {
  if (id.empty() || (id[0] != 'T' && id[0] != 'W' && id[0] != 'C')) return data;
  const int encoding = additionalHeader.empty() ? 0 : static_cast<unsigned char>(additionalHeader[0]);
  if (encoding != 0 && encoding != 1 && encoding != 2) return data;
  std::lock_guard<std::mutex> hold(textLock(this));
  if (encoding == 0) {
    if (text.empty()) keepText(text, windows1252ToUtf8(data));
    return text;
  }
  if (encoding == 1) {
    if (!text.empty() || data.size() < 2) return text;
    const auto b0 = static_cast<unsigned char>(data[0]), b1 = static_cast<unsigned char>(data[1]);
    if (b0 == 0xFF && b1 == 0xFE) {
      keepText(text, utf16BytesToUtf8(std::string_view(data).substr(2), false));
    } else if (b0 == 0xFE && b1 == 0xFF) {
      keepText(text, utf16BytesToUtf8(std::string_view(data).substr(2), true));
    } else {
      int zeros = 0;
      for (size_t i = 1; i + 1 < data.size(); i += 2)
        if (data[i] == 0) ++zeros;
      if (static_cast<float>(zeros) / static_cast<float>(data.size()) <= kUtf16ZeroShare) return data;
      keepText(text, utf16BytesToUtf8(data, false));
    }
    return text;
  }
  if (!text.empty()) return text;
  if (data.size() <= 1) return data;
  keepText(text, utf16BytesToUtf8(data, true));
  return text;
}

CID3v2Tag::CID3v2Tag() { liveTagCount.fetch_add(1, std::memory_order_relaxed); }

// The download library's global state lives for the whole process (set up once at its first
// use), so the last tag to die releases nothing: a cover download may be running elsewhere.
CID3v2Tag::~CID3v2Tag() { liveTagCount.fetch_sub(1, std::memory_order_relaxed); }

void CID3v2Tag::clear() {
  frames.clear();
  createdTime = 0;
  modifiedTime = 0;
  sizeWhenRead = -1;
  changed = false;
  fileFactsRead = false;
}

void CID3v2Tag::removeFrameAt(int i) { frames.erase(frames.begin() + i); }

void CID3v2Tag::addFrame(std::unique_ptr<CID3Frame> frame) { frames.push_back(std::move(frame)); }

CID3Frame* CID3v2Tag::findFrameObject(std::string_view id, int n) const {
  if (id.empty()) return nullptr;
  for (const auto& f : frames)
    if (f->id == id && n-- == 0) return f.get();
  return nullptr;
}

const std::string* CID3v2Tag::findFrame(std::string_view id, bool raw, int n) {
  CID3Frame* f = findFrameObject(id, n);
  if (!f) return nullptr;
  return raw ? &f->data : &f->getText();
}

std::string CID3v2Tag::getFrameText(std::string_view id) {
  const std::string* s = findFrame(id, false, 0);
  return s ? *s : std::string();
}

int CID3v2Tag::commentFrameIndex() {
  int fallback = -1;
  for (size_t i = 0; i < frames.size(); ++i) {
    if (frames[i]->id != "COMM") continue;
    const std::string d = commentDescription(*frames[i]);
    if (d.empty()) return static_cast<int>(i);
    if (fallback < 0 && !hasPrefixNoCase(d, "iTun")) fallback = static_cast<int>(i);
  }
  return fallback;
}

void CID3v2Tag::setFrame(std::string_view id, const std::string* value, int encoding) {
  if (id.empty()) return;
  const bool comment = id == "COMM";
  int index = -1;
  if (comment) {
    index = commentFrameIndex();
  } else {
    for (size_t i = 0; i < frames.size() && index < 0; ++i)
      if (frames[i]->id == id) index = static_cast<int>(i);
  }
  const bool noValue = !value || value->empty();
  if (index < 0) {
    if (noValue) return;
    auto f = std::make_unique<CID3Frame>(std::string(id), *value);
    if (isTextOrUrlId(id)) f->additionalHeader.assign(1, static_cast<char>(encoding));
    else if (comment) f->additionalHeader = std::string(1, static_cast<char>(encoding)) + "eng" + '\0';
    frames.push_back(std::move(f));
    changed = true;
    return;
  }
  CID3Frame& f = *frames[static_cast<size_t>(index)];
  if (noValue) {
    removeFrameAt(index);
    changed = true;
    return;
  }
  if (*value == f.data) return;
  if (isTextOrUrlId(id)) {
    const int have = f.additionalHeader.empty() ? encoding : static_cast<unsigned char>(f.additionalHeader[0]);
    if (f.additionalHeader.empty() || have == encoding) f.data = *value;
    else if (have == 0) f.data = encoding == 3 ? utf8ToWindows1252(*value) : *value;
    else if (have == 1) f.data = "\xFF\xFE" + utf8ToUtf16Bytes(*value, false);
    else if (have == 2) f.data = utf8ToUtf16Bytes(*value, true);
    else if (have == 3) f.data = encoding != 0 ? *value : windows1252ToUtf8(*value);
    if (f.additionalHeader.empty()) f.additionalHeader.assign(1, static_cast<char>(have));
  } else if (comment) {
    // Encoding 1 ends the (empty) description with two zero bytes: other readers drop a
    // comment whose description ends in one.
    f.data = "\xFF\xFE" + utf8ToUtf16Bytes(*value, false);
    f.additionalHeader = std::string("\x01" "eng", 4) + std::string(2, '\0');
  } else {
    f.data = *value;
  }
  f.text.clear();
  f.incomplete = false;  // the caller's whole value replaces a cut one
  changed = true;
}

}  // namespace deckcore
