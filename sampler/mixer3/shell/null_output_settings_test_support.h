#pragma once
// A settings file for a program started by a test or a benchmark on the null output (or on a
// test's own JACK server).
#include <QByteArray>
#include <QString>

#include <algorithm>
#include <array>

#include "decks/deck_modes.h"
#include "decks/deck_state.h"
#include "shell/app_globals.h"
#include "shell/machine_facts.h"
#include "shell/main_loop.h"
#include "shell/settings.h"
#include "shell/settings_file.h"
#include "shell/settings_items.h"

namespace turnova::testing {

// The settings, frame interval, skin and pitch ranges this process holds, put back as they were
// when it goes: the checks change them only to write a dj.ini.
class ProcessSettingsKept {
 public:
  ProcessSettingsKept() : settings_(settings), frameInterval_(frameInterval), skin_(currentSkin) {
    for (size_t d = 0; d < players.size(); ++d) ranges_[d] = players[d].pitchRange;
  }
  ~ProcessSettingsKept() {
    settings = settings_;
    frameInterval = frameInterval_;
    currentSkin = skin_;
    for (size_t d = 0; d < players.size(); ++d) players[d].pitchRange = ranges_[d];
  }
  ProcessSettingsKept(const ProcessSettingsKept&) = delete;
  ProcessSettingsKept& operator=(const ProcessSettingsKept&) = delete;

 private:
  const Settings settings_;
  const int frameInterval_;
  const QString skin_;
  std::array<float, 5> ranges_{};
};

// Sets this process's settings to a first start's on the null output: the record's fixed
// defaults and the start's defaults for a machine of 1 GHz or more (a frame every 25 ms, pitch
// ranges of 8 %), no stored skin. soundDefaults: also the choices a real first start makes on
// such a machine for what is heard (tempo detection, the headphones on the second pair).
inline void chooseFirstStartOnNullOutput(bool soundDefaults) {
  settings = Settings{};
  settings.outputDriver = QStringLiteral("ASIO - Null output");
  if (soundDefaults) {
    settings.calculateBpm = true;
    settings.outputMode = kOutputFrontRearHeadphones;
  }
  frameInterval = 25;
  settings.graphicsFrameInterval = frameInterval;
  currentSkin.clear();
  for (DeckState& deck : players) deck.pitchRange = 8.0f;
}

// Sets the items a start gives its defaults for this machine when dj.ini ends before them
// (the memory for tracks above all: without it a deck loads nothing).
inline void chooseMachineDefaults() {
  constexpr int kMB = 1024 * 1024;
  const MachineFacts machine = readMachineFacts(QStringLiteral("/"));
  const int mhz = machine.cpuMHz;
  settings.highQualityWaveform = settings.multiColouredOverview = settings.multiColouredDetail = mhz >= 2000;
  settings.bpmAlternativeMethod = mhz > 2200;
  settings.limiter = settings.dcFilter = !(mhz > 0 && mhz < 600);
  settings.asioCpuLoad = mhz >= 2000 ? 55.0f : 60.0f;
  settings.outputBufferSize = mhz >= 800 ? 12 : 20;
  settings.asioMaxMemory = std::clamp(machine.ramMB / 4, 30, 400) * kMB;
  settings.speedLoading = machine.processorCount > 1;
  settings.asioStreaming = machine.ramMB < 1200;
}

// Sets the output to the JACK server of the name, with what a first start on a machine of
// 2 GHz chooses for the items a JACK driver's settings are written with.
inline void chooseOutputOnJack(const QString& serverName, int rate) {
  settings.outputDriver = QStringLiteral("ASIO - JACK (%1)").arg(serverName);
  settings.outputAsioChannels = {QStringLiteral("0/1"), QString(), QString(), QString()};
  settings.sampleRate = rate;
  settings.asioCpuLoad = 55.0f;
  settings.outputBufferSize = 12;
  settings.limiter = settings.dcFilter = true;
  settings.asioMaxMemory = 100 * 1000 * 1000;
}

// A dj.ini whose only choices are the null output and no stored skin (so the start is a first
// one: default skin, default places), written on up to the output driver, so the items after it
// keep the start's defaults. The settings of this process are put back as they were. Tests that
// measure no sound leave soundDefaults off and spare the machine the tempo detection's work.
inline QByteArray firstStartSettingsOnNullOutput(bool soundDefaults = false) {
  const ProcessSettingsKept kept;
  chooseFirstStartOnNullOutput(soundDefaults);
  int driverItem = kSettingsItemCount;
  for (const SettingsItem& item : settingsItems())
    if (item.form == ItemForm::Text && std::get<QString*>(item.ref()) == &settings.outputDriver) driverItem = item.number;
  return djIniText(driverItem);
}

}  // namespace turnova::testing
