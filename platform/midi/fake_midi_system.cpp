/*
 * Plays a MIDI system inside the process, with its tables behind one mutex. An opened input is
 * entered in open_ under its index and removed by its destructor; feed and feedShort call the
 * receivers of the running ones. They do so with the mutex held, so a receiver must not call back
 * into the system or close an input. Outputs send through record, which blocks while sends are
 * held. Inputs and outputs refer to the system, which must outlive them.
 */
#include "platform/midi/fake_midi_system.h"

#include <atomic>

#include "platform/system/monotonic_clock.h"

namespace tnv::platform {

class FakeMidiSystem::Input final : public MidiInput {
 public:
  Input(FakeMidiSystem& system, MidiReceiver* receiver) : system_(system), receiver_(receiver) {}
  // Waits on the mutex for a feed in progress, so the receiver is not called once the close has
  // returned. The entry is found by pointer because several inputs may be open on one index.
  ~Input() override {
    std::lock_guard lock(system_.mutex_);
    for (auto it = system_.open_.begin(); it != system_.open_.end(); ++it)
      if (it->second == this) {
        system_.open_.erase(it);
        break;
      }
  }
  void start() override { running_ = true; }
  // Does not take the mutex, so a delivery already under way may still finish after this returns.
  void stop() override { running_ = false; }
  bool running() const { return running_; }
  MidiReceiver* receiver() const { return receiver_; }

 private:
  FakeMidiSystem& system_;
  MidiReceiver* receiver_;
  std::atomic<bool> running_{false};
};

class FakeMidiSystem::Output final : public MidiOut {
 public:
  Output(FakeMidiSystem& system, int index, std::string name)
      : system_(system), index_(index), name_(std::move(name)) {}
  bool sendShort(ShortMessage message) override {
    std::uint8_t bytes[3];
    const int length = shortMessageBytes(message, bytes);
    // A message that yields no bytes is refused and leaves no record.
    return length > 0 && system_.record(index_, bytes, static_cast<std::size_t>(length));
  }
  bool sendLong(const std::uint8_t* bytes, std::size_t count) override {
    return count > 0 && system_.record(index_, bytes, count);
  }
  std::string name() const override { return name_; }

 private:
  FakeMidiSystem& system_;
  int index_;
  std::string name_;
};

void FakeMidiSystem::addInput(const std::string& name) {
  std::lock_guard lock(mutex_);
  inputs_.push_back(name);
}

void FakeMidiSystem::addOutput(const std::string& name) {
  std::lock_guard lock(mutex_);
  outputs_.push_back(name);
}

bool FakeMidiSystem::feed(int inputIndex, const std::vector<std::uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  bool delivered = false;
  auto [first, last] = open_.equal_range(inputIndex);
  // The delivery stands left of the ||, so every running input gets the bytes; the other way
  // round, the first success would skip the rest.
  for (auto it = first; it != last; ++it)
    if (it->second->running()) delivered = deliverMidiBytes(bytes.data(), bytes.size(), *it->second->receiver()) || delivered;
  return delivered;
}

bool FakeMidiSystem::feedShort(int inputIndex, ShortMessage message, double timeMs) {
  std::lock_guard lock(mutex_);
  bool delivered = false;
  auto [first, last] = open_.equal_range(inputIndex);
  for (auto it = first; it != last; ++it)
    if (it->second->running()) {
      it->second->receiver()->shortMessage(message, timeMs);
      delivered = true;
    }
  return delivered;
}

int FakeMidiSystem::openInputCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(open_.size());
}

std::vector<FakeMidiSystem::Sent> FakeMidiSystem::sentTo(int outputIndex) const {
  std::lock_guard lock(mutex_);
  auto it = sent_.find(outputIndex);
  return it == sent_.end() ? std::vector<Sent>{} : it->second;
}

std::size_t FakeMidiSystem::sentCount(int outputIndex) const {
  std::lock_guard lock(mutex_);
  auto it = sent_.find(outputIndex);
  return it == sent_.end() ? 0 : it->second.size();
}

void FakeMidiSystem::holdSends(bool held) {
  {
    // The lock ends before the notify, so the woken sends do not run into a mutex this thread
    // still holds.
    std::lock_guard lock(mutex_);
    held_ = held;
  }
  released_.notify_all();
}

int FakeMidiSystem::sendsWaiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

bool FakeMidiSystem::record(int outputIndex, const std::uint8_t* bytes, std::size_t count) {
  std::unique_lock lock(mutex_);
  // Every send is counted, held or not, but one that need not wait is taken off again before the
  // mutex is let go, so sendsWaiting sees only blocked sends.
  ++waiting_;
  // Waiting releases the mutex, so the test can still query the system or release the sends. A
  // send that wakes after a new hold goes on waiting.
  released_.wait(lock, [this] { return !held_; });
  --waiting_;
  // Stamped after the wait: a held send carries the time it went through, not the time it was
  // called.
  sent_[outputIndex].push_back({std::vector<std::uint8_t>(bytes, bytes + count), monotonicMs()});
  return true;
}

std::vector<std::string> FakeMidiSystem::inputNames() {
  std::lock_guard lock(mutex_);
  return inputs_;
}

std::vector<std::string> FakeMidiSystem::outputNames() {
  std::lock_guard lock(mutex_);
  return outputs_;
}

std::unique_ptr<MidiInput> FakeMidiSystem::openInput(int index, MidiReceiver* receiver, std::string* error) {
  std::lock_guard lock(mutex_);
  if (index < 0 || index >= static_cast<int>(inputs_.size()) || failInputs_.count(index)) {
    if (error) *error = "MIDI input " + std::to_string(index) + " cannot be opened";
    return nullptr;
  }
  auto input = std::make_unique<Input>(*this, receiver);
  // A bare pointer beside the caller's ownership; it stays valid because the input's destructor
  // removes it.
  open_.emplace(index, input.get());
  return input;
}

std::unique_ptr<MidiOut> FakeMidiSystem::openOutput(int index, std::string* error) {
  std::lock_guard lock(mutex_);
  if (index < 0 || index >= static_cast<int>(outputs_.size()) || failOutputs_.count(index)) {
    if (error) *error = "MIDI output " + std::to_string(index) + " cannot be opened";
    return nullptr;
  }
  return std::make_unique<Output>(*this, index, outputs_[static_cast<std::size_t>(index)]);
}

}  // namespace tnv::platform
