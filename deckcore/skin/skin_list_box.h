#pragma once
// The list widget of a list object: its items (rows of column texts), the current item and the
// selection. Drawing, layout and mouse and key handling belong to the skin engine's widgets.
//
// Threads: the thread that owns the skin only.
#include <cstdint>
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

// One row of a list box: its column texts, the display texts built from the box's formats, and
// what the box's owner attaches (icon, picture, colour, indent, user value). Pictures and icons
// stay owned by whoever supplied them.
class SkinListItem {
 public:
  explicit SkinListItem(SkinListBox* list) : list(list) {}
  SkinListItem(SkinListBox* list, std::vector<std::string> texts) : list(list) { setTexts(texts); }
  virtual ~SkinListItem() = default;

  // The text of column i; empty for an index the row has no text for.
  const std::string& getText(int i) const;
  int getNbColumns() const { return static_cast<int>(texts.size()); }
  // Grows the row to i + 1 columns when needed (new ones empty) and sets column i; the display
  // texts and the measured size are built again. A negative index is ignored.
  void setText(int i, const std::string& text);
  // Each text to its own column; the row keeps any further columns it has.
  void setTexts(const std::vector<std::string>& newTexts);
  // The text of the column whose header name equals the name exactly; empty when none.
  std::string findColumnText(const std::string& column) const;
  // Sets the column of that exact header name; false when there is none.
  bool setColumnText(const std::string& column, const std::string& text);
  // The box's main and right formats with "%[n]" (column n from 1) and "%[header name]" put in,
  // in one pass: an inserted text is never expanded again, and a column the row lacks is empty.
  const std::string& getMainText();
  const std::string& getRightText();
  // The row's picture from the box's picture callback, asked once for the row's life.
  Picture* getPicture(int size);
  // The main text's size with the box's font (the icon's width added), measured once.
  void measure(float& width, float& height);

  SkinListBox* list;
  std::vector<std::string> texts;  // one a column, in the list's column order
  std::string mainText, rightText;  // built from the formats; empty: not built
  float measuredWidth = -1, measuredHeight = -1;
  std::intptr_t userValue = 0;  // the owner's; the list never reads it
  int left = 0, right = 0, top = 0, bottom = 0;  // in list coordinates, set by layout
  int index = 0;
  int indent = 0;  // drawn 5 pixels further right a level
  unsigned textColor = 0;  // 0: the list's own colour
  Picture* icon = nullptr;
  Picture* picture = nullptr;
  bool pictureLookedUp = false;
  bool selected = false;

 private:
  std::string expand(const std::string& format) const;
};

class SkinListBox {
 public:
  // A list over the interface that draws it, shown in the object's rectangle.
  SkinListBox(SkinInterface* owner, SkinObject* object, const SkinRect& rect);
  virtual ~SkinListBox();
  SkinListBox(const SkinListBox&) = delete;
  SkinListBox& operator=(const SkinListBox&) = delete;

  // Names the first columns; columns beyond the old count get 1/n and are shown, fewer names
  // keep the further columns. The shown widths then sum to 1.
  void setColumns(const std::vector<std::string>& names);
  // Shows or hides a column (a shown one gets 1/n of n shown) and normalises the widths.
  void setColumnVisible(int index, bool visible);
  // One width as it is, without normalising.
  void setColumnWidth(int index, float fraction);
  // Divides every width by the sum of the shown ones; with no shown width the widths stay.
  void normalizeColumnWidths();
  // The name of a column; empty beyond the widths.
  std::string getColumnName(int index) const;
  // "<COLUMNWIDTHS><COL><NB>0</NB><WIDTH>0.25000</WIDTH></COL>...</COLUMNWIDTHS>", and back:
  // column numbers from 0 to 255 only; the shown widths at least 0.05, divided by their sum.
  std::string saveColumnWidths() const;
  void loadColumnWidths(const std::string& text);
  // Column index of that exact name, -1 when there is none.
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
  std::vector<std::string> columns;  // the header: the column names
  std::vector<float> columnWidths;  // fractions of the width the columns share
  std::vector<bool> columnVisible;
  std::string mainFormat = "%[1]";
  std::string rightFormat;
  // Gives a row's picture at a size (the picture stays the callback side's), with its context.
  Picture* (*onGetPicture)(SkinListItem* row, int size, void* context) = nullptr;
  void* pictureContext = nullptr;
  std::unique_ptr<Picture> backBuffer;  // what texts are measured and drawn in
  std::vector<std::unique_ptr<SkinListItem>> items;
  int currentIndex = -1;
  SkinFont* font = nullptr;
  SkinFont* boldFont = nullptr;
  bool redrawNeeded = true;
  bool layoutNeeded = true;
};

}  // namespace deckcore
