// Plug-in presets against FakeEngine reporting a plug-in of 12 parameters, switching a slot
// off, and the editor window's keys and close box.
#include <QDir>
#include <QFile>
#include <QKeyEvent>

#include "bindings/key_bindings.h"
#include "shell/program_state.h"
#include "skin/object_ids.h"
#include "decks/deck_test_support.h"
#include "effects/lfo.h"
#include "effects/vst_presets.h"
#include "effects/vst_window.h"
#include "platform/forms/prompter.h"
#include "tests/support/neighbour_calls.h"

namespace turnova {
namespace {

// Gives slot 2 (effect id 102) of decks 0, 1 and 3 the same plug-in, so that a preset saved on one
// deck is found from another. Prompts are answered by the scripted prompter, and files go to a
// settings folder inside the test's own directory.
class VstPresetTest : public testing::DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    userSettingsDir = dir.path() + "/settings/dj";
    for (int deck : {0, 1, 3}) {
      engine.nbParameters[{deck, 102}] = 12;
      engine.effectNames[{deck, 102}] = "Ping Delay";
    }
    // Deck 1 gets the values 0, 1/11, 2/11 up to 1. Most of these have no short decimal form, so a
    // preset that rounded its numbers would show up after loading.
    for (int i = 0; i < 12; ++i) engine.effectParameters[{1, 102, i}] = i / 11.0;
    neighbourCalls().clear();
  }
  // A missing file gives a marker text, which keeps it apart from a file that exists but is empty.
  QByteArray presetFile(const QString& name) {
    QFile f(userSettingsDir + "/fxpresets/" + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
  }
  tnv::platform::ScriptedPrompter prompter;
  tnv::platform::ScopedPrompter scopedPrompter{prompter};
};

TEST_F(VstPresetTest, SavedPresetLoadsIntoAnotherDeckAndSlot) {
  SaveVSTPreset(1, 2, "Wide");
  const QList<QByteArray> lines = presetFile("Ping Delay_Wide.djscript").split('\n');
  // The thirteenth piece is the empty text after the last line end.
  ASSERT_EQ(lines.size(), 13);  // twelve lines, each ended by CR LF
  EXPECT_EQ(lines[0], "setRel EffectVST,%VSTNB%.00 0 %PLAYER%\r");
  EXPECT_EQ(lines[11], "setRel EffectVST,%VSTNB%.11 1 %PLAYER%\r");
  EXPECT_EQ(lines[12], "");

  engine.takeLog();
  LoadVSTPreset(3, 2, "Wide");
  const QStringList calls = engine.callsTo({"dsp_setParameter"});
  ASSERT_EQ(calls.size(), 12);
  for (int i = 0; i < 12; ++i) {
    EXPECT_TRUE(calls[i].startsWith(QStringLiteral("dsp_setParameter(3, 102, %1, ").arg(i))) << calls[i].toStdString();
    // Exact equality is meant here: the saved text must bring back the same double, not one close
    // to it.
    EXPECT_EQ((engine.effectParameters[{3, 102, i}]), i / 11.0);  // the very value saved
  }
}

TEST_F(VstPresetTest, PresetsAreReadAsData) {
  QDir().mkpath(userSettingsDir + "/fxpresets");
  QFile f(userSettingsDir + "/fxpresets/Ping Delay_Mixed.djscript");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // Just the first and last lines are applied. The second is another command, the third has a
  // value that is not finite, and the fourth goes on after %PLAYER%. The fifth shows that upper
  // and lower case are treated alike.
  f.write("setRel EffectVST,%VSTNB%.03 0.25 %PLAYER%\r\n"
          "loadskin evil\r\n"
          "setRel EffectVST,%VSTNB%.04 nan %PLAYER%\r\n"
          "setRel EffectVST,%VSTNB%.05 0.5 %PLAYER% ; run something\r\n"
          "SETREL effectvst,%VSTNB%.07 0.75 %PLAYER%\r\n");
  f.close();
  LoadVSTPreset(0, 2, "Mixed");
  EXPECT_EQ(engine.callsTo({"dsp_setParameter"}),
            (QStringList{"dsp_setParameter(0, 102, 3, 0.25, 0)", "dsp_setParameter(0, 102, 7, 0.75, 0)"}));
  EXPECT_EQ(logTexts().filter("skipped").size(), 3);
  EXPECT_TRUE(logTexts().filter("skipped").join("|").contains("line 2 skipped, not a plug-in parameter: loadskin evil"));
  EXPECT_THROW(LoadVSTPreset(0, 2, "Absent"), std::runtime_error);
}

TEST_F(VstPresetTest, NamesStayInsideThePresetsFolder) {
  // Without its slashes the name is "....EvilPlug", and shrinking the dots gives ".EvilPlug". The
  // preset name shrinks the same way to ".xy", its control character removed.
  engine.effectNames[{1, 102}] = "../../Evil/Plug";
  SaveVSTPreset(1, 2, "..\\..\\x/y\x01");
  // The resulting name begins with a dot, so on Unix systems it is listed only with QDir::Hidden.
  const QStringList files = QDir(userSettingsDir + "/fxpresets").entryList(QDir::Files | QDir::Hidden);
  EXPECT_EQ(files, QStringList{".EvilPlug_.xy.djscript"});
  // This is where the plug-in name would lead if its two steps upwards were followed from
  // fxpresets.
  EXPECT_FALSE(QFileInfo::exists(dir.path() + "/settings/Evil"));
  // The ".." shrinks to a single dot, which then stands before the dot of the file ending.
  EXPECT_EQ(vstPresetPath("a/b", ".."), userSettingsDir + "/fxpresets/ab_..djscript");
}

TEST_F(VstPresetTest, CancellingTheNamePromptWritesNothing) {
  // One prompt is cancelled with text typed in and the other accepted with no text. Both must stop
  // the save before any folder or file is made.
  prompter.answerInput(false, "typed");
  prompter.answerInput(true, "");
  SaveVSTPreset(1, 2, "");
  SaveVSTPreset(1, 2, "");
  ASSERT_EQ(prompter.asked().size(), 2u);
  EXPECT_EQ(prompter.asked()[0].text, "Enter preset name");
  EXPECT_FALSE(QDir(userSettingsDir + "/fxpresets").exists() &&
               !QDir(userSettingsDir + "/fxpresets").entryList(QDir::Files).isEmpty());
  prompter.answerInput(true, "Named");
  SaveVSTPreset(1, 2, "");
  EXPECT_NE(presetFile("Ping Delay_Named.djscript"), "(missing)");
}

TEST_F(VstPresetTest, DisablingASlotWaitsOnlyWhenItWasOn) {
  // Deck 0's LFO serves as a witness: its phase moves only if the main loop steps it during the
  // wait. The deck needs a tempo for that, since at 0 BPM the cycle would be endless.
  LFOState& lfo = lfos[0];
  lfo.enabled = true;
  lfo.lastTimeMs = clock.nowMs();
  players[0].bpm = 120;
  const double start = clock.nowMs();
  disableVSTEffect(0, 1);  // off: returns at once
  EXPECT_EQ(clock.nowMs(), start);
  EXPECT_TRUE(engine.callsTo({"dsp_setEffectState"}).isEmpty());

  // Slot 1 of the master chain is effect 101 on deck -1.
  engine.effectStates[{-1, 101}] = 1;
  disableVSTEffect(-1, 1);
  EXPECT_EQ(engine.callsTo({"dsp_setEffectState"}), QStringList{"dsp_setEffectState(-1, 101, 0)"});
  EXPECT_GE(clock.nowMs() - start, 50);
  EXPECT_GT(lfo.phase, 0);  // frames ran meanwhile
}

TEST_F(VstPresetTest, EditorWindowPassesKeysAndClosesTheEditorFromItsCloseBoxOnly) {
  // Player numbers outside 0-3 share the fifth window, so 7 and -1 give the same object.
  frmVST& w = vstForm(7);
  EXPECT_EQ(&w, &vstForm(-1));  // the master chain's window
  EXPECT_NE(&w, &vstForm(2));
  EXPECT_EQ(w.windowTitle(), "Form1");
  EXPECT_TRUE(w.windowFlags().testFlag(Qt::Tool));
  EXPECT_FALSE(w.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  w.nr = -1;
  w.effect = 101;
  w.show();
  EXPECT_NE(w.hWnd(), 0);

  clearKeyBindings();
  Keyb_SetBinding(65, false, false, true, QStringLiteral("set_activedeck"), QString(), 2, kValueKeyboard);
  // This binding would make deck 1 active if a release alone could fire it, so ending on deck 2
  // shows that only the press of A acted.
  Keyb_SetBinding(113, true, false, false, QStringLiteral("set_activedeck"), QString(), 1, kValueKeyboard);
  activeDeck = 0;
  QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_F2, Qt::ControlModifier);
  QCoreApplication::sendEvent(&w, &press);
  QCoreApplication::sendEvent(&w, &release);
  EXPECT_EQ(activeDeck, 2);  // Shift+A pressed; Ctrl+F2 only let go, never pressed
  keyboardFocusLost();
  clearKeyBindings();

  engine.takeLog();
  // Unload closes the window from the program, so the engine must get no call. The window is then
  // shown again to be closed the way a user closes it.
  w.Unload();
  EXPECT_TRUE(engine.callsTo({"dsp_VSTcloseGUI"}).isEmpty());
  w.show();
  w.close();  // the user's close box
  // The engine is told the player and effect that were stored in nr and effect before the window
  // was shown.
  EXPECT_EQ(engine.callsTo({"dsp_VSTcloseGUI"}), QStringList{"dsp_VSTcloseGUI(-1, 101)"});
}

}  // namespace
}  // namespace turnova
