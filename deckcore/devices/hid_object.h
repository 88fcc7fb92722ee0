#pragma once
// A mapped control of a controller description: the bytes a controller sends (an input) or
// takes (a lamp, a motor fader or LED ring, a lamp meter, a ring of 60 lamps, a display text)
// tied to one value of the control-surface vocabulary by value id, specifier and player.
//
// Byte patterns are lists of numbers: 0..255 a literal byte, negative numbers placeholders
// (VV -1, VS -2, VT -3, VH -4, VL -5, VM -6, VA -7, Xc -8, VN -10, NZ -11, hP -(240 + h)).
// A keyboard device's pattern is [1 down or 0 up, then the key name's characters].
//
// Every number that indexes state is checked: players 0..3 for the per-player state, 0..15
// for the player map; a control whose player fields are out of range has them refused at
// read (logged) and every index is checked again at use.
//
// Threads: as its device (one thread at a time).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace deckcore {

class HIDCharacter;
class HIDDevice;
class HIDDisplay;
class SkinInterface;

using BytePattern = std::vector<int>;

// The tokens of a pattern text: split at single blanks, only those two characters long.
std::vector<std::string_view> patternTokens(std::string_view text);
// A token's hexadecimal value: 0-9 and upper-case A-F count, any other character 0 (9f is 144).
int patternHexValue(std::string_view token);
// The player placeholder's nibble of a token "hP".
int playerNibble(std::string_view token);

enum BytePlaceholder : int {
  kByteValue = -1,
  kByteRelativeOffset = -2,
  kByteRelativeTwos = -3,
  kByteHigh = -4,
  kByteLow = -5,
  kByteLowCentred = -6,
  kByteAny = -7,
  kByteMapped = -8,
  kByteMappedSecond = -9,
  kByteNegative = -10,
  kByteNonZero = -11,
};
// h P: a byte whose high nibble is h and whose low nibble selects the player.
inline bool isPlayerPlaceholder(int number) { return number >= -255 && number <= -240; }

enum class ControlKind : unsigned char { Single = 0, InputOutput = 1 };
enum class ControlPlayerMode : int { Number = 0, Variable = 1, ActiveDeck = 2 };
enum PatternKind : int { kPatternUp = 0, kPatternDown = 1, kPatternValue = 2, kPatternLow = 3 };

class HIDObject {
 public:
  // Reads a control from the text between its element's tags; its condition is taken out of
  // the text, so a second control made from the same text has none.
  HIDObject(HIDDevice* device, std::string& element, SkinInterface* interface, ControlKind kind);
  virtual ~HIDObject() = default;

  // Replaces the pattern by the one the text describes; `down` matters for keyboards only.
  void parseBytes(BytePattern& pattern, const std::string& text, bool down);
  std::string formatBytes(const BytePattern& pattern) const;

  // True when a value or low-byte pattern acted.
  bool handleInput(const std::vector<int>& message, int player, double time);
  void updateOutput(int player);
  void checkPending();
  bool hasPending() const;
  bool conditionHolds(int player) const;
  int resolvePlayer(bool raw) const;
  void swapPlayerMap(const std::string& specifier, int index);
  std::string toXml() const;
  void sendConnectBytes();
  void sendDisconnectBytes();
  // After a tab change: every output sent again on the next update, relative inputs afresh.
  void resetOutputMemory();
  void resetRelativeInput();

  HIDDevice* device;
  SkinInterface* interface;
  ControlKind kind;
  int typeId = 0;
  int valueId = 0;
  std::string typeWord, valueWord;  // as read, written back when the vocabulary has no word
  std::string valueSpecifier;
  int mode = 0;
  ControlPlayerMode playerMode = ControlPlayerMode::Number;
  int playerNumber = 0;
  std::string playerVariable;
  bool fixedPlayer = false;
  int maxPlayer = 3;
  int playerOffset = 0;
  bool invert = false;
  double typeVariable = 0;
  int conditionType = 0;  // 1 keyholdtime_greater, 2 keyholdtime_smaller
  double conditionValue = 0;
  int action = 0;  // 1 onkeyup, 2 oncondition
  int outputMode = 0;  // 1 switch
  double flashLength = 0, flashOffset = 0, flashRatio = 0;
  HIDDisplay* display = nullptr;
  HIDCharacter* characterMapping = nullptr;
  HIDObject* highByteTarget = nullptr;
  bool fourteenBit = false;
  std::array<std::array<BytePattern, 4>, 4> patterns;  // [slot][PatternKind]

  std::array<double, 4> lastValue{-1.0, -1.0, -1.0, -1.0};
  std::array<int, 4> highByte{}, lowByte{};
  std::array<bool, 4> keyDown{};
  std::array<double, 4> keyDownTime{};
  std::array<bool, 4> pending{};
  std::array<int, 4> lastOutput{-1, -1, -1, -1};
  std::array<std::unique_ptr<std::array<signed char, 60>>, 4> ringStates;
  // The device's message a value or low pattern last acted on (0: none), so that a control
  // offered one message for several players acts on it once.
  std::uint64_t actedOnMessage = 0;

 private:
  struct Reading;
  bool matches(const BytePattern& pattern, const std::vector<int>& message, int player, bool lowPattern,
               Reading& reading) const;
  int actingPlayer(const Reading& reading, int slot) const;
  void press(int player, int released);
  void buttonUp(const Reading& reading, int slot, int player);
  void buttonDown(const Reading& reading, int slot, int player);
  bool valueInput(const Reading& reading, int slot, double time);
  bool lowInput(const Reading& reading, int slot, double time);
  double startValue(int player, double m);
  // Hands a normalised value to the application by the control's type.
  void applyValue(int player, double m, double time, bool lowMessage);
  void outputLamp(int slot, int player, int sendPlayer, int mapped);
  void outputValue(int slot, int player, int mapped);
  void outputMeter(int slot, int player, int mapped);
  void outputRing(int slot, int player, int mapped);
  int mappedByte(double v) const;
  void sendFor(const BytePattern& pattern, int player);
};

}  // namespace deckcore
