// The plug-in slot actions with the test plug-ins: loading into deck and master slots, refusals,
// the slot menu, presets, and the editor windows built from escaped skin text, sized to the
// editor and kept inside the work area.
#include <filesystem>

#include "effects/effect_group.h"
#include "effects/vst_effect.h"
#include "frontend/app_actions_test_support.h"
#include "frontend/frontend_vocabulary.h"
#include "platform/forms/prompter.h"
#include "tests/support/build_paths.h"

namespace deckcore::test {
namespace {

const std::string kPlugins = std::string(TNV_BIN_DIR) + "/plugins/";

bool loaded(EffectGroup* chain, int slot) {
  VstEffect* plugin = chain ? chain->getPluginSlot(slot) : nullptr;
  return plugin && plugin->isLoaded();
}

class VstActions : public AppActions {
 protected:
  // effectvstshow pressed on an object at (left, top) for the player.
  void show(const std::string& spec, int player, float left = 0, float top = 0) {
    SkinObject o;
    o.type = kTypeButton;
    o.valueId = fe::kEffectvstshow;
    o.valueSpecifier = spec;
    o.rect.set(left, top, 20, 20);
    surface->executeAction(&o, left, top, 1, 1, 0, nullptr, player, false);
  }
  tnv::platform::ScriptedPrompter prompter;
  tnv::platform::ScopedPrompter scoped{prompter};
};

TEST_F(VstActions, LoadsIntoDeckAndMasterSlotsAndRefusesWhatCannotLoad) {
  press(fe::kEffectvstload, "01main++" + kPlugins + "tnv_test_vst.so", 2);
  ASSERT_TRUE(loaded(app->masterEffects, 101)) << app->masterEffects->lastPluginError(101);
  EXPECT_FALSE(loaded(app->players[2]->effects, 101));
  EXPECT_EQ(settings().vstFolder, kPlugins);
  // Enable flips the slot; unload empties it.
  const int before = app->masterEffects->getEffectState(101);
  press(fe::kEffectvstenable, "01MAIN", 0);
  EXPECT_EQ(app->masterEffects->getEffectState(101), 1 - before);
  press(fe::kEffectvstunload, "01main", 0);
  EXPECT_FALSE(loaded(app->masterEffects, 101));

  // A library without an entry point: the slot stays empty, the user is told the file and why.
  press(fe::kEffectvstload, "00++" + kPlugins + "tnv_test_no_entry.so", 1);
  EXPECT_FALSE(loaded(app->players[1]->effects, 100));
  ASSERT_EQ(prompter.asked().size(), 1u);
  EXPECT_NE(prompter.asked()[0].text.find("tnv_test_no_entry.so"), std::string::npos) << prompter.asked()[0].text;
  EXPECT_EQ(prompter.asked()[0].text, app->players[1]->effects->lastPluginError(100));

  // Slots outside 0..3 and texts without a number load nothing.
  for (const char* slot : {"4", "-1", "", "x"}) {
    press(fe::kEffectvstload, std::string(slot) + "++" + kPlugins + "tnv_test_vst.so", 0);
    for (int s = 100; s < 104; ++s) EXPECT_FALSE(loaded(app->players[0]->effects, s)) << slot;
  }
}

TEST_F(VstActions, TheFileDialogOffersSharedLibrariesFromTheLinuxFolders) {
  std::filesystem::create_directories(home + "/.vst");
  press(fe::kEffectvstload, "02", 1);
  ASSERT_EQ(surface->fileDialogs.size(), 1u);
  const auto& d = surface->fileDialogs[0];
  EXPECT_EQ(d.valueId, fe::kEffectvstload);
  EXPECT_EQ(d.action, "02++%value%");
  EXPECT_EQ(d.title, "Select VST effect");
  EXPECT_EQ(d.filter, "VST Plugins (*.so)|*.so");
  EXPECT_EQ(d.folder, home + "/.vst/");
  EXPECT_TRUE(d.open);
  // The file chosen in the dialog is loaded into the slot; its folder is where the next starts.
  surface->realFileDialogs = true;
  prompter.answerFile(kPlugins + "tnv_test_vst.so");
  press(fe::kEffectvstload, "02", 1);
  ASSERT_EQ(prompter.asked().size(), 1u);
  EXPECT_EQ(prompter.asked()[0].kind, "open");
  EXPECT_TRUE(loaded(app->players[1]->effects, 102));
  press(fe::kEffectvstload, "03", 1);  // the script has no answer: cancelled
  EXPECT_EQ(surface->fileDialogs.back().folder, kPlugins);
  EXPECT_FALSE(loaded(app->players[1]->effects, 103));
}

TEST_F(VstActions, TheSlotMenuAndThePresets) {
  // An empty specifier: master slot 0, rows carrying "00 main", which load reads back.
  press(fe::kEffectvstmenu, "", 0);
  EXPECT_EQ(popupRows(), (std::vector<std::string>{"VST Slot #1||", "Load...|EffectVSTLoad|00 main"}));
  press(fe::kEffectvstload, "00 main++" + kPlugins + "tnv_test_vst.so", 0);
  ASSERT_TRUE(loaded(app->masterEffects, 100));
  press(fe::kEffectvstmenu, "", 0);
  const std::string name = app->masterEffects->getEffectNameString(100);
  const std::string toggle = app->masterEffects->getEffectState(100) == 1 ? "Disable" : "Enable";
  EXPECT_EQ(popupRows(), (std::vector<std::string>{name + "||", "Load...|EffectVSTLoad|00 main",
                                                   "Unload|EffectVSTUnLoad|00 main",
                                                   toggle + " VST effect|EffectVSTEnable|00 main",
                                                   "Select Preset...|EffectVSTPreset|00 main",
                                                   "Warm|EffectVSTPreset|00 main"}));
  // "deck|slot" names a deck's chain; a deck outside the four opens nothing.
  const int shown = surface->popupsShown;
  press(fe::kEffectvstmenu, "7|0", 0);
  press(fe::kEffectvstmenu, "-1|0", 0);
  EXPECT_EQ(surface->popupsShown, shown);
  press(fe::kEffectvstmenu, "3|2", 0);
  EXPECT_EQ(popupRows(), (std::vector<std::string>{"VST Slot #3||", "Load...|EffectVSTLoad|02"}));

  // Presets: one character does nothing; "01" lists the three programs, the current marked.
  press(fe::kEffectvstload, "01++" + kPlugins + "tnv_test_vst.so", 1);
  const int before = surface->popupsShown;
  press(fe::kEffectvstpreset, "1", 1);
  EXPECT_EQ(surface->popupsShown, before);
  press(fe::kEffectvstpreset, "01++2", 1);
  EXPECT_EQ(app->players[1]->effects->getCurrentPreset(101), 2);
  press(fe::kEffectvstpreset, "01", 1);
  EXPECT_EQ(popupRows(), (std::vector<std::string>{"Warm|EffectVSTPreset|01++0", "Bright|EffectVSTPreset|01++1",
                                                   "*Wide|EffectVSTPreset|01++2"}));
}

TEST_F(VstActions, TheEditorWindowShowsSizedAndInsideTheWorkAreaAndHidesClosingTheEditor) {
  // An empty slot has no editor window.
  show("01", 2);
  EXPECT_EQ(skin->getWindow("_vstwindow201"), nullptr);

  press(fe::kEffectvstload, "01++" + kPlugins + "tnv_test_vst_empty_rect.so", 2);
  VstEffect* plugin = app->players[2]->effects->getPluginSlot(101);
  ASSERT_NE(plugin, nullptr);
  // Pressed near the right edge of a 1280-wide work area: the 800 x 600 default editor is
  // pulled back so its right edge meets the area's, and its bottom the area's bottom.
  show("01", 2, 1000, 300);
  SkinWindow* w = skin->getWindow("_vstwindow201");
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->states[2].shown);
  EXPECT_EQ(w->width, 800);
  EXPECT_EQ(w->height, 600);
  EXPECT_EQ(w->states[2].x, 1280 - 800);
  EXPECT_EQ(w->states[2].y, 680 - 600);
  ASSERT_NE(w->findObject("vsteditor"), nullptr);
  EXPECT_EQ(w->findObject("vsteditor")->valueSpecifier, "01");
  // The special object opens the editor when it draws; the second press hides and closes it.
  int parent = 0;
  plugin->openEditor(&parent);
  ASSERT_TRUE(plugin->isEditorOpen());
  show("01", 2, 1000, 300);
  EXPECT_FALSE(w->states[2].shown);
  EXPECT_FALSE(plugin->isEditorOpen());

  // An editor with a rectangle of its own gives the window its size.
  press(fe::kEffectvstload, "00++" + kPlugins + "tnv_test_vst_editor.so", 1);
  ASSERT_TRUE(loaded(app->players[1]->effects, 100));
  show("00", 1, 10, 10);
  SkinWindow* sized = skin->getWindow("_vstwindow100");
  ASSERT_NE(sized, nullptr);
  EXPECT_EQ(sized->width, 200);
  EXPECT_EQ(sized->height, 300);
  EXPECT_EQ(sized->states[1].x, 10);
  EXPECT_EQ(sized->states[1].y, 10);
  // Players outside the four have no window state: nothing is made.
  show("00", 7);
  EXPECT_EQ(skin->getWindow("_vstwindow700"), nullptr);
}

TEST_F(VstActions, ASpecifierCannotAddElementsToTheEditorWindow) {
  press(fe::kEffectvstload, "01++" + kPlugins + "tnv_test_vst_empty_rect.so", 0);
  const std::string hostile = "01</VALUESPECIFIER></OBJECT></WINDOW><WINDOW><NAME>evil</NAME></WINDOW>&amp;<";
  show(hostile, 0);
  int editors = 0;
  for (const auto& w : skin->windows) editors += w->name.rfind("_vstwindow", 0) == 0;
  EXPECT_EQ(editors, 1);
  EXPECT_EQ(skin->getWindow("evil"), nullptr);
  SkinWindow* w = skin->getWindow("_vstwindow0" + hostile);
  ASSERT_NE(w, nullptr);
  ASSERT_NE(w->findObject("vsteditor"), nullptr);
  EXPECT_EQ(w->findObject("vsteditor")->valueSpecifier, hostile);
}

}  // namespace
}  // namespace deckcore::test
