#pragma once
// Tags of WMA files, read (never written) by the program's own walk over the objects of the
// ASF header: the content-description strings and the extended attributes become a list of
// names and values, and the WM/... attributes become the tag's frames. Typed attribute values
// (words, double words, quad words, booleans) are held as decimal text.
// User-interface thread only.
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace turnova {

class CID3v2Tag;

struct AsfAttributeList {
  QString path;
  std::uint64_t fileLength = 0;
  std::uint32_t maxBitrate = 0;  // bits a second, from the File Properties Object
  std::vector<std::string> names;
  std::vector<std::string> values;  // UTF-8 text, or the raw bytes of a byte array
};

// Walks the header; false on a read error (the attributes met before it stay in the list).
// A file that is no ASF file gives true and no attributes.
bool readAsfAttributes(const QString& path, AsfAttributeList& list);
// The value of the attribute of that name (letter case ignored), else empty.
std::string getWmaAttribute(const AsfAttributeList& list, const std::string& name);
// True when both WM/TITLE and WM/AUTHOR were set.
bool wmaAttributesToTag(const AsfAttributeList& list, CID3v2Tag& tag);
// True when the tag got both a title and an artist from the file.
bool readWmaTag(const QString& path, CID3v2Tag& tag);

}  // namespace turnova
