#pragma once
// The one way the program reaches deckcore. Every export it calls is an import declared from
// the export's own declaration in deckcore/include, which registers its name; the first call
// of any import (or bindDeckcoreImports at start-up) opens the library once, by absolute path
// from the executable's folder, and binds every registered import at once. A missing library,
// or every missing export together, is one DeckcoreBindError naming them.
//
//   TNV_DECKCORE_IMPORT(timeGetExactTime);   // at file scope, after the export's header
//   double t = dc::timeGetExactTime();
//
// Threads: imports may be called from any thread; binding is serialised, and a bound address
// is published with release/acquire.
#include <atomic>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace turnova {

class DeckcoreBindError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Folder the library is opened from: the executable's folder unless set before binding.
void setDeckcoreFolder(const std::string& folder);
std::string deckcoreLibraryPath();

// Opens the library when needed and binds every registered import not bound yet; throws
// DeckcoreBindError naming every export the library lacks.
void bindDeckcoreImports();
// The registered imports' names, in the order they registered.
std::vector<std::string> deckcoreImportNames();
// Forgets every bound address and closes the library, so the next bind opens it again (tests
// bind against fixture libraries).
void unbindDeckcoreImports();

class DeckcoreImport {
 public:
  explicit DeckcoreImport(const char* name);
  ~DeckcoreImport();
  DeckcoreImport(const DeckcoreImport&) = delete;
  DeckcoreImport& operator=(const DeckcoreImport&) = delete;
  const char* name() const { return name_; }

 protected:
  // The bound address, binding every import first when this one is not bound yet.
  void* address() const {
    void* a = address_.load(std::memory_order_acquire);
    if (!a) {
      bindDeckcoreImports();
      a = address_.load(std::memory_order_acquire);
    }
    return a;
  }

 private:
  friend struct DeckcoreImportTable;
  const char* name_;
  mutable std::atomic<void*> address_{nullptr};
};

template <typename Fn>
class DeckcoreExport;

// Typed by the export's declaration (decltype), so the call cannot disagree with the library.
template <typename R, typename... A>
class DeckcoreExport<R(A...)> final : public DeckcoreImport {
 public:
  using DeckcoreImport::DeckcoreImport;
  R operator()(A... args) const { return reinterpret_cast<R (*)(A...)>(address())(std::forward<A>(args)...); }
};

}  // namespace turnova

// Declares dc::<name>, bound to the export of the same name and signature.
#define TNV_DECKCORE_IMPORT(name) \
  namespace dc {                  \
  inline ::turnova::DeckcoreExport<decltype(::name)> name{#name}; \
  }
