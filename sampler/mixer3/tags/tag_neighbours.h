#pragma once
// The main program's own Ogg, FLAC and WMA tag readers and writers, which the tag dispatch
// calls by these names. Their issue has not landed: the readers read nothing and answer false,
// the writers write nothing and answer false (so a tag stays changed), until that issue fills
// these bodies in its own units.
// User-interface thread only.
#include <QString>

namespace turnova {

class CID3v2Tag;

bool readOggTag(const QString& path, CID3v2Tag& tag);
bool writeOggTag(CID3v2Tag& tag);
bool readFlacTag(const QString& path, CID3v2Tag& tag);
bool writeFlacTag(CID3v2Tag& tag);
bool readWmaTag(const QString& path, CID3v2Tag& tag);

}  // namespace turnova
