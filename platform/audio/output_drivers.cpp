/*
 * Turns a stored driver name into its back end and its displayed name, trying the exact table
 * first and the ASIO prefix second.
 */
#include "platform/audio/output_drivers.h"

namespace tnv::platform {

const OutputDriverEntry* deviceOutputDriver(std::string_view name) {
  for (const OutputDriverEntry& e : kDeviceOutputDrivers)
    if (e.name == name) return &e;
  return nullptr;
}

OutputBackend outputBackendFor(std::string_view driverName) {
  if (deviceOutputDriver(driverName)) return OutputBackend::PortAudio;
  constexpr std::string_view kAsio = "asio";
  if (driverName.size() < kAsio.size()) return OutputBackend::None;
  for (std::size_t i = 0; i < kAsio.size(); ++i) {
    char c = driverName[i];
    // Folds ASCII letters by hand, independent of the locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kAsio[i]) return OutputBackend::None;
  }
  return OutputBackend::Jack;
}

namespace {
constexpr std::string_view kStoredPrefix = "ASIO - ";
}

std::string shownDriverName(std::string_view stored) {
  if (const OutputDriverEntry* e = deviceOutputDriver(stored)) return std::string(e->shown);
  // Unlike the back-end test, this prefix is matched with its case. A name shorter than the prefix
  // simply compares unequal.
  if (stored.substr(0, kStoredPrefix.size()) == kStoredPrefix) return std::string(stored.substr(kStoredPrefix.size()));
  return std::string(stored);
}

}  // namespace tnv::platform
