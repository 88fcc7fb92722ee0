// The engine's tag-record exports.
#include <memory>

#include "deckcore/tag_cache.h"
#include "shell/deckcore_binding.h"
#include "tags/id3v2_tag.h"

// The names imported here are the ones the class below calls through dc::, one forwarding method
// for each.
TNV_DECKCORE_IMPORT(tc_getTag)
TNV_DECKCORE_IMPORT(tct_getFileName)
TNV_DECKCORE_IMPORT(tct_getFrame)
TNV_DECKCORE_IMPORT(tct_setFrame)
TNV_DECKCORE_IMPORT(tct_getFrameTXXX)
TNV_DECKCORE_IMPORT(tct_getDaysSinceCreation)
TNV_DECKCORE_IMPORT(tct_getFileSize)
TNV_DECKCORE_IMPORT(tct_ensureComplete)
TNV_DECKCORE_IMPORT(tct_writeTag)

namespace turnova {

namespace {

// Engine-held strings are copied at once; they stay valid only until the next call. The export
// runs before its length is read (a length passed beside the call could be read first).
template <typename Call>
std::string copied(Call&& call) {
  // Starts at zero, so a call that leaves it untouched gives an empty string.
  std::int32_t length = 0;
  const char* text = call(&length);
  // A null pointer and a length of zero or less both become an empty string, so callers cannot
  // tell a missing text from an empty one.
  return text && length > 0 ? std::string(text, static_cast<size_t>(length)) : std::string();
}

class DeckcoreTagExports final : public EngineTagExports {
 public:
  void* tc_getTag(const QString& path) override {
    // The local string must outlive the call, because only its pointer is passed; the size counts
    // UTF-16 units, neither bytes nor characters.
    const std::u16string p = path.toStdU16String();
    return dc::tc_getTag(p.c_str(), static_cast<std::int32_t>(p.size()));
  }
  QString tct_getFileName(void* tag) override {
    const std::string s = copied([&](std::int32_t* length) { return dc::tct_getFileName(tag, length); });
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
  }
  std::string tct_getFrame(void* tag, const std::string& id) override {
    // These bytes are returned undecoded, unlike the file name above, which is read as UTF-8.
    return copied([&](std::int32_t* length) { return dc::tct_getFrame(tag, id.c_str(), length); });
  }
  void tct_setFrame(void* tag, const std::string& id, const QString& value) override {
    // The value travels as UTF-16 with a length, but the id as a zero-terminated string, which
    // ends at its first zero byte.
    const std::u16string v = value.toStdU16String();
    dc::tct_setFrame(tag, id.c_str(), v.c_str(), static_cast<std::int32_t>(v.size()));
  }
  std::string tct_getFrameTXXX(void* tag, const std::string& description) override {
    return copied([&](std::int32_t* length) { return dc::tct_getFrameTXXX(tag, description.c_str(), length); });
  }
  std::int64_t tct_getDaysSinceCreation(void* tag) override { return dc::tct_getDaysSinceCreation(tag); }
  std::int64_t tct_getFileSize(void* tag) override { return dc::tct_getFileSize(tag); }
  void tct_ensureComplete(void* tag) override { dc::tct_ensureComplete(tag); }
  void tct_writeTag(void* tag) override { dc::tct_writeTag(tag); }
};

std::unique_ptr<EngineTagExports>& installed() {
  static std::unique_ptr<EngineTagExports> exports;
  return exports;
}

}  // namespace

EngineTagExports& engineTagExports() {
  auto& e = installed();
  // The default is built on first use, and again after a null pointer was installed.
  if (!e) e = std::make_unique<DeckcoreTagExports>();
  return *e;
}

// The object installed before is destroyed here, so references obtained earlier from
// engineTagExports() must no longer be used.
void setEngineTagExports(std::unique_ptr<EngineTagExports> exports) { installed() = std::move(exports); }

}  // namespace turnova
