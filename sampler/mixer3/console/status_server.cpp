// Thread rules: user-interface thread only; the sockets' signals arrive there too.
//
// A command may spin an event loop (a wait, a dialog of an action, the log's progress strip),
// in which the client can leave and another take its place. So a socket is never deleted while
// a handler of ours is on the stack: a dropped one is retired and deleted by the frame's pass
// (or at a restart or the end) once none is; and a handler looks again at the client after each
// command.
#include "console/status_server.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <array>
#include <cmath>
#include <vector>

#include "console/console.h"
#include "console/listener_rule.h"
#include "console/status_input.h"
#include "decks/deck_frame_jobs.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "menus/status_server.h"
#include "platform/net/loopback_listener.h"
#include "shell/exact_time.h"
#include "shell/log.h"
#include "shell/main_loop.h"
#include "shell/settings.h"
#include "skin/scripting.h"

namespace turnova {

namespace {

// What a client may have unparsed, and send in all before its token.
constexpr qsizetype kInputCap = 64 * 1024;
// Records waiting for a client that does not read: past this it is dropped.
constexpr qint64 kQueueCap = static_cast<qint64>(tnv::platform::kListenerQueueCap);
// Reads of up to kInputCap a handler takes before the rest waits for the frame's pass.
constexpr int kReadsPerPass = 4;
constexpr double kIdleRepeatMs = 1000.0;
constexpr float kPeakFloor = 0.00001f;

struct StatusServer {
  QTcpServer* listener = nullptr;
  QTcpSocket* client = nullptr;  // owned; no parent, so closing the listener never deletes it
  bool authenticated = false;
  QByteArray input;               // not yet cut into elements; at most kInputCap
  qint64 receivedBeforeToken = 0;
  QTcpSocket* reading = nullptr;  // the client whose input a handler is working through
  int handlers = 0;               // handlers of ours on the stack
  std::vector<QTcpSocket*> retired;  // dropped, deleted when no handler is on the stack
  std::array<QString, 4> lastSentFileName{};
  std::array<double, 4> lastSentSpectrumTime{};
  std::array<double, 4> lastSentAt{};
  std::array<bool, 4> lastSentPlaying{};
  std::array<float, 4> runningPeak{};
  double lastPassFrame = -1.0;
  QByteArray message;  // reused from pass to pass
};

StatusServer& server() {
  static StatusServer s;
  return s;
}

void deleteRetired() {
  StatusServer& s = server();
  if (s.handlers > 0) return;
  for (QTcpSocket* c : s.retired) delete c;
  s.retired.clear();
}

void dropClient() {
  StatusServer& s = server();
  s.authenticated = false;
  s.input.clear();
  s.receivedBeforeToken = 0;
  QTcpSocket* c = s.client;
  if (!c) return;
  s.client = nullptr;
  c->disconnect();
  c->abort();
  s.retired.push_back(c);
}

// Marks a handler of ours on the stack.
struct Handling {
  Handling() { ++server().handlers; }
  ~Handling() { --server().handlers; }
  Handling(const Handling&) = delete;
  Handling& operator=(const Handling&) = delete;
};

// Numbers on the wire always use "." whatever the locale.
QByteArray wireNumber(double v, int significant = 15) { return QByteArray::number(v, 'g', significant); }

QByteArray wireBpm(double bpm) {
  QByteArray text = QByteArray::number(std::nearbyint(bpm * 100.0) / 100.0, 'f', 2);
  while (text.endsWith('0')) text.chop(1);
  if (text.endsWith('.')) text.chop(1);
  return text;
}

int roundedByte(double v, int high) { return static_cast<int>(std::clamp(std::nearbyint(v), 0.0, double(high))); }

// The running peak falls 1 % a pass and rises to the loudest band, as the skin's spectrum
// drawing keeps its own, so a skin without a spectrum still gives real levels.
void appendRecord(QByteArray& out, int deck) {
  StatusServer& s = server();
  const DeckSpectrumRecord& spectrum = deckSpectrum[static_cast<size_t>(deck)];
  const DeckState& d = players[static_cast<size_t>(deck)];
  float& peak = s.runningPeak[static_cast<size_t>(deck)];
  peak *= 0.99f;
  for (float band : spectrum.bands)
    if (band > peak && band < 999999) peak = band;
  if (peak < kPeakFloor) peak = kPeakFloor;
  out += "<SPEC><P>";
  out += QByteArray::number(deck);
  out += "</P><D>";
  for (float band : spectrum.bands) out += static_cast<char>(roundedByte(double(band) * 255.0 / peak, 255));
  out += "</D>";
  QString& sentName = s.lastSentFileName[static_cast<size_t>(deck)];
  if (d.fileName != sentName) {
    sentName = d.fileName;
    out += "<FILENAME>" + d.fileName.toUtf8() + "</FILENAME><LENGTH>" + wireNumber(d.lengthMs) + "</LENGTH>";
  }
  out += "<V>" + QByteArray::number(roundedByte(d.mainGain * 255.0, 255)) + "</V>";
  out += "<VU>" + QByteArray::number(roundedByte((d.vuLeft + d.vuRight) * 127.0, 254)) + "</VU>";
  const bool loaded = d.loadedMarker == kLoadedMarker;
  out += "<B>" + (loaded ? wireBpm(GetBPM(deck, true, true)) : QByteArray("0")) + "</B>";
  out += "<BL>" + QByteArray::number(d.beatCounter) + "</BL>";
  out += "<ST>" + d.sectionText.left(1).toUtf8() + "</ST>";
  out += "<POS>" + wireNumber(std::nearbyint(d.positionMs)) + "</POS>";
  out += loaded && !d.paused ? "<PL>1</PL>" : "<PL>0</PL>";
  out += "</SPEC>";
}

void runClientCommand(const QByteArray& text) {
  try {
    runScript(QStringLiteral("script:") + QString::fromUtf8(text), false, 0, false, true, 0, 0, 0, false,
              ScriptOrigin::Console);
  } catch (const std::exception& e) {
    writeLog(QStringLiteral("Error in status command: ") + QString::fromUtf8(e.what()));
  }
}

// One element of the client's input: a good token opens the door, a wrong one ends the
// connection; commands before a good token run nothing. False when the client is no longer
// the one that sent it (even the log may spin the event loop).
bool takeElement(QTcpSocket* c, const StatusElement& element) {
  StatusServer& s = server();
  if (element.isAuth) {
    if (s.authenticated) return true;
    if (!consoleTokenMatches(element.text)) {
      writeLog(QStringLiteral("Status client refused: wrong token"));
      dropClient();
      return false;
    }
    s.authenticated = true;
    writeLog(QStringLiteral("Status client authenticated"));
    return s.client == c;
  }
  if (s.authenticated && !element.text.isEmpty()) runClientCommand(element.text);
  return s.client == c;
}

// Reads what the client sent, no more than the cap allows, and acts on its complete elements
// in order. Not re-entered for the same client from an event loop a command spins: that
// client's later bytes wait for this pass or the next frame's.
void serveInput(QTcpSocket* c) {
  StatusServer& s = server();
  if (s.client != c || s.reading == c) return;
  const Handling handling;
  struct Reading {
    QTcpSocket* c;
    QTcpSocket* outer = server().reading;
    explicit Reading(QTcpSocket* c) : c(c) { server().reading = c; }
    ~Reading() {
      if (server().reading == c) server().reading = outer;
    }
  } reading(c);
  for (int read = 0; read < kReadsPerPass && s.client == c && c->bytesAvailable() > 0; ++read) {
    const QByteArray chunk = c->read(kInputCap - s.input.size());
    if (!s.authenticated) {
      s.receivedBeforeToken += chunk.size();
      if (s.receivedBeforeToken > kInputCap) {
        writeLog(QStringLiteral("Status client sent more than 64 KB before its token: connection closed"));
        dropClient();
        break;
      }
    }
    s.input += chunk;
    const StatusInputCut cut = cutStatusInput(s.input);
    s.input.remove(0, cut.consumed);
    bool same = true;
    for (const StatusElement& element : cut.elements)
      if (!(same = s.client == c && takeElement(c, element))) break;
    if (!same) break;
    if (s.input.size() >= kInputCap) {
      writeLog(QStringLiteral("Status client sent more than 64 KB without a complete element: connection closed"));
      dropClient();
      break;
    }
  }
}

void clientClosed() {
  dropClient();
  writeLog(QStringLiteral("Connection closed"));
}

void acceptConnections() {
  StatusServer& s = server();
  while (s.listener && s.listener->hasPendingConnections()) {
    QTcpSocket* newcomer = s.listener->nextPendingConnection();
    const QString peer = newcomer->peerAddress().toString();
    if (s.client && s.authenticated) {
      // An authenticated client is not pushed out by whoever connects next.
      writeLog(QStringLiteral("Status client from ") + peer + QStringLiteral(" refused: a client is connected"));
      newcomer->abort();
      newcomer->deleteLater();
      continue;
    }
    dropClient();
    s.client = newcomer;
    newcomer->setParent(nullptr);
    // Qt reads no more from the system than the cap, so a flood waits in the sender's queue.
    newcomer->setReadBufferSize(kInputCap);
    newcomer->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // A new client learns every loaded file.
    s.lastSentFileName.fill(QString());
    s.lastSentAt.fill(0.0);
    s.lastSentSpectrumTime.fill(0.0);
    s.lastSentPlaying.fill(false);
    QObject::connect(newcomer, &QTcpSocket::readyRead, newcomer, [newcomer] { serveInput(newcomer); });
    QObject::connect(newcomer, &QTcpSocket::disconnected, newcomer, [newcomer] {
      const Handling handling;
      if (server().client == newcomer) clientClosed();
    });
    writeLog(QStringLiteral("Client connected from ") + peer);
  }
}

}  // namespace

void sv_Listen() {
  StatusServer& s = server();
  dropClient();
  deleteRetired();
  // A restart closes the listener first, so it never refuses itself.
  delete s.listener;
  s.listener = new QTcpServer;
  QObject::connect(s.listener, &QTcpServer::newConnection, s.listener, [] { acceptConnections(); });
  const quint16 port = static_cast<quint16>(std::clamp(settings.statusServerPort, 0, 65535));
  if (consoleToken().isEmpty()) {
    writeLog(QStringLiteral("Error while trying to initialize server: no token could be stored in ") +
                 consoleTokenPath(),
             true);
    delete s.listener;
    s.listener = nullptr;
    return;
  }
  if ((port != 0 && port < 1024) || !s.listener->listen(consoleListenAddress(), port)) {
    const QString why = port != 0 && port < 1024 ? QStringLiteral("port below 1024") : s.listener->errorString();
    writeLog(QStringLiteral("Error while trying to initialize server: ") + why, true);
    delete s.listener;
    s.listener = nullptr;
    return;
  }
  writeLog(QStringLiteral("Server started on port ") + QString::number(s.listener->serverPort()));
}

bool statusClientConnected() { return server().client != nullptr; }

namespace {

void sendRecords() {
  StatusServer& s = server();
  QTcpSocket* c = s.client;
  if (!c) return;
  if (c->state() != QAbstractSocket::ConnectedState) {
    dropClient();
    writeLog(QStringLiteral("Restarted listening"));
    return;
  }
  // Bytes a handler left (its read bound, or a command's event loop) are served here.
  if (c->bytesAvailable() > 0) serveInput(c);
  if (s.client != c || !s.authenticated) return;
  try {
    QByteArray& out = s.message;
    out.clear();
    if (!sv_additionalMsg.isEmpty()) {
      out += "<MSG>" + sv_additionalMsg.toUtf8() + "</MSG>";
      sv_additionalMsg.clear();
    }
    const double now = exactTimeMs();
    for (int deck = 0; deck < 4; ++deck) {
      const auto i = static_cast<size_t>(deck);
      const double updated = spectrumTime(deckSpectrum[i]);
      // The frame refreshes a stopped deck's spectrum too: only a playing deck's update is news.
      const DeckState& d = players[i];
      const bool playing = d.loadedMarker == kLoadedMarker && !d.paused;
      const bool news = (playing && updated != s.lastSentSpectrumTime[i]) || playing != s.lastSentPlaying[i];
      if (!news && now - s.lastSentAt[i] < kIdleRepeatMs) continue;
      appendRecord(out, deck);
      s.lastSentSpectrumTime[i] = updated;
      s.lastSentAt[i] = now;
      s.lastSentPlaying[i] = playing;
    }
    if (out.isEmpty()) return;
    if (c->bytesToWrite() + out.size() > kQueueCap) {
      writeLog(QStringLiteral("Status client reads nothing: more than 1 MB waiting to be sent, connection closed"));
      dropClient();
      return;
    }
    c->write(out);
  } catch (const std::exception& e) {
    writeLog(QStringLiteral("Error in sv_DoEvents: ") + QString::fromUtf8(e.what()));
  }
}

}  // namespace

void sv_DoEvents() {
  StatusServer& s = server();
  // The frame calls once per deck; one pass a frame covers all four.
  if (frameTimer.inFrame) {
    if (s.lastPassFrame == frameTimer.frameStart) return;
    s.lastPassFrame = frameTimer.frameStart;
  }
  sendRecords();
  deleteRetired();
}

quint16 statusServerListeningPort() {
  const StatusServer& s = server();
  return s.listener && s.listener->isListening() ? s.listener->serverPort() : 0;
}

void stopStatusServer() {
  StatusServer& s = server();
  dropClient();
  deleteRetired();
  delete s.listener;
  s.listener = nullptr;
}

void resetStatusServerRecords() {
  StatusServer& s = server();
  s.lastSentFileName.fill(QString());
  s.lastSentSpectrumTime.fill(0.0);
  s.lastSentAt.fill(0.0);
  s.lastSentPlaying.fill(false);
  s.runningPeak.fill(0.0f);
  s.lastPassFrame = -1.0;
}

}  // namespace turnova
