// The HID models' connection: enumeration, the length check, registration with the engine's
// reader, and the output reports.
#include "controllers/hid_connection.h"

#include <algorithm>
#include <optional>

#include "controllers/controller_frame.h"
#include "deckcore/controller_io.h"
#include "shell/deckcore_binding.h"
#include "shell/log.h"

TNV_DECKCORE_IMPORT(chid_Connect)
TNV_DECKCORE_IMPORT(chid_Close)
TNV_DECKCORE_IMPORT(chid_sendMessage)
TNV_DECKCORE_IMPORT(chid_getCuedMessage)

namespace turnova {
namespace {

using tnv::platform::HidNode;
using tnv::platform::HidSystem;

// An engaged value overrides the normal lookup; it holds a copy, so the caller's object need not
// outlive the call that set it.
std::optional<HidSystem>& testSystem() {
  static std::optional<HidSystem> system;
  return system;
}

QString deviceName(const tnv::platform::HidDeviceInfo& device) {
  return QStringLiteral("\"%1\" (%2)").arg(QString::fromStdString(device.product), QString::fromStdString(device.nodePath));
}

}  // namespace

// ASCII and 0xA0..0xFF keep their code, and the rest is looked up by position: U+2013 is entry 22,
// so it becomes 0x80 + 22 = 0x96. Zero entries are codes the page leaves undefined, and control
// characters U+0080..U+009F end as '?'.
std::uint8_t toCp1252(QChar c) {
  static constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                         0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  const char16_t u = c.unicode();
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<std::uint8_t>(u);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] && kHigh[i] == u) return static_cast<std::uint8_t>(0x80 + i);
  return '?';
}

QStringList hidDeviceItems() {
  QStringList items;
  int n = 0;
  for (const auto& device : tnv::platform::listHidDevices(controllerHidSystem())) {
    writeLog(QStringLiteral("HID %1: PID: 0x%2 VID: 0x%3")
                 .arg(n++)
                 .arg(QString::number(device.productId, 16).toUpper(), QString::number(device.vendorId, 16).toUpper()));
    // An id of 0x8001 is listed as -32767; openChosen undoes the sign with its 0xFFFF mask.
    items << QStringLiteral("PID:%1 VID:%2")
                 .arg(static_cast<std::int16_t>(device.productId))
                 .arg(static_cast<std::int16_t>(device.vendorId));
  }
  return items;
}

void hidDeviceIdsOfItem(const QString& item, int* productId, int* vendorId) {
  *productId = *vendorId = 0;
  const QStringList parts = item.split(QLatin1Char(' '));
  // Both ids stay 0 for such text, which openChosen takes as "use the default".
  if (parts.size() != 2) return;
  if (parts[0].startsWith(QStringLiteral("PID:"))) *productId = parts[0].mid(4).toInt();
  if (parts[1].startsWith(QStringLiteral("VID:"))) *vendorId = parts[1].mid(4).toInt();
}

const HidSystem& controllerHidSystem() {
  if (testSystem()) return *testSystem();
  // The environment is read once, at the first call without a test system; later changes to it
  // have no effect.
  static const HidSystem system = tnv::platform::hidSystemFromEnvironment();
  return system;
}

void setControllerHidSystem(const HidSystem* system) {
  if (system)
    testSystem() = *system;
  else
    testSystem().reset();
}

HidConnection::~HidConnection() { close(); }

bool HidConnection::open(const HidModelLayout& layout, int vendorId, int productId, void (*drain)()) {
  // The earlier device goes first, so a failed open leaves the connection closed rather than on
  // the old device.
  close();
  const HidSystem& system = controllerHidSystem();
  for (const auto& device : tnv::platform::listHidDevices(system)) {
    if (device.vendorId != vendorId || device.productId != productId) continue;
    // The first device with the ids is the model's, whether or not it can be used.
    const QString refused = QStringLiteral("%1: the device %2 was refused: ").arg(QLatin1String(layout.model), deviceName(device));
    std::string error;
    std::unique_ptr<HidNode> node = tnv::platform::openHidNode(device, system, &error);
    if (!node) {
      writeLog(refused + QString::fromStdString(error));
      return false;
    }
    const auto lengths = node->lengths();
    // The input length must match exactly, while the output length may be anywhere in the model's
    // range.
    if (lengths.input != layout.inputLength || lengths.output < layout.minOutput || lengths.output > layout.maxOutput) {
      writeLog(refused + QStringLiteral("its reports are %1 bytes in and %2 out, the model's %3 in and %4 out")
                             .arg(lengths.input)
                             .arg(lengths.output)
                             .arg(layout.inputLength)
                             .arg(layout.maxOutput));
      return false;
    }
    enableControllerWakeUps();
    // The unique_ptr keeps ownership until registration succeeds, so a refusal by the engine still
    // destroys the node on return.
    HidNode* handle = node.get();
    if (dc::chid_Connect(handle, handle, controllerWakeTarget(drain), lengths.input, lengths.output) != 0) {
      writeLog(refused + QStringLiteral("the engine has no room for another HID device"));
      return false;
    }
    node.release();  // the engine owns it now, until chid_Close
    node_ = handle;
    inputLength_ = lengths.input;
    outputLength_ = lengths.output;
    // Sized to this device's lengths, which take and send rely on when they hand the bare pointers
    // to the engine.
    input_.assign(static_cast<std::size_t>(inputLength_), 0);
    output_.assign(static_cast<std::size_t>(outputLength_), 0);
    return true;
  }
  return false;
}

void HidConnection::close() {
  // Makes a second close harmless, which matters because open and the destructor both call it. The
  // chosen ids are left alone, so a reopening finds the same device.
  if (!node_) return;
  dc::chid_Close(node_);
  node_ = nullptr;
  inputLength_ = outputLength_ = 0;
}

void HidConnection::chooseDevice(const QString& item) {
  hidDeviceIdsOfItem(item, &chosenProductId_, &chosenVendorId_);
}

bool HidConnection::openChosen(const HidModelLayout& layout, int defaultVendorId, int defaultProductId,
                               void (*drain)()) {
  // Each id falls back to its default separately. The mask turns a listed -32767 back into 0x8001,
  // the unsigned form the device list is compared in.
  const int vendor = (chosenVendorId_ ? chosenVendorId_ : defaultVendorId) & 0xFFFF;
  const int product = (chosenProductId_ ? chosenProductId_ : defaultProductId) & 0xFFFF;
  return open(layout, vendor, product, drain);
}

int HidConnection::take() {
  // Cleared first, so a report shorter than the buffer is not followed by bytes of the one before.
  std::fill(input_.begin(), input_.end(), 0);
  return dc::chid_getCuedMessage(node_, input_.data(), inputLength_);
}

bool HidConnection::send(std::span<const std::uint8_t> report) {
  if (!node_ || outputLength_ <= 0) return false;
  // Zeroing comes before the copy to pad short reports: with an output length of 9, a 4-byte
  // report goes out followed by five zeros.
  std::fill(output_.begin(), output_.end(), 0);
  std::copy_n(report.begin(), std::min(report.size(), output_.size()), output_.begin());
  // A partial write counts as failure, since only the full output length gives true.
  return dc::chid_sendMessage(node_, output_.data()) == outputLength_;
}

}  // namespace turnova
