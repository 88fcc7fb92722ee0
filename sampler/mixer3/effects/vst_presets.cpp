/*
 * Writes a plug-in slot's parameters to a preset file, reads them back and switches slots off.
 * Saving and loading both ask the engine for the effect's name and build the path with
 * vstPresetPath, so a preset is found only under the plug-in that saved it. SaveVSTPreset writes
 * one script line per parameter, and LoadVSTPreset matches those lines itself and sets the
 * parameters directly instead of running them as a script. A slot number plus kFirstSlotId gives
 * the engine's effect id.
 */
#include "effects/vst_presets.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "decks/deck_engine.h"
#include "platform/forms/prompter.h"
#include "shell/app_globals.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/main_loop.h"
#include "shell/settings_file.h"
#include "skin/scripting.h"
#include "skin/skin_files.h"

namespace turnova {
namespace {

constexpr int kFirstSlotId = 100;

QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// A name part of a preset file: nothing that leaves the folder or makes an odd file name.
QString cleanNamePart(QString name) {
  static const QRegularExpression unwanted(QStringLiteral("[/\\\\:*?\"<>|\\x00-\\x1f\\x7f]"));
  name.remove(unwanted);
  while (name.contains(QLatin1String(".."))) name.replace(QLatin1String(".."), QLatin1String("."));
  // Pairs of dots are replaced until none is left, since one pass can leave a new pair: "...."
  // becomes ".." and then ".". This runs after the separators are removed, because that can bring
  // dots together, as in "./.".
  return name;
}

// std::to_chars writes the shortest text that reads back as the very same double, with a point as
// decimal sign in any locale. 40 characters hold the longest such text.
QString numberText(double v) {
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return QString::fromLatin1(buf, r.ptr - buf);
}

QString fxpresetsFolder() { return userSettingsDir + QStringLiteral("/fxpresets"); }

}  // namespace

QString vstPresetPath(const QString& pluginName, const QString& presetName) {
  const QString folder = fxpresetsFolder();
  const QString path = folder + u'/' + cleanNamePart(pluginName) + u'_' + cleanNamePart(presetName) + ".djscript";
  // Compares the cleaned paths with the slash included, so a sibling folder whose name merely
  // begins with "fxpresets" would not pass as this folder.
  if (!QDir::cleanPath(path).startsWith(QDir::cleanPath(folder) + u'/'))
    throw std::runtime_error("preset name leaves the presets folder: " + path.toStdString());
  return path;
}

void SaveVSTPreset(int deck, int slot, const QString& presetName) {
  QString name = presetName;
  if (name.isEmpty()) {
    const tnv::platform::InputAnswer answer =
        tnv::platform::prompter().input(appName.toStdString(), "Enter preset name", std::string());
    if (!answer.accepted || answer.text.empty()) return;
    name = QString::fromStdString(answer.text);
  }
  DeckEngine& engine = deckEngine();
  const int effect = slot + kFirstSlotId;
  const QString path = vstPresetPath(engine.dsp_getEffectName(deck, effect), name);
  QDir().mkpath(fxpresetsFolder());
  // The whole text is built before the file is touched, so an exception while reading parameters
  // leaves an existing preset alone.
  QByteArray text;
  const int count = engine.dsp_getNbParameters(deck, effect);
  for (int i = 0; i < count; ++i)
    text += (QStringLiteral("setRel EffectVST,%VSTNB%.") + twoDigits(i) + u' ' +
             numberText(engine.dsp_getParameter(deck, effect, i, 0)) + QStringLiteral(" %PLAYER%\r\n"))
                .toUtf8();
  QString why;
  if (!replaceFile(path, text, &why))
    throw std::runtime_error("cannot write preset " + path.toStdString() + ": " + why.toStdString());
}

void LoadVSTPreset(int deck, int slot, const QString& presetName) {
  // Set before the file is opened, so the variable keeps the new slot number even when loading
  // throws.
  setScriptVar(QStringLiteral("vstnb"), twoDigits(slot));
  DeckEngine& engine = deckEngine();
  const int effect = slot + kFirstSlotId;
  const QString path = vstPresetPath(engine.dsp_getEffectName(deck, effect), presetName);
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error("cannot read preset " + path.toStdString() + ": " + file.errorString().toStdString());
  static const QRegularExpression line(
      QStringLiteral("^setRel[ \\t]+EffectVST,%VSTNB%\\.([0-9]{2})[ \\t]+(\\S+)[ \\t]+%PLAYER%$"),
      QRegularExpression::CaseInsensitiveOption);
  const QList<QByteArray> lines = file.readAll().split('\n');
  for (qsizetype n = 0; n < lines.size(); ++n) {
    // Trimming takes off the CR that splitting at LF leaves, without which the pattern's closing
    // %PLAYER% would not match at the end of the line.
    const QString text = QString::fromUtf8(lines[n]).trimmed();
    if (text.isEmpty()) continue;
    const QRegularExpressionMatch m = line.match(text);
    double value = 0;
    bool isNumber = false;
    if (m.hasMatch()) {
      const QByteArray number = m.captured(2).toLatin1();
      const auto r = std::from_chars(number.constData(), number.constData() + number.size(), value);
      // The number must fill its whole field, so "0.5x" is refused. std::from_chars also accepts
      // "nan" and "inf", which is why the value is checked for being finite.
      isNumber = r.ec == std::errc() && r.ptr == number.constData() + number.size() && std::isfinite(value);
    }
    if (!isNumber) {
      writeLog(QStringLiteral("Preset %1: line %2 skipped, not a plug-in parameter: %3")
                   .arg(path)
                   .arg(n + 1)
                   .arg(escapeForLog(text.left(120))));
      continue;
    }
    engine.dsp_setParameter(deck, effect, m.captured(1).toInt(), value, 0);
  }
}

void disableVSTEffect(int deck, int slot) {
  DeckEngine& engine = deckEngine();
  // A slot that is already off returns here and costs no 50 ms wait.
  if (!(engine.dsp_getEffectState(deck, slot + kFirstSlotId) > 0)) return;
  engine.dsp_setEffectState(deck, slot + kFirstSlotId, 0);
  waitMs(50, false);
}

}  // namespace turnova
