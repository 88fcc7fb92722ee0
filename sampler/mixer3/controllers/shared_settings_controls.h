#pragma once
// The settings controls several controller windows share, each writing one setting: the two
// jog sensitivities, the pitch and sync check boxes, the seek mode, the default effect and the
// Custom Effect frame of four value and specifier combos. Positions are in twips, as the
// windows are laid out. User-interface thread only.
#include <QString>
#include <QStringList>

#include <array>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QWidget;

namespace turnova::controls {
class SimpleCheckBox;
}

namespace turnova {

// Which of the pitch, seek and sync controls a window shows: a model that reads none of a
// setting does not offer it.
struct SharedControlSet {
  bool relativePitch = true;
  bool constantPitchBend = true;
  bool seekMode = true;
  bool syncLed = true;
};

class SharedSettingsControls {
 public:
  // Builds the controls on the window, from the top (twips) downwards; effects lists the
  // default-effect items (none: no such combo). Controls left out stay null.
  SharedSettingsControls(QWidget* window, int topTwips, const QStringList& effects, bool pflFades, bool customFrame,
                         SharedControlSet shown = {});

  // Copies the settings into the controls (the window's Load).
  void load();
  // Where the Custom Effect frame sits (twips from the left).
  void placeCustomFrame(int leftTwips, int topTwips);
  // Bottom of the last control, twips.
  int bottomTwips() const { return bottom_; }

  QLineEdit* txtJogWheelSensitivity = nullptr;
  QLineEdit* txtJogWheelScratchSensitivity = nullptr;
  controls::SimpleCheckBox* chkBCDRelativePitchSlider = nullptr;
  controls::SimpleCheckBox* chkConstantPitchbend = nullptr;
  controls::SimpleCheckBox* chkDisableSyncLed = nullptr;
  controls::SimpleCheckBox* chkPFLFades = nullptr;
  QComboBox* cmbSeekMode = nullptr;
  QComboBox* cmbDefaultEffect = nullptr;
  QGroupBox* Frame1 = nullptr;
  std::array<QComboBox*, 4> cmbValue{};
  std::array<QComboBox*, 4> cmbValueSpec{};

 private:
  void fillCustomFrame();
  void valueChosen(int row);

  QWidget* window_;
  int bottom_ = 0;
  bool filling_ = false;
};

// Twips to the window's pixels.
int twipsX(int twips);
int twipsY(int twips);

}  // namespace turnova
