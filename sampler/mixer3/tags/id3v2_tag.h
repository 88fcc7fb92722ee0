#pragma once
// CID3v2Tag: the main program's tag of one track, read and written by four-letter ID3v2 frame id
// whatever the file's format. It works in one of two modes:
//  - engine mode: a view on a tag record of the engine's tag cache; every frame read and write
//    goes through the engine's tag exports (engineTagExports(), replaceable by tests);
//  - own mode: a list of CID3Frame filled by the main program's own readers (ID3v2, ID3v1, RIFF
//    and the file name) and written back by its own writers (tags/tag_files.h).
// Frame bytes stay byte strings (one char a byte) in AddHeader and Data; text is decoded only in
// getFrameID3v2 and encoded only in setFrameID3v2. Program text is UTF-8.
// User-interface thread only.
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace turnova {

class CPicture;

class CID3Frame {
 public:
  std::string id;              // four letters, such as TIT2, COMM, TXXX, POPM, ETCO, APIC
  std::uint16_t Flags = 0;     // the two flag bytes, first byte high
  std::string AddHeader;       // bytes in front of the value (encoding byte, language, description)
  std::string Data;            // the value's bytes

  std::unique_ptr<CID3Frame> Clone() const { return std::make_unique<CID3Frame>(*this); }
};

// The engine's tag exports as the tag object calls them; texts out are the engine's bytes
// (UTF-8 text for frames whose id begins with T, W or C, raw bytes for the others).
class EngineTagExports {
 public:
  virtual ~EngineTagExports() = default;
  virtual void* tc_getTag(const QString& path) = 0;
  virtual QString tct_getFileName(void* tag) = 0;
  virtual std::string tct_getFrame(void* tag, const std::string& id) = 0;
  virtual void tct_setFrame(void* tag, const std::string& id, const QString& value) = 0;
  virtual std::string tct_getFrameTXXX(void* tag, const std::string& description) = 0;
  virtual std::int64_t tct_getDaysSinceCreation(void* tag) = 0;
  // The file's size as the record learnt it when the engine filled it.
  virtual std::int64_t tct_getFileSize(void* tag) = 0;
  virtual void tct_ensureComplete(void* tag) = 0;
  virtual void tct_writeTag(void* tag) = 0;
};
// The exports of libdeckcore.so, bound by name at first use (an engine without them answers
// "none"); tests put a recording double in place with setEngineTagExports.
EngineTagExports& engineTagExports();
void setEngineTagExports(std::unique_ptr<EngineTagExports> exports);  // null: the engine's again

class CID3v2Tag {
 public:
  CID3v2Tag();
  ~CID3v2Tag();
  // A copy is a full copy, mode included (Clone is the Part's own-mode copy).
  CID3v2Tag(const CID3v2Tag&);
  CID3v2Tag& operator=(const CID3v2Tag&);

  QString file;            // the track's path as the file system has it
  QDateTime CreationDate;  // copied by Clone; nothing fills it
  QDateTime ModifiedDate;  // the file's modification time, set by initTagFromFile
  QDateTime LoadTime;      // when the track was last loaded on a deck
  bool changed = false;    // a frame changed since it was read or written
  std::uint8_t Flags = 0;  // the ID3v2 header's flag byte as read
  bool Flags_ExtendedHeader = false, Flags_Experimental = false, Flags_Footer = false,
       Flags_Unsynchronization = false;
  std::uint32_t size = 0;  // the tag size from the ID3v2 header
  int versionMajor = 0;

  // Flags 0, no frames, file empty, changed false, size 0; mode, pictures and dates stay.
  void clear();
  void clearFrames();
  // Engine mode on the record (the same handle again changes nothing).
  void initFromNewTagPtr(void* engineTag);
  void* engineTagPtr() const { return engineTag_; }
  bool isEngineMode() const { return engineTag_ != nullptr; }
  void ensureComplete();
  // Engine mode: the engine writes the record into its file when it changed. Own mode: nothing.
  void writeByNewTagPtr();
  // Fills the object from the file by its extension (own mode, engine mode for m4a and mp4).
  void initTagFromFile(const QString& path);
  // Whole days since the file's creation (own mode: calendar days since ModifiedDate).
  int getDaysSinceCreation() const;
  // The file's size in bytes, 0 when it is no readable file. Engine mode: the record's, so a
  // listing row costs no file-system call; own mode: read from the file system.
  std::int64_t getFileSize() const;

  int getNbFrames() const { return static_cast<int>(frames_.size()); }
  CID3Frame* getFrame(int position);              // 1 .. getNbFrames(); null outside
  const CID3Frame* getFrame(int position) const;
  void addFrame(std::unique_ptr<CID3Frame> frame);  // changed stays as it is
  void addFrame(const CID3Frame& frame) { addFrame(frame.Clone()); }
  void prepareFrames(int nbFrame);
  // Removes the frame at the position; the last frame moves into its place.
  void removeFrame(int position);

  // The value of the first frame with exactly that id; empty when absent.
  std::string getFrameID3v2(const std::string& frameID, bool preserveTag = false) const;
  // Sets, adds or (empty value) removes the first frame with the id (case ignored). False when
  // the write is refused: an engine record of a format the engine does not write.
  bool setFrameID3v2(const std::string& frameID, const std::string& value, std::uint16_t frameFlags = 0);
  std::string getFrameID3v2_TXXX(const std::string& frameDescription, std::uint16_t* frameFlags = nullptr) const;
  bool setFrameID3v2_TXXX(const std::string& frameDescription, const std::string& value,
                          std::uint16_t frameFlags = 0);

  double getBPM() const;
  void setBPM(double bpm);
  std::string getYear() const;
  int getRating() const;
  void setRating(int rating);
  // The cover fitted into the box, or null; kept (and cached as a JPEG in pictureCacheDir when
  // given) per box size.
  std::shared_ptr<CPicture> getPicture(int maxHeight, int maxWidth, const QString& pictureCacheDir);
  // A new own-mode object with this one's fields and copies of its own frames.
  std::unique_ptr<CID3v2Tag> Clone() const;
  // Inserts a timing event (type, time in ms) into ETCO in time order.
  void addToETCO(std::int64_t time, std::uint8_t EventType);
  // TIT2, TPE1, TALB, TBPM, TCON and TYER joined.
  std::string getSearchString() const;

  // The names the decks, lists and title formats use: frame text by id, where "TXXX:" followed
  // by a description names a user text frame; setFrame adds no frame for an empty value.
  std::string getFrameText(const std::string& id) const;
  void setFrame(const std::string& id, const std::string& value, int encoding = 0);
  std::string getFrameTXXX(const std::string& description) const { return getFrameID3v2_TXXX(description); }
  void setFrameTXXX(const std::string& description, const std::string& value) {
    setFrameID3v2_TXXX(description, value);
  }

 private:
  // Leaves engine mode for own frames read from the file, unless the engine writes this
  // format itself; false when a write to this record must be refused.
  enum class EngineWrite { kEngine, kOwn, kRefused };
  EngineWrite engineWriteRoute(bool cdaWritable);
  int findFrameForWrite(const std::string& frameID) const;

  void* engineTag_ = nullptr;
  // An engine record of an MP3 without an ID3v2 tag: the frames its ID3v1 tag gives, read over
  // the record's (the engine reads no ID3v1).
  std::vector<std::pair<std::string, std::string>> id3v1Frames_;
  std::vector<CID3Frame> frames_;
  std::shared_ptr<CPicture> cachedPicture_;
  int cachedPictureHeight_ = -1;
  int cachedPictureWidth_ = -1;
};

// The lower-cased end of a path, for the extension tests (the path itself keeps its case).
bool pathEndsWithCI(const QString& path, const char* ending);

}  // namespace turnova
