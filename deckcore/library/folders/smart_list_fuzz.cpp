// Any bytes as a smart list's rule file (lists are shared and downloaded): the rules compile to
// statements SQLite accepts whose placeholders the bound values cover, and the list and one of
// its groups fill from a tag cache holding a few tracks.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "library/cache/sql_database.h"
#include "library/cache/tag_cache.h"
#include "library/folders/smart_list_query.h"
#include "library/folders/tag_cache_directory.h"
#include "tests/support/fuzz_tag_cache.h"
#include "utils/files.h"

namespace {

// The statement prepares and binds from the values alone (both statements share them).
void checkStatement(sqlite3* db, const std::string& sql, size_t values) {
  if (sql.empty()) return;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &statement, nullptr) != SQLITE_OK || !statement)
    __builtin_trap();
  if (size_t(sqlite3_bind_parameter_count(statement)) > values) __builtin_trap();
  sqlite3_finalize(statement);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tnv::fuzz::FuzzLibrary library;
  const std::string_view rules(reinterpret_cast<const char*>(data), size);
  const deckcore::SmartListQuery query = deckcore::compileSmartList(rules, "House", std::time(nullptr));
  sqlite3* db = library.cache->mainDatabase()->connection();
  checkStatement(db, query.listing, query.values.size());
  checkStatement(db, query.groups, query.values.size());

  const std::string list = library.dir + "/lists/fuzz.spl";
  if (!deckcore::writeFileAtomically(list, rules)) return 0;
  for (const std::string& path : {list, list + "/House/"}) {
    deckcore::TagCacheDirectory folder(path, library.cache->mainDatabase(), library.cache.get(), false, false, 0);
    for (int i = 0; i < folder.getNbTags(); ++i) (void)folder.getTag(i);
    for (int i = 0; i < folder.getNbFolders(); ++i) (void)folder.getFolder(i);
  }
  return 0;
}
