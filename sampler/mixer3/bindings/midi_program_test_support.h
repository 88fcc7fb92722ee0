#pragma once
// What the checks of the program driven by MIDI share: dj.ini of a first start with MIDI on
// and the output on a JACK server, and writing a file whole.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <string>

#include "shell/settings.h"
#include "shell/settings_file.h"
#include "shell/settings_items.h"

namespace turnova::testing {

// The items after the last one written keep the start's defaults.
inline QByteArray settingsWithMidiOnJack(const std::string& server, int rate) {
  const Settings saved = settings;
  settings = Settings{};
  settings.outputDriver = QStringLiteral("ASIO - JACK (%1)").arg(QString::fromStdString(server));
  settings.outputAsioChannels = {QStringLiteral("0/1"), QString(), QString(), QString()};
  settings.sampleRate = rate;
  settings.useMidi = true;
  int last = 0;
  for (const SettingsItem& item : settingsItems())
    if (item.form == ItemForm::Text && std::get<QString*>(item.ref()) == &settings.outputDriver) last = item.number;
  const QByteArray text = djIniText(std::max(last, 126));
  settings = saved;
  return text;
}

inline bool writeWhole(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace turnova::testing
