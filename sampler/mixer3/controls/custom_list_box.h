#pragma once
// CustomListBox: the program's one owner-drawn list. Rows of column texts shown as formatted
// lines, as columns under a header, as a menu, as an indented folder tree or as rows with
// pictures; selection, icons, a colour per row, a bold row, the flash of new rows, the
// working and empty views and sorting on a column with its progress shown.
//
// Hosts bind members and events by name, so the names and argument orders are the contract.
// Row 0 holds the column names; items are rows 1..NumberOfItems. Colours are 0x00BBGGRR.
// Everything draws into a back buffer (an engine picture) through the engine's drawing
// exports and reaches the control's own device context in one copy.
//
// User-interface thread only. Long operations raise onDoEvents between steps (the host runs
// one frame of its main loop there), so members may be called re-entrantly from it; a sort
// keeps a second sort and the animation out. Held keys and buttons (pages, arrows, Home and
// End, the scroll arrows, scrollUp2/scrollDown2) run as timed steps on the program's clock
// (exactTimeMs) from a timer, raising onDoEvents at each step, never as a blocking loop.
#include <QPointF>
#include <QString>
#include <QStringList>

#include <array>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/key_presses.h"
#include "platform/gdi/gdi.h"
#include "platform/window/dc_window.h"
#include "skin/picture.h"
#include "skin/skin_font.h"

class QMimeData;
class QTimer;

namespace turnova {

struct ListRow {
  std::vector<QString> texts;  // 0 .. the upper column number
  std::int32_t top = 0, bottom = 0, left = 0, right = 0, indent = 0;
  bool isNew = false;
  std::int32_t addedTime = 0;  // whole ms of the clock when added or marked new
  float animation = 0.0f;
  std::int32_t bandFlag = 0;
  std::shared_ptr<CPicture> picture;
  std::int32_t slotInRow = 0;
  std::int32_t color = 0;  // own text colour; 0 or less: none
  std::int32_t unmade = -1;  // the host's number of a row whose contents are not made yet
};

class CustomListBox : public tnv::platform::DcWindow {
 public:
  explicit CustomListBox(QWidget* parent = nullptr);
  ~CustomListBox() override;

  // --- properties (plain fields; writing one never redraws) ---
  std::int32_t MouseOverItem = 0;
  std::int32_t BoldItem = 0;
  QString PrintString = QStringLiteral("%1");
  float TopY = 0.0f;
  std::int32_t SortHeader = -1;
  bool SortInverse = false;
  std::int32_t SeperateColumn = -1;
  bool SearchMode = false;
  std::int32_t SearchTime = 0;
  QString searchString;
  std::int32_t ForeColor = 0xFFFFFF;
  std::int32_t BackColor = 0;
  std::int32_t BackColor2 = -1;
  std::int32_t SeperateBackColor1 = 0;
  std::int32_t SeperateBackColor2 = 0;
  std::int32_t MouseOverBackColor1 = -1;
  std::int32_t MouseOverBackColor2 = -1;
  std::int32_t MouseOverForeColor = -1;
  std::int32_t SelectForeColor = 0xFFFFFF;
  std::int32_t SelectBackColor = 0xFF0000;  // blue
  std::int32_t scrollBarPressedColor = 0x804040;
  std::int32_t scrollBarColor = 0xE1D4CD;
  QString ListBoxName;
  std::int32_t NumberOfItems = 0;  // hosts only read it
  bool Working = false;
  QString Working_Txt;
  QString Working_SimpleTxt;
  float Working_Prcnt = 0.0f;
  QString extraInfoText;
  bool AnimateItems = false;
  bool AnimateItemsDisableAfterCurrent = false;
  bool ShowIcons = false;
  bool DirMode = false;
  bool SystemMenuMode = false;
  bool ColumnMode = false;
  bool GraphicalMode = false;
  std::int32_t NumberOfItemColumns = 1;
  std::int32_t GraphicsSize = 48;
  std::int32_t Column_Select = 0;
  bool Dragging = false;

  // --- events (raised after the control's own handling) ---
  std::function<void(int item)> DoubleClick;
  std::function<void(short& button)> MouseUp;
  std::function<void(int item, short& button)> MouseMove;
  std::function<void(short button)> MouseMoveAnywhere;
  std::function<void(int item, bool& cancel)> ItemDelete;
  std::function<void()> onDoEvents;
  std::function<void(short& keyCode)> KeyPress;
  std::function<void(short& keyCode, short& shift)> KeyDown;
  std::function<void(short& keyCode, short& shift)> KeyUp;
  std::function<void(int item)> mouseover;
  std::function<void(int item, short& button)> mouseDown;
  // Any drop from outside the program: the local files of its URLs, in order; no files when the
  // data carries no file list (a text, web links). With it set, the list takes any drag in.
  std::function<void(const QStringList& files, int& effect, short& button, short& shift, float& x, float& y)>
      OLEDragDrop;
  // Raised first for every drop at (x, y) in pixels: true when the host took it (its own drags
  // between controls), false to leave it to OLEDragDrop. With it set, the list takes any drag in.
  std::function<bool(const QMimeData& data, float x, float y)> DataDrop;
  std::function<void(int column)> SortCompleted;
  std::function<void(int column, short& button, bool& cancel)> HeaderClick;
  // Set by a host that drags rows out: raised when the pointer moves the platform's drag
  // distance with the left button held since a press on a row (the row pressed), with
  // Dragging on until it returns. The selection stays whole; the host runs the drag.
  std::function<void(int item)> RowDragStart;

  // --- members ---
  void copyPicIcon(int iSrc, int iDst, CustomListBox& dst);
  // 0 up, 1 up pressed, 2 down, 3 down pressed: a 15 x 15 image from the device context.
  virtual void setUpDownArrows(int arrowNb, void* arrHdc);
  void getColumnWidth(std::vector<std::int32_t>& colWidth, std::vector<bool>& colShown) const;
  void setColumnWidth(const std::vector<std::int32_t>& colWidth, const std::vector<bool>& colShown);
  void setFontByName(const QString& fontFace, int fontSize);
  // The rows' font and the bold row's (and the header's). The list shares them with their
  // giver (a skin): a skin freed or a font remade leaves the list drawing with a live font.
  virtual void setRowFont(std::shared_ptr<const CSkinFont> font);
  virtual void setBoldRowFont(std::shared_ptr<const CSkinFont> font);
  virtual void RedrawListbox(bool MustDraw = true);
  void drawTopColumn(CPicture& pic);
  void DrawAbout(CPicture& pic);
  void MoveDown();
  void MoveUp();
  void RefreshColumnWidth();
  void SetColumnName(short ColumnNumber, const QString& ColumnName, int Column_Type = 0);
  void AddItem(const QStringList& item);
  void SetNewItem(int itemNr);
  virtual void updateItemPositions();
  void Preparelist(int expecteditems);
  // Adds count rows whose contents (texts, colour, picture, bold) the host makes only when
  // something reads them: drawn, read by column or whole, searched by type-ahead, sorted,
  // swapped. make(n, item, row) fills row n (0 based in the order added, kept through sorts
  // and moves), now at place item, with texts for the present columns. A long result list
  // thus costs only the rows in view. ClearList drops the maker with the rows.
  using RowMaker = std::function<void(int n, int item, ListRow& row)>;
  void AddUnmadeItems(int count, RowMaker make);
  // Makes every row not made yet.
  void makeAllRows();
  int unmadeCount() const;
  void SetNumberOfColumns(short nr);
  void setItemPicture(int item, std::shared_ptr<CPicture> pic);
  void setItemColor(int item, std::int32_t color);
  int getItemNrAtPosition(int X, int Y) const;
  QString GetItemByColumnNr(int item, short column) const;
  QString GetItemByColumnName(int item, const QString& column) const;
  void setItemByColumnName(int item, const QString& column, const QString& content);
  void setItemByColumnNr(int item, int column, const QString& content);
  int GetItemNr(const QString& column, const QString& content) const;
  void GetItem(int item, QStringList& it) const;
  void SetBold(int item);
  void MoveItem(int item, int after);
  void RemoveItem(int item);
  void ClearList();
  void SortItems(short column = -1, float prcntStart = 0.0f, float prcntWidth = 100.0f);
  void SwapItems(int a, int b);
  void UpdateAnimation();
  void SetTopItem(int a);
  virtual void LoadIcon2(int Index, std::shared_ptr<CPicture> pic);
  // Icon Index from a rectangle of picHdc; with TransParentColor >= 0 the pixels within
  // TransParentAccuracy of it in every channel become BackColor.
  virtual void LoadIcon(void* picHdc, int left, int top, int right, int bottom, int Index,
                        std::int32_t TransParentColor = -1, std::int32_t TransParentAccuracy = 25);
  // hdc() (the control's own device context) comes from DcWindow.
  void DrawSearchMode(CPicture& pic);
  QString GetFilePath(const QString& filename) const;
  int GetNumberOfColumns() const;
  // 0 none, 1 fixed single: a one-pixel black line around the control, the rows inside it.
  void setBorderStyle(short borderStyle);
  short borderStyle() const { return borderStyle_; }
  void scrollUp();
  void scrollDown();
  void scrollUp2(bool KeyUp, float speedMultiplier);
  void scrollDown2(bool KeyUp, float speedMultiplier);
  int getNbSelectedItems() const;
  int getSelectedItem(int i = 1) const;
  void setSelectedItem(int item, bool addToSelection = false);
  using QWidget::isVisible;
  bool isVisible(int item) const;

  // The row records (0 the header) and the state the drawing keeps, for tests and hosts
  // that read what is shown.
  const ListRow& row(int i) const { return made(i); }
  int rowCapacity() const { return static_cast<int>(rows_.size()) - 1; }
  int currentItem() const { return currentItem_; }
  const CPicture* icon(int index) const {
    return index >= 0 && index < static_cast<int>(icons_.size()) ? icons_[static_cast<std::size_t>(index)].get() : nullptr;
  }
  int textHeight() const;
  CPicture& backBuffer() { return backBuffer_; }
  int firstVisible() const { return firstVisible_; }
  int lastVisible() const { return lastVisible_; }
  int columnType(int column) const;
  double lastSortMs() const { return sortMs_; }
  double lastDrawMs() const { return drawMs_; }
  int repaintCount() const { return repaints_; }  // full repaints that reached the screen
  // Pointer states that choose special views: the about panel (right button on the scroll
  // bar), the extended info box (middle button).
  void showAbout(bool on) { aboutShown_ = on; }
  void showExtended(bool on) { extendedShown_ = on; }
  // Redraws rows a and b (one may be 0) and the header over the back buffer and copies it:
  // the hover change.
  void redrawRows(int a, int b);
  // Sets the control's size in pixels and runs the resize handling (offscreen hosts).
  void resizeTo(int width, int height);

  // --- input, as the form runtime raises it (Button: 1 left, 2 right, 4 middle; Shift: 1
  // Shift, 2 Ctrl, 4 Alt; key codes are virtual-key numbers). The Qt events map onto these.
  void handleKeyDown(int keyCode, int shift);
  void handleKeyUp(int keyCode, int shift);
  void handleMouseDown(int button, int shift, float x, float y);
  void handleMouseMove(int button, int shift, float x, float y);
  void handleMouseUp(int button, int shift, float x, float y);
  void handleDblClick();
  void handleExitFocus();
  // Raises OLEDragDrop with the local files among the data's URLs (none when it carries no file
  // list); true when it was raised.
  bool handleDrop(const QMimeData& data, int button, int shift, float x, float y);
  // Runs the timed steps that are due on the program's clock; the step timer calls it, tests
  // call it after moving a simulated clock.
  void advanceSteps();
  bool stepsRunning() const;
  // The duration of the next page of a held page key, in ms.
  double pageStepMs() const { return keySteps_.duration; }
  bool keyHeld(int keyCode) const { return keyCode >= 0 && keyCode < 256 && keyState_[static_cast<std::size_t>(keyCode)]; }
  // Inside the KeyUp event: whether the list saw the released key's press. A release without
  // one (the key closed a dialog or a menu over the list) raises KeyUp, for the host's keyboard
  // bindings, which let go only of what they fired, but nothing else happens in the list.
  bool releaseHadPress() const { return releaseHadPress_; }

  // The display value of a cell: type 1 as a time, type 6 as a rounded whole number.
  static QString displayValue(const QString& text, int type);
  // The value of a text's leading number, 0 when it has none.
  static double leadingNumber(const QString& text);

 protected:
  void resized() override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  struct Fonts;
  class Painter;
  friend class Painter;

  void resizeRowTexts(ListRow& r) const;
  // Row i with its contents made: reading a row is what makes it.
  ListRow& made(int i) const;
  void growRows(int upperBound);
  int columnByName(const QString& name) const;  // without regard to case, -1 none
  int updateShownColumns();
  void markNew(ListRow& r);
  void clampTopY(int height);
  int rowHeight(int th) const;
  int compareItems(int a, int b, int c) const;
  void runSort(int column, float prcntStart, float prcntWidth);
  void copyToScreen();
  int borderWidth() const { return borderStyle_ == 1 ? 1 : 0; }
  QPointF inside(const QPointF& at) const;
  void drawItem(Painter& p, int item, int th);
  void drawColumnRow(Painter& p, int item, int th);
  void drawFlash(Painter& p, ListRow& r, int x1, int y, int x2, int y2);
  void drawScrollBar(Painter& p) const;
  void drawDefaultArrow(Painter& p, int top, bool upwards) const;
  void drawExtended(Painter& p, int th);
  QString fillPlaceholders(const QString& templ, int item) const;
  bool hasPathColumn() const;
  const CPicture* iconOf(int item) const;
  bool isSelected(int item) const;
  // Input (list_input.cpp).
  void doEvents();
  void selectSingle(int item);
  void typeAhead(int keyCode);
  void closeSearchBarWhenDue(int delayMs, int tries);
  void deleteSelection();
  void handlePress(int button, int shift, int x, int y);
  int columnBorderAt(int x) const;  // the column whose right border lies within 11 px, -1 none
  void dragColumnBorder(int x);
  void headerClick(int x, int button);
  void startKeySteps(int kind, int keyCode);
  void stepKeys(double now);
  void stepArrow(double now);
  void stepScroll2(double now);
  void armStepTimer();
  float lastRowBottom() const { return static_cast<float>(rows_[static_cast<std::size_t>(NumberOfItems)].bottom); }

  mutable std::vector<ListRow> rows_;  // mutable: a row is made when first read
  RowMaker rowMaker_;
  mutable int unmadeCount_ = 0;
  std::vector<std::int32_t> columnTypes_{0};
  std::vector<std::int32_t> columnWidths_{0};
  std::vector<bool> columnShown_{false};
  std::int32_t columnCount_ = 0;  // the upper column number
  std::vector<int> selectedItems_{0};  // entries from 1
  int currentItem_ = 0;
  std::vector<std::shared_ptr<CPicture>> icons_;
  std::shared_ptr<CPicture> arrows_[4];
  CPicture backBuffer_;
  struct GradientStrip {
    CPicture picture;
    int width = 0, height = 0;
    std::int32_t left = -1, right = -1;
  } hoverStrip_;  // the hover row's gradient as last drawn
  std::shared_ptr<const CSkinFont> rowFont_, boldRowFont_;
  tnv::gdi::HFONT rowFontHandle() const { return rowFont_ ? rowFont_->Font : nullptr; }
  tnv::gdi::HFONT boldFontHandle() const { return boldRowFont_ ? boldRowFont_->Font : nullptr; }
  int W_ = 0, H_ = 0;
  int firstVisible_ = 0, lastVisible_ = 0;
  int textAreaWidth_ = 0;
  int layoutCount_ = -1;
  double sortMs_ = 0.0, drawMs_ = 0.1;
  bool animationPending_ = false;
  std::int32_t lastAnimationTick_ = 0;
  bool sorting_ = false;
  std::vector<double> sortNumbers_;  // the sort column's values while a sort runs
  std::vector<std::u16string> sortKeys_;  // the sort column's folded texts while a text sort runs
  // What the last repaint showed.
  bool rememberedWorking_ = false;
  QString rememberedWorkingTxt_ = QStringLiteral("-1");
  int rememberedPrcnt_ = -1;
  int rememberedTop_ = -1, rememberedCurrent_ = -1, rememberedBold_ = -1;
  float thumbTop_ = 15.0f, thumbHeight_ = 0.0f;
  int pressedArrow_ = 0;
  int thumbDragY_ = -1;
  bool leftDown_ = false;
  bool aboutShown_ = false;
  bool extendedShown_ = false;
  short borderStyle_ = 0;
  int repaints_ = 0;

  // Input state.
  std::array<bool, 256> keyState_{};  // set while a key without modifiers is held
  bool keyDownGuard_ = false;          // a key's steps run: further KeyDowns are dropped
  controls::KeyPresses presses_;       // keys pressed while the list had the keyboard
  bool releaseHadPress_ = false;       // see releaseHadPress
  bool rightDown_ = false, middleDown_ = false;
  bool thumbDrag_ = false;
  bool resizingColumn_ = false;
  int resizeColumn_ = -1, resizeLastX_ = 0;
  bool splitCursor_ = false;
  int pendingClickRow_ = 0;
  struct RowPress {
    int item = 0, x = 0, y = 0;
  } rowPress_;  // the left press on a row a drag may start from
  bool startRowDrag(int x, int y);
  float lastMouseX_ = 0.0f, lastMouseY_ = 0.0f;
  int lastReleaseX_ = 0;
  // The running key steps: a page key, Home, End or an arrow key.
  struct KeySteps {
    int kind = 0;  // 0 none, 1 page, 2 Home, 3 End, 4 Up, 5 Down
    int key = 0;
    int phase = 0;  // arrows: 0 select, 1 first wait, 2 smooth scroll, 3 wait, 4 decide; pages: 0 new pass, 1 running
    bool firstPass = true, endAfterScroll = false;
    double started = 0.0, until = 0.0, duration = 350.0;
    float startTop = 0.0f, delta = 0.0f;
  } keySteps_;
  double arrowDue_ = 0.0;  // next step of a held scroll arrow
  struct Scroll2 {
    bool running = false;
    float multiplier = 1.0f;
    double due = 0.0;
  } scroll2_[2];  // 0 up, 1 down
  QTimer* stepTimer_ = nullptr;
};

}  // namespace turnova
