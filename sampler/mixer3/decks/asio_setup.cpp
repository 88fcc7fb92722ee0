#include "decks/asio_setup.h"

#include <QByteArray>

#include <array>
#include <cmath>

#include "deckcore/output.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "platform/forms/prompter.h"
#include "shell/app_globals.h"
#include "shell/deckcore_binding.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/text_utils.h"

TNV_DECKCORE_IMPORT(getAsioDriverName)
TNV_DECKCORE_IMPORT(dsp_asio_create)
TNV_DECKCORE_IMPORT(dsp_asio_destroy)
TNV_DECKCORE_IMPORT(dsp_asio_setSamplerate)
TNV_DECKCORE_IMPORT(dsp_asio_getSampleRate)
TNV_DECKCORE_IMPORT(dsp_asio_getASIOParameter)
TNV_DECKCORE_IMPORT(dsp_asio_setChannels)

namespace turnova {
namespace {

// The engine takes a driver name of at most 32 bytes and its terminating zero.
constexpr int kDriverNameBytes = 33;
const QString kAsioPrefix = QStringLiteral("ASIO - ");

void warn(const QString& text, const QString& title) {
  tnv::platform::prompter().message(text.toStdString(), title.toStdString(), tnv::platform::PromptButtons::Ok,
                                    tnv::platform::PromptIcon::Warning);
}

}  // namespace

void parseAsioChannelPair(const QString& text, int& left, int& right) {
  left = right = -1;
  const qsizetype slash = text.indexOf(u'/');
  if (slash < 0) return;
  left = static_cast<int>(std::lround(text.left(slash).trimmed().toDouble()));
  right = static_cast<int>(std::lround(text.mid(slash + 1).trimmed().toDouble()));
}

void getAsioDriverNames(QStringList& list) {
  list = QStringList{QString()};
  for (int n = 0;; ++n) {
    std::array<char, kDriverNameBytes> buffer{};
    const int length = dc::getAsioDriverName(n, buffer.data());
    if (length < 1) break;
    buffer.back() = '\0';
    list << QString::fromUtf8(buffer.data());
  }
}

AsioSlotChannels asioSlotChannels(int slot, int inputs, int outputs) {
  AsioSlotChannels c;
  QString inputText = settings.inputAsioChannels[slot];
  if (slot == 1 && inputText.isEmpty()) inputText = settings.inputAsioChannels[0];
  parseAsioChannelPair(inputText, c.inLeft, c.inRight);
  parseAsioChannelPair(settings.outputAsioChannels[slot], c.outLeft, c.outRight);
  // A slot's own default pair the device lacks (the headphone pair on a stereo device) falls
  // back without a word; only a pair someone chose is worth a warning.
  static const Settings defaults;
  const bool ownDefault = settings.outputAsioChannels[slot] == defaults.outputAsioChannels[slot];
  if (c.outLeft >= outputs) c.outLeft = slot == 0 ? 0 : -1, c.beyondDevice = !ownDefault;
  if (c.outRight >= outputs) c.outRight = slot == 0 ? 1 : -1, c.beyondDevice = !ownDefault;
  if (c.inLeft >= inputs) c.inLeft = 0, c.beyondDevice = true;
  if (c.inRight >= inputs) c.inRight = 1, c.beyondDevice = true;
  return c;
}

void applyAsioChannels(bool quiet) {
  bool beyondDevice = false;
  // Only an open driver tells its channel counts; while it is closed nothing is replaced.
  constexpr int kUnknown = 1 << 30;
  const int outputs = asioOpen ? static_cast<int>(dc::dsp_asio_getASIOParameter(0)) : kUnknown;
  const int inputs = asioOpen ? static_cast<int>(dc::dsp_asio_getASIOParameter(1)) : kUnknown;
  for (int slot = 0; slot < 4; ++slot) {
    const AsioSlotChannels c = asioSlotChannels(slot, inputs, outputs);
    beyondDevice = beyondDevice || c.beyondDevice;
    if (c.inLeft < 0 || (c.inRight < 0 && players[slot].sourceKind == kSourceLineInput)) CloseLineInput(slot);
    dc::dsp_asio_setChannels(slot, c.inLeft, c.inRight, c.outLeft, c.outRight);
  }
  if (startsWith(settings.outputDriver, QStringLiteral("ASIO")) && asioOpen && beyondDevice && !quiet)
    warn(QStringLiteral("Warning: Some ASIO Channels are set to a higher number than the number of inputs or outputs "
                        "supported by the selected device.\r\nPlease check your configuration and lower the channel "
                        "numbers."),
         QStringLiteral("ASIO warning"));
}

void InitASIO(bool quiet) {
  const QString& driver = settings.outputDriver;
  if (!driver.startsWith(kAsioPrefix, Qt::CaseInsensitive)) return;
  const QString deviceName = driver.mid(kAsioPrefix.size());
  // The engine lists and takes names of at most 32 bytes, so a longer one can only be a
  // stored name it never offered: nothing opens and nothing is shown.
  const QByteArray nameBytes = deviceName.toUtf8();
  if (nameBytes.size() > kDriverNameBytes - 1) return;
  QStringList names;
  getAsioDriverNames(names);
  if (!names.mid(1).contains(deviceName)) {
    if (driver == lastAsioFailure) return;
    warn(QStringLiteral("The device %1 was not found anymore and could not be initialized.").arg(driver), appName);
    lastAsioFailure = driver;
    return;
  }
  applyAsioChannels(true);
  if (asioOpen) return;
  writeLog(QStringLiteral("Initializing ASIO..."));
  std::array<char, kDriverNameBytes> buffer{};
  std::copy(nameBytes.begin(), nameBytes.end(), buffer.begin());
  dc::dsp_asio_setSamplerate(settings.sampleRate);
  const int result = dc::dsp_asio_create(buffer.data());
  if (result == 0) {
    asioOpen = true;
    // The server's rate rules the driver; the program takes it from there.
    if (const int rate = dc::dsp_asio_getSampleRate(); rate > 0) settings.sampleRate = rate;
    writeLog(QStringLiteral("ASIO initialized successfully"));
    applyAsioChannels(quiet);
    return;
  }
  const QString text = QStringLiteral("Failed to initialize ASIO driver (%1)\r\nError code: %2").arg(driver).arg(result);
  // Logged first: the warning waits for the DJ.
  writeLog(text);
  if (driver != lastAsioFailure) {
    warn(text, appName);
    lastAsioFailure = driver;
  }
}

void CloseASIO() {
  if (!asioOpen) return;
  dc::dsp_asio_destroy();
  asioOpen = false;
}

}  // namespace turnova
