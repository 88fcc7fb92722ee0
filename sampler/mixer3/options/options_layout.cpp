#include "options/options_layout.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>
#include <vector>

#include "controls/simple_controls.h"
#include "options/options_form.h"

namespace turnova::options {
namespace {

// Where an owner-drawn control's caption begins: right of its box or disc; a button's is
// inset by its face and shadow on both sides.
constexpr int kSideCaptionLeft = 17, kButtonTextLeft = 4, kButtonTextRight = 7;
// Room a text keeps beside the next control, and a frame beside its controls.
constexpr int kGap = 4, kFrameMargin = 8;
// A list's entries may come from outside (device names): its box grows at most this much.
constexpr double kComboGrowth = 1.5;

const char* const kDesignX = "designX";
const char* const kDesignWidth = "designWidth";

bool isOwnerText(const QWidget* w) {
  const auto* drawn = dynamic_cast<const controls::OwnerDrawnControl*>(w);
  return drawn && !dynamic_cast<const controls::SimpleTabStrip*>(w) && !drawn->Caption().isEmpty();
}

// The combo's width beside its text field (frame, arrow), in its present size.
int comboChrome(const QComboBox* box) {
  QStyleOptionComboBox option;
  option.initFrom(box);
  option.editable = box->isEditable();
  option.frame = true;
  const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
  return box->width() - field.width();
}

int designOf(QWidget* w, const char* name, int now) {
  const QVariant v = w->property(name);
  if (v.isValid()) return v.toInt();
  w->setProperty(name, now);
  return now;
}

}  // namespace

int neededWidth(const QWidget* control) {
  if (const auto* label = qobject_cast<const QLabel*>(control)) {
    if (label->text().isEmpty() || label->wordWrap()) return control->width();
    return label->sizeHint().width();
  }
  if (const auto* button = dynamic_cast<const controls::Button*>(control)) {
    if (button->Caption().isEmpty() || button->showsPictures()) return control->width();
    return button->captionWidth() + kButtonTextLeft + kButtonTextRight + 2;
  }
  if (isOwnerText(control)) {
    const auto* drawn = dynamic_cast<const controls::OwnerDrawnControl*>(control);
    return kSideCaptionLeft + drawn->captionWidth() + 2;
  }
  if (const auto* edit = qobject_cast<const QLineEdit*>(control); edit && edit->isReadOnly() && !edit->text().isEmpty())
    return std::max(control->width(), edit->fontMetrics().horizontalAdvance(edit->text()) + 8);
  if (const auto* box = qobject_cast<const QComboBox*>(control)) {
    int widest = box->fontMetrics().horizontalAdvance(box->currentText());
    for (int i = 0; i < box->count(); ++i) widest = std::max(widest, box->fontMetrics().horizontalAdvance(box->itemText(i)));
    // The text field's own margins and the cursor.
    return widest + comboChrome(box) + 8;
  }
  return control->width();
}

void fitToTexts(QWidget* frame) {
  struct Item {
    QWidget* w;
    int x0, w0, need, x;
  };
  std::vector<Item> items;
  for (QObject* o : frame->children()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || w->isWindow()) continue;
    if (qobject_cast<QGroupBox*>(w)) fitToTexts(w);
    const int x0 = designOf(w, kDesignX, w->x());
    const int w0 = designOf(w, kDesignWidth, w->width());
    // Measured at the width it was built with, so a second run finds what the first did.
    if (!qobject_cast<QGroupBox*>(w)) w->resize(w0, w->height());
    int need = neededWidth(w);
    // A list's box may grow; a text stops where it ends (a label may be a bar wider than
    // its text, a check box reach to the frame's edge, with controls on them).
    if (qobject_cast<QComboBox*>(w)) need = std::max(w0, std::min(need, static_cast<int>(w0 * kComboGrowth)));
    items.push_back({w, x0, w0, need, x0});
  }
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.x0 < b.x0; });
  // Columns keep their order and stay aligned: a control begins no sooner than the controls
  // of its row to its left end, and no column moves less than one left of it did.
  int shift = 0;
  for (std::size_t i = 0; i < items.size();) {
    const int column = items[i].x0;
    std::size_t end = i;
    while (end < items.size() && items[end].x0 == column) ++end;
    int x = column + shift;
    for (std::size_t c = i; c < end; ++c) {
      const QWidget* w = items[c].w;
      for (std::size_t l = 0; l < i; ++l) {
        // Rows that only touch (a pixel or two where one is taller) are rows apart.
        const QWidget* left = items[l].w;
        const int overlap = std::min(left->y() + left->height(), w->y() + w->height()) - std::max(left->y(), w->y());
        if (2 * overlap <= std::min(left->height(), w->height())) continue;
        const int gap = std::max(column - (items[l].x0 + items[l].need), kGap);
        x = std::max(x, items[l].x + items[l].need + gap);
      }
    }
    for (std::size_t c = i; c < end; ++c) items[c].x = x;
    shift = std::max(shift, x - column);
    i = end;
  }
  int right = 0;
  for (const Item& item : items) {
    const int width = std::max(item.w0, item.need);
    // A status line built to a fixed width grows with its text as well.
    if (item.w->maximumWidth() < width) item.w->setFixedWidth(width);
    if (!qobject_cast<QGroupBox*>(item.w)) item.w->setGeometry(item.x, item.w->y(), width, item.w->height());
    else item.w->move(item.x, item.w->y());
    right = std::max(right, item.x + (qobject_cast<QGroupBox*>(item.w) ? item.w->width() : width));
  }
  int width = designOf(frame, kDesignWidth, frame->width());
  width = std::max(width, right + kFrameMargin);
  if (const auto* box = qobject_cast<QGroupBox*>(frame))
    width = std::max(width, box->fontMetrics().horizontalAdvance(box->title()) + 4 * kFrameMargin);
  frame->resize(width, frame->height());
}

namespace {

// Where the control's text begins and ends inside it.
std::pair<int, int> textSpan(const QWidget* w) {
  if (dynamic_cast<const controls::Button*>(w)) return {kButtonTextLeft, w->width() - kButtonTextRight};
  if (isOwnerText(w)) return {kSideCaptionLeft, w->width()};
  if (const auto* box = qobject_cast<const QComboBox*>(w)) {
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    option.frame = true;
    const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
    return {field.left() + 2, field.right() - 1};
  }
  if (const auto* edit = qobject_cast<const QLineEdit*>(w)) {
    const QRect r = edit->contentsRect().marginsRemoved(edit->textMargins());
    return {r.left() + 2, r.right() - 1};
  }
  const QRect r = w->contentsRect();
  return {r.left(), r.right() + 1};
}

QString textOf(const QWidget* w) {
  if (const auto* label = qobject_cast<const QLabel*>(w)) return label->wordWrap() ? QString() : label->text();
  if (const auto* button = dynamic_cast<const controls::Button*>(w)) return button->showsPictures() ? QString() : button->Caption();
  if (isOwnerText(w)) return dynamic_cast<const controls::OwnerDrawnControl*>(w)->Caption();
  if (const auto* box = qobject_cast<const QComboBox*>(w)) return box->currentText();
  // A text box that is typed in scrolls its text; one that only shows a text is a label.
  if (const auto* edit = qobject_cast<const QLineEdit*>(w); edit && edit->isReadOnly())
    return qobject_cast<const QComboBox*>(w->parentWidget()) ? QString() : edit->text();
  return QString();
}

int textWidth(const QWidget* w, const QString& text) {
  if (const auto* drawn = dynamic_cast<const controls::OwnerDrawnControl*>(w)) return drawn->captionWidth();
  return w->fontMetrics().horizontalAdvance(text);
}

// The room the text has in the window: from its start to the first edge that stops it.
int roomOf(const QWidget& window, const QWidget* w) {
  const auto [start, end] = textSpan(w);
  const int left = w->mapTo(&window, QPoint(start, 0)).x();
  int right = w->mapTo(&window, QPoint(end, 0)).x();
  const QRect band(w->mapTo(&window, QPoint(0, 0)), w->size());
  for (const QWidget* up = w; up && up != &window; up = up->parentWidget()) {
    const QWidget* parent = up->parentWidget();
    if (!parent) break;
    right = std::min(right, parent->mapTo(&window, QPoint(parent->width(), 0)).x());
    for (QObject* o : parent->children()) {
      const auto* sibling = qobject_cast<const QWidget*>(o);
      if (!sibling || sibling == up || sibling->isWindow() || !sibling->isVisibleTo(&window)) continue;
      const QRect r(sibling->mapTo(&window, QPoint(0, 0)), sibling->size());
      if (r.top() >= band.bottom() || band.top() >= r.bottom() || r.left() <= left) continue;
      right = std::min(right, r.left());
    }
  }
  return right - left;
}

}  // namespace

QString layoutReport(const QWidget& window) {
  const auto* form = dynamic_cast<const OptionsForm*>(&window);
  QString out = QStringLiteral("window %1x%2;").arg(window.width()).arg(window.height());
  if (form) {
    const auto* strip = form->SimpleTabStrip1;
    out += QStringLiteral(" tab row needs %1 has %2%3;")
               .arg(strip->ownFontRowWidth())
               .arg(strip->width())
               .arg(strip->shrunk() ? QStringLiteral(" shrunk") : QString());
    for (int n = 1; n <= strip->tabCount(); ++n) {
      const auto [l, r] = strip->tabSpan(n);
      const QPoint at = strip->mapTo(&window, QPoint(l, 0));
      out += QStringLiteral(" tab \"%1\" %2,%3 %4x%5;")
                 .arg(strip->getCaption(n))
                 .arg(at.x())
                 .arg(at.y())
                 .arg(r - l)
                 .arg(strip->height());
    }
  }
  for (const QWidget* w : window.findChildren<QWidget*>()) {
    if (!w->isVisibleTo(&window)) continue;
    const QPoint at = w->mapTo(&window, QPoint(0, 0));
    if (const auto* button = dynamic_cast<const controls::Button*>(w); button && !button->showsPictures())
      out += QStringLiteral(" button \"%1\" %2,%3 %4x%5;")
                 .arg(button->Caption())
                 .arg(at.x())
                 .arg(at.y())
                 .arg(w->width())
                 .arg(w->height());
    if (const QString name = w->objectName(); !name.isEmpty() && !name.startsWith(QStringLiteral("qt_")))
      out += QStringLiteral(" control \"%1\" %2,%3 %4x%5;").arg(name).arg(at.x()).arg(at.y()).arg(w->width()).arg(w->height());
    const auto textEntry = [&](const QString& text, int needs, int has) {
      out += QStringLiteral(" text \"%1\" %2,%3 %4x%5 needs %6 has %7;")
                 .arg(text)
                 .arg(at.x())
                 .arg(at.y())
                 .arg(w->width())
                 .arg(w->height())
                 .arg(needs)
                 .arg(has);
    };
    if (const auto* frame = qobject_cast<const QGroupBox*>(w); frame && !frame->title().isEmpty())
      textEntry(frame->title(), frame->fontMetrics().horizontalAdvance(frame->title()), frame->width() - 2 * kFrameMargin);
    if (const QString text = textOf(w); !text.isEmpty()) textEntry(text, textWidth(w, text), roomOf(window, w));
  }
  return out;
}

}  // namespace turnova::options
