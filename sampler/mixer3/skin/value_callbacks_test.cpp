// The callbacks as the engine uses them, from C through their function pointers; the relative
// move; the device creation handing over the path and the table.
#include <gtest/gtest.h>

#include "shell/deckcore_binding.h"

#include <cstring>

#include "controllers/controller_helpers.h"
#include "controllers/controllers.h"
#include "tests/support/neighbour_calls.h"
#include "skin/object_ids.h"
#include "skin/skin_action_spy.h"
#include "skin/value_callbacks.h"
#include "skin/value_callbacks_c_test.h"
#include "skin/value_engine_test_support.h"
#include "tests/support/build_paths.h"

namespace turnova {


namespace {

using testing::ValueEngineTest;

class ValueCallbacksTest : public ValueEngineTest {
 protected:
  ValueCallbacksTest() {
    neighbourCalls().clear();
    testing::actionCalls().clear();
  }
};

TEST_F(ValueCallbacksTest, EveryCallbackFromC) {
  players[1].volume = 0.5f;
  players[1].pitchRange = 16;
  players[1].bpm = 120;
  engine.parameters[{1, 0, 0}] = 1;  // deck 2 plays: a small jog in scratch mode starts nothing
  CallbackAnswers a{};
  callEveryCallbackFromC(&skinCallbacks(), &a);
  EXPECT_EQ(a.tabSelect, 2);
  EXPECT_EQ(a.unknownWord, 0);
  EXPECT_EQ(a.knob, 6);
  EXPECT_EQ(a.activeDeckState, -1);
  EXPECT_EQ(a.otherDeckState, 0);
  EXPECT_EQ(a.volume, 0.5);
  EXPECT_EQ(a.minimum, -8);
  EXPECT_EQ(a.maximum, 8);
  EXPECT_EQ(a.relative, 0.5);
  EXPECT_EQ(players[1].volume, 0.25f);            // set, value last
  EXPECT_EQ(crossfaderPos, 0.75);                  // a null specifier reads as empty
  EXPECT_EQ(players[1].pitchRange, 8);             // reset to the default range
  testing::expectOnePressAndRelease(kValueLockwindows, 0);
  EXPECT_NEAR(players[1].pitch, 0.5, 1e-6);        // "pitch": the value moves by 0.5
  EXPECT_EQ(lastJogTicks[1], 2.5);                 // "Pitch": a jog of 2.5
  EXPECT_EQ(players[1].discMode, 1);
  // The first text was replaced by the second call; the second stays until the next.
  EXPECT_EQ(a.firstLength, 1);
  EXPECT_EQ(a.emptyLength, 0);
  ASSERT_NE(a.emptyText, nullptr);
  const char16_t* text = nullptr;
  int32_t length = -1;
  cbGetText(kValueCustomtext, "Hallo", 0, &text, &length);
  EXPECT_EQ(QString::fromUtf16(text, length), "Hallo");
}

TEST_F(ValueCallbacksTest, RelativeMovesByValue) {
  players[0].volume = 0.5f;
  skinMoveRelative(kValueVolumePlayer, "", 0, 0.1, 2, -1);
  EXPECT_NEAR(players[0].volume, 0.7, 1e-6);
  skinMoveRelative(kValuePitchbend, "", 0, 1, 0, 250);
  EXPECT_EQ(lastJogTicks[0], 30);
  skinMoveRelative(kValuePitch, "touch", 0, 1, 0, 250);
  EXPECT_EQ(lastJogTicks[0], 5);
  skinMoveRelative(kValuePlaylist, "", 0, -1, 0.5, 250);
  EXPECT_EQ(lastJogTicks[0], -50);
  EXPECT_EQ(players[0].discMode, 2);
}

TEST_F(ValueCallbacksTest, DeviceGetsTheUtf8PathAndTheTableInOrder) {
  // The engine's own export: a file that is not there gives an empty device.
  setDeckcoreFolder(TNV_BIN_DIR);
  void* device = initDeviceFromXML(QStringLiteral("/no/such/devices/Dreh\u00fcbel.xml"), nullptr);
  EXPECT_NE(device, nullptr);
  if (device) csDestroyHIDDevice(device);
  const TnvSkinCallbacks& t = skinCallbacks();
  EXPECT_EQ(t.valueId("TabSelect"), 2);
  const void* expected[] = {reinterpret_cast<void*>(cbObjectType), reinterpret_cast<void*>(cbValueId),
                            reinterpret_cast<void*>(cbGetState),   reinterpret_cast<void*>(cbGetValue),
                            reinterpret_cast<void*>(cbGetMin),     reinterpret_cast<void*>(cbGetMax),
                            reinterpret_cast<void*>(cbGetValueRel), reinterpret_cast<void*>(cbSetValue),
                            reinterpret_cast<void*>(cbSetValueRel), reinterpret_cast<void*>(cbResetValue),
                            reinterpret_cast<void*>(cbPressButton), reinterpret_cast<void*>(cbMoveRelative),
                            reinterpret_cast<void*>(cbGetText)};
  const void* got[] = {reinterpret_cast<void*>(t.objectType), reinterpret_cast<void*>(t.valueId),
                       reinterpret_cast<void*>(t.getState),   reinterpret_cast<void*>(t.getValue),
                       reinterpret_cast<void*>(t.getMin),     reinterpret_cast<void*>(t.getMax),
                       reinterpret_cast<void*>(t.getValueRel), reinterpret_cast<void*>(t.setValue),
                       reinterpret_cast<void*>(t.setValueRel), reinterpret_cast<void*>(t.resetValue),
                       reinterpret_cast<void*>(t.pressButton), reinterpret_cast<void*>(t.moveRelative),
                       reinterpret_cast<void*>(t.getText)};
  for (int i = 0; i < 13; ++i) EXPECT_EQ(got[i], expected[i]) << i;
}

}  // namespace
}  // namespace turnova
