// Any bytes as a status client's input, arriving in pieces (split where a byte 0xFF stands) and
// cut as the server cuts them, keeping what it keeps: the elements found must be those a cut of
// the whole input finds, each text free of its own end tag, and no cut may claim more bytes than
// it was given. Each command's lines then meet the console's list of values as the script
// engine reads them: whatever the text, no value that opens a window, a menu or a dialog, loads
// a plug-in, runs a script or a key command, records or ends the program is let through.
#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include <QString>
#include <QStringList>

#include "console/status_input.h"
#include "skin/console_values.h"
#include "skin/control_vocabulary.h"
#include "skin/object_ids.h"

namespace {

bool sameElements(const std::vector<turnova::StatusElement>& a, const std::vector<turnova::StatusElement>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].isAuth != b[i].isAuth || a[i].text != b[i].text) return false;
  return true;
}

bool neverForTheConsole(int id) {
  switch (id) {
    case turnova::kValueButtonExit: case turnova::kValueOption: case turnova::kValueShowwindow:
    case turnova::kValueExecutescript: case turnova::kValueKeyboard: case turnova::kValueMinimize:
    case turnova::kValueEffectvstload: case turnova::kValueEffectvstshow: case turnova::kValueEffectvstmenu:
    case turnova::kValueRecordQuick: case turnova::kValueRecordNew: case turnova::kValueRecordRecord:
    case turnova::kValueCustommenu: case turnova::kValueMainmenu: case turnova::kValuePlayermenu:
    case turnova::kValueTabselect: case turnova::kValueTitlebar: case turnova::kValueButtonShowpl:
    case turnova::kValueCreatecase: case turnova::kValueCreatesmartlist: return true;
    default: return false;
  }
}

void checkCommand(const QByteArray& text) {
  for (const QString& line : QString::fromUtf8(text).toLower().split(QStringLiteral("\\n"))) {
    const QStringList tokens = line.split(u' ');
    if (tokens.size() < 2) continue;
    const QString& named = tokens[1];
    const qsizetype comma = named.indexOf(u',');
    const int id = turnova::valueIdFromName(comma < 0 ? named : named.left(comma));
    const QString specifier = comma < 0 ? QString() : named.mid(comma + 1).trimmed();
    for (turnova::ConsoleUse use : {turnova::ConsoleUse::Act, turnova::ConsoleUse::Read})
      if (turnova::consoleValueAllowed(use, id, specifier) && (id == 0 || neverForTheConsole(id))) __builtin_trap();
    if (id == turnova::kValueSampler && turnova::consoleValueAllowed(turnova::ConsoleUse::Act, id, specifier) &&
        specifier.trimmed() != QLatin1String("play") && specifier.trimmed() != QLatin1String("playfromstart") &&
        specifier.trimmed() != QLatin1String("stop"))
      __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QByteArray whole, pending;
  std::vector<turnova::StatusElement> found;
  for (size_t i = 0; i <= size; ++i) {
    if (i < size && data[i] != 0xFF) {
      pending += char(data[i]);
      whole += char(data[i]);
      continue;
    }
    turnova::StatusInputCut cut = turnova::cutStatusInput(pending);
    if (cut.consumed < 0 || cut.consumed > pending.size()) __builtin_trap();
    for (turnova::StatusElement& e : cut.elements) {
      const QByteArray end = e.isAuth ? "</auth>" : "</cmd>";
      if (e.text.toLower().contains(end)) __builtin_trap();
      if (!e.isAuth) checkCommand(e.text);
      found.push_back(std::move(e));
    }
    pending.remove(0, cut.consumed);
  }
  if (!sameElements(found, turnova::cutStatusInput(whole).elements)) __builtin_trap();
  return 0;
}
