/*
 * Reads MIDI bindings into the global actionMap from comma-separated text, fourteen items a
 * binding, and writes them back with an XML description beside them. A load clears the map, then
 * appends one entry per fourteen items; an exception on the way ends in a logged warning and an
 * empty map. A save builds each text in memory from entry 1 onward and replaces the map file
 * before the description. Types and values are stored as vocabulary words, or as quoted numbers
 * where an id has no word. The device lookup works on settings.midiDevices, whose entry 0, like
 * the map's, is a placeholder.
 */
#include "bindings/action_map.h"

#include <QFile>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "bindings/object_names.h"
#include "platform/system/regular_file.h"
#include "shell/engine_texts.h"
#include "shell/file_utils.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/number_text.h"
#include "shell/settings.h"
#include "shell/settings_file.h"
#include "shell/settings_text.h"
#include "skin/control_vocabulary.h"

namespace turnova {
namespace {

// Eleven stored fields and three reserved texts. A load needs all fourteen to be present but never
// looks at the last three.
constexpr int kItemsPerLine = 14;
// A map binds a line of about a hundred bytes a control: every control of several controllers
// fits many times over; a FIFO or a device in the map's place is refused, so it never stalls.
constexpr int64_t kMaxActionMapBytes = int64_t(4) << 20;

QString defaultMapPath() { return userSettingsDir + QStringLiteral("/actionmap.cfg"); }

// Thrown by the item helpers and caught in actionMap_Load, where its text becomes the reason in
// the logged warning.
struct ReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A number of the file rounded to an int; one past what an int holds fails the read.
int roundedInt(double n) {
  // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  const double rounded = std::nearbyint(n);
  // The range is tested before the cast, which is undefined for a double outside int. The negated
  // form also refuses NaN, since every comparison with it is false.
  if (!(rounded >= std::numeric_limits<int>::min() && rounded <= std::numeric_limits<int>::max()))
    throw ReadError(itemErrorDescription(ItemError::Overflow).toStdString());
  return static_cast<int>(rounded);
}

int intItem(const QString& raw) {
  ItemError error = ItemError::None;
  if (auto v = readIntItem(raw, error)) return *v;
  throw ReadError(itemErrorDescription(error).toStdString());
}

// A word of the vocabulary, or the id itself when the text is a number.
template <typename Lookup>
int idItem(const QString& raw, Lookup lookup) {
  // The number is tried first, so "15" gives 15 without a lookup, and "7e71" counts as a number
  // and fails in roundedInt instead of being taken for an unknown word.
  const QString text = unescapeItemText(raw);
  bool numeric = false;
  const double n = text.trimmed().toDouble(&numeric);
  if (numeric) return roundedInt(n);
  return lookup(text);
}

// The cast shows a negative value as its 32-bit pattern, so -1 gives FFFFFFFF. Nothing is padded
// here: 7 gives a single digit.
QString hexByte(int value) { return QString::number(static_cast<unsigned>(value), 16).toUpper(); }

}  // namespace

// Run-time fields are left out, so a map in use still equals its saved form. The multiplier is
// compared exactly, and 0 and 1 count as different.
bool ActionMapEntry::sameStoredFields(const ActionMapEntry& o) const {
  return inputKind == o.inputKind && port == o.port && midiCommand == o.midiCommand &&
         midiChannel == o.midiChannel && controller == o.controller && objType == o.objType &&
         objValue == o.objValue && objValSpecifier == o.objValSpecifier && multiplier == o.multiplier &&
         player == o.player && invert == o.invert;
}

// Leaves the placeholder entry 0 in place, so actionMapCount() gives 0 and the first binding
// pushed gets number 1.
void clearActionMap() { actionMap.assign(1, ActionMapEntry{}); }

// The command is the high half of a MIDI status byte, 9 for 0x99. One without a name here comes
// back as its number, 12 as "12".
QString getMidiCommandName(int command) {
  switch (command) {
    case 8: return QStringLiteral("Note Off");
    case 9: return QStringLiteral("Note On");
    case 11: return QStringLiteral("CC");
    case 14: return QStringLiteral("Pitchbend");
    default: return QString::number(command);
  }
}

// Adds one fill per missing character, so fill has to be a single character for the length to come
// out right. Longer text is never cut.
QString padLeft(const QString& text, int minimumLength, const QString& fill) {
  if (text.size() >= minimumLength) return text;
  return fill.repeated(minimumLength - static_cast<int>(text.size())) + text;
}

int getMidiDeviceIndex(const QString& deviceName) {
  auto& table = settings.midiDevices;
  // Entry 0 must exist before a device is appended, or the first device would get number 0.
  if (table.empty()) table.emplace_back();
  int nextPort = 0;
  for (std::size_t i = 1; i < table.size(); ++i) {
    if (table[i].deviceName == deviceName) return static_cast<int>(i);
    // The next port is one past the highest in use, so gaps stay unfilled: ports 0, 3 and 1 give
    // 4.
    nextPort = std::max(nextPort, table[i].port + 1);
  }
  MidiDeviceEntry entry;
  entry.deviceName = deviceName;
  entry.port = nextPort;
  table.push_back(entry);
  return static_cast<int>(table.size()) - 1;
}

void actionMap_Load(const QString& path) {
  const QString file = path.isEmpty() ? defaultMapPath() : path;
  // Cleared before the file is looked for, so a missing file gives an empty map without a warning.
  clearActionMap();
  if (!fileExists(file)) return;
  try {
    QString why;
    const auto bytes = tnv::platform::readRegularFile(file, kMaxActionMapBytes, &why);
    if (!bytes) throw ReadError(why.toStdString());
    ItemReader reader(decodeAnsiText(*bytes));
    while (!reader.atEnd()) {
      QString items[kItemsPerLine];
      for (QString& item : items) {
        auto raw = reader.next();
        // Input that ends inside a binding fails the whole load, not just that binding.
        if (!raw) throw ReadError(itemErrorDescription(ItemError::PastEnd).toStdString());
        item = *raw;
      }
      ActionMapEntry e;
      e.inputKind = intItem(items[0]);
      e.midiCommand = intItem(items[1]);
      e.midiChannel = intItem(items[2]);
      e.controller = intItem(items[3]);
      e.objType = idItem(items[4], [](const QString& w) { return objectTypeFromName(w); });
      e.objValue = idItem(items[5], [](const QString& w) { return valueIdFromName(w); });
      e.objValSpecifier = unescapeItemText(items[6]);
      e.player = intItem(items[7]);
      ItemError error = ItemError::None;
      const auto invert = readFlagItem(items[8], error);
      if (!invert) throw ReadError(itemErrorDescription(error).toStdString());
      e.invert = *invert;
      e.multiplier = valOf(unescapeItemText(items[9]));
      // Passes through a double so that roundedInt can refuse a port such as 2222222222220.
      e.port = roundedInt(valOf(unescapeItemText(items[10])));
      actionMap.push_back(std::move(e));
    }
  } catch (const std::exception& error) {
    writeLog(QStringLiteral("WARNING: There was a problem reading ") + file +
                 QStringLiteral(". Possibly due to older file format (Error:") + QString::fromStdString(error.what()) +
                 u')',
             true);
    // Drops the bindings read before the failure. The empty map also makes a later save to the
    // default path return early, so the unreadable file is kept.
    clearActionMap();
  }
}

QByteArray actionMapText() {
  ensureObjectLists();
  QString text;
  for (int i = 1; i <= actionMapCount(); ++i) {
    const ActionMapEntry& e = actionMap[static_cast<std::size_t>(i)];
    // The order must match the item indexes in actionMap_Load: player is item 7, invert 8,
    // multiplier 9 and port 10.
    const QStringList items{writtenInt(e.inputKind),
                            writtenInt(e.midiCommand),
                            writtenInt(e.midiChannel),
                            writtenInt(e.controller),
                            writtenText(getTypeName(e.objType)),
                            writtenText(getValueName(e.objValue)),
                            writtenText(e.objValSpecifier),
                            writtenInt(e.player),
                            writtenFlag(e.invert),
                            writtenDouble(e.multiplier),
                            writtenInt(e.port),
                            writtenText(QStringLiteral("Reserved 1")),
                            writtenText(QStringLiteral("Reserved 2")),
                            writtenText(QStringLiteral("Reserved 3"))};
    text += items.join(u',') + QStringLiteral("\r\n");
  }
  return text.toUtf8();
}

QString actionMapDescriptionPath(const QString& mapPath) {
  // Cuts the ten letters after the dot and keeps the dot, so "/p/set.MIDIPRESET" becomes
  // "/p/set.xml".
  if (mapPath.endsWith(QLatin1String(".midipreset"), Qt::CaseInsensitive))
    return mapPath.left(mapPath.size() - 10) + QStringLiteral("xml");
  // Relies on an extension of three letters, as in actionmap.cfg.
  return mapPath.left(mapPath.size() - 3) + QStringLiteral("xml");
}

// Leaves the device element open; the caller appends its entries and the closing tag.
QString descriptionHead(const QString& type) {
  const QString nl = QStringLiteral("\r\n"), tab = QStringLiteral("\t");
  QString x = QStringLiteral("<device>") + nl + tab + QStringLiteral("<name>Unknown</name>") + nl + tab +
              QStringLiteral("<type>") + type + QStringLiteral("</type>") + nl + tab + QStringLiteral("<descriptor>") + nl;
  for (const char* line : {"<manufacturer>Unknown</manufacturer>", "<model>Unknown</model>",
                           "<input_endpoint_name>Unknown</input_endpoint_name>",
                           "<output_endpoint_name>Unknown</output_endpoint_name>"})
    x += tab + tab + QLatin1String(line) + nl;
  return x + tab + QStringLiteral("</descriptor>") + nl + nl;
}

QByteArray actionMapDescriptionText() {
  ensureObjectLists();
  const QString nl = QStringLiteral("\r\n"), tab = QStringLiteral("\t");
  QString x = descriptionHead(QStringLiteral("midi"));
  for (int i = 1; i <= actionMapCount(); ++i) {
    const ActionMapEntry& e = actionMap[static_cast<std::size_t>(i)];
    x += QStringLiteral("<input_output>") + nl;
    // Channels are stored from 1 but sent from 0: command 9 on channel 10 gives 9 * 16 + 10 - 1 =
    // 153, written 99.
    const QString s = hexByte(e.midiCommand * 16 + e.midiChannel - 1);
    const QString c = padLeft(hexByte(e.controller), 2, QStringLiteral("0"));
    // Type 2 gets one message for down and one for up, such as 99 24 7F and 99 24 00 for
    // controller 36. The other listed types get a single message with a placeholder for the value,
    // and the rest get no bytes line.
    switch (e.objType) {
      case 2:
        x += tab + QStringLiteral("<bytes_down>") + s + u' ' + c + QStringLiteral(" 7F</bytes_down>") + nl;
        x += tab + QStringLiteral("<bytes_up>") + s + u' ' + c + QStringLiteral(" 00</bytes_up>") + nl;
        break;
      case 3:
      case 6: x += tab + QStringLiteral("<bytes>") + s + u' ' + c + QStringLiteral(" VV</bytes>") + nl; break;
      case 7:
      case 13: x += tab + QStringLiteral("<bytes>") + s + u' ' + c + QStringLiteral(" VS</bytes>") + nl; break;
      default: break;
    }
    x += tab + nl;
    x += tab + QStringLiteral("<type>") + getTypeName(e.objType) + QStringLiteral("</type>") + nl;
    x += tab + QStringLiteral("<player>") + QString::number(e.player) + QStringLiteral("</player>") + nl;
    x += tab + QStringLiteral("<value>") + getValueName(e.objValue) + QStringLiteral("</value>") + nl;
    if (!e.objValSpecifier.isEmpty())
      x += tab + QStringLiteral("<valuespecifier>") + e.objValSpecifier + QStringLiteral("</valuespecifier>") + nl;
    if (e.invert) x += tab + QStringLiteral("<invert>yes</invert>") + nl;
    x += QStringLiteral("</input_output>") + nl + nl;
  }
  x += QStringLiteral("</device>") + nl;
  return x.toUtf8();
}

void actionMap_Save(const QString& path) {
  // Only the default path is guarded; a named path is written even when the map is empty.
  if (path.isEmpty() && actionMapCount() == 0) return;  // the file on disk stays as it is
  const QString file = path.isEmpty() ? defaultMapPath() : path;
  try {
    QString error;
    // The description is tried only once the map has been replaced, so a failure in the first step
    // leaves both files alone.
    if (!replaceFile(file, actionMapText(), &error) ||
        !replaceFile(actionMapDescriptionPath(file), actionMapDescriptionText(), &error))
      throw std::runtime_error(error.toStdString());
  } catch (const std::exception& error) {
    // Failures end here in the log; the caller gets no sign of them.
    writeLog(QStringLiteral("Error in actionMap_Save: ") + QString::fromStdString(error.what()), true);
  }
}

}  // namespace turnova
