// Musical keys as tracks carry them in their tags: note names (Am, F#, Bbm) and Camelot wheel
// codes (8A, 11B), read into a semitone and a minor flag and written back in either notation.
// The texts are UTF-8; only ASCII bytes are looked at, so no multi-byte character is split.
//
// Two readings differ on purpose from a literal one and are kept that way:
//   - a semitone of 12 or more is wrapped without changing the mode: a major key transposed
//     upward across C stays major ((21, major) is "A", not "Am");
//   - a lone "b" that is the whole note is the note B, not a flat sign: "bm" is B minor and "b"
//     B major ("bbm" is still B flat minor).
// "AM" (capital M) is not a key text: only a lower-case "m" marks minor, and "am" is no note
// letter, so it reads as C major, as an unknown text does.
//
// Threads: pure functions, any thread.
#include <string>

#include "frontend/turnova.h"

namespace deckcore {

namespace {

// Camelot number of each semitone from C, minor (A) and major (B) row.
constexpr int kCamelotMinor[12] = {5, 12, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10};
constexpr int kCamelotMajor[12] = {8, 3, 10, 5, 12, 7, 2, 9, 4, 11, 6, 1};
constexpr const char* kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

int wrapSemitone(int s) {
  if (s >= 12) return s % 12;
  while (s < 0) s += 12;
  return s;
}

bool isNumberByte(char c) { return (c >= '0' && c <= '9') || c == '.'; }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The semitone of a Camelot number in one row; -1 when the number is not on the wheel.
int semitoneOfCamelot(int number, const int (&row)[12]) {
  for (int s = 0; s < 12; ++s)
    if (row[s] == number) return s;
  return -1;
}

}  // namespace

int Turnova::parseMusicalKey(const std::string& text, int& minor) {
  std::string key;
  key.reserve(text.size());
  for (char c : text)
    if (c != '-' && c != ' ') key += c;
  minor = 0;
  if (key.empty()) return 0;

  if (isNumberByte(key[0])) {
    // Whole digits only: "8." or ".5" are no wheel numbers.
    int number = -1;
    if (key.size() >= 2 && isNumberByte(key[1])) {
      if (key[0] != '.' && key[1] != '.') number = (key[0] - '0') * 10 + (key[1] - '0');
      else if (key[0] != '.') number = key[0] - '0';
    } else if (key[0] != '.') {
      number = key[0] - '0';
    }
    const char last = lowerAscii(key.back());
    if (number >= 1 && number <= 12) {
      if (last == 'a') {
        minor = 1;
        return semitoneOfCamelot(number, kCamelotMinor);
      }
      if (last == 'b') return semitoneOfCamelot(number, kCamelotMajor);
    }
  }

  if (key.back() == 'm') {
    minor = 1;
    key.pop_back();
  }
  int accidental = 0;
  if (!key.empty() && key.back() == '#') {
    accidental = 1;
    key.pop_back();
  } else if (key.size() >= 2 && key.back() == 'b') {
    // A "b" with a note before it is a flat sign; alone it is the note B.
    accidental = -1;
    key.pop_back();
  }
  if (key.size() == 1) {
    switch (lowerAscii(key[0])) {
      case 'c': return 0 + accidental;
      case 'd': return 2 + accidental;
      case 'e': return 4 + accidental;
      case 'f': return 5 + accidental;
      case 'g': return 7 + accidental;
      case 'a': return 9 + accidental;
      case 'b': return 11 + accidental;
      default: break;
    }
  }
  return accidental;
}

std::string Turnova::getKeyName(int semitone, int minor) {
  std::string name = kNoteNames[wrapSemitone(semitone)];
  if (minor == 1) name += "m";
  return name;
}

int Turnova::getCamelotNumber(int semitone, int minor) {
  const int s = wrapSemitone(semitone);
  return minor == 1 ? kCamelotMinor[s] : kCamelotMajor[s];
}

std::string Turnova::getCamelotCode(int semitone, int minor) {
  return std::to_string(getCamelotNumber(semitone, minor)) + (minor == 1 ? "A" : "B");
}

}  // namespace deckcore
