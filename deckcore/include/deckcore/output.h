#pragma once
// Output exports: the low-latency driver path (dsp_asio_, over JACK or the null device)
// and the device path with input recording (over PortAudio or the null device).
#include "deckcore/export.h"

// ---- driver path ----
// 0, or -1 driver not found, -2 driver init failed, -3 driver facts failed, -4 buffer
// creation failed, -5 start failed, -6 the driver's sample type cannot be mixed.
DECKCORE_API int dsp_asio_create(const char* driverName);
DECKCORE_API void dsp_asio_destroy();
DECKCORE_API int dsp_asio_canSamplerate(int rate);
DECKCORE_API int dsp_asio_setSamplerate(int rate);
DECKCORE_API int dsp_asio_getSampleRate();
// Driver facts by id: 0 output channels, 1 input channels, 2 and 3 output and input latency,
// 4 sample rate, 5 and 6 output and input sample types, 7 the output channels that reach the
// machine's outputs (the rest, on a JACK server of fewer playback ports, go nowhere until routed).
DECKCORE_API double dsp_asio_getASIOParameter(int id);
// No driver here has a control panel: -1000 (not present); the output keeps running.
DECKCORE_API int dsp_asio_ShowControlPanel();
DECKCORE_API void dsp_asio_setChannels(int slot, int inputLeft, int inputRight, int outputLeft,
                                       int outputRight);
// Routes input channel n straight to output channel n on the running JACK server (physical
// capture port to physical playback port), on for a gain of 0.01 or more, off below: 0, or
// -1000 (not present) when no JACK server answers, -998 when a channel does not exist.
DECKCORE_API int dsp_asio_setDirectMonitoring(int inputChannel, int outputChannel, double gain);
// Copies driver `index`'s name (at most 32 characters and a zero: 33 bytes) and returns its
// length; -1 past the list. The drivers: "JACK (<server>)" per reachable server, then
// "Null output".
DECKCORE_API int getAsioDriverName(int index, char* buffer);
DECKCORE_API double getASIOCPUUsage();
DECKCORE_API double getASIOLastCallbackTime();

// ---- device path ----
// Message buffer of at least 30 bytes. 0, -4 first device failed, -5 second device failed.
// exclusive 1: the devices are numbered as getAudioDriverName(1, ...) lists them and opened
// directly; a card that refuses is named in the message ("hw:0,0 refused").
DECKCORE_API int initWavoSoundEngine(int twoDevices, int unused1, int unused2, int device1,
                                     int device2, int bufferMs, int exclusive, int sampleRate,
                                     int channels, int oneDeckPerDevice, char* message);
DECKCORE_API void closeWavoSoundEngine();
DECKCORE_API double getWavoCPUUsage();
DECKCORE_API double getSoundEngineSamplerate();
// Output and recording devices: the system's devices, then "Null output" / "Null input"; with
// exclusive 1, the output list holds the cards' own devices by ALSA name ("hw:0,0") instead.
// Copies device n's name (at most 255 bytes and a zero) and returns its length; -1 past the list.
DECKCORE_API int getAudioDriverName(int exclusive, int device, char* buffer);
DECKCORE_API int getRecorderDriverName(int unused, int device, char* buffer);
// Slot 0-3. 0, -1 the record device failed to open, -2 recording failed to start, -3 bad
// slot or deck.
DECKCORE_API int WavoRecording_Start(int slot, int unused, int recordDevice, int deck,
                                     int decoderType);
// Returns within about half a second even when the device has stalled.
DECKCORE_API int WavoRecording_Stop(int slot);
DECKCORE_API bool setMonoRecording(int flag);
