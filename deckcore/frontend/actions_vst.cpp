// The plug-in slot actions: loading and unloading VST effects into the four slots (100..103) of a
// deck's chain or the master chain, switching them on and off, the slot menu and the presets.
// A value specifier names the slot by its number; one ending in "main" names the master chain's.
// The editor window of a slot is vst_editor_window.cpp's.
//
// Threads: the window thread only (the chain's own locks guard what the audio thread reads).
#include <cstdlib>

#include "effects/effect_group.h"
#include "effects/vst_effect.h"
#include "frontend/application.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "skin/skin.h"
#include "skin/skin_object.h"
#include "skin/skin_window.h"
#include "utils/files.h"
#include "utils/graphics/input_box.h"
#include "utils/numbers.h"
#include "utils/paths.h"
#include "utils/text.h"

namespace deckcore {

namespace {

// The folders a first plug-in dialog starts in, in order, while no plug-in was chosen yet.
std::vector<std::string> defaultPluginFolders() {
  // The load action takes the first of these folders that exists, so their order is a preference:
  // the user's own folder, the two system folders, then the entries of VST_PATH.
  std::vector<std::string> folders;
  if (const char* home = std::getenv("HOME"); home && *home) folders.push_back(joinPath(home, ".vst"));
  folders.push_back("/usr/local/lib/vst");
  folders.push_back("/usr/lib/vst");
  // VST_PATH is a colon-separated list. Empty pieces are skipped, so "/a::/b" adds "/a" and "/b".
  if (const char* vstPath = std::getenv("VST_PATH"); vstPath && *vstPath)
    for (const std::string& f : split(vstPath, ":"))
      if (!f.empty()) folders.push_back(f);
  return folders;
}

// Compares the last four characters, so "01main" and "00 main" both name the master chain. The
// length check comes first because size() - 4 would wrap around on a shorter text.
bool endsWithMain(const std::string& text, bool ignoreCase) {
  if (text.size() < 4) return false;
  const std::string tail = text.substr(text.size() - 4);
  return ignoreCase ? equalsNoCase(tail, "main") : tail == "main";
}

// A slot number of the text, 0..3; -1 for anything else.
int slotOf(const std::string& text) {
  // The first character must be a digit, which refuses "-1", "x" and a leading space before toInt
  // runs. "01" gives 1, "4" gives -1, and the "00 " left over from "00 main" still gives 0.
  if (text.empty() || text[0] < '0' || text[0] > '9') return -1;
  const int n = toInt(text);
  return n >= 0 && n <= 3 ? n : -1;
}

}  // namespace

// True means the value belongs to the plug-in actions, even when the slot or chain was refused and
// nothing happened. False is left for other values and for an interface without an owner.
bool TurnovaSkinInterface::runVstAction(SkinObject* object, float x, float y, int valueId, int player) {
  if (!owner) return false;
  const std::string& spec = object->valueSpecifier;
  TurnovaPlayer* deck = player >= 0 && player < 4 ? owner->players[player] : nullptr;
  FrontEndSettings* options = owner->application ? &owner->application->settings : nullptr;
  // A negative player stands for the master chain. A player above 3 has no deck and gives null,
  // which the cases below test before using the chain.
  auto deckChain = [&]() -> EffectGroup* { return player < 0 ? owner->masterEffects : deck ? deck->effects : nullptr; };

  switch (valueId) {
    case fe::kEffectvstload: {
      // A load runs in two passes. A specifier without "++" opens the file dialog; the chosen path
      // then comes back through this same action after the "++", as in "02++/dir/a.so".
      const std::size_t at = spec.find("++");
      if (at != std::string::npos) {
        std::string slotText = spec.substr(0, at);
        const std::string path = spec.substr(at + 2);
        int who = player;
        EffectGroup* chain = nullptr;
        // The specifier outranks the player: "01main" pressed for player 2 loads into the master
        // chain. From here on who is -1, which also goes into the name of the editor window.
        if (endsWithMain(slotText, true)) {
          who = -1;
          slotText.resize(slotText.size() - 4);
          chain = owner->masterEffects;
        } else {
          chain = deckChain();
        }
        const int slot = slotOf(slotText);
        if (!chain || slot < 0) return true;
        // The slot's editor window is hidden before its plug-in is replaced. The window is found
        // by player and slot text: player 2 with "01" gives "_vstwindow201".
        if (skin)
          if (SkinWindow* editor = skin->getWindow("_vstwindow" + intToString(who) + slotText))
            if (SkinWindowState* s = editor->state(who)) s->shown = false;
        chain->loadPlugin(slot + 100, path);
        // Remembered before the result is checked, so a failed load also decides where the next
        // dialog starts.
        if (options) options->vstFolder = getFolderPath(path);
        VstEffect* loaded = chain->getPluginSlot(slot + 100);
        // An empty path is how a slot is emptied, so an empty slot afterwards counts as a failure
        // only when a path was given.
        if (!path.empty() && !(loaded && loaded->isLoaded())) {
          std::string error = chain->lastPluginError(slot + 100);
          if (error.empty()) error = getFileName(path) + ": the plug-in could not be loaded";
          log(error);
          showMessage(error.c_str(), "VST plug-in", false);
        }
        return true;
      }
      std::string folder = options ? options->vstFolder : std::string();
      if (folder.empty())
        for (const std::string& f : defaultPluginFolders())
          if (pathExists(f)) {
            folder = f + "/";
            break;
          }
      // Kept even if the dialog is cancelled, so a default that was found once is not searched for
      // again.
      if (options && options->vstFolder.empty()) options->vstFolder = folder;
      // The whole specifier goes in front of the placeholder, so a "main" ending survives the
      // dialog: "00 main" becomes "00 main++%value%".
      browseForFile(fe::kEffectvstload, spec + "++%value%", player, "Select VST effect", std::string(), folder, true,
                    "VST Plugins (*.so)|*.so");
      return true;
    }
    case fe::kEffectvstunload: {
      const bool master = endsWithMain(spec, true);
      EffectGroup* chain = master ? owner->masterEffects : deckChain();
      const int slot = slotOf(master ? spec.substr(0, spec.size() - 4) : spec);
      // Loading an empty path empties the slot.
      if (chain && slot >= 0) chain->loadPlugin(slot + 100, std::string());
      return true;
    }
    case fe::kEffectvstenable: {
      const bool master = endsWithMain(spec, true);
      EffectGroup* chain = master ? owner->masterEffects : deckChain();
      const int slot = slotOf(master ? spec.substr(0, spec.size() - 4) : spec);
      if (chain && slot >= 0) chain->setEffectState(slot + 100, 1 - chain->getEffectState(slot + 100));
      return true;
    }
    case fe::kEffectvstshow:
      togglePluginEditor(object, spec, player);
      return true;
    case fe::kEffectvstmenu: {
      EffectGroup* chain = nullptr;
      int slot = 0;
      std::string suffix;
      // Three forms are read: empty for master slot 0, "2" for a slot of the pressed player's
      // chain, and "3|2" for slot 2 of deck 3.
      const std::vector<std::string> parts = spec.empty() ? std::vector<std::string>() : split(spec, "|");
      if (parts.empty()) {
        chain = owner->masterEffects;
        suffix = " main";
      } else if (parts.size() == 1) {
        chain = deckChain();
        slot = slotOf(parts[0]);
      } else {
        // A deck outside the four is refused.
        const int n = parts[0].empty() ? -1 : toInt(parts[0]);
        if (n < 0 || n > 3 || !owner->players[n]) return true;
        chain = owner->players[n]->effects;
        slot = slotOf(parts[1]);
      }
      if (!chain || slot < 0) return true;
      // Padded to two digits because the preset action reads the slot from the first two
      // characters and ignores anything shorter. Slot 2 gives "02", master slot 0 gives "00 main".
      const std::string s = padLeft(intToString(slot), "0", 2) + suffix;
      const std::string name = chain->getEffectNameString(slot + 100);
      std::vector<PopupRow> rows;
      rows.push_back({name.empty() ? "VST Slot #" + intToString(slot + 1) : name, std::string(), false, true});
      rows.push_back({"Load...", s, false, false, "EffectVSTLoad"});
      // An empty name is taken as an empty slot, which offers only "Load...".
      if (!name.empty()) {
        rows.push_back({"Unload", s, false, false, "EffectVSTUnLoad"});
        rows.push_back({chain->getEffectState(slot + 100) == 1 ? "Disable VST effect" : "Enable VST effect", s, false,
                        false, "EffectVSTEnable"});
        rows.push_back({"Select Preset...", s, false, false, "EffectVSTPreset"});
        // The current preset's name is a last row in grey that opens the same preset list.
        const std::string preset = chain->getPresetNameString(slot + 100, chain->getCurrentPreset(slot + 100));
        if (!preset.empty()) rows.push_back({preset, s, false, false, "EffectVSTPreset", 0x7F7F7F});
      }
      openPopupList(object, x, y, player, std::string(), rows, 0x7F7F7F);
      return true;
    }
    case fe::kEffectvstpreset: {
      const std::size_t at = spec.find("++");
      if (at == std::string::npos) {
        if (spec.size() < 2) return true;
        const int slot = slotOf(spec.substr(0, 2));
        // Unlike in the other slot actions, the ending must be lower case here, as the slot menu
        // writes it.
        EffectGroup* chain = endsWithMain(spec, false) ? owner->masterEffects : deckChain();
        if (!chain || slot < 0) return true;
        std::vector<PopupRow> rows;
        const int current = chain->getCurrentPreset(slot + 100);
        for (int k = 0; k < chain->getPresetCount(slot + 100); ++k) {
          const std::string presetName = chain->getPresetNameString(slot + 100, k);
          // The list ends at the first preset without a name, even if the count is higher.
          if (presetName.empty()) break;
          // Each row carries its own number back to this action: choosing the second row of "01"
          // sends "01++1", which sets preset 1.
          rows.push_back({presetName, spec + "++" + intToString(k), k == current, false});
        }
        openPopupList(object, x, y, player, "EffectVSTPreset", rows);
        return true;
      }
      const std::string first = spec.substr(0, at);
      // A second "++" makes the text ambiguous, so "01++2++3" changes nothing.
      if (first.size() < 2 || spec.find("++", at + 2) != std::string::npos) return true;
      const int slot = slotOf(first.substr(0, 2));
      EffectGroup* chain = endsWithMain(first, false) ? owner->masterEffects : deckChain();
      if (chain && slot >= 0) chain->setPreset(slot + 100, toInt(spec.substr(at + 2)));
      return true;
    }
    default:
      return false;
  }
}

}  // namespace deckcore
