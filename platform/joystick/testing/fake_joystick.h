/*
 * Gives the joystick layer devices that are plain records in memory. The test keeps the record
 * that add returns, enumerate lists it under a path carrying its index, and open wraps the same
 * record in a device, so the two sides see each other's changes at once. The record is shared, so
 * an open device outlives its back end. The device's calls, except objects(), lock the record's
 * mutex; a test that edits fields directly must lock it too while another thread is using the
 * device.
 */
#pragma once
// Test support: joystick devices whose state, answers and notifications the test scripts, in a
// back end the layer uses in place of libevdev's (setJoystickBackend).
#include <deque>
#include <mutex>

#include "platform/joystick/joystick.h"

namespace tnv::testing {

class FakeJoystick final : public tnv::platform::JoystickDevice {
 public:
  struct Shared {
    std::mutex mutex;
    std::array<std::uint8_t, tnv::platform::kJoystickStateBytes> state{};
    std::vector<tnv::platform::JoystickObject> objects;
    std::deque<tnv::platform::JoystickResult> answers;  // scripted read answers, then Ok
    bool acquireFails = false;
    // Counts every try, the failed ones included.
    int acquires = 0;
    std::vector<bool> outputs;
    int writes = 0;
    int lastReadSize = 0;
    std::function<void()> handler;
  };
  explicit FakeJoystick(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  // Returns a reference without the lock, so the list must be filled before the device is in use.
  const std::vector<tnv::platform::JoystickObject>& objects() const override { return shared_->objects; }
  tnv::platform::JoystickResult acquire() override {
    std::lock_guard lock(shared_->mutex);
    ++shared_->acquires;
    return shared_->acquireFails ? tnv::platform::JoystickResult::NotAcquired : tnv::platform::JoystickResult::Ok;
  }
  tnv::platform::JoystickResult readState(std::uint8_t* out, int size) override {
    std::lock_guard lock(shared_->mutex);
    // An answer other than Ok leaves out untouched; a queued Ok is used up and the state is copied
    // as usual.
    if (!shared_->answers.empty()) {
      const auto answer = shared_->answers.front();
      shared_->answers.pop_front();
      if (answer != tnv::platform::JoystickResult::Ok) return answer;
    }
    // size must lie within 0 and kJoystickStateBytes, and out must have room for it.
    std::copy(shared_->state.begin(), shared_->state.begin() + size, out);
    shared_->lastReadSize = size;
    return tnv::platform::JoystickResult::Ok;
  }
  tnv::platform::JoystickResult writeOutputs(const std::vector<bool>& on) override {
    std::lock_guard lock(shared_->mutex);
    shared_->outputs = on;
    ++shared_->writes;
    return tnv::platform::JoystickResult::Ok;
  }
  void setChangeHandler(std::function<void()> handler) override {
    std::lock_guard lock(shared_->mutex);
    shared_->handler = std::move(handler);
  }

 private:
  std::shared_ptr<Shared> shared_;
};

// Devices by product name, listed in the order added.
class FakeJoystickBackend final : public tnv::platform::JoystickBackend {
 public:
  std::shared_ptr<FakeJoystick::Shared> add(const std::string& product) {
    devices_.push_back({product, std::make_shared<FakeJoystick::Shared>()});
    return devices_.back().second;
  }
  std::vector<tnv::platform::JoystickDeviceInfo> enumerate() override {
    std::vector<tnv::platform::JoystickDeviceInfo> out;
    for (std::size_t i = 0; i < devices_.size(); ++i) out.push_back({devices_[i].first, "fake" + std::to_string(i)});
    return out;
  }
  std::unique_ptr<tnv::platform::JoystickDevice> open(const tnv::platform::JoystickDeviceInfo& info,
                                                      std::string*) override {
    // Undoes the path that enumerate made: "fake1" without its first four characters is index 1.
    const std::size_t i = std::stoul(info.path.substr(4));
    return std::make_unique<FakeJoystick>(devices_[i].second);
  }
  // The device's change notification, raised on the calling thread.
  static void notify(FakeJoystick::Shared& device) {
    std::function<void()> handler;
    {
      std::lock_guard lock(device.mutex);
      // Copied under the lock and called after it, since the handler may call into the device,
      // which locks the same mutex.
      handler = device.handler;
    }
    if (handler) handler();
  }

 private:
  std::vector<std::pair<std::string, std::shared_ptr<FakeJoystick::Shared>>> devices_;
};

}  // namespace tnv::testing
