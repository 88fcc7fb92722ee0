// The menus of a deck's effects: a plug-in slot (load, unload, on and off, its editor, its
// presets), the slot's presets (saved scripts of fxpresets and the plug-in's own) and the
// beat lengths of a deck effect's parameter.
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

#include "decks/deck_engine.h"
#include "decks/deck_operations.h"
#include "effects/deck_effects.h"
#include "effects/vst_presets.h"
#include "effects/vst_window.h"
#include "menus/menu_categories.h"
#include "menus/menu_commands.h"
#include "menus/popup_menus.h"
#include "platform/forms/twips.h"
#include "skin/object_ids.h"
#include "skin/skin_actions.h"
#include "skin/value_engine.h"

namespace turnova {

namespace {

using namespace menu_category;

// Menus and skin buttons count plug-in slots from 0, the engine's effect ids for them from 100:
// slot 2 is effect 102. Functions here that take a slot get the id minus this number.
constexpr int kFirstPluginSlot = 100;

// Pads with a zero: 7 becomes "07". Numbers above 99 keep all their digits, which would shift the
// fixed positions effectBeatsClick reads.
QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// The extra text reads like "load 1 2": command, deck, slot. mainVstClick splits it at spaces, so
// the command must be a single word.
void addVstItem(const QString& caption, const QString& word, int deck, int slot) {
  frmMenus::AddItem(caption, kMainVst, word + u' ' + QString::number(deck) + u' ' + QString::number(slot));
}

// Sends both halves of a button click, 0 and then 1, with the same value id, slot and deck.
void pressAndRelease(int valueId, int slot, int deck) {
  skinPressButton(0, valueId, twoDigits(slot), deck);
  skinPressButton(1, valueId, twoDigits(slot), deck);
}

// The saved presets of the menu shown last, by the number their item carries: a preset name
// may hold any character, so it is never taken from a split text.
struct SavedPreset {
  int deck;
  int effectId;
  QString name;
};
// Filled by SysMenPopup_FX_Preset and read by fxPresetClick. The item numbers are row indices,
// valid only until the next preset menu refills the table.
std::vector<SavedPreset>& savedPresets() {
  static std::vector<SavedPreset> table;
  return table;
}

// The preset names of fxpresets saved for the plug-in: files named after the plug-in (as
// vstPresetPath cleans it) and "_", without regard to case, sorted.
QStringList savedPresetNames(const QString& pluginName) {
  const QString empty = QFileInfo(vstPresetPath(pluginName, QString())).fileName();  // "<plug-in>_.djscript"
  // ".djscript" has 9 characters; cutting them off leaves the plug-in's name and the underscore.
  const QString prefix = empty.left(empty.size() - 9);
  const QDir folder(QFileInfo(vstPresetPath(pluginName, QString())).absolutePath());
  QStringList names;
  // The size test drops a file with nothing between prefix and extension. With prefix "Echo_",
  // "Echo_Wide.djscript" has 18 characters, and the 18 - 5 - 9 = 4 after the prefix give "Wide".
  for (const QString& file : folder.entryList({QStringLiteral("*.djscript")}, QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase))
    if (file.startsWith(prefix, Qt::CaseInsensitive) && file.size() > prefix.size() + 9)
      names << file.mid(prefix.size(), file.size() - prefix.size() - 9);
  return names;
}

}  // namespace

// An empty effect name from the engine means the slot holds no plug-in, which decides between the
// load item and the name with an unload item. The remaining items appear in either case.
void SysMenPopup_MainVST(int deck, int slot, int xTwips, int yTwips, int flag) {
  frmMenus::ClearList();
  DeckEngine& engine = deckEngine();
  const int effect = slot + kFirstPluginSlot;
  const QString name = engine.dsp_getEffectName(deck, effect);
  if (name.isEmpty()) {
    addVstItem(QStringLiteral("Load VST plugn..."), QStringLiteral("load"), deck, slot);
  } else {
    frmMenus::AddItem(u'-' + name + u'-', QString(), QString());
    addVstItem(QStringLiteral("Unload VST plugin"), QStringLiteral("unload"), deck, slot);
  }
  if (engine.dsp_getEffectState(deck, effect) != 0)
    addVstItem(QStringLiteral("Disable VST plugin"), QStringLiteral("disable"), deck, slot);
  else
    addVstItem(QStringLiteral("Enable VST plugin"), QStringLiteral("enable"), deck, slot);
  // The caption follows the visibility of the deck's plug-in window, but the command is the same
  // both ways.
  addVstItem(vstForm(deck).isVisible() ? QStringLiteral("Close GUI") : QStringLiteral("Show GUI"),
             QStringLiteral("showgui"), deck, slot);
  addVstItem(QStringLiteral("Select Preset..."), QStringLiteral("selectpreset"), deck, slot);
  SysMenPopup_Show(xTwips, yTwips, flag != 0, 0);
}

// Undoes addVstItem's packing; an extra text with fewer than three words is ignored.
void mainVstClick(const MenuChoice& c) {
  const QStringList words = c.extra.split(u' ');
  if (words.size() < 3) return;
  const QString& command = words[0];
  const int deck = words[1].toInt(), slot = words[2].toInt();
  const int effect = slot + kFirstPluginSlot;
  DeckEngine& engine = deckEngine();
  if (command == u"load") {
    frmMenus::Hide();
    pressAndRelease(kValueEffectvstload, slot, deck);
  } else if (command == u"unload") {
    // An effect that is on is disabled before its plug-in goes; the empty path then unloads it.
    if (engine.dsp_getEffectState(deck, effect) != 0) disableVSTEffect(deck, slot);
    engine.dsp_loadVSTEffect(deck, effect, QString());
  } else if (command == u"enable") {
    engine.dsp_setEffectState(deck, effect, 1);
  } else if (command == u"disable") {
    engine.dsp_setEffectState(deck, effect, 0);
  } else if (command == u"showgui") {
    pressAndRelease(kValueEffectvstshow, slot, deck);
  } else if (command == u"selectpreset") {
    // The preset menu takes this one's place, at its corner.
    int x = -1, y = -1;
    // Window positions are in pixels, the menu calls take twips: at 15 twips a pixel, 200 becomes
    // 3000. Without a menu window both stay -1.
    if (QWidget* w = frmMenus::window()) {
      x = static_cast<int>(std::lround(w->x() * tnv::platform::twipsPerPixelX()));
      y = static_cast<int>(std::lround(w->y() * tnv::platform::twipsPerPixelY()));
    }
    // Passes the effect id, already raised by 100, not the slot.
    SysMenPopup_FX_Preset(deck, effect, x, y, 0);
  }
}

// Lists the save item, then the saved scripts, then the plug-in's own presets. Extra texts look
// like "0 | 102 | 3": deck, effect id and, for a preset, its number.
void SysMenPopup_FX_Preset(int deck, int effectId, int x, int y, int flag) {
  frmMenus::ClearList();
  const QString pair = QString::number(deck) + QStringLiteral(" | ") + QString::number(effectId);
  frmMenus::AddItem(QStringLiteral("Save Preset..."), kFxSavePreset, pair, true);
  const QString name = deckEngine().dsp_getEffectName(deck, effectId);
  std::vector<SavedPreset>& table = savedPresets();
  table.clear();
  for (const QString& preset : savedPresetNames(name)) {
    // The number is the table's size before the row is added, so it equals that row's index.
    // Adding the row first would make each item point one too far.
    frmMenus::AddItem(preset, kFxLoadPreset, pair + QStringLiteral(" | ") + QString::number(table.size()), true);
    table.push_back({deck, effectId, preset});
  }
  ValueEngineSources& sources = valueEngineSources();
  const int own = sources.nbPresets(deck, effectId);
  for (int i = 0; i < own; ++i) {
    // Names are cut to 65 characters and blank ones left out. The item still carries i, the
    // plug-in's own index, so skipped presets leave gaps in the numbers.
    const QString preset = sources.pluginText(PluginText::PresetName, deck, effectId, i).left(65);
    if (!preset.trimmed().isEmpty())
      frmMenus::AddItem(preset, kFxPreset, pair + QStringLiteral(" | ") + QString::number(i), true);
  }
  frmMenus::setReady();
  SysMenPopup_Show(x, y, flag != 0, 0);
}

// The category tells the three kinds of item apart. Saving needs only deck and effect id; both
// ways of loading also need the third part.
void fxPresetClick(const MenuChoice& c) {
  const QStringList parts = c.extra.split(u'|');
  if (parts.size() < 2) return;
  const int deck = parts[0].trimmed().toInt(), effectId = parts[1].trimmed().toInt();
  if (c.category == kFxSavePreset) {
    SaveVSTPreset(deck, effectId - kFirstPluginSlot, QString());
  } else if (parts.size() >= 3 && c.category == kFxLoadPreset) {
    const std::vector<SavedPreset>& table = savedPresets();
    const int n = parts[2].trimmed().toInt();
    // Guards the table lookup, as the number comes back as text.
    if (n < 0 || n >= static_cast<int>(table.size())) return;
    const SavedPreset& p = table[static_cast<size_t>(n)];
    // Deck and effect come from the table row, and LoadVSTPreset takes the slot, whereas setPreset
    // below takes the full effect id.
    LoadVSTPreset(p.deck, p.effectId - kFirstPluginSlot, p.name);
  } else if (parts.size() >= 3 && c.category == kFxPreset) {
    valueEngineSources().setPreset(deck, effectId, parts[2].trimmed().toInt());
  }
}

// Both indices travel in the category, as in "07_02" after the prefix, since the extra text is
// empty and the caption holds the beats.
void SysMenPopup_PLFXBeats(int effectIndex, int paramIndex, int x, int y, int flag, int player, bool longList) {
  frmMenus::ClearList();
  const QString category = kPlFxBeatsPrefix + twoDigits(effectIndex) + u'_' + twoDigits(paramIndex);
  const QStringList shortList{"0.25 beats", "0.5 beats", "1 beat", "2 beats", "3 beats", "4 beats", "8 beats"};
  const QStringList longer{"0.5 beats", "1 beat", "2 beats", "3 beats", "4 beats", "8 beats", "16 beats", "32 beats"};
  for (const QString& caption : longList ? longer : shortList) frmMenus::AddItem(caption, category, QString());
  SysMenPopup_Show(x, y, flag != 0, player);
}

void effectBeatsClick(const MenuChoice& c) {
  // Reads the two digits at 10 and the two at 13, past the underscore at 12, so kPlFxBeatsPrefix
  // has to be 10 characters long. Text that is no number gives 0, and effect 0 is refused below.
  const int effectIndex = c.category.mid(10, 2).toInt(), param = c.category.mid(13, 2).toInt();
  if (effectIndex < 1 || effectIndex >= static_cast<int>(deckEffects.size()) || param < 0 ||
      param >= kEffectParamSlots)
    return;
  // Fractions are matched by their start; for whole beats the first two characters suffice: "16
  // beats" gives 16, and "4 beats" gives "4 ", trimmed to 4.
  const double beats = c.caption.startsWith(QLatin1String("0.25"))  ? 0.25
                       : c.caption.startsWith(QLatin1String("0.5")) ? 0.5
                                                                    : c.caption.left(2).trimmed().toDouble();
  DeckEffect& effect = deckEffects[static_cast<size_t>(effectIndex)];
  // The floor of 6 BPM keeps the division below from meeting zero on a deck without a tempo, and
  // limits a beat to 10 seconds.
  const double bpm = std::max(6.0, static_cast<double>(GetBPM(effect.deck, true, false)));
  const double rate = deckEngine().dsp_asio_getSampleRate();
  // The length is stored in samples: half a beat at 120 BPM and 44100 Hz is 0.5 * 60 * 44100 / 120
  // = 11025. It is in place before SetEffectParameter, which is handed only 0 as its value.
  effect.paramValue[static_cast<size_t>(param)] = static_cast<float>(beats * 60.0 * rate / bpm);
  SetEffectParameter(effect.deck, effectIndex, 0.0f, QString());
}

}  // namespace turnova
