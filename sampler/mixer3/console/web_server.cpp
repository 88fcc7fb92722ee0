// Thread rules: user-interface thread only.
#include "console/web_server.h"

#include <QFileInfo>
#include <QNetworkInterface>
#include <QUrl>

#include <memory>
#include <optional>

#include "console/console.h"
#include "console/listener_rule.h"
#include "console/remote_prompts.h"
#include "console/web_request.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "library/playlist_window.h"
#include "platform/net/http_server.h"
#include "shell/app_globals.h"
#include "shell/log.h"
#include "shell/settings.h"

namespace turnova {

namespace {

using tnv::platform::HttpReply;
using tnv::platform::HttpRequest;
using tnv::platform::HttpServer;

std::unique_ptr<HttpServer>& webServer() {
  static std::unique_ptr<HttpServer> server;
  return server;
}

QString html(const QString& text) {
  return text.toHtmlEscaped().replace(QLatin1Char('\''), QStringLiteral("&#39;"));
}

// A path in a link: each part percent-encoded as UTF-8, the slashes kept.
QString linkPath(const QString& path) { return QString::fromLatin1(QUrl::toPercentEncoding(path, "/")); }

// Only a literal address of this machine with our port: a name other than localhost could be
// rebound to us by a foreign page.
bool hostAllowed(const QByteArray& hostHeader, quint16 port) {
  const std::optional<QByteArray> host = webHostNamed(hostHeader, port);
  if (!host) return false;
  if (*host == "localhost") return true;
  const QHostAddress address(QString::fromLatin1(*host));
  if (address.isNull()) return false;
  if (address.isLoopback()) return true;
  if (!settings.consoleOnNetwork) return false;
  for (const QHostAddress& own : QNetworkInterface::allAddresses())
    if (own.isEqual(address, QHostAddress::ConvertV4MappedToIPv4)) return true;
  return false;
}

// A file that the playlist or the file list shows, by its exact path.
bool fileListed(const QString& path) {
  for (CustomListBox* list : {&frmPlaylist::LB1(), &frmPlaylist::LB2()})
    for (int row = 1; row <= list->NumberOfItems; ++row)
      if (list->GetItemByColumnName(row, QStringLiteral("FileName")) == path) return true;
  return false;
}

// The path begins with "/" (readWebControl); deck -1 is the first free deck.
void loadListedSong(int deck, const QString& path) {
  if (!fileListed(path)) {
    writeLog(QStringLiteral("Web server: not a file of the playlist or the library: ") +
             networkTextForLog(path.toUtf8()));
    return;
  }
  if (!QFileInfo(path).isFile()) {
    writeLog(QStringLiteral("Failed to open ") + path);
    return;
  }
  if (deck < 0) {
    LoadSongToFreeDeck(path);
    return;
  }
  players[static_cast<size_t>(deck)].fileName = path;
  LoadSong(deck);
}

// The commands and how they count decks: see readWebControl (web_request.h). play and stop
// count from 0 and loadsong from 1, as clients have stored them; a deck outside 1..4 is refused.
void runControl(const WebControl& control) {
  // A web client cannot answer a question on the DJ's screen either.
  const RemoteCommandScope remote;
  switch (control.kind) {
    case WebControl::Kind::MainVolume: settings.masterVolumeTarget = control.percent / 100.0; return;
    case WebControl::Kind::Play: PlaySong(control.deck); return;
    case WebControl::Kind::Stop: StopSong(control.deck, false); return;
    case WebControl::Kind::LoadSong: loadListedSong(control.deck, control.path); return;
    case WebControl::Kind::Unknown: return;
  }
}

QString indexPage(const QByteArray& token) {
  const QString query = token.isEmpty() ? QString() : QStringLiteral("?token=") + QString::fromLatin1(token);
  QString page = QStringLiteral("<P><H1>") + html(appName) + QStringLiteral(" Web-Server</H1></P><P><H2>Songs Playing</H2>\r\n");
  static const char* const kDeckNames[] = {"Left deck", "Right deck", "Deck 3", "Deck 4"};
  for (int deck = 0; deck < (fourDecks ? 4 : 2); ++deck)
    page += QString::fromLatin1(kDeckNames[deck]) + QStringLiteral(": <B>") +
            html(players[static_cast<size_t>(deck)].trackInfo) + QStringLiteral("</B><BR>\r\n");
  page += QStringLiteral("</P>\r\n<P><H2>Controls</H2>\r\n<B>Main Volume</B><BR>\r\n<font face='courier'>[");
  for (int k = 0; k <= 20; ++k) {
    const QString sign = k / 20.0 <= settings.masterVolumeTarget + 1e-9 ? QStringLiteral("+") : QStringLiteral("-");
    if (token.isEmpty())
      page += sign;
    else
      page += QStringLiteral("<a href='/control/mainvolume/%1%2'>%3</a>").arg(5 * k).arg(query, sign);
  }
  page += QStringLiteral("]</font></P>\r\n<P><H2>Playlist</H2>\r\n");
  CustomListBox& list = frmPlaylist::LB1();
  for (int row = 1; row <= list.NumberOfItems; ++row) {
    const QString line = html(list.GetItemByColumnName(row, QStringLiteral("Artist"))) + QStringLiteral(" - ") +
                         html(list.GetItemByColumnName(row, QStringLiteral("Title")));
    // The links, and so the paths, only for a client that shows the token.
    if (!token.isEmpty())
      page += QStringLiteral("[<a href=\"/control/loadsong/free/") +
              linkPath(list.GetItemByColumnName(row, QStringLiteral("FileName"))) + query +
              QStringLiteral("\">LOAD</a>] ");
    page += line + QStringLiteral("<BR>\r\n");
  }
  page += QStringLiteral("</P>\r\n");
  return page;
}

QByteArray document(const QString& body) {
  return (QStringLiteral("<!DOCTYPE html><HTML><HEAD><meta charset=\"utf-8\"><TITLE>") + html(appName) +
          QStringLiteral(" Web Server</TITLE></HEAD><BODY>") + body + QStringLiteral("</BODY></HTML>"))
      .toUtf8();
}

QByteArray withoutToken(QByteArray text) {
  const QByteArray token = consoleToken();
  if (!token.isEmpty()) text.replace(token, "<token>");
  return text;
}

}  // namespace

HttpReply answerWebRequest(const HttpRequest& request) {
  const quint16 port = webServerListeningPort();
  // A Host this server does not answer to is a request for another server.
  if (!hostAllowed(request.header("host"), port)) return {400, document(QStringLiteral("Bad Request"))};
  const WebTarget target = readWebTarget(request.target);
  const bool trusted = !target.token.isEmpty() && consoleTokenMatches(target.token);
  const QString lower = target.path.toLower();
  static const QStringList kIndex{"/", "/index", "/index.htm", "/index.html"};
  if (kIndex.contains(lower)) return {200, document(indexPage(trusted ? target.token : QByteArray()))};
  if (lower.startsWith(QLatin1String("/control/"))) {
    if (!trusted) return {403, document(QStringLiteral("Forbidden"))};
    const std::optional<WebControl> control = readWebControl(target.path.mid(9));
    if (!control) {
      writeLog(QStringLiteral("Web server: refused, a number that is none or out of its range or no file named: ") +
               networkTextForLog(target.path.toUtf8()));
      return {400, document(QStringLiteral("Bad Request"))};
    }
    runControl(*control);
    return {200, document(indexPage(target.token))};
  }
  if (lower == QLatin1String("/favicon.ico")) return {200, {}};
  return {404, document(QString())};
}

namespace {

// Listens anew (a listener that runs is closed first, so a restart never refuses itself);
// false, logged, when it cannot.
bool listenAgain() {
  auto& server = webServer();
  server.reset();
  const int port = settings.webServerPort;
  if (consoleToken().isEmpty() || (port != 0 && port < 1024) || port > 65535) {
    writeLog(QStringLiteral("Error while trying to start the web server: ") +
                 (consoleToken().isEmpty() ? QStringLiteral("no token could be stored") : QStringLiteral("unusable port")),
             true);
    return false;
  }
  server = std::make_unique<HttpServer>(answerWebRequest);
  server->onRequest = [](const QByteArray& request) {
    writeLog(QStringLiteral("Web request: ") + networkTextForLog(withoutToken(request)));
  };
  if (!server->listen(consoleListenAddress(), static_cast<quint16>(port))) {
    writeLog(QStringLiteral("Error while trying to start the web server: ") + server->errorString(), true);
    server.reset();
    return false;
  }
  return true;
}

}  // namespace

void startWebServer() {
  writeLog(QStringLiteral("Initializing Web Server..."));
  if (listenAgain()) writeLog(QStringLiteral("Webserver started on port ") + QString::number(webServer()->port()));
}

bool restartWebServer() { return listenAgain(); }

quint16 webServerListeningPort() {
  const auto& server = webServer();
  return server && server->isListening() ? server->port() : 0;
}

void stopWebServer() { webServer().reset(); }

}  // namespace turnova
