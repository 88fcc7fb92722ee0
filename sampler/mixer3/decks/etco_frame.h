#pragma once
// The event-timing-codes frame ("ETCO") in which a track keeps its cue points, stored loops and
// beat-grid marks: a time-stamp format byte (2 = milliseconds, the only one read), then per
// event a type byte and a 32-bit big-endian time. The frame is handled as the tag hands it
// out, a byte string of one character a byte.
//
// Events stay in ascending order of time; events of different types may share a time (a hot
// cue and a beat mark on one beat are both kept), one type never holds two events at one time.
// A time with its top bit set marks the frame as damaged: reading stops there, and whatever
// follows is kept as it is, so a damaged frame never loses the events it still holds. A frame
// in format 1 is left untouched.
#include <cstdint>
#include <string>
#include <vector>

namespace turnova {

enum EtcoEventType : std::uint8_t {
  kEtcoCueTrackOdd = 3,    // start of a cue-sheet track at an odd position
  kEtcoCueTrackEven = 14,  // start of a cue-sheet track at an even position
  kEtcoHotCue = 224,
  kEtcoLoopStart = 225,
  kEtcoLoopEnd = 226,
  kEtcoBeatMark = 227,
};

// Slots a deck keeps of each kind (hot cues, stored loops, beat-grid marks).
inline constexpr int kEtcoSlots = 101;

struct EtcoEvent {
  std::uint8_t type = 0;
  std::uint32_t ms = 0;
  bool operator==(const EtcoEvent&) const = default;
};

struct EtcoFrame {
  std::uint8_t format = 2;
  std::vector<EtcoEvent> events;  // the readable events, in frame order
  std::string tail;               // bytes from a damaged event or a broken last event on, kept
  bool readable = true;           // false for an empty frame or a format other than 2
};

// Parses the frame's bytes.
EtcoFrame parseEtco(const std::string& bytes);
// The bytes of a frame in format 2 (events, then the kept tail).
std::string writeEtco(const EtcoFrame& frame);

// The time of the n-th event of the type (n from 0, in frame order); -1 when none.
double etcoEventTime(const std::string& bytes, std::uint8_t type, int n);
// Adds an event in time order; an empty frame is started in format 2. Nothing is added to a
// format-1 frame or when the type already has an event at that time. Returns the new bytes.
std::string etcoAddEvent(const std::string& bytes, std::uint8_t type, std::uint32_t ms);
// Removes the event of that type at that time; other bytes stay as they are.
std::string etcoRemoveEvent(const std::string& bytes, std::uint8_t type, std::uint32_t ms);

}  // namespace turnova
