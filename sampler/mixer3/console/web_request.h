#pragma once
// What a web server request asks, read from the bytes the client sent and nothing else: the
// Host header's name for this server, the path and token of the request target and the control
// command. Pure functions, any thread; the web server (web_server.h) acts on what they read.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace turnova {

// The host named by a Host header, in lower case without brackets, when its port is `port`
// (none written: 80); nullopt for another port or a header that is no host and port.
std::optional<QByteArray> webHostNamed(const QByteArray& hostHeader, quint16 port);

// The request target split: the path percent-decoded as UTF-8 and trimmed, and the token of
// the query ("token=", percent-decoded; empty when there is none).
struct WebTarget {
  QString path;
  QByteArray token;
};
WebTarget readWebTarget(const QByteArray& target);

// The decks the commands name: 0..3 as counted by play and stop.
inline constexpr int kWebDecks = 4;

// A control command (the path after "/control/"). How each command counts:
//   mainvolume/n       n is the master's level in percent, a decimal number 0..100 ("50", "37.5")
//   play/n, stop/n     n counts the decks from 0: 0 is deck 1, 3 is deck 4
//   loadsong/n/path    n counts the decks from 1: 1 is deck 1, 4 is deck 4
//   loadsong/free/path the first free deck
//   loadsong/path      deck 1 (a first part that is all digits is taken as the deck)
// A number that is none or out of its range reads as nullopt (the client gets 400 and nothing
// changes); a command word the server does not know reads as Kind::Unknown and does nothing.
struct WebControl {
  enum class Kind { Unknown, MainVolume, Play, Stop, LoadSong };
  Kind kind = Kind::Unknown;
  double percent = 0;  // MainVolume
  int deck = 0;        // Play, Stop, LoadSong: the deck's index 0..3; LoadSong also -1, the first free deck
  QString path;        // LoadSong: the file, beginning with "/"
};
std::optional<WebControl> readWebControl(const QString& command);

}  // namespace turnova
