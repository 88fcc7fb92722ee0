/*
 * Burns one audio track: write() starts libburn, grabs a drive, checks its disc, sets up disc,
 * session and track, and starts the recording. From then on libburn pulls the sound through
 * readSector(), which takes blocks from the caller's source, while followWrite() polls the drive
 * on the calling thread and turns its state into progress.
 */
#include "platform/burn/audio_cd_writer.h"

#include <libburn/libburn.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace tnv::burn {

// libburn declares itself inside a C++ namespace of its own.
using namespace ::burn;

double progressFor(const DriveState& state, double previous) {
  double p = previous;
  // Sector 300 of 400 gives 0.8 * 0.75 = 0.6. While the size is still zero there is nothing to
  // divide by, and the previous value stays.
  if (state.phase == DriveState::kWriting && state.sectors > 0)
    p = 0.8 * static_cast<double>(std::clamp<int64_t>(state.sector, 0, state.sectors)) / state.sectors;
  else if (state.phase == DriveState::kClosing)
    p = 0.9;
  return std::max(p, previous);
}

void followWrite(const std::function<DriveState()>& look, const std::function<void()>& pause,
                 std::atomic<double>& progress) {
  // The drive leaves idle as soon as the write is asked for, so idle means it is over.
  for (DriveState state = look(); state.phase != DriveState::kIdle; state = look()) {
    // The load and the store are separate steps, so no other thread may write progress during the
    // recording.
    progress.store(progressFor(state, progress.load()));
    pause();
  }
}

namespace {

DriveState lookAt(burn_drive* drive) {
  burn_progress p{};
  DriveState s;
  switch (burn_drive_get_status(drive, &p)) {
    case BURN_DRIVE_IDLE: s.phase = DriveState::kIdle; break;
    case BURN_DRIVE_SPAWNING:
    case BURN_DRIVE_GRABBING: s.phase = DriveState::kStarting; break;
    case BURN_DRIVE_WRITING_LEADOUT:
    case BURN_DRIVE_CLOSING_TRACK:
    case BURN_DRIVE_CLOSING_SESSION: s.phase = DriveState::kClosing; break;
    default: s.phase = DriveState::kWriting; break;
  }
  s.sector = p.sector;
  s.sectors = p.sectors;
  return s;
}

// libburn reads one sector a call; a source that runs dry early is padded with silence, so the
// track keeps the size announced for it.
struct SourceFeed {
  RedBookBlockSource* source;
  off_t size;
  off_t delivered = 0;
};

int readSector(burn_source* bs, unsigned char* buffer, int size) {
  auto* feed = static_cast<SourceFeed*>(bs->data);
  int done = 0;
  while (done < size && feed->delivered < feed->size) {
    uint8_t block[kRedBookBlockBytes];
    const int want = std::min<int>(size - done, kRedBookBlockBytes);
    // A rest shorter than a block becomes silence without asking the source, since nextBlock()
    // hands out whole blocks only: a request for 3000 bytes gives one block of 2352 and 648 zero
    // bytes.
    if (want < kRedBookBlockBytes || !feed->source->nextBlock(block)) std::memset(block, 0, sizeof block);
    std::memcpy(buffer + done, block, static_cast<size_t>(want));
    done += want;
    feed->delivered += want;
  }
  return done;
}

off_t sourceSize(burn_source* bs) { return static_cast<SourceFeed*>(bs->data)->size; }
// Reports success but changes nothing, so the track keeps the size that sourceSize() tells.
int keepSize(burn_source*, off_t) { return 1; }
void noData(burn_source*) {}

bool isWritableCd(burn_drive* drive) {
  const burn_disc_status status = burn_disc_get_status(drive);
  if (status != BURN_DISC_BLANK && status != BURN_DISC_APPENDABLE) return false;
  int profile = 0;
  // Blank DVDs pass the status test too; only the profile tells them from CDs.
  char name[80] = {};
  burn_disc_get_profile(drive, &profile, name);
  return profile == 0x09 || profile == 0x0a;  // CD-R, CD-RW
}

}  // namespace

int32_t AudioCdWriter::write(RedBookBlockSource& source, int64_t blocks, std::atomic<double>& progress) {
  if (!burn_initialize()) return kNoBurnLibrary;
  burn_drive_info* drives = nullptr;
  unsigned int count = 0;
  // The scan runs in the background and answers 0 until it is finished.
  int scanned;
  while ((scanned = burn_drive_scan(&drives, &count)) == 0) ::usleep(100000);
  if (scanned < 0) {
    burn_finish();
    return kNoDriveList;
  }
  burn_drive* drive = nullptr;
  for (unsigned int i = 0; i < count && !drive; ++i)
    if (burn_drive_grab(drives[i].drive, 1) > 0) drive = drives[i].drive;
  int32_t result = kNoDrive;
  if (drive) {
    result = kNoWritableCd;
    if (isWritableCd(drive)) {
      SourceFeed feed{&source, static_cast<off_t>(blocks) * kRedBookBlockBytes};
      burn_source bs{};
      // This count stands for write() itself. The track adds and drops its own, so the count never
      // reaches zero and libburn does not try to free an object on the stack.
      bs.refcount = 1;
      bs.read = readSector;
      bs.get_size = sourceSize;
      bs.set_size = keepSize;
      bs.free_data = noData;
      bs.data = &feed;
      burn_disc* disc = burn_disc_create();
      burn_session* session = burn_session_create();
      burn_track* track = burn_track_create();
      burn_disc_add_session(disc, session, BURN_POS_END);
      burn_track_define_data(track, 0, 0, 1, BURN_AUDIO);
      result = kTrackRefused;
      if (burn_track_set_source(track, &bs) == BURN_SOURCE_OK && burn_session_add_track(session, track, BURN_POS_END)) {
        burn_write_opts* opts = burn_write_opts_new(drive);
        burn_write_opts_set_simulate(opts, options_.simulate ? 1 : 0);
        burn_write_opts_set_underrun_proof(opts, 1);
        char reasons[BURN_REASONS_LEN] = {};
        if (burn_write_opts_auto_write_type(opts, disc, reasons, 0) == BURN_WRITE_NONE) {
          result = kTrackRefused;
        } else {
          // Returns while the recording goes on in libburn's own thread, so feed, bs and opts must
          // outlive the followWrite() call below.
          burn_disc_write(opts, disc);
          followWrite([drive] { return lookAt(drive); }, [] { ::usleep(100000); }, progress);
          // An idle drive says only that the write is over, not that it went well.
          result = burn_drive_wrote_well(drive) ? kWriteDone : kWriteFailed;
          if (result == kWriteDone) progress.store(1.0);
        }
        burn_write_opts_free(opts);
      }
      burn_track_free(track);
      burn_session_free(session);
      burn_disc_free(disc);
    }
    // Also reached when the disc was refused, so with eject set an unsuitable disc comes out as
    // well.
    burn_drive_release(drive, options_.eject ? 1 : 0);
  }
  burn_drive_info_free(drives);
  burn_finish();
  return result;
}

}  // namespace tnv::burn
