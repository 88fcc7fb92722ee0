#pragma once
// Removes one event from the bytes of an event-timing-codes frame ("ETCO"), whatever its type:
// the editors of cue points and stored loops pass the frame through it and write the result
// back. Events may carry bytes 255 before their type byte (a further type byte announced);
// they go with the event. The bytes come from files: anything that ends inside an event, or a
// time with its top bit set, leaves the bytes unchanged.
#include <cstdint>
#include <string>

namespace turnova {

// The frame without the first event at the time (ms), or the bytes unchanged when there is
// none, the format is not 2 (milliseconds) or the bytes are damaged.
std::string removeETCOEvent(const std::string& data, std::int32_t time);

}  // namespace turnova
