// The item model of the list widget.
#include "skin/skin_list_box.h"

#include <algorithm>
#include <cmath>

#include "devices/skin_interface.h"
#include "utils/imaging/picture.h"
#include "utils/numbers.h"
#include "utils/tag_reader.h"
#include "utils/text.h"

namespace deckcore {

const std::string& SkinListItem::getText(int i) const {
  static const std::string none;
  return i >= 0 && i < getNbColumns() ? texts[static_cast<std::size_t>(i)] : none;
}

void SkinListItem::setText(int i, const std::string& text) {
  if (i < 0) return;
  if (i >= getNbColumns()) texts.resize(static_cast<std::size_t>(i) + 1);
  texts[static_cast<std::size_t>(i)] = text;
  mainText.clear();
  rightText.clear();
  measuredWidth = measuredHeight = -1;
}

void SkinListItem::setTexts(const std::vector<std::string>& newTexts) {
  if (newTexts.size() > texts.size()) texts.resize(newTexts.size());
  std::copy(newTexts.begin(), newTexts.end(), texts.begin());
  mainText.clear();
  rightText.clear();
  measuredWidth = measuredHeight = -1;
}

std::string SkinListItem::findColumnText(const std::string& column) const {
  if (!list) return {};
  for (int i = 0; i < getNbColumns() && i < static_cast<int>(list->columns.size()); ++i)
    if (list->columns[static_cast<std::size_t>(i)] == column) return texts[static_cast<std::size_t>(i)];
  return {};
}

bool SkinListItem::setColumnText(const std::string& column, const std::string& text) {
  if (!list) return false;
  for (std::size_t i = 0; i < list->columns.size(); ++i)
    if (list->columns[i] == column) {
      setText(static_cast<int>(i), text);
      return true;
    }
  return false;
}

std::string SkinListItem::expand(const std::string& format) const {
  std::string out;
  out.reserve(format.size());
  for (std::size_t at = 0; at < format.size();) {
    const std::size_t open = format.find("%[", at);
    const std::size_t close = open == std::string::npos ? std::string::npos : format.find(']', open + 2);
    if (close == std::string::npos) {
      out.append(format, at, std::string::npos);
      break;
    }
    out.append(format, at, open - at);
    const std::string key = format.substr(open + 2, close - open - 2);
    int column = -1;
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

const std::string& SkinListItem::getMainText() {
  if (mainText.empty() && list) mainText = expand(list->mainFormat);
  return mainText;
}

const std::string& SkinListItem::getRightText() {
  if (rightText.empty() && list) rightText = expand(list->rightFormat);
  return rightText;
}

Picture* SkinListItem::getPicture(int size) {
  if (!pictureLookedUp && !picture && list && list->onGetPicture)
    picture = list->onGetPicture(this, size, list->pictureContext);
  pictureLookedUp = true;
  return picture;
}

void SkinListItem::measure(float& width, float& height) {
  if (measuredWidth < 0 || measuredHeight < 0) {
    float w = 0, h = 0;
    if (list && list->owner) list->owner->measureText(list->backBuffer.get(), getMainText(), &w, &h, list->font);
    if (icon) w += static_cast<float>(icon->width);
    measuredWidth = w;
    measuredHeight = h;
  }
  width = measuredWidth;
  height = measuredHeight;
}

SkinListBox::SkinListBox(SkinInterface* owner, SkinObject* object, const SkinRect& rect)
    : owner(owner), object(object), rect(rect), backBuffer(std::make_unique<Picture>()) {
  backBuffer->allocate(std::max(1, static_cast<int>(rect.width)), std::max(1, static_cast<int>(rect.height)));
}

SkinListBox::~SkinListBox() = default;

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
  const auto shown = std::count(columnVisible.begin(), columnVisible.end(), true);
  if (visible) columnWidths[static_cast<std::size_t>(index)] = 1.0f / static_cast<float>(std::max<std::ptrdiff_t>(shown, 1));
  normalizeColumnWidths();
  invalidate(true);
}

void SkinListBox::setColumnWidth(int index, float fraction) {
  if (index >= 0 && index < static_cast<int>(columnWidths.size())) columnWidths[static_cast<std::size_t>(index)] = fraction;
}

void SkinListBox::normalizeColumnWidths() {
  float sum = 0;
  for (std::size_t i = 0; i < columnWidths.size(); ++i)
    if (columnVisible[i]) sum += columnWidths[i];
  // With nothing shown (or only zero widths) there is no share to divide by: the widths stay.
  if (sum > 0 && std::isfinite(sum))
    for (float& w : columnWidths) w /= sum;
  redrawNeeded = true;
}

std::string SkinListBox::getColumnName(int index) const {
  return index >= 0 && index < static_cast<int>(columnWidths.size()) && index < static_cast<int>(columns.size())
             ? columns[static_cast<std::size_t>(index)]
             : std::string();
}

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
  for (std::string col = takeXmlValue(widths, widthsLower, "col"); !col.empty();
       col = takeXmlValue(widths, widthsLower, "col")) {
    std::string colLower = toLower(col);
    const int nb = toInt(getXmlValue(col, colLower, "nb", 0, end));
    double w = toDouble(getXmlValue(col, colLower, "width", 0, end));
    if (nb < 0 || nb >= kMostColumns) continue;
    if (!std::isfinite(w)) w = 0;
    if (nb >= static_cast<int>(columnWidths.size())) {
      columnWidths.resize(static_cast<std::size_t>(nb) + 1, 0);
      columnVisible.resize(static_cast<std::size_t>(nb) + 1, false);
    }
    columnWidths[static_cast<std::size_t>(nb)] = static_cast<float>(w);
  }
  float sum = 0;
  for (std::size_t i = 0; i < columnWidths.size(); ++i)
    if (columnVisible[i]) {
      columnWidths[i] = std::max(columnWidths[i], 0.05f);
      sum += columnWidths[i];
    }
  if (sum <= 0.1f) sum = 0.1f;
  for (std::size_t i = 0; i < columnWidths.size(); ++i)
    if (columnVisible[i]) columnWidths[i] /= sum;
}

int SkinListBox::findColumn(const std::string& name) const {
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (columns[i] == name) return static_cast<int>(i);
  return -1;
}

SkinListItem* SkinListBox::addItem(const std::vector<std::string>& texts) {
  items.push_back(std::make_unique<SkinListItem>(this, texts));
  return items.back().get();
}

void SkinListBox::clear() {
  items.clear();
  currentIndex = -1;
}

SkinListItem* SkinListBox::item(int index) const {
  return index >= 0 && index < itemCount() ? items[static_cast<std::size_t>(index)].get() : nullptr;
}

void SkinListBox::setCurrentIndex(int index) {
  if (index >= -1 && index < itemCount()) currentIndex = index;
}

void SkinListBox::selectOnly(int index) {
  for (int i = 0; i < itemCount(); ++i) items[static_cast<std::size_t>(i)]->selected = i == index;
}

std::vector<SkinListItem*> SkinListBox::selectedItems() const {
  std::vector<SkinListItem*> found;
  for (const auto& i : items)
    if (i->selected) found.push_back(i.get());
  return found;
}

void SkinListBox::removeSelectedItems() {
  SkinListItem* current = item(currentIndex);
  std::vector<std::unique_ptr<SkinListItem>> kept;
  for (auto& i : items) {
    bool keep = !i->selected;
    if (!keep && owner) owner->removeListItem(object, i.get(), keep);
    if (keep) kept.push_back(std::move(i));
  }
  items = std::move(kept);
  currentIndex = -1;
  for (int k = 0; k < itemCount(); ++k)
    if (items[static_cast<std::size_t>(k)].get() == current) currentIndex = k;
}

}  // namespace deckcore
