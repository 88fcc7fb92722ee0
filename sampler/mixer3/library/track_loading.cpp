// Putting a track onto a deck or into a sample slot from a list row, another deck or a slot.
// A playing deck is only replaced after the stop question (unless the DJ switched it off).
// User-interface thread only.
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <stdexcept>

#include "decks/deck_engine.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "effects/deck_effects.h"
#include "library/playlist_window.h"
#include "platform/forms/prompter.h"
#include "sampler/sample_slot.h"
#include "sampler/sampler_engine.h"
#include "tags/id3v2_tag.h"
#include "shell/settings.h"
#include "shell/shell_windows.h"
#include "skin/skin.h"
#include "skin/skin_tab.h"
#include "skin/skin_window.h"

namespace turnova::frmPlaylist {
namespace {

namespace pf = tnv::platform;
namespace sp = slot_parameter;

bool validDeck(int d) { return d >= 0 && d < 4; }
bool validSlot(int s) { return s >= 0 && s < kSampleSlots; }
DeckState& deckRecord(int deck) { return players[static_cast<std::size_t>(deck)]; }

// Whether the deck may be replaced: asks when it plays a track and the warning is on.
bool mayReplace(int deck) {
  const DeckState& d = deckRecord(deck);
  if (d.fileName.isEmpty() || d.lengthMs <= 1.0 || d.paused || settings.disableLoadWarning) return true;
  return pf::prompter().message("Are you sure you want to stop the current song?", "Stop Current Song?",
                                pf::PromptButtons::YesNo, pf::PromptIcon::Warning) == pf::PromptAnswer::Yes;
}

// The first selected row's file of a list (empty when none is selected).
QString selectedFile(CustomListBox& list) {
  const int row = list.getSelectedItem(1);
  return row < 1 ? QString() : list.GetItemByColumnName(row, QStringLiteral("FileName"));
}

void copyDeckParameter(int from, int to, int id) {
  DeckEngine& e = deckEngine();
  e.dsp_asio_setPlayerParameter(to, id, e.dsp_asio_getPlayerParameter(from, id, 0, 0), 0, 0);
}

// The "Loop" effect's parameters of a deck: 0 its length, 1 whether it is on.
float& loopEffectValue(int deck, int parameter) {
  return deckEffect(deck, kEffectLoop).paramValue[static_cast<std::size_t>(parameter)];
}

// A slot's source range in beats: frames over the frames of one beat at the slot's file rate and
// BPM; 0 when the rate is 0 or the slot knows no BPM (getBPM would stand in its floor of 6).
float slotLoopBeats(CSample& slot) {
  const double rate = slot.getparameter(sp::kSampleRate, 0);
  const bool knownBpm = slot.tag().getBPM() > 0 || samplerEngine().sampler_GetBPMParameter(slot.slotNumber(), 0) > 0;
  const double bpm = slot.getBPM(false);
  if (!(rate > 0.0) || !knownBpm || !(bpm > 0.0)) return 0.0f;
  return static_cast<float>((slot.srcLoopEnd - slot.srcLoopStart) / (rate * 60.0 / bpm));
}

bool extraDeckWindowsPlaced = false;

// The third and fourth decks' windows appear on the first load into one of them: where the skin
// starts them, else at the bottom right of the screen above the deck's effect window.
void placeExtraDeckWindow(int deck) {
  extraDeckWindowsPlaced = true;
  if (!appSkin) return;
  RedrawDeck(deck, false);
  if (deck >= deckForms.size() || !deckForms[deck]) return;
  QWidget* window = deckForms[deck];
  std::int32_t x = 0, y = 0;
  appSkin->player.getStartPos(deck, x, y);
  const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  const QSize area = injectedScreen.isValid() ? injectedScreen : screen ? screen->size() : QSize(1024, 768);
  const QWidget* fx = fxForm(deck);
  const int left = x > 0 ? x : area.width() - window->frameGeometry().width();
  const int top = y > 0 ? y
                        : area.height() - 5 - (fx ? fx->frameGeometry().height() : 0) - window->frameGeometry().height();
  window->move(left, top);
  const auto& group = appSkin->player.getNbTabGroups() >= 1 ? appSkin->player.getTabGroup(1) : nullptr;
  const auto& tab = group ? group->getCurrentTab(0) : nullptr;
  if (tab && tab->getNbObjs() >= 1) window->show();
}

}  // namespace

void showLoadedRow(const QString& file) {
  // A list shown in the window's current mode (the window itself may be hidden); a list
  // without the file keeps the row it shows bold.
  for (CustomListBox* list : {&LB1(), &LB2()}) {
    if (list->isHidden()) continue;
    for (int row = 1; row <= list->NumberOfItems; ++row) {
      if (list->GetItemByColumnName(row, QStringLiteral("FileName")) != file) continue;
      list->SetBold(row);
      list->RedrawListbox(true);
      break;
    }
  }
}

void loadSongFromPlaylist(int listChoice, int deck) { loadSongFromPlaylist(listChoice, QString(), deck); }

void loadSongFromPlaylist(int listChoice, const QString& file, int deck) {
  if (listChoice == -1) listChoice = ActiveListBoxNb == 1 ? 0 : 1;
  QString name = file;
  if (name.isEmpty()) name = selectedFile(listChoice == 0 ? LB1() : LB2());
  if (name.isEmpty()) return;
  if (!validDeck(deck)) {
    LoadSongToFreeDeck(name);
    return;
  }
  if (!mayReplace(deck)) return;
  deckRecord(deck).fileName = name;
  if (deck >= 2 && !extraDeckWindowsPlaced) placeExtraDeckWindow(deck);
  LoadSong(deck, 0, 0);
}

void loadSongFromDeck(int sourceDeck, int deck) {
  if (deck == sourceDeck || !validDeck(sourceDeck) || !validDeck(deck)) return;
  if (!mayReplace(deck)) return;
  DeckState& d = deckRecord(deck);
  const DeckState& s = deckRecord(sourceDeck);
  if (d.fileName != s.fileName) {
    d.fileName = s.fileName;
    LoadSong(deck, 0, 0);
  }
  d.pitch = s.pitch;
  d.pitchTarget = s.pitchTarget;
  deckSetPitch(deck, 0, false, 0, 0, -1);
  for (const int id : {sp::kLoopIn, sp::kLoopOut, sp::kLoopOn, sp::kPlayState, sp::kPosition})
    copyDeckParameter(sourceDeck, deck, id);
  loopEffectValue(deck, 0) = loopEffectValue(sourceDeck, 0);
  loopEffectValue(deck, 1) = loopEffectValue(sourceDeck, 1);
  d.loopBeats = s.loopBeats;
  d.cuePointMs = s.cuePointMs;
}

void loadSongFromSampler(int slotNumber, int deck) {
  if (!validSlot(slotNumber) || !validDeck(deck)) return;
  if (!mayReplace(deck)) return;
  CSample& slot = sample(slotNumber);
  DeckState& d = deckRecord(deck);
  DeckEngine& e = deckEngine();
  d.fileName = slot.file;
  LoadSong(deck, 0, 0);
  d.pitch = d.pitchTarget = static_cast<float>((slot.Pitch - 1.0) * 100.0);
  deckSetPitch(deck, 0, false, 0, 0, -1);
  if (slot.srcLoopStart > 0) {
    e.dsp_asio_setPlayerParameter(deck, sp::kLoopIn, slot.srcLoopStart, 0, 0);
    e.dsp_asio_setPlayerParameter(deck, sp::kLoopOut, slot.srcLoopEnd, 0, 0);
    e.dsp_asio_setPlayerParameter(deck, sp::kLoopOn, 1, 0, 0);
    e.dsp_asio_setPlayerParameter(deck, sp::kPosition, slot.srcLoopStart + slot.getparameter(sp::kPosition, 0), 0, 0);
    d.loopBeats = slotLoopBeats(slot);
    loopEffectValue(deck, 1) = 1.0f;
  } else {
    for (const int id : {sp::kLoopIn, sp::kLoopOut, sp::kLoopOn, sp::kPosition})
      e.dsp_asio_setPlayerParameter(deck, id, slot.getparameter(id, 0), 0, 0);
    d.loopBeats = slotLoopBeats(slot);
    loopEffectValue(deck, 1) = static_cast<float>(slot.getparameter(sp::kLoopOn, 0));
  }
  for (const int id : {sp::kPlayState, sp::kRepeat}) e.dsp_asio_setPlayerParameter(deck, id, slot.getparameter(id, 0), 0, 0);
}

void loadSampleFromPlaylist(int listChoice, int slot) {
  if (!validSlot(slot)) return;
  const QString file = selectedFile(listChoice == 0 ? LB1() : LB2());
  if (!file.isEmpty()) sample(slot).LoadSample(file);
}

void loadSampleFromDeck(int slot, int sourceDeck) {
  if (!validSlot(slot) || !validDeck(sourceDeck)) return;
  CSample& target = sample(slot);
  const DeckState& s = deckRecord(sourceDeck);
  target.LoadSample(s.fileName);
  target.setPitch(1.0 + s.pitch / 100.0, 10);
  DeckEngine& e = deckEngine();
  for (const int id : {sp::kLoopIn, sp::kLoopOut, sp::kLoopOn, sp::kPlayState, sp::kPosition, sp::kRepeat})
    target.setparameter(id, e.dsp_asio_getPlayerParameter(sourceDeck, id, 0, 0), 0);
}

void loadSampleFromSampler(int slot, int sourceSlot) {
  if (slot == sourceSlot || !validSlot(slot) || !validSlot(sourceSlot)) return;
  CSample& target = sample(slot);
  CSample& source = sample(sourceSlot);
  target.LoadSample(source.file);
  target.setPitch(source.Pitch, 10);
  for (const int id : {sp::kPosition, sp::kLoopIn, sp::kLoopOut, sp::kLoopOn, sp::kPlayState, sp::kPosition, sp::kRepeat})
    target.setparameter(id, source.getparameter(id, 0), 0);
}

}  // namespace turnova::frmPlaylist
