// The General page's "External Hardware" frame: MIDI and each controller model switched on
// and off, and their settings windows. Checking a model shows its window and connects it
// unless it is connected already; unchecking disconnects it when connected and then hides its
// window (the two Hercules windows are unloaded instead, and only when they were connected).
// The Zorb KRP2 is connected by hand on its serial port: checking only shows its window.
// MIDI opens or closes the devices in use and the clock output. Every button of a row is
// enabled exactly while the row's setting is on. User-interface thread only.
#include <QGroupBox>

#include "controls/button.h"
#include "controls/simple_controls.h"
#include "options/options_form.h"
#include "options/options_pages.h"
#include "options/options_services.h"
#include "shell/settings.h"

namespace turnova {
namespace {

const QString kTag = QStringLiteral("General");

// What unchecking a connected model does after its disconnect.
enum class Unchecked { Hide, UnloadWhenConnected, Nothing };

struct ModelRow {
  const char* box;
  const char* caption;
  bool Settings::*setting;
  const char* button;
  const char* form;     // the model's window
  bool connectsHere;    // false: the window is only shown, the DJ connects there
  Unchecked unchecked;
};

const ModelRow kModels[] = {
    {"Check1", "Hercules DJ Console", &Settings::useDjConsole, "Command6", "frmDJConsole", true,
     Unchecked::UnloadWhenConnected},
    {"chkDJConsoleRMX", "DJ Console RMX", &Settings::useDjConsoleRmx, "cmdRMXConfig", "frmDJConsoleRMX", true,
     Unchecked::UnloadWhenConnected},
    {"Check2", "EKS XP10/XP5", &Settings::useEksXp10, "Command8", "frmHID", true, Unchecked::Hide},
    {"chkBCD2000", "Behringer BCD-2000", &Settings::useBcd2000, "cmdBCD2000", "frmBCD2000", true, Unchecked::Hide},
    {"chkVCI100", "Vestax VCI/VCM-100", &Settings::useVci100, "cmdVCI100", "frmVCI100", true, Unchecked::Hide},
    {"chkDNHC4500", "Denon Controllers", &Settings::useDenon, "cmdDNHC4500", "frmDNHC4500", true, Unchecked::Hide},
    {"chkNumarkTC", "Numark Omni/Total", &Settings::useNumarkTotalControl, "cmdNumarkTC", "frmTotalControl", true,
     Unchecked::Hide},
    {"chkKRP2", "Zorb KRP2", &Settings::useKrp2, "cmdKRP2", "frmVRX1", false, Unchecked::Nothing},
    {"chkKRP3", "Zorb KRP3", &Settings::useKrp3, "cmdKRP3", "frmKRP3", true, Unchecked::Hide},
};

constexpr int kRowHeight = 330;
constexpr int kBoxWidth = 2265, kButtonLeft = 2445, kButtonWidth = 735, kXmlLeft = 3240, kXmlWidth = 1140;
constexpr int kButtonHeight = 300;

void modelClicked(OptionsForm& form, const ModelRow& row, bool on) {
  settings.*row.setting = on;
  form.control<QWidget>(QString::fromLatin1(row.button))->setEnabled(on);
  OptionsServices& services = optionsServices();
  const QString name = QString::fromLatin1(row.form);
  const bool connected = services.controllerConnected(name);
  if (on) {
    if (connected) return;
    services.showForm(name);
    // The model's connect button toggles, so it is pressed only in the direction wanted.
    if (row.connectsHere) services.btnConnect_Click(name);
    return;
  }
  if (row.unchecked == Unchecked::Nothing) return;
  if (connected) services.btnConnect_Click(name);
  if (row.unchecked == Unchecked::Hide)
    services.hideForm(name);
  else if (connected)
    services.unloadForm(name);
}

}  // namespace

void buildHardwareFrame(OptionsForm& form) {
  QGroupBox* f = form.addFrame(QStringLiteral("frmExternalHardware"), QStringLiteral("External Hardware"),
                               QStringLiteral("GeneralRIGHT"), kXmlLeft + kXmlWidth + 105, 240 + 10 * kRowHeight + 90);
  auto* midi = form.addCheck(f, QStringLiteral("Check15"), QStringLiteral("MIDI"), 120, 240, kBoxWidth, kTag);
  auto* midiConfig = form.addButton(f, QStringLiteral("cmdMidi"), QStringLiteral("Config"), kButtonLeft, 240 - 15,
                                    kButtonWidth, kButtonHeight, kTag);
  auto* midiXml = form.addButton(f, QStringLiteral("cmdMidiXMLConfig"), QStringLiteral("XML Config"), kXmlLeft, 240 - 15,
                                 kXmlWidth, kButtonHeight, kTag);
  midi->Click = [midi, midiConfig, midiXml] {
    settings.useMidi = midi->selected();
    OptionsServices& services = optionsServices();
    if (settings.useMidi) {
      services.openMidiDevices();
      services.midiOutClockStart();
    } else {
      services.closeMidiDevices();
      services.midiOutClockStop();
    }
    midiConfig->setEnabled(settings.useMidi);
    midiXml->setEnabled(settings.useMidi);
  };
  midiConfig->Click = [] { optionsServices().showMidiBindingEditor(); };
  // A right press opens the device setup window as it stands; "XML Config" refills it.
  midiConfig->MouseDown = [](int button, int, int, int) {
    if (button == 2) optionsServices().showMidiDeviceSetup(false);
  };
  midiXml->Click = [] { optionsServices().showMidiDeviceSetup(true); };
  int top = 240 + kRowHeight;
  for (const ModelRow& row : kModels) {
    auto* box = form.addCheck(f, QString::fromLatin1(row.box), QString::fromLatin1(row.caption), 120, top, kBoxWidth, kTag);
    auto* config = form.addButton(f, QString::fromLatin1(row.button), QStringLiteral("Config"), kButtonLeft, top - 15,
                                  kButtonWidth, kButtonHeight, kTag);
    top += kRowHeight;
    box->Click = [&form, box, &row] { modelClicked(form, row, box->selected()); };
    config->Click = [&row] { optionsServices().showForm(QString::fromLatin1(row.form)); };
  }
}

void fillHardwareFrame(OptionsForm& form) {
  form.control<controls::SimpleCheckBox>(QStringLiteral("Check15"))->setSelected(settings.useMidi);
  form.control<QWidget>(QStringLiteral("cmdMidi"))->setEnabled(settings.useMidi);
  form.control<QWidget>(QStringLiteral("cmdMidiXMLConfig"))->setEnabled(settings.useMidi);
  for (const ModelRow& row : kModels) {
    form.control<controls::SimpleCheckBox>(QString::fromLatin1(row.box))->setSelected(settings.*row.setting);
    form.control<QWidget>(QString::fromLatin1(row.button))->setEnabled(settings.*row.setting);
  }
}

}  // namespace turnova
