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

}  // namespace
}  // namespace tnv::platform
