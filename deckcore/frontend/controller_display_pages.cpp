// Controller display pages, and the interface's small operations: whether an object acts on the
// mouse, the input box's answer, and the file-drag entry for an outside launcher.
//
// Threads: the window thread only (the controller layer refreshes its outputs there).
#include "frontend/controller_display_pages.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/loading/waveform_store.h"
#include "audio/player/player.h"
#include "audio/video/video_player_avcodec.h"
#include "deckcore/frontend.h"
#include "devices/hid_device.h"
#include "devices/hid_display.h"
#include "devices/hid_object.h"
#include "drawing/deck_view.h"
#include "frontend/front_end_neighbours.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "library/tags/id3_tag.h"
#include "platform/window/gui_thread.h"
#include "skin/skin_object.h"
#include "utils/imaging/picture.h"
#include "utils/text.h"

namespace deckcore {
namespace {

// Cuts data into chunks of `size` bytes, one report each: the header bytes set by `head`, the
// chunk from byte `at`. The report is cleared once, so bytes after a shorter last chunk keep the
// previous chunk's values (the controllers ignore them).
template <typename Head>
std::vector<ControllerReport> chunked(const std::vector<std::uint8_t>& data, std::size_t size, std::size_t at,
                                      Head head) {
  std::vector<ControllerReport> reports;
  ControllerReport report{};
  const std::size_t n = (data.size() + size - 1) / size;
  for (std::size_t k = 1; k <= n; ++k) {
    head(report, static_cast<int>(k), static_cast<int>(n));
    const std::size_t from = (k - 1) * size, count = std::min(size, data.size() - from);
    std::memcpy(report.data() + at, data.data() + from, count);
    reports.push_back(report);
  }
  return reports;
}

void coverHead(ControllerReport& r, int k, int n) {
  r[1] = 0x12;
  r[2] = 0x30;
  r[5] = static_cast<std::uint8_t>(k);
  r[6] = static_cast<std::uint8_t>(n);
}

}  // namespace

std::vector<ControllerReport> coverPageReports(const std::uint8_t* jpeg, std::size_t size) {
  if (!jpeg || size == 0) {
    ControllerReport report{};
    coverHead(report, 1, 1);
    return {report};
  }
  size = std::min<std::size_t>(size, 0xFFFF);
  std::vector<std::uint8_t> data{static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size & 0xFF)};
  data.insert(data.end(), jpeg, jpeg + size);
  return chunked(data, 58, 7, coverHead);
}

std::vector<ControllerReport> overviewPageReports(const WaveformStore& store, bool cdj900) {
  const int columns = cdj900 ? 100 : 400, height = cdj900 ? 15 : 26, base = cdj900 ? 0 : 2;
  const int stripes = store.getStripeCount();
  const double most = store.getOverviewMax();
  std::vector<std::uint8_t> data(static_cast<std::size_t>(columns) + 1);
  data[0] = 0x80;
  for (int i = 0; i < columns; ++i) {
    const int stripe = static_cast<int>(static_cast<long long>(stripes) * i / columns);
    // A store without any level yet (maximum 0) shows no bars rather than a division by zero.
    const int h = most > 0 ? std::min(truncInt(store.getOverviewValue(stripe) * (height - 0.5) / most + 1), height) : 0;
    data[static_cast<std::size_t>(i) + 1] = static_cast<std::uint8_t>(std::max(h, 0) * 8 + base);
  }
  return chunked(data, 60, 5, [](ControllerReport& r, int k, int n) {
    r[1] = 0x13;
    r[2] = 0x20;
    r[3] = static_cast<std::uint8_t>(k * 16 + n);
  });
}

void TurnovaSkinInterface::updateSpecialOutput(HIDDevice* device, HIDObject* output, int mappedPlayer, int) {
  updateControllerDisplay(device, output, mappedPlayer);
}

void TurnovaSkinInterface::updateControllerDisplay(HIDDevice* device, HIDObject* output, int player) {
  if (!device || !output || !owner || player < 0 || player >= 4) return;
  TurnovaPlayer* deck = owner->players[player];
  if (!deck || !deck->tag) return;
  const int id = output->valueId;
  if (id != fe::kSongpicture && id != fe::kWaveformcomplete && id != fe::kCuepoint) return;
  int& stamp = output->lastOutput[static_cast<std::size_t>(player)];
  auto send = [&](const std::vector<ControllerReport>& reports) {
    for (const ControllerReport& r : reports) device->writeReport(r.data(), static_cast<int>(r.size()));
  };

  if (id == fe::kSongpicture) {
    std::unique_ptr<Picture> frame;
    const Picture* picture = nullptr;
    int newStamp;
    if (deck->playerKind == 3) {
      if (stamp == 0) return;
      auto* video = dynamic_cast<VideoPlayerAVCodec*>(deck->currentPlayer.load());
      if (video && !video->framePicture().empty()) frame = video->framePicture().resized(80, 80, kFilterBilinear, false);
      picture = frame.get();
      newStamp = 0;
    } else {
      Picture* cover = deck->tag->getCoverPicture(80, 80);
      // The tag and its cover picture make the stamp: another track or cover is sent again.
      const auto key = reinterpret_cast<std::uintptr_t>(deck->tag.get()) * 31u + reinterpret_cast<std::uintptr_t>(cover);
      newStamp = static_cast<int>((key ^ (key >> 31)) & 0x7FFFFFFF) | 1;
      if (stamp == newStamp) return;
      picture = cover;
    }
    stamp = newStamp;
    if (picture && !picture->empty() && picture->height > 0) {
      std::vector<std::uint8_t> jpeg(16000);
      std::size_t size = jpeg.size();
      // A picture that does not encode sends nothing; the stamp keeps it from being tried again.
      if (!picture->saveJpegToMemory(jpeg.data(), &size) || size == 0) return;
      send(coverPageReports(jpeg.data(), size));
    } else {
      send(coverPageReports(nullptr, 0));
    }
    return;
  }

  // Waveform and cue pages: at most once a 10-second period, and again for a new track.
  const int period = static_cast<int>(std::floor(std::max(0.0, now()) / 10000.0));
  const void*& track = displayTracks[output][static_cast<std::size_t>(player)];
  if (stamp == period && track == deck->tag.get()) return;
  Player* engine = deck->currentPlayer.load();
  if (id == fe::kWaveformcomplete) {
    if (!engine) return;
    const bool cdj900 = output->display && (output->display->type == DisplayType::Cdj900 ||
                                            equalsNoCase(output->display->name, "cdj900"));
    send(overviewPageReports(engine->waveformStore(), cdj900));
  } else {
    ControllerReport r{};
    r[1] = 0x14;
    r[3] = 0x11;
    auto byteOf = [](double v) { return static_cast<std::uint8_t>(truncInt(v) & 0xFF); };
    r[6] = byteOf(getValue(fe::kTracklength, "mm", player));
    r[7] = byteOf(getValue(fe::kTracklength, "ss", player));
    r[8] = byteOf(getValue(fe::kTracklength, "ff", player));
    int count = 0;
    for (const CuePointRecord& cue : deck->cuePoints) {
      if (!cue.set || cue.kind != 0) continue;
      if (count == 8) break;
      const long long ms = std::max(0LL, static_cast<long long>(cue.start));
      std::uint8_t* at = r.data() + 9 + 3 * count;
      at[0] = static_cast<std::uint8_t>(ms / 60000);
      at[1] = static_cast<std::uint8_t>((ms / 1000) % 60);
      at[2] = static_cast<std::uint8_t>((ms / 10) % 100);
      ++count;
    }
    r[5] = static_cast<std::uint8_t>(0x80 + count);
    send({r});
  }
  stamp = period;
  track = deck->tag.get();
}

bool TurnovaSkinInterface::isActionObject(SkinObject* object) {
  if (object && object->valueId == fe::kDropbox) return false;
  return SkinInterface::isActionObject(object);
}

void TurnovaSkinInterface::applyInputBoxResult(const std::string& text) { SkinInterface::applyInputBoxResult(text); }

}  // namespace deckcore

// A launcher's entry that drags one file (its command line, a UTF-8 path) out of the program;
// returns 0 once the drag has ended.
DECKCORE_API int WinMain_dragStart(void*, void*, const char* commandLine, int) {
  if (!commandLine || !*commandLine) return 0;
  tnv::platform::ensureGuiApplication();
  deckcore::startFileDrag(commandLine);
  return 0;
}
