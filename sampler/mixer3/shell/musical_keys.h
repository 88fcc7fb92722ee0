#pragma once
// Musical keys as title formats, list columns, skin texts and key-shift actions use them: a
// semitone 0..11 (0 = C ... 11 = B) with a minor flag (1 minor, 0 major), read from a note
// name ("F#", "Abm") or a Camelot code ("8A", "12-B"), and written back as a note name (sharps
// only), a Camelot code or a Camelot number.
#include <QString>

namespace turnova {

// Blanks and "-" are ignored. A text that is neither form gives 0 (C). A Camelot code sets
// minor from its letter ("a" minor, "b" major; another last character leaves minor alone and
// gives 0); a number outside 1..12 gives 0. A note name sets minor from a final lower-case
// "m". The semitone is always brought into 0..11 ("B#" is C, "Cb" is B).
int parseMusicalKey(const QString& text, int& minor);
// The note name of semitone mod 12, with "m" when minor is 1 or the semitone is above 11
// (semitones 12..23 stand for minor keys). A negative semitone has no name.
QString getKeyName(int semitone, int minor);
// 1..12 on the Camelot wheel; negative semitones count from the top.
int getCamelotNumber(int semitone, int minor);
// The Camelot number followed by "A" (minor) or "B" (major), e.g. "8A", "11B".
QString getCamelotKey(int semitone, int minor);

}  // namespace turnova
