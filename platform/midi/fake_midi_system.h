#pragma once
// An in-process MIDI system for tests: inputs and outputs with scripted names, opens that can
// be made to fail, input fed from the test's threads, and outputs that record what they send
// and whose sends can be held (a driver that blocks).
//
// Threads: every operation is safe from any thread; feeding delivers on the caller's thread.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/midi/midi_system.h"

namespace tnv::platform {

class FakeMidiSystem final : public MidiSystem {
 public:
  struct Sent {
    std::vector<std::uint8_t> bytes;  // a short message as its 1 to 3 bytes
    double timeMs;
  };

  void addInput(const std::string& name);
  void addOutput(const std::string& name);
  void failOpeningInput(int index) { failInputs_.insert(index); }
  void failOpeningOutput(int index) { failOutputs_.insert(index); }

  // Delivers to every started input opened on that index; false when none is.
  bool feed(int inputIndex, const std::vector<std::uint8_t>& bytes);
  bool feedShort(int inputIndex, ShortMessage message, double timeMs);
  int openInputCount() const;

  std::vector<Sent> sentTo(int outputIndex) const;
  std::size_t sentCount(int outputIndex) const;
  // While held, every send waits (inside the send) until released.
  void holdSends(bool held);
  // Sends now waiting inside a held send.
  int sendsWaiting() const;

  std::vector<std::string> inputNames() override;
  std::vector<std::string> outputNames() override;
  std::unique_ptr<MidiInput> openInput(int index, MidiReceiver* receiver, std::string* error) override;
  std::unique_ptr<MidiOut> openOutput(int index, std::string* error) override;

 private:
  class Input;
  class Output;
  friend class Input;
  friend class Output;
  bool record(int outputIndex, const std::uint8_t* bytes, std::size_t count);

  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::vector<std::string> inputs_, outputs_;
  std::set<int> failInputs_, failOutputs_;
  std::multimap<int, Input*> open_;
  std::map<int, std::vector<Sent>> sent_;
  bool held_ = false;
  int waiting_ = 0;
};

}  // namespace tnv::platform
