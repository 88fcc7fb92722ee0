#include "platform/audio/output_drivers.h"

#include <gtest/gtest.h>

namespace tnv::platform {
namespace {

TEST(OutputDrivers, NamesMapToTheirBackEndAndKind) {
  struct Case {
    const char* name;
    OutputBackend backend;
    int kind;  // -1: not a desktop driver
  };
  const Case cases[] = {
      {"waveOut", OutputBackend::PortAudio, 1},
      {"DirectSound", OutputBackend::PortAudio, 0},
      {"Windows Audio Session", OutputBackend::PortAudio, 2},
      {"directsound", OutputBackend::None, -1},  // desktop names keep their case
      {"ASIO - JACK (default)", OutputBackend::Jack, -1},
      {"asio4all", OutputBackend::Jack, -1},
      {"AS", OutputBackend::None, -1},
      {"", OutputBackend::None, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outputBackendFor(c.name), c.backend);
    const OutputDriverEntry* e = deviceOutputDriver(c.name);
    EXPECT_EQ(e ? e->driverKind : -1, c.kind);
  }
}

// The DJ reads what is really used; the settings keep the names older files hold.
TEST(OutputDrivers, ShownNamesNameTheLinuxOutputAndMapBackToTheStoredOnes) {
  const std::pair<const char*, const char*> cases[] = {
      {"Windows Audio Session", "PortAudio/ALSA device"},
      {"DirectSound", "PortAudio/ALSA device (large buffer)"},
      {"waveOut", "PortAudio/ALSA device (small buffer)"},
      {"ASIO - JACK (default)", "JACK (default)"},
      {"ASIO - Null output", "Null output"},
  };
  for (const auto& [stored, shown] : cases) EXPECT_EQ(shownDriverName(stored), shown) << stored;
  // Names from outside that fit no rule are shown as they are.
  for (const char* odd : {"", "asio4all", "ASIO -", "directsound"}) EXPECT_EQ(shownDriverName(odd), odd);
}

}  // namespace
}  // namespace tnv::platform
