#pragma once
// One front end per user: the first start holds the instance lock and listens for hand-overs;
// a second start sends its whole command line to it, waits for the confirmation and ends.
//
// Threads: the entry's thread; hand-overs are delivered there by its event loop.
#include <functional>
#include <string>

#include "platform/system/instance_channel.h"

namespace deckcore {

class FrontEndInstance {
 public:
  enum class Claim { First, HandedOver, Declined };

  // name: the instance's name in the user's runtime folder; title: the program's, for the question.
  FrontEndInstance(const std::string& name, std::string title);
  ~FrontEndInstance();
  FrontEndInstance(const FrontEndInstance&) = delete;
  FrontEndInstance& operator=(const FrontEndInstance&) = delete;

  // First: this process runs the front end. HandedOver: a running one took the command line.
  // Declined: one is starting and the user chose not to open a second.
  Claim claim(const std::string& commandLine);
  // Delivers every command line a later start hands over.
  void listen(std::function<void(const std::string&)> deliver, std::function<void(const std::string&)> log);
  void release();

  tnv::platform::InstanceChannel& channel() { return channel_; }

 private:
  tnv::platform::InstanceChannel channel_;
  std::string title_;
};

}  // namespace deckcore
