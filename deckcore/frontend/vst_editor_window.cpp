// A plug-in's own editor in a skin window of the front end's making: "_vstwindow" + player +
// specifier, built once from skin text (every inserted value escaped, so a specifier can never
// add or close an element), holding the VSTEditor special object under a title bar. Showing it
// sizes it to the editor and keeps it inside the monitor's work area; hiding it closes the
// editor. The special object (special_objects.cpp) opens the editor into the shown window.
//
// Threads: the window thread only.
#include "effects/effect_group.h"
#include "effects/vst_effect.h"
#include "frontend/special_objects.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "skin/skin.h"
#include "skin/skin_object.h"
#include "skin/skin_tab.h"
#include "skin/skin_tab_group.h"
#include "skin/skin_window.h"
#include "skin/xml_escape.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace deckcore {

namespace {

constexpr int kDefaultEditorWidth = 800, kDefaultEditorHeight = 600;

std::string editorWindowText(const std::string& name, const std::string& specifier, int player) {
  return "<WINDOW><NAME>" + xmlEscape(name) +
         "</NAME><OBJECT><NAME>vsteditor</NAME><TYPE>Special</TYPE><VALUE>VSTEditor</VALUE><VALUESPECIFIER>" +
         xmlEscape(specifier) + "</VALUESPECIFIER><PLAYER>" + xmlEscape(intToString(player)) +
         "</PLAYER><POSITION><X>0</X><Y>0</Y><WIDTHPRCNT>100</WIDTHPRCNT><HEIGHTPRCNT>100</HEIGHTPRCNT></POSITION>"
         "</OBJECT><OBJECT><TYPE>TitleBar</TYPE><VALUE>TitleBar</VALUE><LEFT-ACTION>default</LEFT-ACTION><POSITION>"
         "<X>0</X><Y>0</Y><WIDTHPRCNT>100</WIDTHPRCNT><HEIGHT>15</HEIGHT></POSITION></OBJECT></WINDOW>";
}

SkinObject* firstObjectOf(SkinWindow& window) {
  for (const auto& group : window.tabGroups)
    for (const auto& tab : group->tabs)
      if (SkinObject* o = tab->getObject(0)) return o;
  return nullptr;
}

}  // namespace

SkinWindow* TurnovaSkinInterface::pluginEditorWindow(const std::string& specifier, int player) {
  if (!skin) return nullptr;
  const std::string name = "_vstwindow" + intToString(player) + specifier;
  if (SkinWindow* existing = skin->getWindow(name)) return existing;
  std::unique_ptr<SkinWindow> window = SkinWindow::fromDefinition(skin, editorWindowText(name, specifier, player));
  if (!window) return nullptr;
  // The skin reader keeps element text as written: the escaped values go back to the data.
  window->name = name;
  if (SkinObject* editor = window->findObject("vsteditor")) editor->valueSpecifier = specifier;
  window->backgroundColor.reset();
  // A window of its own on the desktop, like the other support windows.
  for (SkinWindowState& s : window->states) s.separateWindow = true;
  return skin->addWindow(std::move(window));
}

void TurnovaSkinInterface::togglePluginEditor(SkinObject* pressed, const std::string& specifier, int player) {
  if (!owner || player < 0 || player > 3) return;  // the editor windows have four player states
  const bool master = specifier.size() >= 4 && equalsNoCase(specifier.substr(specifier.size() - 4), "main");
  const std::string slotText = master ? specifier.substr(0, specifier.size() - 4) : specifier;
  if (slotText.empty() || slotText[0] < '0' || slotText[0] > '9') return;
  const int slot = toInt(slotText);
  if (slot < 0 || slot > 3) return;
  TurnovaPlayer* deck = owner->players[player];
  EffectGroup* chain = master ? owner->masterEffects : deck ? deck->effects : nullptr;
  VstEffect* plugin = chain ? chain->getPluginSlot(slot + 100) : nullptr;
  if (!plugin || !plugin->isLoaded()) return;  // an empty slot has no editor
  SkinWindow* window = pluginEditorWindow(specifier, player);
  if (!window) return;
  SkinWindowState& state = *window->state(player);
  SkinObject* editorObject = window->findObject("vsteditor");

  if (plugin->isEditorOpen()) {
    state.shown = false;
    if (SpecialObjectState* s = specialState(*this, editorObject, player)) *s = SpecialObjectState();
    plugin->closeEditor();
    return;
  }
  state.shown = true;
  if (SpecialObjectState* s = specialState(*this, firstObjectOf(*window), player)) *s = SpecialObjectState();
  windowChanged = true;
  window->invalidate(player, false);
  int width = kDefaultEditorWidth, height = kDefaultEditorHeight;
  if (const std::int16_t* r = plugin->getEditorRect(); r && r[3] - r[1] > 0 && r[2] - r[0] > 0) {
    width = r[3] - r[1];
    height = r[2] - r[0];
  }
  window->setSize(static_cast<float>(width), static_cast<float>(height));
  if (state.x == 0 && state.y == 0 && pressed) {
    state.x = pressed->rect.left;
    state.y = pressed->rect.top;
  }
  MonitorRect area;
  if (system().workAreaAt(static_cast<int>(state.x), static_cast<int>(state.y), area)) {
    if (state.x + width > area.right) state.x = static_cast<float>(area.right - width);
    if (state.y + height > area.bottom) state.y = static_cast<float>(area.bottom - height);
  }
}

}  // namespace deckcore
