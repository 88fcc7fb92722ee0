// The registry: the windows start-up shows for "-cdmp" and "-cdj", a model that did not
// connect, and "OK" by the enable flag.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include "controllers/bcd2000.h"
#include "controllers/bcd2000_window.h"
#include "controllers/controller_test_support.h"
#include "controllers/controllers.h"
#include "controllers/denon_window.h"
#include "controllers/dj_console_window.h"
#include "controllers/krp2_window.h"
#include "controllers/krp3_window.h"
#include "controllers/me701_window.h"
#include "controllers/numark_window.h"
#include "controllers/shared_settings_controls.h"
#include "controllers/vci100.h"
#include "controllers/vci100_window.h"
#include "controls/button.h"
#include "controls/simple_check_box.h"
#include "tests/support/neighbour_calls.h"
#include "shell/settings.h"
#include "shell/switches.h"

namespace turnova {
namespace {

// Runs the registry against the fake ports of ControllerTest. The drivers and their windows are
// globals that outlive a test, so each test has to leave them disconnected and unloaded for the
// next.
class ControllerRegistry : public testing::ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    // Emptied after the base set-up, so that the first test's check for no calls sees only what
    // the test itself caused.
    neighbourCalls().clear();
  }
  // The models are disconnected and unloaded while the fake ports are still installed; the base
  // tear-down puts the engine's ports back, and a later disconnect would go to those.
  void TearDown() override {
    frmBCD2000::BCD_Disconnect();
    frmBCD2000::unloadWindow();
    frmVCI100::VCI_Disconnect();
    frmVCI100::unloadWindow();
    programCommandLine = {};
    useCDMP700 = useME701 = useCDJ400 = false;
    ControllerTest::TearDown();
  }
  // Finds a window by its caption among the visible top-level widgets. A hidden window gives null
  // just as a missing one does, so the result also tells whether the window is shown.
  static QWidget* shownWindow(const QString& caption) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->windowTitle() == caption && w->isVisible()) return w;
    return nullptr;
  }
};

TEST_F(ControllerRegistry, TheSwitchedModelsWindowsShowBeforeTheyConnectAndShutdownDisconnects) {
  // With connectResult left at 0 the fake hands out both an input and an output handle.
  ports.inputs = {QStringLiteral("BCD2000 MIDI 1")};
  btnConnect_Click(QStringLiteral("frmBCD2000"));
  for (const char* form : {"frmCDMP700", "frmME701", "frmCDJ400"}) showControllerWindow(QLatin1String(form));
  for (const char* caption : {"CDMP700", "ME-701", "Pioneer CDJ-400"})
    EXPECT_TRUE(shownWindow(QLatin1String(caption))) << caption;
  EXPECT_TRUE(neighbourCalls().isEmpty()) << "shown, not yet connected";
  disconnectControllers();
  EXPECT_FALSE(frmBCD2000::bcdConnected);
  // Presses OK on the three windows opened above, so that they do not stay visible into the next
  // test.
  for (const char* form : {"frmCDMP700", "frmME701", "frmCDJ400"}) controllerOkClick(QLatin1String(form));
}

TEST_F(ControllerRegistry, AModelThatDidNotConnectKeepsConnectAndOkHidesOrUnloads) {
  // With -1 the fake sets both handles to null, as when no input was found.
  ports.connectResult = -1;
  showControllerWindow(QStringLiteral("frmVCI100"));
  QWidget* w = shownWindow(QStringLiteral("Vestax VCI-100 / VCM-100"));
  ASSERT_TRUE(w);
  // The base constructor makes Connect before OK, so the first button child is Connect. value(0)
  // gives null on an empty list, which the next assertion catches.
  auto* connect = w->findChildren<controls::Button*>().value(0);
  ASSERT_TRUE(connect);
  btnConnect_Click(QStringLiteral("frmVCI100"));
  EXPECT_EQ(connect->Caption(), QStringLiteral("Connect")) << "a model that did not connect keeps Connect";
  EXPECT_TRUE(logTexts().contains(QStringLiteral("Warning: VCI-100 was not found")));
  // For an enabled model OK stops after hiding, so the same window object must come back below.
  settings.useVci100 = true;
  controllerOkClick(QStringLiteral("frmVCI100"));
  EXPECT_FALSE(w->isVisible());
  showControllerWindow(QStringLiteral("frmVCI100"));
  EXPECT_EQ(shownWindow(QStringLiteral("Vestax VCI-100 / VCM-100")), w) << "an enabled model's window is only hidden";
  // No longer enabled, the model is now disconnected and unloaded by OK, and the next show has to
  // make a window again.
  settings.useVci100 = false;
  controllerOkClick(QStringLiteral("frmVCI100"));
  showControllerWindow(QStringLiteral("frmVCI100"));
  // Not compared with w, which has been given up for deletion. OK hid that window, so only a
  // visible one can be found here.
  QWidget* again = shownWindow(QStringLiteral("Vestax VCI-100 / VCM-100"));
  EXPECT_TRUE(again);
  controllerOkClick(QStringLiteral("frmVCI100"));
}

// Each window offers the shared pitch, seek and sync controls of its model (the DJ Console's
// sync lamp flashes unless told not to, so its window keeps that box), and names the
// pitch-bend box after the models' own pitch-bend buttons where they have them.
TEST_F(ControllerRegistry, EachWindowOffersTheSharedControlsOfItsModel) {
  // One row per window: which shared controls must exist, and the caption of the pitch-bend box,
  // null where the window has no such box.
  struct Case {
    const char* window;
    const SharedSettingsControls* shared;
    bool relative, constant, seek, syncLed;
    const char* constantCaption;
  };
  const char* const plain = "Constant pitch bend";
  // Filling the table calls window() for each model, which makes the windows. The shared pointers
  // are borrowed from them and hold only until the unloads at the end.
  const Case cases[] = {
      {"frmBCD2000", frmBCD2000::window().shared.get(), true, true, true, true, "Constant Pitch Bend buttons"},
      {"frmTotalControl", frmTotalControl::window().shared.get(), true, true, true, true, "Constant Pitch Bend buttons"},
      {"frmVCI100", frmVCI100::window().shared.get(), true, true, true, true, plain},
      {"frmME701", frmME701::window().shared.get(), true, true, true, true, plain},
      {"frmKRP3", frmKRP3::window().shared.get(), true, true, true, false, plain},
      {"frmDNHC4500", frmDNHC4500::window().shared.get(), true, true, true, false, plain},
      {"frmVRX1", frmVRX1::window().shared.get(), true, true, false, false, plain},
      {"frmDJConsole", frmDJConsole::window().shared.get(), false, false, true, true, nullptr},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.shared) << c.window;
    EXPECT_EQ(c.shared->chkBCDRelativePitchSlider != nullptr, c.relative) << c.window;
    EXPECT_EQ(c.shared->chkConstantPitchbend != nullptr, c.constant) << c.window;
    EXPECT_EQ(c.shared->cmbSeekMode != nullptr, c.seek) << c.window;
    EXPECT_EQ(c.shared->chkDisableSyncLed != nullptr, c.syncLed) << c.window;
    // Tests the box as well as the expectation, so a missing box fails the check above and is not
    // dereferenced here.
    if (c.constant && c.shared->chkConstantPitchbend)
      EXPECT_EQ(c.shared->chkConstantPitchbend->Caption().toStdString(), c.constantCaption) << c.window;
  }
  // These six windows were made by the table; the other two, BCD2000 and VCI-100, are unloaded in
  // TearDown.
  frmTotalControl::unloadWindow();
  frmME701::unloadWindow();
  frmKRP3::unloadWindow();
  frmDNHC4500::unloadWindow();
  frmVRX1::unloadWindow();
  frmDJConsole::unloadWindow();
}

}  // namespace
}  // namespace turnova
