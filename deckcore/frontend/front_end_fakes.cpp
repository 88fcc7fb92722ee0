// Recording fakes of the application object's neighbours.
#include "frontend/front_end_fakes.h"

namespace deckcore::test {

// Entries in calls are the method's name followed by its arguments, separated by spaces, so a test
// can compare both content and order.
void RecordingFrontEndOperations::createDecks() { calls.push_back("createDecks"); }
void RecordingFrontEndOperations::deleteDecks() { calls.push_back("deleteDecks"); }
// A question, so it isn't noted in calls; a deck outside 0 to 3 answers false before the array is
// touched.
bool RecordingFrontEndOperations::deckHasTrack(int deck) { return deck >= 0 && deck < 4 && loaded[deck]; }
void RecordingFrontEndOperations::loadTrack(int deck, const std::string& path, bool withoutAsking, bool forceStreaming) {
  // Flags are written as 1 or 0: deck 1, "a.mp3", true, false gives "loadTrack 1 a.mp3 1 0".
  calls.push_back("loadTrack " + std::to_string(deck) + " " + path + " " + std::to_string(withoutAsking) + " " +
                  std::to_string(forceStreaming));
  // A deck out of range is still noted above but marks nothing as loaded.
  if (deck >= 0 && deck < 4) loaded[deck] = true;
}
void RecordingFrontEndOperations::setTempoControl(int deck, bool on) {
  calls.push_back("setTempoControl " + std::to_string(deck) + " " + std::to_string(on));
}
std::string RecordingFrontEndOperations::inputDeviceName(int index) {
  // The size is cast to int so that a negative index compares as negative and gives the empty
  // string.
  return index >= 0 && index < static_cast<int>(inputDevices.size()) ? inputDevices[static_cast<std::size_t>(index)]
                                                                     : std::string();
}
void RecordingFrontEndOperations::stopAudio(bool keepRecording) {
  calls.push_back("stopAudio " + std::to_string(keepRecording));
}
void RecordingFrontEndOperations::startWorker(const std::string& tasks) { calls.push_back("startWorker " + tasks); }
void RecordingFrontEndOperations::stopWorker() { calls.push_back("stopWorker"); }
void RecordingFrontEndOperations::startStressTest() {
  calls.push_back("startStressTest");
  ++stressTests;
}
void RecordingFrontEndOperations::openLightShowListener(const std::string& address, int port,
                                                        const std::string& token) {
  // Kept apart from calls, whose entry holds only address and port.
  listenerToken = token;
  calls.push_back("openLightShowListener " + address + " " + std::to_string(port));
  listeners = 1;  // a new listener replaces the old one
}
void RecordingFrontEndOperations::closeLightShowListener() {
  calls.push_back("closeLightShowListener");
  // Set rather than counted down, so closing with no listener open stays at 0.
  listeners = 0;
}
void RecordingFrontEndOperations::addToPlaylist(int tab, const std::string& path, int index) {
  calls.push_back("addToPlaylist " + std::to_string(tab) + " " + path + " " + std::to_string(index));
}
void RecordingFrontEndOperations::openPlaylist(int tab, const std::string& path) {
  calls.push_back("openPlaylist " + std::to_string(tab) + " " + path);
}
int RecordingFrontEndOperations::fillControllerList() {
  calls.push_back("fillControllerList");
  return 1;
}
void RecordingFrontEndOperations::applySkinScale() { calls.push_back("applySkinScale"); }
void RecordingFrontEndOperations::requestQuit() { calls.push_back("requestQuit"); }
void RecordingFrontEndOperations::clearNowPlaying() { calls.push_back("clearNowPlaying"); }

bool FakeControllerDevice::selectTab(const std::string& tab, int player) {
  // Only notes the request; tabsShown is left alone, so isTabSelected keeps answering what the
  // test set.
  tabsSelected.push_back(tab + "/" + std::to_string(player));
  return true;
}
bool FakeControllerDevice::selectTabTemporary(int player, const std::string& tab, bool released, double hold) {
  // The cast drops the fraction: tab "a", player 1, not released, hold 750.9 gives "hold
  // a/1/0/750".
  tabsSelected.push_back("hold " + tab + "/" + std::to_string(player) + "/" + std::to_string(released) + "/" +
                         std::to_string(static_cast<int>(hold)));
  return true;
}
void FakeControllerDevice::disconnect() {
  connected = false;
  // log is null for a device a test makes itself; one from open() reports to its maker's list.
  if (log) log->push_back("disconnect " + name);
}

bool FakeControllerDevices::isAvailable(const std::string&, const std::string& deviceName) {
  // Only the name decides; the device number is ignored.
  return present.count(deviceName) > 0;
}

std::unique_ptr<ControllerDevice> FakeControllerDevices::open(const std::string& descriptionPath,
                                                              const std::string& deviceNumber,
                                                              const std::string& deviceName) {
  // Noted before the outcome is known, so a refused connect appears in the log too.
  log.push_back("open " + descriptionPath);
  auto d = std::make_unique<FakeControllerDevice>();
  d->descriptionPath = descriptionPath;
  d->name = deviceName;
  d->number = deviceNumber;
  // A refusing device is still returned, never null; callers learn of the failure through
  // isConnected().
  d->connected = refusing.count(deviceName) == 0;
  if (kinds.count(deviceName)) d->deviceKind = kinds.at(deviceName);
  // Points into this object, which must therefore outlive any device that may still be
  // disconnected.
  d->log = &log;
  return d;
}

}  // namespace deckcore::test
