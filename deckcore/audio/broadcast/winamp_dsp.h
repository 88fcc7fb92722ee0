#pragma once
// The binary interface of a broadcast plug-in in the Winamp DSP plug-in form, declared for
// 64-bit Linux: a shared object exporting kDspEntryName, which returns a header; the header
// hands out modules by index. The host fills in the parent window (pointer-sized, so no
// window id is truncated) and the library handle, then calls init, modifySamples and quit.
// Plain C layout: plug-ins may be built by any C or C++ compiler.
#include <cstdint>

extern "C" {

struct WinampDspModule {
  const char* description;
  void* parentWindow;     // set by the host
  void* libraryInstance;  // set by the host: the dlopen handle
  void (*config)(WinampDspModule* module);
  int (*init)(WinampDspModule* module);  // 0 when the plug-in is ready
  // Interleaved samples; returns the frames it leaves in the buffer.
  int (*modifySamples)(WinampDspModule* module, short* samples, int frames, int bits, int channels,
                       int sampleRate);
  void (*quit)(WinampDspModule* module);
  // During init: the host hands the plug-in its file name (a NUL-terminated text, as
  // "dsp_sc.so"); the host loads it from a checked descriptor, where the loader knows no name.
  // Null otherwise, and the plug-in's own afterwards.
  void* userData;
};

struct WinampDspHeader {
  int version;
  const char* description;
  WinampDspModule* (*getModule)(int index);
};

using WinampDspEntry = WinampDspHeader* (*)();

// Our own addition: a host that keeps the server settings itself hands them to the plug-in as
// this record before init (the plug-in copies it; the texts are NUL-terminated), in place of the
// plug-in's own settings file. Only plug-ins that export kBroadcastServerEntryName take it.
struct BroadcastServerRecord {
  const char* host;
  int port;
  const char* password;
  const char* name;  // the stream's name shown by the server; may be empty
  int bitrate;       // kbit/s
  // Added last, so a plug-in that reads only the fields above still reads them right.
  const char* mount;   // the listeners' path on an Icecast server, "/" first; empty: the plug-in's
  const char* format;  // "mp3" or "ogg"; empty: the plug-in's
};
using BroadcastServerEntry = void (*)(const BroadcastServerRecord* server);
}

inline constexpr const char* kBroadcastServerEntryName = "turnovaBroadcastServer";

// Our own addition too: how the stream stands, for a host that tells the DJ. The entry returns
// the state and writes why (the server and its answer, as "127.0.0.1:8000: Login failed") into
// the buffer, cut to capacity - 1 bytes and terminated. Any thread between init and quit;
// only plug-ins that export kBroadcastStateEntryName have it.
enum BroadcastState : int {
  kBroadcastConnecting = 0,    // no answer from the server yet
  kBroadcastOnAir = 1,         // the server takes the stream
  kBroadcastRefused = 2,       // the server said no (a wrong password, a mount in use); retrying
  kBroadcastNotConnected = 3,  // the server cannot be reached or went away; retrying
};
extern "C" {
using BroadcastStateEntry = int (*)(char* why, int capacity);
}
inline constexpr const char* kBroadcastStateEntryName = "turnovaBroadcastState";

inline constexpr const char* kDspEntryName = "winampDSPGetHeader2";
inline constexpr int kDspHeaderVersion = 0x20;
