// The -stability switch's exercise: a thread that sleeps a random while, picks its rows from the
// tag cache and posts random deck actions to the window thread, which runs them in the next tick.
//
// Threads: the stress thread only sleeps, reads the database under the tag cache's lock and
// posts; every action runs on the window thread. The thread is joined first when the application
// goes, before the application it reads.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "frontend/application.h"
#include "frontend/turnova.h"
#include "library/cache/sql_database.h"
#include "library/cache/tag_cache.h"
#include "utils/thread_start.h"

namespace deckcore {

struct Turnova::StressTest {
  explicit StressTest(Turnova& owner) : owner(owner), windowThread(std::this_thread::get_id()) {}
  ~StressTest() {
    {
      std::lock_guard<std::mutex> hold(lock);
      stop = true;
    }
    wake.notify_all();
    if (handle) joinEngineThread(handle);
  }

  static void run(void* self) { static_cast<StressTest*>(self)->loop(); }

  // A text from the database, or empty.
  std::string query(const char* sql) {
    TagCache* cache = owner.application ? owner.application->tagCache.get() : nullptr;
    if (!cache) return {};
    std::lock_guard<std::recursive_mutex> hold(tagCacheLock());
    return cache->mainDatabase()->getValue(sql);
  }

  void post(const std::string& what, std::function<void(Turnova&)> action) {
    owner.postToMainThread([this, what, action = std::move(action)] {
      const bool onWindowThread = std::this_thread::get_id() == windowThread;
      owner.writeLog("Stability action " + what + (onWindowThread ? " on the window thread" : " OFF the window thread"));
      action(owner);
    });
  }

  void loop() {
    std::unique_lock<std::mutex> hold(lock);
    while (!stop) {
      hold.unlock();
      int r = std::rand();
      if (r % 60 == 0) {
        const std::string value = query("SELECT value FROM frames WHERE length(value) > 3 ORDER BY RANDOM() LIMIT 1");
        // The browser's search folder is the browser's; the value found is logged.
        if (!value.empty()) post("search " + value, [](Turnova&) {});
      }
      r = std::rand();
      if (r % 20 == 0) {
        const std::string path = query("SELECT name FROM files ORDER BY RANDOM() LIMIT 1");
        const int deck = r / 20 % 2;
        if (!path.empty())
          post("load deck " + std::to_string(deck), [path, deck](Turnova& t) {
            if (t.players[deck]) t.players[deck]->loadTrack(path, true, false);
          });
      }
      r = std::rand();
      if (r % 10 == 0) {
        const int deck = r / 10 % 2;
        post("play deck " + std::to_string(deck), [deck](Turnova& t) {
          if (t.players[deck]) t.players[deck]->togglePlay();
        });
      }
      r = std::rand();
      if (r % 8 == 0) {
        const int deck = r / 8 % 2;
        const int seek = std::rand();
        post("seek deck " + std::to_string(deck), [deck, seek](Turnova& t) {
          TurnovaPlayer* p = t.players[deck];
          if (!p) return;
          const double length = p->getLengthMs();
          if (length > 1) p->setPositionMs(false, seek % static_cast<int>(length));
        });
      }
      hold.lock();
      wake.wait_for(hold, std::chrono::milliseconds(10 + std::rand() % 150), [this] { return stop; });
    }
  }

  Turnova& owner;
  const std::thread::id windowThread;
  std::mutex lock;
  std::condition_variable wake;
  bool stop = false;
  ThreadHandle handle{};
};

void Turnova::StressTestDelete::operator()(StressTest* test) const { delete test; }

void Turnova::startStressTest() {
  if (stressTest_) return;
  stressTest_.reset(new StressTest(*this));
  startThread(&StressTest::run, stressTest_.get(), kNormal, &stressTest_->handle);
  writeLog("Stability test started");
}

}  // namespace deckcore
