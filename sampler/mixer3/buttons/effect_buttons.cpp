// Effect, LFO and plug-in slot buttons: effects on and off, parameter toggles and kill switches,
// the LFO's target, the cue after the effects, and the four plug-in slots of a deck's chain or
// of the master chain (specifier ending in "main"): switching, presets, loading from a file
// dialog, unloading and the plug-in's own editor window.
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <cmath>
#include <exception>

#include "bindings/object_names.h"
#include "buttons/button_press.h"
#include "decks/deck_engine.h"
#include "decks/deck_state.h"
#include "effects/deck_effects.h"
#include "effects/lfo.h"
#include "effects/vst_presets.h"
#include "effects/vst_window.h"
#include "menus/popup_menus.h"
#include "platform/forms/prompter.h"
#include "shell/app_globals.h"
#include "shell/log.h"
#include "shell/main_loop.h"
#include "shell/settings.h"
#include "skin/control_vocabulary.h"
#include "skin/object_ids.h"
#include "skin/skin_errors.h"
#include "skin/skin_numbers.h"
#include "skin/value_engine.h"

namespace turnova {
namespace {

using buttons::number;
using buttons::rounded;
namespace platform = tnv::platform;

constexpr int kFirstPluginSlot = 100;  // engine effect id of plug-in slot 0

LFOState& lfoOf(const ButtonPress& p) { return checkedAt(lfos, p.player); }

void lfoEnabled(ButtonPress& p) {
  LFOState& lfo = lfoOf(p);
  lfo.enabled = !lfo.enabled;
}

void lfoControlValue(ButtonPress& p) {
  LFOState& lfo = lfoOf(p);
  if (p.spec().trimmed().isEmpty()) return SysMenPopup_SkinValue(QStringLiteral("LFO"), -1, -1, 0, p.player);
  lfo.controlValue = valueIdFromName(p.spec());
}

void lfoControlValueSpecifier(ButtonPress& p) {
  LFOState& lfo = lfoOf(p);
  if (p.spec().trimmed().isEmpty())
    return SysMenPopup_SkinValueSpecifier(QStringLiteral("LFO"), getValueName(lfo.controlValue), -1, -1, 0,
                                          p.player);
  lfo.controlValueSpecifier = p.spec();
}

void lfoSpeed(ButtonPress& p) { skinSetValue(kValueLfoSpeed, p.spec(), p.n(), p.player); }

// Names match in any case, blanks standing for dashes ("Echo Left" is "echo-left").
QString effectKey(const QString& name) { return name.toLower().replace(u' ', u'-'); }

void effectOnOff(ButtonPress& p) {
  const QString key = effectKey(p.spec());
  for (size_t i = 1; i < deckEffects.size(); ++i) {
    DeckEffect& e = deckEffects[i];
    if (e.deck == p.player && effectKey(e.name) == key) return SwitchEffect(e, -1);
  }
}

bool isKillWord(const QString& s) {
  return s == QLatin1String("eq_low_kill") || s == QLatin1String("eq_mid_kill") || s == QLatin1String("eq_high_kill");
}

// Kill switches kill a band or give it back its default; other parameters go to the far end.
void effectParameter(ButtonPress& p) {
  const QString& s = p.spec();
  if (!isKillWord(s)) {
    skinSetValueRel(kValueEffect, s, 1 - skinGetValueRel(kValueEffect, s, p.player), p.player);
    return;
  }
  if (skinGetValue(kValueEffect, s, p.player) == skinGetMin(kValueEffect, s, p.player))
    skinResetValue(kValueEffect, s, p.player);
  else
    skinSetValueRel(kValueEffect, s, 0, p.player);
}

void effectBpm(ButtonPress& p) {
  const QStringList parts = p.spec().split(u'|');
  if (parts.size() == 2) skinSetValue(kValueEffectbpm, parts[0].trimmed(), number(parts[1]), p.player);
}

void effectPfl(ButtonPress&) { SetEffectPFL(settings.cueAfterEffects ? 0 : 1); }

// ---- plug-in slots ----

// The chain a plug-in button addresses: the deck's, or the master's (-1).
int chainOf(const ButtonPress& p) {
  return p.spec().right(4).compare(QLatin1String("main"), Qt::CaseInsensitive) == 0 ? -1 : p.player;
}
// Slot numbers of the enable and preset-menu buttons are in the first two characters.
int leadingSlot(const ButtonPress& p) { return rounded(number(p.spec().left(2))); }

void pluginEnable(ButtonPress& p) {
  DeckEngine& e = deckEngine();
  const int chain = chainOf(p), effect = leadingSlot(p) + kFirstPluginSlot;
  e.dsp_setEffectState(chain, effect, e.dsp_getEffectState(chain, effect) == 0 ? 1 : 0);
}

void pluginPresetMenu(ButtonPress& p) {
  SysMenPopup_FX_Preset(chainOf(p), leadingSlot(p) + kFirstPluginSlot, -1, -1, 0);
}

void pluginPresetStep(ButtonPress& p) {
  DeckEngine& e = deckEngine();
  const QStringList parts = p.spec().split(u'|');
  const int chain = chainOf(p), effect = rounded(number(parts[0])) + kFirstPluginSlot;
  const int current = e.dsp_getCurrentPreset(chain, effect);
  e.dsp_setPreset(chain, effect, parts.size() == 2 ? rounded(current + number(parts[1])) : current + 1);
}

void pluginUnload(ButtonPress& p) { disableVSTEffect(chainOf(p), rounded(p.n())); }

// Where the plug-in dialog opens: VST_PATH's first folder, the user's own plug-ins, then the
// system's (local first).
QString pluginFolder() {
  QStringList candidates =
      QProcessEnvironment::systemEnvironment().value(QStringLiteral("VST_PATH")).split(u':', Qt::SkipEmptyParts);
  candidates << QDir::homePath() + QStringLiteral("/.vst") << QStringLiteral("/usr/local/lib/vst")
             << QStringLiteral("/usr/lib/vst");
  for (const QString& folder : candidates)
    if (QFileInfo(folder).isDir()) return folder;
  return QString();
}

// The file comes from the user's own choice in the dialog. A failed load is logged and shown,
// never passed over as a success.
void pluginLoad(ButtonPress& p) {
  std::optional<std::string> chosen;
  try {
    platform::FileDialogRequest request;
    request.title = "Open";
    request.folder = pluginFolder().toStdString();
    request.filters = {"VST Effects (*.so)"};
    chosen = platform::prompter().openFile(request);
  } catch (const std::exception& error) {
    writeLog(QStringLiteral("ERROR Opening Dialog : ") + QString::fromStdString(error.what()), true);
    return;
  }
  if (!chosen || chosen->empty()) return;
  const QString path = QString::fromStdString(*chosen);
  DeckEngine& e = deckEngine();
  // An empty deck has no chain yet for the plug-in to go into.
  if (p.player >= 0 && p.player <= 3 && players[static_cast<size_t>(p.player)].fileName.isEmpty())
    e.dsp_asio_initPlayer(p.player, p.player, -1, 60.0);
  const int chain = chainOf(p), slot = rounded(p.n());
  disableVSTEffect(chain, slot);
  e.dsp_loadVSTEffect(chain, slot + kFirstPluginSlot, path);
  const QString error = e.dsp_getVSTLoadError(chain, slot + kFirstPluginSlot);
  if (error.isEmpty()) return;
  writeLog(QStringLiteral("ERROR loading plug-in: ") + error, true);
  platform::prompter().message(error.toStdString(), appName.toStdString(), platform::PromptButtons::Ok,
                               platform::PromptIcon::Information);
}

// Sizes the window to the editor: its rectangle plus the frame the editor is drawn inside.
bool fitToEditor(frmVST& window, int chain, int effect) {
  const std::array<int, 4> rect = deckEngine().dsp_VSTgetGUIRect(chain, effect);
  if (!(rect[2] > 0 && rect[3] > 0)) return false;
  window.resize(rect[2] + 8, rect[3] + 20);
  return true;
}

void pluginEditor(ButtonPress& p) {
  DeckEngine& e = deckEngine();
  const int chain = chainOf(p), effect = rounded(p.n()) + kFirstPluginSlot;
  frmVST& window = vstForm(chain);
  if (window.isVisible()) {
    e.dsp_VSTcloseGUI(chain, effect);
    waitMs(50, false);
    window.hide();
    return;
  }
  if (!fitToEditor(window, chain, effect)) {
    platform::prompter().message("Effect has no editor!", appName.toStdString(), platform::PromptButtons::Ok,
                                 platform::PromptIcon::Information);
    return;
  }
  if (window.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) window.setWindowState(Qt::WindowNoState);
  window.setWindowTitle(QStringLiteral("VST Effect window %1").arg(chain));
  window.nr = chain;
  window.effect = effect;
  window.show();
  e.dsp_VSTopenGUI(chain, effect, window.hWnd());
  // The editor may take another size once it is open.
  fitToEditor(window, chain, effect);
}

}  // namespace

const ButtonTable& effectButtons() {
  static const ButtonTable table = {
      {kValueLfoEnabled, lfoEnabled},
      {kValueLfoControlvalue, lfoControlValue},
      {kValueLfoControlvaluespecifier, lfoControlValueSpecifier},
      {kValueEffectonoff, effectOnOff},
      {kValueEffectvstenable, pluginEnable},
      {kValueEffectvstpresetmenu, pluginPresetMenu},
      {kValueEffectvstload, pluginLoad},
      {kValueEffectvstunload, pluginUnload},
      {kValueEffectvstscrollpreset, pluginPresetStep},
      {kValueEffectvstshow, pluginEditor},
      {kValueEffectbpm, effectBpm},
      {kValueEffect, effectParameter},
      {kValueLfoSpeed, lfoSpeed},
      {kValueEffectPfl, effectPfl},
  };
  return table;
}

}  // namespace turnova
