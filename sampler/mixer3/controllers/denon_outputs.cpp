// The Denon units' output side: LED banks, the character display with scrolling and temporary
// texts, the time, number and pitch/BPM readouts, the position bar and jog ring, the platter and
// its speed estimate, and the per-frame job with its long presses and the stuck-output watchdog.
// Every value goes out only when it differs from its shadow, and a value is marked sent only
// when the engine queued it, so a refused one goes out again at a later frame.
#include <QLocale>
#include <QTime>

#include <algorithm>
#include <cmath>

#include "controllers/controller_helpers.h"
#include "controllers/controller_ports.h"
#include "controllers/denon.h"
#include "decks/deck_engine.h"
#include "decks/deck_operations.h"
#include "decks/engine_ids.h"
#include "decks/deck_state.h"
#include "shell/exact_time.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "skin/object_ids.h"
#include "skin/skin_numbers.h"
#include "skin/value_engine.h"
#include "skin/value_engine_support.h"
#include "tags/id3v2_tag.h"

namespace turnova::frmDNHC4500 {
namespace {

// Comes to about 0.814 ticks per millisecond. jwcUpdate divides its measured rate by it, so a
// platter speed of 1.0 means normal speed, the same scale as platterSpeedSent.
constexpr double kTicksPerMsAtNormal = 1480.0 / (60000.0 / 33);  // 1480 ticks a turn, 33 turns a minute
// Goes out in place of a negative time field or number, and for the hundreds when there are none.
constexpr int kBlank = 111;

std::size_t at(int v) { return static_cast<std::size_t>(v); }
double now() { return roundHalfEven(exactTimeMs()); }
double round2(double v) { return roundHalfEven(v * 100) / 100; }
Side& sideState(int unit, int deck) { return state().sides[at(unit)][at(deck)]; }
bool mainState(int valueId, const QString& specifier, int deck) {
  return skinGetState(static_cast<ValueId>(valueId), specifier, value_engine::mainSkinWindow(), deck);
}
bool hasTrack(const DeckState& d) { return d.loadedMarker == kLoadedMarker; }
// Stays true on each frame for as long as the note is held past the limit, so a caller that wants
// one action per press has to clear the held flag itself.
bool heldFor(int note, int deck, double ms) {
  const State& s = state();
  return s.held[at(note)][at(deck)] && now() - s.pressTime[at(note)][at(deck)] > ms;
}

// Whole part and hundredths of a readout, as the displays take them.
void readoutParts(double q, int& whole, int& hundredths) {
  // Subtracting 0.499 turns rounding into truncation: 12.34 gives 11.841 and so 12, then 33.501
  // and so 34. With 0.5 a whole 13 would become 12.5, which half-even rounding takes down to 12.
  // The input must already be rounded to hundredths: 12.9995 would come out as 13 and -1.
  whole = static_cast<int>(roundHalfEven(std::abs(q) - 0.499));
  hundredths = static_cast<int>(roundHalfEven((std::abs(q) - whole) * 100 - 0.499));
}

// The number that follows "cd::<drive>:" in an audio-CD name; -1 (blank) when there is none.
int cdTrackNumber(const QString& fileName) {
  // Seven characters are the shortest name with a digit after the prefix: in "cd::D:7" the number
  // starts at index 6. Reading stops at the first non-digit or after four digits.
  if (!fileName.startsWith(QStringLiteral("cd:"), Qt::CaseInsensitive) || fileName.size() < 7) return -1;
  int n = 0;
  int digits = 0;
  for (int i = 6; i < fileName.size() && fileName[i].isDigit() && digits < 4; ++i, ++digits) n = n * 10 + fileName[i].digitValue();
  return digits > 0 ? n : -1;
}

void sendLeds(int unit, int deck) {
  Side& sd = sideState(unit, deck);
  // LED numbers start at 1, so element 0 of the arrays is unused. The comparison comes first in
  // the condition, so an unchanged LED costs no message, and a refused one keeps its old shadow
  // and is tried again.
  for (int led = 1; led <= kBank1; ++led)
    if (sd.ledBank1[at(led)] != sd.ledBank1Sent[at(led)] && sendMidi(unit, deck, sd.ledBank1[at(led)] ? 0x4A : 0x4B, led) == 0)
      sd.ledBank1Sent[at(led)] = sd.ledBank1[at(led)];
  for (int led = 1; led <= kBank2; ++led)
    if (sd.ledBank2[at(led)] != sd.ledBank2Sent[at(led)] && sendMidi(unit, deck, sd.ledBank2[at(led)] ? 0x4D : 0x4E, led) == 0)
      sd.ledBank2Sent[at(led)] = sd.ledBank2[at(led)];
}

void idleTexts(int unit, int deck) {
  if (unit == 1 && deck >= 2) {
    setDisplayText(unit, deck, 0, QStringLiteral("    Deck %1 ").arg(deck + 1), false, 0);
    setDisplayText(unit, deck, 1, QStringLiteral("         "), false, 0);
  } else {
    setDisplayText(unit, deck, 0, QStringLiteral("  Turnova   "), false, 0);
    setDisplayText(unit, deck, 1, QStringLiteral("   v1.0"), false, 0);
  }
}

// One frame of one side. LED states are only written into the Side arrays here and sendLeds
// transmits them afterwards, so a later block may overrule an earlier one; LEDs 30 and 59 of bank
// 1 depend on that. Texts, numbers, time and pitch are handed to their setters at once.
void sideStep(int unit, int deck) {
  State& s = state();
  Side& sd = sideState(unit, deck);
  DeckState& d = players[at(deck)];
  auto& b1 = sd.ledBank1;
  auto& b2 = sd.ledBank2;
  const double t = now();
  const bool hs = modeOf(unit) == kModeHS5500;

  b1[39] = getLedState(deck, kValuePause);
  b1[38] = getLedState(deck, kValueCue);
  const int bar = static_cast<int>(roundHalfEven(skinGetValueRel(kValueTimeelapsed, QString(), deck) * 100));
  // The shadow holds the unclamped percentage while the message carries it limited to 0 to 100, so
  // a value of 103 is sent as 100 and not repeated while it stays 103.
  if (bar != sd.barSent && sendMidi(unit, deck, 0x48, std::clamp(bar, 0, 100)) == 0) sd.barSent = bar;
  setRingLeds(unit, deck);
  b1[2] = t <= s.browseLedUntil[at(deck)];

  // Time display: the track's time, or the clock without a track.
  if (hasTrack(d)) {
    // The choice is stored per side, not per deck, so decks 0 and 2 share one setting and decks 1
    // and 3 the other.
    const bool up = settings.timeDisplayMode[at(deck % 2)] == 1;
    b2[3] = up;
    b2[2] = !up;
    const double ms = roundHalfEven(up ? d.positionMs : d.lengthMs - d.positionMs);
    // A position past the track's length would make the remaining time negative, and
    // setTimeDisplay blanks negative fields; the floor shows zeros instead. 185430 ms splits into
    // 3 minutes, 5 seconds and 43 hundredths.
    const long long tt = std::max(0LL, static_cast<long long>(ms));
    int minutes = static_cast<int>(tt / 60000);
    if (minutes > 100) minutes = 110;
    setTimeDisplay(unit, deck, minutes, static_cast<int>(tt % 60000 / 1000), static_cast<int>(tt % 1000 / 10));
  } else {
    const QTime clock = QTime::currentTime();
    const int hour = QLocale().toString(clock, QLocale::LongFormat).left(2).trimmed().toInt();
    b2[2] = b2[3] = false;
    setTimeDisplay(unit, deck, hour, clock.minute(), clock.second());
  }

  if (!hs && settings.controllerPitchShowsBpm) {
    // In jog modes 1 and 9 the BPM readout is left standing, and the pitch branch below shows
    // savedPitch instead of the current pitch. Since setPitchDisplay also calls updatePlatter,
    // that update is skipped along with the readout here.
    if (d.jogMode != 1 && d.jogMode != 9) setPitchDisplay(unit, deck, GetBPM(deck, false, true), false);
    b2[6] = true;
  } else {
    setPitchDisplay(unit, deck, d.jogMode == 1 || d.jogMode == 9 ? d.savedPitch : d.pitch, true);
    b2[6] = false;
  }

  // Long presses (note 7 resets the pitch, 4 enters browsing, 35/38 switch the display, 5 the range).
  if (heldFor(7, deck, 700)) {
    SetPitch(deck, 2, false, 1000, 0);
    showText(unit, deck, QStringLiteral("Pitch Reset"), QString());
    // Ends the long press, otherwise the pitch would be reset again on each frame until the note
    // is released.
    s.held[7][at(deck)] = false;
  }
  b1[9] = d.syncMaster >= 0;
  if (heldFor(4, deck, 700)) {
    // Mode 2 itself is not saved, so a second long press while already browsing does not overwrite
    // the mode that was in use before.
    if (d.discMode != 2) s.savedJogTouchState[at(deck)] = d.discMode;
    d.discMode = 2;
    showText(unit, deck, QStringLiteral("Jog Mode:"), QStringLiteral("Browse"));
    s.held[4][at(deck)] = false;
  }
  if (heldFor(38, deck, 700) || heldFor(35, deck, 700)) {
    settings.controllerPitchShowsBpm = !settings.controllerPitchShowsBpm;
    showText(unit, deck, QStringLiteral("Display:"),
             settings.controllerPitchShowsBpm ? QStringLiteral("BPM") : QStringLiteral("Pitch"));
    // Both flags are cleared together, so holding the two notes at once toggles the display once
    // and not twice.
    s.held[38][at(deck)] = s.held[35][at(deck)] = false;
  }
  // The held flag is left set on purpose of the timer: each frame pushes the deadline on, so the
  // range stays selected until 3.5 seconds after the last frame that saw the note held.
  if (heldFor(5, deck, 700)) {
    s.knobMode[at(deck)] = 1;
    s.knobModeUntil[at(deck)] = t + 3500;
  }
  const bool tempo = mainState(kValueEffectonoff, QStringLiteral("tempocontrol"), deck);
  b1[8] = tempo;
  b1[7] = !tempo;
  b2[20] = tempo;
  if (hs) {
    const bool lit = d.discMode == 1;
    b1[6] = lit && deck % 2 == 0;
    b1[5] = lit && deck % 2 == 1;
  } else if (d.discMode >= 0 && d.discMode <= 2) {
    // Mode 0 lights LED 5, mode 1 lights LED 6 and mode 2 lights both.
    b1[6] = d.discMode != 0;
    b1[5] = d.discMode != 1;
  }

  // Function keys 1 to 5.
  const int fmode = s.functionMode[at(deck)];
  // For key j, LED 18 + 2j is f and LED 17 + 2j is sl. A held note 57 takes precedence over knob
  // mode 7, and that over the function mode.
  for (int j = 0; j < 5; ++j) {
    bool& f = b1[at(18 + 2 * j)];
    bool& sl = b1[at(17 + 2 * j)];
    // A running light: each key is lit for 200 ms of a second, shifted by 200 ms per key, so key 0
    // shows in 0 to 199 ms, key 1 in 200 to 399 ms and so on. The variant for note 57 uses 220 ms,
    // so neighbours overlap by 20 ms.
    const bool blinkOn = std::fmod(roundHalfEven(t - 200 * j), 1000) < 200;
    if (s.held[57][at(deck)]) {
      // The five keys stand for loops of 1, 2, 4, 8 and 16 beats; the 0.1 tolerance absorbs loop
      // lengths that are not exact multiples of a beat.
      sl = IsLoopActive(deck) && std::abs(GetLoopBeats(deck) - std::pow(2.0, j)) < 0.1;
      f = std::fmod(roundHalfEven(t - 200 * j), 1000) < 220;
    } else if (s.knobMode[at(deck)] == 7) {
      f = j < 3;
      sl = valueEngineSources().activeListNumber() == j + 1;
    } else if (fmode == 1) {
      f = d.hotCues[at(j)] > 0;
      sl = blinkOn;
    } else if (fmode == 2) {
      f = d.storedLoops[at(j)].endMs > 0;
      sl = mainState(kValueLoopRetrieveactive, QString::number(j + 1), deck);
    } else if (fmode == 3) {
      f = d.storedLoops[at(j)].endMs > 0;
      sl = blinkOn;
    } else if (fmode == 0) {
      f = d.hotCues[at(j)] > 0;
      sl = d.cuePointMs > 0 && d.cuePointMs == d.hotCues[at(j)];
    } else {
      f = sl = false;
    }
  }
  b2[32] = s.jogTouched[at(deck)] && d.jogMode == 1;

  // Loops and the number display.
  const bool loop = IsLoopActive(deck);
  b1[36] = b2[26] = false;
  // Sets the plain loop state first; the waiting-loop block below then changes LEDs 22, 24 and 26
  // of bank 2, so it has to come after this.
  b2[24] = b2[22] = b2[28] = b1[62] = loop;
  if (d.loopInSetByUser) {
    // A loop in waiting for its out: the beats played since the in point.
    b1[36] = std::fmod(t, 400) > 200;
    b2[26] = b2[22] = true;
    b2[24] = false;
    const double bpm = GetBPM(deck, false, false);
    // Guards both divisions below. Without a sample rate or a BPM the number display keeps what it
    // last showed.
    if (d.fileSampleRate > 0 && bpm > 0) {
      const double frames = deckEngine().dsp_asio_getPlayerParameter(deck, kParamPosition, 0, 0) -
                            deckEngine().dsp_asio_getPlayerParameter(deck, kParamLoopIn, 0, 0);
      // Frames to seconds to beats: 88200 frames at 44100 Hz are 2 seconds, and at 120 BPM a beat
      // lasts 0.5 seconds, so this gives 4.
      double beats = frames / d.fileSampleRate / (60 / bpm);
      beats = beats >= 0.75 ? roundHalfEven(beats) : 0.5;
      setNumberDisplay(unit, deck, static_cast<int>(roundHalfEven(beats)));
    }
  } else if (loop) {
    setNumberDisplay(unit, deck, static_cast<int>(roundHalfEven(GetLoopBeats(deck))));
  } else if (d.fileName.startsWith(QStringLiteral("cd:"), Qt::CaseInsensitive)) {
    setNumberDisplay(unit, deck, cdTrackNumber(d.fileName));
  } else if (deck >= 2) {
    // Decks 2 and 3 show their number, 3 or 4, for about 2.3 seconds and are blank for the last
    // half second of each 2.8 second cycle.
    setNumberDisplay(unit, deck, std::fmod(t, 2800) > 2299 ? -1 : deck + 1);
  } else {
    setNumberDisplay(unit, deck, -1);
  }
  b1[58] = d.jogMode == 13 && d.dumpStartMs == 0;
  b1[41] = d.jogMode == 13 && d.dumpStartMs != 0;
  b1[40] = d.jogMode == 10 || d.jogMode == 11;
  b2[21] = fmode == 1 || fmode == 3;
  b2[23] = b2[25] = b1[63] = fmode == 2 || fmode == 3;

  const bool knobBlink = std::fmod(t, 500) > 250;
  if (s.knobMode[at(deck)] != 0) {
    b1[30] = knobBlink;
    // The knob mode runs out here, before the effect buttons and display lines read it. Branches
    // further down that want to keep a mode alive push knobModeUntil on in each frame.
    if (t > s.knobModeUntil[at(deck)]) s.knobMode[at(deck)] = 0;
  } else {
    b1[30] = fmode == 1 && !s.paramKnobBrowser && d.selectedHotCue >= 0 && knobBlink;
  }
  b1[59] = false;

  // Effect buttons 1 to 3.
  static const char* const kEffectNames[] = {nullptr, nullptr, nullptr, "filter", "echo", "flanger", "bitcrusher"};
  for (int slot = 0; slot < 3; ++slot) {
    const int mode = s.effectSlots[at(deck)][at(slot)];
    bool& f = b1[at(12 + 2 * slot)];
    // Slots hold a mode number: 2 stands for the brake and reverse group, 3 to 6 index the effect
    // names. With another number f is not assigned and keeps the LED's previous state.
    if (mode == 2) {
      f = mainState(kValuePitchReverse, QString(), deck) || (d.jogMode >= 10 && d.jogMode <= 12);
      // Renewed in each frame, so knob mode 2 does not time out while it sits in one of the deck's
      // slots.
      if (s.knobMode[at(deck)] == mode) s.knobModeUntil[at(deck)] = t + 10000;
    } else if (mode >= 3 && mode <= 6) {
      f = mainState(kValueEffectonoff, QLatin1String(kEffectNames[mode]), deck);
    }
    bool& sl = b1[at(11 + 2 * slot)];
    // Shows which effect the knob controls while that effect is off; on the HS5500 the next line
    // also lights it while the effect is on.
    sl = s.knobMode[at(deck)] == mode && !f;
    if (hs && f) sl = true;
  }

  // Display lines.
  const int kmode = s.knobMode[at(deck)];
  // The first matching branch owns both lines: a held loop note, then the knob mode, then the
  // track's tags, then the idle text. Knob mode 8 has an empty branch, so the lines are not
  // touched at all while it is active.
  if (loop && s.held[57][at(deck)]) {
    setDisplayText(unit, deck, 0, QStringLiteral("Loop Length:"), false, 0);
    setDisplayText(unit, deck, 1, QString::number(GetLoopLength(deck) / 1000, 'f', 2), false, 0);
    b1[30] = knobBlink;
    b1[59] = true;
  } else if (loop && s.held[55][at(deck)]) {
    setDisplayText(unit, deck, 0, QStringLiteral("Loop Start:"), false, 0);
    setDisplayText(unit, deck, 1, QString::number(GetLoopStart(deck) / 1000, 'f', 2), false, 0);
    b1[59] = true;
  } else if (kmode == 1) {
    setDisplayText(unit, deck, 0, QStringLiteral("Pitch Range:"), false, 0);
    setDisplayText(unit, deck, 1, QString::number(d.pitchRange) + QStringLiteral("%"), false, 0);
  } else if (kmode == 2) {
    static const char* const kBrakes[] = {nullptr, "Backspin", "Reverse", "Dump"};
    // Indexes kBrakes, so a positive mode must not exceed 3. Zero has no name of its own and reads
    // Startup on a stopped deck and Brake otherwise.
    const int bm = s.brakeMode[at(deck)];
    b1[30] = knobBlink;
    setDisplayText(unit, deck, 0, QStringLiteral("Effect:"), false, 0);
    setDisplayText(unit, deck, 1,
                   bm > 0 ? QLatin1String(kBrakes[bm])
                          : (IsStopped(deck) == 1 ? QStringLiteral("Startup") : QStringLiteral("Brake")),
                   false, 0);
  } else if (kmode >= 3 && kmode <= 6) {
    static const char* const kTitles[] = {"Filter", "Echo", "Flanger", "Bitcrusher"};
    b1[59] = knobBlink;
    const bool on = mainState(kValueEffectonoff, QLatin1String(kEffectNames[kmode]), deck);
    // An effect that is on keeps its page open; once it is switched off the page closes within 10
    // seconds unless something else renews the deadline.
    if (on) s.knobModeUntil[at(deck)] = t + 10000;
    QString title = QLatin1String(kTitles[kmode - 3]);
    QString line = on ? QStringLiteral("On") : QStringLiteral("Off");
    if (kmode == 4) {
      title = QStringLiteral("Echo (") +
              QString::number(skinGetValue(kValueEffectbpm, QStringLiteral("echo_length"), deck), 'f', 2) +
              QStringLiteral(")");
      if (on)
        line = skinGetValueRel(kValueEffect, QStringLiteral("echo_source"), deck) != 0
                   ? QStringLiteral("On (%1%)").arg(
                         static_cast<int>(roundHalfEven(skinGetValueRel(kValueEffect, QStringLiteral("echo_echo"), deck) * 100)),
                         2, 10, QLatin1Char('0'))
                   : QStringLiteral("On (Loop)");
    }
    setDisplayText(unit, deck, 0, title, false, 0);
    setDisplayText(unit, deck, 1, line, false, 0);
  } else if (kmode == 7) {
    const int list = valueEngineSources().activeListNumber();
    setDisplayText(unit, deck, 0, QStringLiteral("Browser"), false, 0);
    setDisplayText(unit, deck, 1,
                   list == 2 ? QStringLiteral("Files") : list == 3 ? QStringLiteral("Folders") : QStringLiteral("Playlist"),
                   false, 0);
    s.knobModeUntil[at(deck)] = t + 10000;
  } else if (kmode == 8) {
  } else if (d.tag && hasTrack(d)) {
    setDisplayText(unit, deck, 0, QString::fromStdString(d.tag->getFrameID3v2("TIT2")), false, 0);
    setDisplayText(unit, deck, 1, QString::fromStdString(d.tag->getFrameID3v2("TPE1")), false, 0);
  } else {
    idleTexts(unit, deck);
  }
  // Must follow the display branches, which may have set LED 59 in this same frame.
  if (hs && d.sourceKind == kSourceStreamed) b1[59] = false;
  // Looks at the file name every two seconds at most, not on each frame; between checks LEDs 16
  // and 17 keep their state.
  if (t - s.lastFileCheck[at(deck)] >= 2000) {
    s.lastFileCheck[at(deck)] = t;
    const QString lower = d.fileName.toLower();
    const bool lossless = lower.endsWith(QStringLiteral("wav")) || lower.endsWith(QStringLiteral("wave")) ||
                          lower.endsWith(QStringLiteral("flac"));
    b2[16] = !lossless;
    b2[17] = lossless;
  }
}

}  // namespace

// With 20 characters h is 8: steps 0 to 8 start at the step itself, 9 to 13 rest at 8, 14 to 16
// walk back through 7, 6 and 5, and from step 17 the start is 0. If h is 5 or less there is no
// walk back, just the rest and the jump to 0. Texts that fit in 12 characters do not move.
int scrollWindowStart(int step, int length) {
  const int h = length - 12;
  if (h <= 0 || step < 0 || step > 2 * h) return 0;
  return step <= h ? step : step <= h + 5 ? h : std::max(0, 2 * h + 5 - step);
}

// Returns -1 without an open output, so callers that look for 0 leave their shadows unmarked. The
// two sides differ by the deck's parity; the channel base must not exceed 14, or the status byte
// would leave the controller range 0xB0 to 0xBF.
int sendMidi(int unit, int deck, int data1, int data2) {
  void* out = denonMidiOut[at(unit)];
  if (!out) return -1;
  const int status = 0xB0 + state().channelBase[at(unit)] + deck % 2;
  return controllerPorts().sendMidi(out, shortMidi(status, data1, data2));
}

void showText(int unit, int deck, const QString& line0, const QString& line1, double durationMs) {
  setDisplayText(unit, deck, 0, line0, true, durationMs);
  setDisplayText(unit, deck, 1, line1, true, durationMs);
}

// Chooses what the line shows, then sends the characters that differ from charSent. The normal
// text is stored even while a temporary one covers it, so the latest version appears when that
// expires.
void setDisplayText(int unit, int deck, int line, const QString& text, bool temporary, double durationMs) {
  State& s = state();
  Side& sd = sideState(unit, deck);
  const double t = now();
  bool refresh = false;
  // Twice a second the line is compared again even if its text is unchanged; this is how
  // characters refused earlier get another attempt.
  if (t - sd.lastRefresh[at(line)] > 500) {
    sd.lastRefresh[at(line)] = t;
    refresh = true;
  }
  if (temporary) {
    sd.tempText[at(line)] = text;
    sd.tempUntil[at(line)] = roundHalfEven(t + durationMs);
    refresh = true;
  } else if (text != sd.lineText[at(line)]) {
    sd.lineText[at(line)] = text;
    refresh = true;
  }
  QList<uint> shown = sd.lineText[at(line)].toUcs4();
  if (sd.tempUntil[at(line)] > t) {
    shown = sd.tempText[at(line)].toUcs4();
  } else if (sd.tempUntil[at(line)] != 0) {
    // Zero marks that no temporary text is pending, so the forced refresh that brings the normal
    // text back happens once.
    sd.tempUntil[at(line)] = 0;
    refresh = true;
  }
  // The start time belongs to the side, so both of its lines scroll on the same clock. A step is
  // 150 ms and scrolling ends after 300 steps, which is 45 seconds.
  if (sd.scrollStart != 0) {
    const double step = roundHalfEven((t - sd.scrollStart) / 150);
    const int start = scrollWindowStart(static_cast<int>(step), static_cast<int>(shown.size()));
    if (step > 300 || start > 300) sd.scrollStart = 0;
    shown = shown.mid(start);
    refresh = true;
  }
  if (!refresh) return;
  // Cuts a longer text to the display's width and pads a shorter one with spaces, so leftovers of
  // the previous text are overwritten.
  shown.resize(12, u' ');
  int sum = 0;
  for (int position = 1; position <= 12; ++position) {
    int code = toCp1252(static_cast<char32_t>(shown[position - 1]));
    if (code < 0) code = '?';
    int b = s.charMapB[at(code)];
    int a = s.charMapA[at(code)];
    // A character with no map entry has both codes 0, which equals the shadow's initial value and
    // would be skipped as already sent; B = 1 makes it differ.
    if (a == 0 && b == 0) b = 1;
    auto& sent = sd.charSent[at(line)][at(position)];
    if (sent[0] == b && sent[1] == a) continue;
    int c = 13 * line + position;
    if (c >= 6 && c <= 12) ++c;
    sum += sendMidi(unit, deck, c, b);
    sum += sendMidi(unit, deck, c + 0x20, a);
    // The sum runs over the whole call: after one refusal the later positions are not marked
    // either, even if they were queued, and are sent again at a later refresh.
    if (sum == 0) sent = {b, a};
  }
}

void setTimeDisplay(int unit, int deck, int minutes, int seconds, int hundredths) {
  Side& sd = sideState(unit, deck);
  const int fields[3] = {minutes, seconds, hundredths};
  for (int i = 0; i < 3; ++i) {
    const int v = fields[i] < 0 ? kBlank : fields[i];
    // Each field has its own shadow, so running hundredths do not resend the minutes and seconds.
    if (v != sd.timeSent[at(i)] && sendMidi(unit, deck, 0x42 + i, v) == 0) sd.timeSent[at(i)] = v;
  }
}

void setNumberDisplay(int unit, int deck, int number) {
  Side& sd = sideState(unit, deck);
  if (number == sd.numberSent) return;
  int low = kBlank, high = kBlank;
  if (number >= 0) {
    // The last two digits and the hundreds travel separately: 7 sends 7 and a blank, 345 sends 45
    // and 3. The hundreds stop at 9.
    low = number % 100;
    high = std::min(number / 100, 9);
    if (high == 0) high = kBlank;
  }
  // If the first message is refused the second is not tried, and with the shadow unchanged both go
  // out at the next call.
  if (sendMidi(unit, deck, 0x41, low) == 0 && sendMidi(unit, deck, 0x40, high) == 0) sd.numberSent = number;
}

void setPitchDisplay(int unit, int deck, double value, bool isPitch) {
  Side& sd = sideState(unit, deck);
  const DeckState& d = players[at(deck)];
  // Compares at the resolution of the display, so changes below a hundredth send nothing. A change
  // of the paused state passes too, because updatePlatter depends on whether the deck is running.
  if (round2(value) == round2(sd.pitchSent) && d.paused == sd.pausedSent) return;
  updatePlatter(unit, deck);
  double q = value;
  auto& b2 = sd.ledBank2;
  if (std::abs(q) > 1000) {
    q /= 100;
    b2[11] = b2[10] = false;
  } else {
    b2[11] = true;
    b2[10] = false;
    // The readout has two digits before the point, so larger values are scaled and LEDs 10 and 11
    // tell the scale: 128.50 becomes 12.85 with LED 10 lit, and above 1000 both are off.
    if (std::abs(q) > 100) {
      q /= 10;
      b2[11] = false;
      b2[10] = true;
    }
  }
  q = round2(std::clamp(q, -99.99, 99.99));
  int whole = 0, hundredths = 0;
  readoutParts(q, whole, hundredths);
  int sign = 0;
  if (q > 0 && whole > 9)
    sign = isPitch ? 1 : 0;
  else if (q < 0 && (modeOf(unit) == kModeHS5500 || whole > 9))
    sign = 2;
  int failed = 0;
  failed += sendMidi(unit, deck, 0x45, sign);
  // A negative value below 10 carries its sign as 100 added to the whole part: -3.25 sends 103 and
  // 25. From 10 on the sign goes in controller 0x45 instead: -12.50 sends sign 2, then 12 and 50.
  // The HS5500 gets sign 2 for negative values of either size.
  failed += sendMidi(unit, deck, 0x46, whole + (q < 0 && whole < 10 ? 100 : 0));
  failed += sendMidi(unit, deck, 0x47, hundredths);
  readoutParts(round2(d.pitch), whole, hundredths);
  failed += sendMidi(unit, deck, 0x71, whole);
  failed += sendMidi(unit, deck, 0x72, hundredths);
  // BPM is divided by ten to fit the same whole and hundredths pair: 128.5 goes out as 12 and 85.
  // These four messages carry pitch and BPM whichever of them the main readout shows.
  readoutParts(round2(GetBPM(deck, false, true) / 10), whole, hundredths);
  failed += sendMidi(unit, deck, 0x73, whole);
  failed += sendMidi(unit, deck, 0x74, hundredths);
  if (failed == 0) sd.pitchSent = value;
  sd.pausedSent = d.paused;
}

void setRingLeds(int unit, int deck) {
  State& s = state();
  Side& sd = sideState(unit, deck);
  auto& b2 = sd.ledBank2;
  const bool hs = modeOf(unit) == kModeHS5500;
  // The ring is LEDs 34 to 65 of bank 2 and is rebuilt from dark each time; sendLeds compares the
  // finished pattern, so this does not cause flicker.
  for (int i = 0; i < 32; ++i) b2[at(34 + i)] = false;
  const int mode = s.knobMode[at(deck)];
  if (mode >= 3 && mode <= 6) {
    static const char* const kLevels[] = {"filter_position", "echo_echo", "flanger_strength", "bitcrusher_downsample"};
    const double v = skinGetValueRel(kValueEffect, QLatin1String(kLevels[mode - 3]), deck);
    int from = 0, to = 0;
    // The filter is centred at 0.5. Above it the light runs from n to the end: 0.75 gives 15.5,
    // rounded to 16, so 16 to 31. Below it the light runs from 0 to n. The HS5500 lights the
    // single LED n.
    if (mode == 3 && v > 0.5) {
      const int n = static_cast<int>(roundHalfEven((v - 0.5) * 2 * 31));
      from = n;
      to = hs ? n : 31;
    } else {
      const int n = static_cast<int>(roundHalfEven((mode == 3 ? v * 2 : v) * 31));
      from = hs ? n : 0;
      to = n;
    }
    for (int i = std::clamp(from, 0, 31); i <= std::clamp(to, 0, 31); ++i) b2[at(34 + i)] = true;
    b2[30] = true;
    b2[31] = mode == 4 && !mainState(kValueEffect, QStringLiteral("echo_source"), deck);
  } else {
    // One turn of the ring is 1800 ms of track: 6000 ms leaves 600, which is LED 10 of the ring. A
    // position before the start gives a negative remainder, which the clamp below holds at the
    // first LED.
    const double position = std::fmod(roundHalfEven(players[at(deck)].positionMs), 1800);
    const int n = static_cast<int>(roundHalfEven(31.0 / 1800 * position));
    b2[at(34 + std::clamp(n, 0, 31))] = true;
    b2[30] = false;
    b2[31] = true;
  }
}

void updatePlatter(int unit, int deck) {
  if (modeOf(unit) == kModeHC4500 || !denonMidiOut[at(unit)]) return;
  State& s = state();
  Side& sd = sideState(unit, deck);
  const DeckState& d = players[at(deck)];
  double speed = d.pitch;
  if (d.jogMode != 0 && d.jogMode != 10 && d.jogMode != 11 && d.jogMode != 12)
    speed = d.jogMode == 13 ? -200 - 2 * d.savedPitch : d.savedPitch;
  // Speed is a percentage offset from normal, so -100 is standstill and anything lower runs
  // backwards; -200 is normal speed in reverse.
  const bool reverse = speed < -100;
  sendMidi(unit, deck, 0x67, reverse ? 127 : 0);
  // The device takes direction and size apart: an offset of -8 sends 8 on controller 0x69 and
  // records a speed of 0.92, while +5 sends 5 on 0x68 and records 1.05. The recorded speed is what
  // platterFollow measures against.
  const int r = static_cast<int>(std::clamp(roundHalfEven(reverse ? std::abs(speed) - 200 : speed), -70.0, 100.0));
  if ((r >= 0 ? sendMidi(unit, deck, 0x68, r) : sendMidi(unit, deck, 0x69, -r)) == 0)
    sd.platterSpeedSent = (reverse ? -1 : 1) * (r + 100) / 100.0;
  double motor = -1;
  if (IsStopped(deck) == 1 || d.discMode != 1 || d.jogMode == 9) {
    sendMidi(unit, deck, 0x66, 0);
    // Has to come after the speed was recorded above: a platter without its motor is expected to
    // stand still, and platterFollow reads this zero.
    sd.platterSpeedSent = 0;
    motor = 0;
  } else {
    sendMidi(unit, deck, 0x66, 127);
  }
  // Here motor is -1 for running and 0 for stopped. A change starts a 1.3 second pause for the
  // whole unit, so that the platter's run-up or run-down is not taken for a hand on it.
  if (motor != sd.motorOnSent) {
    s.platterSettleUntil[at(unit)] = now() + 1300;
    sd.motorOnSent = motor;
  }
}

// Estimates the platter's speed from the ticks in a sliding time window over a ring buffer. The
// window adapts: steady motion widens it for a calm value, a sudden change narrows it for a quick
// one.
void jwcUpdate(int deck, int ticks, double timeMs) {
  Platter& p = state().platters[at(deck)];
  const int index = p.tickIndex;
  p.tickTimes[at(index)] = timeMs;
  p.tickCounts[at(index)] = ticks;
  p.smoothedTicks = ticks * 0.05 + p.smoothedTicks * 0.95;
  // A count 1.5 or more away from the running average takes 200 ms off the window, a steady one
  // adds 10 ms, so the estimate reacts quickly and settles slowly.
  p.speedWindow += std::abs(ticks - p.smoothedTicks) >= 1.5 ? -200 : 10;
  p.speedWindow = std::clamp(p.speedWindow, 40.0, 1000.0);
  int oldest = -1;
  for (int k = 1; k < kTicks; ++k) {
    const int j = (index - k + kTicks) % kTicks;
    // Walks back from the newest message until one falls outside the window. If not even the
    // previous message is inside, oldest stays -1 and the last speed is kept.
    if (!(timeMs - p.tickTimes[at(j)] < p.speedWindow)) break;
    oldest = j;
  }
  if (oldest >= 0) {
    int sum = 0;
    // Starts after the oldest entry because its ticks were counted before its own time stamp; the
    // span begins at that stamp.
    for (int j = (oldest + 1) % kTicks;; j = (j + 1) % kTicks) {
      sum += p.tickCounts[at(j)];
      if (j == index) break;
    }
    // At least 10 ms: two messages in one millisecond give no rate of their own.
    const double span = std::max(timeMs - p.tickTimes[at(oldest)], 10.0);
    const double rate = sum / span;
    // With 8 ticks every 10 ms the rate is 0.8, which gives 0.983 plus 0.02, or about 1.003. The
    // offset follows the direction of motion.
    p.speed = rate / kTicksPerMsAtNormal + (rate > 0 ? 0.02 : -0.02);
  }
  p.tickIndex = (index + 1) % kTicks;
}

void platterFollow(int unit, int deck, double ticks, double timeMs) {
  State& s = state();
  Platter& p = s.platters[at(deck)];
  Side& sd = sideState(unit, deck);
  DeckState& d = players[at(deck)];
  p.pos += ticks * 1480 / (60000.0 / 33);
  const double diff = std::abs(p.speed - sd.platterSpeedSent);
  // A short window gives a rougher estimate and so a wider tolerance: 0.08 at 1000 ms, up to 0.56
  // at 40 ms.
  const double tolerance = ((1000 / p.speedWindow - 1) / 4 + 1) * 0.08;
  const double t = now();
  if (diff <= tolerance) {
    // The platter runs at the speed it was told, so no hand is on it: following ends, and mode 13
    // stays on without an offset.
    if (d.jogMode == 3) SetJogMode(deck, 0, 0, 0);
    if (d.jogMode == 13) SetJogMode(deck, 13, 0, 0);
    return;
  }
  if (t <= s.platterSettleUntil[at(unit)]) return;
  if (sd.platterSpeedSent == 0 || sd.motorOnSent == 0) {
    // The platter should stand still but moves, so it is being turned by hand. The mode is checked
    // again afterwards because the jog value may be changed only once mode 9 is really in force.
    if (d.jogMode != 9) SetJogMode(deck, 9, 1.0, 1);
    if (d.jogMode == 9) {
      d.jogEventTime = t;
      d.jogValue -= static_cast<float>(ticks * settings.jogScratchSensitivity / 4);
    }
    return;
  }
  if (d.jogMode == 13) return SetJogMode(deck, 13, (p.speed - sd.platterSpeedSent) * 100, 0);
  if (d.jogMode != 0 && d.jogMode != 3) return;
  // After half a second without following, the platter's own position count is stale and restarts
  // from the song position, so an old difference does not enter the correction.
  if (t - p.posAt > 500 && d.jogMode == 0) {
    p.pos = GetSongPosition(deck);
    p.correction = 0;
  }
  // A smoothed pull towards the platter's position: a constant difference of 10 gives 1, then 1.8,
  // and settles at 5, half the difference.
  p.correction = (p.pos - GetSongPosition(deck)) * 0.2 / 2 + p.correction * 0.8;
  p.posAt = t;
  (void)timeMs;
  SetJogMode(deck, 3, (p.speed - sd.platterSpeedSent) * 100 + p.correction, 0);
}

void updateLeds() {
  if (!dnhc4500Connected) return;
  // Input is drained before the frame so that the sides are drawn from current held notes and
  // modes, and once more after the sending.
  handleCuedMessages();
  State& s = state();
  const double stuck = controllerPorts().stuckTimeMs();
  // The flag keeps a lasting blockage from writing a line to the log on each frame.
  if (stuck > 1000 && !s.stuckReported) {
    writeLog(QStringLiteral("HC-4500 got stuck for ") + QString::number(static_cast<long long>(stuck)) +
                 QStringLiteral(" ms"),
             true);
    s.stuckReported = true;
  }
  for (int unit = 0; unit < kUnits; ++unit) {
    if (!denonMidiOut[at(unit)]) continue;
    for (int side = 0; side < 2; ++side) {
      const int deck = deckOf(unit, side);
      // Must run before sendLeds, which sends the states computed here; LEDs rewritten several
      // times within the step go out with their final state alone.
      sideStep(unit, deck);
      sendLeds(unit, deck);
    }
  }
  handleCuedMessages();
}

// Sends both banks without looking at the shadows, 256 messages per open unit, and so also
// corrects a device whose lights do not match them.
void refreshAllLeds() {
  for (int unit = 0; unit < kUnits; ++unit) {
    if (!denonMidiOut[at(unit)]) continue;
    for (int side = 0; side < 2; ++side) {
      const int deck = deckOf(unit, side);
      Side& sd = sideState(unit, deck);
      for (int led = 1; led <= kBank1; ++led)
        if (sendMidi(unit, deck, sd.ledBank1[at(led)] ? 0x4A : 0x4B, led) == 0) sd.ledBank1Sent[at(led)] = sd.ledBank1[at(led)];
      for (int led = 1; led <= kBank2; ++led) {
        if (sendMidi(unit, deck, sd.ledBank2[at(led)] ? 0x4D : 0x4E, led) == 0) sd.ledBank2Sent[at(led)] = sd.ledBank2[at(led)];
      }
    }
  }
}

void clearAll() {
  for (int unit = 0; unit < kUnits; ++unit) {
    if (!denonMidiOut[at(unit)]) continue;
    // Goes through all four decks, not just the pair the unit serves, since each has a Side of its
    // own; sendMidi maps them onto the unit's two channels by parity.
    for (int deck = 0; deck < kDecks; ++deck) {
      Side& sd = sideState(unit, deck);
      sd.ledBank1.fill(false);
      sd.ledBank2.fill(false);
      setTimeDisplay(unit, deck, -1, -1, -1);
      setPitchDisplay(unit, deck, 0, false);
      setDisplayText(unit, deck, 0, QString(), false, 0);
      setDisplayText(unit, deck, 1, QString(), false, 0);
      setNumberDisplay(unit, deck, -1);
    }
  }
  refreshAllLeds();
}

// Makes the text and pitch shadows disagree with the device so the next calls send again. LED,
// time and number shadows are not touched; for the LEDs refreshAllLeds does that job.
void resetShadows() {
  for (auto& unit : state().sides)
    for (Side& sd : unit) {
      sd.pitchSent = -1;
      sd.lineText = {};
      sd.lastRefresh = {};  // the lines are written again at their next call
      for (auto& line : sd.charSent)
        for (auto& c : line) c = {-1, -1};
    }
}

}  // namespace turnova::frmDNHC4500
