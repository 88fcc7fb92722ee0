/* Controller-description devices for the main program: a device made from a description file
 * over the thirteen value callbacks (skin_callbacks.h), fed the MIDI input the main program
 * queues for it and updated once a frame. Every export runs on the caller's thread, and the
 * callbacks are called only from it; the device sends to the MIDI output the caller opened and
 * leaves the caller's ports open when destroyed. */
#ifndef DECKCORE_CONTROLLER_DEVICES_H
#define DECKCORE_CONTROLLER_DEVICES_H

#include "deckcore/skin_callbacks.h"
#ifdef __cplusplus
#include "deckcore/export.h"
#else
#define DECKCORE_API extern
#endif

/* The device, or null (with the reason on the engine's error stream) when the file is missing,
 * empty or holds no usable description. midiOut may be null: the device then sends nothing. */
DECKCORE_API void* csInitHIDDevice(const char* path, void* midiOut, TnvObjectTypeCallback objectType,
                                   TnvValueIdCallback valueId, TnvGetStateCallback getState,
                                   TnvGetNumberCallback getValue, TnvGetNumberCallback getMin,
                                   TnvGetNumberCallback getMax, TnvGetNumberCallback getValueRel,
                                   TnvSetNumberCallback setValue, TnvSetNumberCallback setValueRel,
                                   TnvResetCallback resetValue, TnvPressButtonCallback pressButton,
                                   TnvMoveRelativeCallback moveRelative, TnvGetTextCallback getText);
/* Stops the device's work, then frees it; null does nothing. */
DECKCORE_API void csDestroyHIDDevice(void* device);
/* Key-hold actions, timed tab returns, the description's timed scripts and the outputs. */
DECKCORE_API void csUpdateHIDDevice(void* device);
/* Hands every message queued on the MIDI input to the device; returns once the queue is empty,
 * which re-arms the input's wake-up. */
DECKCORE_API void csHandleMessages(void* device, void* midiIn);

#endif
