/*
 * Turns the frame's bytes into an EtcoFrame and back. Lookups and edits both start from parseEtco,
 * and the edits finish with writeEtco after changing the event list. An edit that has nothing to
 * change returns the caller's own bytes instead of a rewritten copy.
 */
#include "decks/etco_frame.h"

#include <algorithm>

namespace turnova {

EtcoFrame parseEtco(const std::string& bytes) {
  EtcoFrame frame;
  if (bytes.empty()) {
    frame.readable = false;
    return frame;
  }
  frame.format = static_cast<std::uint8_t>(bytes[0]);
  if (frame.format != 2) {
    frame.readable = false;
    frame.tail = bytes.substr(1);
    return frame;
  }
  size_t i = 1;
  // An event takes five bytes, so a shorter rest goes to the tail: of 8 bytes, 1 to 5 make an
  // event, and 6 and 7 are kept.
  while (i + 5 <= bytes.size()) {
    const auto b = [&](size_t k) { return static_cast<std::uint8_t>(bytes[i + k]); };
    if (b(1) & 0x80) break;  // damaged: keep it and everything after it
    const std::uint32_t ms = (std::uint32_t{b(1)} << 24) | (std::uint32_t{b(2)} << 16) |
                             (std::uint32_t{b(3)} << 8) | b(4);
    frame.events.push_back({b(0), ms});
    i += 5;
  }
  frame.tail = bytes.substr(i);
  return frame;
}

std::string writeEtco(const EtcoFrame& frame) {
  std::string out(1, static_cast<char>(frame.format));
  for (const EtcoEvent& e : frame.events) {
    out += static_cast<char>(e.type);
    out += static_cast<char>((e.ms >> 24) & 0xFF);
    out += static_cast<char>((e.ms >> 16) & 0xFF);
    out += static_cast<char>((e.ms >> 8) & 0xFF);
    out += static_cast<char>(e.ms & 0xFF);
  }
  return out + frame.tail;
}

double etcoEventTime(const std::string& bytes, std::uint8_t type, int n) {
  const EtcoFrame frame = parseEtco(bytes);
  if (!frame.readable) return -1;
  // The type is tested first, so n counts down only on events of that type.
  for (const EtcoEvent& e : frame.events)
    if (e.type == type && n-- == 0) return e.ms;
  return -1;
}

std::string etcoAddEvent(const std::string& bytes, std::uint8_t type, std::uint32_t ms) {
  EtcoFrame frame = parseEtco(bytes);
  // parseEtco reports empty bytes as unreadable, so they are caught before that test and start a
  // fresh frame.
  if (bytes.empty()) frame = EtcoFrame{};
  else if (!frame.readable) return bytes;
  ms &= 0x7FFFFFFF;  // a time with the top bit set would read as damage
  const auto same = [&](const EtcoEvent& e) { return e.type == type && e.ms == ms; };
  if (std::any_of(frame.events.begin(), frame.events.end(), same)) return bytes;
  // Strictly later, so a new event goes behind those already at the same time.
  const auto later = std::find_if(frame.events.begin(), frame.events.end(),
                                  [&](const EtcoEvent& e) { return e.ms > ms; });
  frame.events.insert(later, EtcoEvent{type, ms});
  return writeEtco(frame);
}

std::string etcoRemoveEvent(const std::string& bytes, std::uint8_t type, std::uint32_t ms) {
  EtcoFrame frame = parseEtco(bytes);
  if (!frame.readable) return bytes;
  const auto it = std::find(frame.events.begin(), frame.events.end(), EtcoEvent{type, ms});
  if (it == frame.events.end()) return bytes;
  frame.events.erase(it);
  return writeEtco(frame);
}

}  // namespace turnova
