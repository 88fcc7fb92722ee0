#pragma once
// The recording engine doubles' log lines: "name(a, b, c)", numbers in their shortest exact form, so a
// test can compare the calls it expects as text.
#include <QString>
#include <QStringList>

#include <charconv>
#include <type_traits>

namespace turnova::testing {

inline QString callArgText(const QString& s) { return s; }
template <typename T>
  requires std::is_arithmetic_v<T>
QString callArgText(T v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return QString::fromLatin1(buf, r.ptr - buf);
}

template <typename... A>
QString callLine(const char* name, const A&... args) {
  QStringList parts;
  if constexpr (sizeof...(A) > 0) (parts << ... << callArgText(args));
  return QString::fromLatin1(name) + u'(' + parts.join(QStringLiteral(", ")) + u')';
}

}  // namespace turnova::testing
