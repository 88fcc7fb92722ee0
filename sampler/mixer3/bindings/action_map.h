#pragma once
// The MIDI action map: bindings of incoming MIDI messages to controls of the vocabulary, kept
// in actionmap.cfg (or a *.midipreset) with a controller description written beside it, and
// the lookups that name commands and devices. User-interface thread only.
#include <QString>

#include <vector>

namespace turnova {

struct ActionMapEntry {
  // Stored.
  int inputKind = 0;  // 1: a MIDI input binding
  int port = 0;
  int midiCommand = 0;  // 8 Note Off, 9 Note On, 11 Control Change, 14 Pitch Bend
  int midiChannel = 0;  // 1 to 16
  int controller = 0;   // first data byte, or a note mode (-1, -2, -3)
  int objType = 0;
  int objValue = 0;
  QString objValSpecifier;
  double multiplier = 0;  // 0 stands for 1
  int player = 0;         // -1: the active deck
  bool invert = false;
  // Run-time, never stored.
  double noteFactor = 0;
  int lastCommand = 0;
  int lastNote = 0;
  double normValue = 0;
  int ledState = 0;  // 0 none sent yet, 1 off, 2 on

  bool sameStoredFields(const ActionMapEntry& o) const;
};

// Numbered from 1; entry 0 holds no binding.
inline std::vector<ActionMapEntry> actionMap{ActionMapEntry{}};
inline int actionMapCount() { return static_cast<int>(actionMap.size()) - 1; }
void clearActionMap();

QString getMidiCommandName(int command);
QString padLeft(const QString& text, int minimumLength, const QString& fill);
// The device-table number of the device of that name; a new entry (on the next free port)
// when there is none.
int getMidiDeviceIndex(const QString& deviceName);

// Empty path: actionmap.cfg in the user's settings folder.
void actionMap_Load(const QString& path);
void actionMap_Save(const QString& path);

// The written forms, for the save and its checks.
QByteArray actionMapText();
QByteArray actionMapDescriptionText();
QString actionMapDescriptionPath(const QString& mapPath);
// The device and descriptor lines that open a description file of that device type.
QString descriptionHead(const QString& type);

}  // namespace turnova
