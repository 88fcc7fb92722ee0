/*
 * Reads and writes musical keys by way of lookup tables that map semitones to Camelot numbers and
 * back. Parsing strips separators, then goes by the first character: a digit means a Camelot code,
 * anything else a note name. The tables for each direction must stay inverses of each other: 8A
 * gives semitone 9, and minor semitone 9 gives 8.
 */
#include "shell/musical_keys.h"

#include <array>

namespace turnova {
namespace {

// Semitone of each Camelot number (index 1..12), for the "A" (minor) and "B" (major) rings.
constexpr std::array<int, 13> kCamelotMinorSemitone{0, 8, 3, 10, 5, 0, 7, 2, 9, 4, 11, 6, 1};
constexpr std::array<int, 13> kCamelotMajorSemitone{0, 11, 6, 1, 8, 3, 10, 5, 0, 7, 2, 9, 4};
// Camelot number of each semitone.
constexpr std::array<int, 12> kMinorCamelot{5, 12, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10};
constexpr std::array<int, 12> kMajorCamelot{8, 3, 10, 5, 12, 7, 2, 9, 4, 11, 6, 1};
constexpr std::array<const char*, 12> kNoteNames{"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// C++ keeps the sign in %, hence the second step: -3 becomes -3, then 9.
int mod12(int semitone) { return ((semitone % 12) + 12) % 12; }

int parseCamelot(const QString& t, int& minor) {
  bool ok = false;
  int number = t.left(2).toInt(&ok);
  // "8A" is no number in its first two characters, so the first alone is read.
  if (!ok) number = t.left(1).toInt();
  const QChar letter = t.back().toLower();
  if (letter == u'a') minor = 1;
  else if (letter == u'b') minor = 0;
  else return 0;
  // The letter has set minor by now, so "13A" returns 0 with minor 1.
  if (number < 1 || number > 12) return 0;
  return minor ? kCamelotMinorSemitone[number] : kCamelotMajorSemitone[number];
}

int parseNoteName(QString t, int& minor) {
  minor = 0;
  if (t.endsWith(u'm')) {
    minor = 1;
    t.chop(1);
  }
  int semitone = 0;
  if (t.endsWith(u'#')) {
    semitone = 1;
    t.chop(1);
  } else if (t.endsWith(u'b')) {
    semitone = -1;
    t.chop(1);
  }
  // A letter's position is its semitone, the blanks holding the places of the sharps: D is 2, F is
  // 5, B is 11. "Bbm" loses its "m", then its flat, and gives 11 - 1 = 10.
  static const QString letters = QStringLiteral("C D EF G A B");
  const QString upper = t.toUpper();
  if (upper.size() == 1 && upper[0] != u' ') {
    const qsizetype i = letters.indexOf(upper[0]);
    if (i >= 0) semitone += static_cast<int>(i);
  }
  return semitone;
}

}  // namespace

int parseMusicalKey(const QString& text, int& minor) {
  QString t = text;
  t.remove(u'-');
  t.remove(u' ');
  if (t.isEmpty()) {
    minor = 0;
    return 0;
  }
  if (t[0].isDigit()) return parseCamelot(t, minor);
  // A flat below C or a sharp above B names the neighbouring key, not a 13th semitone.
  return mod12(parseNoteName(t, minor));
}

QString getKeyName(int semitone, int minor) {
  QString name = semitone >= 0 ? QString::fromLatin1(kNoteNames[semitone % 12]) : QString();
  if (semitone > 11 || minor == 1) name += u'm';
  return name;
}

int getCamelotNumber(int semitone, int minor) {
  const int s = mod12(semitone);
  return minor == 1 ? kMinorCamelot[s] : kMajorCamelot[s];
}

QString getCamelotKey(int semitone, int minor) {
  return QString::number(getCamelotNumber(semitone, minor)) + (minor != 0 ? u'A' : u'B');
}

}  // namespace turnova
