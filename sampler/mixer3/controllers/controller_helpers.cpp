/*
 * Turns wheel ticks, buttons and knob positions into deck, list and effect actions, and turns deck
 * state back into LED messages. A wheel move enters through jogMove, which first feeds the deck's
 * tracker and then lets the deck's disc mode decide between stepping a list, seeking by beats,
 * bending and scratching. The tracker keeps the smoothed rate and the current burst between calls,
 * so the result of a move depends on the moves before it. In the other direction midiUpdate asks
 * getLedState about each bound LED and sends a message only when the answer differs from the one
 * last sent.
 */
#include "controllers/controller_helpers.h"

#include <QComboBox>
#include <QWidget>

#include <cmath>
#include <exception>

#include "bindings/action_map.h"
#include "bindings/midi_bindings.h"
#include "bindings/midi_dispatch.h"
#include "controllers/controller_ports.h"
#include "controllers/controllers.h"
#include "decks/deck_engine.h"
#include "decks/deck_modes.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "decks/engine_ids.h"
#include "library/playlist_window.h"
#include "sampler/sample_slot.h"
#include "shell/error_report.h"
#include "shell/exact_time.h"
#include "shell/main_loop.h"
#include "shell/program_state.h"
#include "shell/settings.h"
#include "shell/shell_windows.h"
#include "skin/object_ids.h"
#include "skin/skin.h"
#include "skin/skin_actions.h"
#include "skin/skin_numbers.h"
#include "skin/value_engine.h"
#include "skin/value_engine_support.h"

namespace turnova {
namespace {

// Length of both rings in a tracker. The look-back of 59 entries in trackJogTicks stays below it,
// so it can't wrap round to the entry just written.
constexpr int kRing = 61;
constexpr double kBurstMs = 400;
constexpr int kStepTicks = 70;

struct TickEntry {
  double time = 0;
  int ticks = 0;
};

// One deck's wheel history, in three independent groups: the burst fields belong to jogMove, the
// tick ring with rate and speed to trackJogTicks, and speedTimes with direction to getJogSpeed.
struct JogTracker {
  double burstStart = 0;
  double burstTicks = 0;
  std::array<TickEntry, kRing> ticks{};
  int tickWrite = 0;
  double rate = 0;
  double speed = 0;
  std::array<double, kRing> speedTimes{};
  int speedWrite = 0;
  int direction = 0;
};

std::array<JogTracker, 4> trackers;

bool validDeck(int deck) { return deck >= 0 && deck < 4; }
// The % operator keeps the sign of its left side, so -1 must be lifted before it can be an index:
// ring(-1) is 60 and ring(61) is 0.
int ring(int i) { return ((i % kRing) + kRing) % kRing; }

// Steps the playlist window's active list one row; nothing while no list is active.
void stepActiveList(bool down) {
  CustomListBox* list = frmPlaylist::activeListBox();
  if (!list) return;
  if (down)
    list->scrollDown();
  else
    list->scrollUp();
}

// Forward ticks lower jogValue: 8 ticks at a scratch sensitivity of 1 take 2 off it.
void scratchStep(DeckState& d, double ticks) {
  d.jogValue = static_cast<float>(d.jogValue - ticks * settings.jogScratchSensitivity / 4);
}

}  // namespace

double jogSpeedOf(int deck) { return validDeck(deck) ? trackers[static_cast<std::size_t>(deck)].speed : 0.0; }

void resetJogState() {
  trackers = {};
  lastJogTicks = {};
}

void trackJogTicks(int deck, int ticks, double time) {
  if (!validDeck(deck)) return;
  JogTracker& t = trackers[static_cast<std::size_t>(deck)];
  // As the rule stands: a tick within 500 ms of the last restarts the smoothing.
  if (time - t.ticks[static_cast<std::size_t>(ring(t.tickWrite - 1))].time < 500) t.speed = 0;
  t.ticks[static_cast<std::size_t>(t.tickWrite)] = {time, ticks};
  int oldest = -1;
  // Walks back from the previous entry and stops at the first one too old. Entries younger than 50
  // ms count, and the latest three count up to 500 ms, so that a slowly turned wheel still has a
  // window to measure.
  for (int back = 1; back <= 59; ++back) {
    const TickEntry& e = t.ticks[static_cast<std::size_t>(ring(t.tickWrite - back))];
    const double age = time - e.time;
    if (!(age < 50 || (back <= 3 && age < 500))) break;
    oldest = back;
  }
  // The oldest entry only marks where the window starts; its own ticks came before that span and
  // stay out of the sum. With 2 ticks each at 1000, 1020 and 1040 ms, the last call adds 4 ticks
  // over 40 ms, a rate of 0.1.
  const double start = oldest < 0 ? time : t.ticks[static_cast<std::size_t>(ring(t.tickWrite - oldest))].time;
  if (time > start) {
    double sum = 0;
    for (int back = oldest - 1; back >= 0; --back) sum += t.ticks[static_cast<std::size_t>(ring(t.tickWrite - back))].ticks;
    // The 10 ms floor keeps messages that arrive almost together from giving a huge rate. When no
    // time has passed at all, the division is skipped and the former rate stands.
    t.rate = sum / std::max(time - start, 10.0);
  }
  t.speed = t.rate * 0.15 + t.speed * 0.85;
  t.tickWrite = (t.tickWrite + 1) % kRing;
}

// Gives signed ticks per millisecond from the time stamps of single ticks, apart from the smoothed
// speed that trackJogTicks keeps. A negative time means now.
float getJogSpeed(int deck, float ticks, double time) {
  if (!validDeck(deck)) return 0;
  if (time < 0) time = exactTimeMs();
  JogTracker& t = trackers[static_cast<std::size_t>(deck)];
  const int whole = static_cast<int>(roundHalfEven(ticks));
  // A reversal wipes the stamps, so ticks of the old direction can't add to the speed of the new
  // one.
  if ((ticks > 0 && t.direction <= 0) || (ticks < 0 && t.direction >= 0)) {
    t.direction = whole;
    t.speedTimes.fill(0);
  }
  // Each whole tick gets a stamp of its own, so counting stamps later is the same as counting
  // ticks.
  for (int i = 0; i < std::abs(whole); ++i) {
    t.speedWrite = (t.speedWrite + 1) % kRing;
    t.speedTimes[static_cast<std::size_t>(t.speedWrite)] = time;
  }
  const float sign = ticks > 0 ? 1.0f : (ticks < 0 ? -1.0f : 0.0f);
  // Runs from the oldest stamp (i = 1) to the newest (i = 61), so the first one younger than 50 ms
  // has 62 - i stamps from itself to the end. Three ticks at 1000 ms and three at 1030 stop at i =
  // 56: 6 ticks over 30 ms, or 0.2.
  for (int i = 1; i <= kRing; ++i) {
    const double at = t.speedTimes[static_cast<std::size_t>(ring(t.speedWrite + i))];
    if (time - at < 50) return static_cast<float>(sign * (62 - i) / std::max(time - at, 10.0));
  }
  // Reached when no stamp is younger than 50 ms, as after a move that rounds to zero ticks; only
  // the direction is left to report.
  return sign;
}

// The caller's time goes to the rate tracker alone; bursts and event times use the clock read
// here, so a driver's own time stamps don't shift them. A negative time means now.
void jogMove(int deck, double ticks, bool touch, double time, double bendFactor) {
  if (!validDeck(deck)) return;
  const double now = exactTimeMs();
  if (time < 0) time = now;
  JogTracker& t = trackers[static_cast<std::size_t>(deck)];
  trackJogTicks(deck, static_cast<int>(roundHalfEven(ticks)), time);
  lastJogTicks[static_cast<std::size_t>(deck)] = ticks;
  // The window is counted from the burst's first move, not from the latest one, so even an
  // unbroken turn starts a new count after 400 ms. The sum is signed: 15 ticks forward and 15 back
  // cancel out.
  if (now - t.burstStart > kBurstMs) {
    t.burstStart = now;
    t.burstTicks = 0;
  }
  t.burstTicks += ticks;
  DeckState& d = players[static_cast<std::size_t>(deck)];
  const double burst = std::abs(t.burstTicks);
  switch (d.discMode) {
    case 2:
      // The remainder is kept for the next move, so slow turning adds up to a row as well. Exactly
      // 70 ticks do not step yet.
      d.jogStepAccum += ticks;
      while (d.jogStepAccum < -kStepTicks) {
        d.jogStepAccum += kStepTicks;
        stepActiveList(false);
      }
      while (d.jogStepAccum > kStepTicks) {
        d.jogStepAccum -= kStepTicks;
        stepActiveList(true);
      }
      break;
    case 3: {
      d.jogStepAccum += ticks;
      // At 120 bpm a beat is 500 ms. Position is read again for every step below, so several steps
      // in one move add up.
      const double beat = 60000.0 / GetBPM(deck, true, true);
      while (d.jogStepAccum > kStepTicks) {
        d.jogStepAccum -= kStepTicks;
        const double to = GetSongPosition(deck) + beat;
        // The 70 ticks are spent even when the target is refused, so pushing against the end
        // leaves no store of steps to work off later.
        if (to < d.lengthMs) SetSongPosition(deck, to);
      }
      while (d.jogStepAccum < -kStepTicks) {
        d.jogStepAccum += kStepTicks;
        const double to = GetSongPosition(deck) - beat;
        if (to > -1000) SetSongPosition(deck, to);
      }
      break;
    }
    case 0:
      if (IsStopped(deck) == 1) {
        // Up to 20 ticks on a stopped deck are taken as a nudge and do nothing. Beyond that, the
        // two Zorb cue modes move the position, and the others go over to scratching from
        // standstill.
        if (burst <= 20) break;
        const int cueMode = settings.cueMode;
        if (cueMode != kCueModeZorbA && cueMode != kCueModeZorbB) {
          SetJogMode(deck, kJogScratchFromStandstill, 1.0, 1);
          break;
        }
        // Setting the play state needs a stronger turn than moving the position: from 21 ticks in
        // the burst the position moves, from 41 the state is set too, if the deck has been started
        // since its stop.
        if (burst > 40 && d.startedSinceStop)
          deckEngine().dsp_asio_setPlayerParameter(deck, kParamPlayState, cueMode == kCueModeZorbA ? 2 : 3, 0, 0);
        SetSongPosition(deck, GetSongPosition(deck) + ticks * settings.jogSensitivity);
        break;
      }
      d.jogEventTime = now;
      if (d.jogMode == kJogScratchFromStandstill) {
        scratchStep(d, ticks);
      } else if (burst > 20 || d.jogMode == kJogFixedOffset) {
        // The last argument is the clock reading 100 ms ahead, and each further tick sends a later
        // one. Once this mode is on, the burst threshold no longer applies, so a bend goes on
        // through slow ticks and new burst windows.
        SetJogMode(deck, kJogFixedOffset, t.speed * 2 * settings.jogSensitivity * bendFactor,
                   static_cast<int>(roundHalfEven(now + 100)));
        UpdateJog(deck, 20);
        // The window messages are not pumped here: this may run inside a queue drain.
      }
      break;
    case 1:
      // Unlike in disc mode 0, the first tick on a stopped deck already starts the scratch,
      // without a burst threshold.
      if (IsStopped(deck) == 1) {
        SetJogMode(deck, kJogScratchFromStandstill, 1.0, 1);
        break;
      }
      d.jogEventTime = now;
      if (d.jogMode == kJogOff) {
        // With touch reported, ticks don't start a scratch by themselves; without it, more than 20
        // in a burst do.
        if (burst > 20 && !touch) SetJogMode(deck, kJogScratchAutoRelease, 1.0, 1);
      } else {
        scratchStep(d, ticks);
      }
      break;
    default: break;
  }
}

// A release sends a timed bend of zero whichever setting is on, so it doesn't depend on the
// setting being the same as at the press.
void pitchBendButton(int deck, bool up, bool pressed) {
  if (!validDeck(deck)) return;
  if (!pressed)
    SetJogMode(deck, kJogTimedBend, 0.0, 0);
  else if (settings.constantPitchBend)
    SetJogMode(deck, kJogFixedOffset, up ? 2.0 : -2.0, 0);
  else
    SetJogMode(deck, kJogTimedBend, up ? 1.5 : -1.5, 0);
}

bool getLedState(int player, int valueId, const QString& specifier) {
  const double now = roundHalfEven(exactTimeMs());
  // Blinking comes from the clock alone, with no stored phase, so LEDs with the same period blink
  // together.
  const auto mod = [now](double m) { return std::fmod(now, m); };
  if (valueId == 122 || valueId == 123) {
    if (IsStopped(player) == 1) {
      const int cueMode = settings.cueMode;
      const bool started = validDeck(player) && players[static_cast<std::size_t>(player)].startedSinceStop;
      // On a stopped deck the play LED blinks half a second on and half off in the two Zorb cue
      // modes, once the deck has been started since its stop; otherwise it is dark.
      return (cueMode == kCueModeZorbA || cueMode == kCueModeZorbB) && started && mod(1000) < 500;
    }
    const double remaining = GetSongLength(player) - GetSongPosition(player);
    // The tests run from the shortest time left upwards, so the first that holds sets the rhythm.
    // Between 30 and 60 seconds the LED is dark for about the first 800 ms of every 5 seconds.
    if (remaining < 10000) return mod(400) > 200;
    if (remaining < 30000) return mod(1000) > 500;
    if (remaining < 60000) return mod(5000) > 800;
    return true;
  }
  if (valueId == 124) {
    if (!validDeck(player)) return false;
    // Both sides are rounded, as exact equality of fractional positions would hardly ever hold:
    // 1234.4 matches a cue at 1234.0.
    return roundHalfEven(GetSongPosition(player)) == roundHalfEven(players[static_cast<std::size_t>(player)].cuePointMs);
  }
  return skinGetState(valueId, specifier, value_engine::mainSkinWindow(), player);
}

void midiUpdate() {
  try {
    handleCuedMidiMessages();
    // Index 0 of the device list is passed over, and the action map below is likewise read from 1.
    for (std::size_t i = 1; i < settings.midiDevices.size(); ++i) {
      const MidiDeviceEntry& device = settings.midiDevices[i];
      if (!device.connected || !device.outHandle) continue;
      for (int n = 1; n <= actionMapCount(); ++n) {
        ActionMapEntry& e = actionMap[static_cast<std::size_t>(n)];
        if (e.inputKind != 1 || e.port != device.port || e.objType != 2) continue;
        // A negative player follows the active deck, so switching decks can change this LED
        // without any change on either deck.
        const int player = e.player < 0 ? activeDeck : e.player;
        const bool lit = getLedState(player, e.objValue, e.objValSpecifier);
        // The remembered state is 1 for dark and 2 for lit. An entry holding neither gets a
        // message on its first round, even if the LED is to be dark.
        const int want = lit ? 2 : 1;
        if (e.ledState == want) continue;
        controllerPorts().sendMidi(device.outHandle,
                                   shortMidi(e.midiCommand * 16 + e.midiChannel - 1, e.controller, lit ? 127 : 0));
        // Stored only after the send, so if that throws, the LED is tried again in a later round.
        e.ledState = want;
      }
    }
  } catch (const std::exception& error) {
    reportError(QString::fromStdString(error.what()), QStringLiteral("midiUpdate"));
  }
}

void setAmpFromKnob(int deck, double v) {
  if (!validDeck(deck)) return;
  // Two straight lines meeting at the middle: 0 gives 0.125, 0.5 gives 1 and 1 gives 4. The result
  // scales the deck's gain factor only while replay gain is applied and the factor isn't near
  // zero.
  const double factor = v < 0.5 ? 0.125 + v * 2 * 0.875 : 1 + (v - 0.5) * 6;
  const DeckState& d = players[static_cast<std::size_t>(deck)];
  const double base = d.gainFactor < 0.001 || !d.replayGainApplied ? 1.0 : d.gainFactor;
  skinSetValue(64, QStringLiteral("amp_set"), base * factor, deck);
}

float getLoopLengthFromKnob(float v) {
  static constexpr float kLengths[] = {1.0f / 32, 1.0f / 16, 1.0f / 8, 0.25f, 0.5f, 0.75f, 1, 2, 4, 8};
  // Ten lengths over the knob's travel, so v times 9 is the index: 0 gives 1/32, 1 gives 8, and an
  // index outside the table gives 0.
  const int n = static_cast<int>(roundHalfEven(static_cast<double>(v) * 9));
  return n >= 0 && n <= 9 ? kLengths[n] : 0.0f;
}

bool isReportBitSet(std::span<const std::uint8_t> report, int bit) {
  if (bit < 0 || static_cast<std::size_t>(bit / 8) >= report.size()) return false;
  return (report[static_cast<std::size_t>(bit / 8)] >> (bit % 8)) & 1;
}

// The flag is only raised, never cleared, so one flag can gather the changes of many calls before
// a report is sent. The caller resets it.
void setReportBit(std::span<std::uint8_t> report, int bit, bool& changed, bool value) {
  if (bit < 0 || static_cast<std::size_t>(bit / 8) >= report.size()) return;
  if (isReportBitSet(report, bit) == value) return;
  // Flipping is enough, since the bit is known here to differ from the wanted value.
  report[static_cast<std::size_t>(bit / 8)] ^= static_cast<std::uint8_t>(1u << (bit % 8));
  changed = true;
}

bool fillMidiDeviceCombo(QComboBox* combo, bool addEmpty, const QString& testName, const QString& wantedName,
                         QString& chosen) {
  if (combo) {
    combo->clear();
    if (addEmpty) combo->addItem(QString());
  }
  bool found = false;
  // The first empty name ends the list; 256 is the upper limit if none comes.
  for (int i = 0; i < 256; ++i) {
    QString name = controllerPorts().midiInName(i);
    if (name.isEmpty()) break;
    if (combo) {
      // Numbering needs the combo to spot a repeat, so without one the comparisons below see bare
      // names only.
      if (combo->findText(name, Qt::MatchExactly) >= 0)
        name = QStringLiteral("%1 - ").arg(i, 2, 10, QLatin1Char('0')) + name;
      combo->addItem(name);
    }
    // The first name with USB in it fills an empty choice, but a later exact match with wantedName
    // still replaces it.
    if (chosen.isEmpty() && name.contains(QStringLiteral("USB"))) chosen = name;
    if (name == wantedName) chosen = name;
    if (name == testName) found = true;
  }
  return found;
}

bool midiInDeviceExists(const QString& name) {
  for (int i = 0; i < 256; ++i) {
    const QString n = controllerPorts().midiInName(i);
    if (n.isEmpty()) return false;
    if (n == name) return true;
  }
  return false;
}

int toCp1252(char32_t character) {
  // 0x80..0x9F are Windows-1252's own; the rest of the first 256 codes are Latin-1's.
  static constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                         0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  // Input codes 0x80 to 0x9F are control characters in Unicode, so they go to the table search and
  // end as -1. The euro sign, 0x20AC, is found at index 0 and gives 0x80.
  if (character < 0x80 || (character >= 0xA0 && character <= 0xFF)) return static_cast<int>(character);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] != 0 && kHigh[i] == character) return 0x80 + i;
  return -1;
}

int getEffectPanelIndex(const QString& name) {
  const QString n = name.toLower();
  if (n == u"flanger") return kPanelFlanger;
  if (n == u"echo") return kPanelEcho;
  if (n == u"bitcrusher") return kPanelBitcrusher;
  if (n == u"third deck") return kPanelThirdDeck;
  if (n == u"custom") return kPanelCustom;
  if (n == u"sampler") {
    // The sampler is started on the first request for its panel. The flag is set after the call,
    // so a start that throws is tried again next time.
    static bool samplerStarted = false;
    if (!samplerStarted) initSampler();
    samplerStarted = true;
    return kPanelSampler;
  }
  return kPanelFilter;
}

// Knob 1 at 0.25 gives strength 0.5 and mode 0; at 0.75 it gives strength 1 and mode 0.3, and at
// full turn the mode reaches 0.6.
void setFlangerKnob(int deck, bool knob1, double v) {
  const auto set = [deck](const char* name, double value) {
    skinSetValueRel(kValueEffect, QLatin1String(name), value, deck);
  };
  if (!knob1) {
    set("flanger_position", v);
  } else if (v < 0.5) {
    set("flanger_strength", 2 * v);
    set("flanger_mode", 0);
  } else {
    set("flanger_strength", 1);
    set("flanger_mode", (v - 0.5) * 1.2);
  }
}

void setFXTab(int instance, const QString& name) {
  QWidget* fx0 = fxForm(0);
  QWidget* fx1 = fxForm(1);
  // A single effect window on screen shows the panel whichever side asked.
  if (fx0 && fx1 && fx0->isVisible() && !fx1->isVisible()) instance = 0;
  if (!appSkin || appSkin->fx.getNbTabGroups() < 1) return;
  CSkinWindow& window = appSkin->fx;
  const auto& group = window.getTabGroup(1);
  if (group && instance >= 0 && instance < CSkinTabGroup::kInstances) {
    // Tabs and their objects count from 1. The first tab of that name wins, whatever its case, and
    // its on-load objects run for this instance if they have a state for it.
    for (int t = 1; t <= group->getNbTabs(); ++t) {
      const auto& tab = group->getTab(t);
      if (!tab || tab->name.compare(name, Qt::CaseInsensitive) != 0) continue;
      group->setCurTab(instance, t);
      for (int o = 1; o <= tab->getNbObjs(); ++o) {
        const auto& obj = tab->getObj(o);
        if (obj && obj->objtype == kTypeOnLoad && instance < obj->getNbStateInfos())
          skinObjectAction(*obj, 0, 0, 1, 0, false, window, instance);
      }
      break;
    }
  }
  // A due time in the past makes the full redraw due at once. This also happens when no tab has
  // the name, but not when there is no skin.
  nextFullRedraw = exactTimeMs() - 2000.0;
}

}  // namespace turnova
