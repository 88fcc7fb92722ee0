// Any bytes as a plug-in preset file (presets are shared between users): only lines of the one
// parameter form reach the plug-in, with a finite value, and anything else is skipped.
#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "decks/fake_engine.h"
#include "effects/vst_presets.h"
#include "shell/folders.h"
#include "tests/support/fuzz_scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static turnova::testing::FakeEngine engine;
  static const bool prepared = [] {
    turnova::userSettingsDir = QString::fromStdString(tnv::fuzz::scratchFolder());
    QDir().mkpath(turnova::userSettingsDir + QStringLiteral("/fxpresets"));
    engine.nbParameters[{0, 102}] = 12;
    engine.effectNames[{0, 102}] = QStringLiteral("Ping Delay");
    return true;
  }();
  (void)prepared;
  const QString path = turnova::vstPresetPath(QStringLiteral("Ping Delay"), QStringLiteral("Fuzz"));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
  file.write(reinterpret_cast<const char*>(data), qint64(size));
  file.close();
  try {
    turnova::LoadVSTPreset(0, 2, QStringLiteral("Fuzz"));
  } catch (const std::runtime_error&) {
  }
  engine.takeLog();
  return 0;
}
