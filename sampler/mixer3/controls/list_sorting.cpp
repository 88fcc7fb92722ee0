// Sorting the list on a column: a stable merge sort of the rows by the column's type, with
// its progress shown in the working view between passes.
#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <string>

#include "controls/custom_list_box.h"
#include "controls/list_engine.h"
#include "shell/defaults.h"
#include "shell/exact_time.h"
#include "shell/log.h"
#include "shell/text_utils.h"

namespace turnova {
namespace {

double sortNumber(const QString& text, int type) {
  if (type == 3 || type == 6) return CustomListBox::leadingNumber(QString(text).replace(u',', u'.'));
  return CustomListBox::leadingNumber(text);
}

// A text as the engine's case-blind comparison sees it: each UTF-16 unit case-folded on its
// own (surrogates as they are). Ordinal order of these keys is vbStrCmp_CI's order, so a sort
// folds every text once instead of twice per comparison.
std::u16string foldedKey(const QString& text) {
  std::u16string key(static_cast<std::size_t>(text.size()), u'\0');
  const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDFFF) {
      key[i] = u;
      continue;
    }
    const char32_t f = QChar::toCaseFolded(static_cast<char32_t>(u));
    key[i] = f < 0x10000 ? static_cast<char16_t>(f) : u;
  }
  return key;
}

int textOrder(const QString& a, const QString& b) {
  const int c = dc::vbStrCmp_CI(reinterpret_cast<const char16_t*>(a.utf16()), static_cast<int>(a.size()),
                                reinterpret_cast<const char16_t*>(b.utf16()), static_cast<int>(b.size()));
  return (c > 0) - (c < 0);
}

}  // namespace

int CustomListBox::compareItems(int a, int b, int c) const {
  const ListRow& ra = rows_[static_cast<std::size_t>(a)];
  const ListRow& rb = rows_[static_cast<std::size_t>(b)];
  const int type = columnType(c);
  int order;
  if (type == 0) {
    // While a sort runs the column's folded texts lie side by side, not in each row.
    if (!sortKeys_.empty()) {
      const int k = sortKeys_[static_cast<std::size_t>(a)].compare(sortKeys_[static_cast<std::size_t>(b)]);
      order = (k > 0) - (k < 0);
    } else {
      order = textOrder(ra.texts[static_cast<std::size_t>(c)], rb.texts[static_cast<std::size_t>(c)]);
    }
    if (order == 0 && c == 4 && columnCount_ >= 1) order = textOrder(ra.texts[1], rb.texts[1]);
  } else {
    const double va = sortNumbers_.empty() ? sortNumber(ra.texts[static_cast<std::size_t>(c)], type) : sortNumbers_[static_cast<std::size_t>(a)];
    const double vb = sortNumbers_.empty() ? sortNumber(rb.texts[static_cast<std::size_t>(c)], type) : sortNumbers_[static_cast<std::size_t>(b)];
    order = (va > vb) - (va < vb);
  }
  return SortInverse ? -order : order;
}

void CustomListBox::SwapItems(int a, int b) {
  if (a < 1 || b < 1 || a > NumberOfItems || b > NumberOfItems || a == b) return;
  ListRow& ra = made(a);
  ListRow& rb = made(b);
  std::swap(ra.texts, rb.texts);
  std::swap(ra.isNew, rb.isNew);
  std::swap(ra.addedTime, rb.addedTime);
  std::swap(ra.animation, rb.animation);
  std::swap(ra.bandFlag, rb.bandFlag);
  std::swap(ra.slotInRow, rb.slotInRow);
  std::swap(ra.color, rb.color);
  if (currentItem_ == a) setSelectedItem(b);
  else if (currentItem_ == b) setSelectedItem(a);
  if (BoldItem == a) BoldItem = b;
  else if (BoldItem == b) BoldItem = a;
}

void CustomListBox::SortItems(short column, float prcntStart, float prcntWidth) {
  if (NumberOfItems <= 1) {
    Working = false;
    RedrawListbox(true);
    return;
  }
  const int c = column < 0 ? SortHeader : column;
  if (c < 0 || c > columnCount_ || sorting_) return;
  sorting_ = true;
  try {
    runSort(c, prcntStart, prcntWidth);
  } catch (const std::exception& e) {
    writeLog(QStringLiteral("WARNING: SortItems: ") + QString::fromUtf8(e.what()));
    sortNumbers_.clear();
    sortKeys_.clear();
    sorting_ = false;
    Working = false;
  }
}

void CustomListBox::runSort(int c, float prcntStart, float prcntWidth) {
  const double started = exactTimeMs();
  const int n = NumberOfItems;
  const int type = columnType(c);
  makeAllRows();  // a sort reads every row
  sortNumbers_.clear();
  sortKeys_.clear();
  if (type == 0) {
    sortKeys_.resize(static_cast<std::size_t>(n) + 1);
    for (int i = 1; i <= n; ++i)
      sortKeys_[static_cast<std::size_t>(i)] = foldedKey(rows_[static_cast<std::size_t>(i)].texts[static_cast<std::size_t>(c)]);
  } else {
    sortNumbers_.resize(static_cast<std::size_t>(n) + 1);
    for (int i = 1; i <= n; ++i)
      sortNumbers_[static_cast<std::size_t>(i)] = sortNumber(rows_[static_cast<std::size_t>(i)].texts[static_cast<std::size_t>(c)], type);
  }
  // Bottom-up merge passes over row numbers; the rows move once, at the end. Merging takes
  // from the left run on ties, so equal rows keep their order.
  std::vector<int> order(static_cast<std::size_t>(n)), merged(order.size());
  std::iota(order.begin(), order.end(), 1);
  const auto before = [&](int a, int b) { return compareItems(a, b, c) < 0; };
  double lastProgress = started, secondsLeft = 0;
  const ListRow* rowsBefore = rows_.data();
  const std::size_t rowCount = rows_.size();
  for (std::size_t width = 1; width < order.size(); width *= 2) {
    for (std::size_t lo = 0; lo < order.size(); lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, order.size()), hi = std::min(lo + 2 * width, order.size());
      std::merge(order.begin() + static_cast<std::ptrdiff_t>(lo), order.begin() + static_cast<std::ptrdiff_t>(mid),
                 order.begin() + static_cast<std::ptrdiff_t>(mid), order.begin() + static_cast<std::ptrdiff_t>(hi),
                 merged.begin() + static_cast<std::ptrdiff_t>(lo), before);
    }
    order.swap(merged);
    const double now = exactTimeMs();
    if (now - lastProgress > progressInterval && width * 2 < order.size()) {
      Working = true;
      Working_Prcnt = static_cast<float>(double(width * 2) / n * prcntWidth + prcntStart);
      if (Working_Prcnt > 0.001f) secondsLeft = (now - started) / Working_Prcnt * (100 - Working_Prcnt) / 1000;
      Working_Txt = QStringLiteral("Sorting... ") + formatTime(secondsLeft, true, QStringLiteral("0.0")) +
                    QStringLiteral(" left");
      Working_SimpleTxt = QStringLiteral("Sorting...");
      RedrawListbox(true);
      // One step of the host's main loop; it may call us back, so check the rows stayed.
      if (onDoEvents) onDoEvents();
      if (NumberOfItems != n || rowsBefore != rows_.data() || rows_.size() != rowCount)
        throw std::runtime_error("the rows changed while sorting");
      lastProgress = exactTimeMs();
    }
  }
  sortNumbers_.clear();
  sortKeys_.clear();

  // Contents move with their row; each place keeps its geometry and picture.
  std::vector<std::shared_ptr<CPicture>> pictures(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) pictures[i] = std::move(rows_[i + 1].picture);
  std::vector<ListRow> sorted(order.size());
  std::vector<int> newPlace(static_cast<std::size_t>(n) + 1);
  for (std::size_t i = 0; i < order.size(); ++i) {
    sorted[i] = std::move(rows_[static_cast<std::size_t>(order[i])]);
    newPlace[static_cast<std::size_t>(order[i])] = static_cast<int>(i) + 1;
  }
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    ListRow& place = rows_[i + 1];  // moved from: its geometry numbers are still there
    sorted[i].top = place.top;
    sorted[i].bottom = place.bottom;
    sorted[i].left = place.left;
    sorted[i].right = place.right;
    sorted[i].indent = place.indent;
    sorted[i].picture = std::move(pictures[i]);
    place = std::move(sorted[i]);
  }
  if (currentItem_ >= 1 && currentItem_ <= n && newPlace[static_cast<std::size_t>(currentItem_)] != currentItem_)
    setSelectedItem(newPlace[static_cast<std::size_t>(currentItem_)]);
  if (BoldItem >= 1 && BoldItem <= n) BoldItem = newPlace[static_cast<std::size_t>(BoldItem)];

  if (currentItem_ > 0) {
    updateItemPositions();
    SetTopItem(currentItem_ - 3);
  }
  sortMs_ = exactTimeMs() - started;
  sorting_ = false;
  Working = false;
  RedrawListbox(true);
  if (SortCompleted) SortCompleted(SortHeader);
}

}  // namespace turnova
