#include "console/listener_rule.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include "platform/system/file_writer.h"
#include "shell/folders.h"
#include "shell/settings.h"

namespace turnova {

namespace {

constexpr qsizetype kTokenLength = 64;
constexpr qsizetype kLoggedBytes = 200;

bool usableToken(const QByteArray& token) {
  if (token.size() != kTokenLength) return false;
  for (char c : token)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Only a private regular file of ours counts: a token others can read is no secret.
QByteArray readToken(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {};
  struct stat st {};
  QByteArray token(kTokenLength + 1, '\0');
  ssize_t got = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0)
    got = ::read(fd, token.data(), token.size());
  ::close(fd);
  if (got != kTokenLength) return {};
  token.truncate(kTokenLength);
  return usableToken(token) ? token : QByteArray();
}

QByteArray makeToken() {
  QByteArray token;
  token.reserve(kTokenLength);
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < kTokenLength / 8; ++i) {
    quint32 word = QRandomGenerator::system()->generate();
    for (int n = 0; n < 8; ++n, word >>= 4) token.append(kHex[word & 15]);
  }
  return token;
}

// Written to a private temporary file and renamed, so a reader never sees half a token.
bool storeToken(const QString& path, const QByteArray& token) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  return tnv::platform::replaceFileContents(path, token, nullptr, 0600);
}

}  // namespace

QHostAddress consoleListenAddress() {
  return settings.consoleOnNetwork ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(QHostAddress::LocalHost);
}

QString consoleTokenPath() { return settingsDir + QStringLiteral("/remote_console.token"); }

QByteArray consoleToken() {
  const QString path = consoleTokenPath();
  QByteArray token = readToken(path);
  if (!token.isEmpty()) return token;
  token = makeToken();
  return storeToken(path, token) ? token : QByteArray();
}

bool consoleTokenMatches(QByteArrayView given) {
  const QByteArray token = consoleToken();
  if (token.isEmpty()) return false;
  // Every byte is compared whatever the earlier ones gave; only the length shows.
  unsigned difference = given.size() == token.size() ? 0u : 1u;
  for (qsizetype i = 0; i < token.size(); ++i)
    difference |= static_cast<unsigned char>(token[i]) ^
                  static_cast<unsigned char>(i < given.size() ? given[i] : 0);
  return difference == 0;
}

QString networkTextForLog(QByteArrayView text) {
  QString out;
  const qsizetype n = std::min(text.size(), kLoggedBytes);
  for (qsizetype i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f || c >= 0x80)
      out += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
    else
      out += QLatin1Char(static_cast<char>(c));
  }
  if (text.size() > kLoggedBytes) out += QStringLiteral("...");
  return out;
}

}  // namespace turnova
