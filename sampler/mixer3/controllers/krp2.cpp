// The KRP-2: connect and disconnect over the engine's serial exports, the poll, the receive
// buffer's parser, the serial buttons and shuttle ring, and the display and LED messages.
#include "controllers/krp2.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include "bindings/key_bindings.h"
#include "controllers/controller_helpers.h"
#include "controllers/krp2_window.h"
#include "controllers/krp3.h"
#include "controls/custom_list_box.h"
#include "deckcore/controller_io.h"
#include "decks/deck_engine.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "library/playlist_window.h"
#include "platform/serial/serial_port.h"
#include "shell/deckcore_binding.h"
#include "shell/exact_time.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "skin/object_ids.h"
#include "skin/skin_actions.h"
#include "skin/skin_numbers.h"

TNV_DECKCORE_IMPORT(cserial_Connect)
TNV_DECKCORE_IMPORT(cserial_Close)
TNV_DECKCORE_IMPORT(cserial_sendData)
TNV_DECKCORE_IMPORT(cserial_getCuedMessage)

namespace turnova::frmVRX1 {
namespace {

// Null until state() is first called; loaded() tests the pointer without creating anything.
std::unique_ptr<State> windowState;
std::function<double()> randomSource;

constexpr int kPlayerPosition = 1, kPlayerLoopIn = 13;  // the engine's player parameters
constexpr double kRefreshMs = 10000, kRefreshSpreadMs = 5000, kProgressResendMs = 5410;

std::size_t at(int v) { return static_cast<std::size_t>(v); }
double now() { return roundHalfEven(exactTimeMs()); }
// Stays in 0..m for a negative a as well: mod(-100, 500) gives 400, where fmod alone gives -100.
double mod(double a, double m) { return std::fmod(std::fmod(a, m) + m, m); }
bool held(int button, int deck) { return state().held[at(button)][at(deck)]; }

double draw() {
  if (randomSource) return randomSource();
  static std::mt19937 engine{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

// A forced refresh is due once 10 to 15 s (drawn at each call) have passed since the last one.
bool refreshDue(double& lastRefresh, double t) {
  // With 12 s gone, the refresh is due when the draw is below 0.4; the moving threshold keeps the
  // refreshes from falling at a fixed interval.
  if (t - lastRefresh <= kRefreshMs + kRefreshSpreadMs * draw()) return false;
  lastRefresh = t;
  return true;
}

// The forced refreshes' own clocks: the caches' "last call" times move at every poll, so they
// alone would never let 10 s pass.
std::array<double, 2> timeRefreshedAt{}, pitchRefreshedAt{}, elapsedRefreshedAt{};

// True when the message went out; the caches keep only what did, so a failed write is tried
// again (the engine reopens the port at the next write).
bool send(int a, int b, int c) {
  const State& s = state();
  // A forced connection polls without an open port: sends then fail here and the callers' caches
  // stay unmarked.
  if (!s.portOpen) return false;
  const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(c)};
  return dc::cserial_sendData(s.port, bytes, 3) == 3;
}

void press(int valueId, const QString& specifier, int deck) { skinPressButton(0, valueId, specifier, deck); }
void release(int valueId, const QString& specifier, int deck) { skinPressButton(-1, valueId, specifier, deck); }

// The serial buttons that are KRP3 buttons, by serial number; -1 none.
constexpr int kKrp3Button[kSerialButtons] = {31, 30, 5, 7, 6, 2, -1, -1, -1, -1, 32, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// The ring has three uses: it seeks while the deck plays, scrolls LB3 while the deck is paused
// with button 7 held, and otherwise scrolls the active list. c runs from -7 to 7, with 0 as the
// rest position.
void shuttle(int d, int c, bool engaged) {
  if (!players[at(d)].paused) {
    // Rest ends the seek; other positions pass twice the ring value, so c = -3 gives "0|-6".
    if (c == 0)
      release(kValueSeekfwd, QStringLiteral("0|1"), d);
    else
      press(kValueSeekfwd, QStringLiteral("0|") + QString::number(2 * c), d);
    return;
  }
  if (held(7, d)) {
    if (c > 0) frmPlaylist::LB3().scrollDown();
    if (c < 0) frmPlaylist::LB3().scrollUp();
    return;
  }
  CustomListBox* list = frmPlaylist::activeListBox();
  if (frmPlaylist::ActiveListBoxNb > 0 && list && engaged && c != 0) {
    // Positions 1 and 2 move the list by a single call. From 3 to 6 the scroll value is c - 2, so
    // 1 to 4, and the end stop 7 jumps to 10. Negative positions mirror this.
    if (c > 2)
      frmPlaylist::handleScroll(QStringLiteral("pl_active_scrolldown"), false, c == 7 ? 10.0f : static_cast<float>(c - 2));
    else if (c > 0)
      list->scrollDown();
    else if (c < -2)
      frmPlaylist::handleScroll(QStringLiteral("pl_active_scrollup"), false, c == -7 ? 10.0f : static_cast<float>(-c - 2));
    else
      list->scrollUp();
    return;
  }
  // Held scrolling stops.
  Keyb_RunCommand(d, QStringLiteral("pl_active_scrolldown"), QString(), 1);
  Keyb_RunCommand(d, QStringLiteral("pl_active_scrollup"), QString(), 1);
}

// b2 and b3 of a 90 message.
void noteMessage(int b2, int b3) {
  if (b2 >= 0x40 && b2 <= 0x5F) {
    // 50..5F are deck 0's buttons and 40..4F deck 1's, with the button number in the low four
    // bits. 90 50 40 presses button 0 of deck 0, and 90 50 00 releases it; other b3 values do
    // nothing.
    const int deck = b2 >= 0x50 ? 0 : 1;
    if (b3 == 0x40) noteDown(deck, b2 & 0x0F);
    if (b3 == 0x00) noteUp(deck, b2 & 0x0F);
  } else if (b2 >= 0x60 && b2 <= 0x6F) {
    // Jog: 60 is deck 1 and the rest of the range deck 0. Each message is one fixed step of 3,
    // forward for 30 and back for 20.
    const int deck = (b2 & 0x0F) == 0 ? 1 : 0;
    if (b3 == 0x30) frmKRP3::CC(deck, 2, 3, 3);
    if (b3 == 0x20) frmKRP3::CC(deck, 2, -3, -3);
  } else if (b2 >= 0x20 && b2 <= 0x3F) {
    const int x = b2 & 0x0F;
    // The low four bits hold direction and size: 1..7 map to themselves and 9..15 to -1..-7, so 0B
    // gives -3. Both 0 and 8 mean rest.
    const int c = x == 0 ? 0 : x <= 7 ? x : -(x - 8);
    shuttle(b2 >= 0x30 ? 0 : 1, c, b3 == 0x40);
  }
}

void sliderMessage(int b2, int b3) {
  // b2 of 1 or 2 is deck 1, and 3 or 4 deck 0; the even number of each pair is the positive half
  // of the travel.
  const int deck = b2 <= 2 ? 1 : 0;
  const double c = (b2 == 2 || b2 == 4) ? b3 : -b3;
  // Maps -63..63 onto about 0..1, shifted down by 1/512: 63 gives 0.998, 0 gives 0.498 and -63
  // gives -0.002.
  const auto v = static_cast<float>((c / 63.0 + 1.0) / 2.0 - 1.0 / 512.0);
  float& last = state().lastSlider[at(deck)];
  // The handler gets the previous value with the new one, so last may be overwritten only after
  // the call.
  frmKRP3::CC(deck, 1, v, last);
  last = v;
}

// Index of the first byte equal to b from `from` on; -1 none.
int find(const QByteArray& buffer, char b, int from) { return static_cast<int>(buffer.indexOf(b, from)); }

QString twoDigits(long long v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

}  // namespace

State& state() {
  if (!windowState) windowState = std::make_unique<State>();
  return *windowState;
}

bool loaded() { return windowState != nullptr; }

void unload() {
  // Must come before the reset: disconnectPort() works on the state, and needs its port number to
  // close the port.
  if (windowState && (windowState->portOpen || vrx1Polling)) disconnectPort();
  vrx1Polling = false;
  windowState.reset();
  // These clocks live outside State, so the reset above does not reach them.
  timeRefreshedAt = pitchRefreshedAt = elapsedRefreshedAt = {};
}

void setRandomSource(std::function<double()> source) { randomSource = std::move(source); }

bool connectPort() {
  State& s = state();
  settings.timeDisplayMode = {0, 0};  // the unit shows the remaining time
  const int port = settings.krp2SerialPort;
  if (dc::cserial_Connect(port, kBaudRate, nullptr) < 0) {
    showInfo(QStringLiteral("Connection failed: "));
    return false;
  }
  s.port = port;
  // Set before the reset messages below, because send() refuses to write while it is false.
  s.portOpen = true;
  showInfo(QStringLiteral("Connecting to COM") + QString::number(port) + QStringLiteral(" ..."));
  vrx1Polling = true;
  VRX1_Reset(0);
  send(0x90, 0x17, 0x00);
  return true;
}

void disconnectPort() {
  State& s = state();
  showInfo(QStringLiteral("Disconnecting..."));
  // After a forced connection there is no port to close, yet polling still has to end.
  if (s.portOpen) dc::cserial_Close(s.port);
  s.portOpen = false;
  showInfo(QStringLiteral("Disconnected"));
  vrx1Polling = false;
}

void forceConnected() {
  vrx1Polling = true;
  showInfo(QStringLiteral("Connection forced."));
}

void VRX1_Reset(int method) {
  static constexpr int kCodes[] = {0x0F, 0x00, 0x01};
  // Keeps the index inside kCodes. The code is sent twice after FF, so method 0 goes out as FF 0F
  // 0F.
  if (method < 0 || method > 2) return;
  send(0xFF, kCodes[method], kCodes[method]);
}

std::vector<int> listedPorts() {
  std::string note;
  std::vector<int> ports = tnv::platform::listSerialPorts(20, {}, &note);
  if (!note.empty()) writeLog(QStringLiteral("Warning: ") + QString::fromStdString(note), true);
  return ports;
}

// Each pass handles the message at the head, finds its end byte and removes everything up to it,
// until fewer than four bytes are left. Those stay in the buffer for the next poll to complete.
void handleData(QByteArray& b) {
  const auto byte = [&b](int i) { return static_cast<std::uint8_t>(b[i]); };
  for (;;) {
    if (b.size() < 4) return;
    int end = -1;
    const int first = byte(0);
    // The unit's identification, which also turns polling on. The long form carries a name between
    // two spaces and 7F; the other is 18 bytes long with FF or 7F as the last.
    if (first == 0xF0 || first == 0xF1) {
      vrx1Polling = true;
      showInfo(QStringLiteral("Connected"));
      const int f = static_cast<int>(b.indexOf("  ", 1));
      if (f >= 0) {
        end = find(b, '\x7F', f);
        if (end >= 0) showInfo(QStringLiteral("Connected to ") + QString::fromLatin1(b.mid(f + 2, end - f - 2)));
      } else if (b.size() < 18) {
        return;  // the 18-byte form waits for the rest
      } else if (byte(17) == 0xFF || byte(17) == 0x7F) {
        end = 17;
      }
    } else if (first == 0x90) {
      noteMessage(byte(1), byte(2));
      end = find(b, '\x7F', 1);
      // FF counts as the end only when no 7F follows in the buffer.
      if (end < 0) end = find(b, '\xFF', 1);
    } else if (first == 0xE0) {
      // The slider is moved only by the exact form E0, 1..4, value, 7F; another E0 message is
      // removed without effect.
      if (byte(3) == 0x7F && byte(1) >= 1 && byte(1) <= 4) sliderMessage(byte(1), byte(2));
      end = find(b, '\x7F', 1);
    }
    // Reached for an unknown head byte or a missing end byte. The whole buffer goes, since nothing
    // in it tells where the next message starts.
    if (end < 0) {
      writeLog(QStringLiteral("Bad data found from KRP-2, resetting buffer"));
      b.clear();
      return;
    }
    b.remove(0, end + 1);
  }
}

void noteDown(int d, int n) {
  if (d < 0 || d > 1 || n < 0 || n >= kSerialButtons) return;
  State& s = state();
  // Recorded before any dispatch, also for buttons passed on to the KRP3: 5, 7 and 10 modify other
  // buttons, and the poll times button 2 from its press.
  s.held[at(n)][at(d)] = true;
  s.pressTime[at(n)][at(d)] = now();
  // Button 11 has a KRP3 number but is kept back, because its press depends on button 7.
  if (kKrp3Button[n] >= 0 && n != 11) {
    frmKRP3::noteDown(d, kKrp3Button[n]);
    return;
  }
  switch (n) {
    case 6: press(kValueCuepoint, QStringLiteral("-1x"), d); break;
    case 8: press(kValueCuepoint, QStringLiteral("+1x"), d); break;
    case 9:
      // One button steps through the loop: the first press sets the in point, the second the out
      // point, and a press during the loop leaves it. Holding button 10 flips SetLoopOut's second
      // argument.
      if (IsLoopActive(d))
        ExitLoop(d);
      else if (players[at(d)].loopInSetByUser)
        SetLoopOut(d, !held(10, d), false, true);
      else
        SetLoopIn(d, false, false);
      break;
    case 11:
      if (held(7, d))
        press(kValueKeyboard, QStringLiteral("plbrowsefolders_select"), d);
      else
        frmKRP3::noteDown(d, 0);
      break;
    case 12:
      if (held(5, d)) {
        int& use = players[at(d)].discMode;
        use = use == 0 ? 1 : 0;  // scratch on or off
        // Uses up the hold, so another toggle needs button 5 pressed again.
        s.held[5][at(d)] = false;
      }
      break;
    default: break;
  }
}

void noteUp(int d, int n) {
  if (d < 0 || d > 1 || n < 0 || n >= kSerialButtons) return;
  state().held[at(n)][at(d)] = false;
  if (kKrp3Button[n] >= 0) {
    frmKRP3::noteUp(d, kKrp3Button[n]);
    return;
  }
  if (n == 6) release(kValueCuepoint, QStringLiteral("-1x"), d);
  if (n == 8) release(kValueCuepoint, QStringLiteral("+1x"), d);
}

void VRX1_DoEvents() {
  State& s = state();
  // Only the reading needs the port; the display updates below run either way and rely on send()
  // to refuse.
  if (s.portOpen) {
    std::uint8_t bytes[kPollBytes + 1];
    const int n = dc::cserial_getCuedMessage(s.port, bytes, kPollBytes);
    if (n > 0) {
      s.received.append(reinterpret_cast<const char*>(bytes), n);
      handleData(s.received);
    }
  }
  const double t = now();
  for (int d = 0; d < 2; ++d) {
    const DeckState& deck = players[at(d)];
    const double position = GetSongPosition(d);
    const bool elapsed = settings.timeDisplayMode[at(d)] == 1;
    VRX1_UpdateElapsedRemainingLed(d, elapsed ? 0 : 1);
    VRX1_UpdateTime(d, roundHalfEven(elapsed ? position : deck.lengthMs - position), false);
    if (deck.lengthMs > 0) VRX1_UpdateProgress(d, position / deck.lengthMs);
    VRX1_UpdatePlayLed(d, getLedState(d, kValuePlay) ? 1 : 0);
    VRX1_UpdateCueLed(d, getLedState(d, kValueCue) ? 1 : 0);
    // Blinks with a 500 ms period, lit in the second half, while discMode is 1.
    VRX1_UpdateContinueLed(d, mod(t, 500) > 250 && deck.discMode == 1 ? 1 : 0);

    // The two track digits show the loop's length in beats while it runs, the beats since the in
    // point while only that is set, and otherwise the deck's number, 1 or 2.
    const bool looping = IsLoopActive(d);
    if (looping) {
      VRX1_UpdateTrack(d, static_cast<int>(roundHalfEven(GetLoopBeats(d))));
    } else if (deck.loopInSetByUser) {
      if (deck.fileSampleRate > 0) {
        DeckEngine& engine = deckEngine();
        const double frames = engine.dsp_asio_getPlayerParameter(d, kPlayerPosition, 0, 0) -
                              engine.dsp_asio_getPlayerParameter(d, kPlayerLoopIn, 0, 0);
        const double bpm = GetBPM(d, true, false);
        // 88,200 frames at 44,100 Hz are 2 s; at 120 BPM a beat lasts 0.5 s, which makes 4 beats.
        // An unknown BPM gives 0 instead of a division by zero.
        double beats = bpm > 0 ? frames / deck.fileSampleRate / (60.0 / bpm) : 0;
        beats = beats < 0.75 ? 0.5 : roundHalfEven(beats);
        VRX1_UpdateTrack(d, static_cast<int>(roundHalfEven(beats)));
      }
    } else {
      VRX1_UpdateTrack(d, d + 1);
    }
    // Steady in a running loop; with only the in point set it blinks, 200 ms on and 200 ms off.
    VRX1_UpdateLoopLed(d, looping || (deck.loopInSetByUser && mod(t, 400) < 200) ? 1 : 0);
    VRX1_UpdatePitch(d, settings.controllerPitchShowsBpm ? GetBPM(d, true, true)
                                                         : deck.jogMode == 0 ? deck.pitch : deck.savedPitch);
    int match = 0;
    if (held(2, d)) {
      // For the first second of the hold the LED is steady. After that each poll sends the pitch
      // reset's release action and the LED blinks, until the button is let go.
      if (t - s.pressTime[2][at(d)] > 1000) {
        release(kValuePitchreset, QString(), d);
        match = mod(t, 500) <= 250 ? 1 : 0;
      } else {
        match = 1;
      }
    }
    VRX1_UpdateMatchLed(d, match);
  }
}

void VRX1_UpdateTime(int d, double ms, bool force) {
  if (d < 0 || d > 1) return;
  State& s = state();
  const double t = now();
  if (refreshDue(timeRefreshedAt[at(d)], t)) force = true;
  const double sixteenth = [&] {
    const double bpm = GetBPM(d, true, true);
    // At 120 BPM this is 125 ms. Without a BPM it is 0, which lifts the limit.
    return bpm > 0 ? 60000.0 / (4 * bpm) : 0.0;
  }();
  if (t - s.timeSentAt[at(d)] < sixteenth && !players[at(d)].paused && !force) return;
  s.timeSentAt[at(d)] = t;
  const auto h = static_cast<long long>(roundHalfEven(std::max(ms, 0.0) / 10));
  // Minutes, seconds and hundredths: 125,430 ms is h = 12543, giving "020543". Minutes wrap at 60.
  const QString text = twoDigits(h / 6000 % 60) + twoDigits(h / 100 % 60) + twoDigits(h % 100);
  QString& cache = s.timeText[at(d)];
  // An asterisk equals no digit, so all six positions count as changed and are sent.
  if (force || cache.isEmpty()) cache = QStringLiteral("******");
  // Compared before the loop, which overwrites cache[3], the last digit of the seconds.
  const bool seconds = text[3] != cache[3];
  for (int k = 0; k < 6; ++k)
    if (text[k] != cache[k] && send(0x90, 16 * d + k + 2, text[k].digitValue())) cache[k] = text[k];
  if (seconds) send(0x90, 16 * d + 11, 0x0D);
}

void VRX1_UpdateTrack(int d, int number) {
  if (d < 0 || d > 1) return;
  QString& cache = state().trackText[at(d)];
  if (cache.size() < 2) cache = QStringLiteral("**");
  // Brings every number into 0..99, negative ones too: -1 shows as 99.
  const QString text = twoDigits(((number % 100) + 100) % 100);
  for (int k = 0; k < 2; ++k)
    if (text[k] != cache[k] && send(0x90, 16 * d + k, text[k].digitValue())) cache[k] = text[k];
}

void VRX1_UpdateProgress(int d, double f) {
  if (d < 0 || d > 1) return;
  static constexpr int kBar[10][2] = {{0x1F, 0x3F}, {0x1F, 0x2F}, {0x1F, 0x27}, {0x1F, 0x23}, {0x1F, 0x21},
                                      {0x1F, 0x20}, {0x07, 0x20}, {0x03, 0x20}, {0x01, 0x20}, {0x00, 0x20}};
  State& s = state();
  // Rows run from 1 to 10: f = 0.33 gives 3.8 and so step 4, while the clamp holds f = 0 at 1 and
  // f = 1 at 10.
  const int step = static_cast<int>(std::clamp(roundHalfEven(f * 10 + 0.5), 1.0, 10.0));
  const double t = now();
  bool due = step != s.progressStep[at(d)];
  if (t - s.progressSentAt >= kProgressResendMs) {
    s.progressSentAt = t;
    due = true;
  }
  if (!due) return;
  const int address = d == 0 ? 0x0F : 0x1F;
  const bool sent = send(0x90, address, kBar[step - 1][0]) && send(0x90, address, kBar[step - 1][1]);
  // 0 is no valid step, so after a failed write the next call finds a difference and sends both
  // halves again.
  s.progressStep[at(d)] = sent ? step : 0;
}

namespace {

// The second byte is the state, 0D lit and 0E dark, and the third the LED's number. The cache
// starts as an empty string, which equals neither state, so the first call sends even a dark LED.
void buttonLed(QString& cache, int on, int address) {
  const QString text = QString::number(on);
  if (text != cache && send(0x90, 0x0E - on, address)) cache = text;
}

}  // namespace

void VRX1_UpdatePlayLed(int d, int on) {
  if (d >= 0 && d <= 1) buttonLed(state().playState[at(d)], on, 4 * d);
}
void VRX1_UpdateCueLed(int d, int on) {
  if (d >= 0 && d <= 1) buttonLed(state().cueState[at(d)], on, 4 * d + 1);
}
void VRX1_UpdateMatchLed(int d, int on) {
  if (d >= 0 && d <= 1) buttonLed(state().matchState[at(d)], on, 4 * d + 2);
}

void VRX1_UpdateLoopLed(int d, int on) {
  if (d < 0 || d > 1) return;
  int& cache = state().loopState[at(d)];
  if (on != cache && send(0x90, 0x0E - on, 8 + 2 * d)) cache = on;
}

void VRX1_UpdateContinueLed(int d, int on) {
  if (d < 0 || d > 1) return;
  int& cache = state().continueState[at(d)];
  // Here the state bytes are 0B lit and 0C dark.
  if (on != cache && send(0x90, 0x0C - on, d == 0 ? 0x05 : 0x15)) cache = on;
}

void VRX1_UpdateElapsedRemainingLed(int d, int remaining) {
  if (d < 0 || d > 1) return;
  State& s = state();
  const double t = now();
  s.elapsedRemainingAt[at(d)] = t;
  QString& cache = s.elapsedRemaining[at(d)];
  if (refreshDue(elapsedRefreshedAt[at(d)], t)) cache.clear();
  const QString text = QString::number(remaining);
  if (text == cache) return;
  // Two indicators share this state, 07 for remaining and 06 for elapsed, plus 16 on deck 1. One
  // is lit and the other darkened, and the cache is set only when both messages went out.
  const int lit = remaining == 1 ? 0x07 : 0x06, dark = remaining == 1 ? 0x06 : 0x07;
  if (send(0x90, 0x0B, lit + 16 * d) && send(0x90, 0x0C, dark + 16 * d)) cache = text;
}

void VRX1_UpdatePitch(int d, double x) {
  if (d < 0 || d > 1) return;
  State& s = state();
  const double t = now();
  s.pitchAt[at(d)] = t;
  QString& cache = s.pitchText[at(d)];
  if (refreshDue(pitchRefreshedAt[at(d)], t)) cache.clear();
  double v = std::fabs(x);
  const bool point = v < 10;
  // Two digits must do: 3.4 is shown as 34 with the point lit, 56 as it is with the point dark.
  if (point)
    v *= 10;
  else if (x > 100)
    v = x - 100;  // a BPM of 128.3 shows 28
  const QString text = twoDigits(static_cast<long long>(roundHalfEven(v)));
  if (text == cache) return;
  // The chain stops at the first failed write and leaves the cache alone, so the next poll repeats
  // the whole group: sign, both digits and point.
  const bool sent = send(0x90, 16 * d + 8, x >= 0 ? 0x0B : 0x0A) && send(0x90, 16 * d + 9, text[0].digitValue()) &&
                    send(0x90, 16 * d + 10, text[1].digitValue()) && send(0x90, point ? 0x0B : 0x0C, 16 * d + 14);
  if (sent) cache = text;
}

}  // namespace turnova::frmVRX1

namespace turnova {

void refreshVrx1TimeDisplay(int deck) {
  // Forcing bypasses the sixteenth-beat limit and resends all six digits as zeros; a later poll
  // brings the real time.
  if (frmVRX1::vrx1Polling) frmVRX1::VRX1_UpdateTime(deck, 0, true);
}

}  // namespace turnova
