// The browser rows' pictures (Turnova::getListPicture) looked up by a list's own picture loader
// while the refill thread lists the same folder again and again and the window thread hands the
// rows over and reads the folder's panel: every row ends with its picture (its own cover, or
// the folder's picture when it has none), and in the race detector's build nothing is reported.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

// Before the recording interface, whose namespace deckcore::testing would hide gtest's.
#include "utils/test_support.h"
// clang-format off
#include "devices/skin_vocabulary.h"
#include "frontend/application.h"
#include "frontend/front_end_fakes.h"
#include "frontend/track_info.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "library/cache/tag_cache.h"
#include "library/tags/id3_tag.h"
#include "skin/skin_list_box.h"
#include "skin/skin_object.h"
#include "utils/imaging/picture.h"
// clang-format on
#include "../../tests/support/ci_skip.h"

namespace deckcore {
namespace {

namespace fs = std::filesystem;

// Draws nothing: the panel's texts are read, as a frame reads them, and thrown away.
class SilentSurface : public TurnovaSkinInterface {
 public:
  using TurnovaSkinInterface::TurnovaSkinInterface;
  void measureText(Picture*, const std::string& text, float* width, float* height, SkinFont*) override {
    if (width) *width = 7.0f * static_cast<float>(text.size());
    if (height) *height = 14;
  }
  void drawText(Picture*, const std::string&, float, float, float, float, unsigned, SkinFont*, int, int, int) override {}
};

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string python3() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

TEST(ListPictures, TheLoaderFindsEveryRowsPictureWhileTheFolderIsListedAgain) {
  test::ScratchDir dir;
  const std::string root = dir.path();
  const std::string music = root + "/home/Music/covers/";
  fs::create_directories(music);
  fs::create_directories(root + "/app");
  for (const char* name : {"HOME", "XDG_RUNTIME_DIR"}) setenv(name, (root + "/home").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/home/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root + "/home/cache").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/home/config").c_str(), 1);
  // Forty tracks, every other one with a red cover of its own; the folder's picture for the rest.
  constexpr int kTracks = 40;
  const std::string jpg = music + "folder.jpg";
  const bool made = run("ffmpeg -loglevel error -y -f lavfi -i color=c=red:s=72x72 -frames:v 1 '" + jpg + "'") &&
                    run("sox -n -r 8000 -c 1 '" + music + "t00.mp3' synth 0.05 sine 440");
  if (!made) TNV_SKIP_UNLESS_CI() << "ffmpeg or sox is missing";
  for (int i = 1; i < kTracks; ++i)
    fs::copy_file(music + "t00.mp3", music + (i < 10 ? "t0" : "t") + std::to_string(i) + ".mp3");
  std::ofstream(root + "/tagger.py") << "import sys, glob\n"
                                         "from mutagen.id3 import ID3, APIC, TIT2\n"
                                         "for n, p in enumerate(sorted(glob.glob(sys.argv[1] + '*.mp3'))):\n"
                                         "  t = ID3()\n"
                                         "  t.add(TIT2(encoding=1, text='Track %d' % n))\n"
                                         "  if n % 2 == 0:\n"
                                         "    t.add(APIC(encoding=3, mime='image/jpeg', type=3, desc='cover',\n"
                                         "               data=open(sys.argv[2], 'rb').read()))\n"
                                         "  t.save(p, v2_version=3)\n";
  if (!run(python3() + " '" + root + "/tagger.py' '" + music + "' '" + jpg + "'"))
    TNV_SKIP_UNLESS_CI() << "python3-mutagen is missing";

  FrontEndEnvironment env;
  env.applicationFolder = root + "/app";
  env.operations = std::make_shared<test::RecordingFrontEndOperations>();
  env.controllerDevices = std::make_shared<test::FakeControllerDevices>();
  env.runStartupScript = [](Skin&, const std::string&) {};
  std::vector<std::unique_ptr<SkinObject>> objects;  // outlive the application, which holds their boxes
  auto app = std::make_unique<Turnova>(std::move(env));
  SilentSurface surface(app.get());
  app->skinSurface = &surface;
  app->browserReady = true;
  app->browserTabs[0].currentFolder = music;

  auto object = std::make_unique<SkinObject>();
  object->type = kTypeListBox;
  object->valueId = kValueFiles;
  object->player = 0;
  object->rect.width = object->rect.right = 330;
  object->rect.height = object->rect.bottom = 1400;  // every row shown
  SkinListBox* list = app->createBrowserListBox(object.get(), 0, object->rect);
  objects.push_back(std::move(object));
  ASSERT_TRUE(list);
  list->pictureSize = 32;

  // The rows looked up, with their track and what each got: the loader's own callback, recorded
  // under a lock of the test's. A row of an earlier listing may have stood at a later row's
  // address, so an entry counts for a row only when it names the row's own track.
  static std::mutex lookedUpLock;
  static std::map<const SkinListItem*, std::pair<std::string, const Picture*>> lookedUp;
  lookedUp.clear();
  static const auto trackOf = [](const SkinListItem* row) {
    const auto* track = dynamic_cast<const TrackListItem*>(row);
    return track && track->tag ? track->tag->path : std::string();
  };
  list->onGetPicture = [](SkinListItem* row, int size, void* application) {
    Picture* picture = Turnova::getListPicture(row, size, application);
    std::lock_guard hold(lookedUpLock);
    lookedUp[row] = {trackOf(row), picture};
    return picture;
  };
  list->pictureMode = true;
  list->pictureSize = 32;

  Picture target;
  target.allocate(400, 1500);
  const int rect[4] = {0, 0, 400, 300};
  const auto frame = [&] {
    app->updateBrowserLists();
    list->draw(&target);  // starts the loader while shown rows want pictures
    Turnova::drawListInfo(&target, &surface, list, rect, app->browserTabs[0].fileListing);
  };
  std::mt19937 random(94);
  for (int refresh = 0; refresh < 30; ++refresh) {
    app->refreshFileList(0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(random() % 30000);
    do frame();
    while (std::chrono::steady_clock::now() < until);
  }
  // Settled: the last listing's rows handed over and every one of them looked up.
  const auto settled = [&] {
    if (app->browserRefillRunning() || app->application->tagCache->isBusy() || app->browserTabs[0].fileListWaiting ||
        list->itemCount() != kTracks)
      return false;
    std::lock_guard hold(lookedUpLock);
    for (int i = 0; i < kTracks; ++i) {
      const auto at = lookedUp.find(list->item(i));
      if (at == lookedUp.end() || at->second.first != trackOf(list->item(i))) return false;
    }
    return true;
  };
  for (int i = 0; i < 4000 && !settled(); ++i) {
    frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(settled());
  std::set<const Picture*> distinct;
  {
    std::lock_guard hold(lookedUpLock);
    for (int i = 0; i < kTracks; ++i) {
      const Picture* p = lookedUp[list->item(i)].second;
      ASSERT_NE(p, nullptr) << i;
      EXPECT_EQ(p->width, 32) << i;
      distinct.insert(p);
    }
  }
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kTracks / 2 + 1)) << "a cover a track, one folder picture";
  list->clear();  // the loader finds no row left to look up
  app.reset();
}

}  // namespace
}  // namespace deckcore
