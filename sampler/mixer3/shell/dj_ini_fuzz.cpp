// Any bytes as dj.ini (a settings file copied between machines or damaged), and as the MIDI
// device table when the first byte is odd: the read keeps defaults where it cannot read, the
// read values are applied, and the settings write back out.
#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>

#include "decks/fake_engine.h"
#include "platform/forms/prompter.h"
#include "shell/folders.h"
#include "shell/settings.h"
#include "shell/settings_file.h"
#include "shell/shell_test_support.h"
#include "tests/support/fuzz_scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static turnova::testing::FakeEngine engine;
  static const bool prepared = [] {
    turnova::testing::testApp();
    turnova::settingsDir = QString::fromStdString(tnv::fuzz::scratchFolder());
    turnova::userSettingsDir = turnova::settingsDir + QStringLiteral("/tester");
    return QDir().mkpath(turnova::userSettingsDir);
  }();
  (void)prepared;
  // A value the program warns about (a mixer window off screen sends it looking for the
  // skin) asks a question: answered here, since nobody would click the box.
  tnv::platform::ScriptedPrompter answers;
  tnv::platform::ScopedPrompter answering(answers);
  turnova::settings = turnova::Settings{};
  tnv::fuzz::writeBytes((turnova::userSettingsDir + QStringLiteral("/dj.ini")).toStdString(), data, size);
  QFile::remove(turnova::settingsDir + QStringLiteral("/mididevices.cfg"));
  if (size > 0 && (data[0] & 1)) tnv::fuzz::writeBytes((turnova::settingsDir + QStringLiteral("/mididevices.cfg")).toStdString(), data, size);
  turnova::OpenINI();
  (void)turnova::djIniText();
  engine.takeLog();
  return 0;
}
