/*
 * Loads libdeckcore.so at run time and gives every registered import the address of its function.
 * Imports enter a process-wide table as they are constructed and leave it when destroyed; a bind
 * opens the library and looks their names up, and an unbind takes the addresses back and closes
 * it. One mutex guards the import list, the folder and the library handle. A folder set while the
 * library is open counts only at the next opening.
 */
#include "shell/deckcore_binding.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <mutex>

namespace turnova {

// Registration runs during static initialisation, in no fixed order: the table is built on
// first use.
struct DeckcoreImportTable {
  std::mutex lock;
  std::vector<DeckcoreImport*> imports;
  std::string folderOverride;
  void* library = nullptr;

  static DeckcoreImportTable& get() {
    static auto* table = new DeckcoreImportTable;  // never destroyed: imports run during exit
    return *table;
  }
  // The release store pairs with the acquire load in bound(): whoever sees the address also sees
  // the loading that came before it.
  static void publish(DeckcoreImport& import, void* address) {
    import.address_.store(address, std::memory_order_release);
  }
  static bool bound(const DeckcoreImport& import) { return import.address_.load(std::memory_order_acquire); }
};

namespace {

std::string executableFolder() {
  char buf[PATH_MAX];
  // readlink adds no terminating zero, so the path is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<size_t>(n));
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The caller must hold the lock; taking it here would deadlock, as the mutex is not recursive.
std::string libraryPath(const DeckcoreImportTable& t) {
  return (t.folderOverride.empty() ? executableFolder() : t.folderOverride) + "/libdeckcore.so";
}

}  // namespace

DeckcoreImport::DeckcoreImport(const char* name) : name_(name) {
  DeckcoreImportTable& t = DeckcoreImportTable::get();
  std::lock_guard<std::mutex> hold(t.lock);
  t.imports.push_back(this);
}

DeckcoreImport::~DeckcoreImport() {
  DeckcoreImportTable& t = DeckcoreImportTable::get();
  std::lock_guard<std::mutex> hold(t.lock);
  std::erase(t.imports, this);
}

void setDeckcoreFolder(const std::string& folder) {
  DeckcoreImportTable& t = DeckcoreImportTable::get();
  std::lock_guard<std::mutex> hold(t.lock);
  t.folderOverride = folder;
}

std::string deckcoreLibraryPath() {
  DeckcoreImportTable& t = DeckcoreImportTable::get();
  std::lock_guard<std::mutex> hold(t.lock);
  return libraryPath(t);
}

void bindDeckcoreImports() {
  DeckcoreImportTable& t = DeckcoreImportTable::get();
  std::lock_guard<std::mutex> hold(t.lock);
  // The handle survives a failed lookup, so a later call reuses it and looks up only imports still
  // unbound.
  if (!t.library) {
    const std::string path = libraryPath(t);
    // RTLD_NOW makes unresolved functions fail here instead of at their first call.
    t.library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!t.library) {
      const char* why = dlerror();
      throw DeckcoreBindError("cannot load the engine library " + path + ": " + (why ? why : "unknown error"));
    }
  }
  // All or none: a library that lacks one export binds nothing.
  std::vector<std::pair<DeckcoreImport*, void*>> found;
  std::string missing;
  for (DeckcoreImport* import : t.imports) {
    if (DeckcoreImportTable::bound(*import)) continue;
    dlerror();
    if (void* address = dlsym(t.library, import->name()))
      found.emplace_back(import, address);
    else
      missing += (missing.empty() ? "" : ", ") + std::string(import->name());
  }
  if (!missing.empty())
    throw DeckcoreBindError("the engine library " + libraryPath(t) + " lacks the functions " + missing);
  for (const auto& [import, address] : found) DeckcoreImportTable::publish(*import, address);
}

std::vector<std::string> deckcoreImportNames() {
  DeckcoreImportTable& t = DeckcoreImportTable::get();
  std::lock_guard<std::mutex> hold(t.lock);
  std::vector<std::string> names;
  for (const DeckcoreImport* import : t.imports) names.emplace_back(import->name());
  return names;
}

void unbindDeckcoreImports() {
  DeckcoreImportTable& t = DeckcoreImportTable::get();
  std::lock_guard<std::mutex> hold(t.lock);
  // Addresses are cleared before dlclose, so none is left pointing into unloaded code and the next
  // bind looks each up again.
  for (DeckcoreImport* import : t.imports) DeckcoreImportTable::publish(*import, nullptr);
  if (t.library) dlclose(t.library);
  t.library = nullptr;
}

}  // namespace turnova
