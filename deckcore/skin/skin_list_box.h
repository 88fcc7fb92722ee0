#pragma once
// The list widget of a list object: its items (rows of column texts), the current item and the
// selection. Drawing, layout and mouse and key handling belong to the skin engine's widgets.
//
// Threads: the thread that owns the skin only.
#include <memory>
#include <string>
#include <vector>

#include "skin/skin_rect.h"

namespace deckcore {

class Picture;
class SkinFont;
class SkinInterface;
class SkinListBox;
class SkinObject;

class SkinListItem {
 public:
  SkinListItem(SkinListBox* list, std::vector<std::string> texts) : list(list), texts(std::move(texts)) {}

  // The text in the column of that name (ignoring case); empty when the list has no such column.
  std::string findColumnText(const std::string& column) const;

  SkinListBox* list;
  std::vector<std::string> texts;  // one a column, in the list's column order
  unsigned textColor = 0;          // 0: the list's own colour
  bool selected = false;
};

class SkinListBox {
 public:
  // A list over the interface that draws it, shown in the object's rectangle.
  SkinListBox(SkinInterface* owner, SkinObject* object, const SkinRect& rect);
  virtual ~SkinListBox();
  SkinListBox(const SkinListBox&) = delete;
  SkinListBox& operator=(const SkinListBox&) = delete;

  void setColumns(const std::vector<std::string>& names);
  // Column index of that name (ignoring case), -1 when there is none.
  int findColumn(const std::string& name) const;
  // Appends an item of column texts and returns it.
  SkinListItem* addItem(const std::vector<std::string>& texts);
  // Removes every item; the current index becomes -1.
  void clear();
  int itemCount() const { return static_cast<int>(items.size()); }
  SkinListItem* item(int index) const;
  // The current item (-1 none); an index outside the items is ignored.
  void setCurrentIndex(int index);
  int getCurrentIndex() const { return currentIndex; }
  // Selects only that item; -1 selects none.
  void selectOnly(int index);
  std::vector<SkinListItem*> selectedItems() const;
  // Removes the selected items the interface does not keep (SkinInterface::removeListItem).
  void removeSelectedItems();
  void setFont(SkinFont* font) { this->font = font; }
  void setBoldFont(SkinFont* font) { boldFont = font; }

  // Asks for a redraw, and with relayout for the rows to be laid out again first.
  void invalidate(bool relayout) {
    redrawNeeded = true;
    layoutNeeded = layoutNeeded || relayout;
  }

  // The skin engine's widget part.
  bool needsRedraw();
  void setRect(const SkinRect& rect);
  void draw(Picture* target);
  float getContentWidth();
  float getContentHeight();
  bool onMouseButton(float x, float y, int button, int keyFlags, int released);
  void onMouseMove(float x, float y, int buttons, int keyFlags);
  bool onKey(int keyCode, int data, bool keyUp);
  void scrollWheel(float delta);

  SkinInterface* owner;
  SkinObject* object;
  SkinRect rect;
  std::vector<std::string> columns;
  std::vector<std::unique_ptr<SkinListItem>> items;
  int currentIndex = -1;
  SkinFont* font = nullptr;
  SkinFont* boldFont = nullptr;
  bool redrawNeeded = true;
  bool layoutNeeded = true;
};

}  // namespace deckcore
