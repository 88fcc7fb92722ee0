// The registry of the controller models: each model's window by form name, its connected flag,
// and the start-up, frame and shutdown hooks. User-interface thread only.
#include <QLatin1String>

#include "bindings/mapped_devices.h"
#include "controllers/bcd2000.h"
#include "controllers/bcd2000_window.h"
#include "controllers/controllers.h"
#include "controllers/pending_models.h"

namespace turnova {
namespace {

bool isBcd(const QString& form) { return form == u"frmBCD2000"; }

// The LED flags of the MIDI models count for a track's pitch on load.
void registerFaderFlags() {
  static bool done = false;
  if (done) return;
  done = true;
  registerPitchFaderFlag(&frmBCD2000::bcdConnected);
}

}  // namespace

void btnConnect_Click(const QString& form) {
  registerFaderFlags();
  if (isBcd(form))
    frmBCD2000::window().btnConnect_Click();
  else
    pendingModelConnectClick(form);
}

bool controllerConnected(const QString& form) { return isBcd(form) ? frmBCD2000::bcdConnected : false; }

void updateLeds(const QString& form) {
  if (isBcd(form)) frmBCD2000::updateLeds();
}

void showControllerWindow(const QString& form) {
  if (isBcd(form)) {
    frmBCD2000::window().show();
    frmBCD2000::window().raise();
  } else {
    pendingModelShow(form);
  }
}

void controllerOkClick(const QString& form) {
  if (isBcd(form))
    frmBCD2000::window().Button1_Click();
  else
    pendingModelOk(form);
}

void disconnectControllers() {
  static const char* const kOrder[] = {"frmVRX1",  "frmDJConsole", "frmDJConsoleRMX", "frmBCD2000",
                                       "frmVCI100", "frmTotalControl", "frmCDMP700",   "frmCDJ400",
                                       "frmME701", "frmHID",          "frmDNHC4500",  "frmKRP3"};
  for (const char* form : kOrder) {
    const QString name = QLatin1String(form);
    if (!controllerConnected(name)) continue;
    if (isBcd(name))
      frmBCD2000::BCD_Disconnect();
    else
      pendingModelDisconnect(name);
  }
}

}  // namespace turnova
