#pragma once
// The engine's tag writers replace files through the platform's one safe writer, shared with the
// main program's own tag writers.
#include "platform/system/file_replacement.h"

namespace deckcore {

using tnv::platform::FileReplacement;
using tnv::platform::TagWriteCounters;
using tnv::platform::tagWriteCounters;
using tnv::platform::writeInPlace;
using tnv::platform::writeInPlaceIfUnchanged;

}  // namespace deckcore
