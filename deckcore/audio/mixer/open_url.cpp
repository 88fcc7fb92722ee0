#include "audio/mixer/open_url.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QUrl>

#include <algorithm>
#include <atomic>

#include "deckcore/effects.h"
#include "utils/graphics/guarded.h"

namespace deckcore {
namespace {

// Results in the shell's form: above 32 handed over, 32 or less refused or failed.
constexpr int kOpened = 42;
constexpr int kRefused = 5;
constexpr int kNoHandler = 31;

// The desktop's own way where a GUI application runs (it honours the desktop's settings), else
// xdg-open started directly with the address as its one argument.
bool openOnDesktop(const std::string& url) {
  const QString text = QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size()));
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return QDesktopServices::openUrl(QUrl(text));
  return QProcess::startDetached(QStringLiteral("xdg-open"), {text});
}

std::atomic<UrlOpener> currentOpener{&openOnDesktop};

}  // namespace

UrlOpener setUrlOpener(UrlOpener opener) { return currentOpener.exchange(opener ? opener : &openOnDesktop); }

bool isOpenableUrl(const std::string& url) {
  if (url.empty() || std::any_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7F; }))
    return false;
  const QUrl parsed(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())), QUrl::StrictMode);
  if (!parsed.isValid()) return false;
  const QString scheme = parsed.scheme().toLower();
  return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !parsed.host().isEmpty();
}

}  // namespace deckcore

using namespace deckcore;

DECKCORE_API int openURL(const char* url) {
  return guarded(kNoHandler, [&] {
    if (!url || !isOpenableUrl(url)) return kRefused;
    return currentOpener.load()(url) ? kOpened : kNoHandler;
  });
}
