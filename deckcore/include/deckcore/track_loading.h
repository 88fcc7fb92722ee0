#pragma once
// Track-loading thread export.
#include "deckcore/export.h"

// Sets the priority of the running track-loading thread (-1 below normal, 0 normal, 1 above
// normal, 2 highest): nonzero when set, 0 when no thread runs.
DECKCORE_API int trackLoading_SetPriority(int priority);
