#pragma once
// The harness the controller models' tests replay their byte tables through: device ports
// that answer from a script and record every message sent with the clock's time, deck
// operations that record the calls a table names, and the deck fixture (records, settings,
// engine stand-in, simulated clock) beneath. Skin button presses are recorded by
// skin_action_spy.cpp, linked into the test program.
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <vector>

#include "controllers/controller_ports.h"
#include "decks/deck_operations.h"
#include "decks/deck_test_support.h"
#include "shell/exact_time.h"
#include "skin/skin_action_spy.h"

namespace turnova::testing {

class FakeControllerPorts final : public ControllerPorts {
 public:
  struct Sent {
    std::uint32_t message;
    bool direct;  // sent ahead of the queue
    double timeMs;
  };
  QStringList inputs;
  int connectResult = 0;
  std::deque<int> connectResults;  // one a connect, before connectResult
  QString connectedName;
  int connectedIndex = -1;
  int connectedDelay = -1;
  void* notifyTarget = nullptr;
  // Queue answers: each read takes the next scripted answer (1 with the next message); with
  // none scripted, 1 while messages wait, else 0.
  std::deque<int> answers;
  std::deque<std::uint32_t> messages;
  int reads = 0;
  bool ringFull = false;
  std::vector<Sent> sent;
  int closes = 0;
  double closedAt = -1;

  QString midiInName(int n) override { return n >= 0 && n < inputs.size() ? inputs[n] : QString(); }
  int connectMidi(const QString& name, void* target, int delayMs, void** in, void** out,
                  int preferredId = -1) override {
    connectedName = name;
    connectedIndex = preferredId;
    ++connects;
    pendingReply.clear();
    connectedDelay = delayMs;
    notifyTarget = target;
    int result = connectResult;
    if (!connectResults.empty()) {
      result = connectResults.front();
      connectResults.pop_front();
    }
    *in = result >= 0 ? &inHandle : nullptr;
    *out = result == 0 ? &outHandle : nullptr;
    return result;
  }
  int takeMidi(void*, std::uint32_t* message, double* timeMs) override {
    ++reads;
    int answer = messages.empty() ? 0 : 1;
    if (!answers.empty()) {
      answer = answers.front();
      answers.pop_front();
    }
    if (answer == 1 && !messages.empty()) {
      *message = messages.front();
      messages.pop_front();
      *timeMs = exactTimeMs();
    }
    return answer;
  }
  int sendMidi(void*, std::uint32_t message) override {
    if (ringFull) return -1;
    sent.push_back({message, false, exactTimeMs()});
    if (paceMs > 0) queueFreeAt = std::max(queueFreeAt, exactTimeMs()) + paceMs;
    return 0;
  }
  // The engine's sender pacing, modelled: each queued message leaves paceMs after the one
  // before (0: at once).
  double paceMs = 0;
  double queueFreeAt = 0;
  int pendingMidi(void*) override {
    const double left = queueFreeAt - exactTimeMs();
    return left > 0 && paceMs > 0 ? static_cast<int>((left + paceMs - 1e-9) / paceMs) : 0;
  }
  int sendMidiNow(void*, std::uint32_t message) override {
    sent.push_back({message, true, exactTimeMs()});
    return 0;
  }
  void closeMidi(void*, void*) override {
    ++closes;
    closedAt = exactTimeMs();
  }
  // System-exclusive messages sent, with the port open then and the time.
  struct SentSysex {
    std::vector<std::uint8_t> bytes;
    QString port;
    double timeMs;
  };
  std::vector<SentSysex> sysex;
  // What a port answers to a system-exclusive message, by port name; none: silence.
  std::map<QString, std::vector<std::uint8_t>> sysexReplies;
  std::vector<std::uint8_t> pendingReply;
  int connects = 0;
  int sendSysex(void*, const std::uint8_t* bytes, int count) override {
    sysex.push_back({std::vector<std::uint8_t>(bytes, bytes + count), connectedName, exactTimeMs()});
    if (auto reply = sysexReplies.find(connectedName); reply != sysexReplies.end()) pendingReply = reply->second;
    return 0;
  }
  int takeSysex(void*, std::uint8_t* destination, int capacity, int* length) override {
    if (pendingReply.empty()) return 0;
    const int n = std::min(capacity, static_cast<int>(pendingReply.size()));  // the rest is lost
    std::copy(pendingReply.begin(), pendingReply.begin() + n, destination);
    if (length) *length = n;
    pendingReply.clear();
    return 1;
  }
  // The messages sent, as "B0 14 7F".
  QStringList sentText(std::size_t from = 0) const {
    QStringList out;
    for (std::size_t i = from; i < sent.size(); ++i)
      out << QStringLiteral("%1 %2 %3")
                 .arg(sent[i].message & 0xFF, 2, 16, QLatin1Char('0'))
                 .arg((sent[i].message >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                 .arg((sent[i].message >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
                 .toUpper();
    return out;
  }

  double stuckMs = 0;
  double stuckTimeMs() override { return stuckMs; }

  char inHandle = 0;
  char outHandle = 0;
};

// The deck operations a table names, recorded; positions, stop states and the BPM scripted.
class RecordingDeckActions final : public DeckActions {
 public:
  QStringList calls;
  std::array<int, 5> stopped{1, 1, 1, 1, 1};
  std::array<double, 5> position{};
  float bpm = 120;

  double GetSongPosition(int deck) override { return position[static_cast<std::size_t>(deck)]; }
  void SetSongPosition(int deck, double ms) override {
    calls << QStringLiteral("SetSongPosition(%1,%2)").arg(deck).arg(ms);
    position[static_cast<std::size_t>(deck)] = ms;
  }
  int IsStopped(int deck) override { return stopped[static_cast<std::size_t>(deck)]; }
  void SetPause(int deck, int mode) override { calls << QStringLiteral("SetPause(%1,%2)").arg(deck).arg(mode); }
  void CueRelease(int deck) override { calls << QStringLiteral("CueRelease(%1)").arg(deck); }
  void SetPitch(int deck, int mode, bool, int, double value, int) override {
    calls << QStringLiteral("SetPitch(%1,%2,%3)").arg(deck).arg(mode).arg(value);
  }
  float GetBPM(int, bool, bool) override { return bpm; }
  void MoveLoop(int deck, float amount, bool backward) override {
    calls << QStringLiteral("MoveLoop(%1,%2,%3)").arg(deck).arg(amount).arg(backward);
  }
  void ChangeLoopLength(int deck, float amount, bool shorter) override {
    calls << QStringLiteral("ChangeLoopLength(%1,%2,%3)").arg(deck).arg(amount).arg(shorter);
  }
  void SetJogMode(int deck, int mode, double value, int flag) override {
    calls << QStringLiteral("SetJogMode(%1,%2,%3,%4)").arg(deck).arg(mode).arg(value).arg(flag);
    players[static_cast<std::size_t>(deck)].jogMode = mode;
  }
  QStringList take() {
    QStringList out = calls;
    calls.clear();
    return out;
  }
};

class ControllerTest : public DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    setControllerPorts(&ports);
    setDeckActions(&deck);
  }
  void TearDown() override {
    setDeckActions(nullptr);
    setControllerPorts(nullptr);
    DeckTest::TearDown();
  }
  void advance(double ms) { clock.advanceMs(ms); }
  // Plays a table of messages through a model's drain, the clock moving on by the gap after each.
  void play(void (*drain)(), std::initializer_list<std::uint32_t> messages, double gapMs = 0) {
    for (std::uint32_t m : messages) {
      ports.messages.push_back(m);
      drain();
      advance(gapMs);
    }
  }
  static std::uint32_t on(int note) { return shortMidi(0x90, note, 0x7F); }
  static std::uint32_t off(int note) { return shortMidi(0x80, note, 0); }
  static std::uint32_t cc(int controller, int value) { return shortMidi(0xB0, controller, value); }
  // The skin presses since the last clear, as "down 144 0 | 1 3" (value, specifier, player).
  static QStringList presses() {
    QStringList out;
    for (const auto& c : actionCalls())
      out << QStringLiteral("%1 %2 %3 %4").arg(c.released ? u"up" : u"down").arg(c.value).arg(c.specifier).arg(c.player);
    return out;
  }

  FakeControllerPorts ports;
  RecordingDeckActions deck;
};

}  // namespace turnova::testing
