#pragma once
// The timing and cue point editor frmTiming ("Timing and Cue Point Tag Editor"): lists the
// event timing codes (ETCO) in the tag of the track on deck 1 or 2, stamps song sections, other
// events and cue points at the deck's position, deletes them and moves them by 10 ms. Every
// change goes straight into the deck's tag; the list is rebuilt from it each time. The codes
// keep the decimal type values the decks' tags already carry ("010 - intro end" stores 10).
// User-interface thread only.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <string>

#include "controls/custom_list_box.h"
#include "controls/simple_controls.h"

namespace turnova {

class TimingForm final : public QWidget {
 public:
  TimingForm();

  controls::SimpleOptionButton Option1, Option2;  // "Player 1", "Player 2"
  QPushButton Label5;                             // the section: "Intro", "Main", ...
  controls::Button Command2, Command3;            // "Start", "Stop"
  QLabel lblStart, lblEnd, lblOther, lblCode;
  QComboBox Combo1, Combo2, Combo3;
  controls::Button Command1;                      // "Add Time Code"
  CustomListBox LB1;

 protected:
  void closeEvent(QCloseEvent* event) override;
};

namespace frmTiming {

// The window, made on first use; null when it is not loaded.
TimingForm* loaded();
TimingForm& load();
void Show();
void Unload();

// Rebuilds the list from the bytes of an ETCO frame.
void AddCodesToList(const std::string& etco);
// The handlers: choosing a player (0 or 1), choosing a section, the buttons, and the list's
// Delete and arrow keys (37 left, 39 right).
void choosePlayer(int deck);
void chooseSection(const QString& section);
void Command1_Click();
void Command2_Click();
void Command3_Click();
void deleteSelected();
void moveSelected(int keyCode);

}  // namespace frmTiming
}  // namespace turnova
