#pragma once
// Tags of FLAC files, read and written by the program's own metadata-block code: the
// VORBIS_COMMENT block holds a Vorbis comment without its Ogg header and framing byte. A write
// replaces the first comment block through a complete copy renamed over the file; every other
// block, padding included, is copied as it is.
// User-interface thread only.
#include <QString>

#include "tags/vorbis_comment.h"

namespace turnova {

class CID3v2Tag;

struct FlacCommentInfo {
  QString path;
  VorbisCommentHeader comment;
};

// True when a VORBIS_COMMENT block was found and parsed (the first that parses).
bool flac_readtag(const QString& path, FlacCommentInfo& info);
// Replaces the file's first VORBIS_COMMENT block with the comment; false, the file as it was,
// when there is none, a block claims more bytes than the file holds or the comment does not
// fit a block's 24-bit length.
bool flac_WriteTag(FlacCommentInfo& info);
// True when the comment was read and the tag then has a title or an artist.
bool readFlacTag(const QString& path, CID3v2Tag& tag);
bool writeFlacTag(CID3v2Tag& tag);

}  // namespace turnova
