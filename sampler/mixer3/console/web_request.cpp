// Pure readers of the web server's requests (web_request.h); any thread.
#include "console/web_request.h"

#include <QRegularExpression>

#include <cmath>

namespace turnova {

std::optional<QByteArray> webHostNamed(const QByteArray& hostHeader, quint16 port) {
  QByteArray host = hostHeader.toLower();
  QByteArray portText;
  if (host.startsWith('[')) {
    const qsizetype close = host.indexOf(']');
    if (close < 0) return std::nullopt;
    portText = host.mid(close + 1);
    // The port text is cut before host is overwritten, since both come from the same string.
    // "[::1]:8080" has its bracket at index 4, giving ":8080" and "::1"; the colons inside the
    // brackets never reach the port split below.
    host = host.mid(1, close - 1);
  } else if (const qsizetype colon = host.lastIndexOf(':'); colon >= 0) {
    portText = host.mid(colon);
    host = host.left(colon);
  }
  // portText still carries its colon, so a lone trailing ":" is not taken as a missing port.
  // Comparing text rather than numbers also refuses ":08080" for port 8080.
  if (portText.isEmpty() ? port != 80 : portText != ":" + QByteArray::number(port)) return std::nullopt;
  return host;
}

WebTarget readWebTarget(const QByteArray& target) {
  const qsizetype mark = target.indexOf('?');
  WebTarget read;
  // The split at "?" comes before decoding, so an encoded "%3F" stays part of the path. Trimming
  // comes after it and therefore also removes encoded spaces at either end.
  read.path = QString::fromUtf8(QByteArray::fromPercentEncoding(mark < 0 ? target : target.left(mark))).trimmed();
  if (mark >= 0)
    for (const QByteArray& pair : target.mid(mark + 1).split('&'))
      if (pair.startsWith("token=")) {
        read.token = QByteArray::fromPercentEncoding(pair.mid(6));
        break;
      }
  return read;
}

namespace {

// A deck written as decimal digits and counted from `first`: its index 0..3, or -1.
int deckIndex(const QString& text, int first) {
  // At most three digits keeps toInt far from overflow, and a sign or a dot never gets that far.
  static const QRegularExpression digits(QStringLiteral("^[0-9]{1,3}$"));
  if (!digits.match(text).hasMatch()) return -1;
  const int index = text.toInt() - first;
  return index >= 0 && index < kWebDecks ? index : -1;
}

std::optional<WebControl> mainVolume(const QString& text) {
  static const QRegularExpression number(QStringLiteral("^([0-9]+(\\.[0-9]*)?|\\.[0-9]+)$"));
  if (!number.match(text).hasMatch()) return std::nullopt;
  bool ok = false;
  const double percent = text.toDouble(&ok);
  if (!ok || !std::isfinite(percent) || percent < 0 || percent > 100) return std::nullopt;
  WebControl c;
  c.kind = WebControl::Kind::MainVolume;
  c.percent = percent;
  return c;
}

std::optional<WebControl> loadSong(const QString& rest) {
  static const QRegularExpression allDigits(QStringLiteral("^[0-9]+$"));
  WebControl c;
  c.kind = WebControl::Kind::LoadSong;
  const qsizetype slash = rest.indexOf(QLatin1Char('/'));
  const QString first = slash < 0 ? rest : rest.left(slash);
  if (first.compare(QLatin1String("free"), Qt::CaseInsensitive) == 0) {
    c.deck = -1;
    c.path = slash < 0 ? QString() : rest.mid(slash + 1);
  } else if (allDigits.match(first).hasMatch()) {
    // Any run of digits counts as a deck, so "99999999999/a.mp3" is refused here and not loaded as
    // a path.
    c.deck = deckIndex(first, 1);
    if (c.deck < 0) return std::nullopt;
    c.path = slash < 0 ? QString() : rest.mid(slash + 1);
  } else {
    // The whole rest is the path, including the first part: "music/2/a.mp3" goes to deck 0 as
    // "/music/2/a.mp3".
    c.deck = 0;
    c.path = rest;
  }
  // "loadsong/2//music/x.mp3" and "loadsong/2/music/x.mp3" both name /music/x.mp3.
  if (!c.path.startsWith(QLatin1Char('/'))) c.path.prepend(QLatin1Char('/'));
  if (c.path == QLatin1String("/")) return std::nullopt;  // no file named ("loadsong/2/" or "loadsong/2//")
  return c;
}

}  // namespace

std::optional<WebControl> readWebControl(const QString& command) {
  const qsizetype slash = command.indexOf(QLatin1Char('/'));
  // Only the command word is lowered; rest keeps its case because file paths may depend on it.
  const QString word = (slash < 0 ? command : command.left(slash)).toLower();
  const QString rest = slash < 0 ? QString() : command.mid(slash + 1);
  if (word == QLatin1String("mainvolume")) return mainVolume(rest);
  if (word == QLatin1String("play") || word == QLatin1String("stop")) {
    WebControl c;
    c.kind = word == QLatin1String("play") ? WebControl::Kind::Play : WebControl::Kind::Stop;
    c.deck = deckIndex(rest, 0);
    if (c.deck < 0) return std::nullopt;
    return c;
  }
  if (word == QLatin1String("loadsong")) return loadSong(rest);
  return WebControl{};
}

}  // namespace turnova
