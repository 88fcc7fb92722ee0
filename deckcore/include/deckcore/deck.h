#pragma once
// Deck exports: deck slots 0-3 (decks) and 4 (the library's preview player), their loads,
// routing, gains into the four output pairs (0 master, 1 cue, 2 and 3 extra), numbered player
// parameters, timecode inputs and live recording. They run on the main program's thread.
// Deck numbers outside a call's range make the call do nothing (or return its error or 0).
#include <cstdint>

#include "deckcore/export.h"

// Prepares slot n: chains, ramps (silent until a volume is set), RIAA filter (mode 1 on, 0 off,
// other modes leave it), input store when routed, and the channel slot (-1 unrouted, 0-3).
DECKCORE_API void dsp_asio_initPlayer(int n, int channelSlot, int riaaMode, double riaaGain);
// Loads a file (UTF-16, length in units) as a whole-file player: the player's open result (the
// buffer bytes to give with dsp_asio_setPlayerBuffer, or minus the decoder's error).
DECKCORE_API double dsp_asio_setPlayer(int n, const char16_t* path, int pathLength, int quality,
                                       int decoderOption, double loadAsMono, int openFlag);
// Loads a file as a streaming player over a ring of ringFrames frames (at least 62500):
// -1 for n above 4, else the player's open result.
DECKCORE_API int dsp_asio_setPlayer2(int n, int ringFrames, int quality, const char16_t* path,
                                     int pathLength, int decoderOption, int openFlag);
// Gives slot n its PCM memory: 0, or -1 when it cannot be had (the slot then has none).
DECKCORE_API int dsp_asio_setPlayerBuffer(int n, std::int64_t bytes);
DECKCORE_API void dsp_asio_closePlayer(int n, int deleteFlag);
DECKCORE_API void dsp_asio_destroyPlayer(int n);
DECKCORE_API void dsp_asio_setVolumes(int n, int pair, double gain, float balance);

// kind: 0 the player, 1 its beat detector, 2 and 3 the deck's timecode decoders, 4 (get only)
// the deck's line-input store.
DECKCORE_API void dsp_asio_setPlayerParameter(int n, int id, double value, int kind, int extra);
DECKCORE_API double dsp_asio_getPlayerParameter(int n, int id, int kind, int index);
DECKCORE_API double dsp_asio_getLineInWaveForm(int n, int index, int mode);

// Decoder type 0 the first timecode decoder, any other the second; enable -1 with type -1 sets
// only the hold.
DECKCORE_API void dsp_asio_setFinalScratchInput(int enable, int n, int decoderType, int hold);
DECKCORE_API double dsp_asio_getFinalScratchParameter(int n, int id);
// 1 when the code table of that kind was made, else 0.
DECKCORE_API int dsp_fs_initCodes(int kind, int count);
DECKCORE_API int dsp_fs_addCode(int kind, int index, int first, int second, int third);
// Mode 1 overdubs the source deck's input at the play position, any other mode appends it;
// source -1 ends live recording.
DECKCORE_API void dsp_asio_setLiveRecording(int n, int sourceDeck, int mode);
// The source deck or -1; mode (1 overdub, 0 append) through the pointer when given.
DECKCORE_API int dsp_asio_getLiveRecording(int n, int* mode);
