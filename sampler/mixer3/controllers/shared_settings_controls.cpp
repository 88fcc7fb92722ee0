/*
 * Lays out a column of settings controls on a window given by the caller, and optionally a
 * separate frame of value and specifier combos. The constructor creates the controls and connects
 * handlers that write straight into the global settings; load() then copies the settings the other
 * way, so it must follow construction. In the frame, choosing a value rebuilds the specifier list
 * beside it. The filling_ flag marks changes made by the code itself, so that the frame's handlers
 * do not take them for the user's and overwrite the settings.
 */
#include "controllers/shared_settings_controls.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include <cmath>

#include "bindings/object_names.h"
#include "controllers/controller_frame.h"
#include "controls/simple_check_box.h"
#include "platform/forms/twips.h"
#include "shell/settings.h"
#include "skin/control_vocabulary.h"
#include "skin/object_lists.h"

namespace turnova {

// Rounds to the nearest pixel: at 15 twips per pixel, 120 becomes 8 and a control height of 285
// becomes 19.
int twipsX(int twips) { return static_cast<int>(std::lround(twips / tnv::platform::twipsPerPixelX())); }
int twipsY(int twips) { return static_cast<int>(std::lround(twips / tnv::platform::twipsPerPixelY())); }

namespace {

constexpr int kLeft = 120;
constexpr int kWidth = 3360;
// Distance from one row to the next; controls are 30 less, which leaves a gap between rows.
constexpr int kRow = 315;

QLabel* label(QWidget* parent, const QString& text, int x, int y, int w) {
  auto* l = new QLabel(text, parent);
  l->setGeometry(twipsX(x), twipsY(y), twipsX(w), twipsY(kRow - 30));
  return l;
}

// The click handler keeps the setting pointer, so the target must outlive the box, as the fields
// of the global settings do.
controls::SimpleCheckBox* checkBox(QWidget* parent, const QString& caption, int y, bool* setting) {
  auto* box = new controls::SimpleCheckBox(parent);
  box->setCaption(caption);
  box->setGeometry(twipsX(kLeft), twipsY(y), twipsX(kWidth), twipsY(kRow - 30));
  box->Click = [box, setting] { *setting = box->selected(); };
  return box;
}

}  // namespace

SharedSettingsControls::SharedSettingsControls(QWidget* window, int top, const QStringList& effects, bool pflFades,
                                               bool customFrame, SharedControlSet shown)
    : window_(window) {
  int y = top;
  // Takes y by reference, so each call moves the next row down. The inner handler copies the
  // setting pointer instead, because it runs after the constructor's locals are gone. The initial
  // 100 is in place before the handler is connected, so it does not overwrite the setting.
  const auto jogText = [&](const QString& caption, double* setting) {
    label(window, caption, kLeft, y, 2600);
    auto* edit = new QLineEdit(QStringLiteral("100"), window);
    edit->setGeometry(twipsX(kLeft + 2700), twipsY(y), twipsX(660), twipsY(kRow - 30));
    QObject::connect(edit, &QLineEdit::textChanged, window,
                     [setting](const QString& text) { *setting = sensitivityFromText(text); });
    y += kRow;
    return edit;
  };
  txtJogWheelSensitivity = jogText(QStringLiteral("Jog Wheel Pitch Bend Sensitivity"), &settings.jogSensitivity);
  txtJogWheelScratchSensitivity =
      jogText(QStringLiteral("Jog Wheel Scratch Sensitivity"), &settings.jogScratchSensitivity);
  if (shown.relativePitch) {
    chkBCDRelativePitchSlider =
        checkBox(window, QStringLiteral("Pitch slider relative mode"), y, &settings.relativePitchSlider);
    y += kRow;
  }
  if (shown.constantPitchBend) {
    chkConstantPitchbend = checkBox(window, QStringLiteral("Constant pitch bend"), y, &settings.constantPitchBend);
    y += kRow;
  }
  if (shown.seekMode) {
    label(window, QStringLiteral("Seek Fwd/Bck mode"), kLeft, y, 1500);
    cmbSeekMode = new QComboBox(window);
    // Filled before connecting: adding to an empty combo selects its first item, and the handler
    // would store that over the saved mode. The item texts also act as data, since the handler and
    // load() both pass them through leadingNumber.
    cmbSeekMode->addItems({QStringLiteral("0 - Continuous beats"), QStringLiteral("2 - Fixed steps")});
    cmbSeekMode->setGeometry(twipsX(kLeft + 1560), twipsY(y), twipsX(1800), twipsY(kRow - 30));
    QObject::connect(cmbSeekMode, &QComboBox::currentTextChanged, window,
                     [](const QString& text) { settings.controllerSeekMode = leadingNumber(text); });
    y += kRow;
  }
  if (shown.syncLed) {
    chkDisableSyncLed =
        checkBox(window, QStringLiteral("Disable Sync Button flashing"), y, &settings.controllerNoSyncFlash);
    y += kRow;
  }
  if (!effects.isEmpty()) {
    label(window, QStringLiteral("Default Effect:"), kLeft, y, 1500);
    cmbDefaultEffect = new QComboBox(window);
    cmbDefaultEffect->addItems(effects);
    cmbDefaultEffect->setGeometry(twipsX(kLeft + 1560), twipsY(y), twipsX(1800), twipsY(kRow - 30));
    QObject::connect(cmbDefaultEffect, &QComboBox::currentTextChanged, window,
                     [](const QString& text) { settings.controllerDefaultEffect = text; });
    y += kRow;
  }
  if (pflFades) {
    chkPFLFades = checkBox(window, QStringLiteral("PFL Mix knob fades between channels"), y, &settings.controllerPflFades);
    y += kRow;
  }
  // The frame below is not counted here; the caller positions it with placeCustomFrame.
  bottom_ = y;
  if (!customFrame) return;
  Frame1 = new QGroupBox(QStringLiteral("Custom Effect"), window);
  static const char* const kRows[] = {"Button 1:", "Button 2:", "Knob 1:", "Knob 2:"};
  for (int n = 0; n < 4; ++n) {
    // Each entry takes two rows, a caption and its pair of combos, measured from the frame's own
    // top: the fourth starts at 240 + 3 * 630 = 2130.
    const int rowTop = 240 + n * 2 * kRow;
    label(Frame1, QLatin1String(kRows[n]), 120, rowTop, 3000);
    cmbValue[n] = new QComboBox(Frame1);
    cmbValue[n]->setGeometry(twipsX(120), twipsY(rowTop + kRow - 60), twipsX(1560), twipsY(kRow - 30));
    cmbValueSpec[n] = new QComboBox(Frame1);
    cmbValueSpec[n]->setEditable(true);
    cmbValueSpec[n]->setGeometry(twipsX(1740), twipsY(rowTop + kRow - 60), twipsX(1560), twipsY(kRow - 30));
    QObject::connect(cmbValue[n], &QComboBox::currentTextChanged, window, [this, n] { valueChosen(n); });
    QObject::connect(cmbValueSpec[n], &QComboBox::currentTextChanged, window, [this, n](const QString& text) {
      if (!filling_) settings.controllerValueSpecifier[static_cast<std::size_t>(n)] = text;
    });
  }
  Frame1->resize(twipsX(3420), twipsY(240 + 8 * kRow + 120));
}

void SharedSettingsControls::placeCustomFrame(int left, int top) {
  if (Frame1) Frame1->move(twipsX(left), twipsY(top));
}

// Stores the id of the newly chosen value, offers the specifiers that fit it and clears the stored
// specifier, which belonged to the previous value. The object lists are already loaded by then,
// because fillCustomFrame loads them before it adds the items chosen from.
void SharedSettingsControls::valueChosen(int row) {
  const auto n = static_cast<std::size_t>(row);
  if (filling_) return;
  filling_ = true;
  cmbValueSpec[n]->clear();
  const QString word = cmbValue[n]->currentText();
  const int id = word.isEmpty() ? 0 : valueIdFromName(word);
  // 0 stands for no value, which is also how an empty or unknown word is stored.
  settings.controllerValue[n] = id > 0 ? id : 0;
  const QString lower = word.toLower();
  for (std::size_t i = 1; i < objectSpecifierList.size(); ++i) {
    const ObjectListEntry& e = objectSpecifierList[i];
    // Compares whole space-separated words, so a value whose name is only part of a listed word
    // does not match.
    if (!lower.isEmpty() && e.appliesTo.toLower().split(u' ', Qt::SkipEmptyParts).contains(lower))
      cmbValueSpec[n]->addItem(e.name);
  }
  // Adding the first item selected it; this leaves the choice open until the user makes one.
  cmbValueSpec[n]->setCurrentIndex(-1);
  filling_ = false;
  settings.controllerValueSpecifier[n] = QString();
}

void SharedSettingsControls::fillCustomFrame() {
  ensureObjectLists();
  // Held through all four rows: without it, selecting the saved value would run valueChosen, which
  // clears the specifier before it is shown below.
  filling_ = true;
  for (int n = 0; n < 4; ++n) {
    const auto row = static_cast<std::size_t>(n);
    cmbValue[row]->clear();
    const QString type = n < 2 ? QStringLiteral("button") : QStringLiteral("knob");
    for (std::size_t i = 1; i < objectValueList.size(); ++i) {
      const ObjectListEntry& e = objectValueList[i];
      // A plain substring test, unlike the whole-word match in valueChosen.
      if (e.appliesTo.contains(type, Qt::CaseInsensitive)) cmbValue[row]->addItem(e.name);
    }
    cmbValue[row]->setCurrentIndex(-1);
    for (int i = 0; i < cmbValue[row]->count(); ++i)
      if (settings.controllerValue[row] != 0 && valueIdFromName(cmbValue[row]->itemText(i)) == settings.controllerValue[row])
        cmbValue[row]->setCurrentIndex(i);
    // Set as edit text, so a saved specifier shows even though no list item matches it.
    cmbValueSpec[row]->setEditText(settings.controllerValueSpecifier[row]);
  }
  filling_ = false;
}

void SharedSettingsControls::load() {
  if (chkBCDRelativePitchSlider) chkBCDRelativePitchSlider->setSelected(settings.relativePitchSlider);
  if (chkConstantPitchbend) chkConstantPitchbend->setSelected(settings.constantPitchBend);
  if (chkDisableSyncLed) chkDisableSyncLed->setSelected(settings.controllerNoSyncFlash);
  if (chkPFLFades) chkPFLFades->setSelected(settings.controllerPflFades);
  // Setting the texts runs their change handlers, which round the settings to hundredths.
  txtJogWheelSensitivity->setText(sensitivityText(settings.jogSensitivity));
  txtJogWheelScratchSensitivity->setText(sensitivityText(settings.jogScratchSensitivity));
  if (cmbDefaultEffect && !settings.controllerDefaultEffect.isEmpty()) {
    // The match ignores case. A saved effect this window does not list leaves both the combo and
    // the setting as they are.
    const int i = cmbDefaultEffect->findText(settings.controllerDefaultEffect, Qt::MatchFixedString);
    if (i >= 0) cmbDefaultEffect->setCurrentIndex(i);
  }
  for (int i = 0; cmbSeekMode && i < cmbSeekMode->count(); ++i)
    if (leadingNumber(cmbSeekMode->itemText(i)) == settings.controllerSeekMode) cmbSeekMode->setCurrentIndex(i);
  if (Frame1) fillCustomFrame();
}

}  // namespace turnova
