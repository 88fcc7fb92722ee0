// Controller display pages through a device that records its output reports, and the small
// operations of the interface.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/loading/waveform_store.h"
#include "audio/video/video_player_avcodec.h"
#include "devices/hid_device.h"
#include "devices/hid_display.h"
#include "devices/hid_object.h"
#include "devices/testing/recording_skin_interface.h"
#include "frontend/controller_display_pages.h"
#include "frontend/deck_test_support.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "library/tags/id3_tag.h"
#include "skin/skin_object.h"
#include "utils/imaging/picture.h"

#include <unistd.h>

namespace deckcore {
namespace {

// Drives the page output of a skin interface over a hand-made HID device and records what arrives.
// The device counts as open and connected, and its report writer copies each report into reports,
// so a test checks bytes or the number of reports after a refresh. The four decks get engines
// whose transport values are plain numbers; load gives a deck a track, and refresh sends one value
// of it through updateSpecialOutput. The outputs are kept between refreshes, because what was sent
// before decides whether a page goes out again.
struct ControllerPages : ::testing::Test {
  ControllerPages() {
    app.settings = &settings;
    for (int n = 0; n < 4; ++n) app.players[n]->currentPlayer = &engines[n];
    device.kind = DeviceKind::Hid;
    device.outputOpen = true;
    device.connected = true;
    device.reportWriter = [this](const std::uint8_t* r, int n) {
      reports.emplace_back(r, r + n);
      return true;
    };
    std::string element;
    std::string none;
    display = std::make_unique<HIDDisplay>(&device, none);
    output = std::make_unique<HIDObject>(&device, element, &surface, ControlKind::Single);
    WaveformStore& store = engines[0].waveformStore();
    // Levels run from 0 to 9 over and over, so the store's maximum is 9 and a column's expected
    // height follows from its stripe number.
    for (int s = 0; s < store.getStripeCount(); ++s) store.setOverviewValue(s, static_cast<float>(s % 10));
  }
  ~ControllerPages() override {
    // The engines are declared after app and so are destroyed before it; without this the decks
    // would be left pointing at destroyed players.
    for (int n = 0; n < 4; ++n) app.players[n]->currentPlayer = nullptr;
  }
  // Each value has an output of its own, as in a controller's description.
  void refresh(int valueId, int player = 0) {
    // The overview goes through output, whose display a test can set; another value gets its
    // output at first use and keeps it in others.
    std::unique_ptr<HIDObject>& o = valueId == fe::kWaveformcomplete ? output : others[valueId];
    if (!o) {
      std::string element;
      o = std::make_unique<HIDObject>(&device, element, &surface, ControlKind::Single);
    }
    o->valueId = valueId;
    surface.updateSpecialOutput(&device, o.get(), player, player);
  }
  // A new tag object counts as a new track, even on a deck that already has one.
  void load(int deck) { app.players[deck]->tag = std::make_shared<CID3v2Tag>(); }

  testing::FakeSurfaceSystem system;
  FrontEndSettings settings;
  Turnova app;
  test::ValuePlayer engines[4];
  TurnovaSkinInterface surface{&app, &system};
  HIDDevice device{&surface};
  std::unique_ptr<HIDDisplay> display;
  std::unique_ptr<HIDObject> output;
  std::map<int, std::unique_ptr<HIDObject>> others;
  std::vector<std::vector<std::uint8_t>> reports;
};

TEST_F(ControllerPages, WaveformPagesByScreenKind) {
  load(0);
  display->type = DisplayType::Cdj900;
  output->display = display.get();
  refresh(fe::kWaveformcomplete);
  // 100 columns and the leading byte at 5 make 101 bytes, which need two chunks of 60.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].size(), 65u);
  EXPECT_EQ(reports[0][1], 0x13);
  EXPECT_EQ(reports[0][2], 0x20);
  // The high half is the report's number from 1, the low half the count: 0x12 is 1 of 2, 0x22 is 2
  // of 2.
  EXPECT_EQ(reports[0][3], 0x12);
  EXPECT_EQ(reports[1][3], 0x22);
  EXPECT_EQ(reports[0][5], 0x80);
  // Stripe 3 holds 3 of a maximum of 9: whole(3 x 14.5 / 9 + 1) = 5 eighths above base 0.
  EXPECT_EQ(reports[0][5 + 1 + 1], 5 * 8);  // column 1 shows stripe 3

  reports.clear();
  display->type = DisplayType::Segments;
  display->name = "screen";
  std::string element;
  // A new output remembers no earlier sending; the old one has already sent this track's overview.
  output = std::make_unique<HIDObject>(&device, element, &surface, ControlKind::Single);
  output->display = display.get();
  refresh(fe::kWaveformcomplete);
  // 400 columns and the leading byte make 401 bytes: six full chunks of 60 and one of 41.
  ASSERT_EQ(reports.size(), 7u);
  for (int k = 0; k < 7; ++k) EXPECT_EQ(reports[static_cast<std::size_t>(k)][3], (k + 1) * 16 + 7);
  EXPECT_EQ(reports[0][6] & 7, 2);  // base 2

  // A store without levels: bars of height 0.
  WaveformStore empty(44100, 44100, nullptr);
  // Bars start at byte 6 in the first report, after the leading byte, and at byte 5 in the later
  // ones.
  for (const auto& r : overviewPageReports(empty, true))
    for (int i = (r[3] >> 4) == 1 ? 6 : 5; i < 65; ++i) EXPECT_EQ(r[static_cast<std::size_t>(i)], 0) << i;
}

TEST_F(ControllerPages, CoverPagesInChunksOf58) {
  std::vector<std::uint8_t> jpeg(1000);
  for (std::size_t i = 0; i < jpeg.size(); ++i) jpeg[i] = static_cast<std::uint8_t>(i * 7);
  const auto pages = coverPageReports(jpeg.data(), jpeg.size());
  // The two length bytes count towards the chunks: 1002 / 58 is 17.3, so 18 reports, the first
  // with only 56 bytes of the JPEG.
  ASSERT_EQ(pages.size(), 18u);
  EXPECT_EQ(pages[0][1], 0x12);
  EXPECT_EQ(pages[0][2], 0x30);
  EXPECT_EQ(pages[0][5], 1);
  EXPECT_EQ(pages[0][6], 18);
  EXPECT_EQ(pages[0][7], 1000 >> 8);
  EXPECT_EQ(pages[0][8], 1000 & 0xFF);
  EXPECT_EQ(pages[0][9], jpeg[0]);
  EXPECT_EQ(pages[17][5], 18);
  // The last report holds 16 bytes: the JPEG's last 16.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(pages[17][static_cast<std::size_t>(7 + i)], jpeg[984 + static_cast<std::size_t>(i)]);

  // A deck without a track sends nothing; a track without a cover sends the empty page once.
  refresh(fe::kSongpicture);
  refresh(fe::kWaveformcomplete);
  refresh(fe::kCuepoint);
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(others[fe::kSongpicture]->lastOutput[0], -1);
  load(0);
  refresh(fe::kSongpicture);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0][5], 1);
  EXPECT_EQ(reports[0][6], 1);
  refresh(fe::kSongpicture);
  EXPECT_EQ(reports.size(), 1u);
  load(0);  // another track
  refresh(fe::kSongpicture);
  EXPECT_EQ(reports.size(), 2u);
}

TEST_F(ControllerPages, AVideoDeckSendsOneFrameAsItsCover) {
  // The process id keeps test runs at the same time out of each other's folder.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tnv_pages_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string video = (dir / "red.mp4").string();
  const std::string make = "ffmpeg -v error -y -f lavfi -i color=red:size=160x120:rate=25:duration=1 -c:v mpeg4 -an " + video;
  // The test needs an ffmpeg command on the path and fails here without one.
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  std::vector<int16_t> ring(2 * (1 << 16));
  VideoPlayerAVCodec player;
  player.setParameter(34, 0.0, 0);
  ASSERT_EQ(player.open(ring.data(), 1 << 16, 35, std::string(), 0, 0), 0);
  ASSERT_EQ(player.openVideo(video), 0);
  Picture screen;
  screen.allocate(160, 120);
  // The first draws may come before a frame is decoded, so up to 8 are tried.
  for (int i = 0; i < 8 && player.framePicture().empty(); ++i) player.drawFrame(&screen, 0, 0, 160, 120, 0, nullptr, 0);
  ASSERT_FALSE(player.framePicture().empty());

  load(0);
  app.players[0]->currentPlayer = &player;
  app.players[0]->playerKind = 3;
  refresh(fe::kSongpicture);
  ASSERT_GE(reports.size(), 2u);  // a JPEG of 80 x 80 takes more than one chunk
  const std::size_t length = reports[0][7] << 8 | reports[0][8];
  // Adding 57 rounds the division up: a length of 1000 gives 1059 / 58 = 18 reports.
  EXPECT_EQ(reports.size(), (length + 2 + 57) / 58);
  EXPECT_EQ(reports[0][9], 0xFF);  // the JPEG's start marker
  EXPECT_EQ(reports[0][10], 0xD8);
  EXPECT_EQ(others[fe::kSongpicture]->lastOutput[0], 0);
  const std::size_t sent = reports.size();
  refresh(fe::kSongpicture);
  EXPECT_EQ(reports.size(), sent);
  // A track of another kind sends its own cover page again.
  app.players[0]->currentPlayer = &engines[0];
  app.players[0]->playerKind = 1;
  refresh(fe::kSongpicture);
  EXPECT_EQ(reports.size(), sent + 1);
  player.close();
  std::filesystem::remove_all(dir);
}

TEST_F(ControllerPages, CuePagesOncePerPeriodUnlessTheTrackChanges) {
  load(0);
  // Ten cue points at 61.00 s, 62.01 s and so on, two more than the page has room for.
  for (int k = 0; k < 10; ++k) app.players[0]->cuePoints.push_back({61000.0 + k * 1010, 0, 0, "", 0, true});
  app.players[0]->cuePoints.push_back({500, 0, 1, "", 0, true});  // a loop: not a cue point
  system.time = 25000;
  refresh(fe::kCuepoint);
  ASSERT_EQ(reports.size(), 1u);
  const auto& r = reports[0];
  EXPECT_EQ(r[1], 0x14);
  EXPECT_EQ(r[3], 0x11);
  EXPECT_EQ(r[5], 0x88);
  EXPECT_EQ(r[9], 1);   // 61 s: 1 minute,
  EXPECT_EQ(r[10], 1);  // 1 second,
  EXPECT_EQ(r[11], 0);  // 0 hundredths
  EXPECT_EQ(r[12], 1);  // 62.01 s
  EXPECT_EQ(r[13], 2);
  EXPECT_EQ(r[14], 1);
  // Eight cue points of three bytes fill bytes 9 to 32, so byte 33 is the first one after them.
  EXPECT_EQ(r[9 + 3 * 8], 0);  // a ninth is not sent

  system.time = 29000;  // the same period
  refresh(fe::kCuepoint);
  refresh(fe::kWaveformcomplete);
  refresh(fe::kWaveformcomplete);
  // The first overview refresh adds the 7 reports of the 400-column page; the second adds none, as
  // the track is the same.
  EXPECT_EQ(reports.size(), 1u + 7u);
  load(0);  // a new track within the period is sent
  refresh(fe::kCuepoint);
  EXPECT_EQ(reports.size(), 9u);
  system.time = 30000;  // the next period
  // The page sent at 29000 does not hold this one back: a period is not measured from the last
  // sending.
  refresh(fe::kCuepoint);
  EXPECT_EQ(reports.size(), 10u);
  refresh(fe::kTracklength);  // no page of that value
  EXPECT_EQ(reports.size(), 10u);
}

TEST(SmallInterfaceOperations, DropBoxesAreNoActionObjectsAndLinesReachTheApplication) {
  FrontEndSettings settings;
  Turnova app;
  app.settings = &settings;
  TurnovaSkinInterface surface(&app);
  SkinObject drop, button;
  drop.type = button.type = kTypeSpecial;
  drop.valueId = fe::kDropbox;
  button.type = kTypeButton;
  button.valueId = fe::kPlay;
  // Both objects carry an action, so the drop box is not refused merely for having none.
  drop.actions[0] = button.actions[0] = kActionDefault;
  EXPECT_FALSE(surface.isActionObject(&drop));
  // The qualified call bypasses the override and gives the base class's answer, which must stand
  // for ordinary objects.
  EXPECT_EQ(surface.isActionObject(&button), surface.SkinInterface::isActionObject(&button));
  // Without the application's log file a line goes to the standard error.
  ::testing::internal::CaptureStderr();
  surface.log("a line of the skin");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "a line of the skin\n");
}

}  // namespace
}  // namespace deckcore
