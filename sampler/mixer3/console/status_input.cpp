#include "console/status_input.h"

#include <cstring>

namespace turnova {

namespace {

// Whether the bytes at `at` spell the tag, ASCII letters in any case.
bool tagAt(QByteArrayView input, qsizetype at, QByteArrayView tag) {
  if (input.size() - at < tag.size()) return false;
  for (qsizetype i = 0; i < tag.size(); ++i) {
    char c = input[at + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != tag[i]) return false;
  }
  return true;
}

// The next '<' at or after `from`; -1 when there is none.
qsizetype nextOpening(QByteArrayView input, qsizetype from) {
  if (from >= input.size()) return -1;
  const void* found = std::memchr(input.data() + from, '<', static_cast<size_t>(input.size() - from));
  return found ? static_cast<const char*>(found) - input.data() : -1;
}

}  // namespace

StatusInputCut cutStatusInput(QByteArrayView input) {
  static constexpr QByteArrayView kAuth("<auth>"), kAuthEnd("</auth>"), kCmd("<cmd>"), kCmdEnd("</cmd>");
  StatusInputCut cut;
  qsizetype at = 0;
  for (;;) {
    // The first opening tag; the other kind's tags inside an element are its text.
    qsizetype open = nextOpening(input, at);
    bool isAuth = false;
    while (open >= 0) {
      if (tagAt(input, open, kCmd)) break;
      if (tagAt(input, open, kAuth)) {
        isAuth = true;
        break;
      }
      open = nextOpening(input, open + 1);
    }
    if (open < 0) break;
    const QByteArrayView end = isAuth ? kAuthEnd : kCmdEnd;
    const qsizetype textAt = open + (isAuth ? kAuth.size() : kCmd.size());
    qsizetype close = nextOpening(input, textAt);
    while (close >= 0 && !tagAt(input, close, end)) close = nextOpening(input, close + 1);
    if (close < 0) break;
    cut.elements.push_back({isAuth, input.sliced(textAt, close - textAt).toByteArray()});
    at = close + end.size();
    cut.consumed = at;
  }
  return cut;
}

}  // namespace turnova
