// Raw HID connections: ten slots over hidraw nodes, one reader thread ("HID") that polls every
// connected node at once, and a 30-entry queue of changed input reports.
//
// Threads: the reader thread reads into its own buffer and publishes a report under the
// queue lock, which readers only try (-1 busy). The slot table has its own mutex; output
// reports are serialised by the write lock. Nodes are shared with the reader, so a close never
// frees a node the reader is using; the reader drops it at its next turn.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "deckcore/controller_io.h"
#include "devices/device_wake.h"
#include "platform/hid/hid_device.h"
#include "utils/thread_start.h"

namespace deckcore {
namespace {

using tnv::platform::HidNode;

constexpr int kSlots = 10;
constexpr int kQueue = 30;
constexpr int kReportBytes = 40;

struct HidSlot {
  std::shared_ptr<HidNode> read, write;
  int inputLength = 0, outputLength = 0;
  void* target = nullptr;
  std::atomic<bool> failed{false};
  std::vector<std::uint8_t> lastReport;  // the reader thread's own
};

struct QueueEntry {
  bool unread = false;
  const HidNode* source = nullptr;
  std::uint8_t data[kReportBytes] = {};
  int length = 0;
};

std::mutex slotsMutex;
std::array<std::shared_ptr<HidSlot>, kSlots> slots;
std::mutex queueMutex;
std::array<QueueEntry, kQueue> queue;
int queueWrite = 0;  // the oldest entry, overwritten next
std::mutex writeLock;

class ReaderThread {
 public:
  void startIfNeeded() {
    std::lock_guard lock(mutex_);
    if (thread_) return;
    if (changed_ < 0) changed_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    stop_.store(false);
    startThread(&ReaderThread::run, this, kNormal, &thread_);
    stopAtUnload(this, [](void* self) { static_cast<ReaderThread*>(self)->stop(); });
  }
  void stop() {
    std::lock_guard lock(mutex_);
    if (!thread_) return;
    stop_.store(true);
    signalChange();
    joinEngineThread(thread_);
    thread_ = nullptr;
    forgetAtUnload(this);
  }
  // The set of nodes changed: the reader takes it again.
  void signalChange() {
    if (changed_ >= 0) {
      const std::uint64_t one = 1;
      [[maybe_unused]] const auto written = ::write(changed_, &one, sizeof one);
    }
  }

 private:
  static void run(void* self) { static_cast<ReaderThread*>(self)->loop(); }

  void loop() {
    std::vector<std::shared_ptr<HidSlot>> watched;
    std::vector<pollfd> fds;
    std::uint8_t report[4096];
    bool rebuild = true;
    while (!stop_.load()) {
      if (rebuild) {
        watched.clear();
        fds.assign(1, pollfd{changed_, POLLIN, 0});
        std::lock_guard lock(slotsMutex);
        for (const auto& s : slots)
          if (s && !s->failed.load()) {
            watched.push_back(s);
            fds.push_back(pollfd{s->read->fd(), POLLIN, 0});
          }
        rebuild = false;
      }
      for (pollfd& p : fds) p.revents = 0;
      if (::poll(fds.data(), fds.size(), 1000) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto n = ::read(changed_, &count, sizeof count);
        rebuild = true;
      }
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        HidSlot& slot = *watched[i - 1];
        const int n = slot.read->readReport(report, sizeof report);
        if (n < 0 || (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL) && n == 0)) {
          slot.failed.store(true);
          logDeviceLine("HID: device on descriptor %d went away; it is no longer read", slot.read->fd());
          rebuild = true;
          continue;
        }
        if (n > 0) publish(slot, report, std::min(n, slot.inputLength));
      }
    }
  }

  // Queues the report when it differs from the device's last one; one wake-up a report.
  void publish(HidSlot& slot, const std::uint8_t* report, int length) {
    auto& last = slot.lastReport;
    if (last.size() == static_cast<std::size_t>(length) && std::memcmp(last.data(), report, static_cast<std::size_t>(length)) == 0)
      return;
    last.assign(report, report + length);
    {
      std::lock_guard lock(queueMutex);
      QueueEntry& e = queue[static_cast<std::size_t>(queueWrite)];
      e.source = slot.read.get();
      std::memcpy(e.data, report, static_cast<std::size_t>(length));
      e.length = length;
      e.unread = true;
      queueWrite = (queueWrite + 1) % kQueue;
    }
    deliverWake(slot.target);
  }

  std::mutex mutex_;
  ThreadHandle thread_ = nullptr;
  std::atomic<bool> stop_{false};
  int changed_ = -1;
};

ReaderThread reader;

bool anyConnected() {
  for (const auto& s : slots)
    if (s) return true;
  return false;
}

void dropQueued(const HidNode* source) {
  std::lock_guard lock(queueMutex);
  for (QueueEntry& e : queue)
    if (e.source == source) e.unread = false;
}

}  // namespace
}  // namespace deckcore

using namespace deckcore;

DECKCORE_API int chid_Connect(void* writeHandle, void* readHandle, void* notifyTarget, int inputLength,
                              int outputLength) {
  try {
    if (inputLength > kReportBytes) {
      logDeviceLine("HID: input reports of %d bytes are longer than the queue takes (%d); not connected",
                    inputLength, kReportBytes);
      return -1;
    }
    if (!readHandle || !writeHandle || inputLength <= 0 || outputLength < 0) return -1;
    auto slot = std::make_shared<HidSlot>();
    slot->inputLength = inputLength;
    slot->outputLength = outputLength;
    slot->target = notifyTarget;
    bool already = false;
    {
      std::lock_guard lock(slotsMutex);
      // A node already in a slot has its owner there: a second owner would close it twice.
      for (const auto& s : slots)
        already = already || (s && (s->read.get() == readHandle || s->read.get() == writeHandle ||
                                    s->write.get() == readHandle || s->write.get() == writeHandle));
      if (!already) {
        auto free = std::find(slots.begin(), slots.end(), nullptr);
        if (free == slots.end()) return -1;  // the caller keeps its handles
        slot->read = std::shared_ptr<HidNode>(static_cast<HidNode*>(readHandle));
        slot->write =
            writeHandle == readHandle ? slot->read : std::shared_ptr<HidNode>(static_cast<HidNode*>(writeHandle));
        *free = slot;
      }
    }
    if (already) {
      logDeviceLine("HID: a node that is connected already was given again; not connected");
      return -1;
    }
    dropQueued(slot->read.get());
    reader.startIfNeeded();
    reader.signalChange();
    return 0;
  } catch (...) {
    return -1;
  }
}

DECKCORE_API int chid_Close(void* readHandle) {
  try {
    std::shared_ptr<HidSlot> closed;
    bool others = false;
    {
      std::lock_guard lock(slotsMutex);
      for (auto& s : slots)
        if (s && s->read.get() == readHandle) {
          closed = std::move(s);
          s.reset();
        }
      others = anyConnected();
    }
    if (!closed) return 0;
    dropQueued(closed->read.get());
    if (others)
      reader.signalChange();
    else
      reader.stop();
    return 0;  // the nodes close when the reader lets go of them
  } catch (...) {
    return 0;
  }
}

DECKCORE_API int chid_sendMessage(void* writeHandle, const std::uint8_t* report) {
  std::shared_ptr<HidSlot> slot;
  {
    std::lock_guard lock(slotsMutex);
    for (const auto& s : slots)
      if (s && s->write.get() == writeHandle) slot = s;
  }
  if (!slot || !report) return 0;
  if (slot->failed.load()) return -1;
  std::lock_guard lock(writeLock);
  return slot->write->writeReport(report, slot->outputLength);
}

DECKCORE_API int chid_getCuedMessage(void* readHandle, std::uint8_t* destination, int capacity) {
  std::unique_lock lock(queueMutex, std::try_to_lock);
  if (!lock.owns_lock()) return -1;
  for (int i = 0; i < kQueue; ++i) {
    QueueEntry& e = queue[static_cast<std::size_t>((queueWrite + i) % kQueue)];
    if (!e.unread || e.source != readHandle) continue;
    if (destination && capacity > 0)
      std::memcpy(destination, e.data, static_cast<std::size_t>(std::min(e.length, capacity)));
    e.unread = false;
    return 1;
  }
  return 0;
}
