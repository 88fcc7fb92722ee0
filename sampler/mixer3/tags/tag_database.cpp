#include "tags/tag_database.h"

#include <cstring>
#include <string>

#include "shell/deckcore_binding.h"
#include "shell/engine_texts.h"
#include "shell/folders.h"

namespace turnova {

namespace {

bool databaseOpen = false;

template <typename Fn>
Fn* boundExport(const char* name) {
  return reinterpret_cast<Fn*>(resolveDeckcoreExport(name));
}

int flag(bool on) { return on ? -1 : 0; }

class DeckcoreFolderExports final : public EngineFolderExports {
 public:
  int tc_init(const QString& databasePath, const QString& genreListPath) override {
    static auto* fn = boundExport<int(const char16_t*, int, const char16_t*, int)>("tc_init");
    const std::u16string db = databasePath.toStdU16String(), genres = genreListPath.toStdU16String();
    return fn(db.c_str(), static_cast<int>(db.size()), genres.c_str(), static_cast<int>(genres.size()));
  }
  void tc_destroy() override {
    static auto* fn = boundExport<void()>("tc_destroy");
    fn();
  }
  void* tc_getFolder(const QString& path, bool background, bool firstInQueue, bool refresh) override {
    static auto* fn = boundExport<void*(const char16_t*, int, int, int, int)>("tc_getFolder");
    const std::u16string p = path.toStdU16String();
    return fn(p.c_str(), static_cast<int>(p.size()), flag(background), flag(firstInQueue), flag(refresh));
  }
  int tcf_getNbTags(void* folder) override {
    static auto* fn = boundExport<int(void*)>("tcf_getNbTags");
    return fn(folder);
  }
  void* tcf_getTag(void* folder, int index) override {
    static auto* fn = boundExport<void*(void*, int)>("tcf_getTag");
    return fn(folder, index);
  }
  int tcf_getNbFolders(void* folder) override {
    static auto* fn = boundExport<int(void*)>("tcf_getNbFolders");
    return fn(folder);
  }
  QString tcf_getFolder(void* folder, int index) override {
    static auto* fn = boundExport<const char*(void*, int, int*)>("tcf_getFolder");
    int length = 0;
    const char* text = fn(folder, index, &length);
    return getEngineString(text, length, false);
  }
  int tcf_getNbFiles(void* folder) override {
    static auto* fn = boundExport<int(void*)>("tcf_getNbFiles");
    return fn(folder);
  }
  QString tcf_getFile(void* folder, int index) override {
    static auto* fn = boundExport<const char*(void*, int, int*)>("tcf_getFile");
    int length = 0;
    const char* text = fn(folder, index, &length);
    return getEngineString(text, length, false);
  }
  double tcf_getProgress(void* folder) override {
    static auto* fn = boundExport<double(void*)>("tcf_getProgress");
    return fn(folder);
  }
};

// Never destroyed: the tag cache closes the engine's from its own destructor, at exit too.
std::unique_ptr<EngineFolderExports>& installed() {
  static auto* exports = new std::unique_ptr<EngineFolderExports>;
  return *exports;
}

}  // namespace

EngineFolderExports& engineFolderExports() {
  auto& e = installed();
  if (!e) e = std::make_unique<DeckcoreFolderExports>();
  return *e;
}

void setEngineFolderExports(std::unique_ptr<EngineFolderExports> exports) { installed() = std::move(exports); }

void InitTagDatabase() {
  if (databaseOpen) return;
  engineFolderExports().tc_init(userSettingsDir + QStringLiteral("/tagcache2.db"),
                                programFolder + QStringLiteral("/ID3genre.txt"));
  databaseOpen = true;
}

void CloseTagDatabase() {
  if (!databaseOpen) return;
  engineFolderExports().tc_destroy();
  databaseOpen = false;
}

bool tagDatabaseOpen() { return databaseOpen; }

QString StringFromPtr(const char* bytes) {
  if (!bytes) return {};
  const size_t length = std::strlen(bytes);
  return length == 0 ? QString() : decodeAnsiText(QByteArrayView(bytes, static_cast<qsizetype>(length)));
}

}  // namespace turnova
