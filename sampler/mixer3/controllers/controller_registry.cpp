// The registry of the controller models: each model's window by form name, its connected flag,
// and the start-up, frame and shutdown hooks. User-interface thread only.
#include <QLatin1String>


#include "bindings/mapped_devices.h"
#include "controllers/bcd2000.h"
#include "controllers/bcd2000_window.h"
#include "controllers/controller_window.h"
#include "controllers/cdj400.h"
#include "controllers/cdmp700.h"
#include "controllers/controllers.h"
#include "controllers/dj_console.h"
#include "controllers/dj_console_rmx.h"
#include "controllers/dj_console_window.h"
#include "controllers/dj_console_rmx_window.h"
#include "controllers/eks.h"
#include "controllers/eks_window.h"
#include "controllers/krp2.h"
#include "controllers/krp2_window.h"
#include "controllers/krp3.h"
#include "controllers/krp3_window.h"
#include "controllers/denon.h"
#include "controllers/denon_window.h"
#include "controllers/me701.h"
#include "controllers/me701_window.h"
#include "controllers/numark_total_control.h"
#include "controllers/numark_window.h"
#include "controllers/shared_settings_controls.h"
#include "controllers/vci100.h"
#include "controllers/vci100_window.h"

namespace turnova {
namespace {

// The twelve models by form name, in the shutdown's order.
const char* const kShutdownOrder[] = {"frmVRX1",    "frmDJConsole", "frmDJConsoleRMX", "frmBCD2000",
                                      "frmVCI100",  "frmTotalControl", "frmCDMP700",  "frmCDJ400",
                                      "frmME701",   "frmHID",       "frmDNHC4500",     "frmKRP3"};

// Every model: its window, connected flag, LED job and disconnect.
struct BuiltModel {
  // The lookup key, compared case-sensitively with the form name callers pass.
  const char* form;
  // A function and not a reference, so that building the table at program start makes no window; a
  // widget cannot exist before the QApplication does.
  ControllerWindow& (*window)();
  // Points at the driver's own flag, so each read sees the present state and nothing has to be
  // copied back here.
  bool* connected;
  // Called without a null test, so a model with nothing to refresh supplies an empty lambda.
  void (*updateLeds)();
  void (*disconnect)();
};

// Entries are found by name, so their order here has no effect. The shutdown walks kShutdownOrder
// instead, which means a new model needs an entry in both lists.
const BuiltModel kBuilt[] = {
    {"frmBCD2000", []() -> ControllerWindow& { return frmBCD2000::window(); }, &frmBCD2000::bcdConnected,
     &frmBCD2000::updateLeds, &frmBCD2000::BCD_Disconnect},
    {"frmTotalControl", []() -> ControllerWindow& { return frmTotalControl::window(); },
     &frmTotalControl::ntcConnected, &frmTotalControl::updateLeds, &frmTotalControl::NTC_Disconnect},
    {"frmME701", []() -> ControllerWindow& { return frmME701::window(); }, &frmME701::me701Connected,
     &frmME701::updateLeds, &frmME701::Disconnect},
    {"frmDJConsoleRMX", []() -> ControllerWindow& { return frmDJConsoleRMX::window(); },
     &frmDJConsoleRMX::djConsoleRmxConnected, &frmDJConsoleRMX::updateLeds, &frmDJConsoleRMX::DJCR_Disconnect},
    {"frmCDMP700", []() -> ControllerWindow& { return frmCDMP700::window(); }, &frmCDMP700::cdmpConnected,
     &frmCDMP700::updateLeds, &frmCDMP700::Disconnect},
    {"frmCDJ400", []() -> ControllerWindow& { return frmCDJ400::window(); }, &frmCDJ400::cdjConnected,
     &frmCDJ400::updateLeds, &frmCDJ400::Disconnect},
    {"frmKRP3", []() -> ControllerWindow& { return frmKRP3::window(); }, &frmKRP3::krp3Connected,
     &frmKRP3::updateLeds, &frmKRP3::KRP3_Disconnect},
    {"frmDNHC4500", []() -> ControllerWindow& { return frmDNHC4500::window(); }, &frmDNHC4500::dnhc4500Connected,
     &frmDNHC4500::updateLeds, &frmDNHC4500::DN_Disconnect},
    {"frmVCI100", []() -> ControllerWindow& { return frmVCI100::window(); }, &frmVCI100::vciConnected,
     &frmVCI100::updateLeds, &frmVCI100::VCI_Disconnect},
    // The KRP-2 refreshes its displays in its own poll.
    {"frmVRX1", []() -> ControllerWindow& { return frmVRX1::window(); }, &frmVRX1::vrx1Polling, [] {},
     &frmVRX1::disconnectPort},
    {"frmDJConsole", []() -> ControllerWindow& { return frmDJConsole::window(); },
     &frmDJConsole::djConsoleConnected[0], &frmDJConsole::updateLeds, &frmDJConsole::disconnectUnits},
    // The EKS units have no LEDs.
    {"frmHID", []() -> ControllerWindow& { return frmHID::window(); }, &frmHID::eksConnected, [] {},
     &frmHID::XP10_Disconnect},
};

// A linear search over the table. The result points into static data and stays valid; null means
// that no model has this name, and callers test for it.
const BuiltModel* builtModel(const QString& form) {
  for (const BuiltModel& m : kBuilt)
    if (form == QLatin1String(m.form)) return &m;
  return nullptr;
}

// The window of a model, made at its first use; null for an unknown form.
ControllerWindow* windowOf(const QString& form) {
  const BuiltModel* built = builtModel(form);
  // Calling window() is what makes a window that does not exist yet, so even a caller that only
  // wants to hide one goes through its creation.
  return built ? &built->window() : nullptr;
}

// The connected flags of the MIDI models count for a track's pitch on load.
void registerFaderFlags() {
  // The registration runs once per program run; without this guard each connect click would
  // register the same flags again.
  static bool done = false;
  if (done) return;
  done = true;
  // Hands over the address of every table entry's flag, so later connects and disconnects are seen
  // without registering anew.
  for (const BuiltModel& m : kBuilt) registerPitchFaderFlag(m.connected);
}

}  // namespace

void btnConnect_Click(const QString& form) {
  // Comes before the click so that the flags are already registered when the model sets its own.
  registerFaderFlags();
  if (ControllerWindow* w = windowOf(form)) w->btnConnect_Click();
}

bool controllerConnected(const QString& form) {
  // Reads the flag straight from the table, so asking about a model does not make its window. An
  // unknown form gives false.
  const BuiltModel* built = builtModel(form);
  return built && *built->connected;
}

void updateLeds(const QString& form) {
  // The connected flag is not tested here; the model's routine runs for any known form.
  if (const BuiltModel* built = builtModel(form)) built->updateLeds();
}

void showControllerWindow(const QString& form) {
  if (ControllerWindow* w = windowOf(form)) {
    w->show();
    // show() alone can leave an already visible window behind others, so it is also brought to the
    // front.
    w->raise();
  }
}

void hideControllerWindow(const QString& form) {
  if (ControllerWindow* w = windowOf(form)) w->hide();
}

void unloadControllerModel(const QString& form) {
  if (ControllerWindow* w = windowOf(form)) {
    w->hide();
    // Comes last because unloading gives the window up for deletion; w must not be kept or used
    // after this.
    w->unloadModel();
  }
}

void controllerOkClick(const QString& form) {
  if (ControllerWindow* w = windowOf(form)) w->Button1_Click();
}

void disconnectControllers() {
  // Calls the drivers' disconnect routines directly and not the windows' buttons, so no window is
  // made during shutdown. Each flag is read when its turn comes, and a model that is not connected
  // is passed over.
  for (const char* form : kShutdownOrder) {
    const BuiltModel* built = builtModel(QLatin1String(form));
    if (built && *built->connected) built->disconnect();
  }
}

}  // namespace turnova
