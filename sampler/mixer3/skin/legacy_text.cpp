/*
 * Decodes the whole buffer as UTF-8 and checks the error flag only afterwards, so a single bad
 * byte discards that result and sends all bytes through the single-byte path, which has a
 * character for each value.
 */
#include "skin/legacy_text.h"

#include <QStringDecoder>

namespace turnova {

QString decodeLegacyText(const QByteArray& bytes) {
  // Stateless makes a sequence cut off at the end an error instead of being held back for a next
  // call.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(bytes);
  if (!utf8.hasError()) {
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return text;
  }
  // Windows-1252: Latin-1 except 0x80..0x9F; its five unassigned codes stay as C1 controls.
  static const char16_t k80to9F[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                       0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  text.clear();
  text.reserve(bytes.size());
  for (const char c : bytes) {
    // A plain char may be signed, which would make bytes from 0x80 up negative and break the range
    // test and the table index.
    const auto b = static_cast<unsigned char>(c);
    text.append(b >= 0x80 && b <= 0x9F ? QChar(k80to9F[b - 0x80]) : QChar(b));
  }
  return text;
}

}  // namespace turnova
