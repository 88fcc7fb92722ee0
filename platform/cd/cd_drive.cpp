#include "platform/cd/cd_drive.h"

#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <cdio/mmc.h>

#include <sys/stat.h>

#include <mutex>

namespace tnv::platform {

namespace {

// libcdio's own handler ends the process on any error it reports (a read that fails, a folder
// taken for an image): a missing disc or an unreadable image is told by the open result instead.
void ignoreCdioMessage(cdio_log_level_t, const char*) {}

}  // namespace

bool CdDrive::open(const std::string& deviceOrImage) {
  close();
  static std::once_flag quiet;
  std::call_once(quiet, [] { cdio_log_set_handler(ignoreCdioMessage); });
  // A drive is a block device and an image a regular file; anything else (a folder, a FIFO that
  // would hold the reader) is no disc.
  struct stat info {};
  if (::stat(deviceOrImage.c_str(), &info) != 0 || !(S_ISBLK(info.st_mode) || S_ISREG(info.st_mode))) return false;
  cdio_ = cdio_open(deviceOrImage.c_str(), DRIVER_UNKNOWN);
  if (cdio_ && (cdio_get_num_tracks(cdio_) == CDIO_INVALID_TRACK || cdio_get_num_tracks(cdio_) == 0))
    close();
  return cdio_ != nullptr;
}

void CdDrive::close() {
  if (cdio_) cdio_destroy(cdio_);
  cdio_ = nullptr;
}

int CdDrive::firstTrack() const { return cdio_ ? cdio_get_first_track_num(cdio_) : 0; }

int CdDrive::lastTrack() const {
  return cdio_ ? cdio_get_first_track_num(cdio_) + cdio_get_num_tracks(cdio_) - 1 : -1;
}

bool CdDrive::isAudioTrack(int track) const {
  return trackStart(track) >= 0 && cdio_get_track_format(cdio_, track_t(track)) == TRACK_FORMAT_AUDIO;
}

int32_t CdDrive::trackStart(int track) const {
  if (!cdio_ || track < firstTrack() || track > lastTrack()) return -1;
  const lsn_t lsn = cdio_get_track_lsn(cdio_, track_t(track));
  return lsn == CDIO_INVALID_LSN ? -1 : int32_t(lsn);
}

int32_t CdDrive::trackEnd(int track) const {
  if (trackStart(track) < 0) return -1;
  const track_t next = track == lastTrack() ? track_t(CDIO_CDROM_LEADOUT_TRACK) : track_t(track + 1);
  const lsn_t lsn = cdio_get_track_lsn(cdio_, next);
  return lsn == CDIO_INVALID_LSN ? -1 : int32_t(lsn);
}

bool CdDrive::readSectors(int32_t lsn, void* out, uint32_t count) const {
  return cdio_ && cdio_read_audio_sectors(cdio_, out, lsn, count) == DRIVER_OP_SUCCESS;
}

int32_t CdDrive::leadOut() const {
  if (!cdio_) return -1;
  const lsn_t lsn = cdio_get_track_lsn(cdio_, track_t(CDIO_CDROM_LEADOUT_TRACK));
  return lsn == CDIO_INVALID_LSN ? -1 : int32_t(lsn);
}

namespace {

// READ TOC format 5 (CD-TEXT) with an allocation length of `length` bytes.
bool readTocCdText(CdIo_t* cdio, unsigned char* out, unsigned length) {
  mmc_cdb_t cdb = {{0}};
  CDIO_MMC_SET_COMMAND(cdb.field, CDIO_MMC_GPCMD_READ_TOC);
  cdb.field[2] = 5;
  CDIO_MMC_SET_READ_LENGTH16(cdb.field, length);
  return mmc_run_cmd(cdio, 0, &cdb, SCSI_MMC_DATA_READ, length, out) == DRIVER_OP_SUCCESS;
}

}  // namespace

int CdDrive::cdTextLength() const {
  unsigned char header[4] = {};
  if (!cdio_ || !readTocCdText(cdio_, header, sizeof header)) return -1;
  return ((header[0] << 8) | header[1]) + 2;
}

bool CdDrive::readCdText(int length, std::string* reply) const {
  reply->clear();
  if (!cdio_ || length < 4 || length > 0xffff) return false;
  std::string buffer(size_t(length), '\0');
  if (!readTocCdText(cdio_, reinterpret_cast<unsigned char*>(buffer.data()), unsigned(length))) return false;
  reply->swap(buffer);
  return true;
}

}  // namespace tnv::platform
