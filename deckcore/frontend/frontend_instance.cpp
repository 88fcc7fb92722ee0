/*
 * Decides whether a start becomes the running front end, hands its command line to another copy or
 * gives up. The channel does the locking and messaging; this class adds the question to the user
 * and converts between std::string and QString.
 */
#include "frontend/frontend_instance.h"

#include "platform/window/gui_thread.h"
#include "utils/graphics/input_box.h"

namespace deckcore {

FrontEndInstance::FrontEndInstance(const std::string& name, std::string title)
    : channel_(QString::fromStdString(name)), title_(std::move(title)) {}

FrontEndInstance::~FrontEndInstance() { release(); }

FrontEndInstance::Claim FrontEndInstance::claim(const std::string& commandLine) {
  if (!channel_.anotherRuns()) return Claim::First;
  if (channel_.handOver(QString::fromStdString(commandLine))) return Claim::HandedOver;
  // The lock is held but nobody listens yet: the other copy is still starting.
  tnv::platform::ensureGuiApplication();
  const std::string question =
      title_ + " is already running. Are you sure you want to open a second instance?";
  // Yes returns First although the other copy holds the lock, so First does not prove ownership of
  // it.
  return showMessage(question.c_str(), title_.c_str(), true) ? Claim::First : Claim::Declined;
}

void FrontEndInstance::listen(std::function<void(const std::string&)> deliver,
                              std::function<void(const std::string&)> log) {
  channel_.listen([deliver](const QString& text) { deliver(text.toStdString()); },
                  [log](const QString& text) { log(text.toStdString()); });
}

// Also runs from the destructor, so an explicit call is followed by a second one.
void FrontEndInstance::release() { channel_.release(); }

}  // namespace deckcore
