/*
 * Checks the digest against fixed known answers and against the md5sum program run on the same
 * bytes, so the second test needs that program on the path.
 */
#include "shell/md5.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryFile>

namespace turnova {
namespace {

TEST(MD5, RfcSuiteAndPaddingBoundaries) {
  struct Case {
    QString text;
    const char* digest;
  };
  // The runs of "a" sit at the edges of MD5's 64-byte block: 55 bytes plus the 0x80 byte and the
  // 8-byte length fill one block exactly, 56 bytes push the length into a second, and 64 fill a
  // block before any padding.
  const Case cases[] = {
      {QString(), "d41d8cd98f00b204e9800998ecf8427e"},
      {QStringLiteral("a"), "0cc175b9c0f1b6a831c399e269772661"},
      {QStringLiteral("abc"), "900150983cd24fb0d6963f7d28e17f72"},
      {QStringLiteral("message digest"), "f96b697d7cb7938d525a2f31aaf161d0"},
      {QStringLiteral("abcdefghijklmnopqrstuvwxyz"), "c3fcd3d76192e4007dfb496cca67e13b"},
      {QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"), "d174ab98d277d9f5a5611c2c9f419d9f"},
      {QStringLiteral("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
       "57edf4a22be3c955ac49da2e2107b67a"},
      {QString(55, u'a'), "ef1772b6dff9a122358552954ad0df65"},
      {QString(56, u'a'), "3b0c8ac703f828b04c6c197006d17218"},
      {QString(64, u'a'), "014842d480b571495a4a0363793f7367"},
  };
  const CMD5 md5;
  for (const Case& c : cases) EXPECT_EQ(md5.MD5(c.text), QString::fromLatin1(c.digest)) << c.text.size();
}

QString md5sumOf(const QByteArray& bytes) {
  QProcess p;
  p.start(QStringLiteral("md5sum"));
  p.write(bytes);
  // Closing the channel gives md5sum its end of input; until then it would keep reading.
  p.closeWriteChannel();
  p.waitForFinished();
  // The output is the digest, blanks and a file name, so the part before the first blank is the
  // digest.
  return QString::fromLatin1(p.readAllStandardOutput()).section(u' ', 0, 0);
}

TEST(MD5, FolderPathsHashTheirUtf8Bytes) {
  const QString latin = QStringLiteral("/music/Café/Niño");
  const QString cyrillic = QStringLiteral("/music/Кино/Группа крови");
  const QString cjk = QStringLiteral("/music/坂本龍一/音楽");
  const CMD5 md5;
  for (const QString& path : {latin, cyrillic, cjk}) EXPECT_EQ(md5.MD5(path), md5sumOf(path.toUtf8())) << path.toStdString();
  // U+0416 and U+0516 share their low byte.
  EXPECT_NE(md5.MD5(QStringLiteral("/m/\u0416")), md5.MD5(QStringLiteral("/m/\u0516")));
}

}  // namespace
}  // namespace turnova
