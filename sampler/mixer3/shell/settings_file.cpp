#include "shell/settings_file.h"

#include <QFile>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <map>
#include <vector>

#include "bindings/object_names.h"
#include "decks/deck_operations.h"
#include "effects/deck_effects.h"
#include "library/playlist_window.h"
#include "platform/forms/twips.h"
#include "platform/midi/midi_out.h"
#include "platform/system/file_writer.h"
#include "platform/system/monitors.h"
#include "platform/system/regular_file.h"
#include "shell/app_globals.h"
#include "shell/engine_texts.h"
#include "shell/error_report.h"
#include "shell/file_utils.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/number_text.h"
#include "shell/settings.h"
#include "shell/settings_items.h"
#include "shell/settings_text.h"
#include "shell/shell_windows.h"
#include "shell/switches.h"
#include "skin/control_vocabulary.h"
#include "skin/scripting.h"
#include "skin/skin.h"
#include "tags/tag_files.h"

namespace turnova {
namespace {

// The MIDI device table was read whole (or there was no file): only then may SaveIni replace
// mididevices.cfg, so a table that could not be read is never written over a good file. The
// same for dj.ini when it was there but refused.
bool midiTableIntact = true;
bool djIniIntact = true;

// Longer than any MIDI port's name (ALSA's and JACK's are a few hundred characters at most).
constexpr qsizetype kMaxDeviceNameLength = 1024;
// More input devices than a machine's MIDI system offers (ALSA's sequencer has 192 clients):
// the records past these are dropped, each opened and logged at every start otherwise.
constexpr int kMaxMidiDevices = 256;
// dj.ini: 303 items, a few of them free texts (favourite folders, script variables, tab order).
constexpr int64_t kMaxDjIniBytes = int64_t(16) << 20;
// mididevices.cfg: the records the table keeps are a few kB each; the room left lets records
// with names past the bound be skipped one by one with their length logged.
constexpr int64_t kMaxMidiDevicesBytes = int64_t(16) << 20;

QString djIniPath() { return userSettingsDir + QStringLiteral("/dj.ini"); }
QString midiDevicesPath() { return settingsDir + QStringLiteral("/mididevices.cfg"); }

void logWarning(ItemError error, const QString& where) {
  writeLog(QStringLiteral("Warning: %1: %2").arg(static_cast<int>(error)).arg(itemErrorDescription(error)) + where, true);
}

// A regular file within the bound, so a FIFO or a device in its place never stalls the start.
QString readWholeFile(const QString& path, int64_t maxBytes, QString* error) {
  const auto bytes = tnv::platform::readRegularFile(path, maxBytes, error);
  if (!bytes && error->isEmpty()) *error = QStringLiteral("not read");
  return bytes ? decodeAnsiText(*bytes) : QString();
}

// The deck windows' places in the item table (items 51-54, 192-193, 247-248).
struct DeckWindowPlace {
  float* left;
  float* top;
};
std::array<DeckWindowPlace, 4> deckWindowPlaces() {
  Settings& s = settings;
  return {{{&s.deckWindow1Left, &s.deckWindow1Top},
           {&s.deckWindow2Left, &s.deckWindow2Top},
           {&s.deckWindow3Left, &s.deckWindow3Top},
           {&s.deckWindow4Left, &s.deckWindow4Top}}};
}

bool storeItem(const SettingsItem& item, const QString& raw, ItemError& error) {
  if (item.form == ItemForm::Zero) return true;
  const ItemRef ref = item.ref();
  switch (item.form) {
    case ItemForm::Zero: break;
    case ItemForm::Int:
      if (auto v = readIntItem(raw, error)) return *std::get<int*>(ref) = *v, true;
      return false;
    case ItemForm::Single:
      if (auto v = readSingleItem(raw, error)) return *std::get<float*>(ref) = *v, true;
      return false;
    case ItemForm::Double:
      if (auto v = readDoubleItem(raw, error)) return *std::get<double*>(ref) = *v, true;
      return false;
    case ItemForm::Flag:
      if (auto v = readFlagItem(raw, error)) return *std::get<bool*>(ref) = *v, true;
      return false;
    case ItemForm::Text: *std::get<QString*>(ref) = unescapeItemText(raw); return true;
  }
  return false;
}

QString writtenItem(const SettingsItem& item) {
  if (item.form == ItemForm::Zero) return QStringLiteral("0");
  const ItemRef ref = item.ref();
  switch (item.form) {
    case ItemForm::Int: return writtenInt(*std::get<int*>(ref));
    case ItemForm::Single: return writtenSingle(*std::get<float*>(ref));
    case ItemForm::Double: return writtenDouble(*std::get<double*>(ref));
    case ItemForm::Flag: return writtenFlag(*std::get<bool*>(ref));
    case ItemForm::Text: return writtenText(*std::get<QString*>(ref));
    case ItemForm::Zero: break;
  }
  return {};
}

// Reads the items in table order; returns the number of the last item the file held.
int readDjIni(const QString& text) {
  ItemReader reader(text);
  int last = 0;
  for (const SettingsItem& item : settingsItems()) {
    const auto raw = reader.next();
    if (!raw) {
      logWarning(ItemError::PastEnd, QString());
      break;
    }
    last = item.number;
    ItemError error = ItemError::None;
    if (!storeItem(item, *raw, error))
      logWarning(error, QStringLiteral(" (dj.ini item %1: \"%2\")").arg(item.number).arg(raw->left(40)));
  }
  return last;
}

void placeMixerWindow() {
  Settings& s = settings;
  const double tx = tnv::platform::twipsPerPixelX(), ty = tnv::platform::twipsPerPixelY();
  tnv::platform::ScreenRect screen{0, 0, 1024, 768};
  tnv::platform::monitorRect(-1, false, screen);
  const double width = (screen.right - screen.left) * tx, height = (screen.bottom - screen.top) * ty;
  if (s.mixerWindowLeft >= -20 && s.mixerWindowLeft < width && s.mixerWindowTop >= -20 && s.mixerWindowTop < height)
    return;
  LoadSkin(currentSkin);
  if (!appSkin) appSkin = new CSkin();
  s.mixerWindowLeft = static_cast<float>(appSkin->Main.getStartPos(0) * tx);
  s.mixerWindowTop = static_cast<float>(appSkin->Main.getStartPos(1) * ty);
  writeLog(QStringLiteral("Warning: Mixer window had wrong position!"), true);
}

// What the items read do beyond storing their values (only for the items the file held).
void applyReadItems(int last, bool logAllBefore) {
  Settings& s = settings;
  auto read = [last](int item) { return item <= last; };
  if (logAllBefore) logAll = true;
  s.automixActive = false;
  s.scratchWhenStopped = true;
  // The tag readers take "prefer ID3v1" from here: ID3v1 values replace frames that hold text.
  id3v1Overrides = s.preferId3v1;
  if (read(12)) frmPlaylist::SortHeader = s.fileListSortColumn;
  const double tx = tnv::platform::twipsPerPixelX(), ty = tnv::platform::twipsPerPixelY();
  if (read(24)) {
    frmPlaylist::Left = s.playlistWindowLeft;
    frmPlaylist::Top = s.playlistWindowTop;
    frmPlaylist::Height = s.playlistWindowHeight;
    frmPlaylist::Width = s.playlistWindowWidth;
    // The playlist window opens where it was left, as the deck windows do; a file of an older
    // version that kept no size leaves it where the defaults put it.
    QWidget* playlist = frmPlaylistWindow();
    if (playlist && s.playlistWindowWidth > 0 && s.playlistWindowHeight > 0)
      playlist->setGeometry(static_cast<int>(std::lround(s.playlistWindowLeft / tx)),
                            static_cast<int>(std::lround(s.playlistWindowTop / ty)),
                            static_cast<int>(std::lround(s.playlistWindowWidth / tx)),
                            static_cast<int>(std::lround(s.playlistWindowHeight / ty)));
  }
  if (read(26)) frmPlaylist::CurrentPath = s.playlistCurrentPath;
  const auto places = deckWindowPlaces();
  const int deckWindowItems[4] = {52, 54, 193, 248};
  for (int d = 0; d < 4 && d < deckForms.size(); ++d)
    if (read(deckWindowItems[d]) && deckForms[d])
      deckForms[d]->move(static_cast<int>(std::lround(*places[d].left / tx)), static_cast<int>(std::lround(*places[d].top / ty)));
  if (read(56)) {
    placeMixerWindow();
    // The mixer window opens where it was left, as the deck windows do.
    if (QWidget* main = frmMain())
      main->move(static_cast<int>(std::lround(s.mixerWindowLeft / tx)), static_cast<int>(std::lround(s.mixerWindowTop / ty)));
  }
  if (read(86)) SetEqualizerFrequencies();
  if (read(108)) frmPlaylist::playListDivider = s.playlistDivider;
  if (read(116)) std::fill_n(s.vinylRelative.begin(), 3, s.vinylRelativeDefault);
  if (read(123)) frmPlaylist::setColumnMode();
  if (read(124)) s.vinylSpeedMultiplier.fill(s.vinylSpeedMultiplier[0]);
  if (read(144)) s.vinylMinDifference[2] = s.vinylMinDifference[0];
  if (read(145) && s.vinylMinDifference[1] <= 0) s.vinylMinDifference[1] = s.vinylMinDifference[0];
  if (read(156)) s.waveformResolution.fill(s.waveformStripesPerSecond);
  if (s.playlistTab < 1) s.playlistTab = 1;
  if (read(186)) s.superRelativeMode.fill(s.superRelativeMode[0]);
  if (read(208)) frmPlaylist::updateGraphicMode();
  for (int i = 0; i < 4; ++i)
    if (read(223 + i)) s.controllerValue[i] = valueIdFromName(controllerValueWords[i]);
  if (read(254)) loadScriptVars(s.scriptVariables);
  if (read(255)) frmPlaylist::setFavoriteDirectoriesFromXML(s.favouriteFoldersXml);
  if (read(281)) frmPlaylist::PreviousPath = s.playlistPreviousPath;
}

// An older dj.ini names a first MIDI input device by its number (item 128).
void addLegacyMidiDevice() {
  const QString text = settings.legacyMidiDevice;
  settings.legacyMidiDevice.clear();
  if (text.trimmed().isEmpty()) return;
  const double n = valOf(text);
  const auto inputs = tnv::platform::midiInputNames();
  if (n < 0 || n >= static_cast<double>(inputs.size())) return;
  auto& table = settings.midiDevices;
  if (table.size() < 2) table.resize(2);
  MidiDeviceEntry& entry = table[1];
  entry.inDeviceNumber = static_cast<int>(n);
  entry.deviceName = getMidiInDeviceName(entry.inDeviceNumber);
  entry.inUse = !entry.deviceName.isEmpty();
}

void readMidiDevices() {
  midiTableIntact = true;
  const QString path = midiDevicesPath();
  if (!fileExists(path)) return;
  QString openError;
  const QString text = readWholeFile(path, kMaxMidiDevicesBytes, &openError);
  if (!openError.isEmpty()) {
    midiTableIntact = false;
    writeLog(QStringLiteral("Warning: 75: ") + openError + QStringLiteral(" (mididevices.cfg)"), true);
    return;
  }
  ItemReader reader(text);
  int taken = 0, dropped = 0;
  while (!reader.atEnd()) {
    std::array<QString, 9> items;
    ItemError error = ItemError::None;
    for (QString& item : items) {
      const auto raw = reader.next();
      if (!raw) {
        error = ItemError::PastEnd;
        break;
      }
      item = *raw;
    }
    if (error != ItemError::None) {
      midiTableIntact = false;
      logWarning(error, QStringLiteral(" (mididevices.cfg)"));
      return;
    }
    if (items[0].trimmed() != QLatin1String("IN")) continue;
    if (taken == kMaxMidiDevices) {
      ++dropped;
      continue;
    }
    // No device has a name that long, and no map file a path longer than the system's longest:
    // the record names nothing and is not taken (the file is kept as it is).
    if (items[1].size() > kMaxDeviceNameLength || items[6].size() >= PATH_MAX) {
      midiTableIntact = false;
      writeLog(QStringLiteral("Warning: mididevices.cfg: a record with a name of %1 characters skipped (\"%2\")")
                   .arg(std::max(items[1].size(), items[6].size()))
                   .arg(items[1].left(40)),
               true);
      continue;
    }
    MidiDeviceEntry entry;
    const auto inUse = readFlagItem(items[2], error);
    const auto sendToVst = readFlagItem(items[3], error);
    const auto port = readIntItem(items[4], error);
    const auto sendLed = readIntItem(items[5], error);
    if (!inUse || !sendToVst || !port || !sendLed) {
      midiTableIntact = false;
      logWarning(error, QStringLiteral(" (mididevices.cfg: \"%1\")").arg(unescapeItemText(items[1]).left(40)));
      return;
    }
    entry.deviceName = unescapeItemText(items[1]);
    entry.inUse = *inUse;
    entry.sendToVst = *sendToVst;
    entry.port = *port;
    entry.sendLedStatus = *sendLed;
    const QString mapFile = unescapeItemText(items[6]);
    if (mapFile != QLatin1String("Reserved 2")) entry.mapFile = mapFile;
    settings.midiDevices.push_back(entry);
    ++taken;
  }
  if (dropped > 0) {
    midiTableIntact = false;
    writeLog(QStringLiteral("Warning: mididevices.cfg: %1 records past the first %2 dropped").arg(dropped).arg(kMaxMidiDevices),
             true);
  }
}

// Brings the items that live in windows and other subsystems into the settings.
void collectItemsToWrite() {
  Settings& s = settings;
  const double tx = tnv::platform::twipsPerPixelX(), ty = tnv::platform::twipsPerPixelY();
  // The playlist window's place once something placed it (the defaults, the stored place, a drag).
  // A place that still shows the stored one keeps its stored twips, so a file saves as it read.
  const auto storedPlace = [&] {
    return QRect(static_cast<int>(std::lround(frmPlaylist::Left / tx)), static_cast<int>(std::lround(frmPlaylist::Top / ty)),
                 static_cast<int>(std::lround(frmPlaylist::Width / tx)),
                 static_cast<int>(std::lround(frmPlaylist::Height / ty)));
  };
  if (const QWidget* playlist = frmPlaylistWindow();
      playlist && playlist->testAttribute(Qt::WA_Moved) && playlist->geometry() != storedPlace()) {
    frmPlaylist::Left = static_cast<float>(playlist->x() * tx);
    frmPlaylist::Top = static_cast<float>(playlist->y() * ty);
    frmPlaylist::Width = static_cast<float>(playlist->width() * tx);
    frmPlaylist::Height = static_cast<float>(playlist->height() * ty);
  }
  s.fileListSortColumn = frmPlaylist::SortHeader;
  s.playlistWindowLeft = frmPlaylist::Left;
  s.playlistWindowTop = frmPlaylist::Top;
  s.playlistWindowHeight = frmPlaylist::Height;
  s.playlistWindowWidth = frmPlaylist::Width;
  s.playlistDivider = frmPlaylist::playListDivider;
  s.playlistCurrentPath = frmPlaylist::CurrentPath.startsWith(QLatin1String("search:")) ? frmPlaylist::PreviousPath
                                                                                        : frmPlaylist::CurrentPath;
  s.playlistPreviousPath = frmPlaylist::PreviousPath;
  const auto places = deckWindowPlaces();
  for (int d = 0; d < 4 && d < deckForms.size(); ++d) {
    if (!deckForms[d]) continue;
    *places[d].left = static_cast<float>(deckForms[d]->x() * tx);
    *places[d].top = static_cast<float>(deckForms[d]->y() * ty);
  }
  if (const QWidget* main = frmMain()) {
    s.mixerWindowLeft = static_cast<float>(main->x() * tx);
    s.mixerWindowTop = static_cast<float>(main->y() * ty);
  }
  // Without a loaded skin the stored tab and tab order are kept as they were read.
  if (appSkin && appSkin->skinLoaded) {
    CSkinTabGroup* group = appSkin->playlist.getNbTabGroups() > 0 ? appSkin->playlist.getTabGroup(1).get() : nullptr;
    s.playlistTab = group ? group->getCurTab() : 1;
    s.skinTabOrder = appSkin->getTabOrderXML();
  }
  s.scriptVariables = getPersistentVarsXML();
  s.favouriteFoldersXml = frmPlaylist::getFavouriteDirectoriesXML();
  for (int i = 0; i < 4; ++i)
    controllerValueWords[i] = s.controllerValue[i] == 0 ? QString() : getValueName(s.controllerValue[i]);
  s.legacyMidiDevice.clear();
}

QByteArray midiDevicesText() {
  QString text;
  const auto& table = settings.midiDevices;
  for (std::size_t i = 1; i < table.size(); ++i) {
    const MidiDeviceEntry& e = table[i];
    const QStringList items{writtenText(QStringLiteral("IN")), writtenText(e.deviceName), writtenFlag(e.inUse),
                            writtenFlag(e.sendToVst), writtenInt(e.port), writtenInt(e.sendLedStatus),
                            writtenText(e.mapFile), writtenText(QStringLiteral("Reserved 3")),
                            writtenText(QStringLiteral("Reserved 4"))};
    text += items.join(u',') + QStringLiteral("\r\n");
  }
  return text.toUtf8();
}

// SaveIni's writes: a failure is logged and the old file stays.
void replaceSettingsFile(const QString& path, const QByteArray& bytes) {
  QString error;
  if (!replaceFile(path, bytes, &error))
    writeLog(QStringLiteral("SaveIni ERROR: ") + error + QStringLiteral(" (") + path + u')', true);
}

}  // namespace

bool replaceFile(const QString& path, const QByteArray& bytes, QString* error) {
  QString why;
  if (tnv::platform::replaceFileContents(path, bytes, &why)) return true;
  if (error) *error = why;
  noteFailedWrite(path, why);
  return false;
}

QByteArray djIniText(int lastItem) {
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
    text += writtenItem(item);
    firstOnLine = false;
    if (item.number == lastItem) break;
  }
  text += QStringLiteral("\r\n");
  return text.toUtf8();
}

void OpenINI() {
  currentLocation = QStringLiteral("OpenINI");
  writeLog(QStringLiteral("Loading dj.ini..."));
  const bool logAllBefore = logAll;
  int last = 0;
  const QString path = djIniPath();
  djIniIntact = true;
  if (!fileExists(path)) {
    writeLog(QStringLiteral("Welcome to ") + appName + u'!', true);
  } else {
    QString openError;
    const QString text = readWholeFile(path, kMaxDjIniBytes, &openError);
    if (!openError.isEmpty()) {
      djIniIntact = false;
      writeLog(QStringLiteral("Warning: 75: ") + openError + QStringLiteral(" (dj.ini)"), true);
    } else {
      settingsFileFound = true;
      last = readDjIni(text);
    }
  }
  applyReadItems(last, logAllBefore);
  addLegacyMidiDevice();
  readMidiDevices();
  settingsLoaded = true;
}

void SaveIni() {
  if (!settingsLoaded) return;
  collectItemsToWrite();
  if (djIniIntact)
    replaceSettingsFile(djIniPath(), djIniText());
  else
    writeLog(QStringLiteral("dj.ini kept as it was: it could not be read at start-up"), true);
  if (!midiTableIntact) {
    writeLog(QStringLiteral("mididevices.cfg kept as it was: it could not be read whole at start-up"), true);
    return;
  }
  replaceSettingsFile(midiDevicesPath(), midiDevicesText());
}

void LoadMenuBar() {
  currentLocation = QStringLiteral("LoadMenuBar");
  settings.statusBarFields = QStringList{QString(),
                                         QStringLiteral("VersionInfo"),
                                         QStringLiteral("Time"),
                                         QStringLiteral("MEMUsage"),
                                         QStringLiteral("ProgFPS"),
                                         QStringLiteral("CPUUsage"),
                                         QStringLiteral("UseTime"),
                                         QStringLiteral("SoundChannels"),
                                         QStringLiteral("BPM")};
}

}  // namespace turnova
