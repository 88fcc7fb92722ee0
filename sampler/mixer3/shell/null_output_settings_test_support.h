#pragma once
// A settings file for a program started by a test or a benchmark on the null output.
#include <QByteArray>
#include <QString>

#include <array>

#include "decks/deck_modes.h"
#include "decks/deck_state.h"
#include "shell/app_globals.h"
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
