#pragma once
// InitDefaults: every setting's start value before the settings file is read, a group of
// them chosen by the machine facts (processor speed and count, memory).

namespace turnova {

void InitDefaults();

}  // namespace turnova
