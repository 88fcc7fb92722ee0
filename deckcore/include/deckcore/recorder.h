#pragma once
// Recording and broadcasting exports: the mix recorder (a file the mix is recorded into) and
// the broadcast recorder (the mix handed to a broadcast plug-in). They run on the main
// program's thread. Formats: 1 WAV, 2 MP3, 3 Ogg Vorbis, 4-8 the broadcast plug-ins dsp_sc,
// dsp_oddcast, dsp_oddcast_v2, dsp_oddcast_v3 and dsp_edcast (.so files of the program folder),
// 9 AIFF, 10 FLAC.
#include <cstdint>

#include "deckcore/export.h"

// Starts the mix recorder on the path (UTF-16; length in units, -1 up to a terminating null;
// an empty path records to a new working file in the recordings folder). quality: MP3 kbit/s,
// Ogg Vorbis VBR quality (0-1). sourceLeft < 0 records the master mix, else the driver input
// channels sourceLeft and sourceRight (the source is stored even when a recorder runs).
// 0 started, 1 a mix recorder runs already, -1 the recorder could not start.
DECKCORE_API int dsp_asio_initRecorder(int format, const char16_t* path, int pathLength, int sampleRate,
                                       float quality, int sourceLeft, int sourceRight);
// Stops the mix recorder and finishes its file (headers, encoder tail) outside the mixer lock.
DECKCORE_API void dsp_asio_closeRecorder();

// Whether the mix recorder stopped by itself: 0 it records (or none runs), 1 a write failed (a
// full disk, a file system gone read only, a medium removed), 2 the file holds no more in its
// format. When not 0 its file is finished already (it plays up to where it stopped, its header
// saying so) and text gets "<path>: <reason>", cut to capacity - 1 units and terminated; the
// recorder still has to be closed.
DECKCORE_API int dsp_asio_getRecorderFailure(char16_t* text, int capacity);

// Starts the broadcast recorder with plug-in format 4-8, giving the plug-in the parent window.
// The running broadcast recorder's handle when one runs (nothing is loaded again); else the new
// recorder's handle, or 0 when its plug-in could not be loaded or started (then nothing is
// installed).
DECKCORE_API intptr_t dsp_asio_initShouter(int format, int sampleRate, intptr_t parentWindow);
// How the broadcast recorder's stream stands: -1 none runs (or its plug-in does not tell), 0
// connecting, 1 on air, 2 refused by the server (a wrong password, a mount in use), 3 the server
// cannot be reached or went away; the plug-in retries by itself. text gets the server and its
// answer ("127.0.0.1:8000: Login failed"), cut to capacity - 1 units and terminated.
DECKCORE_API int dsp_asio_getShouterState(char16_t* text, int capacity);
// Stops the broadcast recorder: its plug-in is quit and unloaded.
DECKCORE_API void dsp_asio_closeShouter();
