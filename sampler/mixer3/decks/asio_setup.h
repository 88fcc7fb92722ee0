#pragma once
// The low-latency driver's set-up: which drivers the engine offers (the running JACK servers
// and the null output), opening the one the settings name at the configured rate (the
// server's own rate wins and is read back), closing it, and the channel pairs of the four
// routing slots, checked against the open driver's channel counts. A missing driver or a
// failed open is shown once per driver name and always logged. User-interface thread only.
#include <QString>
#include <QStringList>

namespace turnova {

inline bool asioOpen = false;
// The outputDriver whose failure was last shown.
inline QString lastAsioFailure;

// Element 0 stays empty; elements 1 to n are the engine's drivers in its order.
void getAsioDriverNames(QStringList& list);
// Opens the driver named by outputDriver ("ASIO - " + name) unless it is open; quiet is
// passed to the last channel check.
void InitASIO(bool quiet);
void CloseASIO();
// Sends the channel pairs of slots 0 to 3; unless quiet, warns once when a channel is beyond
// the open driver's.
void applyAsioChannels(bool quiet);

// The pairs sent for a routing slot against a driver's channel counts: a channel at or
// beyond the count falls back (outputs 0/1 for slot 0, none for the others; inputs 0/1), and
// beyondDevice tells that one did.
struct AsioSlotChannels {
  int inLeft = -1, inRight = -1, outLeft = -1, outRight = -1;
  bool beyondDevice = false;
};
AsioSlotChannels asioSlotChannels(int slot, int inputs, int outputs);

// "l/r" as (l, r); a text without "/" is (-1, -1).
void parseAsioChannelPair(const QString& text, int& left, int& right);

}  // namespace turnova
