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

// A dj.ini whose only choices are the null output and no stored skin (so the start is a first
// one: default skin, default places). The items up to the output driver hold the record's
// fixed defaults and the start's defaults for a machine of 1 GHz or more (a frame every 25 ms,
// pitch ranges of 8 %); the file ends there, so the items after it keep the start's defaults.
// The settings of this process are put back as they were. soundDefaults: also the choices a real
// first start makes on such a machine for what is heard (tempo detection, the headphones on the
// second pair); tests that measure no sound spare the machine the detection's work.
inline QByteArray firstStartSettingsOnNullOutput(bool soundDefaults = false) {
  const Settings savedSettings = settings;
  const int savedFrameInterval = frameInterval;
  const QString savedSkin = currentSkin;
  std::array<float, 5> savedRanges{};
  for (size_t d = 0; d < players.size(); ++d) savedRanges[d] = players[d].pitchRange;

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
  int driverItem = kSettingsItemCount;
  for (const SettingsItem& item : settingsItems())
    if (item.form == ItemForm::Text && std::get<QString*>(item.ref()) == &settings.outputDriver) driverItem = item.number;
  const QByteArray text = djIniText(driverItem);

  settings = savedSettings;
  frameInterval = savedFrameInterval;
  currentSkin = savedSkin;
  for (size_t d = 0; d < players.size(); ++d) players[d].pitchRange = savedRanges[d];
  return text;
}

}  // namespace turnova::testing
