/*
 * Turns a drive or disc image into the CDDB view of an audio disc: track starts, disc id and query
 * line. Init reads sector positions from the drive, shifts them into disc addressing and hands
 * them to setTableOfContents, which does the computing and can also be called directly. The list
 * it builds ends with the lead-out, so loops over tracks stop one entry early.
 */
#include "tags/audio_cd.h"

#include <QFile>

#include "platform/cd/cd_drive.h"

namespace turnova {

namespace {

constexpr int kLeadInFrames = 150;  // logical sector 0 lies at 00:02:00

// Frame 204770 is second 2730 with 20 frames over, so it becomes 45:30:20.
CCd::TocEntry entryAt(int offset) {
  CCd::TocEntry e;
  e.offset = offset;
  e.frames = offset % 75;
  e.seconds = (offset / 75) % 60;
  e.minutes = offset / 75 / 60;
  return e;
}

int wholeSeconds(const CCd::TocEntry& e) { return e.minutes * 60 + e.seconds; }

int digitSum(int n) {
  int sum = 0;
  for (; n > 0; n /= 10) sum += n % 10;
  return sum;
}

}  // namespace

void CCd::Init(const QString& sDrive) {
  errorCode_ = 0;
  drive_ = sDrive;
  toc_.clear();
  discId_ = QStringLiteral("(unavailable)");
  tnv::platform::CdDrive cd;
  if (!cd.open(QFile::encodeName(sDrive).toStdString())) {
    errorCode_ = kErrorNoDisc;
    return;
  }
  std::vector<int> offsets;
  for (int track = cd.firstTrack(); track <= cd.lastTrack(); ++track) {
    const int start = cd.trackStart(track);
    if (start < 0) {
      errorCode_ = kErrorNoDisc;
      return;
    }
    offsets.push_back(start + kLeadInFrames);
  }
  const int leadOut = cd.trackEnd(cd.lastTrack());
  // A disc whose last track number lies below its first leaves offsets empty and ends here too.
  if (offsets.empty() || leadOut < 0) {
    errorCode_ = kErrorNoDisc;
    return;
  }
  setTableOfContents(offsets, leadOut + kLeadInFrames);
}

void CCd::setTableOfContents(const std::vector<int>& trackOffsets, int leadOut) {
  toc_.clear();
  for (int offset : trackOffsets) toc_.push_back(entryAt(offset));
  if (toc_.empty()) return;
  toc_.push_back(entryAt(leadOut));
  // Each end is cut to whole seconds before subtracting, as the disc id requires; dividing the
  // frame difference by 75 could give another result.
  totalSeconds_ = wholeSeconds(toc_.back()) - wholeSeconds(toc_.front());
  int checksum = 0;
  for (size_t i = 0; i + 1 < toc_.size(); ++i) checksum += digitSum(wholeSeconds(toc_[i]));
  // Starts 150, 300 and 525 lie at seconds 2, 4 and 7, sum 13; with the lead-out at 825 the id is
  // 0d, 0009, 03.
  discId_ = QStringLiteral("%1%2%3")
                .arg(checksum % 255, 2, 16, QLatin1Char('0'))
                .arg(totalSeconds_, 4, 16, QLatin1Char('0'))
                .arg(NrOfTracks(), 2, 16, QLatin1Char('0'))
                .toLower();
}

QString CCd::QueryString() const {
  if (NrOfTracks() == 0) return {};
  QString q = QStringLiteral("cddb query ") + discId_ + u' ' + QString::number(NrOfTracks());
  for (size_t i = 0; i + 1 < toc_.size(); ++i) q += u' ' + QString::number(toc_[i].offset);
  return q + u' ' + QString::number(wholeSeconds(toc_.back()));
}

}  // namespace turnova
