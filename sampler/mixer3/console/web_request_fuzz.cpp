// Any bytes as what a web client sends: as a request's head (a request answered has exactly one
// Host line and no folded line), as a request target (path, token, and the control command
// under /control/), as a control command of its own and as a Host header for a port taken from
// the first two bytes. A command that is read must stay within its ranges.
#include <QByteArray>
#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "console/web_request.h"
#include "platform/net/http_server.h"

namespace {

void checkControl(const QString& command) {
  using Kind = turnova::WebControl::Kind;
  const std::optional<turnova::WebControl> c = turnova::readWebControl(command);
  if (!c) return;
  switch (c->kind) {
    case Kind::MainVolume:
      if (!std::isfinite(c->percent) || c->percent < 0 || c->percent > 100) __builtin_trap();
      break;
    case Kind::Play:
    case Kind::Stop:
      if (c->deck < 0 || c->deck >= turnova::kWebDecks) __builtin_trap();
      break;
    case Kind::LoadSong:
      if (c->deck < -1 || c->deck >= turnova::kWebDecks) __builtin_trap();
      if (c->path.size() < 2 || !c->path.startsWith(u'/')) __builtin_trap();
      break;
    case Kind::Unknown: break;
  }
}

void checkHead(const QByteArray& head) {
  tnv::platform::HttpRequest request;
  if (tnv::platform::HttpServer::readRequestHead(head, request) != 200) return;
  int hosts = 0;
  const QList<QByteArray> lines = head.split('\n');
  for (qsizetype i = 1; i < lines.size(); ++i) {
    if (lines[i].startsWith(' ') || lines[i].startsWith('\t')) __builtin_trap();
    hosts += lines[i].toLower().startsWith("host:");
  }
  if (hosts != 1) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  checkHead(bytes);
  const turnova::WebTarget target = turnova::readWebTarget(bytes);
  if (target.path.startsWith(QLatin1String("/control/"), Qt::CaseInsensitive)) checkControl(target.path.mid(9));
  checkControl(QString::fromUtf8(bytes));
  const quint16 port = size >= 2 ? static_cast<quint16>(data[0] << 8 | data[1]) : 80;
  if (const auto host = turnova::webHostNamed(bytes.mid(2), port); host && *host != host->toLower()) __builtin_trap();
  return 0;
}
