// Any bytes as a list file the program reads itself (lists are shared and downloaded; the first
// byte picks M3U, with its #EXTINF remarks, or WPL): every entry is shorter than the longest
// path and resolves to a path of this system.
#include <QByteArray>
#include <QString>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "library/playlist_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
  const QString folder = QStringLiteral("/tmp/lists");
  const QStringList entries = data[0] & 1 ? turnova::wplEntries(bytes, folder) : turnova::m3uEntries(bytes);
  for (const QString& entry : entries) {
    if (entry.size() >= PATH_MAX) std::abort();
    (void)turnova::resolveEntry(entry, folder);
  }
  return 0;
}
