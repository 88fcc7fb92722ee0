#pragma once
// The engine's picture, drawing and text exports the list control draws and compares with,
// bound by name from libdeckcore.so at their first call.
#include "deckcore/draw.h"
#include "deckcore/picture.h"
#include "deckcore/strings.h"
#include "shell/deckcore_binding.h"

TNV_DECKCORE_IMPORT(cpic_bitblt)
TNV_DECKCORE_IMPORT(visBitBlt)
TNV_DECKCORE_IMPORT(visDrawTextW)
TNV_DECKCORE_IMPORT(visGetPixel)
TNV_DECKCORE_IMPORT(visSelectObject)
TNV_DECKCORE_IMPORT(visSetTextColor)
TNV_DECKCORE_IMPORT(visSetBkColor)
TNV_DECKCORE_IMPORT(vLine)
TNV_DECKCORE_IMPORT(vLineStraightSimple)
TNV_DECKCORE_IMPORT(DrawRectangle)
TNV_DECKCORE_IMPORT(GetTextHeight)
TNV_DECKCORE_IMPORT(ColorEqual)
TNV_DECKCORE_IMPORT(getColorMix)
TNV_DECKCORE_IMPORT(vbStrCmp_CI)
