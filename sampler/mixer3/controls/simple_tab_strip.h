#pragma once
// SimpleTabStrip: a flat row of text tabs laid out by their text widths, the chosen one drawn
// sunken and the one under the pointer raised. A row that would run past the right edge is
// drawn in a smaller size of the font, so every tab stays within reach of a click. A new
// choice by the mouse or the Left and Right keys is reported through itemClick, with
// selectedTab already set and the strip drawn.
// User-interface thread only.
#include <utility>
#include <vector>

#include "controls/key_presses.h"
#include "controls/owner_drawn_control.h"

namespace turnova::controls {

class SimpleTabStrip : public OwnerDrawnControl {
 public:
  explicit SimpleTabStrip(QWidget* parent = nullptr);
  ~SimpleTabStrip() override;

  std::int32_t selectedTab = 0;  // 0 none; setting it does not redraw

  void addTab(const QString& Caption);
  void clearTabs();
  void drawTabs() { redraw(); }
  QString getCaption(int itemNr) const;
  int tabCount() const { return static_cast<int>(tabs_.size()) - 1; }
  // The tab's box as last drawn (left, right).
  std::pair<int, int> tabSpan(int itemNr) const { return {tabs_[static_cast<std::size_t>(itemNr)].left, tabs_[static_cast<std::size_t>(itemNr)].right}; }

  // The row's width in the control's own font, and whether it is drawn in a smaller one now.
  int ownFontRowWidth() const;
  bool shrunk() const { return fitted_ != nullptr; }

  // The form runtime's events, which the Qt events map onto.
  void handleMouseDown(int x, int y);
  void handleMouseMove(int x, int y);
  void handleKeyUp(int keyCode);
  void handleExitFocus();

  std::function<void(const QString& caption, int itemNr)> itemClick;

 protected:
  void draw() override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  struct Tab {
    QString caption;
    int left = 0, right = 0;
  };
  // The width of the row with the font selected: up to the last separator.
  int rowWidth() const;
  void selectFittingFont();

  std::vector<Tab> tabs_{Tab{}};  // from 1
  tnv::gdi::HFONT fitted_ = nullptr;  // the smaller font, when the control's own is too wide
  QString fittedFor_;                 // the captions, width and font it was chosen for
  int mouseX_ = -1, mouseY_ = -1;
  KeyPresses presses_;  // a Left or Right pressed in another window does not switch tabs
};

}  // namespace turnova::controls
