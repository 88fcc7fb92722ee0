#pragma once
// An audio CD's table of contents as the CD database knows it: track starts in frames of 1/75 s
// counted from the start of the disc's addressing (a track's logical sector + 150), the real
// lead-out, the CDDB disc id and the query that names the disc. A drive is named by its device
// path (/dev/sr0) or a disc image (.cue/.bin, .toc), which opens the same way.
// User-interface thread only.
#include <QString>

#include <cstdint>
#include <vector>

namespace turnova {

class CCd {
 public:
  static constexpr int kErrorNoDisc = 1;  // the drive or image did not open, or holds no tracks

  struct TocEntry {
    int minutes = 0, seconds = 0, frames = 0;
    int offset = 0;  // in frames; entry n (the lead-out) keeps it too
  };

  // Reads the table of contents of the disc in the drive and computes the disc id; on failure
  // ErrorCode is set and the disc id stays "(unavailable)".
  void Init(const QString& sDrive);
  // The same from starts and a lead-out read elsewhere (frames, 150 for 00:02:00).
  void setTableOfContents(const std::vector<int>& trackOffsets, int leadOut);

  QString DiscID() const { return discId_; }
  int NrOfTracks() const { return static_cast<int>(toc_.empty() ? 0 : toc_.size() - 1); }
  int ErrorCode() const { return errorCode_; }
  // "cddb query <disc id> <n> <offsets> <disc length in seconds>"; empty without tracks.
  QString QueryString() const;
  QString drive() const { return drive_; }
  int totalPlayingTime() const { return totalSeconds_; }  // whole seconds, first track to lead-out
  const std::vector<TocEntry>& tableOfContents() const { return toc_; }

 private:
  QString drive_;
  QString discId_ = QStringLiteral("(unavailable)");
  int errorCode_ = 0;
  int totalSeconds_ = 0;
  std::vector<TocEntry> toc_;  // entries 0 .. n - 1 the tracks, entry n the lead-out
};

}  // namespace turnova
