#pragma once
// The main menu: windows, options, sampler, tag cache, broadcasting, recording and quit, and
// the link category. Built anew at each opening from what the skin, the program folder and
// the recorder say. User-interface thread only.
#include <QString>

#include <cstdint>
#include <functional>

#include "menus/menu_dispatch.h"

namespace turnova {

// Carries out the categories "MAIN" and "ADD_URL".
void mainMenuClick(const MenuChoice& choice);
void addUrlClick(const MenuChoice& choice);

// The engine calls the broadcast items make; deckcore's unless a test sets others.
struct BroadcastCalls {
  std::function<bool(int flag)> setMonoRecording;
  std::function<int()> getSampleRate;
  std::function<std::intptr_t(int format, int sampleRate)> initShouter;  // 0: refused
  std::function<void()> closeShouter;
  std::function<int(const QByteArray& url)> openURL;  // above 32 when handed over
  // How the stream stands (dsp_asio_getShouterState), with the server and its answer in *why.
  std::function<int(QString* why)> shouterState;
};
BroadcastCalls& broadcastCalls();
// While a broadcast runs, once every few frames: the DJ is told, in the log and a notice line,
// when the server refuses the stream or it is lost (the plug-in retries by itself) and when it
// is back on air.
void Broadcast_DoEvents();

void setBroadcastCalls(const BroadcastCalls* calls);  // null: deckcore's

}  // namespace turnova
