// Thread rules: user-interface thread only; every socket signal arrives there.
#include "platform/net/http_server.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace tnv::platform {

namespace {

// A request still being read is kept as a property of its own socket, so connections do not mix
// and the bytes go when the socket does.
constexpr char kBufferProperty[] = "tnvRequest";

// A status not listed, such as 500 from the handler, goes out as "500 Error".
QByteArray reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
  }
}

}  // namespace

HttpServer::HttpServer(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), listener_(new QTcpServer(this)) {
  connect(listener_, &QTcpServer::newConnection, this, [this] { acceptConnections(); });
}

HttpServer::~HttpServer() = default;

bool HttpServer::listen(const QHostAddress& address, quint16 port) { return listener_->listen(address, port); }
// Stops new connections; sockets already accepted are children of this object and run on to their
// end.
void HttpServer::close() { listener_->close(); }
bool HttpServer::isListening() const { return listener_->isListening(); }
quint16 HttpServer::port() const { return listener_->serverPort(); }
QString HttpServer::errorString() const { return listener_->errorString(); }

// The order of the checks picks the status: POST / HTTP/1.0 gets 405, GET / HTTP/1.0 gets 505.
// Headers are stored as they are read, so after a refusal `request` may be partly filled.
int HttpServer::readRequestHead(const QByteArray& head, HttpRequest& request) {
  const QList<QByteArray> lines = head.split('\n');
  const QByteArray requestLine = lines.value(0).trimmed();
  // Splits at every single space, so a doubled one gives four parts and a 400.
  const QList<QByteArray> parts = requestLine.split(' ');
  if (parts.size() != 3 || parts[1].isEmpty()) return 400;
  if (!parts[2].startsWith("HTTP/")) return 400;
  if (parts[0] != "GET") return 405;
  if (parts[2] != "HTTP/1.1") return 505;
  request.target = parts[1];
  int hosts = 0;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    QByteArray line = lines[i];
    if (line.endsWith('\r')) line.chop(1);
    if (line.isEmpty()) continue;
    // A folded line, or blanks before the colon, is read one way by one reader and another by
    // the next (a proxy in front of us): such a request is refused, as HTTP/1.1 asks.
    if (line.startsWith(' ') || line.startsWith('\t')) return 400;
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) return 400;
    const QByteArray name = line.left(colon).toLower();
    if (name.contains(' ') || name.contains('\t')) return 400;
    if (name == "host") ++hosts;
    // The cut is at the first colon, so "Host: localhost:8080" keeps its port. A repeated name
    // overwrites the earlier value.
    request.headers[name] = line.mid(colon + 1).trimmed();
  }
  // Exactly one Host: with two, which one a proxy checked and which one we read may differ.
  return hosts == 1 ? 200 : 400;
}

QByteArray HttpServer::replyBytes(const HttpReply& reply) {
  QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
  out += "Connection: close\r\n";
  out += "Transfer-Encoding: chunked\r\n";
  out += "Content-Type: text/html; charset=utf-8\r\n";
  out += "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; form-action 'none'; "
         "frame-ancestors 'none'\r\n";
  out += "X-Content-Type-Options: nosniff\r\n";
  out += "Cache-Control: no-store\r\n\r\n";
  // The chunk size counts bytes, whatever the characters.
  if (!reply.body.isEmpty()) out += QByteArray::number(reply.body.size(), 16) + "\r\n" + reply.body + "\r\n";
  // A chunk of size zero ends the body, which is why an empty body adds no chunk of its own above.
  // Sizes are hexadecimal: 26 bytes are announced as 1a.
  out += "0\r\n\r\n";
  return out;
}

void HttpServer::acceptConnections() {
  while (listener_->hasPendingConnections()) {
    QTcpSocket* socket = listener_->nextPendingConnection();
    socket->setParent(this);
    // Started once on accepting and not restarted by arriving bytes, so it bounds the whole
    // exchange to 10 s. As the socket's child, the timer is deleted with it.
    auto* idle = new QTimer(socket);
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, socket, [socket] { socket->abort(); });
    idle->start(kIdleTimeoutMs);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // An error can leave a socket unconnected with no disconnected signal to follow, so it is
    // deleted here too; a second deleteLater on the same object does no harm.
    connect(socket, &QTcpSocket::errorOccurred, socket, [socket] {
      if (socket->state() != QAbstractSocket::ConnectedState) socket->deleteLater();
    });
  }
}

void HttpServer::readFrom(QTcpSocket* socket) {
  // After the one answer of a connection, further bytes are drained and dropped.
  if (socket->property("tnvAnswered").toBool()) {
    socket->readAll();
    return;
  }
  QByteArray buffer = socket->property(kBufferProperty).toByteArray();
  // Reads at most one byte past the cap. A stored buffer holds 8192 bytes or fewer, so there is
  // room for at least one more, and 8193 without a blank line means the head is too long.
  buffer += socket->read(kRequestCap + 1 - buffer.size());
  qsizetype end = buffer.indexOf("\r\n\r\n");
  qsizetype endLength = 4;
  if (end < 0) {
    end = buffer.indexOf("\n\n");
    endLength = 2;
  }
  if (end < 0) {
    if (buffer.size() > kRequestCap) {
      if (onRequest) onRequest(buffer.left(200));
      answer(socket, {400, "<html><body>Bad Request</body></html>"});
    } else {
      socket->setProperty(kBufferProperty, buffer);
    }
    return;
  }
  const QByteArray head = buffer.left(end + endLength);
  // Called before parsing, so refused requests are reported too.
  if (onRequest) onRequest(head);
  HttpRequest request;
  request.peer = socket->peerAddress();
  const int status = readRequestHead(head, request);
  if (status != 200) {
    answer(socket, {status, "<html><body>" + reasonPhrase(status) + "</body></html>"});
    return;
  }
  // The handler runs to its end here, on the user-interface thread, so other connections wait for
  // it.
  answer(socket, handler_(request));
}

void HttpServer::answer(QTcpSocket* socket, const HttpReply& reply) {
  // Set before writing, so any later readyRead drains the socket instead of parsing a second
  // request.
  socket->setProperty("tnvAnswered", true);
  socket->setProperty(kBufferProperty, QByteArray());
  socket->write(replyBytes(reply));
  // Closed once the bytes are out; nothing waits for them.
  socket->disconnectFromHost();
}

}  // namespace tnv::platform
