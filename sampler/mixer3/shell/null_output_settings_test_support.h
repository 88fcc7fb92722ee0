#pragma once
// A settings file for a program started by a test or a benchmark on the null output.
#include <QByteArray>
#include <QString>

#include "shell/settings.h"
#include "shell/settings_items.h"
#include "shell/settings_text.h"

namespace turnova::testing {

// A dj.ini whose only choices are the null output and no stored skin (so the start is a first
// one: default skin, default places). Every other item up to the output driver is left for the
// start's own defaults (an unreadable number keeps its default); the file ends there.
inline QByteArray firstStartSettingsOnNullOutput() {
  const Settings defaults;
  QString text;
  int line = 1;
  bool firstOnLine = true;
  for (const SettingsItem& item : settingsItems()) {
    while (line < item.line) {
      text += QStringLiteral("\r\n");
      ++line;
      firstOnLine = true;
    }
    if (!firstOnLine) text += u',';
    firstOnLine = false;
    if (item.form == ItemForm::Zero) {
      text += u'0';
    } else if (item.form == ItemForm::Text) {
      QString* value = std::get<QString*>(item.ref());
      if (value == &settings.outputDriver)
        text += writtenText(QStringLiteral("ASIO - Null output"));
      else if (value == &settings.playlistFormat)
        text += writtenText(defaults.playlistFormat);
      else if (value == &settings.outputAsioChannels[0] || value == &settings.outputAsioChannels[1])
        text += writtenText(defaults.outputAsioChannels[value == &settings.outputAsioChannels[1] ? 1 : 0]);
      else
        text += writtenText(QString());
    } else {
      text += QStringLiteral("\"\"");
    }
    if (item.form == ItemForm::Text && std::get<QString*>(item.ref()) == &settings.outputDriver) break;
  }
  text += QStringLiteral("\r\n");
  return text.toUtf8();
}

}  // namespace turnova::testing
