// Recording the front end's mix: one recorder at a time, made and deleted on the main thread,
// fed by the audio thread of the device it is attached to; it is attached and detached only
// under that device's lock, and deleted only after it is detached.
//
// Threads: the main thread.
#include <cmath>
#include <cstdio>
#include <utility>

#include "audio/broadcast/winamp_dsp.h"
#include "audio/recorder/recorder.h"
#include "devices/skin_interface.h"
#include "devices/skin_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_audio_device.h"
#include "platform/forms/prompter.h"
#include "utils/graphics/input_box.h"
#include "utils/text.h"

namespace deckcore {

namespace {

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

// Negative times count as zero, and any positive decimals gives one digit. The time is cut, not
// rounded: 83.47 with decimals 1 gives 834 tenths, then 83 whole seconds, so "01:23.4". Hours
// appear only once there are some: 3600 gives "01:00:00".
std::string recordingTimeText(double seconds, int decimals) {
  if (seconds < 0) seconds = 0;
  const double scale = decimals > 0 ? 10.0 : 1.0;
  // The small addend keeps a product that lands a hair under a whole number from being floored to
  // the value below. With decimals 0 the scale is 1, so this counts seconds and the division below
  // changes nothing.
  const auto tenths = static_cast<long long>(std::floor(seconds * scale + 1e-9));
  const long long whole = tenths / static_cast<long long>(scale);
  char text[48];
  const long long h = whole / 3600, m = whole / 60 % 60, s = whole % 60;
  if (h > 0)
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", h, m, s);
  else
    std::snprintf(text, sizeof text, "%02lld:%02lld", m, s);
  std::string out = text;
  if (decimals > 0) out += "." + std::to_string(tenths % 10);
  return out;
}

// The delete sits here because recorder.h makes Recorder a complete type, so its destructor runs.
void Turnova::RecorderDelete::operator()(Recorder* recorder) const { delete recorder; }

void Turnova::showAudioText(const std::string& text, const std::string& caption) {
  if (showAudioMessage)
    showAudioMessage(text, caption);
  else
    showMessage(text.c_str(), caption.c_str(), false);
}

// Stops the running recording before building the new recorder, so a failed start leaves nothing
// recording. The recorder stays local until it is known to work; each early return after that
// deletes it.
void Turnova::startRecording(const std::string& path) {
  // For a shorter path, size() - 4 below would wrap around and substr would throw.
  if (path.size() < 4) return;
  stopRecording();
  // Four characters are compared, so longer extensions match without their dot: "set.FLAC" gives
  // "flac".
  const std::string ending = toLower(path.substr(path.size() - 4));
  // These values stand for any ending not listed below; .mp3 keeps the format and changes only the
  // quality, whose scale differs by format.
  int format = 2;
  float quality = 160;
  if (ending == ".mp3") {
    quality = 192;
  } else if (ending == ".ogg") {
    format = 3;
    quality = 0.5f;
  } else if (ending == ".wav" || ending == "wave") {
    format = 1;
    quality = 1;
  } else if (ending == ".aif" || ending == "aiff") {
    format = 9;
    quality = 1;
  } else if (ending == "flac") {
    format = 10;
    quality = 1;
  }
  const std::size_t slash = path.find_last_of("/\\");
  // Prefixes are tested on the bare file name, so a folder called "4ch_old" changes nothing, while
  // "/sets/4CH_mix.wav" records 4 channels.
  const std::string fileName = toLower(slash == std::string::npos ? path : path.substr(slash + 1));
  int channels = 2;
  bool broadcast = false;
  if (startsWith(fileName, "4ch_")) {
    channels = 4;
  } else if (startsWith(fileName, "6ch_")) {
    channels = 6;
  } else if (startsWith(fileName, "shoutcast")) {
    // The server goes to the broadcast plug-in as a record: the password never becomes part of
    // a path, a text or a log line.
    broadcast = true;
    // Replaces whatever the ending chose above.
    format = kBroadcastFirst;
    quality = static_cast<float>(broadcastServer.bitrate);
  }
  std::unique_ptr<Recorder, RecorderDelete> made(
      broadcast ? new Recorder(format, static_cast<int>(getSampleRate()), "shoutcast", 2, quality, 0, &broadcastServer)
                : new Recorder(format, static_cast<int>(getSampleRate()), path, channels, quality));
  if (made->failed()) {
    writeLog("Recording could not start: " + made->failure());
    showAudioText("Unable to record (" + made->failure() + ")", "Error");
    return;
  }
  made->setWaitForSound(1.0);
  if (useExternalMixer) {
    if (audioRouting[3].inputChannels[0] < 0) {
      showAudioText(
          "To record from an external mixer, connect the mixer to an available input, and configure this input as "
          "input channel 4",
          "No recording input selected");
      if (skinInterface) {
        skinInterface->executeActionByName(kValueShowWindow, "_options", 0, 0, 0);
        skinInterface->executeActionByName(kValueShowWindow, "_options", 0, 1, 0);
      }
      recordingInput = -1;
      return;
    }
    // The input and the recorder are both in place before startInputs runs.
    recordingInput = 3;
    recorder_ = std::move(made);
    startInputs();
    return;
  }
  recordingInput = -1;
  recorder_ = std::move(made);
  for (const auto& d : devices_)
    if (d->mainOutput) {
      // The device gets a bare pointer while recorder_ keeps ownership. The lock lets the audio
      // thread see the recorder and its input pair change together.
      d->lock();
      d->recorder = recorder_.get();
      d->recorderInputPair = -1;
      d->unlock();
      break;
    }
}

// Harmless when nothing records. Every device lets go under its lock before the reset, otherwise
// an audio thread could still be feeding a deleted recorder.
void Turnova::stopRecording() {
  toldBroadcastState_ = -1;
  for (const auto& d : devices_) {
    if (!d->recorder) continue;
    d->lock();
    d->recorder = nullptr;
    d->recorderInputPair = -1;
    d->unlock();
  }
  recorder_.reset();
  recordingInput = -1;
}

void Turnova::watchRecording() {
  if (!recorder_) return;
  if (static_cast<int>(recorder_->getParameter(kRecorderError)) != kNoRecorderError) {
    // The reason is copied first, since stopRecording deletes the recorder that supplies it.
    const std::string line = "Recording stopped: " + recorder_->stopReason();
    stopRecording();
    writeLog(line);
    tnv::platform::prompter().notify(line);
    return;
  }
  std::string why;
  const int state = recorder_->broadcastState(&why);
  // Each state is told once, on the change; a negative one is ignored and leaves the remembered
  // state alone.
  if (state < 0 || state == toldBroadcastState_) return;
  const int before = std::exchange(toldBroadcastState_, state);
  std::string line;
  if (state == kBroadcastOnAir) {
    // The first connection is what the DJ asked for; one after a refusal or a loss is news.
    if (before <= kBroadcastOnAir) return writeLog("Broadcast on air: " + why);
    line = "Broadcast back on air: " + why;
  } else if (state == kBroadcastRefused) {
    line = "Broadcast refused: " + why + "; retrying";
  } else if (state == kBroadcastNotConnected) {
    // Going straight from on air to not connected reads as lost; from another state, as unable to
    // reach the server.
    line = (before == kBroadcastOnAir ? "Broadcast lost: " : "Broadcast cannot reach the server: ") + why + "; retrying";
  } else {
    return;
  }
  writeLog(line);
  tnv::platform::prompter().notify(line);
}

// The pointer is borrowed and dies with the next stopRecording.
Recorder* Turnova::getActiveRecorder() const {
  for (const auto& d : devices_)
    if (d->mainOutput) return d->recorder;
  return nullptr;
}

bool Turnova::isRecording() const { return getActiveRecorder() != nullptr; }

std::string Turnova::getRecordingStatusText() const {
  Recorder* r = getActiveRecorder();
  if (!r) return "Idle";
  // Parameter 4 is in milliseconds: 75390 shows as "01:15.3".
  const double seconds = static_cast<float>(r->getParameter(4) / 1000.0);
  if (static_cast<int>(r->getParameter(3)) == 4) {
    // The time while the server takes the stream; otherwise what is happening.
    std::string why;
    switch (r->broadcastState(&why)) {
      case kBroadcastConnecting: return "Connecting to the server...";
      case kBroadcastRefused: return "Broadcast refused: " + why;
      case kBroadcastNotConnected: return "Broadcast lost, reconnecting: " + why;
      default: return "Broadcasting " + recordingTimeText(seconds, 0);
    }
  }
  // Tested after the broadcast case, so a broadcast never shows this text.
  if (r->getParameter(8) > 0.5) return "Waiting for sound...";
  return "Recording " + recordingTimeText(seconds, 1);
}

}  // namespace deckcore
