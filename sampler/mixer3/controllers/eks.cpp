// The EKS units: connect and disconnect, the poll of every unit, the button map and the wheel.
#include "controllers/eks.h"

#include <QWidget>

#include <cmath>

#include "bindings/key_bindings.h"
#include "controllers/controllers.h"
#include "controls/custom_list_box.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "library/playlist_window.h"
#include "shell/exact_time.h"
#include "shell/exit_helpers.h"
#include "shell/settings.h"
#include "skin/object_ids.h"
#include "skin/skin_actions.h"
#include "skin/value_engine.h"

namespace turnova::frmHID {
namespace {

// Made by the first call of state() and dropped by unload(); code that must not create it tests
// this pointer directly.
std::unique_ptr<State> windowState;

std::size_t at(int v) { return static_cast<std::size_t>(v); }

// A seek by whole bars of the deck's tempo, at most `ms` long; a track under 15 s loads its
// neighbour instead.
void barSeek(int deck, double ms, int direction) {
  if (GetSongLength(deck) < 15000) {
    LoadNeighbourSong(deck, direction);
    return;
  }
  const double bpm = GetBPM(deck, true, false);
  if (bpm <= 0) return;
  // At 128 BPM a bar is 1875 ms, so 10000 ms holds 5 whole bars and the seek is 9375 ms. Below 24
  // BPM a bar is longer than that and the 10-second seek moves nothing.
  const double bar = 4 * 60000.0 / bpm;
  SetSongPosition(deck, GetSongPosition(deck) + direction * std::floor(ms / bar) * bar);
}

void nextActiveList() {
  int& nb = frmPlaylist::ActiveListBoxNb;
  nb = nb + 1 > 3 ? 1 : nb + 1;
  // The order of these checks lets one hidden list pass on to the next: from 1, with 2 hidden, the
  // result is 3. The chain ends without looping, even with no list visible.
  if (nb == 1 && !frmPlaylist::LB1().isVisible()) nb = 2;
  if (nb == 2 && !frmPlaylist::LB2().isVisible()) nb = 3;
  if (nb == 3 && !frmPlaylist::LB3().isVisible()) nb = 1;
}

void loadSelected(int deck) {
  const int nb = frmPlaylist::ActiveListBoxNb;
  if (nb == 1 || nb == 2) {
    CustomListBox& list = nb == 1 ? frmPlaylist::LB1() : frmPlaylist::LB2();
    const int row = list.getSelectedItem();
    if (row < 0) return;
    const QString file = list.GetItemByColumnName(row, QStringLiteral("FileName"));
    if (file.isEmpty()) return;
    players[at(deck)].fileName = file;
    LoadSong(deck);
  } else if (nb == 3) {
    const int row = frmPlaylist::LB3().getSelectedItem();
    if (row >= 0) frmPlaylist::ChangeDirectory(frmPlaylist::LB3().GetItemByColumnNr(row, 0), 0);
  }
}

void buttonPressed(HIDHandler& unit, int button, int deck) {
  DeckState& d = players[at(deck)];
  switch (button) {
    case 0: skinPressButton(0, kValueVolumeCue, QString(), deck); break;
    case 1:
      if (d.discMode != 2) {
        d.discMode = 2;
        if (QWidget* w = frmPlaylist::LB1().window()) w->activateWindow();
      } else {
        d.discMode = 0;
        focusWindows(-1);
      }
      break;
    case 6:
      // Swaps 0 and 1; browsing (2) is left alone, as the subtraction would give -1.
      if (d.discMode == 0 || d.discMode == 1) d.discMode = 1 - d.discMode;
      break;
    case 7: d.pitchSliderRelative = !d.pitchSliderRelative; break;
    case 8: CyclePitchRange(deck, false); break;
    // Touching the wheel counts as a movement of 0, so the deck can enter its jog mode before the
    // wheel turns. The release is handled in buttonReleased.
    case 9: WheelMove(deck, 0, true, unit.isButtonDown(16)); break;
    case 10:
      if (d.discMode == 2) nextActiveList();
      break;
    case 11:
      if (IsLoopActive(deck)) SetLoopBeats(deck, GetLoopBeats(deck) * 2, -1);
      break;
    case 12: barSeek(deck, 10000, -1); break;
    case 13: barSeek(deck, 30000, 1); break;
    case 14:
      if (d.discMode == 2) loadSelected(deck);
      break;
    case 15:
      if (IsLoopActive(deck)) SetLoopBeats(deck, GetLoopBeats(deck) / 2, -1);
      break;
    case 16: SetLoopIn(deck, false, false); break;
    case 17: SetLoopOut(deck, false, false, true); break;
    case 18:
      if (IsLoopActive(deck)) {
        ExitLoop(deck);
      } else {
        SetLoopBeats(deck, 4, -1);
        StartLoop(deck, false);
      }
      break;
    case 19: Keyb_RunCommand(deck, QStringLiteral("ud_pitch_reversed"), QStringLiteral("0"), 0); break;
    case 20:
      // IsStopped has to be asked before SetPause toggles the deck, because it chooses between the
      // start-up and the brake speed.
      skinSetValue(IsStopped(deck) != 0 ? kValuePitchstartupspeed : kValuePitchbrakespeed, QStringLiteral("temporary"),
                   3000, deck);
      SetPause(deck, -1);
      break;
    case 21: StopSong(deck, true); break;
    case 22: SetPause(deck, -1); break;
    default: break;
  }
}

void buttonReleased(int button, int deck) {
  switch (button) {
    case 9:
      // Jog mode 1 is the one held by touch; the other modes are not ended by letting go.
      if (players[at(deck)].jogMode == 1) SetJogMode(deck, 0, 0.0, 0);
      break;
    case 19: Keyb_RunCommand(deck, QStringLiteral("ud_pitch_reversed"), QStringLiteral("0"), 1); break;
    case 21: CueRelease(deck); break;
    default: break;
  }
}

void pollUnit(HIDHandler& unit) {
  // Taken before Update replaces it: the relative pitch needs the old position, and -1 marks a
  // slider that has not reported yet.
  const int before = unit.sliderValue();
  unit.Update();
  const int deck = unit.playerA;  // an ABCD choice counts from the next poll
  if (unit.buttonDown()) {
    // Buttons that arrive in one poll act in this order, with -1 standing for the group 2 to 5.
    // Button 1 comes before 10 and 14, so those already see the browse mode it has just switched.
    static constexpr int kOrder[] = {0, 1, -1, 6, 7, 8, 9, 11, 12, 13, 10, 14, 15, 16, 17, 18, 19, 20, 21, 22};
    for (int button : kOrder) {
      if (button >= 0) {
        if (unit.buttonDownEvent(button)) buttonPressed(unit, button, deck);
        continue;
      }
      int chosen = -1;  // buttons 2 to 5 together: the highest wins
      // The loop does not stop at the first hit, because asking for an event also takes it; one
      // left behind would act in a later poll.
      for (int n = 0; n < 4; ++n)
        if (unit.buttonDownEvent(2 + n)) chosen = n;
      if (chosen < 0) continue;
      if (settings.eksAbcdAction == 0)
        unit.playerA = chosen;
      else
        skinPressButton(0, kValueCuepoint, QString::number(chosen + 1), deck);
    }
  }
  if (unit.buttonUp())
    for (int button : {9, 19, 21})
      if (unit.buttonUpEvent(button)) buttonReleased(button, deck);
  if (unit.wheelMoved()) WheelMove(deck, unit.wheelMovement() * 50.0, unit.isButtonDown(9), unit.isButtonDown(16));
  // The first slider event after a connect only sets where the slider is.
  if (unit.sliderMoved() && before >= 0) {
    DeckState& d = players[at(deck)];
    // With a range of 8, the absolute slider gives +8 at 0 and -8 at 65535. In relative mode a
    // move from 0 to 20000 lowers the pitch by 20000 / 65535 x 16, about 4.88, from wherever it
    // stood.
    const double v = unit.sliderValue();
    const double wanted = d.pitchSliderRelative ? d.pitch + (before - v) / 65535.0 * 2 * d.pitchRange
                                                : (0.5 - v / 65535.0) * 2 * d.pitchRange;
    // During a jog the wanted pitch goes to savedPitch and SetPitch is not called.
    if (d.jogMode == 0) {
      d.controllerPitch = static_cast<float>(1 - 2 * v / 65535.0);
      SetPitch(deck, 3, false, 0, wanted);
    } else {
      d.savedPitch = static_cast<float>(wanted);
    }
  }
}

}  // namespace

State& state() {
  if (!windowState) windowState = std::make_unique<State>();
  return *windowState;
}

void unload() {
  // Checked first because XP10_Disconnect calls state(), which would create a new state just to
  // drop it.
  if (windowState) XP10_Disconnect();
  windowState.reset();
}

void XP10_Connect() {
  State& s = state();
  for (int n = 0; n < kUnits; ++n) {
    auto& slot = s.units[at(n)];
    if (slot) slot->Disconnect();
    slot = std::make_unique<HIDHandler>();
    slot->Connect(1, n);
    // Connecting puts the slider mode back to the setting, undoing what button 7 toggled. A slot
    // without a device is emptied, so polls skip it.
    if (slot->Connected)
      players[at(n)].pitchSliderRelative = settings.relativePitchSlider;
    else
      slot.reset();
  }
  XP10_Connected();
}

void XP10_Disconnect() {
  // The handlers stay in their slots until the next XP10_Connect replaces them or unload() drops
  // them.
  for (auto& unit : state().units)
    if (unit) unit->Disconnect();
  eksConnected = false;
}

// Loop moving comes first, then browsing, and both return before the jog state is touched. What
// remains depends on whether the deck plays, and the event that enters a jog mode does not add its
// own amount.
void WheelMove(int deck, double amount, bool touch, bool loopInHeld) {
  DeckState& p = players[at(deck)];
  const double d = touch ? 10 : 40;
  if (loopInHeld) {
    // The size is passed as a negative number and the direction separately. One wheel count is an
    // amount of 50: it gives 2.5 untouched and 10 touched.
    MoveLoop(deck, static_cast<float>(-(2 * std::fabs(amount) / d)), amount <= 0);
    return;
  }
  if (p.discMode == 2) {
    // The fraction is kept: a slow wheel still gets there.
    p.browseAccumulator += amount / (10 * d);
    CustomListBox* list = frmPlaylist::activeListBox();
    // Loops because a fast turn can be worth several rows. An untouched count adds 50 / 400 =
    // 0.125, so the 41st brings 5.125, steps one row and leaves 0.125. Without a list the sum is
    // still drained.
    while (p.browseAccumulator < -5) {
      p.browseAccumulator += 5;
      if (list) list->scrollUp();
    }
    while (p.browseAccumulator > 5) {
      p.browseAccumulator -= 5;
      if (list) list->scrollDown();
    }
    return;
  }
  const double now = exactTimeMs();
  if (IsStopped(deck) == 0) {
    if (p.jogMode == 9) {
      p.jogEventTime = now;
      p.jogValue -= static_cast<float>(amount / 60);
    } else if (touch && p.discMode == 1) {
      p.jogEventTime = now;
      if (p.jogMode == 0 || p.jogMode == 6)
        SetJogMode(deck, 1, 1.0, 1);
      else
        p.jogValue -= static_cast<float>(amount / 60);
    } else if (p.jogMode == 1 && !touch) {
      SetJogMode(deck, 0, 0.0, 0);
    } else if (p.jogMode == 0 || p.jogMode == 6 || p.jogMode == 7) {
      // Mode 6 averages the old value with three times the amount: from 0, steady amounts of 50
      // give 75, 112.5 and so on towards 150. Mode 7 just has its event time renewed.
      p.jogEventTime = now;
      if (p.jogMode == 0)
        SetJogMode(deck, 6, 0.0, 0);
      else if (p.jogMode == 6)
        p.jogValue = static_cast<float>((p.jogValue + 3 * amount) / 2);
    }
    return;
  }
  // On a stopped deck a turn enters mode 9 with or without touch, except that a leftover mode 1
  // without touch first goes back to 0.
  if (p.jogMode == 1 && !touch)
    SetJogMode(deck, 0, 0.0, 0);
  else if (p.jogMode == 9) {
    p.jogEventTime = now;
    p.jogValue -= static_cast<float>(amount / 60);
  } else
    SetJogMode(deck, 9, 1.0, 1);
}

bool XP10_Connected() {
  bool any = false;
  // Reads windowState rather than state(), so asking about the connection creates nothing.
  if (windowState)
    for (const auto& unit : windowState->units)
      if (unit && unit->Connected) any = true;
  eksConnected = any;
  return any;
}

void XP10_Update() {
  for (auto& unit : state().units)
    if (unit) pollUnit(*unit);
  // Update can drop a unit on a read error, so the flag is worked out again after polling.
  XP10_Connected();
}

}  // namespace turnova::frmHID
