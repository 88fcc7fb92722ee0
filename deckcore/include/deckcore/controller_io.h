#pragma once
// Raw controller I/O exports: MIDI inputs and outputs (cmidi_, cmidiOut_), HID reports over
// hidraw nodes (chid_) and serial ports (cserial_).
//
// Handles are opaque pointers. A MIDI output handle is also the engine's MIDI-out object
// (tnv::platform::MidiOut), so the MIDI clock can run on it. A HID handle is a
// tnv::platform::HidNode the caller opened; chid_Close closes it.
//
// Wake-ups: queued input is announced by calling the registered wake function with the
// notify target given at connect, from the engine's thread that queued it (the MIDI thread or
// the HID reader): MIDI once a batch (re-armed when a read finds nothing), HID once a queued
// report. The function must only post (for instance an event to the target's thread).
//
// Results: connects 0 for success; queue reads 1 taken, 0 none, -1 busy (retry later).
// Every export is safe from any thread.
#include <cstdint>

#include "deckcore/export.h"

typedef void (*cdevice_WakeFunction)(void* target);
typedef void (*cmidi_NoteCallback)(int note);
typedef void (*cmidi_ControlCallback)(int controller, float value);
typedef void (*cmidi_DirectCallback)(void* context, std::uint32_t message, double timeMs);

// The function that delivers wake-ups; null: none are delivered.
DECKCORE_API void cdevice_setWakeFunction(cdevice_WakeFunction wake);

// ---- MIDI ----
// Opens input deviceId (in the order of getMidiInDevNameUnicode). The note and control
// callbacks are kept for this input and called on the dispatch thread; a direct callback with
// a context takes every message on the MIDI thread instead of the queue. 0, or -1 when the
// input cannot be opened (which takes no slot). Delivery starts with cmidi_Start.
DECKCORE_API int cmidi_Connect(void** inHandle, int deviceId, void* notifyTarget, cmidi_NoteCallback noteOff,
                               cmidi_NoteCallback noteOn, cmidi_ControlCallback control,
                               cmidi_DirectCallback direct, void* context);
DECKCORE_API int cmidi_Start(void* inHandle);
DECKCORE_API int cmidi_Stop(void* inHandle);
// Closes the input and drops what it still had queued. 0.
DECKCORE_API int cmidi_Close(void* inHandle);
// Oldest message of this input: 1 taken, 0 none (re-arms the wake-up), -1 busy.
DECKCORE_API int cmidi_getCuedMessage(void* inHandle, std::uint32_t* message, double* timeMs);
// The last system-exclusive message of any input, at most capacity bytes (the rest is lost);
// 1 copied (and discarded), 0 none kept. *length (when given) gets the bytes copied.
DECKCORE_API int cmidi_getSysex(void* inHandle, std::uint8_t* destination, int capacity, int* length);

// Opens output deviceId; every message queued for it is followed by a pause of delayMs.
// 0, or -1 (no slot taken).
DECKCORE_API int cmidiOut_Connect(void** outHandle, int deviceId, int delayMs);
// Closes the output and drops only its own queued messages. 0.
DECKCORE_API int cmidiOut_Close(void* outHandle);
// Queues a short message for the sender thread: 0, or -1 when the 1000-entry queue is full.
DECKCORE_API int cmidiOut_sendMessage(void* outHandle, std::uint32_t message);
// Queues a system-exclusive message (F0 ... F7): 0, or -1 when the queue is full.
DECKCORE_API int cmidiOut_sendSysex(void* outHandle, const std::uint8_t* bytes, int count);
// Sends a short message at once on the calling thread: 0, or -1.
DECKCORE_API int cmidiOut_sendShortNow(void* outHandle, std::uint32_t message);
// Milliseconds the message now being sent has waited since it was queued; 0 when none.
DECKCORE_API double cmidiout_getStuckTime();
// Messages queued for the output and not yet sent out, the one being sent included; 0 for an
// unknown handle.
DECKCORE_API int cmidiOut_getPendingCount(void* outHandle);

// Opens the input named (UTF-16) and the output of the same name and ordinal, starts the
// input. 0 both open, 1 input open and output missing or not opened, -1 no input found,
// -2 input open failed.
DECKCORE_API int cmidi_ConnectDevice(const char16_t* name, void* notifyTarget, int delayMs, void** inHandle,
                                     void** outHandle, int preferredId);

// ---- HID ----
// Reads readHandle's input reports on the HID reader thread; only changed reports are
// queued. 0, or -1 when the input report length is above 40 bytes, a handle is null or no
// slot is free.
DECKCORE_API int chid_Connect(void* writeHandle, void* readHandle, void* notifyTarget, int inputLength,
                              int outputLength);
// Stops reading the device and closes its handles. 0.
DECKCORE_API int chid_Close(void* readHandle);
// Writes one output report (the slot's output length): the bytes written, 0 when the handle
// is in no slot, -1 when the write failed.
DECKCORE_API int chid_sendMessage(void* writeHandle, const std::uint8_t* report);
// Oldest queued report of the device, at most capacity bytes: 1, 0 none, -1 busy.
DECKCORE_API int chid_getCuedMessage(void* readHandle, std::uint8_t* destination, int capacity);

// ---- serial ----
DECKCORE_API int cserial_Connect(int port, int baudRate, void* notifyTarget);
DECKCORE_API int cserial_Close(int port);
// The count sent, 0 when the port is not open (or count is 0), -1 when the write failed or
// the port has no slot; a failed write reopens the port for the next one.
DECKCORE_API int cserial_sendData(int port, const std::uint8_t* bytes, int count);
// Bytes read, at most capacity; 0 when none wait.
DECKCORE_API int cserial_getCuedMessage(int port, std::uint8_t* destination, int capacity);
