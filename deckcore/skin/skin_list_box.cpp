// The item model of the list widget.
#include "skin/skin_list_box.h"

#include "devices/skin_interface.h"
#include "utils/text.h"

namespace deckcore {

std::string SkinListItem::findColumnText(const std::string& column) const {
  const int index = list ? list->findColumn(column) : -1;
  return index >= 0 && index < static_cast<int>(texts.size()) ? texts[static_cast<std::size_t>(index)] : std::string();
}

SkinListBox::SkinListBox(SkinInterface* owner, SkinObject* object, const SkinRect& rect)
    : owner(owner), object(object), rect(rect) {}

SkinListBox::~SkinListBox() = default;

void SkinListBox::setColumns(const std::vector<std::string>& names) { columns = names; }

int SkinListBox::findColumn(const std::string& name) const {
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (equalsNoCase(columns[i], name)) return static_cast<int>(i);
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
