// The CDMP700: the device list, connect and disconnect, the report decoding, the button and
// control maps, and the LED, readout and display reports.
#include "controllers/cdmp700.h"

#include <QTime>

#include <algorithm>
#include <cmath>
#include <memory>

#include "controllers/controller_helpers.h"
#include "controllers/hid_model_window.h"
#include "shell/switches.h"
#include "controls/custom_list_box.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "library/playlist_window.h"
#include "shell/app_globals.h"
#include "shell/exact_time.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/text_utils.h"
#include "skin/object_ids.h"
#include "skin/skin_actions.h"
#include "skin/skin_numbers.h"
#include "skin/value_engine.h"
#include "skin/value_engine_support.h"
#include "tags/id3v2_tag.h"

namespace turnova::frmCDMP700 {
namespace {

std::unique_ptr<State> windowState;
HidModelWindow* theWindow = nullptr;

constexpr int kDeck = 0;
constexpr int kGroupA[] = {30, 20, 15, 14, 13, 12, 11, 10, 9, 8};
constexpr int kGroupB[] = {21, 22, 29, 28, 27, 19, 23, 24, 25, 26};
constexpr int kGroupC[] = {18, 17, 16, 6, 5, 4, 3, 2, 1, 0};
constexpr int kGroupCReleaseOrder[] = {18, 17, 16, 6, 5, 4, 3, 2, 0, 1};

std::size_t at(int v) { return static_cast<std::size_t>(v); }
double now() { return roundHalfEven(exactTimeMs()); }

// Kind 1 stores one byte, kind 2 a 16-bit value with the low byte first: 1284 at index 17 puts 4
// in byte 17 and 5 in byte 18. Values are clamped to the field and lose their fraction; an index
// outside the buffer is ignored.
void setValue(std::span<std::uint8_t> buffer, bool& changed, int kind, int index, double value) {
  const auto put = [&](int i, int byte) {
    if (i < 0 || at(i) >= buffer.size() || buffer[at(i)] == byte) return;
    buffer[at(i)] = static_cast<std::uint8_t>(byte);
    changed = true;
  };
  if (kind == 1) {
    put(index, static_cast<int>(std::clamp(value, 0.0, 255.0)));
  } else if (kind == 2) {
    const int v = static_cast<int>(std::clamp(value, 0.0, 65535.0));
    put(index + 1, v / 256);
    put(index, v % 256);
  }
}

// Writes a report when it differs from what the unit last took; the copy follows a write that
// went out, so a refused one is tried again.
void sendIfChanged(std::array<std::uint8_t, kReportBytes>& wanted, std::array<std::uint8_t, kReportBytes>& sent) {
  if (!cdmpConnected || wanted == sent) return;
  if (connection().send(wanted)) sent = wanted;
}

// A new nonzero value presses its button without releasing the one before; only 0 releases, and
// then the whole group. So 10 followed by 9 in the third group leaves buttons 0 and 1 both held
// until a 0 arrives. Values above 10 do nothing.
void group(int value, const int (&buttons)[10], const int (&releaseOrder)[10]) {
  if (value >= 1 && value <= 10)
    buttonPress(0, buttons[value - 1]);
  else if (value == 0)
    for (int b : releaseOrder) buttonRelease(0, b);
}

QString seekSpecifier(bool press) {
  return QString::number(settings.controllerSeekMode) + (press ? QStringLiteral(" | 2") : QStringLiteral(" | 1"));
}

// With less than 15 seconds of track the buttons change song instead of seeking: 13 loads the
// next, 14 the previous. buttonRelease sends the seek's release in either case.
void seekOrLoad(int button) {
  if (GetSongLength(kDeck) < 15000)
    LoadNeighbourSong(kDeck, button == 13 ? 1 : -1);
  else
    skinPressButton(0, button == 13 ? kValueSeekfwd : kValueSeekbck, seekSpecifier(true), kDeck);
}

bool trackLoaded(const DeckState& d) { return d.loadedMarker == kLoadedMarker; }

void jog(double counter, double last) {
  DeckState& d = players[kDeck];
  // A jump between the low and high ends of the counter is taken as a short step across the wrap:
  // from 585 to 3, last becomes -3 and the step is 6 counts, a delta of 24.
  if (counter < 100 && last > 400)
    last -= kJogWrap;
  else if (counter > 400 && last < 100)
    last += kJogWrap;
  const double delta = (counter - last) * 4;
  State& s = state();
  if (s.held[27]) {
    // The amount passed is never positive; the direction travels in the flag. Deltas of 24 and -24
    // both pass -24, with false and true.
    MoveLoop(kDeck, static_cast<float>(delta > 0 ? -delta : delta), delta <= 0);
  } else if (s.held[28]) {
    ChangeLoopLength(kDeck, static_cast<float>(delta > 0 ? -delta : delta), delta <= 0);
  } else if (d.discMode == 2) {
    CustomListBox* list = frmPlaylist::activeListBox();
    // Steps add up until they pass 70, and the rest is kept: three steps of 24 make 72, which
    // calls scrollDown once and leaves 2. With no active list the sum is still drained.
    d.jogStepAccum += delta;
    while (d.jogStepAccum < -70) {
      d.jogStepAccum += 70;
      if (list) list->scrollUp();
    }
    while (d.jogStepAccum > 70) {
      d.jogStepAccum -= 70;
      if (list) list->scrollDown();
    }
  } else if (IsStopped(kDeck) == 1) {
    SetJogMode(kDeck, 9, 1.0, 1);
  } else {
    const double t = now();
    d.jogEventTime = t;
    if (d.discMode != 1 && d.jogMode != 9) {
      const double speed = getJogSpeed(kDeck, static_cast<float>(delta), t);
      SetJogMode(kDeck, 3, speed * 2 * settings.jogSensitivity, static_cast<int>(roundHalfEven(t + 100)));
      UpdateJog(kDeck, 20);
    } else if (d.jogMode == 0) {
      // Reached only in disc mode 1 with no jog mode running: this step just starts mode 1 and its
      // own delta is dropped; later steps move jogValue below.
      SetJogMode(kDeck, 1, 1.0, 1);
    } else {
      d.jogValue = static_cast<float>(d.jogValue - delta * settings.jogScratchSensitivity / 4);
    }
  }
}

void pitchControl(double previous, double value) {
  DeckState& d = players[kDeck];
  if (settings.controllerPitchAsVolume) {
    d.volume = static_cast<float>(value);
    ApplyVolumes(kDeck);
    return;
  }
  // While the jog mode is not 0, the slider works on savedPitch, both for the comparison here and
  // for the result below, and leaves the current pitch alone.
  const double current = d.jogMode == 0 ? d.pitch : d.savedPitch;
  double wanted = 0;
  if (settings.relativePitchSlider) {
    wanted = (previous - value) * d.pitchRange * 2 + current;
  } else {
    wanted = (0.5 - value) * 2 * d.pitchRange;
    const double a = std::round(d.controllerPitch * d.pitchRange * 1000) / 1000;
    const double c = std::round(current * 1000) / 1000;
    // The slider takes hold only when its move from the last position, a, to the wanted one
    // reaches or crosses the current pitch, or lands within 1.5% of the range from it. With range
    // 8 and pitch 4, a move from +8 to -2 is taken; one from -2 to -1 is not, and the pitch stays
    // 4.
    const bool pickedUp = (wanted >= current && a <= c) || (wanted <= current && a >= c) ||
                          std::fabs(wanted - current) <= d.pitchRange * 0.015;
    if (!pickedUp) wanted = current;
  }
  // Stored even when the request was ignored, and only after the comparison, which needs the
  // previous position; this is how a later move can be seen crossing the pitch.
  d.controllerPitch = static_cast<float>((0.5 - value) * 2);
  if (d.jogMode == 0)
    SetPitch(kDeck, 3, false, 0, wanted);
  else
    d.savedPitch = static_cast<float>(wanted);
}

}  // namespace

State& state() {
  if (!windowState) windowState = std::make_unique<State>();
  return *windowState;
}
bool loaded() { return windowState != nullptr; }
void unload() {
  // Disconnect comes first because its blanking text goes through state(); after the reset that
  // call would make a new State.
  if (cdmpConnected) Disconnect();
  windowState.reset();
  connection().chooseDevice(QString());
}

HidConnection& connection() {
  static HidConnection c;
  return c;
}

void Connect() {
  if (cdmpConnected) Disconnect();
  if (!connection().openChosen(kLayout, kDefaultVendorId, kDefaultProductId, &handleCuedMessages)) return;
  std::array<std::uint8_t, kReportBytes> start{};
  start[1] = 0x45;
  start[2] = 0x43;
  for (int i = 1; i <= 0x1C; ++i) start[at(2 + i)] = static_cast<std::uint8_t>(i);
  start[31] = 0x02;
  start[32] = 0x29;
  connection().send(start);
  cdmpConnected = true;
}

void Disconnect() {
  if (!cdmpConnected) return;
  connection().closeBlanking([] {
    showDisplayText(0, 0, QString(), false);
    showDisplayText(0, 1, QString(), false);
  });
  // Cleared last, since sendIfChanged refuses every report once the flag is false and the blank
  // lines could not be written.
  cdmpConnected = false;
}

void handleCuedMessages() {
  if (!cdmpConnected) return;
  connection().drain([](std::span<const std::uint8_t> report) { decodeReport(report); });
}

void decodeReport(std::span<const std::uint8_t> r) {
  // Byte 0 is the report id, so the signature sits at 1 and 2. The size test must stay first: it
  // guards every index read below.
  if (r.size() < static_cast<std::size_t>(kReportBytes) || r[1] != 0x4D || r[2] != 0x50 || r[31] != 0) return;
  // Buttons are decoded before the controls, so the jog step at the end already sees a loop button
  // or a touch from this same report.
  group(r[3], kGroupA, kGroupA);
  group(r[4], kGroupB, kGroupB);
  group(r[5], kGroupC, kGroupCReleaseOrder);
  if (r[6] == 1)
    buttonPress(0, 7);
  else
    buttonRelease(0, 7);
  if (r[7] == 1)
    buttonPress(0, 31);
  else
    buttonRelease(0, 31);
  // Controls arrive high byte first as 0 to 511 and become 0 to 1: bytes 1 and 63 are 319, about
  // 0.62.
  for (int c = 0; c < 3; ++c) controlChange(0, c, (r[at(16 + 2 * c)] * 256 + r[at(17 + 2 * c)]) / 511.0);
  controlChange(0, 4, (r[8] & 0x7F) * 256 + r[9]);
}

// Reports carry the state of the buttons, not events, so held makes a button that is kept down act
// once even while other bytes change.
void buttonPress(int, int button) {
  State& s = state();
  if (button < 0 || button >= kButtons || s.held[at(button)]) return;
  s.held[at(button)] = true;
  DeckState& d = players[kDeck];
  switch (button) {
    case 0: SetPause(kDeck, -1); break;
    case 1: StopSong(kDeck, true); break;
    case 2: SetSongPosition(kDeck, 0); break;
    case 3: d.discMode = d.discMode == 1 ? 0 : 1; break;
    case 4: skinPressButton(0, kValuePitchReverse, QString(), kDeck); break;
    case 8: SetJogMode(kDeck, settings.constantPitchBend ? 3 : 5, settings.constantPitchBend ? 2.0 : 1.5, 0); break;
    case 9: SetJogMode(kDeck, settings.constantPitchBend ? 3 : 5, settings.constantPitchBend ? -2.0 : -1.5, 0); break;
    case 10:
      CyclePitchRange(kDeck, false);
      showDisplayText(0, 0, QStringLiteral("Pitch Range:"), true);
      showDisplayText(0, 1, QString::number(d.pitchRange) + QStringLiteral("%"), true);
      break;
    case 12: skinPressButton(0, kValueEffectonoff, QStringLiteral("tempocontrol"), kDeck); break;
    case 13:
    case 14: seekOrLoad(button); break;
    case 16: d.cueRecordMode = !d.cueRecordMode; break;
    case 17: case 18: case 19:
      skinPressButton(0, kValueCuepoint, QString::number(button - 16), kDeck);
      break;
    case 23:
      settings.timeDisplayMode[kDeck] = settings.timeDisplayMode[kDeck] == 1 ? 0 : 1;
      showDisplayText(0, 0, QStringLiteral("Song Length:"), true);
      showDisplayText(0, 1, formatTime(d.lengthMs / 1000, false, QStringLiteral("00")), true);
      break;
    case 27: SetLoopIn(kDeck, false, false); break;
    case 28: SetLoopOut(kDeck, true, true, true); break;
    case 31:
      // A touch starts scratching; the counter's baseline stays, so no jog step comes of it.
      if (d.jogMode == 0) SetJogMode(kDeck, 1, 1.0, 1);
      break;
    default: break;
  }
}

void buttonRelease(int, int button) {
  State& s = state();
  if (button < 0 || button >= kButtons || !s.held[at(button)]) return;
  s.held[at(button)] = false;
  switch (button) {
    case 1: CueRelease(kDeck); break;
    case 8:
    case 9: SetJogMode(kDeck, 5, 0.0, 0); break;
    case 13: skinPressButton(-1, kValueSeekfwd, seekSpecifier(false), kDeck); break;
    case 14: skinPressButton(-1, kValueSeekbck, seekSpecifier(false), kDeck); break;
    case 31: SetJogMode(kDeck, 0, 0.0, 0); break;
    default: break;
  }
}

// A value equal to the stored one does nothing, so a control that first reports 0 stays silent.
// Control 1 is only remembered.
void controlChange(int, int control, double value) {
  if (control < 0 || control > 4) return;
  State& s = state();
  double& last = s.lastControl[at(control)];
  if (value == last) return;
  const double previous = last;
  switch (control) {
    case 2:
      if (value < 0.05) value = 0;
      skinSetValueRel(kValuePitchbrakespeed, QString(), value, kDeck);
      break;
    case 0:
      // Small values count as 0, so 15 of 511 (0.03) asks for the full upward pitch when the
      // slider is absolute; lastControl then keeps the 0 as well.
      if (value < 0.05) value = 0;
      skinSetValueRel(kValuePitchstartupspeed, QString(), value, kDeck);
      pitchControl(previous, value);
      break;
    case 4: jog(value, previous); break;
    default: break;
  }
  last = value;
}

void showDisplayText(int, int line, const QString& text, bool force) {
  if (line < 0 || line > 1) return;
  State& s = state();
  const double t = now();
  // One forced line starts the hold for both lines. The stamp begins far in the past, so the first
  // plain text is not held back.
  if (force)
    s.lastForcedText = t;
  else if (t - s.lastForcedText < 3000)
    return;
  const QString shown = text.left(14).leftJustified(14, QLatin1Char(' '));
  bool changed = false;
  for (int i = 1; i <= 14; ++i) setValue(s.display, changed, 1, 3 + line * 14 + i, toCp1252(shown[i - 1]));
  s.display[1] = 0x37;
  s.display[2] = 0x53;
  s.display[3] = 0x41;
  sendIfChanged(s.display, s.displaySent);
}

void updateLeds() {
  if (!cdmpConnected) return;
  State& s = state();
  const DeckState& d = players[kDeck];
  const double t = now();
  const bool loaded = trackLoaded(d);
  const std::span<std::uint8_t> leds(s.leds);
  bool changed = false;
  // Bit n is bit n % 8 of byte n / 8, so 76 is bit 4 of byte 9. New numbers must stay clear of the
  // bytes that setValue fills below, 14 to 18 and 25.
  const auto bit = [&](int n, bool lit) { setReportBit(leds, n, changed, lit); };
  bit(32, getLedState(kDeck, kValuePitchReverse));
  bit(33, d.discMode == 1);
  bit(34, getLedState(kDeck, kValueCue));
  bit(35, getLedState(kDeck, kValuePlay));
  bit(41, d.cueRecordMode);
  for (int k = 0; k < 3; ++k) bit(42 + k, d.cuePointMs > 0 && d.cuePointMs == d.hotCues[at(k)]);
  CSkinWindow& main = value_engine::mainSkinWindow();
  bit(48, skinGetState(kValueEffectonoff, QStringLiteral("tempocontrol"), main, kDeck));
  bit(49, true);
  bit(54, IsLoopActive(kDeck));
  bit(55, d.loopInSetByUser);
  bit(60, loaded && settings.timeDisplayMode[kDeck] == 1);
  bit(61, loaded && settings.timeDisplayMode[kDeck] == 0);
  bit(66, getLedState(kDeck, kValueCue));
  const bool playing = skinGetState(kValuePlay, QString(), main, kDeck);
  bit(68, !playing);
  bit(69, playing);
  const bool clockLeds = loaded || std::fmod(t, 1000) < 500;
  bit(76, clockLeds);
  bit(77, clockLeds);
  bit(78, true);
  bit(224, true);
  bit(225, true);
  setValue(leds, changed, 1, 25, roundHalfEven(skinGetValueRel(kValueTimeelapsed, QString(), kDeck) * 80 + 128));
  setValue(leds, changed, 2, 17, roundHalfEven(GetBPM(kDeck, true, true) * 10));
  int a = 0, b = 0, c = 0;
  if (loaded) {
    const double position = GetSongPosition(kDeck);
    const double ms = std::max(0.0, settings.timeDisplayMode[kDeck] == 1 ? position : d.lengthMs - position);
    // Rounded once before the split so that the parts agree: 83456 ms gives 1 minute, 23 seconds
    // and 45 hundredths, and 59999.6 ms gives a full minute.
    const auto whole = static_cast<long long>(roundHalfEven(ms));
    a = static_cast<int>(whole / 60000);
    b = static_cast<int>(whole % 60000 / 1000);
    c = static_cast<int>(whole % 1000 / 10);
  } else {
    const QString clock = getTimeText();
    a = clock.left(2).toInt();
    b = clock.mid(3, 2).toInt();
    c = QTime::currentTime().second();
  }
  setValue(leds, changed, 1, 14, a);
  setValue(leds, changed, 1, 15, b);
  setValue(leds, changed, 1, 16, c);
  if (d.tag && loaded) {
    showDisplayText(0, 0, QString::fromStdString(d.tag->getFrameID3v2("TIT2")), false);
    showDisplayText(0, 1, QString::fromStdString(d.tag->getFrameID3v2("TPE1")), false);
  } else {
    showDisplayText(0, 0, QStringLiteral("    Turnova   "), false);
    showDisplayText(0, 1, QStringLiteral("     v%1.%2").arg(programVersion.major).arg(programVersion.minor), false);
  }
  s.leds[1] = 0x45;
  s.leds[2] = 0x43;
  s.leds[3] = 0x41;
  sendIfChanged(s.leds, s.ledsSent);
}

HidModelWindow& window() {
  if (!theWindow)
    theWindow = new HidModelWindow({"CDMP700", &cdmpConnected, &useCDMP700, &connection, &Connect, &Disconnect, &unloadWindow, nullptr});
  return *theWindow;
}

void unloadWindow() {
  unloadControllerWindow(theWindow);
  unload();
}

}  // namespace turnova::frmCDMP700
