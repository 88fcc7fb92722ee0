#pragma once
// The popup menu window: a borderless popup kept out of the taskbar, made once and then only
// shown and hidden, holding the menu's list (a CustomListBox in its menu look). A press on an
// item, Enter or Escape choose; a click elsewhere hides it. User-interface thread only.
#include <QWidget>

#include "controls/key_presses.h"

namespace turnova {

class CustomListBox;

class MenuWindow : public QWidget {
 public:
  MenuWindow();
  CustomListBox& list() { return *list_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  CustomListBox* list_;
  controls::KeyPresses presses_;  // Enter or Escape choose on a release only after their press here
};

namespace frmMenus {
// The menu list's icons: item n (from 1) gets icon `icon` (a number as text, empty for none;
// AddItem gives "1" to a folder extra), shown once showIcons(true), which holds until it is
// switched off again. itemIcon reads an item's icon back.
void setItemIcon(int item, const QString& icon);
QString itemIcon(int item);
void showIcons(bool on);
}  // namespace frmMenus

}  // namespace turnova
