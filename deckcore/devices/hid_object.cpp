/*
 * Carries out one control of a controller description, turning device messages into actions and
 * values and the program's state into messages back. The constructor parses an element into four
 * slots of up, down, value and low patterns. handleInput tries a message against them through
 * matches, and the Reading it fills goes to buttonUp, buttonDown, valueInput or lowInput.
 * updateOutput works out the players and passes on to the output method for the control's type.
 * Arrays indexed by player carry state between calls: key times for checkPending, the high byte
 * awaiting its low byte, and the last output, which keeps unchanged lamps and values from being
 * sent again.
 */
#include "devices/hid_object.h"

#include <algorithm>
#include <cmath>

#include "devices/hid_device.h"
#include "devices/hid_display.h"
#include "devices/hid_tab.h"
#include "devices/skin_interface.h"
#include "skin/skin.h"
#include "utils/numbers.h"
#include "utils/tag_reader.h"
#include "utils/text.h"

namespace deckcore {

namespace {

// Takes capital letters only; any other character counts as 0.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

}  // namespace

// Keeps the two-character words between blanks and drops words of other lengths: "90 1 7F" gives
// 90 and 7F. The results are views into the text, which must outlive them.
std::vector<std::string_view> patternTokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  // start may equal the size, as after a trailing blank; the empty word found then is dropped, and
  // start moves past the end.
  while (start <= text.size()) {
    std::size_t blank = text.find(' ', start);
    if (blank == std::string_view::npos) blank = text.size();
    if (blank - start == 2) tokens.push_back(text.substr(start, 2));
    start = blank + 1;
  }
  return tokens;
}

// The token must have two characters, as those from patternTokens do. 1F gives 31.
int patternHexValue(std::string_view token) { return hexDigit(token[0]) * 16 + hexDigit(token[1]); }

int playerNibble(std::string_view token) { return hexDigit(token[0]); }

namespace {

// One table serves both parseBytes and formatBytes, so a word read in is written back the same.
struct PlaceholderWord {
  const char* word;
  int number;
};
constexpr PlaceholderWord kPlaceholderWords[] = {
    {"VV", kByteValue}, {"VN", kByteNegative}, {"VS", kByteRelativeOffset}, {"VT", kByteRelativeTwos},
    {"VH", kByteHigh},  {"VL", kByteLow},      {"VM", kByteLowCentred},     {"VA", kByteAny},
    {"NZ", kByteNonZero},
};

// Null tells formatBytes that the number is a literal byte, a mapped character or a player
// placeholder.
const char* placeholderWord(int number) {
  for (const PlaceholderWord& w : kPlaceholderWords)
    if (w.number == number) return w.word;
  return nullptr;
}

bool startsWithPlayer(const BytePattern& pattern) { return !pattern.empty() && isPlayerPlaceholder(pattern[0]); }

// Indexed by pattern kind; the value pattern has no suffix.
constexpr const char* kPatternSuffix[4] = {"_up", "_down", "", "_low"};

// The first slot has no number and the others count from 2: slot 1 gives bytes2_up for its up
// pattern.
std::string slotElement(int slot, int kind) {
  std::string name = "bytes";
  if (slot > 0) name += static_cast<char>('1' + slot);
  return name + kPatternSuffix[kind];
}

// Drops the fraction and keeps the low eight bits, so -1 becomes 255.
int byteOf(double x) { return static_cast<int>(x) & 0xFF; }

}  // namespace

// What matching a message against a pattern read from its placeholders.
struct HIDObject::Reading {
  // From 0 to 1 for an absolute value, a signed number of steps for a relative one.
  double m = 0;
  bool relative = false;
  bool hasHigh = false, hasLow = false, centred = false;
  int high = 0, low = 0;
  bool hadPlayer = false;
  int mapIndex = -1;  // channel nibble plus offset
  int mapped = -1;    // the player map's entry for it
};

HIDObject::HIDObject(HIDDevice* dev, std::string& element, SkinInterface* iface, ControlKind controlKind)
    : device(dev), interface(iface), kind(controlKind) {
  std::string lower = toLower(element);
  int end = 0;
  const std::string displayName = getXmlValue(element, lower, "display", 0, end);
  // Displays must be built before the controls that name them; the first match counts.
  if (!displayName.empty()) {
    for (auto& d : device->displays)
      if (equalsNoCase(d->name, displayName)) {
        display = d.get();
        break;
      }
  }
  // The condition has a type and a value of its own, so it is taken out of the element before the
  // control's type and value are looked up.
  std::string condition = takeXmlValue(element, lower, "condition");
  if (!condition.empty()) {
    std::string conditionLower = toLower(condition);
    const std::string type = getXmlValue(condition, conditionLower, "type", 0, end);
    if (type == "keyholdtime_greater") conditionType = 1;
    else if (type == "keyholdtime_smaller") conditionType = 2;
    conditionValue = toDouble(getXmlValueOr(condition, conditionLower, "value", "0"));
  }
  flashLength = toDouble(getXmlValue(element, lower, "flash_length", 0, end));
  flashOffset = toDouble(getXmlValue(element, lower, "flash_offset", 0, end));
  flashRatio = toDouble(getXmlValue(element, lower, "flash_ratio", 0, end));
  const std::string actionWord = getXmlValue(element, lower, "action", 0, end);
  if (actionWord == "onkeyup") action = 1;
  else if (actionWord == "oncondition") action = 2;
  if (getXmlValue(element, lower, "outputmode", 0, end) == "switch") outputMode = 1;
  // The word is kept beside its id so that toXml can write it back when the id has no name.
  typeWord = getXmlValue(element, lower, "type", 0, end);
  if (!typeWord.empty()) typeId = interface->getObjectTypeId(typeWord);
  valueWord = getXmlValue(element, lower, "value", 0, end);
  if (!valueWord.empty()) valueId = interface->getValueId(valueWord);
  valueSpecifier = getXmlValue(element, lower, "valuespecifier", 0, end);
  invert = toBool(getXmlValueOr(element, lower, "invert", "no"));
  std::string scale = getXmlValue(element, lower, "typevariable", 0, end);
  // scale is read when typevariable is missing or empty.
  if (scale.empty()) scale = getXmlValue(element, lower, "scale", 0, end);
  typeVariable = scale.empty() ? 0 : toDouble(scale);
  // An infinite or undefined factor would spread into each value multiplied by it.
  if (!std::isfinite(typeVariable)) typeVariable = 0;

  const std::string player = getXmlValue(element, lower, "player", 0, end);
  if (!player.empty()) {
    if (player[0] == '%') {
      playerMode = ControlPlayerMode::Variable;
      // Strips the percent signs at both ends: %deck% gives deck. A lone sign gives an empty name.
      playerVariable = player.size() >= 2 ? player.substr(1, player.size() - 2) : std::string();
      fixedPlayer = true;
    } else if (equalsNoCase(player, "active") || player == "-1") {
      playerMode = ControlPlayerMode::ActiveDeck;
      fixedPlayer = true;
    } else {
      playerNumber = toInt(player);
      // A one-character number fixes the player, so actingPlayer then ignores the message's
      // channel and the slot. A longer number is just the starting index.
      fixedPlayer = player.size() == 1;
      if (!HIDDevice::isMapIndex(playerNumber)) {
        device->logRefusal("player out of range refused: " + player);
        playerNumber = 0;
      }
    }
  }
  const std::string maxPlayerText = getXmlValue(element, lower, "maxplayer", 0, end);
  if (!maxPlayerText.empty()) {
    maxPlayer = toInt(maxPlayerText);
    if (!HIDDevice::isMapIndex(maxPlayer)) {
      device->logRefusal("maxplayer out of range refused: " + maxPlayerText);
      maxPlayer = 3;
    }
  }
  playerOffset = toInt(getXmlValue(element, lower, "playeroffset", 0, end));
  // An offset beyond these limits could not bring any map index back into the map.
  if (playerOffset < -(kPlayerMapSize - 1) || playerOffset > kPlayerMapSize - 1) {
    device->logRefusal("playeroffset out of range refused: " + intToString(playerOffset));
    playerOffset = 0;
  }
  mode = toInt(getXmlValue(element, lower, "mode", 0, end));
  // previous means the input added last to the newest tab, so the order of elements in the
  // description matters. valueInput passes high bytes on to that control as well.
  if (getXmlValue(element, lower, "targetbytehigh", 0, end) == "previous" && !device->tabGroups.empty()) {
    HIDTabGroup& group = *device->tabGroups.back();
    if (!group.tabs.empty() && !group.tabs.back()->inputs.empty())
      highByteTarget = group.tabs.back()->inputs.back().get();
  }

  const bool keyboard = device->kind == DeviceKind::Keyboard;
  for (int slot = 0; slot < 4; ++slot) {
    const std::string keys = keyboard ? getXmlValue(element, lower, slotElement(slot, kPatternValue), 0, end) : "";
    if (!keys.empty()) {
      // One key text fills both patterns of the slot, which then differ in their first number
      // alone.
      parseBytes(patterns[slot][kPatternUp], keys, false);
      parseBytes(patterns[slot][kPatternDown], keys, true);
      continue;
    }
    for (int k = 0; k < 4; ++k)
      parseBytes(patterns[slot][k], getXmlValue(element, lower, slotElement(slot, k), 0, end), k == kPatternDown);
  }
}

// Turns a pattern's text into numbers, at most kMaxPatternNumbers of them.
void HIDObject::parseBytes(BytePattern& pattern, const std::string& text, bool down) {
  pattern.clear();
  if (text.empty()) return;
  if (device->kind == DeviceKind::Keyboard) {
    // A key message starts with 1 for down and 0 for up, so A becomes {1, 65} or {0, 65}.
    pattern.push_back(down ? 1 : 0);
    for (char c : text) {
      if (static_cast<int>(pattern.size()) >= kMaxPatternNumbers) {
        device->logRefusal("byte pattern cut to " + intToString(kMaxPatternNumbers) + " numbers");
        break;
      }
      pattern.push_back(static_cast<signed char>(c));
    }
    return;
  }
  for (std::string_view token : patternTokens(text)) {
    if (static_cast<int>(pattern.size()) >= kMaxPatternNumbers) {
      device->logRefusal("byte pattern cut to " + intToString(kMaxPatternNumbers) + " numbers");
      break;
    }
    // Starts from the hex value; a placeholder word, player word or known mapping letter replaces
    // it.
    int number = patternHexValue(token);
    bool placeholder = false;
    for (const PlaceholderWord& w : kPlaceholderWords)
      if (token == w.word && w.number != kByteNonZero) {
        number = w.number;
        placeholder = true;
        // A low byte in any pattern of the control switches outputValue to its fine two-byte
        // scale.
        if (w.number == kByteLow || w.number == kByteLowCentred) fourteenBit = true;
      }
    if (!placeholder) {
      if (token[1] == 'P') {
        // 9P becomes -249, from which matches gets the 9 back.
        number = -(240 + playerNibble(token));
      } else if (token[0] == 'X') {
        for (auto& mapping : device->characterMappings)
          if (!mapping->shortcut.empty() && mapping->shortcut[0] == token[1]) {
            // A control has one mapping: a later word with another known letter replaces it for
            // the patterns parsed before as well.
            characterMapping = mapping.get();
            number = kByteMapped;
            break;
          }
      } else if (token == "NZ") {
        number = kByteNonZero;
      }
    }
    pattern.push_back(number);
  }
}

// The reverse of parseBytes.
std::string HIDObject::formatBytes(const BytePattern& pattern) const {
  std::string text;
  if (device->kind == DeviceKind::Keyboard) {
    // Starts at 1 to leave out the down or up number, which parseBytes puts back.
    for (std::size_t i = 1; i < pattern.size(); ++i) text += static_cast<char>(pattern[i]);
    return text;
  }
  static const char* kHex = "0123456789ABCDEF";
  for (int number : pattern) {
    if (!text.empty()) text += ' ';
    if (const char* word = placeholderWord(number)) {
      text += word;
    } else if (number == kByteMapped) {
      text += 'X';
      text += characterMapping && !characterMapping->shortcut.empty() ? characterMapping->shortcut[0] : '?';
    } else if (isPlayerPlaceholder(number)) {
      // Undoes the player coding: -241 gives the digit 1.
      text += kHex[-number - 240];
      text += 'P';
    } else {
      text += kHex[(number >> 4) & 0xF];
      text += kHex[number & 0xF];
    }
  }
  return text;
}

// Compares number by number and fills r on the way, so a failed match may leave r partly filled.
// handleInput therefore uses a fresh Reading for each pattern.
bool HIDObject::matches(const BytePattern& pattern, const std::vector<int>& message, int player, bool lowPattern,
                        Reading& r) const {
  if (pattern.empty() || pattern.size() != message.size()) return false;
  if (device->kind == DeviceKind::Keyboard) return pattern == message;
  const bool hid = device->kind == DeviceKind::Hid;
  for (std::size_t k = 0; k < pattern.size(); ++k) {
    const int p = pattern[k];
    const int b = message[k];
    if (p >= 0) {
      if (p != b) return false;
    } else if (p == kByteNonZero) {
      // In a low pattern a zero byte is accepted here too.
      if (!lowPattern && b == 0) return false;
    } else if (isPlayerPlaceholder(p)) {
      // The high half of the byte must equal the placeholder's digit and the low half is the
      // channel. With 9P, byte 0x93 gives 147 / 16 = 9, which fits, and channel 3 before the
      // offset.
      if (b < 0 || b / 16 != -(p + 240)) return false;
      const int i = b % 16 + playerOffset;
      if (i > maxPlayer) return false;
      // An index below 0 stands for player 0. The control takes the message just for the player it
      // maps to, so the same message offered for another player fails here.
      const int mapped = i < 0 ? 0 : device->mappedPlayer(i);
      if (mapped < 0 || mapped != player) return false;
      r.hadPlayer = true;
      r.mapIndex = i;
      r.mapped = mapped;
    } else {
      switch (p) {
        // HID bytes run to 255, those of other devices to 127.
        case kByteValue: r.m = b / (hid ? 255.0 : 127.0); break;
        case kByteNegative: r.m = -b / 127.0; break;
        case kByteRelativeOffset:
          // The middle byte means no movement: without HID, 66 gives +2 and 62 gives -2.
          r.m = b - (hid ? 128 : 64);
          r.relative = true;
          break;
        case kByteRelativeTwos:
          r.m = b;
          // Bytes above the middle are negative steps: 127 gives -1 without HID, and 255 gives -1
          // with it.
          if (hid ? b > 128 : b > 64) r.m -= hid ? 256 : 128;
          r.relative = true;
          break;
        case kByteHigh:
          r.high = b;
          r.hasHigh = true;
          break;
        case kByteLowCentred:
          r.centred = true;
          [[fallthrough]];
        case kByteLow:
          r.low = b;
          r.hasLow = true;
          break;
        default: break;
      }
    }
  }
  return true;
}

// raw gives the index before the player map, as updateOutput needs it; otherwise the result is a
// mapped player. The active deck and a skin variable bypass the map in both cases.
int HIDObject::resolvePlayer(bool raw) const {
  switch (playerMode) {
    case ControlPlayerMode::ActiveDeck: return interface->activeDeck;
    case ControlPlayerMode::Variable:
      return interface->skin ? toInt(interface->skin->getVariable(playerVariable)) : 0;
    case ControlPlayerMode::Number: break;
  }
  const int i = playerOffset + playerNumber;
  if (i > 0) return raw ? i : device->mappedPlayer(i);
  if (raw) return 0;
  // An unmapped first entry, which is negative, still gives player 0.
  return device->playerMap[0] > 0 ? device->playerMap[0] : 0;
}

// A fixed player wins over both the message and the slot. Otherwise the slot is added: player 0 in
// slot 2 acts for player 2. The sum can pass the last player, so callers check it before using it
// as an index.
int HIDObject::actingPlayer(const Reading& r, int slot) const {
  if (fixedPlayer) return resolvePlayer(false);
  return (r.hadPlayer ? r.mapped : resolvePlayer(false)) + slot;
}

// released is 0 for the press and 1 for its release.
void HIDObject::press(int player, int released) {
  interface->executeActionByName(valueId, valueSpecifier, player, released, 1);
}

// Measures the hold from keyDownTime. The two conditions share their limit without overlap: at
// exactly the limit, greater holds and smaller does not.
bool HIDObject::conditionHolds(int player) const {
  if (!HIDDevice::isDevicePlayer(player)) return false;
  const double held = device->now() - keyDownTime[player];
  if (conditionType == 1) return held >= conditionValue;
  if (conditionType == 2) return held < conditionValue;
  return true;
}

void HIDObject::buttonUp(const Reading& r, int slot, int p) {
  const int P = actingPlayer(r, slot);
  if (!HIDDevice::isDevicePlayer(P)) return;
  // Cleared before the condition is tested, so checkPending drops a waiting press even if this
  // release does nothing more.
  keyDown[P] = false;
  if (!conditionHolds(P)) return;
  const DeviceWordIds& ids = device->ids;
  // Without a down pattern the device reports no press, so the action waits for the release, as it
  // does with onkeyup.
  const bool actsOnUp = patterns[slot][kPatternDown].empty() || action == 1;
  if (actsOnUp) {
    press(P, 0);
    if (valueId == ids.tabSelectTemporary) device->selectTabTemporary(P, valueSpecifier, false, typeVariable);
  }
  if (valueId != ids.tabSelectTemporary) press(P, 1);
  if (valueId == ids.tabSelect && actsOnUp) device->selectTab(valueSpecifier, P);
  // A positive typeVariable means the release does not end the temporary tab here.
  if (valueId == ids.tabSelectTemporary && typeVariable <= 0) device->selectTabTemporary(P, valueSpecifier, true, 0);
  if (valueId == ids.devicePlayerMap && actsOnUp) swapPlayerMap(valueSpecifier, r.hadPlayer ? r.mapIndex : p);
}

void HIDObject::buttonDown(const Reading& r, int slot, int p) {
  const int P = actingPlayer(r, slot);
  if (!HIDDevice::isDevicePlayer(P)) return;
  keyDown[P] = true;
  // Set before the test below, which measures the hold from it.
  keyDownTime[P] = device->now();
  if (!conditionHolds(P)) {
    // A greater condition normally fails at the moment of pressing. The press is then left to
    // checkPending, which carries it out once the key has been held long enough.
    if (action == 2) pending[P] = true;
    return;
  }
  const DeviceWordIds& ids = device->ids;
  if (action != 1 && valueId != ids.tabSelectTemporary) press(P, 0);
  // Without an up pattern no release message will match, so the release follows the press at once.
  if (patterns[slot][kPatternUp].empty() && valueId != ids.tabSelectTemporary) press(P, 1);
  if (action == 1) return;
  if (valueId == ids.tabSelect) device->selectTab(valueSpecifier, P);
  if (valueId == ids.tabSelectTemporary) device->selectTabTemporary(P, valueSpecifier, false, typeVariable);
  if (valueId == ids.devicePlayerMap) swapPlayerMap(valueSpecifier, p);
}

// A negative lastValue means none is known yet. The first reading then becomes the last one as
// well, so a relative slider does not jump; a reading close to the centre is set to exactly 0.5.
double HIDObject::startValue(int P, double m) {
  if (lastValue[P] < 0) {
    const bool centre =
        std::fabs(m - 0.5) < 0.01 || std::fabs(127 * m - 65) < 0.01 || std::fabs(127 * m - 66) < 0.01;
    lastValue[P] = centre ? 0.5 : m;
  }
  return lastValue[P];
}

bool HIDObject::valueInput(const Reading& r, int slot, double time) {
  const int P = actingPlayer(r, slot);
  if (!HIDDevice::isDevicePlayer(P)) return false;
  const DeviceWordIds& ids = device->ids;
  const bool hid = device->kind == DeviceKind::Hid;
  if (r.hasHigh) {
    // Kept per player, because the low byte may arrive in a later message.
    highByte[P] = r.high;
    if (highByteTarget) highByteTarget->highByte[P] = r.high;
  }
  if (r.hasLow) lowByte[P] = r.low;
  // 0 means no factor was given; it is replaced for good, since it would wipe out the products
  // below.
  if (typeVariable == 0) typeVariable = 1;
  double m = r.m;
  if (!r.hasHigh && !r.hasLow) {
    // Puts the 7-bit centre at exactly one half: byte 64 is 64 / 127 = 0.504 and becomes 0.5,
    // while 127 stays 1.
    if (m > 0.5 && typeId != ids.jogWheel) m = (127 * m - 64) * 0.5 / 63 + 0.5;
  } else {
    // The high byte gives the coarse part and the low byte the fine one: without HID, 64 and 64
    // give 0.5 + 0.0039.
    m = highByte[P] / (hid ? 256.0 : 128.0) + lowByte[P] / (hid ? 65536.0 : 16384.0);
    if (r.centred) {
      // The upper half of the range stands for negative values. High byte 96 without HID gives
      // 0.75, so -0.25, and with factor 1 the result is 0.
      if (m > 0.5) m -= 1;
      m = typeVariable * m * 2 + 0.5;
    }
    // With a low pattern the value is not complete yet: the high byte is stored and lowInput
    // applies both when the low byte comes.
    if (!patterns[slot][kPatternLow].empty()) return true;
  }
  // A relative value changes direction; an absolute one is mirrored, so 0.2 becomes 0.8.
  if (invert) m = r.relative ? -m : 1 - m;
  applyValue(P, m, time, false);
  return true;
}

// Completes a value whose high byte came in an earlier message, either to this control or through
// another control's highByteTarget.
bool HIDObject::lowInput(const Reading& r, int slot, double time) {
  const int P = (r.hadPlayer ? r.mapped : resolvePlayer(false)) + slot;
  if (!HIDDevice::isDevicePlayer(P)) return false;
  lowByte[P] = r.low;
  // 16256 is 127 * 128, so two full bytes give exactly 127 / 128 + 1 / 128 = 1.
  double m = highByte[P] / 128.0 + lowByte[P] / 16256.0;
  if (invert) m = 1 - m;
  applyValue(P, m, time, true);
  return true;
}

// Applies a finished reading in the way the control's type asks for, then keeps it as the start of
// the next difference.
void HIDObject::applyValue(int P, double m, double time, bool lowMessage) {
  const DeviceWordIds& ids = device->ids;
  const double last = startValue(P, m);
  const std::string& spec = valueSpecifier;
  if (typeId == ids.sliderRelative) {
    interface->addRelative(valueId, spec, P, m - last);
  } else if (typeId == ids.jogWheel) {
    interface->addScaled(valueId, spec, P, m, typeVariable, static_cast<int>(time), 0);
  } else if (typeId == ids.jogWheel2 && !lowMessage) {
    // The wheel reports a position that wraps round. From 0.9 to 0.1 the difference becomes 1 -
    // 0.8 = 0.2 forward, and from 0.1 to 0.9 it becomes -0.2.
    double d = m - last;
    if (m > 0.75 && last < 0.25) d = m - last - 1;
    if (m < 0.25 && last > 0.75) d = 1 - (last - m);
    if (d != 0) {
      interface->addScaled(valueId, spec, P, d, typeVariable, static_cast<int>(time), 0);
      if (valueId == ids.tabSelectTemporary) device->selectTabTemporary(P, spec, false, typeVariable);
    }
  } else if (typeId == ids.rotary) {
    if (typeVariable == 0) typeVariable = 1;
    // 64 steps cover the full range at factor 1, so two steps add 0.03125.
    const double v = interface->getRelative(valueId, spec, P) + typeVariable * m / 64;
    // A low-byte message completes a fine value, which is not limited.
    interface->setRelative(valueId, spec, P, lowMessage ? v : std::clamp(v, 0.0, 1.0));
    lastValue[P] = m / 64;
    return;
  } else if (typeId == ids.slider2) {
    const double c = interface->getRelative(valueId, spec, P);
    // The slider takes hold when it reaches or crosses the present value, which avoids a jump.
    // With the value at 0.5, a move from 0.2 to 0.3 does nothing, while one from 0.45 to 0.55 sets
    // it.
    if ((c <= m + 0.001 && c >= last - 0.001) || (c >= m - 0.001 && c <= last + 0.001))
      interface->setRelative(valueId, spec, P, m);
  } else {
    interface->setRelative(valueId, spec, P, lowMessage ? m : typeVariable * m);
  }
  lastValue[P] = m;
}

// Offers one message to all four slots on behalf of player p. A slot's pattern acts when p is the
// slot's own player or when the message itself named a player. The result tells whether a value or
// low pattern took the message; buttons do not count.
bool HIDObject::handleInput(const std::vector<int>& message, int p, double time) {
  if (!HIDDevice::isDevicePlayer(p)) return false;
  bool took = false;
  for (int slot = 0; slot < 4; ++slot) {
    auto& set = patterns[slot];
    Reading r;
    if (matches(set[kPatternUp], message, p, false, r) && (p == slot || r.hadPlayer)) buttonUp(r, slot, p);
    r = Reading();
    if (matches(set[kPatternDown], message, p, false, r) && (p == slot || r.hadPlayer)) buttonDown(r, slot, p);
    // A value or low pattern of a single slot acts for whichever player's tab holds it, once
    // a message: offered again for another player whose current tab is the same, it would
    // move a relative value twice.
    const std::uint64_t serial = device->inputSerial;
    // Serial 0 is not held back, so such messages count as new each time.
    const bool firstOffer = serial == 0 || actedOnMessage != serial;
    r = Reading();
    if (matches(set[kPatternValue], message, p, false, r) &&
        (p == slot || r.hadPlayer || (patterns[1][kPatternValue].empty() && firstOffer)) && firstOffer &&
        valueInput(r, slot, time)) {
      took = true;
      actedOnMessage = serial;
    }
    r = Reading();
    if (matches(set[kPatternLow], message, p, true, r) &&
        (p == slot || r.hadPlayer || (patterns[1][kPatternLow].empty() && firstOffer)) && firstOffer &&
        lowInput(r, slot, time)) {
      took = true;
      actedOnMessage = serial;
    }
  }
  return took;
}

bool HIDObject::hasPending() const { return std::any_of(pending.begin(), pending.end(), [](bool b) { return b; }); }

// Has to be called repeatedly while hasPending is true, since no message arrives when a hold
// reaches its limit.
void HIDObject::checkPending() {
  const DeviceWordIds& ids = device->ids;
  for (int P = 0; P < kDevicePlayers; ++P) {
    if (!pending[P]) continue;
    if (!keyDown[P]) {
      // The key was released too early, so the waiting press is dropped.
      pending[P] = false;
      continue;
    }
    if (!conditionHolds(P)) continue;
    // Cleared first, so one hold fires once; press and release then follow together.
    pending[P] = false;
    press(P, 0);
    press(P, 1);
    if (valueId == ids.tabSelect) device->selectTab(valueSpecifier, P);
    if (valueId == ids.tabSelectTemporary)
      device->selectTabTemporary(P, valueSpecifier, false, typeVariable > 0 ? typeVariable : 0);
  }
}

// The specifier names two map entries, such as 1-3, and P stands for the index passed in.
void HIDObject::swapPlayerMap(const std::string& specifier, int index) {
  std::vector<std::string> parts = split(specifier, "-");
  if (parts.size() != 2) return;
  for (std::string& part : parts)
    if (part == "P") part = intToString(index);
  const int a = toInt(parts[0]);
  const int b = toInt(parts[1]);
  if (!HIDDevice::isMapIndex(a) || !HIDDevice::isMapIndex(b)) {
    device->logRefusal("player map swap out of range refused: " + specifier);
    return;
  }
  auto& map = device->playerMap;
  // Works as a toggle: with 1-3, a first call crosses entries 1 and 3, and the next one sets both
  // back to themselves.
  if (map[a] == b) {
    map[a] = a;
    map[b] = b;
  } else {
    map[a] = b;
    map[b] = a;
  }
}

void HIDObject::resetOutputMemory() {
  // -1 equals no real output, so the next update sends again. A control in switch mode keeps its
  // memory, because its one message toggles the lamp and a repeat would turn it the wrong way.
  if (outputMode != 1) lastOutput.fill(-1);
}

void HIDObject::resetRelativeInput() {
  // The next reading then counts as the starting point, so a move made in the meantime is not
  // added as a jump.
  if (typeId == device->ids.sliderRelative || typeId == device->ids.rotary) lastValue.fill(-1.0);
}

void HIDObject::sendFor(const BytePattern& pattern, int player) {
  if (!pattern.empty()) device->sendOutput(pattern, player);
}

// Three player numbers are in play: P is the index the output memory is kept for, M the mapped
// player whose state is shown, and q the player used for sending lamps and showing texts.
void HIDObject::updateOutput(int p) {
  if (!HIDDevice::isDevicePlayer(p)) return;
  int slot = 0;
  const int r = resolvePlayer(true);
  int from = r, to = r + 1, q = r;
  // A pattern starting with a player placeholder, or a display that covers p, serves several
  // players from slot 0.
  const bool playerFirst =
      startsWithPlayer(patterns[0][kPatternDown]) || startsWithPlayer(patterns[0][kPatternValue]) ||
      (display && (display->playerCount > p ||
                   (!display->segments.empty() && startsWithPlayer(display->segments[0].pattern))));
  if (playerFirst) {
    q = p;
    if (!fixedPlayer) from = p, to = p + 1;
  } else if (p > 0) {
    // Otherwise a player above 0 has output just when its own slot holds a down or value pattern.
    if (patterns[p][kPatternDown].empty() && patterns[p][kPatternValue].empty()) return;
    q = p;
    if (!fixedPlayer) slot = p, from = p, to = p + 1;
  }
  to = std::min(to, 15);
  const DeviceWordIds& ids = device->ids;
  for (int P = from; P < to; ++P) {
    // P and q index four-entry arrays, while a raw index may lie beyond them.
    if (!HIDDevice::isDevicePlayer(P) || !HIDDevice::isDevicePlayer(q)) continue;
    const int M = device->mappedPlayer(P);
    if (M < 0) continue;
    const auto& set = patterns[slot];
    if (typeId == ids.button) {
      outputLamp(slot, P, q, M);
    } else if (typeId == ids.slider || typeId == ids.knob) {
      // A value pattern sends the number itself; a down and up pair without one is drawn as a
      // meter.
      if (!set[kPatternValue].empty()) outputValue(slot, P, M);
      else if (!set[kPatternDown].empty() && !set[kPatternUp].empty()) outputMeter(slot, P, M);
    } else if (typeId == ids.text) {
      if (display) display->show(interface->getText(valueId, valueSpecifier, M), M, q);
    } else if (typeId == ids.jogWheel) {
      // outputRing writes to the second and third numbers, so both patterns need at least three.
      if (set[kPatternDown].size() >= 3 && set[kPatternUp].size() >= 3) outputRing(slot, P, M);
    } else if (typeId == ids.special) {
      interface->updateSpecialOutput(device, this, M, q);
    }
  }
}

void HIDObject::outputLamp(int slot, int P, int q, int M) {
  const DeviceWordIds& ids = device->ids;
  bool on = interface->getState(valueId, valueSpecifier, M, nullptr);
  // The device keeps the tab selection, so it is asked when the interface reports the state as
  // off.
  if (!on && valueId == ids.tabSelect) on = device->isTabSelected(valueSpecifier, M, false);
  if (!on && valueId == ids.tabSelectTemporary) on = device->isTabSelected(valueSpecifier, M, true);
  if (!on && flashLength > 0) {
    const double t = device->now() + flashOffset;
    // A lamp that is off flashes instead: with length 1000 and ratio 0.5 it is lit for the first
    // 500 of each 1000 on the device's clock.
    on = std::fmod(t, flashLength) < flashRatio * flashLength;
  }
  const BytePattern& down = patterns[slot][kPatternDown];
  const BytePattern& up = patterns[slot][kPatternUp];
  // In switch mode the same down message turns the lamp on and off. Memory of -1 counts as off, so
  // a lamp that starts off sends nothing.
  if (outputMode == 1) {
    if (on && lastOutput[P] != 1) {
      sendFor(down, q);
      lastOutput[P] = 1;
    } else if (!on && lastOutput[P] == 1) {
      sendFor(down, q);
      lastOutput[P] = 0;
    }
    return;
  }
  if (on && lastOutput[P] != 1) {
    // Remembered only if the message was sent, so a failed one is tried again at the next update.
    if (device->sendOutput(down, q)) lastOutput[P] = 1;
  } else if (!on && lastOutput[P] != 0) {
    if (device->sendOutput(up, q)) lastOutput[P] = 0;
  }
}

// Reads the mapping's characters as rising percentages and returns the value of the last one
// reached. With 0, 25 and 50, a v of 0.3 picks the entry for 25; the 0.01 absorbs rounding.
int HIDObject::mappedByte(double v) const {
  int result = 0;
  if (!characterMapping) return result;
  for (std::size_t k = 0; k < characterMapping->characters.size(); ++k) {
    if (toDouble(characterMapping->characters[k]) > 100 * v + 0.01) break;
    result = characterMapping->values[k];
  }
  return result;
}

void HIDObject::outputValue(int slot, int P, int M) {
  const auto& set = patterns[slot];
  double v = interface->getRelative(valueId, valueSpecifier, M);
  if (invert) v = 1 - v;
  const bool hasLowPattern = !set[kPatternLow].empty();
  const bool fine = hasLowPattern || fourteenBit;
  int hi = static_cast<int>(std::floor(127 * v + 0.5)), lo = 0;
  if (fine) {
    // Splits v into a high part in 128ths and a low part in 127ths of one such step: 0.503 gives
    // 64.384, so 64 and 49.
    hi = static_cast<int>(128 * v);
    lo = static_cast<int>((128 * v - hi) * 127 + 0.5);
  }
  if (hi + lo == lastOutput[P]) return;
  lastOutput[P] = hi + lo;
  const double range = device->valueRange;
  BytePattern list;
  for (int n : set[kPatternValue]) {
    switch (n) {
      case kByteValue:
      case kByteHigh: list.push_back(hi & 0xFF); break;
      case kByteLow: list.push_back(lo & 0xFF); break;
      case kByteLowCentred: {
        if (typeVariable == 0) typeVariable = 1;
        double g = interface->getValue(valueId, valueSpecifier, M) * typeVariable;
        // Wraps a negative value into sixteen bits, then splits it in two bytes: -300 becomes
        // 65236, so 254 and 212.
        if (g < 0) g += 65536;
        g /= 256;
        hi = static_cast<int>(g);
        lo = static_cast<int>((g - hi) * 256 + 0.5);
        list.push_back(lo & 0xFF);
        break;
      }
      case kByteMapped: list.push_back(mappedByte(v)); break;
      case kByteAny: {
        if (typeVariable == 0) typeVariable = 1;
        const double raw = interface->getValue(valueId, valueSpecifier, M) * typeVariable;
        // The same wrapping in the device's own range, squared when two bytes are sent. With a
        // range of 128, the value 300 splits into 2 and 44.
        double g = raw < 0 ? raw + (fine ? range * range : range) : raw;
        hi = static_cast<int>(g / range);
        lo = static_cast<int>((g / range - hi) * range + 0.5);
        list.push_back(hasLowPattern ? hi & 0xFF : byteOf(raw));
        break;
      }
      default: list.push_back(n); break;
    }
  }
  device->sendOutput(list, P);
  if (!hasLowPattern) return;
  BytePattern second;
  // lo is as the loop above left it, so a kByteAny or kByteLowCentred in the value pattern decides
  // what is sent here.
  for (int n : set[kPatternLow]) second.push_back(n == kByteLow || n == kByteAny ? lo & 0xFF : n);
  device->sendOutput(second, P);
}

// Draws a level on a row of lamps, one message per mapping entry: the characters are thresholds in
// percent and the values the lamps' bytes. A new level sends the whole row again.
void HIDObject::outputMeter(int slot, int P, int M) {
  double v = interface->getRelative(valueId, valueSpecifier, M);
  if (invert) v = 1 - v;
  const int level = static_cast<int>(std::floor(127 * v + 0.5));
  if (level == lastOutput[P]) return;
  lastOutput[P] = level;
  if (!characterMapping) return;
  const auto& set = patterns[slot];
  for (std::size_t k = 0; k < characterMapping->characters.size(); ++k) {
    const double n = toDouble(characterMapping->characters[k]);
    bool lit = false;
    // Near factor 0 the bar grows from the bottom: v = 0.6 lights the thresholds 0 and 50 but not
    // 75. Near factor 1 it grows from the centre: v = 0.75 lights those up to 25, and v = 0.25
    // those from 75 on plus the first entry. Other factors light none.
    if (std::fabs(typeVariable) < 0.1) lit = 100 * v >= n - 0.01;
    else if (std::fabs(typeVariable - 1) < 0.1)
      lit = (v > 0.5 && (v - 0.5) * 100 >= n - 0.01) || (v <= 0.5 && (n - 0.01 >= (v + 0.5) * 100 || k == 0));
    BytePattern list = lit ? set[kPatternDown] : set[kPatternUp];
    for (int& x : list)
      if (x == kByteMapped) x = characterMapping->values[k];
    device->sendOutput(list, P);
  }
}

// Draws a turning pointer and the elapsed part of the track on a ring of 60 lamps, sending just
// the lamps that change.
void HIDObject::outputRing(int slot, int P, int M) {
  const auto& down = patterns[slot][kPatternDown];
  const auto& up = patterns[slot][kPatternUp];
  const double g = interface->getValue(valueId, valueSpecifier, M);
  // One turn is 1800 units: 450 gives 0.25, which is lamp 15.
  double f = std::fmod(g, 1800.0) / 1800;
  // A negative position wraps round, so -0.25 becomes 0.75, and an undefined one becomes 0.
  if (!(f >= 0)) f = f < 0 ? f + 1 : 0;
  if (!ringStates[P]) {
    ringStates[P] = std::make_unique<std::array<signed char, 60>>();
    // -1 is neither lit nor dark, so the first pass sends all 60 lamps.
    ringStates[P]->fill(-1);
  }
  const int pos = static_cast<int>(60 * f);
  // The ring is redrawn when the pointer reaches another lamp; elapsed time alone does not cause
  // it.
  if (pos == lastOutput[P]) return;
  lastOutput[P] = pos;
  const double e = interface->getRelative(device->ids.timeElapsed, "", P);
  BytePattern list(down.begin(), down.begin() + 3);
  for (int k = 0; k < 60; ++k) {
    const double x = k / 60.0;
    // Lit are the pointer, a narrower mark at the elapsed time, and each sixth lamp before that
    // mark.
    const bool lit = (f <= x && x <= f + 0.05) || (e <= x && x <= e + 1.0 / 30) || (k % 6 == 0 && x < e);
    list[2] = lit ? down[2] : up[2];
    signed char& state = (*ringStates[P])[k];
    if (state != (lit ? 1 : 0)) {
      device->sendOutput(list, P);
      state = lit ? 1 : 0;
    }
    // The second number is the lamp's address. It advances for skipped lamps too, so it stays in
    // step with k.
    list[1] += 1;
  }
}

// The first slot's down pattern doubles as the message sent on connecting and its up pattern as
// the one on disconnecting; an empty pattern sends nothing.
void HIDObject::sendConnectBytes() { sendFor(patterns[0][kPatternDown], 0); }
void HIDObject::sendDisconnectBytes() { sendFor(patterns[0][kPatternUp], 0); }

// Writes the control in the form the constructor reads, leaving out most settings that are at
// their defaults.
std::string HIDObject::toXml() const {
  auto fixed = [](double v) { return doubleToStringFixed(v, 4); };
  std::string x;
  if (display) x += "\t\t\t<display>" + display->name + "</display>\n";
  if (conditionType != 0) {
    x += "\t\t\t<condition>\n";
    x += conditionType == 1 ? "\t\t<type>keyholdtime_greater</type>\n" : "\t\t<type>keyholdtime_smaller</type>\n";
    x += "\t\t<value>" + fixed(conditionValue) + "</value>\n";
    x += "\t\t\t</condition>\n";
  }
  if (flashLength > 0)
    x += "\t\t\t<flash_length>" + fixed(flashLength) + "</flash_length><flash_offset>" + fixed(flashOffset) +
         "</flash_offset><flash_ratio>" + fixed(flashRatio) + "</flash_ratio>";
  if (action == 1) x += "\t\t\t<action>onkeyup</action>\n";
  if (action == 2) x += "\t\t\t<action>oncondition</action>\n";
  if (outputMode == 1) x += "\t\t\t<outputmode>switch</outputmode>\n";
  std::string type = interface->lookupTypeName(typeId);
  // The lookup gives the number itself when an id has no name; the word from the description is
  // then written instead.
  if (type == intToString(typeId) && !typeWord.empty()) type = typeWord;
  std::string value = interface->lookupValueName(valueId);
  if (value == intToString(valueId) && !valueWord.empty()) value = valueWord;
  x += "\t\t\t<type>" + type + "</type>\n";
  x += "\t\t\t<value>" + value + "</value>\n";
  if (!valueSpecifier.empty()) x += "\t\t\t<valuespecifier>" + valueSpecifier + "</valuespecifier>\n";
  if (invert) x += "\t\t\t<invert>yes</invert>\n";
  // A missing factor that valueInput or an output method has replaced with 1 is written as 1.
  if (typeVariable != 0) x += "\t\t\t<typevariable>" + fixed(typeVariable) + "</typevariable>\n";
  // A player number above 9 is not fixed, yet it is kept: without it the control would act
  // for player 0 once read back.
  if (fixedPlayer || (playerMode == ControlPlayerMode::Number && playerNumber != 0)) {
    if (playerMode == ControlPlayerMode::Variable) x += "\t\t\t<player>%" + playerVariable + "%</player>\n";
    else if (playerMode == ControlPlayerMode::ActiveDeck) x += "\t\t\t<player>active</player>\n";
    else x += "\t\t\t<player>" + intToString(playerNumber) + "</player>\n";
  }
  if (maxPlayer < 3) x += "\t\t\t<maxplayer>" + intToString(maxPlayer) + "</maxplayer>\n";
  if (playerOffset != 0) x += "\t\t\t<playeroffset>" + intToString(playerOffset) + "</playeroffset>\n";
  if (mode != 0) x += "\t\t\t<mode>" + intToString(mode) + "</mode>\n";
  // A keyboard control read from one key text is written as separate up and down elements.
  // formatBytes leaves out the first number, and the constructor restores it from the element's
  // kind.
  for (int slot = 0; slot < 4; ++slot)
    for (int k = 0; k < 4; ++k) {
      if (patterns[slot][k].empty()) continue;
      const std::string element = slotElement(slot, k);
      x += "\t\t\t<" + element + ">" + formatBytes(patterns[slot][k]) + "</" + element + ">\n";
    }
  return x;
}

}  // namespace deckcore
