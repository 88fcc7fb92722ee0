// Raw MIDI connections: ten slots shared by inputs and outputs, a queue per input with its
// wake-up, the dispatch thread for inputs connected with callbacks, and the output queue
// drained by the sender thread.
//
// Threads: inputs are written on their MIDI thread (MidiInputRing's rules); the slot table,
// the output queue and the kept system-exclusive message each have a mutex held only for
// copies, never across a send or a callback. The dispatch ("MIDI") and sender ("Midi_Out")
// threads run while connections need them; each is stopped and joined at the close that
// ends that need, and at library unload.
#include "devices/midi_devices.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <semaphore>

#include "devices/device_wake.h"
#include "devices/midi_input_ring.h"
#include "platform/midi/midi_system.h"
#include "platform/system/monotonic_clock.h"
#include "utils/encoding.h"
#include "utils/thread_start.h"

namespace deckcore {
namespace {

using tnv::platform::MidiOut;
using tnv::platform::ShortMessage;

// Each open connection takes a slot of its own, so a controller opened for both input and output
// uses two of the ten.
constexpr int kSlots = 10;
// This is 1,048,576 bytes; longMessage keeps at most that many from the start of a message and
// drops the rest.
constexpr std::size_t kMaxSysex = 1 << 20;

// One wake-up a batch for every input: set by the first message queued, cleared by a read
// that finds nothing.
std::atomic<bool> wakePending{false};

std::mutex sysexMutex;
// One message is kept for all inputs together: a newer one replaces it even if nobody read it, and
// both a read and the closing of an input empty it.
std::vector<std::uint8_t> keptSysex;

// Each message queued for an input with note or control callbacks adds a permit. A permit left
// over costs the dispatch thread one more pass over the rings and nothing else, because the rings,
// not the count, decide what there is to deliver.
std::counting_semaphore<9999> dispatchSignal{0};

// Receives one port's messages and routes them either straight to the direct callback or through
// the ring. The callback fields are filled in by connectInput before the port is opened, because
// the port is given this receiver at opening and its thread reads them without a lock.
class InputConnection final : public tnv::platform::MidiReceiver {
 public:
  void* notifyTarget = nullptr;
  cmidi_NoteCallback noteOff = nullptr, noteOn = nullptr;
  cmidi_ControlCallback control = nullptr;
  cmidi_DirectCallback direct = nullptr;
  void* context = nullptr;
  MidiInputRing ring;

  // Passing null destroys the open port, which is how closeInput ends delivery. The mutex keeps
  // this from happening in the middle of a start or stop made by running on another thread.
  void setInput(std::unique_ptr<tnv::platform::MidiInput> opened) {
    std::lock_guard lock(inputMutex_);
    input_ = std::move(opened);
  }
  bool running(bool run) {
    std::lock_guard lock(inputMutex_);
    if (!input_) return false;
    run ? input_->start() : input_->stop();
    return true;
  }

  // The direct callback does not count here: an input that has only that one needs no dispatch
  // thread.
  bool dispatched() const { return noteOff || noteOn || control; }

  void shortMessage(ShortMessage message, double timeMs) override {
    // Both the callback and its context must be set for direct delivery. Such messages skip the
    // ring, the wake-up and the dispatch thread, so cmidi_getCuedMessage does not see them. A
    // direct callback with a null context falls through to the ring.
    if (direct && context) {
      direct(context, message, timeMs);
      return;
    }
    const auto pushed = ring.push(message, timeMs);
    // The push comes first so that a woken reader can find the message. The exchange lets through
    // only the first message of a batch: if three arrive before a read comes up empty, the first
    // wakes the target and the other two find the flag already set.
    if (!wakePending.exchange(true, std::memory_order_acq_rel)) deliverWake(notifyTarget);
    if (pushed != MidiInputRing::Push::Dropped && dispatched()) dispatchSignal.release();
  }
  void longMessage(const std::uint8_t* bytes, std::size_t count) override {
    std::lock_guard lock(sysexMutex);
    keptSysex.assign(bytes, bytes + std::min(count, kMaxSysex));
  }

 private:
  std::mutex inputMutex_;
  std::unique_ptr<tnv::platform::MidiInput> input_;
};

// Wraps the real port together with the pause the sender thread makes after each message. The
// sends here do not wait themselves, so cmidiOut_sendShortNow is not slowed by the delay.
class OutputConnection final : public MidiOut {
 public:
  OutputConnection(std::unique_ptr<MidiOut> port, int delayMs) : port_(std::move(port)), delayMs_(delayMs) {}
  bool sendShort(ShortMessage message) override { return port_->sendShort(message); }
  bool sendLong(const std::uint8_t* bytes, std::size_t count) override { return port_->sendLong(bytes, count); }
  std::string name() const override { return port_->name(); }
  int delayMs() const { return delayMs_; }

 private:
  std::unique_ptr<MidiOut> port_;
  int delayMs_;
};

// An output's handle is the address of its MidiOut base, not of the OutputConnection. Handing out
// a handle and comparing one must both go through this conversion, or the two addresses could
// differ.
void* handleOf(const OutputConnection* out) { return static_cast<MidiOut*>(const_cast<OutputConnection*>(out)); }

struct Slot {
  std::shared_ptr<InputConnection> in;
  std::shared_ptr<OutputConnection> out;
  bool used() const { return in || out; }
};

std::mutex slotsMutex;
std::array<Slot, kSlots> slots;

// The handle is compared with the slots and not dereferenced, so an unknown one gives null. The
// returned shared pointer keeps the connection alive for the caller even if another thread empties
// the slot right after the lock is released.
std::shared_ptr<InputConnection> findInput(void* handle) {
  if (!handle) return nullptr;
  std::lock_guard lock(slotsMutex);
  for (const Slot& s : slots)
    if (s.in.get() == handle) return s.in;
  return nullptr;
}

std::shared_ptr<OutputConnection> findOutput(void* handle) {
  if (!handle) return nullptr;
  std::lock_guard lock(slotsMutex);
  for (const Slot& s : slots)
    if (s.out && handleOf(s.out.get()) == handle) return s.out;
  return nullptr;
}

// ---- the dispatch thread ----

class DispatchThread {
 public:
  void startIfNeeded() {
    std::lock_guard lock(mutex_);
    if (thread_) return;
    // The flag is still true after an earlier stop; a thread started without this reset would
    // leave its loop at once.
    stop_.store(false);
    startThread(&DispatchThread::run, this, kNormal, &thread_);
    stopAtUnload(this, [](void* self) { static_cast<DispatchThread*>(self)->stop(); });
  }
  void stop() {
    std::lock_guard lock(mutex_);
    if (!thread_) return;
    stop_.store(true);
    // The flag is set before the permit is released, so a thread sleeping on the semaphore wakes
    // to see it instead of waiting out its second. The join then also waits for a callback that is
    // still running.
    dispatchSignal.release();
    joinEngineThread(thread_);
    thread_ = nullptr;
    forgetAtUnload(this);
  }

 private:
  static void run(void* self) {
    auto* d = static_cast<DispatchThread*>(self);
    while (!d->stop_.load()) {
      // Copying the shared pointers lets closeInput empty a slot while this pass still uses the
      // connection, and lets the callbacks run without the slot table locked.
      std::array<std::shared_ptr<InputConnection>, kSlots> inputs;
      {
        std::lock_guard lock(slotsMutex);
        for (int i = 0; i < kSlots; ++i)
          if (slots[static_cast<std::size_t>(i)].in && slots[static_cast<std::size_t>(i)].in->dispatched())
            inputs[static_cast<std::size_t>(i)] = slots[static_cast<std::size_t>(i)].in;
      }
      bool took = false;
      for (const auto& in : inputs) {
        if (!in) continue;
        std::uint32_t message = 0;
        double time = 0;
        // One message per input is taken in each pass, so a controller that sends a great deal
        // cannot hold up the others. A busy ring is treated like an empty one and is tried again
        // on a later pass.
        if (in->ring.take(&message, &time) != MidiInputRing::Take::Taken) continue;
        took = true;
        dispatch(*in, message);
      }
      // The thread sleeps only after a pass that found nothing. The one-second limit makes it look
      // again even without a signal.
      if (!took) dispatchSignal.try_acquire_for(std::chrono::milliseconds(1000));
    }
  }
  // The bytes are packed with the status lowest: 0x7F2490 gives status 0x90, d1 0x24 and d2 0x7F,
  // so noteOn gets 36. The channel, in the low four bits of the status, is not passed on, and
  // neither is a note's velocity.
  static void dispatch(const InputConnection& in, std::uint32_t message) {
    const int status = message & 0xFF, d1 = (message >> 8) & 0xFF, d2 = (message >> 16) & 0xFF;
    if (status >= 0xF0) return;
    switch (status >> 4) {
      case 0x9:
        if (d2 > 0) {
          if (in.noteOn) in.noteOn(d1);
          break;
        }
        // A note-on with velocity 0 means note-off in MIDI, so it shares the note-off branch.
        [[fallthrough]];
      case 0x8:
        if (in.noteOff) in.noteOff(d1);
        break;
      case 0xB:
        // Scales 0..127 to 0..1: a value of 64 arrives as about 0.504.
        if (in.control) in.control(d1, static_cast<float>(d2) / 127.0f);
        break;
      default: break;
    }
  }

  std::mutex mutex_;
  ThreadHandle thread_ = nullptr;
  std::atomic<bool> stop_{false};
};

DispatchThread dispatchThread;

// ---- the output queue and its sender ----

class OutputQueue {
 public:
  // The capacity is shared by all outputs and includes the message being sent, which keeps its
  // place until its send and pause are over.
  static constexpr int kEntries = 1000;

  // Returns 0 once the message is queued, which says nothing about whether the port accepts it
  // later, or -1 at once when the queue is full; it does not wait for room. The bytes are copied,
  // so the caller may reuse its buffer.
  int push(std::shared_ptr<OutputConnection> out, std::uint32_t message, const std::uint8_t* bytes, std::size_t count,
           bool isLong) {
    {
      std::lock_guard lock(mutex_);
      if (count_ == kEntries) return -1;
      // The entries form a ring: with head_ at 998 and five queued, the next one goes to index 3.
      Entry& e = entries_[static_cast<std::size_t>((head_ + count_) % kEntries)];
      e.out = std::move(out);
      e.message = message;
      e.isLong = isLong;
      e.bytes.assign(bytes, bytes + count);
      e.queuedMs = tnv::platform::monotonicMs();
      ++count_;
    }
    wake_.notify_one();
    return 0;
  }

  // Drops what is queued for out; a message being sent finishes.
  void purge(const OutputConnection* out) {
    std::lock_guard lock(mutex_);
    // The entry being sent stays at the head even if it belongs to out, because the sender will
    // reset and step past the head when it finishes. Were it removed here, the sender would
    // discard the next message instead.
    const int keepFirst = sending_ ? 1 : 0;
    int kept = keepFirst;
    for (int i = keepFirst; i < count_; ++i) {
      Entry& e = entries_[static_cast<std::size_t>((head_ + i) % kEntries)];
      if (e.out.get() == out) continue;
      // Kept entries move forward in order. With A (being sent), B, A, B queued and A purged, the
      // last B is swapped into the third place and three entries remain. Swapping also leaves the
      // dropped entry's connection behind the kept ones, where the loop below releases it.
      if (kept != i) std::swap(entries_[static_cast<std::size_t>((head_ + kept) % kEntries)], e);
      ++kept;
    }
    for (int i = kept; i < count_; ++i) entries_[static_cast<std::size_t>((head_ + i) % kEntries)].out.reset();
    count_ = kept;
  }

  // Messages still queued for out, the one being sent included.
  int pendingFor(const OutputConnection* out) {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (int i = 0; i < count_; ++i)
      if (entries_[static_cast<std::size_t>((head_ + i) % kEntries)].out.get() == out) ++n;
    return n;
  }

  // The time counts from when the message in hand was queued, not from when its send began, so
  // time spent waiting behind others is included. It is 0 when no send is in progress.
  double stuckMs() const {
    const double since = stuckSince_.load(std::memory_order_acquire);
    return since < 0 ? 0.0 : tnv::platform::monotonicMs() - since;
  }

  // Does nothing while the sender runs, so connectOutput calls it for every output. Lock order is
  // threadMutex_ first, then mutex_; stop follows it too.
  void start() {
    std::lock_guard lock(threadMutex_);
    if (thread_) return;
    {
      std::lock_guard q(mutex_);
      stop_ = false;
    }
    startThread(&OutputQueue::run, this, kHighest, &thread_);
    if (thread_ && tnv::platform::effectivePriority(thread_) < kHighest && !priorityLogged_.exchange(true))
      logDeviceLine("Midi_Out: the system granted a lower priority than asked for");
    stopAtUnload(this, [](void* self) { static_cast<OutputQueue*>(self)->stop(); });
  }
  // The thread finishes the message in hand, including its pause, and whatever is still queued is
  // dropped. mutex_ must be free during the join because the loop needs it to step past that
  // message and to see stop_; threadMutex_ can stay held because the loop does not take it.
  void stop() {
    std::lock_guard lock(threadMutex_);
    if (!thread_) return;
    {
      std::lock_guard q(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    joinEngineThread(thread_);
    thread_ = nullptr;
    forgetAtUnload(this);
    std::lock_guard q(mutex_);
    for (int i = 0; i < count_; ++i) entries_[static_cast<std::size_t>((head_ + i) % kEntries)].out.reset();
    head_ = count_ = 0;
  }

 private:
  struct Entry {
    std::shared_ptr<OutputConnection> out;
    std::uint32_t message = 0;
    bool isLong = false;
    std::vector<std::uint8_t> bytes;
    double queuedMs = 0;
  };

  static void run(void* self) { static_cast<OutputQueue*>(self)->loop(); }
  void loop() {
    std::vector<std::uint8_t> bytes;
    for (;;) {
      std::shared_ptr<OutputConnection> out;
      std::uint32_t message = 0;
      bool isLong = false;
      {
        std::unique_lock lock(mutex_);
        // The predicate covers a notification sent before the wait began as well as a spurious
        // wake-up. After a timeout with nothing queued the loop simply starts over.
        wake_.wait_for(lock, std::chrono::milliseconds(1000), [this] { return stop_ || count_ > 0; });
        if (stop_) return;
        if (count_ == 0) continue;
        Entry& e = entries_[static_cast<std::size_t>(head_)];
        // The connection is copied, not moved: the entry must keep naming its output so that
        // pendingFor counts it, while the copy keeps the port alive if closeOutput empties the
        // slot during the send.
        out = e.out;
        message = e.message;
        isLong = e.isLong;
        // Swapping avoids copying the message under the lock. The local buffer is cleared after
        // each send, so the entry gets back an empty vector whose memory can be used again.
        bytes.swap(e.bytes);
        sending_ = true;
        stuckSince_.store(e.queuedMs, std::memory_order_release);
      }
      if (isLong) {
        if (!bytes.empty()) out->sendLong(bytes.data(), bytes.size());
      } else {
        out->sendShort(message);
        // For a short message the stuck time ends here, before the pause, so the output's own
        // delay is not reported as a stall. For a long message it ends after the pause.
        stuckSince_.store(-1.0, std::memory_order_release);
      }
      // The pause follows the message and runs without the lock, so callers can go on queueing.
      // With a delay of 7 ms, twenty messages are spread over at least 19 × 7 = 133 ms. An empty
      // long message sends nothing and causes no pause. One thread serves all outputs, so the
      // pause also holds back messages for the others.
      if (out->delayMs() > 0 && !(isLong && bytes.empty()))
        tnv::platform::sleepUntilMs(tnv::platform::monotonicMs() + out->delayMs());
      stuckSince_.store(-1.0, std::memory_order_release);
      bytes.clear();
      std::lock_guard lock(mutex_);
      entries_[static_cast<std::size_t>(head_)].out.reset();
      head_ = (head_ + 1) % kEntries;
      --count_;
      sending_ = false;
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::array<Entry, kEntries> entries_;
  int head_ = 0, count_ = 0;
  bool sending_ = false, stop_ = false;
  std::atomic<double> stuckSince_{-1.0};
  std::mutex threadMutex_;
  ThreadHandle thread_ = nullptr;
  std::atomic<bool> priorityLogged_{false};
};

OutputQueue outputQueue;

// The caller must hold slotsMutex, as for anyDispatchedInput: the answer has to match the slot
// change made under the same lock.
bool anyOutputOpen() {
  for (const Slot& s : slots)
    if (s.out) return true;
  return false;
}
bool anyDispatchedInput() {
  for (const Slot& s : slots)
    if (s.in && s.in->dispatched()) return true;
  return false;
}

// Fills the first free slot; false when all are in use.
template <typename Fill>
bool takeFreeSlot(Fill fill) {
  std::lock_guard lock(slotsMutex);
  for (Slot& s : slots)
    if (!s.used()) {
      fill(s);
      return true;
    }
  return false;
}

// Opens the port but does not start it; messages need a cmidi_Start as well. The caller's handle
// is nulled first and set last, so after a failure it is null. If no slot is free, the connection
// goes out of scope here and closes the port it had just opened.
int connectInput(void** inHandle, int deviceId, void* notifyTarget, cmidi_NoteCallback noteOff,
                 cmidi_NoteCallback noteOn, cmidi_ControlCallback control, cmidi_DirectCallback direct,
                 void* context) {
  if (inHandle) *inHandle = nullptr;
  auto in = std::make_shared<InputConnection>();
  in->notifyTarget = notifyTarget;
  in->noteOff = noteOff;
  in->noteOn = noteOn;
  in->control = control;
  in->direct = direct;
  in->context = context;
  std::string error;
  auto opened = tnv::platform::midiSystem().openInput(deviceId, in.get(), &error);
  if (!opened) {
    logDeviceLine("MIDI: %s", error.c_str());
    return -1;
  }
  in->setInput(std::move(opened));
  if (!takeFreeSlot([&](Slot& s) { s.in = in; })) {
    logDeviceLine("MIDI: all %d connections are in use; input %d not opened", kSlots, deviceId);
    return -1;
  }
  // Clears a wake-up that was never answered with a read, which would otherwise keep the new
  // input's first message from waking its target.
  wakePending.store(false);
  if (in->dispatched()) dispatchThread.startIfNeeded();
  if (inHandle) *inHandle = in.get();
  return 0;
}

int connectOutput(void** outHandle, int deviceId, int delayMs) {
  if (outHandle) *outHandle = nullptr;
  std::string error;
  auto port = tnv::platform::midiSystem().openOutput(deviceId, &error);
  if (!port) {
    logDeviceLine("MIDI: %s", error.c_str());
    return -1;
  }
  auto out = std::make_shared<OutputConnection>(std::move(port), delayMs);
  if (!takeFreeSlot([&](Slot& s) { s.out = out; })) {
    logDeviceLine("MIDI: all %d connections are in use; output %d not opened", kSlots, deviceId);
    return -1;
  }
  // Started only once the output has its slot, so a failed connection leaves no sender thread
  // behind.
  outputQueue.start();
  if (outHandle) *outHandle = handleOf(out.get());
  return 0;
}

// Returns 0 for an unknown or null handle too, so closing twice does no harm. Whether the dispatch
// thread is still needed is settled under the lock, but the port is closed and the thread joined
// after it is released, because the dispatch loop takes the same lock on each pass.
int closeInput(void* handle) {
  std::shared_ptr<InputConnection> in;
  bool dispatchNeeded = false;
  {
    std::lock_guard lock(slotsMutex);
    for (Slot& s : slots)
      if (s.in && s.in.get() == handle) {
        in = std::move(s.in);
        s.in.reset();
      }
    dispatchNeeded = anyDispatchedInput();
  }
  if (!in) return 0;
  in->setInput(nullptr);  // no callback runs after this
  {
    std::lock_guard lock(sysexMutex);
    keptSysex.clear();
  }
  if (!dispatchNeeded) dispatchThread.stop();
  return 0;
}

int closeOutput(void* handle) {
  std::shared_ptr<OutputConnection> out;
  bool othersOpen = false;
  {
    std::lock_guard lock(slotsMutex);
    for (Slot& s : slots)
      if (s.out && handleOf(s.out.get()) == handle) {
        out = std::move(s.out);
        s.out.reset();
      }
    othersOpen = anyOutputOpen();
  }
  if (!out) return 0;
  // Messages not yet sent are dropped, not flushed. A caller that needs them delivered must wait
  // until cmidiOut_getPendingCount reaches 0 before closing.
  outputQueue.purge(out.get());
  if (!othersOpen) outputQueue.stop();
  return 0;
}

// Gives the zero-based ordinal of the port at index below among ports of the same name: for A, B,
// A the port at index 2 has ordinal 1.
int sameNameCount(const std::vector<std::string>& names, const std::string& name, std::size_t below) {
  int n = 0;
  for (std::size_t i = 0; i < below && i < names.size(); ++i)
    if (names[i] == name) ++n;
  return n;
}

}  // namespace

// Pairs the ports of identical controllers by ordinal. With inputs A, B, A, outputs A, A and
// deviceIndex 2, input 2 is the second A, so output 1 is chosen.
MidiPortChoice chooseMidiPorts(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
                               const std::string& name, int deviceIndex) {
  // An index of -10 gives ordinal 0 and -12 gives ordinal 2. Whichever way of asking is not in use
  // stays at -1, which matches no id and no ordinal.
  const int wantedOrdinal = deviceIndex <= -10 ? -10 - deviceIndex : -1;
  const int preferred = deviceIndex <= -10 ? -1 : deviceIndex;
  MidiPortChoice choice;
  int ordinal = 0;
  bool found = false;
  for (std::size_t id = 0; id < inputs.size(); ++id) {
    if (inputs[id] != name) continue;
    const int n = sameNameCount(inputs, name, id);
    if (static_cast<int>(id) == preferred || n == wantedOrdinal) {
      choice.input = static_cast<int>(id);
      ordinal = n;
      found = true;
      break;
    }
    // The first port of that name is held as a fallback while the search goes on for the exact
    // match.
    if (!found) {
      choice.input = static_cast<int>(id);
      ordinal = n;
      found = true;
    }
  }
  if (!found) {
    // With no input of that name the preferred id is taken as it stands, without a check against
    // the list; it is then up to openInput to refuse it.
    choice.input = preferred;
    ordinal = 0;
  }
  int lastOfName = -1;
  bool outputFound = false;
  for (std::size_t id = 0; id < outputs.size(); ++id) {
    if (outputs[id] != name) continue;
    lastOfName = static_cast<int>(id);
    if (sameNameCount(outputs, name, id) == ordinal) {
      choice.output = static_cast<int>(id);
      outputFound = true;
      break;
    }
  }
  // With fewer outputs than inputs of that name, the last one serves. With none, the preferred
  // input id is used for the output too.
  if (!outputFound) choice.output = lastOfName >= 0 ? lastOfName : preferred;
  return choice;
}

int connectControllerMidi(void** outHandle, const char16_t* name, int delayMs, void** inHandle, int deviceIndex,
                          cmidi_DirectCallback direct, void* context) {
  if (inHandle) *inHandle = nullptr;
  if (outHandle) *outHandle = nullptr;
  auto& system = tnv::platform::midiSystem();
  const std::string wanted = name ? wideToUtf8(std::u16string_view(name)) : std::string();
  const MidiPortChoice choice = chooseMidiPorts(system.inputNames(), system.outputNames(), wanted, deviceIndex);
  // Both ids are needed before anything is opened, unlike in cmidi_ConnectDevice, where a missing
  // output still leaves the input working.
  if (choice.input < 0 || choice.output < 0) return -1;
  if (connectInput(inHandle, choice.input, nullptr, nullptr, nullptr, nullptr, direct, context) != 0) return -2;
  cmidi_Start(inHandle ? *inHandle : nullptr);
  // A result of 1 leaves the input open and running, so the caller still has to close it.
  return connectOutput(outHandle, choice.output, delayMs) == 0 ? 0 : 1;
}

int cmidiOut_sendLongMessage(void* outHandle, const std::vector<std::uint8_t>& bytes) {
  auto out = findOutput(outHandle);
  if (!out) return -1;
  return outputQueue.push(std::move(out), 0xFFFFFFFFu, bytes.data(), bytes.size(), true);
}

// The handles are collected first because closeInput and closeOutput lock slotsMutex themselves,
// and locking it twice on one thread is not allowed. The stops at the end do nothing if the last
// close already stopped the threads.
void closeAllMidi() {
  std::vector<void*> inputs, outputs;
  {
    std::lock_guard lock(slotsMutex);
    for (const Slot& s : slots) {
      if (s.in) inputs.push_back(s.in.get());
      if (s.out) outputs.push_back(handleOf(s.out.get()));
    }
  }
  for (void* h : inputs) closeInput(h);
  for (void* h : outputs) closeOutput(h);
  dispatchThread.stop();
  outputQueue.stop();
}

}  // namespace deckcore

using namespace deckcore;

DECKCORE_API int cmidi_Connect(void** inHandle, int deviceId, void* notifyTarget, cmidi_NoteCallback noteOff,
                               cmidi_NoteCallback noteOn, cmidi_ControlCallback control,
                               cmidi_DirectCallback direct, void* context) {
  try {
    return connectInput(inHandle, deviceId, notifyTarget, noteOff, noteOn, control, direct, context);
  } catch (...) {
    return -1;
  }
}

DECKCORE_API int cmidi_Start(void* inHandle) {
  auto in = findInput(inHandle);
  return in && in->running(true) ? 0 : -1;
}

DECKCORE_API int cmidi_Stop(void* inHandle) {
  auto in = findInput(inHandle);
  return in && in->running(false) ? 0 : -1;
}

DECKCORE_API int cmidi_Close(void* inHandle) {
  try {
    return closeInput(inHandle);
  } catch (...) {
    return 0;
  }
}

// Returns 1 with a message, 0 when the ring is empty or the handle unknown, and -1 when the ring
// is busy. A woken reader should go on until it gets 0: only an empty ring clears wakePending, and
// until then new messages send no further wake-up.
DECKCORE_API int cmidi_getCuedMessage(void* inHandle, std::uint32_t* message, double* timeMs) {
  auto in = findInput(inHandle);
  if (!in) return 0;
  std::uint32_t m = 0;
  double t = 0;
  switch (in->ring.take(&m, &t)) {
    case MidiInputRing::Take::Taken:
      if (message) *message = m;
      if (timeMs) *timeMs = t;
      return 1;
    case MidiInputRing::Take::Busy: return -1;
    case MidiInputRing::Take::Empty: break;
  }
  wakePending.store(false, std::memory_order_release);
  return 0;
}

// The message is used up by the read even if it did not fit: 12 kept bytes read with a capacity of
// 8 give 8, and the other 4 are lost. A negative capacity counts as 0. The handle is ignored,
// since one message is kept for all inputs.
DECKCORE_API int cmidi_getSysex(void*, std::uint8_t* destination, int capacity, int* length) {
  std::lock_guard lock(sysexMutex);
  if (length) *length = 0;
  if (keptSysex.empty()) return 0;
  const std::size_t n = std::min(keptSysex.size(), static_cast<std::size_t>(std::max(capacity, 0)));
  if (n > 0 && destination) std::memcpy(destination, keptSysex.data(), n);
  if (length) *length = static_cast<int>(n);
  keptSysex.clear();
  return 1;
}

DECKCORE_API int cmidiOut_Connect(void** outHandle, int deviceId, int delayMs) {
  try {
    return connectOutput(outHandle, deviceId, delayMs);
  } catch (...) {
    return -1;
  }
}

DECKCORE_API int cmidiOut_Close(void* outHandle) {
  try {
    return closeOutput(outHandle);
  } catch (...) {
    return 0;
  }
}

DECKCORE_API int cmidiOut_sendMessage(void* outHandle, std::uint32_t message) {
  auto out = findOutput(outHandle);
  if (!out) return -1;
  return outputQueue.push(std::move(out), message, nullptr, 0, false);
}

DECKCORE_API int cmidiOut_sendSysex(void* outHandle, const std::uint8_t* bytes, int count) {
  if (!bytes || count <= 0) return -1;
  try {
    return cmidiOut_sendLongMessage(outHandle, std::vector<std::uint8_t>(bytes, bytes + count));
  } catch (...) {
    return -1;
  }
}

// Sends on the calling thread, past the queue and its delay, so it can overtake messages queued
// earlier for the same output.
DECKCORE_API int cmidiOut_sendShortNow(void* outHandle, std::uint32_t message) {
  auto out = findOutput(outHandle);
  return out && out->sendShort(message) ? 0 : -1;
}

DECKCORE_API double cmidiout_getStuckTime() { return outputQueue.stuckMs(); }

DECKCORE_API int cmidiOut_getPendingCount(void* outHandle) {
  auto out = findOutput(outHandle);
  return out ? outputQueue.pendingFor(out.get()) : 0;
}

DECKCORE_API int cmidi_ConnectDevice(const char16_t* name, void* notifyTarget, int delayMs, void** inHandle,
                                     void** outHandle, int preferredId) {
  try {
    if (outHandle) *outHandle = nullptr;
    // Without a place for the input's handle nobody could close what would be opened.
    if (!inHandle) return -2;
    *inHandle = nullptr;
    auto& system = tnv::platform::midiSystem();
    const std::string wanted = name ? wideToUtf8(std::u16string_view(name)) : std::string();
    const MidiPortChoice choice =
        chooseMidiPorts(system.inputNames(), system.outputNames(), wanted, preferredId <= -10 ? -1 : preferredId);
    if (choice.input < 0) return -1;
    if (connectInput(inHandle, choice.input, notifyTarget, nullptr, nullptr, nullptr, nullptr, nullptr) != 0)
      return -2;
    cmidi_Start(*inHandle);
    if (!outHandle || choice.output < 0 || connectOutput(outHandle, choice.output, delayMs) != 0) return 1;
    return 0;
  } catch (...) {
    return -2;
  }
}
