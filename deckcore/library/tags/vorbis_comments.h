#pragma once
// Vorbis comments (NAME=value entries in UTF-8) and their map onto the tag model, shared by
// FLAC and Ogg Vorbis. The map works through VorbisCommentList, so one mapping serves libFLAC's
// comment block and libvorbis's comment list alike. Names compare without regard to case; the
// vendor string is never touched.
#include <cstddef>
#include <string>
#include <string_view>

namespace deckcore {

class CID3v2Tag;

// One container of comment entries, edited in place.
class VorbisCommentList {
 public:
  virtual ~VorbisCommentList() = default;
  virtual size_t count() const = 0;
  // The entry's bytes: a FLAC entry with its stored length, an Ogg entry up to its first NUL.
  virtual std::string_view entry(size_t i) const = 0;
  virtual bool replace(size_t i, std::string_view entry) = 0;
  virtual bool append(std::string_view entry) = 0;
  virtual void remove(size_t i) = 0;
};

// The value of the first entry named `name`; empty when none.
std::string getVorbisField(const VorbisCommentList& list, std::string_view name);
// Replaces the first entry named `name` by NAME=value, else appends one; later entries of the
// same name stay.
void setVorbisField(VorbisCommentList& list, std::string_view name, std::string_view value);
// Removes every entry named `name`.
void removeVorbisField(VorbisCommentList& list, std::string_view name);
// Stores the decoded text of the tag's first frame `frameId` in the field; an absent or empty
// frame removes the field, so a value cleared in the tag does not come back from the file.
void copyFrameToVorbisField(std::string_view frameId, CID3v2Tag& tag, VorbisCommentList& list,
                            std::string_view name);

// Reads the mapped fields into the tag. `withLength` (Ogg) also maps LENGTH to TLEN; FLAC
// takes its length from the stream itself.
void applyVorbisComments(const VorbisCommentList& list, CID3v2Tag& tag, bool withLength);
// Writes the tag's values into the mapped fields. Numbered series (cue points, beats, loops)
// are written whole: numbers beyond the tag's count are removed.
void fillVorbisComments(CID3v2Tag& tag, VorbisCommentList& list);

// APIC frame data: UTF-8 marker, MIME type, picture type, description, picture bytes.
std::string apicData(std::string_view mime, uint8_t pictureType, std::string_view description,
                     std::string_view picture);

}  // namespace deckcore
