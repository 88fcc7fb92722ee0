// The options menu of a deck: timecode vinyl control on an input, relative or absolute
// tracking, line input and recording from an input, hiding the third and fourth deck, and the
// tag editor.
#include <QWidget>

#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "decks/live_input_files.h"
#include "menus/menu_categories.h"
#include "menus/menu_commands.h"
#include "menus/popup_menus.h"
#include "platform/forms/prompter.h"
#include "shell/app_globals.h"
#include "shell/settings.h"
#include "shell/shell_windows.h"
#include "skin/skin.h"
#include "tags/tag_editor.h"
#include "tags/timing_editor.h"
#include "vinyl/timecode_kind.h"
#include "vinyl/vinyl_control.h"

namespace turnova {

namespace {

using menu_category::kPlayerOptions;

// Captions number the inputs 1 to 4, while the settings arrays are indexed 0 to 3, so the loops
// below run n from 1 and subtract 1 for each lookup.
constexpr int kInputs = 4;

// Both fields must agree: a deck whose source is the line input but which does not carry the
// loaded marker counts as not on line input.
bool onLineInput(int deck) {
  const DeckState& d = players[static_cast<size_t>(deck)];
  return d.sourceKind == kSourceLineInput && d.loadedMarker == kLoadedMarker;
}

// Only the output driver and the first input device decide this; the other inputs are checked one
// by one in asioInputUsable.
bool asioInputs() {
  return settings.outputDriver.startsWith(QStringLiteral("ASIO -"), Qt::CaseInsensitive) &&
         settings.inputDevice[0].startsWith(QStringLiteral("ASIO"), Qt::CaseInsensitive);
}

// Takes n from 0. An ASIO device without chosen channels gets no menu item.
bool asioInputUsable(int n) {
  return settings.inputDevice[static_cast<size_t>(n)].startsWith(QStringLiteral("ASIO"), Qt::CaseInsensitive) &&
         !settings.inputAsioChannels[static_cast<size_t>(n)].isEmpty();
}

// The extra text stays empty, so playerOptionsClick recognises an item by its caption alone. A
// caption changed in the menu must change there too.
void add(const QString& caption) { frmMenus::AddItem(caption, kPlayerOptions, QString()); }

void loadLiveSource(int deck, const QString& file) {
  players[static_cast<size_t>(deck)].fileName = file;
  LoadSong(deck);
}

}  // namespace

// Builds the list from the deck's present state, so it is cleared and refilled at each opening. A
// player outside 0 to 3 gets no menu.
void SysMenPopup_PlayerOptions(int xTwips, int yTwips, bool toTop, int player) {
  if (player < 0 || player >= 4) return;
  const size_t d = static_cast<size_t>(player);
  frmMenus::ClearList();
  const bool lineInput = onLineInput(player);
  if (vinylActive[d])
    if (const TimecodeKindInfo* k = timecodeKindInfo(vinylKind[d])) add(QString::fromLatin1(k->stopCaption));
  // One item for each pair of a timecode kind that has data and an input that has a device: two
  // such kinds and three devices give six items. The input's number is appended directly to the
  // kind's start caption.
  if (!vinylActive[d] && !lineInput)
    for (const TimecodeKindInfo& k : kTimecodeKinds) {
      if (!hasTimecodeData(k)) continue;
      for (int n = 1; n <= kInputs; ++n)
        if (!settings.inputDevice[static_cast<size_t>(n - 1)].isEmpty())
          add(QString::fromLatin1(k.startCaption) + QString::number(n));
    }
  // The caption names the mode in force, and the click switches to the other one.
  if (HasVinylControlData())
    add(settings.vinylRelative[d] ? QStringLiteral("Relative Mode (Click to change)")
                                  : QStringLiteral("Absolute Mode (Click to change)"));
  if (asioInputs()) {
    if (lineInput) {
      add(QStringLiteral("Stop Line Input"));
    } else {
      for (int n = 1; n <= kInputs; ++n)
        if (asioInputUsable(n - 1)) add(QStringLiteral("Start Line Input #") + QString::number(n));
      for (int n = 1; n <= kInputs; ++n)
        if (asioInputUsable(n - 1)) add(QStringLiteral("Start Recording From Input #") + QString::number(n));
    }
  }
  // Players count from 0, so 2 and 3 are the third and fourth deck.
  if (player >= 2) add(QStringLiteral("Hide Player"));
  add(QStringLiteral("Show Tag Editor"));
  add(QStringLiteral("TimeTags"));
  SysMenPopup_Show(xTwips, yTwips, toTop, player);
}

void playerOptionsClick(const MenuChoice& c) {
  const int deck = c.player;
  if (deck < 0 || deck >= 4) return;
  const QString& caption = c.caption;
  for (const TimecodeKindInfo& k : kTimecodeKinds)
    if (caption == QString::fromLatin1(k.stopCaption)) return stopVinylControl(deck);
  // The prefix only narrows the search; the full caption, number included, must then match
  // exactly. A "Start " caption that matches nothing ends here without effect.
  if (caption.startsWith(QStringLiteral("Start "), Qt::CaseInsensitive)) {
    for (int n = 1; n <= kInputs; ++n) {
      const QString number = QString::number(n);
      for (const TimecodeKindInfo& k : kTimecodeKinds)
        if (caption == QString::fromLatin1(k.startCaption) + number)
          return startVinylControl(deck, n - 1, static_cast<int>(k.kind));
      // The two helpers differ: lineInputFile takes the index from 0, liveRecordingFile the number
      // as text. For input 3 they get 2 and "3".
      if (caption == QStringLiteral("Start Line Input #") + number) return loadLiveSource(deck, lineInputFile(n - 1));
      if (caption == QStringLiteral("Start Recording From Input #") + number)
        return loadLiveSource(deck, liveRecordingFile(number));
    }
    return;
  }
  if (caption == u"Relative Mode (Click to change)") {
    // While a loop is active the click does nothing and the deck stays relative. Switching to
    // relative has no such condition.
    if (!IsLoopActive(deck)) SetVinylRelative(deck, false);
  } else if (caption == u"Absolute Mode (Click to change)") {
    SetVinylRelative(deck, true);
  } else if (caption == u"Stop Line Input") {
    CloseLineInput(deck);
  } else if (caption == u"Show Tag Editor") {
    if (players[static_cast<size_t>(deck)].fileName.isEmpty()) {
      tnv::platform::prompter().message("No File Loaded", appName.toStdString(), tnv::platform::PromptButtons::Ok,
                                        tnv::platform::PromptIcon::None);
      return;
    }
    frmTagEditor::setTag(QString::number(deck));
    frmTagEditor::UpdateStuff();
    frmTagEditor::Show();
  } else if (caption == u"TimeTags") {
    // The editor stamps decks 1 and 2; it opens on this deck when it is one of them.
    frmTiming::Show();
    // For the third and fourth deck the editor opens with its player choice untouched.
    if (deck < 2) frmTiming::choosePlayer(deck);
  } else if (caption == u"Hide Player") {
    // The deck's window may be absent from the list or null, so both are tested; its effects
    // window is hidden with it.
    if (deck < deckForms.size() && deckForms[deck]) deckForms[deck]->hide();
    if (QWidget* fx = fxForm(deck)) fx->hide();
  }
}

}  // namespace turnova
