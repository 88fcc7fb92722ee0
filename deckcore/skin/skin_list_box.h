#pragma once
// The list widget of a list object: its items (rows of column texts), the current item and the
// selection, its layout and drawing, and its mouse, wheel and key input.
//
// Threads: the thread that runs the skin windows, except the "LoadPictures" thread, which asks
// for row pictures under the box's lock; rows, selection and drawing change under that lock
// too. The repeats of held keys and scrolling are timers on the window thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "skin/skin_rect.h"
#include "skin/skin_repeat_timer.h"
#include "utils/thread_start.h"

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

// The interface measures with "&" as a mnemonic mark while texts are drawn without one: a text
// is measured with each "&" doubled, so it measures as it is drawn.
std::string measurableText(const std::string& text);

// The callbacks the owner installs; each gets its context last.
using ListPictureCallback = Picture* (*)(SkinListItem* row, int size, void* context);
using ListItemInfoCallback = void (*)(Picture* target, SkinInterface* owner, SkinListItem* row, const int rect[4],
                                      void* context);
using ListInfoCallback = void (*)(Picture* target, SkinInterface* owner, SkinListBox* list, const int rect[4],
                                  void* context);

class SkinListBox {
 public:
  // A list over the interface that draws it, shown in the object's rectangle; its colours and
  // scroll pictures come from the object's window.
  SkinListBox(SkinInterface* owner, SkinObject* object, const SkinRect& rect);
  // Stops the picture loader and waits for it before the rows go.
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

  // Rows. Only the window thread changes them; rows built elsewhere are handed over there.
  SkinListItem* addItem(const std::vector<std::string>& texts);
  // Appends a row built elsewhere for this box (a subclass the owner made).
  SkinListItem* adoptItem(std::unique_ptr<SkinListItem> row);
  void reserve(int count);
  // Moves the row to the index (clamped), the current index following it or its neighbour.
  void moveItem(SkinListItem* row, int target);
  // Removes and destroys the row (also from the selection).
  void removeItem(SkinListItem* row);
  // Stops the picture loader (waiting for a callback it is in), then removes every row.
  void clear();
  int itemCount() const { return static_cast<int>(items.size()); }
  int getNbItems() const { return itemCount(); }
  // None outside the rows.
  SkinListItem* item(int index) const;
  SkinListItem* getItem(int index) const { return item(index); }
  // The current item (-1 none); an index outside the items is ignored.
  void setCurrentIndex(int index);
  int getCurrentIndex() const { return currentIndex; }
  // The index-th row of the selection, none outside it.
  SkinListItem* getSelected(int index) const;
  int getNbSelected() const { return static_cast<int>(selection.size()); }
  // Selects only that item; -1 selects none.
  void selectOnly(int index);
  std::vector<SkinListItem*> selectedItems() const;
  // Removes the selected items the interface does not keep (SkinInterface::removeListItem).
  void removeSelectedItems();
  // Fonts the owner keeps; the box's own ones are used until then.
  void setFont(SkinFont* font);
  void setBoldFont(SkinFont* font);
  // Shows a progress bar of the fraction instead of the rows while on.
  void setProgress(double fraction, bool on);
  bool isShowingProgress() const { return progressMode; }

  // Asks for a redraw, and with relayout for the rows to be laid out again first.
  void invalidate(bool relayout) {
    redrawNeeded = true;
    layoutNeeded = layoutNeeded || relayout;
  }

  // Geometry and drawing.
  // Also steps the held-key and scrolling repeats on the owner's clock: the frame loop asks it
  // every frame.
  bool needsRedraw();
  // When needsRedraw was last asked (the owner's clock): the list was shown then. Its
  // construction time before that.
  double lastShownTime = 0;
  void setRect(const SkinRect& rect);
  void draw(Picture* target);
  float getContentWidth();
  float getContentHeight();
  float getItemTop(SkinListItem* row);
  // The drawn row at a point relative to the box (argument order x, y), none elsewhere.
  SkinListItem* getItemAt(float x, float y);
  void layoutItems();

  // Selection and scrolling.
  SkinListItem* selectItem(SkinListItem* row, bool add);
  void selectDown(int n);
  void selectUp(int n);
  void stepSelection(double rows);
  void stepSelectionBack(double rows) { stepSelection(-rows); }
  void ensureVisible(SkinListItem* row);
  float getScroll() const { return scroll; }
  void setScroll(float value);
  // Thumb top, bottom and length; false when there is no bar to draw or hit.
  bool thumbGeometry(int& top, int& bottom, int& length);

  // Input, x and y in window coordinates; modifiers: 1 Shift, 2 Control, 4 Alt.
  bool onMouseButton(float x, float y, int button, int keyFlags, int released);
  void onMouseMove(float x, float y, int buttons, int keyFlags);
  // keyCode a virtual-key code, or 0 with the typed character's code point in data.
  bool onKey(int keyCode, int data, bool keyUp);
  void scrollWheel(float notches);
  void dragOver(float x, float y);
  void dragLeave() { autoScrollSpeed = 0; }

  // Repeats while a key, an arrow or a drag is held: a timer on the window thread, stepped by
  // needsRedraw (or stepRepeat) with the time passed on the owner's clock.
  void startRepeat();
  void stopRepeat() { repeat.stop(); }
  bool isRepeating() const { return repeat.running(); }
  void stepRepeat();
  bool repeatStep(double dt);

  // Starts the "LoadPictures" thread when it does not run.
  void startPictureLoader();

  SkinInterface* owner;
  SkinObject* object;
  SkinRect rect;
  std::vector<std::string> columns;  // the header: the column names
  std::vector<float> columnWidths;  // fractions of the width the columns share
  std::vector<bool> columnVisible;
  std::string mainFormat = "%[1]";
  std::string rightFormat;
  // Gives a row's picture at a size (the picture stays the callback side's), with its context.
  ListPictureCallback onGetPicture = nullptr;
  void* pictureContext = nullptr;
  ListItemInfoCallback onDrawItemInfo = nullptr;
  void* itemInfoContext = nullptr;
  ListInfoCallback onDrawListInfo = nullptr;
  void* listInfoContext = nullptr;
  std::unique_ptr<Picture> backBuffer;  // what texts are measured and drawn in
  std::vector<std::unique_ptr<SkinListItem>> items;
  std::vector<SkinListItem*> selection;  // in the order the rows were selected
  int currentIndex = -1;
  SkinFont* font = nullptr;
  SkinFont* boldFont = nullptr;
  std::atomic<bool> redrawNeeded{true};  // also set by the picture loader
  bool layoutNeeded = true;

  // Settings the owner writes.
  bool columnMode = false;
  bool pictureMode = false;
  int pictureSize = 56;
  int highlightedColumn = -1;
  int searchColumn = 0;
  std::vector<Picture*> icons;  // kept for the owner, never drawn or freed by the box

  // Colours, 0x00BBGGRR.
  unsigned backgroundColor = 0x000000, alternateColor = 0, sideColor = 0, textColor = 0xffffff,
           selectedTextColor = 0xffffff, selectedBackColor = 0xc00000, headerBackColor = 0xc00000,
           scrollbarColor = 0xe1d4cd, scrollbarPressedColor = 0x804040;
  // Scroll-bar arrows: up, up pressed, down, down pressed (the window's).
  std::array<Picture*, 4> scrollPictures{};

  // Layout and drawing state.
  bool progressMode = false;
  double progress = 0;
  float scroll = 0;  // 0 or negative
  int rowHeight = 17;
  float scrollBarWidth = 15;
  float iconColumnWidth = 0;
  bool hasIcons = true;
  std::atomic<int> firstVisible{0}, lastVisible{0};  // read by the picture loader
  bool showItemInfo = false, showListInfo = false;
  long rowsFormatted = 0;  // rows drawn with their texts, for measuring

  // Input state.
  float lastMouseX = 0, lastMouseY = 0;
  int mousePart = -1;  // row index, -2 up arrow, -3 down arrow, -4 thumb, -5 column edge, -1 none
  int hoverIndex = -1;
  int pressedColumn = -1;
  float dragLastY = 0;
  bool dragStarted = false;
  double autoScrollSpeed = 0;
  bool ctrlDown = false, shiftDown = false;
  double wheelAccumulator = 0, wheelTime = 0;
  int lastKeyDown = 0;
  double jogAccumulator = 0;
  double repeatAccumulator = 0;
  SkinRepeatTimer repeat;

 private:
  float boxWidth() const { return rect.width; }
  float boxHeight() const { return rect.height; }
  float contentBottom() const;
  void clampScroll();
  float firstRowHeight() const;
  // The first row whose bottom lies below the scrolled top of the box.
  int firstRowBelow(float y) const;
  void drawRows(bool& wantsLoader);
  void drawHeader();
  void drawScrollBar();
  void drawOverlay(bool itemOverlay);
  void drawProgress(Picture* target);
  // Header hit: column under x, and whether on its left edge.
  void headerColumnAt(float x, int& column, bool& edge) const;
  void deleteSelection();
  void typeAhead(char32_t letter);
  void stepFonts(int step);
  double now() const;
  void stopPictureLoader();
  bool loaderPass();
  static void loaderMain(void* box);

  std::recursive_mutex lock_;  // rows and drawing against the picture loader
  std::unique_ptr<SkinFont> ownFont_, ownBoldFont_;
  ThreadHandle loaderThread_{};
  bool loaderStarted_ = false;
  std::atomic<bool> loaderRunning_{false};
  std::atomic<bool> loaderStop_{false};
};

}  // namespace deckcore
