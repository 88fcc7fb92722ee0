#pragma once
// The rule both remote-console listeners follow: bound to the loopback address unless the
// consoleOnNetwork setting opens them to the local network, on ports that are settings, and
// controlled only by a client that shows the installation's token. The token is made on first
// use and kept in a file of its own (mode 0600) in the settings folder; it is never logged.
// User-interface thread only.
#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QString>

namespace turnova {

// 127.0.0.1, or every IPv4 address with consoleOnNetwork.
QHostAddress consoleListenAddress();
// The token file: settingsDir/remote_console.token.
QString consoleTokenPath();
// The installation's token (64 hex digits), made and stored when missing or unusable. Empty
// when it can be neither read nor stored: then no client is accepted.
QByteArray consoleToken();
// Whether a client's text equals the token; takes the same time wherever they differ.
bool consoleTokenMatches(QByteArrayView given);
// Network text for a log line: control characters escaped, at most 200 bytes of it.
QString networkTextForLog(QByteArrayView text);

}  // namespace turnova
