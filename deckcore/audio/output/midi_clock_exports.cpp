// The midiClock_ exports, accurateSleep and the MIDI device names.
#include <sys/prctl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/output/midi_clock.h"
#include "deckcore/midi_clock.h"
#include "platform/midi/midi_out.h"
#include "platform/system/monotonic_clock.h"
#include "utils/encoding.h"

using deckcore::MidiClock;
using deckcore::MidiTimeCode;

namespace {

// Forwards C calls to the single MidiClock and MidiTimeCode instances, and adds a sleep and a
// device name lookup. Starting, stopping and name lookups run inside catch-all blocks, so no
// exception from them reaches the C caller. Clock calls that return an int give 1 whatever came of
// them, while the sleep and the name lookups report failure as -1.
auto* asMidiOut(void* handle) { return static_cast<tnv::platform::MidiOut*>(handle); }

// The destination must hold 32 units. It is cleared before the id is checked, so an unknown id
// leaves an empty name beside the -1. At most 31 units are copied, which keeps the last one as
// terminator: a 40-unit name loses its final 9.
int copyDeviceName(const std::vector<std::string>& names, int deviceId, char16_t* destination) {
  if (!destination) return -1;
  std::fill(destination, destination + 32, u'\0');
  if (deviceId < 0 || static_cast<std::size_t>(deviceId) >= names.size()) return -1;
  const std::u16string name = deckcore::utf8ToWide(names[deviceId]);
  std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 31), destination);
  return 0;
}

}  // namespace

DECKCORE_API int midiClock_SetInterval(double ms) {
  MidiClock::instance().setInterval(ms);
  return 1;
}

// Set the message before the interval, because the accepted range depends on it: 600 ms is refused
// under 248 but taken under 0x7F0191.
DECKCORE_API int midiClock_SetMessage(int message) {
  MidiClock::instance().setMessage(static_cast<std::uint32_t>(message));
  return 1;
}

DECKCORE_API int midiClock_Start(double intervalMs, void* midiOut) {
  try {
    MidiClock::instance().start(intervalMs, asMidiOut(midiOut));
  } catch (...) {
  }
  return 1;
}

DECKCORE_API int midiClock_Stop() {
  try {
    MidiClock::instance().stop();
  } catch (...) {
  }
  return 1;
}

DECKCORE_API void midiClockMTC_SetTime(double positionMs, double speed) {
  MidiTimeCode::instance().setTime(positionMs, speed);
}

DECKCORE_API int midiClockMTC_Start(double positionMs, double speed, void* midiOut) {
  try {
    MidiTimeCode::instance().start(positionMs, speed, asMidiOut(midiOut));
  } catch (...) {
  }
  return 1;
}

DECKCORE_API int midiClockMTC_Stop() {
  try {
    MidiTimeCode::instance().stop();
  } catch (...) {
  }
  return 1;
}

DECKCORE_API int accurateSleep(double ms) {
  // NaN and infinity would give no usable deadline; 0 passes.
  if (!std::isfinite(ms) || ms < 0.0) return -1;
  // The frame loop's thread sleeps here every frame: keep its timed sleeps tight.
  thread_local const bool slackSet = (prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0), true);
  (void)slackSet;
  tnv::platform::sleepUntilMs(tnv::platform::monotonicMs() + ms);
  return 0;
}

DECKCORE_API int getMidiInDevNameUnicode(int deviceId, char16_t* destination) {
  try {
    return copyDeviceName(tnv::platform::midiInputNames(), deviceId, destination);
  } catch (...) {
    return -1;
  }
}

DECKCORE_API int getMidiOutDevNameUnicode(int deviceId, char16_t* destination) {
  try {
    return copyDeviceName(tnv::platform::midiOutputNames(), deviceId, destination);
  } catch (...) {
    return -1;
  }
}
