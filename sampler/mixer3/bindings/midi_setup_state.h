#pragma once
// What the MIDI setup window shows of the last message while it is loaded (learn mode); the
// window binds its label and fields to these. User-interface thread only.
#include <QString>

namespace turnova::frmMidiSetup {

inline bool midiLearning = false;  // set while the window is loaded
inline QString lblIncomingMessage;
inline int lastMidiChan = 0;
inline int lastMidiCmd = 0;
inline int lastMidiController = 0;
inline int lastPort = 0;

}  // namespace turnova::frmMidiSetup
