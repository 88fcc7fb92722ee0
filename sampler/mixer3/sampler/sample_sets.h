#pragma once
// Sample sets on disk: <userSettingsDir>/samplesets/<name>/ holds n.ini (the settings of slot
// n - 1, for slots 0-4 that held a file) and n.wav (the audio of a slot that held a capture).
// n.ini is one "KEY",value line a key, CR LF ends: texts in double quotes, numbers in their
// shortest form (".75", "0", "1E-06"). The set window's save and load are frmSampler2's;
// here are the names, places and the slot file's text. User-interface thread only.
#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace turnova {

inline constexpr int kSampleSetSlots = 5;

// A set name is one folder name: not empty, no "/" or "\", not "." and no "..".
bool isValidSampleSetName(const QString& name);
QString sampleSetsFolder();  // <userSettingsDir>/samplesets
QString sampleSetFolder(const QString& name);  // with a trailing "/"
// Whether the path names a file inside a set folder (after resolving links and "..").
bool isInsideSampleSets(const QString& path);

struct SampleSlotFile {
  QString sourceFile;
  bool loopSample = false;
  double volume = 0, volumeCue = 0, volume2 = 0;
  double eqLow = 0, eqMid = 0, eqHigh = 0;
  int outputChannel = 0;
  double sourceLoopStart = 0, sourceLoopEnd = 0;
};
// The eleven lines of n.ini.
QByteArray sampleSlotFileText(const SampleSlotFile& slot);
// The key and value texts of every line, in order (quotes taken off).
std::vector<std::pair<QString, QString>> readSampleSlotFileEntries(const QByteArray& text);
// A number value: decimal with optional sign, point and exponent; anything else reads as 0.
double sampleSlotNumber(const QString& value);

}  // namespace turnova
