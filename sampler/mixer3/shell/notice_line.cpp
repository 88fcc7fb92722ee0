/*
 * Keeps a short list of notice texts and mirrors it in one label, made at the first notice and
 * then reused. Both a new notice and its expiry change the list first and call redraw, which
 * rebuilds the text or hides the label when the list is empty.
 */
#include "shell/notice_line.h"

#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include "shell/log.h"
#include "shell/shell_windows.h"

namespace turnova {
namespace {

// Long enough to be read during a mix, short enough not to stay in the way.
constexpr int kShownMs = 12000;
constexpr qsizetype kMostLines = 4;

// Becomes null if the label is destroyed elsewhere; redraw then makes a new one.
QPointer<QLabel> window;
QStringList lines;

void place(QLabel& label) {
  // The size must follow the new text before the width is used for centring.
  label.adjustSize();
  QRect room;
  if (const QWidget* main = frmMain(); main != nullptr && main->isVisible()) {
    room = main->frameGeometry();
  } else if (const QScreen* screen = label.screen()) {
    room = screen->availableGeometry();
  }
  if (room.isEmpty()) return;
  label.move(room.center().x() - label.width() / 2, room.bottom() + 4);
}

void redraw() {
  if (lines.isEmpty()) {
    if (window) window->hide();
    return;
  }
  if (!window) {
    window = new QLabel();
    window->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setStyleSheet(QStringLiteral("QLabel { background: #202020; color: #ffd040; padding: 6px; border: 1px solid #ffd040; }"));
    window->setTextFormat(Qt::PlainText);
  }
  window->setText(lines.join(u'\n'));
  window->setWindowTitle(lines.last());
  place(*window);
  window->show();
  window->raise();
}

}  // namespace

void showNotice(const QString& text) {
  writeLog(text, true);
  lines << text;
  while (lines.size() > kMostLines) lines.removeFirst();
  redraw();
  QTimer::singleShot(kShownMs, [text] {
    // The line may already have been pushed out by newer ones. Of equal texts the oldest goes
    // first.
    if (const qsizetype at = lines.indexOf(text); at >= 0) lines.removeAt(at);
    redraw();
  });
}

QStringList shownNotices() { return lines; }

}  // namespace turnova
