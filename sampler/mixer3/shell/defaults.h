#pragma once
// InitDefaults: every setting's start value before the settings file is read, a group of
// them chosen by the machine facts (processor speed and count, memory).

namespace turnova {

void InitDefaults();

// The least time in ms between two progress refreshes of a long operation (lists, library).
inline int progressInterval = 50;

}  // namespace turnova
