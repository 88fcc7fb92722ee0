/*
 * Moves UTF-8 text to and from the desktop clipboard. Both lambdas capture locals by reference, so
 * runOnGuiThread must have run them before it returns.
 */
#include "deckcore/utils/graphics/clipboard.h"

#include "platform/window/gui_thread.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace deckcore {
using tnv::platform::runOnGuiThread;  // the clipboard belongs to the GUI thread

std::string getClipboardText() {
  std::string text;
  runOnGuiThread([&] {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data && data->hasText()) text = data->text().toStdString();
  });
  return text;
}

void setClipboardText(std::string_view text) {
  // The length is passed because a string_view need not end in a null.
  const QString value = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  runOnGuiThread([&] { QGuiApplication::clipboard()->setText(value); });
}

}  // namespace deckcore
