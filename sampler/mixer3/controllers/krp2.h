#pragma once
// The Zorb KRP-2 over a serial port at 57600 baud: no wake-up, the frame polls it every fourth
// frame while vrx1Polling is set. Input is parsed from a receive buffer of whole three- and
// four-byte messages; buttons, jog and slider go to the KRP3's handlers under KRP3 numbers.
// Every display digit and LED goes out as a three-byte message only when it changed, the time
// digits at most once per sixteenth of a beat, with a forced refresh every 10 to 15 s.
// User-interface thread only.
#include <QByteArray>
#include <QString>

#include <array>
#include <functional>
#include <vector>

namespace turnova::frmVRX1 {

inline constexpr int kBaudRate = 57600;
inline constexpr int kSerialButtons = 21;
inline constexpr int kPollBytes = 500;

// The frame polls, and LoadSong refreshes the time digits, only while it is set.
inline bool vrx1Polling = false;

// The window's run-time state, made at the first use and gone when the window unloads; it
// survives a disconnect.
struct State {
  bool portOpen = false;  // connected through the Connect button
  int port = 0;           // the COM number given to the engine at connect
  QByteArray received;    // the receive buffer: bytes not yet taken as a message
  std::array<std::array<bool, 2>, kSerialButtons> held{};
  std::array<std::array<double, 2>, kSerialButtons> pressTime{};
  std::array<float, 2> lastSlider{};
  // What was last sent, by deck.
  std::array<QString, 2> timeText;
  std::array<double, 2> timeSentAt{};
  std::array<QString, 2> trackText;
  std::array<int, 2> progressStep{};
  double progressSentAt = 0;
  std::array<QString, 2> playState, cueState, matchState;
  std::array<int, 2> loopState{}, continueState{};
  std::array<QString, 2> elapsedRemaining;
  std::array<double, 2> elapsedRemainingAt{};
  std::array<QString, 2> pitchText;
  std::array<double, 2> pitchAt{};
  QString info = QStringLiteral("Not Connected");  // the info label's text
};

State& state();
bool loaded();
void unload();

// A draw in [0, 1) for the forced refresh (tests seed their own); null: the program's own.
void setRandomSource(std::function<double()> source);

// The Connect button's two halves: true when the port opened.
bool connectPort();
void disconnectPort();
// "Force Connected", "Reset", "Reset Visio", "Reset Norm".
void forceConnected();
void VRX1_Reset(int method);

void VRX1_DoEvents();
// Takes the whole messages at the head of the buffer and acts on them.
void handleData(QByteArray& buffer);
void noteDown(int deck, int button);
void noteUp(int deck, int button);

void VRX1_UpdateTime(int deck, double ms, bool force);
void VRX1_UpdateTrack(int deck, int number);
void VRX1_UpdateProgress(int deck, double fraction);
void VRX1_UpdatePlayLed(int deck, int on);
void VRX1_UpdateCueLed(int deck, int on);
void VRX1_UpdateMatchLed(int deck, int on);
void VRX1_UpdateLoopLed(int deck, int on);
void VRX1_UpdateContinueLed(int deck, int on);
void VRX1_UpdateElapsedRemainingLed(int deck, int remaining);
void VRX1_UpdatePitch(int deck, double value);

// The COM numbers from 1 to 20 whose node exists, found without opening any port.
std::vector<int> listedPorts();

}  // namespace turnova::frmVRX1
