// The General page's "External Hardware" frame: MIDI and each controller model switched on
// and off. Checking a model connects it unless it is connected already, unchecking
// disconnects it when connected (the Zorb KRP2 is connected by hand on its serial port, so its
// box only stores the switch); MIDI opens or closes the devices in use and the clock output.
// User-interface thread only.
#include <QGroupBox>

#include "controls/simple_controls.h"
#include "options/options_form.h"
#include "options/options_pages.h"
#include "options/options_services.h"
#include "shell/settings.h"

namespace turnova {
namespace {

const QString kTag = QStringLiteral("General");

struct ModelRow {
  const char* box;
  const char* caption;
  bool Settings::*setting;
  const char* form;  // null: connected by hand
};

const ModelRow kModels[] = {
    {"Check1", "Hercules DJ Console", &Settings::useDjConsole, "frmDJConsole"},
    {"chkDJConsoleRMX", "DJ Console RMX", &Settings::useDjConsoleRmx, "frmDJConsoleRMX"},
    {"Check2", "EKS XP10/XP5", &Settings::useEksXp10, "frmHID"},
    {"chkBCD2000", "Behringer BCD-2000", &Settings::useBcd2000, "frmBCD2000"},
    {"chkVCI100", "Vestax VCI/VCM-100", &Settings::useVci100, "frmVCI100"},
    {"chkDNHC4500", "Denon Controllers", &Settings::useDenon, "frmDNHC4500"},
    {"chkNumarkTC", "Numark Omni/Total", &Settings::useNumarkTotalControl, "frmTotalControl"},
    {"chkKRP2", "Zorb KRP2", &Settings::useKrp2, nullptr},
    {"chkKRP3", "Zorb KRP3", &Settings::useKrp3, "frmKRP3"},
};

constexpr int kRowHeight = 300;

}  // namespace

void buildHardwareFrame(OptionsForm& form) {
  QGroupBox* f = form.addFrame(QStringLiteral("frmExternalHardware"), QStringLiteral("External Hardware"),
                               QStringLiteral("GeneralRIGHT"), 3135, 240 + 10 * kRowHeight + 120);
  auto* midi = form.addCheck(f, QStringLiteral("Check15"), QStringLiteral("MIDI"), 120, 240, 2895, kTag);
  midi->Click = [midi] {
    settings.useMidi = midi->selected();
    OptionsServices& services = optionsServices();
    if (settings.useMidi) {
      services.openMidiDevices();
      services.midiOutClockStart();
    } else {
      services.closeMidiDevices();
      services.midiOutClockStop();
    }
  };
  int top = 240 + kRowHeight;
  for (const ModelRow& row : kModels) {
    auto* box = form.addCheck(f, QString::fromLatin1(row.box), QString::fromLatin1(row.caption), 120, top, 2895, kTag);
    top += kRowHeight;
    box->Click = [box, &row] {
      settings.*row.setting = box->selected();
      if (!row.form) return;
      const QString name = QString::fromLatin1(row.form);
      // The model's connect button toggles, so it is pressed only in the direction wanted.
      if (box->selected() != optionsServices().controllerConnected(name)) optionsServices().btnConnect_Click(name);
    };
  }
}

void fillHardwareFrame(OptionsForm& form) {
  form.control<controls::SimpleCheckBox>(QStringLiteral("Check15"))->setSelected(settings.useMidi);
  for (const ModelRow& row : kModels)
    form.control<controls::SimpleCheckBox>(QString::fromLatin1(row.box))->setSelected(settings.*row.setting);
}

}  // namespace turnova
