#pragma once
// Text displays of a controller description: segment displays (runs of character positions,
// each with its own message pattern) and the cdj, cdj2 and cdj900 player-screen protocols in
// 65-byte HID reports. A display remembers per player what it last showed and sends only what
// changed; a segment display scrolls a text longer than itself.
//
// Texts are UTF-8: positions and lengths count characters, and every cut falls on a character
// boundary.
//
// Threads: as its device (one thread at a time).
#include <array>
#include <string>
#include <vector>

#include "devices/hid_object.h"

namespace deckcore {

class HIDCharacter;
class HIDDevice;

enum class DisplayType : int { Segments = 0, Cdj = 1, Cdj2 = 2, Cdj900 = 3 };

class HIDDisplay {
 public:
  struct Segment {
    int pos = 0;
    int len = 1;
    int player = -1;
    BytePattern pattern;
  };

  HIDDisplay(HIDDevice* device, const std::string& element);
  void parseSegmentBytes(const std::string& text, BytePattern& pattern);
  // Puts a text out for player q (0..3); mappedPlayer is used by the cdj and cdj900 screens.
  void show(const std::string& text, int mappedPlayer, int q);
  // The number ending the name (the screen line or unit), -1 when it ends in no digit.
  int unitNumber() const;

  HIDDevice* device;
  std::string name;
  DisplayType type = DisplayType::Segments;
  bool allowScrolling = false;
  bool refreshOnTabChange = false;
  std::vector<Segment> segments;
  int totalLength = 0;
  int playerCount = 0;
  std::vector<HIDCharacter*> mappings;
  std::array<std::string, 4> storedText;
  std::array<std::string, 4> shownText;
  std::array<double, 4> scrollStart{};
  std::array<double, 4> scrollPos{};

 private:
  void showSegments(const std::string& text, int q);
  void showCdj2(const std::string& text, int q);
  void showCdjScreen(const std::string& text, int mappedPlayer, int q);
  BytePattern segmentMessage(const Segment& segment, const std::string& part) const;
};

}  // namespace deckcore
