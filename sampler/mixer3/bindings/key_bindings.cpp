// The keyboard bindings: the layout remap, the auto-repeat guard, the first-match walk, the
// releases of held bindings, the preset files (.keyb and the keyboard description
// keyb_<preset>.xml) and the layout files (.keymap). User-interface thread only.
#include "bindings/key_bindings.h"

#include <QFile>
#include <QGuiApplication>
#include <QStringDecoder>
#include <QWidget>

#include <cstdint>
#include <numeric>
#include <optional>
#include <stdexcept>

#include "bindings/action_map.h"
#include "bindings/object_names.h"
#include "platform/system/regular_file.h"
#include "platform/window/keyboard_leds.h"
#include "shell/engine_texts.h"
#include "shell/error_report.h"
#include "shell/file_utils.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/settings_file.h"
#include "shell/settings_text.h"
#include "shell/shell_windows.h"
#include "skin/control_vocabulary.h"
#include "skin/object_ids.h"

namespace turnova {

// Starts as the identity, 65 to 65, so keys work before a layout is read; a zero-filled table
// would turn each key into code 0.
std::array<std::int16_t, 256> keyLayoutMap = [] {
  std::array<std::int16_t, 256> m{};
  std::iota(m.begin(), m.end(), std::int16_t{0});
  return m;
}();
// Indexed by the remapped code, so two keys that a layout sends to one code share a flag, and the
// second press counts as a repeat while the first is down.
std::array<bool, 256> keyHeld{};

namespace {

constexpr int kShift = 1, kCtrl = 2, kAlt = 4;
// Codes from here up are dropped before the walk. Codes 256 to 299 skip the layout map and the
// repeat guard but are still compared with the bindings.
constexpr int kNoMatchFrom = 300;
constexpr int kKeyShift = 16, kKeyCtrl = 17, kKeyAlt = 18, kKeyEsc = 27;

// Thrown by the item helpers below and caught as std::exception in the two loaders, which put its
// text into their report.
struct ReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The three modifiers must agree exactly: with shift 3 (Shift and Ctrl) a binding of Ctrl alone
// does not match, nor does one without modifiers.
bool sameModifiers(const KeyBinding& b, int shift) {
  return b.shift == ((shift & kShift) != 0) && b.ctrl == ((shift & kCtrl) != 0) && b.alt == ((shift & kAlt) != 0);
}

QString presetPath(const QString& name) { return settingsDir + u'/' + name + QStringLiteral(".keyb"); }
QString descriptionPath(const QString& name) {
  return settingsDir + QStringLiteral("/keyb_") + name + QStringLiteral(".xml");
}
QString layoutPath(const QString& name) {
  return programFolder + QStringLiteral("/settings/") + name + QStringLiteral(".keymap");
}

// Key names of the codes 0 to 255, built once.
const std::array<QString, 256>& keyNames() {
  // Filled in two passes: first the character of each code, then the fixed names written over it.
  // So 46 ends as DEL rather than a full stop, and 112 as F1 rather than p.
  static const std::array<QString, 256> names = [] {
    std::array<QString, 256> n;
    QStringDecoder windows1252("windows-1252");
    for (int code = 0; code < 256; ++code) {
      const char byte = static_cast<char>(code);
      // Where Qt has no Windows-1252 decoder the string stays empty, and the size test below turns
      // to the code point instead.
      QString c = windows1252.isValid() ? windows1252.decode(QByteArrayView(&byte, 1)) : QString();
      // Bytes Windows-1252 leaves out read as the code point of the same number.
      if (c.size() != 1 || c[0] == QChar::ReplacementCharacter) c = QString(QChar(code));
      n[static_cast<std::size_t>(code)] = c.toLower();
    }
    const std::pair<int, const char*> named[] = {
        {8, "BACK"},      {9, "TAB"},       {13, "ENTER"},   {16, "SHIFT"},  {17, "CTRL"},    {18, "ALT"},
        {19, "PAUSE"},    {20, "CAPSLOCK"}, {27, ""},        {32, "SPACE"},  {33, "PGUP"},    {34, "PGDN"},
        {35, "END"},      {36, "HOME"},     {37, "LEFT"},    {38, "UP"},     {39, "RIGHT"},   {40, "DOWN"},
        {42, "PRINT"},    {45, "INSERT"},   {46, "DEL"},     {93, "WIN_MENU"}, {106, "NUM*"}, {107, "NUM+"},
        {109, "NUM-"},    {110, "NUM."},    {111, "NUM/"},   {144, "NUMLOCK"}, {145, "SCROLLLOCK"}};
    for (const auto& [code, name] : named) n[static_cast<std::size_t>(code)] = QLatin1String(name);
    for (int i = 0; i <= 9; ++i) n[static_cast<std::size_t>(96 + i)] = QStringLiteral("NUM%1").arg(i);
    // Starts at 1 and so fills 112 to 123; code 111 keeps its NUM/.
    for (int i = 1; i <= 12; ++i) n[static_cast<std::size_t>(111 + i)] = QStringLiteral("F%1").arg(i);
    return n;
  }();
  return names;
}

// One item of a preset or layout file; a missing one ends the read.
QString nextItem(ItemReader& reader) {
  // Callers that only skip fields use it too, so a file cut off inside an ignored field is still
  // refused.
  auto item = reader.next();
  if (!item) throw ReadError(itemErrorDescription(ItemError::PastEnd).toStdString());
  return unescapeItemText(*item);
}

int shortItem(ItemReader& reader) {
  ItemError error = ItemError::None;
  const auto v = readIntItem(nextItem(reader), error);
  if (!v) throw ReadError(itemErrorDescription(error).toStdString());
  // Key codes and player numbers are held to the 16-bit range, so 70000 cannot get into a binding.
  if (*v < -32768 || *v > 32767) throw ReadError(itemErrorDescription(ItemError::Overflow).toStdString());
  return *v;
}

bool flagItem(ItemReader& reader) {
  ItemError error = ItemError::None;
  const auto v = readFlagItem(nextItem(reader), error);
  if (!v) throw ReadError(itemErrorDescription(error).toStdString());
  return *v;
}

// A preset or layout names one line a key with its modifiers: some thousands of lines at most.
constexpr int64_t kMaxKeyFileBytes = 1 << 20;

// The file's text; empty with the refusal logged when it is no regular file within the bound,
// so a FIFO or a device never stalls the start.
std::optional<QString> readKeyFile(const QString& path) {
  QString why;
  const auto bytes = tnv::platform::readRegularFile(path, kMaxKeyFileBytes, &why);
  if (!bytes) {
    writeLog(path + QStringLiteral(" not read: ") + why, true);
    return std::nullopt;
  }
  return decodeAnsiText(*bytes);
}

}  // namespace

// Leaves entry 0 in place: the walks start at 1 and keyBindingCount subtracts one, so an empty
// vector would count as -1 bindings.
void clearKeyBindings() { keyBindings.assign(1, KeyBinding{}); }

// Remaps the code, drops a repeat, then fires the first binding with that key and exactly these
// modifiers; a later binding with the same combination is not reached. The match is marked held,
// which is what KeyUp goes by.
void KeyDown(int keyCode, int shift) {
  // Keys let go while another program has the keyboard never come back as releases.
  static const bool watchingFocus = [] {
    // The static makes this run once, at the first KeyDown, so the application object must exist
    // by then.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
      QObject::connect(app, &QGuiApplication::applicationStateChanged, app, [](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) keyboardFocusLost();
      });
    return true;
  }();
  (void)watchingFocus;
  guardReport(QStringLiteral("KeyDown"), [&] {
    if (keyCode >= 0 && keyCode <= 255) keyCode = keyLayoutMap[static_cast<std::size_t>(keyCode)];
    if (keyCode >= 0 && keyCode <= 255) {
      bool& down = keyHeld[static_cast<std::size_t>(keyCode)];
      if (down) return;  // the keyboard's auto-repeat
      // Set even when no binding matches, because KeyUp reads it to tell whether the press of an
      // Esc came through here.
      down = true;
    }
    if (keyCode >= kNoMatchFrom) return;
    for (std::size_t i = 1; i < keyBindings.size(); ++i) {
      KeyBinding& b = keyBindings[i];
      if (b.keyCode != keyCode || !sameModifiers(b, shift)) continue;
      // Set before the command runs, so a release that arrives while the command is still working
      // finds the binding held.
      b.held = true;
      Keyb_HandleCommand(b, false);
      return;
    }
  });
}

// Applies the same remap as KeyDown, so both ends of a stroke meet at one code. One walk does two
// jobs: it releases the held bindings that needed a modifier now let go, and it stops at the first
// binding that matches the key itself.
void KeyUp(int keyCode, int shift) {
  guardReport(QStringLiteral("KeyUp"), [&] {
    bool pressSeen = false;
    if (keyCode >= 0 && keyCode <= 255) {
      keyCode = keyLayoutMap[static_cast<std::size_t>(keyCode)];
      if (keyCode >= 0 && keyCode <= 255) {
        pressSeen = keyHeld[static_cast<std::size_t>(keyCode)];
        keyHeld[static_cast<std::size_t>(keyCode)] = false;
      }
    }
    if (keyCode >= kNoMatchFrom) return;
    bool released = false;
    for (std::size_t i = 1; i < keyBindings.size(); ++i) {
      KeyBinding& b = keyBindings[i];
      // shift no longer contains the released modifier, so sameModifiers cannot find these
      // bindings. With Ctrl+A down, letting Ctrl go arrives as code 17 with shift 0: the held
      // binding with ctrl set is released here, and the later release of A has nothing left to do.
      const bool modifierNeeded = (keyCode == kKeyCtrl && b.ctrl) || (keyCode == kKeyAlt && b.alt) ||
                                  (keyCode == kKeyShift && b.shift);
      if (modifierNeeded && b.held) {
        b.held = false;
        Keyb_HandleCommand(b, true);
        released = true;
        // One modifier can carry several held bindings, Ctrl+A and Ctrl+B for instance, so the
        // walk goes on.
        continue;
      }
      if (b.keyCode == keyCode && sameModifiers(b, shift)) {
        // Only a binding that fired gets a release (Ctrl let go before A fired nothing for A).
        if (b.held) {
          b.held = false;
          Keyb_HandleCommand(b, true);
          released = true;
        }
        // Stops even when nothing was held, matching KeyDown, where a later twin cannot fire
        // either.
        break;
      }
    }
    // Esc that released nothing takes the keyboard to the playlist window; not the Esc that
    // closed a dialog on its press, whose release lands on the window beneath.
    if (keyCode != kKeyEsc || released || !pressSeen) return;
    if (QWidget* playlist = frmPlaylistWindow(); playlist && playlist->isVisible()) {
      playlist->activateWindow();
      playlist->setFocus(Qt::ShortcutFocusReason);
    }
  });
}

void keyboardFocusLost() {
  // The releases of keys let go elsewhere never come: no key stays down, no binding held.
  keyHeld.fill(false);
  for (KeyBinding& b : keyBindings) b.held = false;
}

// Key and the three modifiers identify a binding. A match is changed in place and keeps its
// position and held state; otherwise a new entry goes to the end. Mind the order of the flags:
// ctrl, alt, shift here, but alt, ctrl, shift in the preset file.
void Keyb_SetBinding(int keyCode, bool ctrl, bool alt, bool shift, const QString& command, const QString& parameter,
                     int player, int valueId) {
  // The blank is there even without a parameter: play is stored as "play ".
  const QString text = command + u' ' + parameter;
  for (std::size_t i = 1; i < keyBindings.size(); ++i) {
    KeyBinding& b = keyBindings[i];
    if (b.keyCode == keyCode && b.alt == alt && b.ctrl == ctrl && b.shift == shift) {
      b.valueId = valueId;
      b.commandText = text;
      b.player = player;
      return;
    }
  }
  // Reached only when the combination is unbound: an empty command word then adds no entry. For a
  // bound key the loop above has already overwritten the old word.
  if (command.isEmpty() && valueId == kValueKeyboard) return;
  KeyBinding b;
  b.keyCode = keyCode;
  b.ctrl = ctrl;
  b.alt = alt;
  b.shift = shift;
  b.valueId = valueId;
  b.commandText = text;
  b.player = player;
  keyBindings.push_back(std::move(b));
}

QString Keyb_GetKeyName(int keyCode) {
  if (keyCode < 0 || keyCode > 255) return {};
  return keyNames()[static_cast<std::size_t>(keyCode)];
}

// Compares without case, since the table mixes lower-case characters with upper-case names. Where
// two codes share a name the lower one wins; 0 means no such name.
int Keyb_GetKeyCode(const QString& name) {
  const QString wanted = name.toLower();
  for (int code = 0; code < 256; ++code)
    if (keyNames()[static_cast<std::size_t>(code)].toLower() == wanted) return code;
  return 0;
}

// Writes three lines and 16 items a binding: six, five and five. loadKeyFile reads the same items
// by position, so a change of order or number here must be made there as well.
QByteArray keybPresetText() {
  ensureObjectLists();
  QString text;
  const QString nl = QStringLiteral("\r\n");
  for (std::size_t i = 1; i < keyBindings.size(); ++i) {
    const KeyBinding& b = keyBindings[i];
    text += QStringList{writtenInt(b.keyCode), writtenFlag(b.alt), writtenFlag(b.ctrl), writtenFlag(b.shift),
                        writtenInt(b.player), writtenText(b.commandText)}
                .join(u',') +
            nl;
    // The loader takes a first field other than 0 or blank as an old-style parameter, so this line
    // has to stay zeros.
    text += QStringLiteral("0,0,0,0,0") + nl;
    text += QStringList{writtenText({}), writtenText(getValueName(b.valueId)), writtenText({}), writtenText({}),
                        writtenText({})}
                .join(u',') +
            nl;
  }
  return text.toUtf8();
}

// Writes the three modifier keys as tab switches, then the bindings sorted into four tabs by
// modifier. The text is for the description file only; the loader here reads the .keyb form.
QByteArray keybDescriptionText() {
  ensureObjectLists();
  const QString nl = QStringLiteral("\r\n"), tab = QStringLiteral("\t");
  QString x = descriptionHead(QStringLiteral("keyboard"));
  const std::pair<const char*, const char*> modifiers[] = {{"SHIFT", "kb_shift"}, {"CTRL", "kb_ctrl"}, {"ALT", "kb_alt"}};
  for (const auto& [key, tabName] : modifiers) {
    x += QStringLiteral("<INPUT>") + nl;
    x += tab + QStringLiteral("<BYTES>") + QLatin1String(key) + QStringLiteral("</BYTES>") + nl;
    x += tab + QStringLiteral("<TYPE>Button</TYPE>") + nl;
    x += tab + QStringLiteral("<VALUE>TabSelectTemporary</VALUE>") + nl;
    x += tab + QStringLiteral("<VALUESPECIFIER>") + QLatin1String(tabName) + QStringLiteral("</VALUESPECIFIER>") + nl;
    x += QStringLiteral("</INPUT>") + nl;
  }
  x += QStringLiteral("<TABS>") + nl;
  const char* tabs[] = {"kb_default", "kb_shift", "kb_ctrl", "kb_alt"};
  for (int t = 0; t < 4; ++t) {
    x += QStringLiteral("<TAB>") + nl + tab + QStringLiteral("<NAME>") + QLatin1String(tabs[t]) +
         QStringLiteral("</NAME>") + nl + nl;
    for (std::size_t i = 1; i < keyBindings.size(); ++i) {
      const KeyBinding& b = keyBindings[i];
      // The first tab takes bindings without modifiers. The others test a single flag, so
      // Ctrl+Shift+F1 is listed under both kb_shift and kb_ctrl.
      const bool inTab = t == 0 ? !b.shift && !b.ctrl && !b.alt : t == 1 ? b.shift : t == 2 ? b.ctrl : b.alt;
      if (!inTab) continue;
      x += QStringLiteral("<input>") + nl;
      x += tab + QStringLiteral("<bytes>") + Keyb_GetKeyName(b.keyCode) + QStringLiteral("</bytes>") + nl;
      x += tab + nl;
      x += tab + QStringLiteral("<type>Button</type>") + nl;
      x += tab + QStringLiteral("<player>") + QString::number(b.player) + QStringLiteral("</player>") + nl;
      x += tab + QStringLiteral("<value>") + getValueName(b.valueId) + QStringLiteral("</value>") + nl;
      if (!b.commandText.isEmpty())
        x += tab + QStringLiteral("<valuespecifier>") + b.commandText + QStringLiteral("</valuespecifier>") + nl;
      x += QStringLiteral("</input>") + nl;
    }
    x += QStringLiteral("</TAB>") + nl;
    if (t < 3) x += nl;
  }
  // Closes the device element that descriptionHead opened.
  x += QStringLiteral("</TABS>") + nl + QStringLiteral("</device>") + nl;
  return x.toUtf8();
}

bool Keyb_SaveKeybMap(const QString& name, QString* error) {
  QString why;
  // Each file is written whole beside the old one and renamed over it: a failed save leaves
  // the previous preset as it was.
  if (!replaceFile(presetPath(name), keybPresetText(), &why) ||
      !replaceFile(descriptionPath(name), keybDescriptionText(), &why)) {
    if (error) *error = why;
    writeLog(QStringLiteral("Error in Keyb_SaveKeybMap: ") + why, true);
    return false;
  }
  // The preset counts as current only once both files are written.
  keybPreset = name;
  return true;
}

namespace {

// Replaces the table by a .keyb file; false when the file is not there, not read or corrupt
// (what was read before the fault stays).
bool loadKeyFile(const QString& path, const QString& name) {
  if (!fileExists(path)) return false;
  const std::optional<QString> text = readKeyFile(path);
  if (!text) return false;
  try {
    ItemReader reader(*text);
    // Cleared only when the text is in hand, so a missing or unreadable file leaves the present
    // bindings alone.
    clearKeyBindings();
    while (!reader.atEnd()) {
      keyBindings.emplace_back();
      // Filled in place: what was read before an error stays.
      KeyBinding& b = keyBindings.back();
      b.valueId = kValueKeyboard;
      b.keyCode = shortItem(reader);
      b.alt = flagItem(reader);
      b.ctrl = flagItem(reader);
      b.shift = flagItem(reader);
      b.player = shortItem(reader);
      b.commandText = nextItem(reader);
      // Older presets carried the parameter on line 2 or in line 3's first field.
      const QString oldParameter = nextItem(reader);
      for (int i = 0; i < 4; ++i) nextItem(reader);
      // A 4 here turns "loop_setlength" into "loop_setlength 4"; the 0 of the present format adds
      // nothing.
      const bool onLine2 = oldParameter.trimmed() != u"0" && !oldParameter.trimmed().isEmpty();
      if (onLine2) b.commandText += u' ' + oldParameter;
      const QString first = nextItem(reader);
      const QString valueWord = nextItem(reader);
      for (int i = 0; i < 3; ++i) nextItem(reader);
      if (!first.isEmpty() && !onLine2)
        b.commandText += u' ' + first;
      else if (!valueWord.isEmpty())
        b.valueId = valueIdFromName(valueWord);
    }
  } catch (const std::exception& e) {
    // The entry being read at the fault stays too, with defaults in the fields not reached. The
    // false result keeps Keyb_LoadKeybMap from taking over the name.
    reportError(name + QStringLiteral(".keyb might be corrupt (Error: ") + QString::fromStdString(e.what()) + u')',
                QStringLiteral("Keyb_LoadKeybMap"));
    return false;
  }
  return true;
}

QString editedBindingsPath() { return userSettingsDir + QStringLiteral("/keyboard_edits.keyb"); }

}  // namespace

void Keyb_LoadKeybMap(const QString& name) {
  if (loadKeyFile(presetPath(name), name)) keybPreset = name;
}

// Writes the .keyb form alone, without a description file, and leaves keybPreset as it is.
bool Keyb_SaveEditedBindings() {
  QString why;
  if (replaceFile(editedBindingsPath(), keybPresetText(), &why)) return true;
  writeLog(QStringLiteral("Error in Keyb_SaveEditedBindings: ") + why, true);
  return false;
}

void Keyb_ForgetEditedBindings() { QFile::remove(editedBindingsPath()); }

bool Keyb_HasEditedBindings() { return fileExists(editedBindingsPath()); }

// The name given here only serves the error report; keybPreset goes on naming the preset the edits
// were made to.
bool Keyb_LoadEditedBindings() { return loadKeyFile(editedBindingsPath(), QStringLiteral("keyboard_edits")); }

void Keyb_LoadKeybLayout(const QString& name) {
  // Starts again from the identity, so layouts do not add up and a missing file means no remap.
  std::iota(keyLayoutMap.begin(), keyLayoutMap.end(), std::int16_t{0});
  const QString path = layoutPath(name);
  if (!fileExists(path)) {
    writeLog(QStringLiteral("Warning: ") + path + QStringLiteral(" not found"));
    keybLayout = name;
    return;
  }
  const std::optional<QString> text = readKeyFile(path);
  if (!text) {
    keybLayout = name;
    return;
  }
  try {
    ItemReader reader(*text);
    const auto code = [](const QString& keyName) {
      const int c = Keyb_GetKeyCode(keyName);
      // Code 0 is no key: a misspelt name would silence the key it is read for.
      if (c == 0) throw ReadError("No key is named \"" + keyName.left(40).toStdString() + '"');
      return c;
    };
    while (!reader.atEnd()) {
      const int from = code(nextItem(reader));
      const int to = code(nextItem(reader));
      // One direction only: "z","y" sets entry 90 to 89, while entry 89 still maps to itself, so
      // both keys then act as Y.
      keyLayoutMap[static_cast<std::size_t>(from)] = static_cast<std::int16_t>(to);
    }
    // Reached only when the whole file was read; a bad name throws past it.
    keybLayout = name;
  } catch (const std::exception& e) {
    reportError(name + QStringLiteral(".keymap might be corrupt (Error: ") + QString::fromStdString(e.what()) + u')',
                QStringLiteral("Keyb_LoadKeybLayout"));
  }
}

void Keyb_SetScrollLockLed(bool on) {
  std::string why;
  if (!tnv::platform::setScrollLockIndicator(on, &why))
    writeLog(QStringLiteral("Scroll Lock indicator not set: ") + QString::fromStdString(why));
}

}  // namespace turnova
