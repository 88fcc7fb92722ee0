#pragma once
// The broadcast output of a recorder (formats 4-8): the mix in blocks of 1024 stereo frames to
// a broadcast plug-in. Plug-ins are loaded only by absolute path from the program folder, and
// only when the file (after links) lies in that folder, is owned by root or this user and is
// writable by no one else.
#include <cstdint>
#include <memory>
#include <string>

namespace deckcore {

class RecorderOutput;

constexpr int kBroadcastPlugins = 5;
constexpr int kBroadcastBlockFrames = 1024;

// "dsp_sc.so", "dsp_oddcast.so", "dsp_oddcast_v2.so", "dsp_oddcast_v3.so", "dsp_edcast.so".
const char* broadcastPluginName(int index);

// The server a host hands a plug-in in place of the plug-in's own settings file.
struct BroadcastServer {
  std::string host;
  int port = 8000;
  std::string password;
  std::string name;
  int bitrate = 128;
  std::string mount = "/turnova";  // where listeners find the stream on an Icecast server
  std::string format = "mp3";      // "mp3" or "ogg", the two the plug-in encodes
};

// Loads plug-in `index` (0-4), gives its module the window handle and initialises it; with a
// server, hands it that record first (a plug-in that takes no record is refused). Null with
// *error naming the file and the reason when it cannot be used (nothing in it is called).
std::unique_ptr<RecorderOutput> openBroadcastOutput(int index, int sampleRate, intptr_t parentWindow,
                                                    std::string* error, const BroadcastServer* server = nullptr);

// The folder plug-ins are loaded from: the executable's folder unless set (tests set their own).
std::string broadcastPluginFolder();
void setBroadcastPluginFolder(const std::string& folder);

}  // namespace deckcore
