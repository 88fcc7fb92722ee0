// One GET at a time over a QTcpSocket: a new request drops the one before with its reply. The
// request line carries the absolute URL and a Host header; the reply is kept as bytes (a piece
// may end inside a UTF-8 sequence) and capped, and only the CD lookup's actions are handed on.
// User-interface thread only.
#include "library/web_requests.h"

#include <QTcpSocket>

#include <memory>

#include "deckcore/tag_cache.h"
#include "library/playlist_window.h"
#include "platform/forms/prompter.h"
#include "shell/app_globals.h"
#include "shell/deckcore_binding.h"
#include "shell/exact_time.h"
#include "shell/log.h"
#include "shell/main_loop.h"
#include "tags/freedb_lookup.h"
#include "tags/id3v2_tag.h"
#include "tags/playlist_web_request.h"
#include "tags/tag_cache.h"

TNV_DECKCORE_IMPORT(tc_buildTagCache)

namespace turnova::frmPlaylist {

namespace {

// A CD-database reply is far smaller; the lookup drops anything larger than 1 MiB.
constexpr qsizetype kMaxReplyBytes = (1 << 20) + 1;
constexpr double kWebPageWaitMs = 10000.0;

struct Winsock {
  std::unique_ptr<QTcpSocket> socket;
  WebRequestState state;
  QByteArray reply;
  QString hostHeader;
  bool titled = false;
};
Winsock& winsock() {
  static Winsock w;
  return w;
}

std::function<void(const QString&)>& tagCacheBuilder() {
  static std::function<void(const QString&)> b;
  return b;
}

// Control characters of a reply never reach a tag.
std::string cleanTitle(const QString& text) {
  QString out;
  for (const QChar c : text)
    if (c.unicode() >= 0x20 && c.unicode() != 0x7f) out += c;
  return out.trimmed().toStdString();
}

// The titles of the looked-up disc into its "cd::" tags, then the file list again.
void titleCdTracks() {
  const CueSheet& disc = pendingCdRecord;
  if (disc.tracks.empty() || disc.path.isEmpty()) return;
  for (size_t t = 0; t < disc.tracks.size(); ++t) {
    const CueTrack& track = disc.tracks[t];
    auto tag = tagCache().getTagByFilename(QStringLiteral("cd::%1:%2").arg(disc.path).arg(t));
    if (!tag) continue;
    tag->setFrameID3v2("TIT2", cleanTitle(track.title));
    tag->setFrameID3v2("TPE1", cleanTitle(track.performer.isEmpty() ? disc.performer : track.performer));
    tag->setFrameID3v2("TALB", cleanTitle(disc.title));
    tag->changed = false;
  }
  ChangeDirectory(CurrentPath, 0);
}

void sendRequest() {
  Winsock& w = winsock();
  w.state.sockResult.clear();
  w.reply.clear();
  const QString text = w.state.sockCmd + QStringLiteral(" HTTP/1.0\r\nHost: ") + w.hostHeader +
                       QStringLiteral("\r\nAccept: */*\r\nAccept: text/html\r\n\r\n");
  w.socket->write(text.toUtf8());
}

void dataArrival() {
  Winsock& w = winsock();
  const QByteArray piece = w.socket->readAll();
  if (w.reply.size() >= kMaxReplyBytes) return;
  w.reply += piece.left(kMaxReplyBytes - w.reply.size());
  // Past the cap the rest is not wanted: the connection ends, and the lookup sees the
  // oversized text once and gives up.
  if (w.reply.size() >= kMaxReplyBytes) w.socket->abort();
  w.state.sockResult = QString::fromUtf8(w.reply);
  const QString action = w.state.sockAction;
  const bool cdLookup = action == QLatin1String("getCDTracks") || action == QLatin1String("SearchCDID");
  if (!cdLookup) return;
  if (!w.state.sockWaitFor.isEmpty() && !w.state.sockResult.contains(w.state.sockWaitFor)) return;
  CueSheet record = pendingCdRecord;
  handleFreedbReply(record, action, w.state.sockResult);
  if (action == QLatin1String("getCDTracks") && !w.state.sockWaitFor.isEmpty() && !w.titled) {
    w.titled = true;
    titleCdTracks();
  }
}

}  // namespace

const WebRequestState& webRequest() { return winsock().state; }

void RequestWebpage(const QString& url, const QString& strAction, const QString& strWaitFor) {
  Winsock& w = winsock();
  w.state.sockAction = strAction;
  const QString address = url.startsWith(QLatin1String("http://")) ? url.mid(7) : url;
  // Spaces and line ends would end the request line or add header lines.
  for (const QChar c : address)
    if (c.unicode() <= 0x20 || c.unicode() == 0x7f) {
      writeLog(QStringLiteral("Web request refused (a blank or control character in the address): ") + strAction);
      return;
    }
  // The host is everything before the first "/", all of it when none follows.
  const qsizetype slash = address.indexOf(u'/');
  const QString host = slash < 0 ? address : address.left(slash);
  QString hostName = host;
  quint16 port = 80;
  if (const qsizetype colon = host.lastIndexOf(u':'); colon > 0 && !host.endsWith(u']')) {
    bool ok = false;
    const uint p = host.mid(colon + 1).toUInt(&ok);
    if (ok && p > 0 && p <= 65535) {
      hostName = host.left(colon);
      port = static_cast<quint16>(p);
    }
  }
  if (w.socket) {
    w.socket->disconnect();
    w.socket->abort();
    w.socket.release()->deleteLater();
  }
  w.state.sockCmd = QStringLiteral("GET http://") + address;
  w.state.sockResult.clear();
  w.state.sockWaitFor = strWaitFor;
  w.reply.clear();
  w.hostHeader = host;
  w.titled = false;
  w.socket = std::make_unique<QTcpSocket>();
  QObject::connect(w.socket.get(), &QTcpSocket::connected, w.socket.get(), sendRequest);
  QObject::connect(w.socket.get(), &QTcpSocket::readyRead, w.socket.get(), dataArrival);
  w.socket->connectToHost(hostName, port);
}

QString getWebPage(const QString& url, const QString& waitFor) {
  const double start = exactTimeMs();
  RequestWebpage(url, QStringLiteral("getWebPage"), QString());
  const auto arrived = [&] {
    const QString& result = winsock().state.sockResult;
    return waitFor.isEmpty() ? !result.isEmpty() : result.contains(waitFor);
  };
  while (!arrived() && exactTimeMs() - start < kWebPageWaitMs) {
    ProgEvents(false);
    processMessages();
    accurateSleepMs(10);
  }
  return winsock().state.sockResult;
}

void setTagCacheBuilder(std::function<void(const QString&)> builder) { tagCacheBuilder() = std::move(builder); }

void buildTagCacheRecursive(const QString& folder, bool) {
  if (tagCacheBuilder()) {
    tagCacheBuilder()(folder);
  } else {
    const std::u16string text = folder.toStdU16String();
    dc::tc_buildTagCache(text.data(), static_cast<int32_t>(text.size()));
  }
  tnv::platform::prompter().message(
      ("The tag cache is being built in the background, you can continue using " + appName).toStdString(),
      "Build Tag Cache", tnv::platform::PromptButtons::Ok, tnv::platform::PromptIcon::Information);
}

}  // namespace turnova::frmPlaylist
