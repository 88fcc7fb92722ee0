#pragma once
// The engine's drawing exports the dialog controls draw with, beyond the list's.
#include "controls/list_engine.h"

TNV_DECKCORE_IMPORT(drawCircle)
TNV_DECKCORE_IMPORT(drawCircle2)
