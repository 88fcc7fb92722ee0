// The engine's tag-record exports, bound by name at first use. Until the engine exports them,
// every call answers "none": no record, empty texts, nothing written.
#include <memory>

#include "shell/deckcore_binding.h"
#include "tags/id3v2_tag.h"

namespace turnova {

namespace {

// Engine-held strings are copied at once; they stay valid only until the next call. The export
// runs before its length is read (a length passed beside the call could be read first).
template <typename Call>
std::string copied(Call&& call) {
  int length = 0;
  const char* text = call(&length);
  return text && length > 0 ? std::string(text, static_cast<size_t>(length)) : std::string();
}

class DeckcoreTagExports final : public EngineTagExports {
 public:
  void* tc_getTag(const QString& path) override {
    static auto* fn = optionalDeckcoreExport<void*(const char16_t*, int)>("tc_getTag");
    const std::u16string p = path.toStdU16String();
    return fn ? fn(p.c_str(), static_cast<int>(p.size())) : nullptr;
  }
  QString tct_getFileName(void* tag) override {
    static auto* fn = optionalDeckcoreExport<const char*(void*, int*)>("tct_getFileName");
    const std::string s = fn ? copied([&](int* length) { return fn(tag, length); }) : std::string();
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
  }
  std::string tct_getFrame(void* tag, const std::string& id) override {
    static auto* fn = optionalDeckcoreExport<const char*(void*, const char*, int*)>("tct_getFrame");
    return fn ? copied([&](int* length) { return fn(tag, id.c_str(), length); }) : std::string();
  }
  void tct_setFrame(void* tag, const std::string& id, const QString& value) override {
    static auto* fn = optionalDeckcoreExport<int(void*, const char*, const char16_t*, int)>("tct_setFrame");
    const std::u16string v = value.toStdU16String();
    if (fn) fn(tag, id.c_str(), v.c_str(), static_cast<int>(v.size()));
  }
  std::string tct_getFrameTXXX(void* tag, const std::string& description) override {
    static auto* fn = optionalDeckcoreExport<const char*(void*, const char*, int*)>("tct_getFrameTXXX");
    return fn ? copied([&](int* length) { return fn(tag, description.c_str(), length); }) : std::string();
  }
  std::int64_t tct_getDaysSinceCreation(void* tag) override {
    static auto* fn = optionalDeckcoreExport<std::int64_t(void*)>("tct_getDaysSinceCreation");
    return fn ? fn(tag) : 0;
  }
  void tct_ensureComplete(void* tag) override {
    static auto* fn = optionalDeckcoreExport<int(void*)>("tct_ensureComplete");
    if (fn) fn(tag);
  }
  void tct_writeTag(void* tag) override {
    static auto* fn = optionalDeckcoreExport<void(void*)>("tct_writeTag");
    if (fn) fn(tag);
  }
};

std::unique_ptr<EngineTagExports>& installed() {
  static std::unique_ptr<EngineTagExports> exports;
  return exports;
}

}  // namespace

EngineTagExports& engineTagExports() {
  auto& e = installed();
  if (!e) e = std::make_unique<DeckcoreTagExports>();
  return *e;
}

void setEngineTagExports(std::unique_ptr<EngineTagExports> exports) { installed() = std::move(exports); }

}  // namespace turnova
