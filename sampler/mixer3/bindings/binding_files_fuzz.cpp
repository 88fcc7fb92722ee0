// Any bytes as a file of key or MIDI bindings (presets and maps are shared): the first byte
// picks a keyboard preset (.keyb), a key layout (.keymap) or a MIDI action map
// (actionmap.cfg). What the read keeps writes back out; a layout maps every code to a code.
#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "bindings/action_map.h"
#include "bindings/key_bindings.h"
#include "decks/fake_engine.h"
#include "platform/forms/prompter.h"
#include "shell/folders.h"
#include "shell/shell_test_support.h"
#include "tests/support/fuzz_scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static turnova::testing::FakeEngine engine;
  static const bool prepared = [] {
    turnova::testing::testApp();
    turnova::settingsDir = QString::fromStdString(tnv::fuzz::scratchFolder());
    turnova::userSettingsDir = turnova::settingsDir + QStringLiteral("/tester");
    turnova::programFolder = turnova::settingsDir + QStringLiteral("/program");
    return QDir().mkpath(turnova::userSettingsDir) && QDir().mkpath(turnova::programFolder + QStringLiteral("/settings"));
  }();
  (void)prepared;
  if (size == 0) return 0;
  // A damaged preset is reported, which may ask whether to go on: answered here.
  tnv::platform::ScriptedPrompter answers;
  tnv::platform::ScopedPrompter answering(answers);
  switch (data[0] % 3) {
    case 0:
      tnv::fuzz::writeBytes((turnova::settingsDir + QStringLiteral("/fuzz.keyb")).toStdString(), data + 1, size - 1);
      turnova::Keyb_LoadKeybMap(QStringLiteral("fuzz"));
      (void)turnova::keybPresetText();
      (void)turnova::keybDescriptionText();
      break;
    case 1:
      tnv::fuzz::writeBytes((turnova::programFolder + QStringLiteral("/settings/fuzz.keymap")).toStdString(), data + 1, size - 1);
      turnova::Keyb_LoadKeybLayout(QStringLiteral("fuzz"));
      break;
    default: {
      const QString map = turnova::userSettingsDir + QStringLiteral("/actionmap.cfg");
      tnv::fuzz::writeBytes(map.toStdString(), data + 1, size - 1);
      turnova::actionMap_Load(map);
      (void)turnova::actionMapText();
      break;
    }
  }
  engine.takeLog();
  return 0;
}
