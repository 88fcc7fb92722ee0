#pragma once
// A small HTTP/1.1 server for pages built on the user-interface thread: one GET request a
// connection, answered with a chunked HTML page and then closed as soon as the reply is written
// (no wait, no keep-alive). A request is read up to the blank line after its headers and cut at
// 8 KB; other methods get 405, other versions 505, anything unreadable 400 (readRequestHead). Connections that
// stay silent are closed after a while, so a client leaving mid-request never blocks the next.
// User-interface thread only: the sockets live on the thread that made the server.
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <functional>
#include <map>

class QTcpServer;
class QTcpSocket;

namespace tnv::platform {

struct HttpRequest {
  QByteArray target;                      // the request target as sent
  std::map<QByteArray, QByteArray> headers;  // names in lower case, values trimmed
  QHostAddress peer;
  QByteArray header(const QByteArray& lowerName) const {
    const auto it = headers.find(lowerName);
    return it == headers.end() ? QByteArray() : it->second;
  }
};

struct HttpReply {
  int status = 200;
  QByteArray body;  // UTF-8 HTML
};

class HttpServer : public QObject {
 public:
  using Handler = std::function<HttpReply(const HttpRequest&)>;
  static constexpr qsizetype kRequestCap = 8 * 1024;
  static constexpr int kIdleTimeoutMs = 10000;

  explicit HttpServer(Handler handler, QObject* parent = nullptr);
  ~HttpServer() override;

  // Listens on the address and port (0: one the system chooses); false with errorString().
  bool listen(const QHostAddress& address, quint16 port);
  void close();
  bool isListening() const;
  quint16 port() const;
  QString errorString() const;
  // Called with the start of each request as it was read (for logging).
  std::function<void(const QByteArray& request)> onRequest;

  // Reads "GET <target> HTTP/1.1" and the header lines up to the blank line: 200 when the
  // request is one to answer, else the status of its refusal (400 for a request without
  // exactly one Host header, with a folded header line or blanks before a colon).
  static int readRequestHead(const QByteArray& head, HttpRequest& request);

  // The whole reply as it goes on the wire.
  static QByteArray replyBytes(const HttpReply& reply);

 private:
  void acceptConnections();
  void readFrom(QTcpSocket* socket);
  void answer(QTcpSocket* socket, const HttpReply& reply);

  Handler handler_;
  QTcpServer* listener_;
};

}  // namespace tnv::platform
