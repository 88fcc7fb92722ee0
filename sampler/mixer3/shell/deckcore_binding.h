#pragma once
// Binds deckcore's exports by name at their first call. The library is opened once, by
// absolute path from the executable's folder; a missing library or symbol throws
// DeckcoreBindError naming it.
//
//   TNV_DECKCORE_IMPORT(timeGetExactTime);   // in namespace dc, from the export's declaration
//   double t = dc::timeGetExactTime();
#include <atomic>
#include <stdexcept>
#include <string>
#include <utility>

namespace turnova {

class DeckcoreBindError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Folder the library is opened from: the executable's folder unless set before the first bind.
void setDeckcoreFolder(const std::string& folder);
std::string deckcoreLibraryPath();

// Address of an export; throws DeckcoreBindError when the library or the symbol is missing.
void* resolveDeckcoreExport(const char* name);

// An export the engine may not have: its address, or null when the library lacks it.
template <typename Fn>
Fn* optionalDeckcoreExport(const char* name) {
  try {
    return reinterpret_cast<Fn*>(resolveDeckcoreExport(name));
  } catch (const DeckcoreBindError&) {
    return nullptr;
  }
}

template <typename Fn>
class DeckcoreExport;

template <typename R, typename... A>
class DeckcoreExport<R(A...)> {
 public:
  explicit constexpr DeckcoreExport(const char* name) : name_(name) {}

  R operator()(A... args) const {
    auto* fn = fn_.load(std::memory_order_acquire);
    if (!fn) {
      fn = reinterpret_cast<R (*)(A...)>(resolveDeckcoreExport(name_));
      fn_.store(fn, std::memory_order_release);
    }
    return fn(std::forward<A>(args)...);
  }
  const char* name() const { return name_; }

 private:
  const char* name_;
  mutable std::atomic<R (*)(A...)> fn_{nullptr};
};

}  // namespace turnova

// Declares dc::<name>, bound to the export of the same name and signature.
#define TNV_DECKCORE_IMPORT(name) \
  namespace dc {                  \
  inline ::turnova::DeckcoreExport<decltype(::name)> name{#name}; \
  }
