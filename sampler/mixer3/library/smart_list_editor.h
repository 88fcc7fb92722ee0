#pragma once
// The smart-list editor frmSmartPlaylist ("Smart Playlist Editor"): the rule text of a smart
// list (.spl), written by hand or built from a field, an operator and a value with "Add Rule"
// and "OR". The editor only reads and writes the text; the library engine evaluates it when the
// list opens. A value holding a double quote is refused: the engine reads values between double
// quotes, so one inside a value would change the rule. User-interface thread only.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>

#include "controls/simple_controls.h"

namespace turnova {

class SmartPlaylistForm final : public QWidget {
 public:
  SmartPlaylistForm();

  QLabel lblName;
  QComboBox cmbLeftOperand, cmdOperand;
  QLineEdit txtSearchString;
  controls::Button cmdAddRule, cmdAddOR, cmdCancel, cmdSave;
  QPlainTextEdit txtSPL;
  QString FileN;
};

namespace frmSmartPlaylist {

// The window, made on first use; null when it is not loaded.
SmartPlaylistForm* loaded();
SmartPlaylistForm& load();
// Sets the file, shows its name and loads its text (empty for a file not written yet).
void loadSPL(const QString& path);
// Writes the text and a closing CR LF; false (with a message) when it was not written.
bool saveSPL();
void Show();
void Unload();
// The handlers of the buttons and of the operator box.
void cmdAddRule_Click();
void cmdAddOR_Click();
void cmdOperand_Change();
void cmdSave_Click();
void cmdCancel_Click();

}  // namespace frmSmartPlaylist
}  // namespace turnova
