#pragma once
// An audio CD in a drive, or a disc image (.cue/.bin, .toc, .nrg) opened the same way: its
// table of contents and raw CDDA sector reads (2352 bytes, 588 stereo 16-bit frames,
// little-endian). Relied on by the audio decoder's CD back end and the library's CD lookups.
#include <cstdint>
#include <string>

typedef struct _CdIo CdIo_t;

namespace tnv::platform {

class CdDrive {
 public:
  static constexpr int kSectorBytes = 2352;
  static constexpr int kFramesPerSector = 588;

  CdDrive() = default;
  ~CdDrive() { close(); }
  CdDrive(const CdDrive&) = delete;
  CdDrive& operator=(const CdDrive&) = delete;

  // A device path (/dev/sr0) or an image file. False when neither opens or no disc is in.
  bool open(const std::string& deviceOrImage);
  void close();
  bool isOpen() const { return cdio_ != nullptr; }

  int firstTrack() const;
  int lastTrack() const;
  bool isAudioTrack(int track) const;
  // Logical sector of the track's first sector, and of the first sector after it (the next
  // track's start or the lead-out); -1 for a track the disc does not have.
  int32_t trackStart(int track) const;
  int32_t trackEnd(int track) const;

  // Reads count raw audio sectors from lsn on; false when the drive reports an error.
  bool readSectors(int32_t lsn, void* out, uint32_t count) const;

  // Logical sector of the lead-out (the end of the last track); -1 when unknown.
  int32_t leadOut() const;

  // CD-TEXT as the drive replies to READ TOC format 5: a 4-byte header whose first two bytes
  // (big-endian) count the bytes after them, then the 18-byte packs. cdTextLength asks for
  // the header alone and answers header length + 2, or -1 when the drive refuses (images and
  // drives without MMC commands always do); readCdText then reads that many bytes.
  int cdTextLength() const;
  bool readCdText(int length, std::string* reply) const;

 private:
  CdIo_t* cdio_ = nullptr;
};

}  // namespace tnv::platform
