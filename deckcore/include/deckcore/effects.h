#pragma once
// Effect-chain exports: the main program's only way to the effect chains of decks 0-3 and of
// the output pairs, their plug-in slots (100-103) and editors, and the mix options. They run
// on the main program's thread.
//
// Chain argument: a negative number selects the master chain (output pair 0), 0-3 a deck's
// chain, 4 or more nothing. The preset and parameter-count exports take, for a negative number,
// the first existing output chain among pairs 0, 1 and 2. An export that finds no chain does
// nothing and returns 0 (or the value said below). Texts are UTF-8; a name export writes at most
// capacity - 1 bytes and a terminating zero, cutting the name where needed.
#include <cstdint>

#include "deckcore/export.h"

// Creates deck 0-3's chain at that rate when it has none, then sets its effect states: flanger
// (9), tempo control (7) and spectrum feed (1) off; equaliser (6), limiter (4), clip (10),
// echo (8) and statistics (0) on. 0, or -1 for another deck.
DECKCORE_API int dsp_effect_create(int deck, float sampleRate);
// Deletes the deck's chain: 0, or -1 for another deck or one without a chain.
DECKCORE_API int dsp_effect_destroy(int deck);

// Mix options; each returns 1. Headphones: 1 plays the cue after the deck's effects.
// Master to headphones mode: 0 the cue, 1 the master instead of the cue, 2 the master on the left ear.
DECKCORE_API int dsp_setmonoeffects(int flag);
DECKCORE_API int dsp_setheadphones(int flag);
DECKCORE_API int dsp_setMasterToHeadphones(int mode);
DECKCORE_API int dsp_setMasterToHeadphonesVolume(double level);

// The state passes unchanged (its upper 16 bits carry extra values for some effects); the
// chain's result, 0 without a chain.
DECKCORE_API int dsp_setEffectState(int chain, int effect, int state);
DECKCORE_API int dsp_getEffectState(int chain, int effect);
DECKCORE_API void dsp_setParameter(int chain, int effect, int parameter, double value, int extra);
DECKCORE_API double dsp_getParameter(int chain, int effect, int parameter, int extra);
// The deck's equaliser: type, then the three bands' values (f1, f3, f5; -1 kills the band)
// with their companion values (f2, f4, f6). -1 for another deck or one without a chain, else 0.
DECKCORE_API int dsp_SetEqualizerParams(int deck, float f1, float f2, float f3, float f4, float f5, float f6,
                                        int type);
// The deck's echo settings: -1 for another deck, else 0 (also without a chain).
DECKCORE_API int dsp_SetEchoParams(int deck, int i1, float f2, float f3, float f4, float f5, int i6, int i7);
// Band levels of the deck chain's spectrum frame nearest `delayMs` back (200 ms or more count
// as 100); a band count of 48 fills 16 levels into bands and 32 into bands2. The frame's time,
// or -1 for another deck or one without a chain.
DECKCORE_API double dsp_GetFFT_Data(int deck, float* bands, float* bands2, double delayMs, int bandCount);

// Plug-in slots. An empty path unloads the slot.
DECKCORE_API void dsp_loadVSTEffect(int chain, int slot, const char16_t* path, int pathLength);
// Why the slot's last load failed (the file and the reason); empty after a load that worked.
DECKCORE_API void dsp_getVSTLoadError(int chain, int slot, char* buffer, int capacity);
DECKCORE_API int dsp_getNbPresets(int chain, int slot);
DECKCORE_API int dsp_getCurrentPreset(int chain, int slot);
DECKCORE_API void dsp_getPresetName(int chain, int slot, int preset, char* buffer, int capacity);
DECKCORE_API void dsp_setPreset(int chain, int slot, int preset);
DECKCORE_API int dsp_getNbParameters(int chain, int slot);
// A negative chain: the master chain only.
DECKCORE_API void dsp_getParamName(int chain, int slot, int parameter, char* buffer, int capacity);
DECKCORE_API void dsp_getEffectName(int chain, int slot, char* buffer, int capacity);
DECKCORE_API void dsp_getParamLabel(int chain, int slot, int parameter, char* buffer, int capacity);
DECKCORE_API void dsp_getParamDisplay(int chain, int slot, int parameter, char* buffer, int capacity);
// The plug-in's editor inside a parent window (an X11 window id under the xcb platform).
DECKCORE_API void dsp_VSTopenGUI(int chain, int slot, std::intptr_t parent);
DECKCORE_API void dsp_VSTcloseGUI(int chain, int slot);
// left, top, right, bottom of the editor; a slot without a plug-in sets only right and bottom,
// to 0; without a chain nothing is written.
DECKCORE_API void dsp_VSTgetGUIRect(int chain, int slot, std::int32_t* rect);
DECKCORE_API void dsp_VSTGUIidle(int chain, int slot);

// Opens an http or https address in the desktop's browser: above 32 when handed over, 32 or
// less when refused (any other scheme, no host, control characters) or when nothing could open it.
DECKCORE_API int openURL(const char* url);
