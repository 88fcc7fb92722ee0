#pragma once
// The popup menu window: a borderless popup kept out of the taskbar, made once and then only
// shown and hidden, holding the menu's list (a CustomListBox in its menu look). A press on an
// item, Enter or Escape choose; a click elsewhere hides it. User-interface thread only.
#include <QWidget>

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
};

}  // namespace turnova
