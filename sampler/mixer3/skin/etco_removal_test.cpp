// Removing one timing event from frame bytes, well-formed and damaged.
#include <gtest/gtest.h>

#include "skin/etco_removal.h"

namespace turnova {
namespace {

// Writes the time with its highest byte first, as the frame stores it: event(224, 1000) is 224, 0,
// 0, 3, 232, since 3 x 256 + 232 = 1000.
std::string event(std::uint8_t type, std::uint32_t ms, int prefix = 0) {
  std::string s(static_cast<std::size_t>(prefix), '\xff');
  s += static_cast<char>(type);
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((ms >> shift) & 0xff);
  return s;
}
const std::string kMs(1, '\x02');

// Each expected value is built from the same helper without the removed event, so a stray or
// missing byte elsewhere fails too.
TEST(EtcoRemovalTest, RemovesTheFirstEventAtTheTimeWithItsPrefix) {
  struct Case {
    const char* what;
    std::string data;
    std::int32_t time;
    std::string expected;
  };
  const Case cases[] = {
      {"last of two", kMs + event(224, 1000) + event(224, 2500), 2500, kMs + event(224, 1000)},
      {"first of two", kMs + event(224, 1000) + event(225, 2500), 1000, kMs + event(225, 2500)},
      {"no such time", kMs + event(224, 1000) + event(224, 2500), 3000, kMs + event(224, 1000) + event(224, 2500)},
      {"only the first of a shared time", kMs + event(224, 1000) + event(227, 1000), 1000, kMs + event(227, 1000)},
      {"prefix goes with its event", kMs + event(224, 5) + event(224, 900, 2) + event(1, 7), 900,
       kMs + event(224, 5) + event(1, 7)},
  };
  for (const Case& c : cases) EXPECT_EQ(removeETCOEvent(c.data, c.time), c.expected) << c.what;
}

// Time 1000 is asked for throughout. The rows with format 1 and with the top bit set do hold a
// complete event at 1000, so they fail if the scan reads on regardless.
TEST(EtcoRemovalTest, OtherFormatsAndDamagedBytesComeBackUnchanged) {
  const std::string cases[] = {
      std::string(),
      kMs,
      std::string(1, '\x01') + event(224, 1000),
      kMs + event(224, 1000).substr(0, 3),                  // ends inside the time
      kMs + event(224, 500) + std::string(6, '\xff'),       // a trailing run of prefixes
      kMs + event(224, 0x80000000u) + event(224, 1000),     // top bit set: the scan stops
      kMs + std::string(1, '\xff'),
  };
  // The bytes do not print well; the sizes all differ and so tell which row failed.
  for (const std::string& data : cases) EXPECT_EQ(removeETCOEvent(data, 1000), data) << data.size();
}

}  // namespace
}  // namespace turnova
