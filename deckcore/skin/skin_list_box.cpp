// The list widget: rows and columns, layout, drawing and the picture loader. Input is in
// skin_list_box_input.cpp.
//
// Threads: see skin_list_box.h.
#include "skin/skin_list_box.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "deckcore/draw.h"
#include "skin/skin_font.h"
#include "skin/skin_object.h"
#include "skin/skin_window.h"

#include "devices/skin_interface.h"
#include "utils/imaging/picture.h"
#include "utils/numbers.h"
#include "utils/tag_reader.h"
#include "utils/text.h"

namespace deckcore {

// Doubles each ampersand, so "A&B" becomes "A&&B"; text without one comes back unchanged. Row
// texts pass through here on their way to measureText(), while drawText() gets them as they are.
std::string measurableText(const std::string& text) {
  if (text.find('&') == std::string::npos) return text;
  std::string doubled;
  doubled.reserve(text.size() + 8);
  for (char c : text) {
    doubled += c;
    if (c == '&') doubled += '&';
  }
  return doubled;
}

// An index outside the row gives a shared empty string, so the returned reference is valid in
// either case. A reference to a real column lasts only until the texts are resized.
const std::string& SkinListItem::getText(int i) const {
  static const std::string none;
  return i >= 0 && i < getNbColumns() ? texts[static_cast<std::size_t>(i)] : none;
}

// Writing past the last column grows the row with empty texts: index 4 on a row of two makes five
// columns. The built texts and the measured size depend on the columns, so they are dropped here
// and made again when next asked for.
void SkinListItem::setText(int i, const std::string& text) {
  if (i < 0) return;
  if (i >= getNbColumns()) texts.resize(static_cast<std::size_t>(i) + 1);
  texts[static_cast<std::size_t>(i)] = text;
  mainText.clear();
  rightText.clear();
  measuredWidth = measuredHeight = -1;
}

// Overwrites from the first column on and never shortens the row: one new text for a row of three
// leaves the last two as they were.
void SkinListItem::setTexts(const std::vector<std::string>& newTexts) {
  if (newTexts.size() > texts.size()) texts.resize(newTexts.size());
  std::copy(newTexts.begin(), newTexts.end(), texts.begin());
  mainText.clear();
  rightText.clear();
  measuredWidth = measuredHeight = -1;
}

// The search stops at the shorter of the row and the list's column names, since either can have
// more entries. An empty result can mean an unknown column or an empty text.
std::string SkinListItem::findColumnText(const std::string& column) const {
  if (!list) return {};
  for (int i = 0; i < getNbColumns() && i < static_cast<int>(list->columns.size()); ++i)
    if (list->columns[static_cast<std::size_t>(i)] == column) return texts[static_cast<std::size_t>(i)];
  return {};
}

// The index comes from the list's names, so it can lie past the end of a short row; setText() then
// grows the row. False means that there is no list or no such column.
bool SkinListItem::setColumnText(const std::string& column, const std::string& text) {
  if (!list) return false;
  for (std::size_t i = 0; i < list->columns.size(); ++i)
    if (list->columns[i] == column) {
      setText(static_cast<int>(i), text);
      return true;
    }
  return false;
}

// Replaces placeholders in a format: "%[2]" gives the second column's text and "%[title]" that of
// the column named title. A number past the row's last column gives nothing, while "%[0]" and
// unknown names are copied out unchanged.
std::string SkinListItem::expand(const std::string& format) const {
  std::string out;
  out.reserve(format.size());
  for (std::size_t at = 0; at < format.size();) {
    const std::size_t open = format.find("%[", at);
    const std::size_t close = open == std::string::npos ? std::string::npos : format.find(']', open + 2);
    // Without another complete placeholder the rest of the format is plain text and ends the loop.
    if (close == std::string::npos) {
      out.append(format, at, std::string::npos);
      break;
    }
    out.append(format, at, open - at);
    const std::string key = format.substr(open + 2, close - open - 2);
    int column = -1;
    // Nine digits at most keep the value within an int, so std::stoi cannot throw. Longer runs of
    // digits are looked up as names.
    if (!key.empty() && key.size() <= 9 && key.find_first_not_of("0123456789") == std::string::npos)
      column = std::stoi(key) - 1;
    else if (list)
      for (std::size_t i = 0; i < list->columns.size() && column < 0; ++i)
        if (list->columns[i] == key) column = static_cast<int>(i);
    if (column >= 0)
      out += getText(column);
    else
      out.append(format, open, close + 1 - open);  // not a placeholder: shown as it is
    at = close + 1;
  }
  return out;
}

// The text is built on first use and then kept. An empty string means "not built yet", so a format
// that expands to nothing is expanded again at each call.
const std::string& SkinListItem::getMainText() {
  if (mainText.empty() && list) mainText = expand(list->mainFormat);
  return mainText;
}

const std::string& SkinListItem::getRightText() {
  if (rightText.empty() && list) rightText = expand(list->rightFormat);
  return rightText;
}

// Asks the callback at most once per row: the flag is set even when no picture comes back, so that
// neither drawing nor the loader keeps coming back to a row without one. A picture that is already
// set is returned without asking.
Picture* SkinListItem::getPicture(int size) {
  if (!pictureLookedUp && !picture && list && list->onGetPicture)
    picture = list->onGetPicture(this, size, list->pictureContext);
  pictureLookedUp = true;
  return picture;
}

// Measures the main text and adds the icon's width; the right text is not included. A negative
// stored size means "not measured", and a row without a list or owner stores 0 for the text.
void SkinListItem::measure(float& width, float& height) {
  if (measuredWidth < 0 || measuredHeight < 0) {
    float w = 0, h = 0;
    if (list && list->owner) list->owner->measureText(list->backBuffer.get(), measurableText(getMainText()), &w, &h, list->font);
    if (icon) w += static_cast<float>(icon->width);
    measuredWidth = w;
    measuredHeight = h;
  }
  width = measuredWidth;
  height = measuredHeight;
}

SkinListBox::SkinListBox(SkinInterface* owner, SkinObject* object, const SkinRect& rect)
    : owner(owner), object(object), rect(rect), backBuffer(std::make_unique<Picture>()) {
  // A picture of at least one pixel each way is allocated even for an empty rectangle.
  backBuffer->allocate(std::max(1, static_cast<int>(rect.width)), std::max(1, static_cast<int>(rect.height)));
  // These two fonts serve until setFont() and setBoldFont() put borrowed ones in their place.
  ownFont_ = std::make_unique<SkinFont>("");
  ownBoldFont_ = std::make_unique<SkinFont>("<bold>yes</bold>");
  font = ownFont_.get();
  boldFont = ownBoldFont_.get();
  lastShownTime = now();
  if (object) object->opaque = true;  // the box covers its rectangle
  const SkinWindow* window = object ? object->window : nullptr;
  if (window) {
    // The order must match the window's listColors, because both are read with the same index k.
    unsigned* targets[kSkinListColorCount] = {&backgroundColor,   &alternateColor,  &sideColor,
                                              &textColor,         &selectedTextColor, &selectedBackColor,
                                              &headerBackColor,   &scrollbarColor,  &scrollbarPressedColor};
    for (int k = 0; k < kSkinListColorCount; ++k) {
      // A colour that is absent or named "empty" leaves the default in place. The header takes the
      // selected background instead, which stands earlier in the table and so already has its
      // final value here.
      const auto& c = window->listColors[static_cast<std::size_t>(k)];
      if (c && c->name != "empty") *targets[k] = c->color;
      else if (k == kListHeaderBack) headerBackColor = selectedBackColor;
    }
    scrollPictures = window->scrollPictures;
  }
}

// The loader thread works on this object's rows and lock, so it has to be joined before the
// members are destroyed.
SkinListBox::~SkinListBox() {
  stopRepeat();
  stopPictureLoader();
}

// The new font is borrowed and must outlive its use here. The pointer is switched before the box's
// own font is freed, so it does not dangle in between; f must therefore not be that own font. Null
// changes nothing.
void SkinListBox::setFont(SkinFont* f) {
  if (!f) return;
  font = f;
  ownFont_.reset();
  layoutNeeded = true;
}

void SkinListBox::setBoldFont(SkinFont* f) {
  if (!f) return;
  boldFont = f;
  ownBoldFont_.reset();
  layoutNeeded = true;
}

// Only a change of mode asks for a redraw. In progress mode draw() paints the bar straight onto
// its target each time, so a new fraction needs no flag.
void SkinListBox::setProgress(double fraction, bool on) {
  if (on != progressMode) {
    progressMode = on;
    redrawNeeded = true;
  }
  progress = fraction;
}

// Grows the arrays but never shrinks them, so fewer names leave the later columns in place. Added
// columns get an equal share before all are normalized: two columns of 0.5 extended to four names
// become 1/3, 1/3, 1/6 and 1/6.
void SkinListBox::setColumns(const std::vector<std::string>& names) {
  const std::size_t n = names.size(), before = columnWidths.size();
  if (columnWidths.size() < n) columnWidths.resize(n, 0);
  if (columnVisible.size() < n) columnVisible.resize(n, false);
  if (columns.size() < n) columns.resize(n);
  std::copy(names.begin(), names.end(), columns.begin());
  for (std::size_t i = before; i < n; ++i) {
    columnWidths[i] = 1.0f / static_cast<float>(n);
    columnVisible[i] = true;
  }
  normalizeColumnWidths();
  invalidate(true);
}

void SkinListBox::setColumnVisible(int index, bool visible) {
  if (index < 0 || index >= static_cast<int>(columnWidths.size()) || columnVisible[static_cast<std::size_t>(index)] == visible)
    return;
  columnVisible[static_cast<std::size_t>(index)] = visible;
  // Counted after the flag has changed, so a column being shown is included. A third one joining
  // two of 0.5 starts at 1/3 and, once normalized, the widths are 0.375, 0.375 and 0.25.
  const auto shown = std::count(columnVisible.begin(), columnVisible.end(), true);
  if (visible) columnWidths[static_cast<std::size_t>(index)] = 1.0f / static_cast<float>(std::max<std::ptrdiff_t>(shown, 1));
  normalizeColumnWidths();
  invalidate(true);
}

// Stores the raw fraction without normalizing or asking for a redraw, so that several widths can
// be set before one call of normalizeColumnWidths().
void SkinListBox::setColumnWidth(int index, float fraction) {
  if (index >= 0 && index < static_cast<int>(columnWidths.size())) columnWidths[static_cast<std::size_t>(index)] = fraction;
}

// Makes the widths of the visible columns add up to 1. Hidden ones are left out of the sum but
// divided with the rest, so they keep their proportion to the others.
void SkinListBox::normalizeColumnWidths() {
  float sum = 0;
  for (std::size_t i = 0; i < columnWidths.size(); ++i)
    if (columnVisible[i]) sum += columnWidths[i];
  // With nothing shown (or only zero widths) there is no share to divide by: the widths stay.
  if (sum > 0 && std::isfinite(sum))
    for (float& w : columnWidths) w /= sum;
  redrawNeeded = true;
}

// Both lengths are checked because loadColumnWidths() can add widths for columns that have no name
// yet.
std::string SkinListBox::getColumnName(int index) const {
  return index >= 0 && index < static_cast<int>(columnWidths.size()) && index < static_cast<int>(columns.size())
             ? columns[static_cast<std::size_t>(index)]
             : std::string();
}

// Writes hidden columns too, each with its index, in the form that loadColumnWidths() reads; a
// half is written as 0.50000.
std::string SkinListBox::saveColumnWidths() const {
  std::string text = "<COLUMNWIDTHS>";
  for (std::size_t i = 0; i < columnWidths.size(); ++i)
    text += "<COL><NB>" + std::to_string(i) + "</NB><WIDTH>" + doubleToStringFixed(columnWidths[i], 5) + "</WIDTH></COL>";
  return text + "</COLUMNWIDTHS>";
}

void SkinListBox::loadColumnWidths(const std::string& text) {
  constexpr int kMostColumns = 256;
  std::string copy = text, lower = toLower(text);
  int end = 0;
  std::string widths = getXmlValue(copy, lower, "columnwidths", 0, end);
  std::string widthsLower = toLower(widths);
  // Each round takes the next column entry, and the first one that comes back empty ends the loop.
  for (std::string col = takeXmlValue(widths, widthsLower, "col"); !col.empty();
       col = takeXmlValue(widths, widthsLower, "col")) {
    std::string colLower = toLower(col);
    const int nb = toInt(getXmlValue(col, colLower, "nb", 0, end));
    double w = toDouble(getXmlValue(col, colLower, "width", 0, end));
    // The bound keeps a number in the text from deciding how large the arrays grow.
    if (nb < 0 || nb >= kMostColumns) continue;
    if (!std::isfinite(w)) w = 0;
    // A column not known so far is entered as hidden, with its width stored. Both arrays grow
    // together because loops over the widths index the visibility flags as well.
    if (nb >= static_cast<int>(columnWidths.size())) {
      columnWidths.resize(static_cast<std::size_t>(nb) + 1, 0);
      columnVisible.resize(static_cast<std::size_t>(nb) + 1, false);
    }
    columnWidths[static_cast<std::size_t>(nb)] = static_cast<float>(w);
  }
  float sum = 0;
  // Visible columns are raised to at least 0.05 before the shares are taken, so that a stored 0
  // cannot make one vanish: 0 and 0.75 become 0.05 / 0.8 = 0.0625 and 0.9375.
  for (std::size_t i = 0; i < columnWidths.size(); ++i)
    if (columnVisible[i]) {
      columnWidths[i] = std::max(columnWidths[i], 0.05f);
      sum += columnWidths[i];
    }
  if (sum <= 0.1f) sum = 0.1f;
  for (std::size_t i = 0; i < columnWidths.size(); ++i)
    if (columnVisible[i]) columnWidths[i] /= sum;
}

// Exact, case-sensitive match; the first of several equal names wins, and -1 means none.
int SkinListBox::findColumn(const std::string& name) const {
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (columns[i] == name) return static_cast<int>(i);
  return -1;
}

// The list owns the row. Rows are held by pointer, so the returned address survives growth of the
// array and ends only when the row is removed. Its index and edges come from the next
// layoutItems().
SkinListItem* SkinListBox::addItem(const std::vector<std::string>& texts) {
  auto row = std::make_unique<SkinListItem>(this, texts);
  SkinListItem* added = row.get();
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    items.push_back(std::move(row));
  }
  invalidate(true);
  return added;
}

SkinListItem* SkinListBox::adoptItem(std::unique_ptr<SkinListItem> row) {
  if (!row) return nullptr;
  // The row needs its list for formats, fonts and the picture callback, so the link is set before
  // the row can be seen in the array.
  row->list = this;
  SkinListItem* added = row.get();
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    items.push_back(std::move(row));
  }
  invalidate(true);
  return added;
}

void SkinListBox::reserve(int count) {
  if (count <= 0) return;
  // Reserving can move the array, which the loader thread reads under the same lock.
  std::lock_guard<std::recursive_mutex> hold(lock_);
  items.reserve(static_cast<std::size_t>(count));
}

// Moves the row by swapping neighbours, so the rows it passes keep their order and the current
// index follows its row. With A B C D, moving B to 3 gives A C D B, and a current index of 2 (C)
// becomes 1. A target out of range means the nearest end.
void SkinListBox::moveItem(SkinListItem* row, int target) {
  if (!row || items.empty()) return;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  auto at = std::find_if(items.begin(), items.end(), [&](const auto& r) { return r.get() == row; });
  if (at == items.end()) return;
  target = std::clamp(target, 0, itemCount() - 1);
  int from = static_cast<int>(at - items.begin());
  while (from != target) {
    const int next = from + (target > from ? 1 : -1);
    std::swap(items[static_cast<std::size_t>(from)], items[static_cast<std::size_t>(next)]);
    if (currentIndex == from) currentIndex = next;
    else if (currentIndex == next) currentIndex = from;
    from = next;
  }
  for (int i = 0; i < itemCount(); ++i) items[static_cast<std::size_t>(i)]->index = i;
  invalidate(true);
}

// Destroys the row, so the caller's pointer is dead afterwards; a row that is not in this list is
// ignored. The lock keeps the loader from being inside the row's picture lookup at that moment.
void SkinListBox::removeItem(SkinListItem* row) {
  if (!row) return;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  auto at = std::find_if(items.begin(), items.end(), [&](const auto& r) { return r.get() == row; });
  if (at == items.end()) return;
  const int removed = static_cast<int>(at - items.begin());
  // The selection holds plain pointers and must drop this one before the row is freed.
  selection.erase(std::remove(selection.begin(), selection.end(), row), selection.end());
  items.erase(at);
  for (int i = removed; i < itemCount(); ++i) items[static_cast<std::size_t>(i)]->index = i;
  // Once the last row is gone both bounds fall to -1, which getItemAt() and thumbGeometry() take
  // as nothing shown.
  if (lastVisible >= itemCount()) lastVisible = itemCount() - 1;
  if (firstVisible >= itemCount()) firstVisible = itemCount() - 1;
  // Removing the current row leaves none current; removing one above it moves the index up with
  // its row.
  if (currentIndex == removed) currentIndex = -1;
  else if (currentIndex > removed) --currentIndex;
  if (hoverIndex >= itemCount()) hoverIndex = -1;
  if (mousePart >= itemCount()) mousePart = -1;
  invalidate(true);
}

void SkinListBox::clear() {
  // The loader needs the lock for each row: it is stopped and joined without the lock held,
  // and only then are the rows destroyed.
  stopPictureLoader();
  std::lock_guard<std::recursive_mutex> hold(lock_);
  selection.clear();
  items.clear();
  currentIndex = -1;
  hoverIndex = -1;
  // Values from 0 up are rows. Negative ones stand for other parts, such as -2 and -3 for the
  // arrows and -4 for the thumb, and outlast the rows.
  if (mousePart >= 0) mousePart = -1;
  scroll = 0;
  invalidate(true);
}

SkinListItem* SkinListBox::item(int index) const {
  return index >= 0 && index < itemCount() ? items[static_cast<std::size_t>(index)].get() : nullptr;
}

SkinListItem* SkinListBox::getSelected(int index) const {
  return index >= 0 && index < getNbSelected() ? selection[static_cast<std::size_t>(index)] : nullptr;
}

// -1 means no current row; an index out of range leaves the old one.
void SkinListBox::setCurrentIndex(int index) {
  if (index >= -1 && index < itemCount()) currentIndex = index;
  redrawNeeded = true;
}

// Sets the rows' flags and the selection array together so that they agree. An index that matches
// no row, such as -1, clears the selection.
void SkinListBox::selectOnly(int index) {
  selection.clear();
  for (int i = 0; i < itemCount(); ++i) {
    SkinListItem* row = items[static_cast<std::size_t>(i)].get();
    row->selected = i == index;
    if (row->selected) selection.push_back(row);
  }
  redrawNeeded = true;
}

// Reads the rows' flags, so the result is in row order whatever the order of selection. It is a
// separate array, which lets removeSelectedItems() remove rows while walking it.
std::vector<SkinListItem*> SkinListBox::selectedItems() const {
  std::vector<SkinListItem*> found;
  for (const auto& i : items)
    if (i->selected) found.push_back(i.get());
  return found;
}

void SkinListBox::removeSelectedItems() {
  for (SkinListItem* row : selectedItems()) {
    bool keep = false;
    // The owner can set "keep" to hold on to the row, which then stays in the list and selected.
    if (owner) owner->removeListItem(object, row, keep);
    if (!keep) removeItem(row);
  }
}

// Layout.

void SkinListBox::layoutItems() {
  float w = 0, h = 17;
  if (owner) owner->measureText(backBuffer.get(), "T", &w, &h, font);
  // The bar is 15 wide, or as wide as the down arrow's picture if that is wider.
  scrollBarWidth = 15;
  if (scrollPictures[2] && scrollPictures[2]->width > 15) scrollBarWidth = static_cast<float>(scrollPictures[2]->width);
  // This whole-number height, at least 17, is the header's; the rows below advance by the measured
  // h.
  rowHeight = h < 17 ? 17 : static_cast<int>(h);
  if (h < 1) h = 17;  // a font that measures nothing still gives rows a height
  hasIcons = false;
  // In column mode the first row starts below the header.
  float y = columnMode ? static_cast<float>(rowHeight) : 0;
  const int right = static_cast<int>(boxWidth() - scrollBarWidth);
  for (int i = 0; i < itemCount(); ++i) {
    SkinListItem& r = *items[static_cast<std::size_t>(i)];
    r.left = 0;
    r.right = right;
    // Edges are cut from a running fractional sum, so rounding does not add up and each row starts
    // where the last one ended: a height of 18.4 gives bottoms at 18, 36 and 55.
    r.top = static_cast<int>(y);
    r.bottom = static_cast<int>(y + h);
    r.index = i;
    if (r.icon) hasIcons = true;
    y += h;
  }
  redrawNeeded = true;
  layoutNeeded = false;
}

float SkinListBox::contentBottom() const {
  return items.empty() ? 0.0f : static_cast<float>(items.back()->bottom);
}

float SkinListBox::firstRowHeight() const {
  return items.empty() ? 0.0f : static_cast<float>(items.front()->bottom - items.front()->top);
}

// The scroll is zero or negative. Content of 500 in a box of 200 allows -300 to 0. For content
// shorter than the box the first limit is positive, and the second, applied last, brings the
// scroll back to 0.
void SkinListBox::clampScroll() {
  if (!items.empty()) scroll = std::max(scroll, -(contentBottom() - boxHeight()));
  scroll = std::min(scroll, 0.0f);
}

float SkinListBox::getContentHeight() {
  if (layoutNeeded) layoutItems();
  return items.empty() ? (columnMode ? static_cast<float>(rowHeight) : 0.0f) : contentBottom();
}

// The widest row decides, with room for the scroll bar and the side strip; the result is never
// below 100.
float SkinListBox::getContentWidth() {
  if (layoutNeeded) layoutItems();
  float widest = 100;
  for (const auto& r : items) {
    float w = 0, h = 0;
    r->measure(w, h);
    widest = std::max(widest, scrollBarWidth + w + (sideColor ? 20.0f : 0.0f));
  }
  return widest;
}

// The position is relative to the box, so it is negative for a row scrolled off the top: a top of
// 40 with a scroll of -60 gives -20.
float SkinListBox::getItemTop(SkinListItem* row) {
  if (layoutNeeded) layoutItems();
  return row ? static_cast<float>(row->top) + scroll : 0.0f;
}

// Binary search for the first row whose bottom lies beyond y, or itemCount() if there is none.
// With bottoms 18, 36 and 55, a y of 36 gives row 2. The y is in unscrolled content coordinates,
// and the layout must be current.
int SkinListBox::firstRowBelow(float y) const {
  // Rows are laid out top to bottom, so their bottoms rise with the index.
  auto at = std::upper_bound(items.begin(), items.end(), y,
                             [](float v, const std::unique_ptr<SkinListItem>& r) { return v < static_cast<float>(r->bottom); });
  return static_cast<int>(at - items.begin());
}

// Looks only through the range the last drawing recorded, so nothing is found before a first draw.
// Both edges of a row count as inside; on a shared edge the upper row wins.
SkinListItem* SkinListBox::getItemAt(float x, float y) {
  const int first = firstVisible, last = lastVisible;
  if (first < 0 || last >= itemCount() || first > last) return nullptr;
  if (columnMode && y < 18) return nullptr;
  for (int i = first; i <= last; ++i) {
    const SkinListItem& r = *items[static_cast<std::size_t>(i)];
    if (static_cast<float>(r.top) + scroll <= y && y <= static_cast<float>(r.bottom) + scroll &&
        static_cast<float>(r.left) <= x && x <= static_cast<float>(r.right))
      return items[static_cast<std::size_t>(i)].get();
  }
  return nullptr;
}

void SkinListBox::setRect(const SkinRect& r) {
  rect = r;
  const int w = static_cast<int>(r.width), h = static_cast<int>(r.height);
  // The buffer is made anew only when the size in whole pixels changes. A mere move keeps the
  // drawing, and an empty rectangle keeps the old buffer.
  if (w > 0 && h > 0 && (w != backBuffer->width || h != backBuffer->height)) {
    backBuffer->allocate(w, h);
    invalidate(true);
  }
}

// Drawing.

void SkinListBox::draw(Picture* target) {
  // Held for the whole drawing so that rows cannot change meanwhile. The lock has to be recursive,
  // as startPictureLoader() takes it again below.
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Looks as if it does nothing, but it brings the back buffer to the size of a rectangle that was
  // changed directly.
  setRect(rect);
  if (progressMode) {
    drawProgress(target);
    return;
  }
  if (layoutNeeded) layoutItems();
  const int W = static_cast<int>(boxWidth()), H = static_cast<int>(boxHeight());
  if (!redrawNeeded) {
    if (owner) owner->blit(target, static_cast<int>(rect.left), static_cast<int>(rect.top), W, H, backBuffer.get(), 0, 0);
    return;
  }
  // Lowered before the drawing starts, so that a change flagged while it runs is kept for the next
  // call.
  redrawNeeded = false;
  backBuffer->fillRectangle(0, 0, W, H, backgroundColor);
  if (sideColor) {
    backBuffer->fillRectangle(0, 0, 15, H, sideColor);
    const unsigned frame = getColorMix(sideColor, 0, 0.25f);
    backBuffer->fillRectangle(0, 0, W, 1, frame);
    backBuffer->fillRectangle(0, 0, 1, H, frame);
    backBuffer->fillRectangle(W - 1, 0, W, H, frame);
    backBuffer->fillRectangle(0, H - 1, W, H, frame);
  }
  bool wantsLoader = false;
  // The rows go first because the header is painted over those scrolled beneath it, and because
  // the scroll bar needs the visible range they record.
  drawRows(wantsLoader);
  if (columnMode) drawHeader();
  drawScrollBar();
  if (showItemInfo) drawOverlay(true);
  if (showListInfo) drawOverlay(false);
  if (owner) owner->blit(target, static_cast<int>(rect.left), static_cast<int>(rect.top), W, H, backBuffer.get(), 0, 0);
  // The loader works from the visible range, so it starts only after drawRows() has set it.
  if (wantsLoader) startPictureLoader();
}

void SkinListBox::drawRows(bool& wantsLoader) {
  const int H = static_cast<int>(boxHeight());
  const float S = scrollBarWidth;
  // When every row fits there is no scroll bar, and outside column mode the rows take over its
  // width.
  const bool allFit = contentBottom() <= static_cast<float>(H);
  int first = -1, last = lastVisible;
  // Rows above the box are passed over without being looked at.
  for (int i = firstRowBelow(-scroll); i < itemCount(); ++i) {
    SkinListItem& r = *items[static_cast<std::size_t>(i)];
    const int top = static_cast<int>(static_cast<float>(r.top) + scroll);
    const int bottom = static_cast<int>(static_cast<float>(r.bottom) + scroll);
    if (top >= H) break;
    if (bottom <= 0) continue;
    if (first < 0) first = i;
    last = i;
    ++rowsFormatted;
    int x = r.left + 5 * r.indent;
    int right = r.right;
    if (!columnMode && allFit) right += static_cast<int>(S);
    if (alternateColor && (i % 2) == 1) backBuffer->fillRectangle(r.left, top, right, bottom, alternateColor);
    SkinFont* rowFont = i == currentIndex ? boldFont : font;
    const unsigned colour = r.textColor ? r.textColor : r.selected ? selectedTextColor : textColor;
    if (r.selected) backBuffer->fillRectangle(x, top, right, bottom, selectedBackColor);
    else if (i == hoverIndex) backBuffer->fillRectangle(x, top, right, bottom, getColorMix(backgroundColor, selectedBackColor, 0.33f));
    const int rowH = bottom - top;
    // Drawing never looks a picture up itself: a row not yet looked up only asks for the loader,
    // and its place stays empty until then.
    const auto drawPicture = [&](int at) {
      if (!r.pictureLookedUp) {
        wantsLoader = true;
      } else if (r.picture) {
        r.picture->blitTo(backBuffer.get(), at, top, std::min(pictureSize, r.picture->width), std::min(rowH, r.picture->height), 0, 0);
      }
    };
    if (columnMode) {
      float cx = static_cast<float>(x), cw = static_cast<float>(right - x);
      if (hasIcons && r.icon) {
        // Kept for drawHeader(), which starts its headings after the same width.
        iconColumnWidth = static_cast<float>(r.icon->width + 1);
        // With a side colour the icon goes into the side strip and the columns stay.
        const int at = sideColor ? std::max(0, x - 17) : x;
        r.icon->blitTo(backBuffer.get(), at, top, r.icon->width, std::min(rowH, r.icon->height), 0, 0);
        if (!sideColor) {
          cx += iconColumnWidth;
          cw -= iconColumnWidth;
        }
      }
      if (pictureMode) {
        drawPicture(static_cast<int>(cx));
        cx += static_cast<float>(pictureSize);
        cw -= static_cast<float>(pictureSize);
      }
      for (int j = 0; j < r.getNbColumns() && j < static_cast<int>(columnWidths.size()); ++j) {
        if (!columnVisible[static_cast<std::size_t>(j)]) continue;
        // The share applies to what the icon and picture have left: 0.25 of 200 gives 50.
        const float w = columnWidths[static_cast<std::size_t>(j)] * cw;
        if (owner) owner->drawText(backBuffer.get(), r.getText(j), cx, static_cast<float>(top), w, static_cast<float>(rowH), colour, rowFont, 0, 1, 0);
        cx += w;
      }
      continue;
    }
    const std::string& main = r.getMainText();
    const std::string& rightText = r.getRightText();
    // The right text is measured first, since the main text gets only the width that remains.
    float rw = 0;
    if (!rightText.empty() && owner) {
      float h = 0;
      owner->measureText(backBuffer.get(), measurableText(rightText), &rw, &h, rowFont);
    }
    if (sideColor) x += 17;
    if (hasIcons && r.icon) {
      if (!sideColor) {
        r.icon->blitTo(backBuffer.get(), x, top, r.icon->width, std::min(rowH, r.icon->height), 0, 0);
        x += r.icon->width + 1;
      } else {
        r.icon->blitTo(backBuffer.get(), x - 17, top, r.icon->width, std::min(rowH, r.icon->height), 0, 0);
        // A wide icon reaches out of the strip and pushes the text along: with a width of 20 the
        // text starts at 17 + 4 = 21, one pixel past the icon.
        if (r.icon->width >= 17) x += r.icon->width - 16;
      }
    }
    if (pictureMode) {
      drawPicture(x);
      x += pictureSize;
    }
    if (owner) {
      owner->drawText(backBuffer.get(), main, static_cast<float>(x), static_cast<float>(top),
                      static_cast<float>(right - x) - rw, static_cast<float>(rowH), colour, rowFont, 0, 1, 0);
      if (!rightText.empty())
        owner->drawText(backBuffer.get(), rightText, static_cast<float>(right) - rw, static_cast<float>(top), rw,
                        static_cast<float>(rowH), colour, rowFont, 0, 0, 0);
    }
  }
  // With no row in view this becomes -1, which stops getItemAt(), thumbGeometry() and the loader,
  // whatever the kept lastVisible says.
  firstVisible = first;
  lastVisible = first < 0 ? lastVisible.load() : last;
}

void SkinListBox::drawHeader() {
  const float x0 = iconColumnWidth + (pictureMode ? static_cast<float>(pictureSize) : 0.0f);
  const int Wc = static_cast<int>(boxWidth() - scrollBarWidth);
  backBuffer->fillRectangle(0, 0, Wc, rowHeight, headerBackColor);
  const unsigned line = getColorMix(headerBackColor, backgroundColor, 0.4f);
  const unsigned lit = getColorMix(headerBackColor, selectedTextColor, 0.15f);
  backBuffer->fillRectangle(0, rowHeight, Wc, rowHeight + 1, line);
  float cx = x0;
  // The column shares apply to the width without the scroll bar, which is also where the rows end
  // in column mode.
  const float cw = static_cast<float>(Wc) - x0;
  for (std::size_t j = 0; j < columns.size() && j < columnWidths.size(); ++j) {
    if (!columnVisible[j]) continue;
    const float w = columnWidths[j] * cw;
    if (static_cast<int>(j) == highlightedColumn)
      backBuffer->fillRectangle(static_cast<int>(cx - 1), 0, static_cast<int>(cx + w - 2), rowHeight, lit);
    backBuffer->fillRectangle(static_cast<int>(cx - 2), 0, static_cast<int>(cx - 1), rowHeight, line);
    if (owner)
      owner->drawText(backBuffer.get(), columns[j], cx + 1, 0, w, static_cast<float>(rowHeight), selectedTextColor, font, 0, 1, 0);
    cx += w;
  }
}

// Places the thumb on the track between the two arrows, each as tall as the bar is wide. For a box
// of 200, a bar of 15, content of 500 and a scroll of -100 with 200 in view, the track is 170, the
// top 34 + 15 = 49 and the bottom 68 + 49 = 117. False means there is nothing to show.
bool SkinListBox::thumbGeometry(int& top, int& bottom, int& length) {
  const float S = scrollBarWidth, H = boxHeight(), C = contentBottom();
  const int first = firstVisible, last = lastVisible;
  if (first < 0 || last < first || last >= itemCount() || C <= 0) return false;
  const float track = H - 2 * S;
  // Partly visible rows can span more than the box, hence the cap.
  const float V = std::min(static_cast<float>(items[static_cast<std::size_t>(last)]->bottom - items[static_cast<std::size_t>(first)]->top), H);
  top = static_cast<int>(static_cast<float>(static_cast<int>(-scroll / C * track)) + S);
  bottom = static_cast<int>(V / C * track + static_cast<float>(top));
  length = bottom - top;
  // A thumb for very long content keeps a length of 5, and its top moves up if it would run into
  // the lower arrow.
  if (length < 5) {
    length = 5;
    if (static_cast<float>(top + 5) > H - S) top = bottom - 5;
  }
  return true;
}

void SkinListBox::drawScrollBar() {
  const int W = static_cast<int>(boxWidth()), H = static_cast<int>(boxHeight());
  int T = 0, B = 0, L = 0;
  // thumbGeometry() comes last in the test because it also fills T, B and L for the drawing below.
  if (firstVisible < 0 || contentBottom() <= static_cast<float>(H) || !thumbGeometry(T, B, L)) return;
  const int S = static_cast<int>(scrollBarWidth);
  const bool dragged = mousePart == -4;
  const unsigned thumb = dragged ? scrollbarPressedColor : scrollbarColor;
  // Light and shadow change places during a drag, so the thumb looks pressed in.
  const unsigned light = dragged ? 0x808080u : 0xffffffu, shadow = dragged ? 0xffffffu : 0x606060u;
  backBuffer->fillRectangle(W - S, T, W, B, thumb);
  backBuffer->fillRectangle(W - (S - 1), T + 1, W - 2, T + 2, light);
  backBuffer->fillRectangle(W - (S - 1), T + 1, W - (S - 2), B - 1, light);
  backBuffer->fillRectangle(W - (S - 1), T + L, W - 1, B + 1, shadow);
  backBuffer->fillRectangle(W - 1, T + 1, W, B, shadow);
  // A pressed arrow without a picture of its own keeps the ordinary one.
  Picture* up = mousePart == -2 && scrollPictures[1] ? scrollPictures[1] : scrollPictures[0];
  Picture* down = mousePart == -3 && scrollPictures[3] ? scrollPictures[3] : scrollPictures[2];
  if (up) up->blitTo(backBuffer.get(), W - S, 0, S, S, 0, 0);
  if (down) down->blitTo(backBuffer.get(), W - S, H - S, S, S, 0, 0);
}

void SkinListBox::drawOverlay(bool itemOverlay) {
  // The item callback is handed the first selected row, so there has to be one.
  if (itemOverlay && selection.empty()) return;
  const int W = static_cast<int>(boxWidth()), H = static_cast<int>(boxHeight());
  backBuffer->fillRectangle(10, 10, W - 10, H - 10, 0x200909);
  backBuffer->fillRectangle(10, 10, W - 10, 12, 0x646464);
  backBuffer->fillRectangle(10, 10, 12, H - 10, 0x646464);
  backBuffer->fillRectangle(W - 12, 10, W - 10, H - 10, 0x646464);
  backBuffer->fillRectangle(10, H - 12, W - 10, H - 10, 0x646464);
  const int area[4] = {11, 11, W - 11, H - 11};
  if (itemOverlay && onDrawItemInfo) onDrawItemInfo(backBuffer.get(), owner, selection.front(), area, itemInfoContext);
  if (!itemOverlay && onDrawListInfo) onDrawListInfo(backBuffer.get(), owner, this, area, listInfoContext);
}

// Paints through the owner straight onto the target and leaves the back buffer alone; without an
// owner nothing is drawn.
void SkinListBox::drawProgress(Picture* target) {
  if (!owner) return;
  const float W = boxWidth(), H = boxHeight(), x = rect.left, y = rect.top;
  owner->fillRect(target, static_cast<int>(x), static_cast<int>(y), static_cast<int>(rect.right), static_cast<int>(rect.bottom), backgroundColor);
  // The bar takes 80 percent of a box narrower than 240, so 80 of 100; otherwise it is 200 long,
  // or 280 in a box wider than 600.
  float L = W < 240 ? 0.8f * W : 200.0f, th = 10;
  if (W > 600) {
    L = 280;
    th = 12;
  }
  const float bx = x + W / 2 - L / 2, by = y + H / 2 - th / 2;
  const auto fill = [&](float x1, float y1, float x2, float y2, unsigned c) {
    owner->fillRect(target, static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2), static_cast<int>(y2), c);
  };
  fill(bx - 2, by - 2, bx + L + 2, by - 1, 0xc8c8c8);
  fill(bx - 2, by + th + 1, bx + L + 2, by + th + 2, 0xc8c8c8);
  fill(bx - 2, by - 2, bx - 1, by + th + 2, 0xc8c8c8);
  fill(bx + L + 1, by - 2, bx + L + 2, by + th + 2, 0xc8c8c8);
  // setProgress() stores the fraction as given, so it is limited here to keep the fill inside its
  // frame.
  const float p = static_cast<float>(std::clamp(progress, 0.0, 1.0));
  // The square holds the colour change back toward the end: halfway along, the mix is only 0.25.
  fill(bx, by, bx + p * L, by + th, getColorMix(0xf03232, 0xffdcdc, p * p));
}

// The picture loader.

void SkinListBox::startPictureLoader() {
  // Two flags tell the states apart: loaderRunning_ means the thread is still at work,
  // loaderStarted_ that a thread has yet to be joined. One that ended by itself leaves only the
  // second set. Joining it under the lock cannot block on that lock, as the thread lowers
  // loaderRunning_ after its last use of it.
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (loaderRunning_ || !onGetPicture) return;
  if (loaderStarted_) {  // the last one has ended: collect it
    joinEngineThread(loaderThread_);
    loaderThread_ = nullptr;
    loaderStarted_ = false;
  }
  loaderStop_ = false;
  // Raised before the thread starts; otherwise a quick loader could lower the flag first and leave
  // it raised for good.
  loaderRunning_ = true;
  loaderStarted_ = true;
  stopAtUnload(this, [](void* box) { static_cast<SkinListBox*>(box)->stopPictureLoader(); });
  startThread(&SkinListBox::loaderMain, this, kBelowNormal, &loaderThread_);
}

// Does nothing if no loader was started. A caller must not hold the lock, because the loader may
// be waiting for it and the join would then never return. The stop flag is lowered again only
// after the join, ready for the next start.
void SkinListBox::stopPictureLoader() {
  if (!loaderStarted_) return;
  loaderStop_ = true;
  joinEngineThread(loaderThread_);
  forgetAtUnload(this);
  loaderThread_ = nullptr;
  loaderStarted_ = false;
  loaderRunning_ = false;
  loaderStop_ = false;
}

void SkinListBox::loaderMain(void* box) {
  auto* self = static_cast<SkinListBox*>(box);
  // Passes repeat for as long as the visible range keeps changing.
  while (self->loaderPass()) {
  }
  self->loaderRunning_ = false;
}

// Looks up the pictures of the visible rows once and returns true if another pass is needed. The
// range is read once at the start; if scrolling changes it, the pass is given up and the next one
// begins with the new rows. Rows already looked up are skipped.
bool SkinListBox::loaderPass() {
  const int f = firstVisible, l = lastVisible;
  for (int i = f; i >= 0 && i <= l; ++i) {
    if (loaderStop_) return false;
    {
      // Taken for one row at a time, so that drawing and changes to the list can get in between
      // two lookups.
      std::lock_guard<std::recursive_mutex> hold(lock_);
      // Rows may have been removed since the range was read.
      if (i < itemCount()) {
        SkinListItem& r = *items[static_cast<std::size_t>(i)];
        // Only a picture that was found is worth a redraw.
        if (!r.pictureLookedUp && !loaderStop_ && r.getPicture(pictureSize)) redrawNeeded = true;
      }
    }
    if (loaderStop_) return false;
    if (firstVisible != f || lastVisible != l) return true;
  }
  return firstVisible != f || lastVisible != l;
}

// More than a query: each call records the time the box was last shown and advances the repeat.
// That step comes before the flags are read, so a change it flags counts in the same answer.
bool SkinListBox::needsRedraw() {
  lastShownTime = now();
  stepRepeat();
  return redrawNeeded || layoutNeeded;
}

}  // namespace deckcore
