// Which devices exist, what each carries, and their start, stop, locks and watchdogs.
//
// Threads: the main thread. Device callbacks read the routing set here; a running device's
// fields change only under its lock, and every device is stopped before any is deleted.
#include <algorithm>
#include <utility>

#include "audio/recorder/recorder.h"
#include "effects/agc_limiter.h"
#include "effects/timecode_decoder.h"
#include "effects/timecode_decoders.h"
#include "frontend/asio_device.h"
#include "frontend/audio_start.h"
#include "frontend/portaudio_devices.h"
#include "frontend/turnova.h"
#include "frontend/turnova_audio_device.h"
#include "platform/forms/prompter.h"

namespace deckcore {

std::unique_ptr<TurnovaAudioDevice> Turnova::makeAudioDevice(const std::string& name, bool input) {
  const std::string kind = audioDeviceKind(name, input);
  if (kind.empty()) return nullptr;
  if (audioDeviceFactory) return audioDeviceFactory(name, kind, input);
  if (kind == "ASIO") return std::make_unique<ASIODevice>(this, name, input);
  if (kind == "WaveIn") return std::make_unique<WaveDevice>(this, name);
  auto device = std::make_unique<WASAPIDevice>(this, name, input);
  device->exclusive = true;  // it falls back to shared mode itself
  return device;
}

TurnovaAudioDevice* Turnova::findAudioDevice(const std::string& name) const {
  TurnovaAudioDevice* found = nullptr;
  for (const auto& d : devices_)
    if (d->matchesName(name)) found = d.get();
  return found;
}

void Turnova::stopAudio(bool keepRecording) {
  if (!keepRecording) stopRecording();
  // Every device stops before any is deleted: no callback may run into a deleted neighbour.
  for (auto& d : devices_) d->close();
  audioDevices.clear();
  devices_.clear();
}

void Turnova::startAudio() {
  stopAudio(true);
  std::pair<TurnovaAudioDevice*, TurnovaAudioDevice*> headphoneLink;
  const auto refuse = [&](const std::string& name) {
    // Nothing is left half-made: the devices of this start go; the inputs still open below.
    const std::string text = "The audio device \"" + name + "\" is of no known kind (ASIO, WASAPI).";
    writeLog(text);
    devices_.clear();
    showAudioText(text, "Audio device");
  };
  bool refused = false;
  const auto outputDevice = [&](int pair) -> TurnovaAudioDevice* {
    const std::string& name = audioRouting[pair].outputDevice;
    if (TurnovaAudioDevice* existing = findAudioDevice(name); existing && existing->outputDevice) return existing;
    auto made = makeAudioDevice(name, false);
    if (!made) {
      refuse(name);
      refused = true;
      return nullptr;
    }
    made->setBufferSize(bufferSize);
    devices_.push_back(std::move(made));
    return devices_.back().get();
  };

  if (useExternalMixer) {
    for (int i = 0; i < 4 && !refused; ++i) {
      const int* pair = audioRouting[i].outputChannels;
      if (pair[0] >= 0) {
        TurnovaAudioDevice* d = outputDevice(i);
        if (!d) break;
        d->decksOnDevice[i] = true;
        d->deckOutputChannels[i][0] = pair[0];
        d->deckOutputChannels[i][1] = pair[1];
      } else if (!devices_.empty()) {
        // A deck without an output of its own follows deck i mod 2.
        const int follow = i % 2;
        TurnovaAudioDevice* d = nullptr;
        for (const auto& dev : devices_)
          if (dev->decksOnDevice[follow]) {
            d = dev.get();
            break;
          }
        if (!d) d = devices_.front().get();
        d->decksOnDevice[i] = true;
        d->deckOutputChannels[i][0] = d->deckOutputChannels[follow][0];
        d->deckOutputChannels[i][1] = d->deckOutputChannels[follow][1];
      }
    }
    for (const auto& d : devices_)
      for (int i = 0; i < 4; ++i)
        if (d->decksOnDevice[i] && !d->deckLimiters[i]) {
          // Made here, never in the callback: a deck that reaches an outside mixer is limited.
          d->deckLimiters[i] = std::make_unique<agc_limiter>(d->sampleRate);
          d->deckLimiters[i]->setParameter(8, 1.0);
        }
  } else {
    const int* master = audioRouting[0].outputChannels;
    const int* phones = audioRouting[1].outputChannels;
    TurnovaAudioDevice* main = nullptr;
    headphoneLink = {};
    if (master[0] >= 0) {
      main = outputDevice(0);
      if (main) {
        main->mainOutput = true;
        main->mixes = true;
        main->mixOutputChannels[0][0] = master[0];
        main->mixOutputChannels[0][1] = master[1];
        for (int j = 1; j <= 2; ++j) {
          main->mixOutputChannels[j][0] = audioRouting[j + 1].outputChannels[0];
          main->mixOutputChannels[j][1] = audioRouting[j + 1].outputChannels[1];
        }
        for (bool& on : main->decksOnDevice) on = true;
      }
    }
    const bool shared = phones[0] == master[0] && audioRouting[1].outputDevice == audioRouting[0].outputDevice;
    if (!refused && phones[0] >= 0 && !shared) {
      TurnovaAudioDevice* existing = findAudioDevice(audioRouting[1].outputDevice);
      TurnovaAudioDevice* hp = existing && existing->outputDevice ? existing : outputDevice(1);
      if (hp) {
        if (main && hp != main) {
          headphoneLink = {main, hp};  // linked once both are open (below)
        } else if (!main) {
          hp->mainOutput = true;
          hp->mixes = true;
          for (bool& on : hp->decksOnDevice) on = true;
        }
        hp->mixOutputChannels[3][0] = phones[0];
        hp->mixOutputChannels[3][1] = phones[1];
      }
    }
  }

  if (!refused) {
    for (const auto& d : devices_) {
      // A device that opened with a text opened in a way other than asked (shared, not exclusive).
      if (!d->open() || !d->errorText.empty()) writeLog("Audio device " + d->getName() + ": " + d->errorText);
      // A recording goes on over a restart at its own rate only.
      if (recorder_ && d->mainOutput && recordingInput < 0) {
        if (static_cast<int>(d->sampleRate) == static_cast<int>(recorder_->getParameter(2))) {
          d->lock();
          d->recorder = recorder_.get();
          d->recorderInputPair = -1;
          d->unlock();
        } else {
          stopRecording();
          showAudioText("The recording had to be stopped because the samplerate changed", "Recording stopped");
        }
      }
    }
    // The headphone device's buffers exist now; the main device's callback may write them.
    if (auto [from, to] = headphoneLink; from && to) {
      from->lock();
      from->headphoneDevice = to;
      from->unlock();
    }
  }
  for (const auto& d : devices_) audioDevices.push_back(d.get());
  startInputs();
}

void Turnova::startInputs() {
  TurnovaPlayer* timecodeDeck[4] = {}, *recordingDeck[4] = {};
  bool needed[4] = {};
  for (int i = 0; i < 4 && players[i]; ++i) {
    TurnovaPlayer& deck = *players[i];
    const int k = deck.inputIndex.load();
    const bool uses = deck.liveInput.load() || deck.recordSource.load() || deck.vinylControlOn || i == recordingInput;
    if (!uses || k < 0 || k > 3) continue;
    needed[k] = true;
    if (deck.vinylControlOn) timecodeDeck[k] = &deck;
    if (deck.recordSource.load()) recordingDeck[k] = &deck;
  }
  for (int k = 0; k < 4; ++k) {
    const std::string& name = audioRouting[k].inputDevice;
    TurnovaAudioDevice* device = nullptr;
    TurnovaAudioDevice* outputFor = nullptr;
    for (const auto& d : devices_) {
      if (d->inputDevice && d->matchesName(name))
        device = d.get();
      else if (d->decksOnDevice[k])
        outputFor = d.get();
    }
    if (!needed[k]) {
      if (device) {
        device->lock();
        device->inputTimecodeDeck[k] = nullptr;
        device->inputTimecodeDecoder[k] = nullptr;
        device->inputRecordingDeck[k] = nullptr;
        device->inputForwardDevice[k] = nullptr;
        device->inputChannels[k][0] = -1;
        device->unlock();
      }
      continue;
    }
    bool made = false;
    if (!device) {
      // An output of the same name becomes the input's device too.
      for (const auto& d : devices_)
        if (d->outputDevice && audioDeviceKind(name, true) != "WaveIn" && d->matchesName(name)) device = d.get();
    }
    if (!device) {
      auto fresh = makeAudioDevice(name, true);
      if (!fresh) {
        writeLog("Input " + std::to_string(k) + ": the audio device \"" + name + "\" is of no known kind");
        continue;
      }
      devices_.push_back(std::move(fresh));
      audioDevices.push_back(devices_.back().get());
      device = devices_.back().get();
      made = true;
    }
    // A timecode deck's decoder is the one its vinyl set-up made, with its table and mode; a
    // deck switched on without one gets one made here, never in the callback. Both are kept
    // while deck and application live: a callback may hold one until the device's lock is
    // taken below.
    FinalScratch* decoder = nullptr;
    if (TurnovaPlayer* deck = timecodeDeck[k]) {
      decoder = deck->ownTimecodeDecoder();
      if (!decoder) {
        std::unique_ptr<FinalScratch>& made = timecodeDecoders_[deck->index & 3];
        if (!made) made.reset(createFinalScratch(getSampleRate()));
        decoder = made.get();
      }
    }
    device->lock();
    const bool wasInput = device->inputDevice;
    device->inputTimecodeDeck[k] = decoder ? timecodeDeck[k] : nullptr;
    device->inputTimecodeDecoder[k] = decoder;
    device->inputDevice = true;
    device->inputChannels[k][0] = audioRouting[k].inputChannels[0];
    device->inputChannels[k][1] = audioRouting[k].inputChannels[1];
    device->inputRecordingDeck[k] = recordingDeck[k];
    if (k == recordingInput && recorder_) {
      device->recorder = recorder_.get();
      device->recorderInputPair = k;
    } else if (device->recorderInputPair == k) {
      device->recorder = nullptr;
      device->recorderInputPair = -1;
    }
    if (outputFor && outputFor != device) {
      device->inputForwardDevice[k] = outputFor;
      device->setBufferSize(outputFor->getBlockFrames());
    } else {
      device->inputForwardDevice[k] = nullptr;
    }
    device->unlock();
    // The decoder counts in the samples of the device that feeds it.
    if (timecodeDeck[k] && device->sampleRate > 0) timecodeDeck[k]->setTimecodeInputRate(device->sampleRate);
    if (made || (device->outputDevice && !wasInput) || !device->isOpen()) {
      if (!device->open()) writeLog("Audio input " + device->getName() + ": " + device->errorText);
    }
  }
}

void Turnova::lockAudioDevices() {
  for (const auto& d : devices_) d->lock();
}

void Turnova::unlockAudioDevices() {
  for (const auto& d : devices_) d->unlock();
}

void Turnova::applyDeviceSampleRate(TurnovaAudioDevice* device) {
  if (device) setSampleRate(device, device->sampleRate);
}

void Turnova::checkAudioDevices() {
  for (const auto& d : devices_) {
    const bool wasOpen = d->isOpen();
    const int result = d->checkWatchdog();
    if (result == -2 || result == -3) {
      if (d->isOpen())
        writeLog("Audio device " + d->getName() + " restarted (" + (result == -2 ? "on request" : "no audio arrived") + ")");
      else if (wasOpen)
        writeLog("Audio device " + d->getName() + " lost; it is opened again when it answers");
    }
  }
}

void reportMissingAudioDevices(Turnova& app) {
  std::vector<std::string> names;
  std::string text;
  for (MixerDevice* entry : app.audioDevices) {
    auto* d = static_cast<TurnovaAudioDevice*>(entry);  // the list holds the application's devices only
    if (!d || d->isOpen()) continue;
    for (int k = 0; k < 4; ++k)
      for (const std::string* name : {&app.audioRouting[k].outputDevice, &app.audioRouting[k].inputDevice}) {
        const bool asOutput = name == &app.audioRouting[k].outputDevice;
        if (name->empty() || (asOutput ? !d->outputDevice : !d->inputDevice) || !d->matchesName(*name)) continue;
        if (std::find(names.begin(), names.end(), *name) != names.end()) continue;
        names.push_back(*name);
        text += (text.empty() ? "" : "\n") + std::string("The audio device \"") + *name + "\" is not available (" +
                d->errorText + "). Choose another one in the options.";
      }
  }
  if (text.empty()) return;
  app.writeLog(text);
  // Not modal: the program goes on starting, and playing, while the message is read.
  if (app.showAudioMessage)
    app.showAudioMessage(text, "Audio device");
  else
    tnv::platform::prompter().ask(text, "Audio device", tnv::platform::PromptButtons::Ok,
                                  tnv::platform::PromptIcon::Warning, [](tnv::platform::PromptAnswer) {});
}

}  // namespace deckcore
