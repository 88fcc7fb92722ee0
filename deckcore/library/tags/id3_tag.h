#pragma once
// The engine's one tag model. Every taggable file (MP3, WAV, AIFF, APE, FLAC, Ogg, MP4, WMA,
// cue sheets, CD tracks, audio in zips) is held as an ordered list of ID3v2-style frames, so the
// rest of the engine asks for "TIT2" or "TBPM" whatever the file is.
//
// Threads: a tag is changed by one thread at a time, read by none meanwhile; threads may read one
// tag at once (its text decoded and its bit rate kept once, under locks). Tags are created and
// destroyed on many threads, seen by liveTagCount. Genres: a snapshot, replaced whole.
//
// Text: decoded text handed out is UTF-8. Encoding byte 0 is Windows-1252 (never the locale),
// 1 UTF-16 with a byte-order mark, 2 UTF-16 big-endian without one, 3 UTF-8.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace deckcore {

class Picture;
class ByteSource;

class CID3Frame {
 public:
  CID3Frame() = default;
  CID3Frame(std::string frameId, std::string frameData, std::string header = {})
      : id(std::move(frameId)), data(std::move(frameData)), additionalHeader(std::move(header)) {}
  virtual ~CID3Frame() = default;

  // Decoded UTF-8 text for T*, W* and C* frames (kept in `text`), the raw data otherwise.
  // Valid until the frame changes or dies.
  const std::string& getText();

  std::string id;                // four characters for every stored frame
  std::string data;              // content after the additional header
  std::string text;              // cache of the decoded text; emptied when data is replaced
  std::string additionalHeader;  // T*/W*: encoding byte; COMM: encoding, language, description
  uint16_t flags = 0;            // the two frame-header flag bytes, first byte high
  bool incomplete = false;       // the value was cut when the tag cache stored it
};

struct ReplayGain {
  float trackGain = 0;
  float albumGain = 0;
  float peak = 0;
};

class CID3v2Tag {
 public:
  CID3v2Tag();
  virtual ~CID3v2Tag();
  CID3v2Tag(const CID3v2Tag&) = delete;
  CID3v2Tag& operator=(const CID3v2Tag&) = delete;

  // Frame list. Every reader starts with clear(): frames gone, times 0, changed false.
  void clear();
  int getFrameCount() const { return static_cast<int>(frames.size()); }
  CID3Frame* getFrameAt(int i) const { return frames[static_cast<size_t>(i)].get(); }
  void removeFrameAt(int i);
  void addFrame(std::unique_ptr<CID3Frame> frame);
  CID3Frame* findFrameObject(std::string_view id, int n = 0) const;

  // The n-th frame with exactly this id: its raw data, or its decoded text; null when absent.
  const std::string* findFrame(std::string_view id, bool raw, int n = 0);
  std::string getFrameText(std::string_view id);
  // Sets, replaces or (null/empty value) removes the first frame with the id. `encoding` is the
  // encoding of the caller's value: 3 (UTF-8) from most callers, 0 (8-bit) from the WAV reader.
  // The comment frame meant by "COMM" is the one with an empty description (commentFrameIndex).
  void setFrame(std::string_view id, const std::string* value, int encoding);
  void setFrame(std::string_view id, const std::string& value, int encoding) {
    setFrame(id, &value, encoding);
  }
  // The frame the comment is read from and written to: the first COMM with an empty
  // description, else the first whose description is not iTunes' own; -1 when none.
  int commentFrameIndex();

  // ID3v2 in MP3 files.
  bool readMp3(const std::string& path);
  bool parseFrames(int size, const uint8_t* bytes);
  // Reads a whole tag (header included) from bytes; what readMp3 does after reading the file.
  bool parseTag(const uint8_t* bytes, size_t length);
  bool writeMp3(const std::string& path);

  // Typed values.
  double getBpmNumber();
  void setBpmNumber(double bpm);
  int getYearNumber();
  std::string getYearText(bool asStored);
  int getRatingByte();
  void setRatingByte(int rating);
  std::string getCommentText();
  void setUserText(std::string_view description, std::string_view value);
  std::string getUserText(std::string_view description);
  void addTimingEvent(uint32_t timeMs, uint8_t type);
  void removeTimingEvent(uint32_t timeMs, uint8_t type);
  int64_t getTimingEvent(uint8_t type, int n);
  void setReplayGain(float peak, float trackGain, float albumGain);
  ReplayGain getReplayGain();
  std::string findTraktorChunk(std::string_view chunkId);
  void storeTraktorPriv(std::string_view payload);
  std::string findGeobObject(std::string_view description);
  float getBitrate();

  // By file type.
  bool readFromFile(const std::string& path);
  // A tag marked incomplete gets the file's other frames back first (mergeFileFrames).
  bool writeToFile(const std::string& path);
  // True for the formats writeToFile writes tags into (MP3, Ogg, FLAC, WAV, MP4); AIFF, APE and
  // WMA files keep none here.
  static bool writesTagsTo(const std::string& path);
  void mergeFileFrames(const std::string& path);
  void ensureComplete();
  void fillFromFileName(const std::string& path);

  // Stored XML form.
  std::string toXml();
  void fromXml(const std::string& text);

  // Chunk formats.
  bool readWav(const std::string& path);
  bool writeWav(const std::string& path);
  bool readAiff(const std::string& path);
  bool readApe(const std::string& path);
  // The same readers over any bytes (a file's or a buffer's).
  bool readWavFrom(ByteSource& source);
  bool readAiffFrom(ByteSource& source);
  bool readApeFrom(ByteSource& source);

  // MP4 atoms, ASF attributes, and the first audio member of a zip archive.
  bool readWMA(const std::string& path);
  bool readM4A(const std::string& path);
  bool writeM4A(const std::string& path);
  bool readZip(const std::string& path);

  // The cover fitted into maxWidth x maxHeight (a side below 1: its own size), owned by the
  // tag; null when the track has none. Scaled copies are kept for later calls.
  Picture* getCoverPicture(int maxWidth, int maxHeight);
  // Stores an APIC frame that links to a picture on the web.
  void setPictureLink(std::string_view description, std::string_view url, uint8_t pictureType);

  uint8_t headerFlags = 0;
  int32_t tagSize = 0;
  std::vector<std::unique_ptr<CID3Frame>> frames;
  int32_t version = 3;
  std::vector<std::unique_ptr<Picture>> pictures;
  std::string pictureBuffer;
  int32_t coverWidth = 0;  // the cover's own size, once decoded
  int32_t coverHeight = 0;
  float bitrate = 0;
  bool bitrateKnown = false;
  std::string path;
  int64_t modifiedTime = 0;
  int64_t createdTime = 0;
  int64_t fileSize = 0;  // bytes; files of 4 GiB and more are common for video
  // The file's own size on disk when this tag was read or listed (-1: not known). Its time
  // counts in seconds, so this is what tells a file that was still being written when read.
  int64_t sizeWhenRead = -1;
  int64_t lastPlayed = 0;
  int32_t playCount = 0;
  bool changed = false;
  bool incomplete = false;

  // Set by a reader that learned the file's times while it had the file open, so the dispatch
  // does not ask the file system twice.
  bool fileFactsRead = false;
};

// Number of CID3v2Tag objects alive.
extern std::atomic<int32_t> liveTagCount;
// Number of tags read from their files (readFromFile calls), for tests that prove a listing
// came from the tag cache alone.
extern std::atomic<int64_t> tagFileReadCount;

// Frames the tag cache stores in its database: text (T*), links (W*), COMM, POPM and PCNT.
bool isStorableFrameId(std::string_view id);

// ID3v2.2 three-character id to its four-character form.
std::string mapID3v22FrameId(std::string_view id);
// Position of the next FF 00 pair at or after offset, or -1.
int findUnsyncPair(int offset, const uint8_t* bytes, int length);

// The ID3v1 genre names by number. loadGenreList replaces the list; the path is tried as given,
// then by a case-insensitive look in its folder.
void loadGenreList(const std::string& path);
std::shared_ptr<const std::vector<std::string>> id3GenreList();

// Cue-sheet header: performer, title and the length of the audio file it names.
bool readCueSheetTag(CID3v2Tag& tag, const std::string& path);

}  // namespace deckcore
