#include "deckcore/utils/graphics/clipboard.h"

#include "platform/gdi/gdi.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QMetaObject>
#include <QThread>

namespace deckcore {
namespace {

// The clipboard belongs to the GUI thread; other threads wait for it there.
template <typename Fn>
void onGuiThread(Fn fn) {
  tnv::gdi::ensureGuiApplication();
  QCoreApplication* app = QCoreApplication::instance();
  if (QThread::currentThread() == app->thread()) fn();
  else QMetaObject::invokeMethod(app, fn, Qt::BlockingQueuedConnection);
}

}  // namespace

std::string getClipboardText() {
  std::string text;
  onGuiThread([&] {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data && data->hasText()) text = data->text().toStdString();
  });
  return text;
}

void setClipboardText(std::string_view text) {
  const QString value = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  onGuiThread([&] { QGuiApplication::clipboard()->setText(value); });
}

}  // namespace deckcore
